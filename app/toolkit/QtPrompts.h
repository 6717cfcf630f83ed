#pragma once
// The program's real dialogs: Qt message boxes, file dialogs and the folder
// picker, owned by the active window.
#include "app/toolkit/Prompts.h"

class QMessageBox;

namespace velmora {

// Widens box so that its title is not cut to "…" by the title bar.
void keepTitleReadable(QMessageBox& box);

class QtPrompts : public Prompts {
 public:
  void message(const QString& text, const QString& title = QStringLiteral("信息：")) override;
  int choose(const QString& text, const QStringList& choices, const QString& title = QStringLiteral("信息：")) override;
  bool fileDialog(FileDialogSettings& settings) override;
  QString pickFolder(const QString& title) override;
};

}  // namespace velmora
