#pragma once
// What the program takes for a picture, in one place: which file names are
// pictures, what the open dialog offers, and how many bytes a picture may
// have where it is read from a file or received on the port. Every part that
// applies one of these rules includes this header; none keeps a copy.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>
#include <array>
#include <cstddef>

namespace velmora {

// File-name extensions of pictures, compared in any case, in the order the
// open dialog lists them.
inline constexpr std::array<QStringView, 10> kPictureExtensions = {
    u"jpg", u"jpeg", u"png", u"bmp", u"gif", u"webp", u"heic", u"heif", u"tif", u"tiff"};

// The open dialog's filter, descriptions and patterns joined by "|": the
// picture extensions first, then every file (the service takes any file's
// bytes, so every file stays a choice).
inline QString pictureDialogFilter() {
  QStringList patterns;
  for (QStringView extension : kPictureExtensions) patterns.append(QStringLiteral("*.") + extension.toString());
  const QString joined = patterns.join(u';');
  return QStringLiteral("图片文件(%1)|%1|所有文件(*.*)|*.*").arg(joined);
}

// A picture opened with a button for a request: files of this many bytes or
// more are refused (5000 units of 1024 bytes; the message says "5M").
inline constexpr qint64 kRequestPictureSizeLimit = 5000 * 1024;

// The largest picture the port takes; a larger one is refused and its
// connection closed.
inline constexpr std::size_t kPortPictureLimit = 16u * 1024 * 1024;
// The bytes the port's pictures may hold at once: unfinished ones, and
// finished ones that wait for the window to take them.
inline constexpr std::size_t kPortHeldLimit = 64u * 1024 * 1024;

// The largest picture file read to be shown in a picture box (the row
// preview, a dropped file): as large as a picture the port takes. A larger
// one is not read, so that a stray huge file costs nothing.
inline constexpr qint64 kShownPictureSizeLimit = qint64(kPortPictureLimit);

}  // namespace velmora
