// Import of saved results from a workbook into a list view.
#include <QTreeWidget>
#include <algorithm>

#include "results/FileSystemPath.h"
#include "results/ResultFiles.h"
#include "results/WorkbookReader.h"

namespace velmora {
namespace {

constexpr int kImportedColumnWidth = 80;

// A row ends the import when its cells, with every space removed, say nothing.
bool isBlank(const SheetRow& cells) {
  return std::all_of(cells.begin(), cells.end(),
                     [](const std::string& cell) { return cell.find_first_not_of(' ') == std::string::npos; });
}

void rebuildColumns(QTreeWidget& list, const QStringList& titles) {
  list.setColumnCount(static_cast<int>(titles.size()));
  list.setHeaderLabels(titles);
  for (int column = 0; column < titles.size(); ++column) list.setColumnWidth(column, kImportedColumnWidth);
}

}  // namespace

QStringList savedResultTitles() {
  return {QStringLiteral("目录"), QStringLiteral("是否同一人"), QStringLiteral("相似度"), QStringLiteral("索引")};
}

Result<SheetGrid> readSavedResults(const QString& path, const QStringList& titles) {
  ReadLimits limits;
  limits.columns = static_cast<std::size_t>(titles.size());
  Result<SheetGrid> book = readFirstSheet(fileSystemPath(path), limits);
  if (!book)
    return Failure{
        QStringLiteral("无法读取工作簿：%1\n原因：%2").arg(path, QString::fromStdString(book.error())).toStdString()};
  return book;
}

void appendSavedResults(QTreeWidget& list, const SheetGrid& sheet, const QStringList& titles) {
  rebuildColumns(list, titles);
  // The rows reach the list in one insertion: a shown tree view lays out all
  // its rows again after each one, which one row at a time would make
  // quadratic.
  QList<QTreeWidgetItem*> rows;
  for (std::size_t row = 1; row < sheet.rows.size(); ++row) {  // sheet row 2 on; row 1 holds the titles
    if (isBlank(sheet.rows[row])) break;
    // Every non-blank sheet row becomes a list row of its own, even when its
    // first cell is blank, so nothing lands in a row read earlier.
    QStringList texts;
    texts.reserve(titles.size());
    for (qsizetype column = 0; column < titles.size(); ++column)
      texts.append(QString::fromStdString(sheet.cell(row, static_cast<std::size_t>(column))));
    rows.append(new QTreeWidgetItem(texts));
  }
  list.addTopLevelItems(rows);
}

Result<void> importWorkbookIntoList(QTreeWidget& list, const QString& path, const QStringList& titles) {
  const Result<SheetGrid> book = readSavedResults(path, titles);
  if (!book) return Failure{book.error()};
  appendSavedResults(list, book.value(), titles);
  return {};
}

}  // namespace velmora
