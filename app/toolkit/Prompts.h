#pragma once
// Everything that asks the user something goes through this interface:
// message boxes, the shared file dialog and the folder picker. The program
// answers with real dialogs; tests answer with scripted ones.
#include <QString>
#include <QStringList>
#include <optional>

namespace velmora {

// The settings of the shared file dialog. Each use sets its own mode, title,
// filter and proposed name (askForFile); the folder stays where the last
// confirmed use left it, so the next use starts there.
struct FileDialogSettings {
  bool saveMode = false;
  QString title;     // the dialog's caption; empty leaves the toolkit's own
  QString fileName;  // proposed name before, chosen full path after a confirmed dialog
  QString filter;    // descriptions and patterns joined by "|": "Excel 工作簿(*.xlsx)|*.xlsx"
  QString folder;    // initial folder
};

class Prompts {
 public:
  virtual ~Prompts() = default;

  // A message box with an OK button only; returns when it is closed.
  virtual void message(const QString& text, const QString& title = QStringLiteral("信息：")) = 0;

  // Shows the file dialog with the given settings. True when the user
  // confirmed; settings.fileName then holds the full path and settings.folder
  // the folder it is in.
  virtual bool fileDialog(FileDialogSettings& settings) = 0;

  // A question with one button per choice; the index of the button clicked,
  // or -1 when the box was closed without a choice.
  virtual int choose(const QString& text, const QStringList& choices,
                     const QString& title = QStringLiteral("信息：")) = 0;

  // The folder picker; the chosen folder, or empty when cancelled.
  virtual QString pickFolder(const QString& title) = 0;
};

// What one use of the shared file dialog asks for. Nothing of it is taken
// over from the use before.
struct FileRequest {
  bool saveMode = false;
  QString title;
  QString filter;
  QString proposedName;  // empty: none
  QString folder;        // empty: the folder the dialog is in
};

// Shows the shared dialog set up for one request. The chosen full path, or
// nothing when the user did not confirm; the dialog keeps the path and its
// folder.
inline std::optional<QString> askForFile(Prompts& prompts, FileDialogSettings& dialog, const FileRequest& request) {
  dialog.saveMode = request.saveMode;
  dialog.title = request.title;
  dialog.filter = request.filter;
  dialog.fileName = request.proposedName;
  if (!request.folder.isEmpty()) dialog.folder = request.folder;
  if (!prompts.fileDialog(dialog)) return std::nullopt;
  return dialog.fileName;
}

}  // namespace velmora
