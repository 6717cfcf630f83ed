// Export of a list view into a new xlsx workbook.
#include <QTreeWidget>
#include <vector>

#include "results/ExportProgressWindow.h"
#include "results/FileSystemPath.h"
#include "results/ResultFiles.h"
#include "results/WorkbookWriter.h"
#include "text/Numbers.h"

namespace velmora {
namespace {

// The list columns to write, in order: all of them when none are named;
// named indices that are not columns of the list are passed over.
std::vector<int> exportedColumns(const QTreeWidget& list, const QStringList& columns) {
  std::vector<int> exported;
  if (columns.isEmpty()) {
    for (int column = 0; column < list.columnCount(); ++column) exported.push_back(column);
    return exported;
  }
  for (const QString& text : columns) {
    const auto index = leadingInt(text.toStdString());
    if (index && *index >= 0 && *index < list.columnCount()) exported.push_back(*index);
  }
  return exported;
}

void fillRow(SheetRow& row, const QTreeWidgetItem& item, const std::vector<int>& columns) {
  row.resize(columns.size());
  for (std::size_t k = 0; k < columns.size(); ++k) row[k] = item.text(columns[k]).toStdString();
}

}  // namespace

Result<void> exportListToWorkbook(const QTreeWidget& list, const QString& path, const QString& sheetName,
                                  const QStringList& columns, QWidget* parent) {
  const std::vector<int> exported = exportedColumns(list, columns);
  WorkbookWriter writer(fileSystemPath(path), sheetName.toStdString());
  SheetRow row;
  fillRow(row, *list.headerItem(), exported);
  writer.writeRow(row);

  Result<void> saved;
  {
    ExportProgressWindow progress(parent);
    const int rows = list.topLevelItemCount();
    progress.start(rows);
    for (int r = 0; r < rows; ++r) {
      fillRow(row, *list.topLevelItem(r), exported);
      writer.writeRow(row);
      progress.setProgress(r + 1);
    }
    saved = writer.save();
  }
  if (saved) return {};
  return Failure{QStringLiteral("导出失败，工作簿没有写入：%1\n原因：%2")
                     .arg(path, QString::fromStdString(saved.error()))
                     .toStdString()};
}

}  // namespace velmora
