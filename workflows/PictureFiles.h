#pragma once
// Reading picture files, and the one picture-opening rule that every
// picture-opening button follows.
#include <QString>

#include "text/Text.h"
#include "workflows/PictureRules.h"

class QLabel;

namespace velmora {

class PictureBox;
struct WorkflowContext;

// The open dialog's filter, descriptions and patterns joined by "|": the
// picture extensions first, then every file (the service takes any file's
// bytes, so every file stays a choice).
QString pictureDialogFilter();

// The whole content of a file; empty when it is missing, unreadable or empty.
Bytes readWholeFile(const QString& path);

// A picture read for a request, at most maxBytes of it.
struct PictureRead {
  enum class Outcome { Read, Unreadable, TooLarge };
  Outcome outcome = Outcome::Unreadable;
  Bytes bytes;       // the whole file when Read
  qint64 size = 0;   // the file's size in bytes
};
// Reads the file whole unless it has more than maxBytes: its size is asked
// first, and a larger file (also one that grows while it is read) is refused
// without being read. An empty, missing or unreadable file is Unreadable.
PictureRead readPicture(const QString& path, qint64 maxBytes);
// The whole content of a picture file to show; empty when it is missing,
// unreadable, empty, or larger than kShownPictureSizeLimit.
Bytes readPictureFile(const QString& path);

// The size label text: whole KB rounded down, then "KB" (3000 bytes: "2KB").
QString sizeInKb(qint64 bytes);

// Lets the user choose a picture with the shared file dialog (open mode,
// pictureDialogFilter, the title "打开图片", the folder the dialog is in). A
// file of kRequestPictureSizeLimit bytes or more is refused with a message and changes
// nothing. Otherwise the size label shows its size in KB, the picture box
// takes its bytes, and the name label (when given) its file name.
void openPictureFile(WorkflowContext& context, PictureBox* picture, QLabel* sizeLabel, QLabel* nameLabel = nullptr);

}  // namespace velmora
