#pragma once
// What the user can do with the folder list besides the batch and the walk:
// sort by a column, add dropped folders, open
// folders in the file manager, remove rows, clear the list.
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

// Appends one row per dropped path (the text holds them joined by CR LF), in
// order, without a trailing "/"; empty pieces are skipped.
void addDroppedFolders(QTreeWidget* list, const QString& droppedPaths);

// Removes the selected rows that are in view (a row the filter hides is
// never removed unseen); returns how many went.
int removeSelectedRows(QTreeWidget* list);

// Opens a folder (or file) in the desktop's file manager; nothing waits for
// it. False when the desktop could not hand it to any program (no launcher
// such as xdg-open installed).
bool openInFileManager(const QString& path);
// The current row's folder; nothing without a current row.
void openCurrentFolder(QTreeWidget* list, Prompts& prompts);
// The folders of all selected rows, top to bottom.
void openSelectedFolders(QTreeWidget* list, Prompts& prompts);

}  // namespace velmora
