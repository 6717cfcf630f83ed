// A program that ends the way velmora's main does while a piece of its
// background work hangs for good, as a listing of a folder on a share that no
// longer answers does: the work waits on a condition that is never signalled.
// Its window is closed as soon as the event loop runs; it prints "closing"
// just before. Argument: a folder for its config.ini.
#include <QApplication>
#include <QTimer>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "app/MainWindow.h"
#include "app/Program.h"
#include "app/toolkit/EventLoop.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc < 2) return 2;
  const std::filesystem::path folder = argv[1];
  QApplication application(argc, argv);
  int status = 0;
  std::chrono::steady_clock::time_point closed;
  {
    velmora::Program program(velmora::ProgramOptions{.configPath = folder / "config.ini"});
    velmora::runInBackground(
        &program,
        [] {
          static std::mutex mutex;
          static std::condition_variable never;
          std::unique_lock lock(mutex);
          never.wait(lock, [] { return false; });
          return 0;
        },
        [](int) {});
    QTimer::singleShot(0, &program, [&program] {
      std::puts("closing");
      std::fflush(stdout);
      program.window().close();
    });
    status = program.run();
    closed = std::chrono::steady_clock::now();
  }
  return velmora::finishProcess(status, closed + velmora::kProcessEndGrace);
}
