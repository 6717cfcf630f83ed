#include "app/toolkit/PictureBox.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace velmora {

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  setFrameShape(QFrame::StyledPanel);
  setMinimumSize(1, 1);
}

void PictureBox::setPicture(const Bytes& encoded) {
  encoded_ = encoded;
  decoded_ = QPixmap();
  stale_ = true;
  if (isVisible()) showScaled();
  else clear();
}

bool PictureBox::isShowingPicture() const {
  decode();
  return !decoded_.isNull();
}

// A picture larger than the box is decoded at the size it is shown at: a
// JPEG then decodes at a fraction of its full size, which keeps a camera's
// 12-megapixel photo from holding up the window.
void PictureBox::decode() const {
  if (!stale_) return;
  stale_ = false;
  if (encoded_.empty()) return;
  QByteArray bytes = QByteArray::fromRawData(encoded_.data(), qsizetype(encoded_.size()));
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  const QSize full = reader.size();
  const QSize shown = contentsRect().size() * devicePixelRatioF();
  if (full.isValid() && !shown.isEmpty() && (full.width() > shown.width() || full.height() > shown.height()))
    reader.setScaledSize(full.scaled(shown, Qt::KeepAspectRatio));
  decoded_ = QPixmap::fromImage(reader.read());
}

void PictureBox::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  showScaled();
}

void PictureBox::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  // The picture was decoded for the old size.
  stale_ = !encoded_.empty();
  if (isVisible()) showScaled();
}

void PictureBox::showScaled() {
  decode();
  if (decoded_.isNull()) {
    clear();
    return;
  }
  setPixmap(decoded_.scaled(contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace velmora
