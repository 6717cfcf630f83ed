/*
 * Wraps a QTreeWidget as a flat report list addressed by row and column numbers. Every accessor
 * goes through rowItem and a column check, so out-of-range indices read as empty or are refused.
 * arrangeRows reorders by rewriting cell texts and tool tips in place, not by moving items, then
 * restores selection and current row. onCellTextChanged reports rows whose display text changed,
 * inserted rows included.
 */
#include "app/toolkit/ReportList.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeWidget>
#include <algorithm>

namespace velmora {
namespace {

// Top-level items only; -1 or any index past the end gives null.
QTreeWidgetItem* rowItem(const QTreeWidget* list, int row) {
  return (row >= 0 && row < list->topLevelItemCount()) ? list->topLevelItem(row) : nullptr;
}

}  // namespace

void makeReportList(QTreeWidget* list) {
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setUniformRowHeights(true);
  list->setAllColumnsShowFocus(true);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSortingEnabled(false);
  list->header()->setSectionsClickable(true);
  list->header()->setStretchLastSection(false);
  list->header()->setMinimumSectionSize(1);
  list->header()->setSectionResizeMode(QHeaderView::Interactive);
  // Starts with no columns; appendColumn adds each with its title and width.
  list->setColumnCount(0);
}

int rowCount(const QTreeWidget* list) { return list->topLevelItemCount(); }

int columnCount(const QTreeWidget* list) { return list->columnCount(); }

QString columnTitle(const QTreeWidget* list, int column) {
  if (column < 0 || column >= list->columnCount()) return {};
  return list->headerItem()->text(column);
}

QString cellText(const QTreeWidget* list, int row, int column) {
  const QTreeWidgetItem* item = rowItem(list, row);
  if (!item || column < 0 || column >= list->columnCount()) return {};
  return item->text(column);
}

bool setCellText(QTreeWidget* list, int row, int column, const QString& text) {
  QTreeWidgetItem* item = rowItem(list, row);
  if (!item || column < 0 || column >= list->columnCount()) return false;
  item->setText(column, text);
  return true;
}

QString cellToolTip(const QTreeWidget* list, int row, int column) {
  const QTreeWidgetItem* item = rowItem(list, row);
  if (!item || column < 0 || column >= list->columnCount()) return {};
  return item->toolTip(column);
}

bool setCellToolTip(QTreeWidget* list, int row, int column, const QString& toolTip) {
  QTreeWidgetItem* item = rowItem(list, row);
  if (!item || column < 0 || column >= list->columnCount()) return false;
  item->setToolTip(column, toolTip);
  return true;
}

int findRow(const QTreeWidget* list, int column, const QString& text, int hint) {
  // An out-of-range hint reads as an empty text, so the rowItem check keeps an empty search text
  // from matching it. Otherwise the first match from the top wins, or -1.
  if (cellText(list, hint, column) == text && rowItem(list, hint)) return hint;
  const int rows = rowCount(list);
  for (int row = 0; row < rows; ++row)
    if (cellText(list, row, column) == text) return row;
  return -1;
}

int appendRow(QTreeWidget* list, const QString& firstCell) {
  auto* item = new QTreeWidgetItem;
  // With no columns the row is still added, with no text, and its index returned.
  if (list->columnCount() > 0) item->setText(0, firstCell);
  list->addTopLevelItem(item);
  return list->topLevelItemCount() - 1;
}

void appendRows(QTreeWidget* list, QStringList::const_iterator first, QStringList::const_iterator last) {
  if (first == last || list->columnCount() == 0) return;
  QList<QTreeWidgetItem*> items;
  items.reserve(last - first);
  for (auto text = first; text != last; ++text) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, *text);
    items.append(item);
  }
  list->addTopLevelItems(items);
}

int appendColumn(QTreeWidget* list, const QString& title, int width) {
  const int column = list->columnCount();
  list->setColumnCount(column + 1);
  list->headerItem()->setText(column, title);
  list->header()->resizeSection(column, width);
  return column;
}

void resetColumns(QTreeWidget* list) {
  list->clear();
  list->setColumnCount(0);
}

void deleteAllRows(QTreeWidget* list) {
  list->clear();
  // An empty list is in no order: the next click on a title sorts ascending.
  list->header()->setSortIndicator(-1, Qt::AscendingOrder);
}

void removeRows(QTreeWidget* list, const QList<int>& rows) {
  QList<int> doomed = rows;
  // Descending and without repeats: {2, 5, 2} deletes row 5, then row 2 once. Rows out of range
  // are skipped.
  std::sort(doomed.begin(), doomed.end(), std::greater<>());
  doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
  // From the bottom up, so that the indices still to go stay valid.
  for (const int row : doomed)
    if (rowItem(list, row)) delete list->takeTopLevelItem(row);
}

// Both connections end with context. Inserted top-level rows are always reported. A dataChanged is
// reported only for top-level rows, for the display role (an empty role list means any role) and
// when its column range covers a watched column.
void onCellTextChanged(QTreeWidget* list, const QList<int>& columns, QObject* context,
                       std::function<void(int row)> changed) {
  QAbstractItemModel* model = list->model();
  QObject::connect(model, &QAbstractItemModel::rowsInserted, context,
                   [changed](const QModelIndex& parent, int first, int last) {
                     if (parent.isValid()) return;
                     for (int row = first; row <= last; ++row) changed(row);
                   });
  QObject::connect(
      model, &QAbstractItemModel::dataChanged, context,
      [columns, changed](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
        if (topLeft.parent().isValid()) return;
        if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole)) return;
        // With columns {2}, a change over columns 0–1 is ignored, and one over 1–3 reports each of
        // its rows.
        const bool watched = std::any_of(columns.begin(), columns.end(), [&](int column) {
          return column >= topLeft.column() && column <= bottomRight.column();
        });
        if (!watched) return;
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row) changed(row);
      });
}

int currentRow(const QTreeWidget* list) {
  QTreeWidgetItem* item = list->currentItem();
  // indexOfTopLevelItem gives -1 for an item that is not top level.
  return item ? list->indexOfTopLevelItem(item) : -1;
}

// An out-of-range row gives null, which clears the current item.
void setCurrentRow(QTreeWidget* list, int row) { list->setCurrentItem(rowItem(list, row)); }

QList<int> selectedRows(const QTreeWidget* list) {
  QList<int> rows;
  for (QTreeWidgetItem* item : list->selectedItems()) {
    const int row = list->indexOfTopLevelItem(item);
    if (row >= 0) rows << row;
  }
  // selectedItems are not in row order; the result is ascending, without repeats.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// Columns 1 to columns-1 fit their contents; later ones keep their widths but count in
// othersWidth. Column 0 then fits its contents, cut to what the viewport leaves but never below
// its size hint. With a 600 viewport, others 450, contents 200 and hint 80, column 0 becomes 150.
void fitColumns(QTreeWidget* list, int columns) {
  columns = std::min(columns, list->columnCount());
  if (columns <= 0) return;
  QHeaderView* header = list->header();
  int othersWidth = 0;
  for (int column = 1; column < list->columnCount(); ++column) {
    if (column < columns) list->resizeColumnToContents(column);
    othersWidth += header->sectionSize(column);
  }
  list->resizeColumnToContents(0);
  const int room = list->viewport()->width() - othersWidth;
  if (header->sectionSize(0) > room) header->resizeSection(0, std::max(header->sectionSizeHint(0), room));
}

void offerSorting(QTreeWidget* list) {
  for (int column = 0; column < list->columnCount(); ++column)
    list->headerItem()->setData(column, Qt::InitialSortOrderRole, int(Qt::AscendingOrder));
  QHeaderView* header = list->header();
  header->setSectionsClickable(true);
  header->setSortIndicator(-1, Qt::AscendingOrder);
  header->setSortIndicatorShown(true);
}

void arrangeRows(QTreeWidget* list, const std::vector<int>& order) {
  const int rows = rowCount(list);
  const int columns = columnCount(list);
  std::vector<int> newIndex(rows, -1);  // where each row's texts end
  // Row i takes the texts of old row order[i]. order must be a permutation of 0..rows-1 or nothing
  // changes. {2,0,1} gives newIndex {1,2,0}.
  if (int(order.size()) != rows) return;
  for (int i = 0; i < rows; ++i) {
    if (order[i] < 0 || order[i] >= rows || newIndex[order[i]] >= 0) return;
    newIndex[order[i]] = i;
  }
  // Current and selected rows are read as old indices before anything moves, then mapped through
  // newIndex.
  const int current = currentRow(list);
  const QList<int> selected = selectedRows(list);
  std::vector<QStringList> table(rows);
  std::vector<QStringList> tips(rows);
  for (int row = 0; row < rows; ++row) {
    table[row].reserve(columns);
    tips[row].reserve(columns);
    for (int column = 0; column < columns; ++column) {
      table[row].append(cellText(list, row, column));
      tips[row].append(cellToolTip(list, row, column));
    }
  }
  // Texts first: whoever reacts to a text by setting a hover text of its own
  // sees it replaced by the one that moves with the row.
  for (int row = 0; row < rows; ++row) {
    const QStringList& cells = table[order[row]];
    for (int column = 0; column < columns; ++column) setCellText(list, row, column, cells[column]);
  }
  for (int row = 0; row < rows; ++row) {
    const QStringList& cells = tips[order[row]];
    for (int column = 0; column < columns; ++column) setCellToolTip(list, row, column, cells[column]);
  }
  // The selection is rebuilt in one step, in runs of adjacent rows, then the
  // current row is set without touching it.
  std::vector<int> chosen;
  chosen.reserve(selected.size());
  for (const int row : selected) chosen.push_back(newIndex[row]);
  std::sort(chosen.begin(), chosen.end());
  QItemSelection selection;
  const QAbstractItemModel* model = list->model();
  // Adjacent new indices merge into one range: selected rows landing at {0,1,2,5} give ranges 0–2
  // and 5.
  for (std::size_t first = 0; first < chosen.size();) {
    std::size_t last = first;
    while (last + 1 < chosen.size() && chosen[last + 1] == chosen[last] + 1) ++last;
    selection.select(model->index(chosen[first], 0), model->index(chosen[last], columns - 1));
    first = last + 1;
  }
  list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (current >= 0) {
    // NoUpdate leaves the selection just built untouched.
    list->setCurrentItem(list->topLevelItem(newIndex[current]), 0, QItemSelectionModel::NoUpdate);
    list->scrollToItem(list->currentItem());
  }
  list->viewport()->update();
}

}  // namespace velmora
