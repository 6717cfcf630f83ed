/*
 * Reads picture files, either whole or up to a byte limit, builds the open dialog's filter from
 * kPictureExtensions, and runs the picture-opening button flow. openPictureFile asks the shared
 * dialog with pictureRequest, checks the size on disk against kRequestPictureSizeLimit, and then
 * hands the whole file from readWholeFile to the picture box. readPictureFile goes through
 * readPicture with kShownPictureSizeLimit and keeps the bytes only when the outcome is Read.
 */
#include "workflows/PictureFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <algorithm>

#include "app/MainWindow.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/Prompts.h"
#include "workflows/WorkflowContext.h"

namespace velmora {

QString pictureDialogFilter() {
  QStringList patterns;
  for (const std::u16string_view extension : kPictureExtensions) {
    patterns.append(QStringLiteral("*.") + QStringView(extension).toString());
  }
  const QString joined = patterns.join(u';');
  // %1 fills both the description's parentheses and the pattern field with the same list, giving
  // "…(*.jpg;*.jpeg;…;*.tiff)|*.jpg;*.jpeg;…;*.tiff|…".
  return QStringLiteral("图片文件(%1)|%1|所有文件(*.*)|*.*").arg(joined);
}

namespace {

// Every picture opening asks for the same, whatever use of the shared dialog
// came before.
FileRequest pictureRequest() { return {false, QStringLiteral("打开图片"), pictureDialogFilter(), {}, {}}; }

}  // namespace

Bytes readWholeFile(const QString& path) {
  if (path.isEmpty()) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray content = file.readAll();
  return Bytes(content.constData(), static_cast<std::size_t>(content.size()));
}

PictureRead readPicture(const QString& path, qint64 maxBytes) {
  PictureRead read;
  if (path.isEmpty()) return read;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return read;
  read.size = file.size();
  if (read.size > maxBytes) {
    read.outcome = PictureRead::Outcome::TooLarge;
    return read;
  }
  // As much as the size said, then on until the end in steps, so that a file
  // that grows (or says no size) is never read past the limit.
  QByteArray content = file.read(read.size + 1);
  // Reading one byte past maxBytes is enough to tell an oversized file, so the loop stops as soon
  // as content passes the limit.
  while (content.size() <= maxBytes && !file.atEnd()) {
    // Example: with maxBytes 10 and a stated size of 4, the first read gets 5 bytes; if the file
    // has grown, this asks for min(1 MiB, 11 − 5) = 6 more, which makes 11 bytes, and the file is
    // TooLarge.
    const QByteArray more = file.read(std::min<qint64>(1 << 20, maxBytes + 1 - content.size()));
    if (more.isEmpty()) break;
    content.append(more);
  }
  // The reported size is at least the number of bytes actually read, for a file that stated a
  // smaller size or none.
  read.size = std::max(read.size, qint64(content.size()));
  if (content.size() > maxBytes) {
    read.outcome = PictureRead::Outcome::TooLarge;
  } else if (!content.isEmpty()) {
    read.outcome = PictureRead::Outcome::Read;
    read.bytes.assign(content.constData(), static_cast<std::size_t>(content.size()));
  }
  return read;
}

Bytes readPictureFile(const QString& path) {
  PictureRead read = readPicture(path, kShownPictureSizeLimit);
  return read.outcome == PictureRead::Outcome::Read ? std::move(read.bytes) : Bytes{};
}

QString sizeInKb(qint64 bytes) { return QString::number(bytes / 1024) + QStringLiteral("KB"); }

void openPictureFile(WorkflowContext& context, PictureBox* picture, QLabel* sizeLabel, QLabel* nameLabel) {
  const std::optional<QString> chosen = askForFile(context.prompts, context.window.fileDialog, pictureRequest());
  if (!chosen) return;
  const QString& path = *chosen;
  const qint64 size = QFileInfo(path).size();
  // The check uses the size on disk before anything is read, and a file of exactly the limit is
  // refused too.
  if (size >= kRequestPictureSizeLimit) {
    context.prompts.message(QStringLiteral("图片需小于5M，请重新选择"));
    return;
  }
  sizeLabel->setText(sizeInKb(size));
  picture->setPicture(readWholeFile(path));
  if (nameLabel) nameLabel->setText(QFileInfo(path).fileName());
}

}  // namespace velmora
