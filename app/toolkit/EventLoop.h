#pragma once
// Run-time services of the GUI thread: carrying calls from worker threads
// onto the GUI thread, and the tick count. Nothing here waits: a handler that
// needs something later continues in a callback.
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace velmora {

// Milliseconds since system start, wrapping at 32 bits.
std::uint32_t tickCount();

// Queues a call to run on the GUI thread and returns at once. From the GUI
// thread itself the call still waits in the queue, so its order among other
// queued calls is kept.
void runOnGuiThread(std::function<void()> call);

// The threads that run the program's own background work (runInBackground).
// It is not Qt's global pool: that one also scales and converts the pictures
// the window shows while the GUI thread waits for it, so work that blocks for
// seconds there (an engine that starts, a folder on a slow share) would
// freeze the window, and with one core stop it until the work ends.
QThreadPool& backgroundPool();

// Runs work() on backgroundPool() and hands what it returns to deliver on the
// GUI thread, unless context has been destroyed by then. Whether context still
// lives is asked on the GUI thread, where it is destroyed, and queuing the
// call is the work's last step: once the returned future has finished, the
// work touches nothing of the caller's, so an owner may wait for it in its
// destructor. (QFuture::then with a context asks from the worker, after the
// future already reads as finished; and a wait that finds the work still
// queued runs it, and such a continuation, right inside the owner's
// destructor.)
template <typename Work, typename Deliver>
QFuture<void> runInBackground(QObject* context, Work work, Deliver deliver) {
  using Found = std::invoke_result_t<Work&>;
  static_assert(std::is_invocable_v<Deliver&, Found>, "deliver takes what work returns");
  return QtConcurrent::run(
      &backgroundPool(),
      [context = QPointer<QObject>(context), work = std::move(work), deliver = std::move(deliver)]() mutable {
        runOnGuiThread([context, deliver = std::move(deliver), found = work()]() mutable {
          if (context) deliver(std::move(found));
        });
      });
}

}  // namespace velmora
