#pragma once
// "只显示需要关注的目录": while on, the folder list shows only the folders
// that need the user's attention, that is every row whose verdict is not
// "同一人". A folder not compared yet still needs attention (it is work still
// to do, and a fresh list must not look empty), so it stays in view. The
// filter follows the list as it changes: rows a batch judges, rows added,
// rows sorted (their texts move), a list restored or imported. It only hides
// rows: the export still writes every row, and a row leaving the view leaves
// the selection too, so that nothing unseen is acted on.
#include <QObject>
#include <QString>

class QTreeWidget;

namespace velmora {

class AttentionFilter : public QObject {
  Q_OBJECT
 public:
  AttentionFilter(QTreeWidget* list, QObject* parent);

  void setOn(bool on);
  bool isOn() const { return on_; }

  static bool needsAttention(const QString& verdict);

 private:
  void apply(int row);

  QTreeWidget* list_;
  bool on_ = false;
};

}  // namespace velmora
