/*
 * The box keeps the encoded bytes behind a shared pointer, and the GUI thread reads only their
 * head for the full size. Decoding goes to the pictures pool through runInBackground with a
 * NewestRequest token, so a later setPicture or the box's end drops stale results. takeDecoded
 * stores and shows the result. A resize rescales that copy at once and restarts a single-shot
 * timer, which decodes again only when needsLargerDecoding finds the box now wants more than was
 * decoded.
 */
#include "app/toolkit/PictureBox.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPixmap>

namespace velmora {

namespace {

// How long the box waits after the last step of a resize before it decodes a
// picture again at a larger size.
constexpr int kResizePauseMs = 150;

// canRead guards against bytes whose format the reader cannot tell; they give an invalid size, so
// isShowingPicture reads false.
QSize headSize(const Bytes& encoded) {
  if (encoded.empty()) return {};
  QByteArray bytes = QByteArray::fromRawData(encoded.data(), qsizetype(encoded.size()));
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  return reader.canRead() ? reader.size() : QSize();
}

}  // namespace

QImage decodePictureToFit(const Bytes& encoded, QSize bound) {
  if (encoded.empty()) return {};
  QByteArray bytes = QByteArray::fromRawData(encoded.data(), qsizetype(encoded.size()));
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  const QSize full = reader.size();
  // Only shrinking is asked for. A 4000x3000 picture in an 800x800 bound decodes at 800x600, while
  // a 600x400 one decodes whole.
  if (full.isValid() && !bound.isEmpty() && (full.width() > bound.width() || full.height() > bound.height()))
    reader.setScaledSize(full.scaled(bound, Qt::KeepAspectRatio));
  return reader.read();
}

PictureBox::PictureBox(QWidget* parent) : QLabel(parent), encoded_(std::make_shared<const Bytes>()) {
  setAlignment(Qt::AlignCenter);
  setFrameShape(QFrame::StyledPanel);
  setMinimumSize(1, 1);
  resizePause_.setSingleShot(true);
  resizePause_.setInterval(kResizePauseMs);
  connect(&resizePause_, &QTimer::timeout, this, [this] {
    if (needsLargerDecoding()) decodeLater();
  });
}

void PictureBox::setPicture(const Bytes& encoded) { setPicture(Bytes(encoded)); }

void PictureBox::setPicture(Bytes&& encoded) {
  // A new shared pointer, so a decode still running keeps the old bytes it captured.
  encoded_ = std::make_shared<const Bytes>(std::move(encoded));
  fullSize_ = headSize(*encoded_);
  decoded_ = QImage();
  clear();
  if (fullSize_.isValid()) decodeLater();
  else decoding_.drop();
}

void PictureBox::setPicture(const Bytes& encoded, QImage decoded) {
  decoding_.drop();
  encoded_ = std::make_shared<const Bytes>(encoded);
  fullSize_ = headSize(*encoded_);
  if (decoded.isNull()) {
    decoded_ = QImage();
    clear();
    return;
  }
  takeDecoded(std::move(decoded));
}

bool PictureBox::isShowingPicture() const { return fullSize_.isValid(); }

QSize PictureBox::decodeBound() const {
  const QSize shown = contentsRect().size() * devicePixelRatioF();
  // A box not yet laid out asks for a 1x1 decode rather than an empty bound, which
  // decodePictureToFit would take as no limit and decode whole.
  return shown.isEmpty() ? QSize(1, 1) : shown;
}

void PictureBox::decodeLater() {
  runInBackground({.pool = WorkPool::Pictures, .stop = decoding_.next()}, this,
                  [encoded = encoded_, bound = decodeBound()] { return decodePictureToFit(*encoded, bound); },
                  [this](QImage decoded) { takeDecoded(std::move(decoded)); });
}

void PictureBox::takeDecoded(QImage decoded) {
  decoded_ = std::move(decoded);
  showScaled();
  if (decoded_.isNull()) return;
  // The box may have grown while the picture was decoded.
  if (needsLargerDecoding()) resizePause_.start();
  emit pictureShown();
}

// The decoded picture is at most the box's size: scaling it is cheap.
void PictureBox::showScaled() {
  if (decoded_.isNull()) {
    clear();
    return;
  }
  const qreal ratio = devicePixelRatioF();
  QPixmap shown = QPixmap::fromImage(
      decoded_.scaled(contentsRect().size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  shown.setDevicePixelRatio(ratio);
  setPixmap(shown);
}

// Grown past what was decoded, for a picture that has more to give.
bool PictureBox::needsLargerDecoding() const {
  if (decoded_.isNull() || !fullSize_.isValid()) return false;
  // A 4000x3000 picture with a 1000x1000 bound wants 1000x750. boundedTo keeps a small picture
  // from asking for more than its own size, so it is never decoded twice.
  const QSize wanted = fullSize_.scaled(decodeBound(), Qt::KeepAspectRatio).boundedTo(fullSize_);
  return wanted.width() > decoded_.width() || wanted.height() > decoded_.height();
}

void PictureBox::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  if (decoded_.isNull()) return;
  showScaled();
  resizePause_.start();
}

}  // namespace velmora
