#pragma once
// Handlers that write the same widgets share a lane: one of them runs at a
// time, and none before the program is ready. A click that finds the lane
// taken (or the program still starting) is refused with a line in the status
// bar; nothing waits and nothing is queued behind the click.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace velmora {

struct WorkflowContext;

// Called by a handler once its run has ended, whatever the outcome.
using HandlerDone = std::function<void()>;

inline const QString kNotReadyText = QStringLiteral("程序还没有就绪（正在启动离线引擎或验证服务器），请稍候再试");
inline const QString kLaneBusyText = QStringLiteral("上一次操作还没有完成，请等它完成后再试");

// True when the program may send requests; otherwise the status line says it
// is not ready yet.
bool readyOrRefuse(WorkflowContext& context);

class HandlerLane : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  bool busy() const { return *busy_; }

  // Takes the lane for one run; false, with the reason in the status line,
  // when the program is not ready or another run holds the lane.
  bool enter(WorkflowContext& context);

  // What the run calls when it ends: frees the lane (and does nothing once
  // the lane is gone).
  HandlerDone leaver();

 signals:
  // The lane was freed: whoever waits for it may go on.
  void freed();

 private:
  std::shared_ptr<bool> busy_ = std::make_shared<bool>(false);
};

// Runs handler, handing it the lane's leaver, when the lane can be entered.
void runInLane(HandlerLane& lane, WorkflowContext& context, const std::function<void(HandlerDone)>& handler);

}  // namespace velmora
