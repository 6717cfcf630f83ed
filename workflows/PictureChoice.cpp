/*
 * Lists the files of a folder, sorts them with fileNameLess, and splits them into picture paths
 * and skipped names. A file counts as a picture by its extension or, failing that, by its first
 * bytes matching a known picture format. findPicturesLater runs the same search through
 * runInBackground and hands the result to deliver.
 */
#include "workflows/PictureChoice.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "app/toolkit/EventLoop.h"
#include "engine/face/PictureFormat.h"
#include "workflows/DirectoryReader.h"
#include "workflows/FileNameOrder.h"
#include "workflows/FolderEnumeration.h"
#include "workflows/PictureRules.h"

namespace velmora {
namespace {

// Up to kPictureSignatureBytes from the start of the file at a path in the
// file system's bytes; empty when it cannot be read.
QByteArray readFirstBytes(const QByteArray& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOCTTY keeps a terminal from becoming
  // the controlling terminal.
  const int file = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (file < 0) return {};
  QByteArray head(qsizetype(engine::kPictureSignatureBytes), Qt::Uninitialized);
  const ssize_t count = ::read(file, head.data(), std::size_t(head.size()));
  ::close(file);
  // A failed read (-1) or an empty file gives an empty result, and a short file gives only the
  // bytes it has.
  head.resize(count > 0 ? qsizetype(count) : 0);
  return head;
}

}  // namespace

bool hasPictureExtension(QStringView fileName) {
  const qsizetype dot = fileName.lastIndexOf(u'.');
  // A name with no dot has no extension. For "scan.JPG", "JPG" is compared case-insensitively with
  // each known extension.
  if (dot < 0) return false;
  const QStringView extension = fileName.mid(dot + 1);
  return std::any_of(kPictureExtensions.begin(), kPictureExtensions.end(),
                     [extension](std::u16string_view known) {
                       return extension.compare(QStringView(known), Qt::CaseInsensitive) == 0;
                     });
}

bool startsLikePicture(QByteArrayView firstBytes) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(firstBytes.data()), std::size_t(firstBytes.size()));
  return engine::pictureFormatOf(bytes) != engine::PictureFormat::Unknown;
}

PictureChoice choosePictures(const QString& folder, const QStringList& names,
                             const std::function<QByteArray(qsizetype i)>& firstBytes) {
  PictureChoice choice;
  const QString prefix = withTrailingSlash(folder);
  for (qsizetype i = 0; i < names.size(); ++i) {
    // Because of the short-circuit, firstBytes runs only when the extension does not match, so
    // files with a picture extension are never opened here.
    if (hasPictureExtension(names[i]) || startsLikePicture(firstBytes(i))) choice.pictures.append(prefix + names[i]);
    else choice.skipped.append(names[i]);
  }
  return choice;
}

PictureChoice findPictures(const QString& folder) {
  // An empty folder name counts as unreadable, and nothing is opened.
  if (folder.isEmpty()) return {.folderUnreadable = true};
  // Names are kept as the file system's bytes until the files are read, so
  // that a name that is not valid UTF-8 is still opened for its first bytes.
  const QByteArray prefix = QFile::encodeName(withTrailingSlash(folder));
  struct File {
    QString name;
    QByteArray onDisk;
  };
  std::vector<File> files;
  DirectoryReader reader(prefix);
  if (!reader.isOpen()) return {.folderUnreadable = true};
  DirectoryEntry entry;
  while (reader.next(entry))
    if (!entry.isFolder) files.push_back({QFile::decodeName(entry.name), QByteArray(entry.name)});
  // The sort uses the decoded names but moves each raw name along with it, so the two stay paired.
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return fileNameLess(a.name, b.name); });
  QStringList names;
  names.reserve(qsizetype(files.size()));
  for (const File& file : files) names.append(file.name);
  return choosePictures(folder, names,
                        [&](qsizetype i) { return readFirstBytes(prefix + files[std::size_t(i)].onDisk); });
}

void findPicturesLater(const QString& folder, QObject* context, std::function<void(PictureChoice)> deliver) {
  runInBackground(context, [folder] { return findPictures(folder); }, std::move(deliver));
}

}  // namespace velmora
