#pragma once
// The folder list as the main window builds it, and its rows as text, for the
// tests of the export and import of results.
#include <QHeaderView>
#include <QList>
#include <QStringList>
#include <QTreeWidget>
#include <memory>

#include "results/ResultFiles.h"

namespace velmora::testing {

inline std::unique_ptr<QTreeWidget> folderList() {
  auto list = std::make_unique<QTreeWidget>();
  list->setHeaderLabels(savedResultTitles());
  list->header()->setStretchLastSection(false);  // so that the 5-pixel column stays 5 pixels
  list->header()->setMinimumSectionSize(0);
  const int widths[] = {540, 80, 50, 5};
  for (int c = 0; c < 4; ++c) list->setColumnWidth(c, widths[c]);
  return list;
}

inline void addRow(QTreeWidget& list, const QStringList& cells) { list.addTopLevelItem(new QTreeWidgetItem(cells)); }

inline QList<QStringList> rowsOf(const QTreeWidget& list) {
  QList<QStringList> rows;
  for (int r = 0; r < list.topLevelItemCount(); ++r) {
    QStringList row;
    for (int c = 0; c < list.columnCount(); ++c) row << list.topLevelItem(r)->text(c);
    rows << row;
  }
  return rows;
}

inline const QList<QStringList> kThreeRows = {
    {"/照片/张三", "同一人", "95", "3"},
    {"/照片/李四", "非同一人", "42", ""},
    {"/照片/王五", "识别失败，错误代码:222202", "-", "7"},
};

}  // namespace velmora::testing
