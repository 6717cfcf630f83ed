#include "app/toolkit/QtPrompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

#include "app/toolkit/DialogFilter.h"

namespace velmora {

// A message box is as wide as its text; a title longer than that (the main
// window's caption with the token check's outcome) would be cut to "…" by
// the title bar. A strut as wide as the title, and room for the title bar's
// buttons, keeps it readable.
void keepTitleReadable(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  constexpr int kTitleBarButtons = 120;
  const int width = box.fontMetrics().horizontalAdvance(box.windowTitle()) + kTitleBarButtons;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

void QtPrompts::message(const QString& text, const QString& title) {
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, QApplication::activeWindow());
  keepTitleReadable(box);
  box.exec();
}

int QtPrompts::choose(const QString& text, const QStringList& choices, const QString& title) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, QApplication::activeWindow());
  QList<QAbstractButton*> buttons;
  for (const QString& choice : choices) buttons << box.addButton(choice, QMessageBox::AcceptRole);
  keepTitleReadable(box);
  box.exec();
  return int(buttons.indexOf(box.clickedButton()));
}

bool QtPrompts::fileDialog(FileDialogSettings& settings) {
  QFileDialog dialog(QApplication::activeWindow());
  if (!settings.title.isEmpty()) dialog.setWindowTitle(settings.title);
  dialog.setAcceptMode(settings.saveMode ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(settings.saveMode ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!settings.folder.isEmpty()) dialog.setDirectory(settings.folder);
  const QStringList nameFilters = toQtNameFilters(settings.filter);
  if (!nameFilters.isEmpty()) dialog.setNameFilters(nameFilters);
  if (!settings.fileName.isEmpty()) dialog.selectFile(settings.fileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  const QFileInfo chosen(dialog.selectedFiles().constFirst());
  settings.fileName = chosen.absoluteFilePath();
  settings.folder = chosen.absolutePath() + QLatin1Char('/');
  return true;
}

QString QtPrompts::pickFolder(const QString& title) {
  return QFileDialog::getExistingDirectory(QApplication::activeWindow(), title);
}

}  // namespace velmora
