#pragma once
// A picture box: holds the bytes of an encoded image file and shows the
// picture decoded, scaled to fit with its proportions kept. Reading gives the
// bytes back exactly as set (bytes that do not decode are kept and show
// nothing), empty when the box holds no picture.
//
// The GUI thread never decodes: a picture is decoded once, on a worker of the
// pictures pool, at the size the box shows it (a 12-megapixel JPEG then
// decodes at a fraction of its size), and the box shows nothing until it
// arrives. A resize scales what is already decoded; only when the box has
// grown past the decoded size is the picture decoded again, once the resizing
// has paused, and again on a worker. A newer picture makes the decoding of an
// older one moot.
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <memory>

#include "app/toolkit/EventLoop.h"
#include "text/Text.h"

namespace velmora {

// Decodes encoded at most at the size bound (device pixels), its proportions
// kept; a picture smaller than bound is decoded whole. A null image when the
// bytes are no picture. Safe on any thread.
QImage decodePictureToFit(const Bytes& encoded, QSize bound);

class PictureBox : public QLabel {
  Q_OBJECT
 public:
  explicit PictureBox(QWidget* parent = nullptr);

  // The box decodes the bytes itself, on a worker. Bytes handed over are
  // taken as they are: a large picture is not copied on this thread.
  void setPicture(const Bytes& encoded);
  void setPicture(Bytes&& encoded);
  // The bytes and the picture a worker already decoded from them for this box
  // (decodePictureToFit at decodeBound()): nothing more is decoded.
  void setPicture(const Bytes& encoded, QImage decoded);

  const Bytes& picture() const { return *encoded_; }
  // The same bytes, shared: a request made from them copies nothing.
  std::shared_ptr<const Bytes> sharedPicture() const { return encoded_; }
  bool hasPicture() const { return !encoded_->empty(); }
  // True when the bytes held read as a picture: a known format with a size.
  // Only their head is read; the decoded picture follows from a worker
  // (pictureShown).
  bool isShowingPicture() const;
  // The picture as decoded (null while it is being decoded or when the bytes
  // are no picture); the box shows it scaled to its size.
  const QImage& decodedPicture() const { return decoded_; }
  // The size, in device pixels, at which a picture for this box is decoded.
  QSize decodeBound() const;

 signals:
  // A decoded picture is on screen (after setPicture, or after a decoding at
  // a larger size).
  void pictureShown();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void decodeLater();
  void takeDecoded(QImage decoded);
  void showScaled();
  bool needsLargerDecoding() const;

  std::shared_ptr<const Bytes> encoded_;
  QImage decoded_;
  QSize fullSize_;  // the picture's own size, from its head
  NewestRequest decoding_;
  QTimer resizePause_;
};

}  // namespace velmora
