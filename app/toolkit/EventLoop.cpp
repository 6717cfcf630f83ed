#include "app/toolkit/EventLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <mutex>

namespace velmora {

std::uint32_t tickCount() {
  const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

namespace {

// A few threads even on one core: the work here mostly waits.
struct FilesPool : QThreadPool {
  FilesPool() { setMaxThreadCount(std::max(4, QThread::idealThreadCount())); }
};

struct PicturesPool : QThreadPool {
  PicturesPool() { setMaxThreadCount(std::max(1, QThread::idealThreadCount())); }
};

// Whether calls may still be queued to the GUI thread. The lock is held while
// a call is queued, so that the gate closes between two calls, never while
// one is being queued on an application object that is going away.
struct GuiGate {
  std::mutex mutex;
  bool open = true;
  std::stop_source ending;
};

GuiGate& gate() {
  static GuiGate theGate;
  return theGate;
}

}  // namespace

Q_GLOBAL_STATIC(FilesPool, theFilesPool)
Q_GLOBAL_STATIC(PicturesPool, thePicturesPool)

QThreadPool& workPool(WorkPool pool) {
  return pool == WorkPool::Pictures ? static_cast<QThreadPool&>(*thePicturesPool())
                                    : static_cast<QThreadPool&>(*theFilesPool());
}

QThreadPool& backgroundPool() { return workPool(WorkPool::Files); }

std::stop_token NewestRequest::next() {
  drop();
  current_ = std::stop_source();
  return current_.get_token();
}

void NewestRequest::drop() {
  if (current_.stop_possible()) current_.request_stop();
}

namespace detail {
std::stop_token programEnding() { return gate().ending.get_token(); }
}  // namespace detail

void runOnGuiThread(std::function<void()> call) {
  if (!call) return;
  GuiGate& guiGate = gate();
  const std::lock_guard lock(guiGate.mutex);
  QCoreApplication* app = QCoreApplication::instance();
  if (!guiGate.open || !app) return;
  QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

bool endBackgroundWork(std::chrono::steady_clock::time_point deadline) {
  GuiGate& guiGate = gate();
  {
    const std::lock_guard lock(guiGate.mutex);
    guiGate.open = false;
  }
  guiGate.ending.request_stop();
  bool finished = true;
  for (const WorkPool pool : {WorkPool::Files, WorkPool::Pictures}) {
    QThreadPool& threads = workPool(pool);
    threads.clear();  // work not yet started never starts
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    finished = threads.waitForDone(int(std::max<std::chrono::milliseconds::rep>(0, left.count()))) && finished;
  }
  return finished;
}

}  // namespace velmora
