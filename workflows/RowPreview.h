#pragma once
// The row preview: the pictures beside the folder list show the current
// row's folder, or nothing of any other folder (emptying the list leaves
// them as they are). Its first picture goes to referencePicture, the
// picture at the row's "索引" position (the second one when the cell is
// empty) to comparedPicture, the row's "相似度" cell to scoreLabel. A folder
// with fewer than two pictures, one that cannot be read, or a position
// outside the folder's pictures leaves the boxes concerned empty: they never
// keep another folder's pictures.
//
// The folder is listed, its two files read and decoded at the boxes' sizes on
// a worker; the newest row wins: moving to another row makes the request for
// the previous one moot, and a result whose row is no longer the current one
// (the list was cleared, a new folder chosen) is dropped.
#include <QObject>
#include <QString>

#include "app/toolkit/EventLoop.h"

class QTreeWidget;

namespace velmora {

struct WorkflowContext;

class RowPreview : public QObject {
  Q_OBJECT
 public:
  // Follows the current row of the window's folder list from now on.
  RowPreview(WorkflowContext& context, QObject* parent);

  // Shows the current row, unless it is the row shown or asked for already.
  void followCurrentRow();

  // How many folders it asked a worker to list and read (a second request
  // for the row already asked for is not made).
  int requestsMade() const { return requestsMade_; }

 signals:
  // The preview of folder is in place.
  void shown(const QString& folder);

 private:
  struct Found;
  void ask(int row);
  void show(const Found& found);
  void clearPreview();

  WorkflowContext& context_;
  QTreeWidget* list_;
  NewestRequest request_;
  QString askedFolder_;  // the folder of the row shown or asked for; empty: none
  QString askedPosition_;
  int requestsMade_ = 0;
};

}  // namespace velmora
