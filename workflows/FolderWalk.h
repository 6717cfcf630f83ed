#pragma once
// The folder walk behind "选择目录": every folder below a root, breadth first,
// level by level (the folders inside each folder in name order), read on a
// worker thread and appended to the folder list on the GUI thread. While it
// runs, the status line shows how many folders were found so far.
//
// The worker never touches a widget and the GUI thread never waits for it.
// It runs on the program's background pool and hands the rows it finds over
// as queued calls, a slice of at most a few hundred rows each, and waits (on
// its own thread) while a few slices are not yet appended, so a walk of a
// hundred thousand folders neither floods the event queue nor holds up the
// window. Stopping (a new walk, or the end of the object with its window)
// only tells the worker to stop: whatever it hands over later is dropped, and
// it ends at its next folder.
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLabel;
class QTreeWidget;

namespace velmora {

// The rows a walk's worker hands over to the GUI thread.
struct FolderWalkChannel;

class FolderWalk : public QObject {
  Q_OBJECT
 public:
  // Rows go to list ("目录" cell); the end message to status.
  FolderWalk(QTreeWidget* list, QLabel* status, QObject* parent = nullptr);
  ~FolderWalk() override;

  // Starts walking below root (any running walk is stopped first). While it
  // runs the status line reads "正在遍历目录，已找到 <n> 个目录，请稍后..."
  // once folders are found; at the end "目录遍历完毕！共有目录<rows in the
  // list>个。".
  void start(const QString& root);
  // Cancels the running walk without waiting for its worker; rows not yet
  // appended are dropped and no end message is written. Does nothing when
  // idle.
  void stop();
  bool isRunning() const { return channel_ != nullptr; }

 signals:
  // The walk has ended and its end message is written.
  void finished();

 private:
  // A slice of rows from the worker of channel; found: how many rows the
  // worker has found so far; done: the walk has ended.
  void receive(const std::shared_ptr<FolderWalkChannel>& channel, const QStringList& rows, int found, bool done);
  void finish();

  QTreeWidget* list_;
  QLabel* status_;
  std::shared_ptr<FolderWalkChannel> channel_;  // of the running walk
};

}  // namespace velmora
