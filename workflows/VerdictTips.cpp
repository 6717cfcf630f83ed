/*
 * Keeps the hover text of each folder-list verdict cell in step with its row, rebuilding it from
 * the verdict, score and position cells whenever any of them changes.
 */
#include "workflows/VerdictTips.h"

#include "app/toolkit/ReportList.h"
#include "workflows/FolderListColumns.h"

namespace velmora {

VerdictTips::VerdictTips(QTreeWidget* list, ServiceSide side, QObject* parent)
    : QObject(parent), list_(list), explanation_(std::move(side)) {
  onCellTextChanged(list, {kVerdictColumn, kScoreColumn, kPositionColumn}, this, [this](int row) { explain(row); });
}

void VerdictTips::explain(int row) {
  const QString tip = explanation_.fromCells(cellText(list_, row, kVerdictColumn), cellText(list_, row, kScoreColumn),
                                             cellText(list_, row, kPositionColumn));
  // Writes only when the built text differs, so an unchanged tip is left as it is.
  if (tip != cellToolTip(list_, row, kVerdictColumn)) setCellToolTip(list_, row, kVerdictColumn, tip);
}

}  // namespace velmora
