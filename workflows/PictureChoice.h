#pragma once
// Which files of a folder are pictures: those whose name carries a picture
// extension (kPictureExtensions of PictureRules.h, in any case), and those whose first bytes are a picture the engine reads (JPEG,
// PNG, BMP, GIF, WebP, HEIF/HEIC, TIFF) whatever they are called. Everything
// else (Thumbs.db, .DS_Store, desktop.ini, notes) is skipped and named, so
// that the caller can say what it left out. A file named as a picture is
// taken even when it is empty or broken: it fails later with its reason
// instead of vanishing from the folder.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

namespace velmora {

struct PictureChoice {
  QStringList pictures;           // folder + "/" + name, in name order (FileNameOrder.h)
  QStringList skipped;            // names only, in name order
  bool folderUnreadable = false;  // the folder is missing or cannot be read
};

// Whether a file name ends in one of the picture extensions, in any case.
bool hasPictureExtension(QStringView fileName);

// Whether a file's first bytes are those of a picture in a format the
// engine reads.
bool startsLikePicture(QByteArrayView firstBytes);

// The choice among a folder's files, given by name in name order.
// firstBytes(i) gives the first bytes of the file names[i] (as many as it
// has, up to kPictureSignatureBytes; none when it cannot be read); it is
// asked only about names without a picture extension. folder is put before
// each picture's name.
PictureChoice choosePictures(const QString& folder, const QStringList& names,
                             const std::function<QByteArray(qsizetype i)>& firstBytes);

// The pictures of the folder on disk: its files (not its subfolders), in name
// order, chosen as above; a missing or unreadable folder gives none and says
// so. Each file that needs it is opened for its first bytes only.
PictureChoice findPictures(const QString& folder);

// The same choice made on a worker thread; it goes to deliver on the GUI
// thread, only while context (an object of the GUI thread) lives.
void findPicturesLater(const QString& folder, QObject* context, std::function<void(PictureChoice)> deliver);

}  // namespace velmora
