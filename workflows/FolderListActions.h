#pragma once
// What the user can do with the folder list besides the batch and the walk:
// preview a row's pictures, sort by a column, add dropped folders, open
// folders in the file manager, clear the list.
#include <QString>

class QTreeWidget;

namespace velmora {

struct WorkflowContext;

// Sorts the rows ascending by the cell texts of column (compared as GBK
// bytes), in the order insertionOrder (InsertionOrder.h) gives: each row
// placed where insertPosition puts it when the rows are taken top to bottom.
// Only cell texts move.
void sortByColumn(QTreeWidget* list, int column);

// Shows the current row's folder in the pictures: its first file in 图片框1,
// the file at the row's "索引" position (the second file when the cell is
// empty) in 图片框2, and the row's "相似度" cell in 透明标签17. A folder with
// fewer than two files changes nothing; a position outside the folder's
// files leaves 图片框2 as it is. The folder is listed on a worker: the
// pictures appear once it has been.
void showRowPreview(WorkflowContext& context);

// Appends one row per dropped path (the text holds them joined by CR LF), in
// order, without a trailing "/"; empty pieces are skipped.
void addDroppedFolders(QTreeWidget* list, const QString& droppedPaths);

// Opens a folder (or file) in the desktop's file manager; nothing waits for
// it and a failure is not reported.
void openInFileManager(const QString& path);
// The current row's folder; nothing without a current row.
void openCurrentFolder(QTreeWidget* list);
// The folders of all selected rows, top to bottom.
void openSelectedFolders(QTreeWidget* list);

}  // namespace velmora
