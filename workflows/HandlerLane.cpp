/*
 * Each handler is gated twice, first on the program being ready and then on a busy flag that this
 * lane shares. enter takes the flag, leaver returns a callback that clears it and emits freed, and
 * runInLane wraps one handler call between the two.
 */
#include "workflows/HandlerLane.h"

#include <QLabel>
#include <QPointer>

#include "app/MainWindow.h"
#include "app/Readiness.h"
#include "workflows/WorkflowContext.h"

namespace velmora {

bool readyOrRefuse(WorkflowContext& context) {
  if (!context.readiness || context.readiness->isReady()) return true;
  context.window.标签_状态->setText(kNotReadyText);
  return false;
}

bool HandlerLane::enter(WorkflowContext& context) {
  if (!readyOrRefuse(context)) return false;
  if (*busy_) {
    context.window.标签_状态->setText(kLaneBusyText);
    return false;
  }
  *busy_ = true;
  return true;
}

HandlerDone HandlerLane::leaver() {
  // The callback holds the flag itself but only a guarded pointer to the lane. Called after the
  // lane is gone, it still clears the flag but emits nothing, and a second call does nothing.
  return [busy = busy_, lane = QPointer<HandlerLane>(this)] {
    if (!*busy) return;
    *busy = false;
    if (lane) emit lane->freed();
  };
}

void runInLane(HandlerLane& lane, WorkflowContext& context, const std::function<void(HandlerDone)>& handler) {
  if (lane.enter(context)) handler(lane.leaver());
}

}  // namespace velmora
