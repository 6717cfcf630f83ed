#pragma once
// Every verdict cell of the folder list carries a hover text in plain words.
// Whoever knows more (the batch, a restored journal) writes a detailed one
// after the cells; for any other verdict (a list imported from a workbook,
// cells put back) this one is made from the cells themselves, whenever the
// verdict, score or position text changes.
#include <QObject>

#include "workflows/VerdictExplanation.h"

class QTreeWidget;

namespace velmora {

class VerdictTips : public QObject {
  Q_OBJECT
 public:
  VerdictTips(QTreeWidget* list, ServiceSide side, QObject* parent);

 private:
  void explain(int row);

  QTreeWidget* list_;
  VerdictExplanation explanation_;
};

}  // namespace velmora
