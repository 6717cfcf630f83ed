#pragma once
// Waiting in tests: a test may spin the event loop while it waits for what
// the program does in its callbacks; the program itself never does.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <functional>

#include "app/toolkit/EventLoop.h"

namespace velmora::testing {

// Runs every pending event of the calling thread, then returns.
inline void pumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Waits ms milliseconds while events keep running.
inline void waitMs(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs events until done() holds; false when timeoutMs passed first.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    pumpEvents();
    QThread::msleep(1);
  }
  return true;
}

// Lets the program's background work (file listings, book reading, picture
// decoding) and Qt's own pool finish, then runs the callbacks they posted,
// and so on while those callbacks start more work.
inline void finishBackgroundWork() {
  auto idle = [] {
    return workPool(WorkPool::Files).activeThreadCount() == 0 && workPool(WorkPool::Pictures).activeThreadCount() == 0;
  };
  for (int round = 0; round < 100; ++round) {
    workPool(WorkPool::Files).waitForDone();
    workPool(WorkPool::Pictures).waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    pumpEvents();
    if (idle()) return;
  }
}

}  // namespace velmora::testing
