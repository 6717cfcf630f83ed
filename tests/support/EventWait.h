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

// Lets the program's background work (file listings, book reading) and Qt's
// own pool finish, then runs the callbacks they posted.
inline void finishBackgroundWork() {
  backgroundPool().waitForDone();
  QThreadPool::globalInstance()->waitForDone();
  pumpEvents();
}

}  // namespace velmora::testing
