/*
 * Hides folder-list rows whose verdict equals verdicts::kSame while the filter is on; setOn
 * rescans every row, and the callback registered on the verdict column runs apply for each row it
 * reports.
 */
#include "workflows/AttentionFilter.h"

#include <QTreeWidget>

#include "app/toolkit/ReportList.h"
#include "workflows/FolderListColumns.h"
#include "workflows/Verdicts.h"

namespace velmora {

AttentionFilter::AttentionFilter(QTreeWidget* list, QObject* parent) : QObject(parent), list_(list) {
  onCellTextChanged(list, {kVerdictColumn}, this, [this](int row) { apply(row); });
}

bool AttentionFilter::needsAttention(const QString& verdict) { return verdict != verdicts::kSame; }

void AttentionFilter::setOn(bool on) {
  on_ = on;
  const int rows = rowCount(list_);
  for (int row = 0; row < rows; ++row) apply(row);
}

void AttentionFilter::apply(int row) {
  QTreeWidgetItem* item = list_->topLevelItem(row);
  if (!item) return;
  const bool hide = on_ && !needsAttention(item->text(kVerdictColumn));
  if (item->isHidden() == hide) return;
  // Deselected before hiding, so no hidden row stays selected.
  if (hide) item->setSelected(false);
  item->setHidden(hide);
}

}  // namespace velmora
