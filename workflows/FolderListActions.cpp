#include "workflows/FolderListActions.h"

#include <QDesktopServices>
#include <QLabel>
#include <QTreeWidget>
#include <QUrl>

#include "app/MainWindow.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/ReportList.h"
#include "app/toolkit/TextBridge.h"
#include "text/Numbers.h"
#include "workflows/FolderEnumeration.h"
#include "workflows/FolderListColumns.h"
#include "workflows/InsertionOrder.h"
#include "workflows/PictureChoice.h"
#include "workflows/PictureFiles.h"
#include "workflows/WorkflowContext.h"

namespace velmora {

void sortByColumn(QTreeWidget* list, int column) {
  const int rows = rowCount(list);
  const int columns = columnCount(list);
  if (rows < 2 || column < 0 || column >= columns) return;
  std::vector<Text> keys(rows);
  for (int row = 0; row < rows; ++row) keys[row] = toText(cellText(list, row, column));
  const std::vector<int> order = insertionOrder(keys);

  std::vector<QStringList> table(rows);
  for (int row = 0; row < rows; ++row) {
    table[row].reserve(columns);
    for (int c = 0; c < columns; ++c) table[row].append(cellText(list, row, c));
  }
  for (int row = 0; row < rows; ++row) {
    const QStringList& cells = table[order[row]];
    for (int c = 0; c < columns; ++c) setCellText(list, row, c, cells[c]);
  }
}

void showRowPreview(WorkflowContext& context) {
  MainWindow& window = context.window;
  QTreeWidget* list = window.超级列表框_目录;
  const int row = currentRow(list);
  if (row < 0) return;
  // The row's cells are taken now: the row may change while its folder is
  // listed on a worker.
  const QString folder = cellText(list, row, kFolderColumn);
  const QString position = cellText(list, row, kPositionColumn);
  const QString score = cellText(list, row, kScoreColumn);
  findPicturesLater(folder, &window, [&window, position, score](const PictureChoice& choice) {
    const QStringList& files = choice.pictures;
    if (files.size() < 2) return;
    window.图片框1->setPicture(readWholeFile(files[0]));
    const int shown = position.isEmpty() ? 2 : textToInt(toText(position));
    if (shown >= 1 && shown <= files.size()) window.图片框2->setPicture(readWholeFile(files[shown - 1]));
    window.透明标签17->setText(score);
  });
}

void addDroppedFolders(QTreeWidget* list, const QString& droppedPaths) {
  QStringList folders;
  for (const QString& piece : droppedPaths.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
    folders.append(withoutTrailingSlash(piece));
  appendRows(list, folders);
}

void openInFileManager(const QString& path) {
  if (path.isEmpty()) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void openCurrentFolder(QTreeWidget* list) {
  const int row = currentRow(list);
  if (row >= 0) openInFileManager(cellText(list, row, kFolderColumn));
}

void openSelectedFolders(QTreeWidget* list) {
  for (const int row : selectedRows(list)) openInFileManager(cellText(list, row, kFolderColumn));
}

}  // namespace velmora
