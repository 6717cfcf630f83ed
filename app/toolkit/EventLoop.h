#pragma once
// Run-time services of the GUI thread: the one way to run background work and
// have its result come back, carrying calls from worker threads onto the GUI
// thread, and the tick count. Nothing here waits: a handler that needs
// something later continues in a callback.
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace velmora {

// Milliseconds since system start, wrapping at 32 bits.
std::uint32_t tickCount();

// Queues a call to run on the GUI thread and returns at once. From the GUI
// thread itself the call still waits in the queue, so its order among other
// queued calls is kept. Once the program has begun to end
// (endBackgroundWork) the call is dropped: the application object it would
// be queued on is going away.
void runOnGuiThread(std::function<void()> call);

// The pools that run the program's own background work. Neither is Qt's
// global pool: that one also scales and converts the pictures the window
// shows while the GUI thread waits for it, so work that blocks for seconds
// there (an engine that starts, a folder on a slow share) would freeze the
// window, and with one core stop it until the work ends.
enum class WorkPool {
  // Work that mostly waits on the disk or the network: folder listings, file
  // reads, workbooks, the engine's start. At least 4 threads.
  Files,
  // Work that keeps a core busy: decoding pictures for the window. One thread
  // a core, so that decoding never takes every core from the rest.
  Pictures,
};
QThreadPool& workPool(WorkPool pool);
// workPool(WorkPool::Files).
QThreadPool& backgroundPool();

// Where a piece of background work runs and what makes it moot. Once stop is
// requested (a newer request, the owner gave it up, the program ends) the
// work may end early and nothing is delivered.
struct BackgroundRun {
  WorkPool pool = WorkPool::Files;
  std::stop_token stop = {};
};

// "Newest request wins", for an owner that shows the result of its latest
// request only (a preview that follows the current row, a picture box):
// next() makes the previous request moot and gives the token of the new one.
// An owner holds one as a member, so that its requests go moot with it.
class NewestRequest {
 public:
  NewestRequest() = default;
  ~NewestRequest() { drop(); }
  NewestRequest(const NewestRequest&) = delete;
  NewestRequest& operator=(const NewestRequest&) = delete;

  std::stop_token next();
  // The request under way, if any, is moot; nothing new is asked.
  void drop();

 private:
  std::stop_source current_ = std::stop_source(std::nostopstate);
};

namespace detail {
// Requested when the program ends: every piece of work started from now on,
// or still running, is moot.
std::stop_token programEnding();

template <typename Work>
auto runWork(Work& work, const std::stop_token& stop) {
  if constexpr (std::is_invocable_v<Work&, std::stop_token>) return work(stop);
  else return work();
}
}  // namespace detail

// Runs work on the chosen pool and hands what it returns to deliver on the
// GUI thread, unless context has been destroyed or the run's stop was
// requested by then. work() may take a std::stop_token to end early when its
// result is moot (a later request made it so, or the program ends). Whether
// context still lives and the stop is asked on the GUI thread, where context
// is destroyed and where a later request is made, and queuing the call is the
// work's last step: once the returned future has finished, the work touches
// nothing of the caller's, so an owner may wait for it in its destructor.
// (QFuture::then with a context asks from the worker, after the future
// already reads as finished; and a wait that finds the work still queued runs
// it, and such a continuation, right inside the owner's destructor.)
template <typename Work, typename Deliver>
QFuture<void> runInBackground(BackgroundRun run, QObject* context, Work work, Deliver deliver) {
  using Found = decltype(detail::runWork(work, run.stop));
  static_assert(std::is_invocable_v<Deliver&, Found>, "deliver takes what work returns");
  return QtConcurrent::run(&workPool(run.pool), [context = QPointer<QObject>(context), stop = run.stop,
                                                 work = std::move(work), deliver = std::move(deliver)]() mutable {
    if (stop.stop_requested() || detail::programEnding().stop_requested()) return;
    runOnGuiThread([context, stop, deliver = std::move(deliver), found = detail::runWork(work, stop)]() mutable {
      if (context && !stop.stop_requested()) deliver(std::move(found));
    });
  });
}

// The same on the Files pool, with no stop but the owner's end.
template <typename Work, typename Deliver>
QFuture<void> runInBackground(QObject* context, Work work, Deliver deliver) {
  return runInBackground(BackgroundRun{}, context, std::move(work), std::move(deliver));
}

// The program ends: calls to the GUI thread are dropped from now on, every
// run's work reads as moot, and the pools are given until deadline to finish
// what they run. True when they did; false when some work is still stuck (a
// listing of a folder on a share that no longer answers), which no one can
// end: the caller then ends the process without waiting for it.
bool endBackgroundWork(std::chrono::steady_clock::time_point deadline);

}  // namespace velmora
