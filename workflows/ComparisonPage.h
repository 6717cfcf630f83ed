#pragma once
// The page "人脸相似度对比": connects the folder walk, the batch comparison,
// the folder list's interactions and the comparison of two single pictures to
// the controls of the main window.
#include <QObject>

#include "workflows/BatchComparison.h"

namespace velmora {

class FolderWalk;
class RowPreview;
struct WorkflowContext;

inline const QString kCloseDuringBatchQuestion = QStringLiteral(
    "对比正在进行…\n现在退出会停止对比；已有的对比结果会保留，下次启动时可以恢复并继续对比。\n要停止对比并退出吗？");

inline const QString kNoRemovalDuringBatch = QStringLiteral("正在对比，不能删除目录：请先停止对比，再删除。");

class ComparisonPage : public QObject {
  Q_OBJECT
 public:
  // The page lives as long as its parent (the main window); context must too.
  ComparisonPage(WorkflowContext& context, QObject* parent);

  // "选择目录": asks for a root folder, stops a walk that still runs, empties
  // the folder list and walks below the chosen folder. Refused with a status
  // line while a batch runs (the list is its journal's); Cancel, or a path
  // that is no folder, changes nothing.
  void chooseFolder();
  // "枚举": appends the files of the first row's folder to the file list.
  void listFirstFolder();
  // "删除所选目录" (Delete): removes the selected rows in view; "清空列表":
  // removes every row. Both are refused with a status line while a batch
  // runs, as "选择目录" is.
  void removeRows();
  void clearRows();

  FolderWalk& walk() { return *walk_; }
  BatchComparison& batch() { return *batch_; }
  RowPreview& preview() { return *preview_; }

 protected:
  // Closing the window while a batch runs asks first; quitting ends the batch
  // as the program's end does, so that it can be restored next time.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void connectFolderList();
  void connectPicturePair();
  // While a batch runs its journal holds every row, so rows leave the list
  // only between batches: a removed row never comes back with a restored
  // batch. True, with the reason in the status line, while one runs.
  bool refuseRemovalDuringBatch();

  WorkflowContext& context_;
  FolderWalk* walk_;
  BatchComparison* batch_;
  RowPreview* preview_ = nullptr;
};

// Connects every handler of the page; the page object is a child of the
// context's window.
ComparisonPage* installComparisonPage(WorkflowContext& context);

}  // namespace velmora
