#pragma once
// Report-list operations over QTreeWidget, rows and columns counted from 0.
// A report list is a flat QTreeWidget: one top-level item per row, the
// header's section titles are the column titles.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QObject;
class QTreeWidget;

namespace velmora {

// Makes a tree widget a report list: no root decoration, whole-row selection,
// clickable header sections that keep their widths.
void makeReportList(QTreeWidget* list);

int rowCount(const QTreeWidget* list);
int columnCount(const QTreeWidget* list);
QString columnTitle(const QTreeWidget* list, int column);  // empty for a missing column

// Empty text for a missing row or column.
QString cellText(const QTreeWidget* list, int row, int column);
// False, changing nothing, for a missing row or column.
bool setCellText(QTreeWidget* list, int row, int column, const QString& text);

// A cell's hover text; empty for a missing row or column or a cell without.
QString cellToolTip(const QTreeWidget* list, int row, int column);
// False, changing nothing, for a missing row or column.
bool setCellToolTip(QTreeWidget* list, int row, int column, const QString& toolTip);

// The row whose cell in column holds text: hint itself when it does,
// otherwise the first such row from the top; -1 when no row does.
int findRow(const QTreeWidget* list, int column, const QString& text, int hint = 0);

// Appends a row whose first cell holds text; returns its index.
int appendRow(QTreeWidget* list, const QString& firstCell = {});
// Appends one row per text, in order, the text in the row's first cell: one
// insertion for the whole run of rows, so long lists fill quickly.
void appendRows(QTreeWidget* list, QStringList::const_iterator first, QStringList::const_iterator last);
inline void appendRows(QTreeWidget* list, const QStringList& firstCells) {
  appendRows(list, firstCells.cbegin(), firstCells.cend());
}
// Appends a column with a title and a width in pixels; returns its index.
int appendColumn(QTreeWidget* list, const QString& title, int width);
// Removes every column (and with them every row).
void resetColumns(QTreeWidget* list);
// Deletes every row; the header's sort arrow goes with them.
void deleteAllRows(QTreeWidget* list);

// Removes these rows (indices as they stand now; missing ones are passed
// over). The rows below move up.
void removeRows(QTreeWidget* list, const QList<int>& rows);

// Calls changed(row) for every row that is added, and for every row whose
// text (not its hover text or anything else) changes in one of columns,
// while context lives.
void onCellTextChanged(QTreeWidget* list, const QList<int>& columns, QObject* context,
                       std::function<void(int row)> changed);

// The current row, -1 when none.
int currentRow(const QTreeWidget* list);
void setCurrentRow(QTreeWidget* list, int row);
// The selected rows, ascending.
QList<int> selectedRows(const QTreeWidget* list);

// Widens or narrows the first `columns` columns to their titles and the
// texts of the rows in view. The first column gives way so that the others
// stay in view when the list is too narrow for all.
void fitColumns(QTreeWidget* list, int columns);

// Lets the user sort by clicking a column's title: the title shows an arrow,
// the first click on a column asks for ascending order, the next one on the
// same column for descending, and so on. The header's sortIndicatorChanged
// signal tells the column and the order; sorting itself is the caller's.
void offerSorting(QTreeWidget* list);

// Rewrites the rows in a new order, order[i] being the row that ends at index
// i (a permutation of all rows; anything else changes nothing). Cell texts
// and hover texts move (every text first, then every hover text), the rows
// stay in place; the current row and the selection follow their texts, so
// the highlighted row is still the one it was.
void arrangeRows(QTreeWidget* list, const std::vector<int>& order);

}  // namespace velmora
