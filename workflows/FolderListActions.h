#pragma once
// What the user can do with the folder list besides the batch and the walk:
// preview a row's pictures, sort by a column, add dropped folders, open
// folders in the file manager, clear the list.
#include <QString>
#include <Qt>

class QTreeWidget;

namespace velmora {

class Prompts;
struct WorkflowContext;

// Sorts the rows by the cell texts of column (compared as GBK bytes).
// Ascending is the order insertionOrder (InsertionOrder.h) gives: each row
// placed where insertPosition puts it when the rows are taken top to bottom;
// descending is that order reversed. Only cell texts move; the current row
// and the selection follow their folders (arrangeRows).
void sortByColumn(QTreeWidget* list, int column, Qt::SortOrder order = Qt::AscendingOrder);

// Shows the current row's folder in the pictures: its first file in referencePicture,
// the file at the row's "索引" position (the second file when the cell is
// empty) in comparedPicture, and the row's "相似度" cell in scoreLabel. A folder with
// fewer than two files changes nothing; a position outside the folder's
// files leaves comparedPicture as it is. The folder is listed on a worker: the
// pictures appear once it has been.
void showRowPreview(WorkflowContext& context);

// Appends one row per dropped path (the text holds them joined by CR LF), in
// order, without a trailing "/"; empty pieces are skipped.
void addDroppedFolders(QTreeWidget* list, const QString& droppedPaths);

// Opens a folder (or file) in the desktop's file manager; nothing waits for
// it. False when the desktop could not hand it to any program (no launcher
// such as xdg-open installed).
bool openInFileManager(const QString& path);
// The current row's folder; nothing without a current row.
void openCurrentFolder(QTreeWidget* list, Prompts& prompts);
// The folders of all selected rows, top to bottom.
void openSelectedFolders(QTreeWidget* list, Prompts& prompts);

}  // namespace velmora
