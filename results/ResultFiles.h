#pragma once
// Results moved between the folder list and a workbook: the list written into
// a new xlsx book, and the rows of a saved book appended to the list. The
// caller chooses the file and tells the user the outcome; a failure's text is
// the message for the user as it stands.
#include <QString>
#include <QStringList>

#include "common/Result.h"
#include "results/SheetData.h"

class QTreeWidget;
class QWidget;

namespace velmora {

// The titles the import gives the list, in order.
QStringList savedResultTitles();

// Writes the list's header and rows into one sheet of a new xlsx book at
// path. columns holds column indices as text, in the order wanted; empty
// means all columns. A progress window, a child of parent, shows how far the
// export has come. A book that was not written fails with
// "导出失败，工作簿没有写入：<path>\n原因：<why>".
Result<void> exportListToWorkbook(const QTreeWidget& list, const QString& path, const QString& sheetName,
                                  const QStringList& columns, QWidget* parent);

// Reads the first worksheet of the book at path, its first titles.size()
// columns. A book that cannot be read fails with
// "无法读取工作簿：<path>\n原因：<why>". Touches no widget: it may run on a
// worker thread.
Result<SheetGrid> readSavedResults(const QString& path, const QStringList& titles);

// The list gets exactly the given columns, each 80 pixels wide (rows already
// there keep their texts), and one new row per sheet row from row 2 down to
// the first blank one, appended after the rows already there.
void appendSavedResults(QTreeWidget& list, const SheetGrid& sheet, const QStringList& titles);

// Both of the above in one go; a book that cannot be read leaves the list
// untouched.
Result<void> importWorkbookIntoList(QTreeWidget& list, const QString& path, const QStringList& titles);

}  // namespace velmora
