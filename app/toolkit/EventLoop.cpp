#include "app/toolkit/EventLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <chrono>

namespace velmora {

std::uint32_t tickCount() {
  const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

namespace {

// A few threads even on one core: the work here mostly waits.
struct BackgroundPool : QThreadPool {
  BackgroundPool() { setMaxThreadCount(std::max(4, QThread::idealThreadCount())); }
};

}  // namespace

Q_GLOBAL_STATIC(BackgroundPool, theBackgroundPool)

QThreadPool& backgroundPool() { return *theBackgroundPool(); }

void runOnGuiThread(std::function<void()> call) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || !call) return;
  QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

}  // namespace velmora
