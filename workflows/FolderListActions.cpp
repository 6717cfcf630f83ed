/*
 * Provides the actions on the folder list widget. Rows are sorted by a column through
 * insertionOrder, dropped paths are appended, and visible selected rows are removed. Folders are
 * opened through QDesktopServices, with one message naming any that failed. Row access goes
 * through the ReportList helpers such as cellText, appendRows and arrangeRows.
 */
#include "workflows/FolderListActions.h"

#include <QDesktopServices>
#include <QLabel>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>

#include "app/MainWindow.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/Prompts.h"
#include "app/toolkit/ReportList.h"
#include "app/toolkit/TextBridge.h"
#include "text/Numbers.h"
#include "workflows/FolderEnumeration.h"
#include "workflows/FolderListColumns.h"
#include "workflows/InsertionOrder.h"
#include "workflows/PictureChoice.h"
#include "workflows/PictureFiles.h"
#include "workflows/VerdictExplanation.h"
#include "workflows/WorkflowContext.h"

namespace velmora {

void sortByColumn(QTreeWidget* list, int column, Qt::SortOrder order) {
  const int rows = rowCount(list);
  // Fewer than two rows are already in order, and a column out of range has no cells to read.
  if (rows < 2 || column < 0 || column >= columnCount(list)) return;
  std::vector<Text> keys(rows);
  for (int row = 0; row < rows; ++row) keys[row] = toText(cellText(list, row, column));
  std::vector<int> arranged = insertionOrder(keys);
  // Reversing the whole ascending order also reverses rows with equal keys.
  if (order == Qt::DescendingOrder) std::reverse(arranged.begin(), arranged.end());
  arrangeRows(list, arranged);
}

void addDroppedFolders(QTreeWidget* list, const QString& droppedPaths) {
  QStringList folders;
  // withoutTrailingSlash keeps a bare "/", so a dropped root stays a usable path.
  for (const QString& piece : droppedPaths.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
    folders.append(withoutTrailingSlash(piece));
  appendRows(list, folders);
}

int removeSelectedRows(QTreeWidget* list) {
  QList<int> rows;
  for (const int row : selectedRows(list))
    if (!list->topLevelItem(row)->isHidden()) rows << row;
  removeRows(list, rows);
  return int(rows.size());
}

bool openInFileManager(const QString& path) {
  // An empty path has nothing to open and counts as success, so it never appears in the failure
  // message.
  if (path.isEmpty()) return true;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

namespace {

// Opens the folders; one message names those that could not be opened.
void openFolders(const QStringList& folders, Prompts& prompts) {
  QStringList failed;
  for (const QString& folder : folders)
    if (!openInFileManager(folder)) failed << folder;
  if (failed.isEmpty()) return;
  // The failed folders are joined one per line into a single message.
  prompts.message(QStringLiteral("无法打开文件夹：\n%1\n\n请确认文件夹仍然存在，并且已安装文件管理器及 xdg-utils。")
                      .arg(failed.join(u'\n')));
}

}  // namespace

void openCurrentFolder(QTreeWidget* list, Prompts& prompts) {
  const int row = currentRow(list);
  // Without a current row, currentRow gives a negative value and nothing is opened.
  if (row >= 0) openFolders({cellText(list, row, kFolderColumn)}, prompts);
}

void openSelectedFolders(QTreeWidget* list, Prompts& prompts) {
  QStringList folders;
  for (const int row : selectedRows(list)) folders << cellText(list, row, kFolderColumn);
  openFolders(folders, prompts);
}

}  // namespace velmora
