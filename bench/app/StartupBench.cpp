// Start-up to the main window shown and the start-up checks done, on Qt's
// offscreen platform: creating the program-wide state, the main window with
// all its controls, restoring its saved size and column widths (each start
// saves them for the next), showing it, running the window set-up and the
// checks, with the toolkit's Chinese translations installed (their loading is
// timed on its own first). Prints the first (cold) start and the median,
// minimum and maximum of the following ones:
//   - without a token check;
//   - with the offline engine already running (token check against it);
//   - with the engine not running: the program starts it, waits for it, then
//     checks the token (the engine is stopped again after each run, untimed);
//   - the first start without config.ini (config.ini written, engine started).
//
//   app_startup_bench [RUNS]
#include <QApplication>
#include <QHeaderView>
#include <QTreeWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/EngineSetup.h"
#include "app/FreshConfig.h"
#include "app/MainWindow.h"
#include "app/OfflineEngine.h"
#include "app/Program.h"
#include "app/TokenCheck.h"
#include "app/toolkit/DesktopIntegration.h"
#include "app/toolkit/EventLoop.h"
#include "tests/support/FreePort.h"
#include "tests/support/ScriptedPrompts.h"

namespace {

namespace fs = std::filesystem;
using TokenCheck = std::function<void(velmora::Program&)>;

double startOnceMs(const fs::path& config, const TokenCheck& tokenCheck = {}) {
  velmora::testing::ScriptedPrompts prompts;
  velmora::ProgramOptions options;
  options.configPath = config;
  options.windowLayoutFile = QString::fromStdString((config.parent_path() / "window.conf").string());
  options.prompts = &prompts;
  options.startUp = tokenCheck;
  const auto begin = std::chrono::steady_clock::now();
  velmora::Program program(std::move(options));
  program.start();
  // Shown, and with the start-up checks, until they have put their outcome in
  // the caption.
  const auto checked = [&] { return !tokenCheck || program.window().windowTitle().contains(u"---"); };
  QWindow* window = program.window().windowHandle();
  while (!window || !window->isExposed() || !checked()) {
    QCoreApplication::processEvents();
    window = program.window().windowHandle();
  }
  const auto shown = std::chrono::steady_clock::now();
  program.shutdown();
  if (!prompts.messages.empty()) std::fprintf(stderr, "unexpected message: %s\n", qPrintable(prompts.messages[0].text));
  return std::chrono::duration<double, std::milli>(shown - begin).count();
}

// A saved layout in folder for the starts to restore: a window larger than
// designed and a wider first column (saved when the window goes).
void saveLayoutIn(const fs::path& folder) {
  velmora::MainWindow window;
  window.keepLayout(QString::fromStdString((folder / "window.conf").string()));
  window.resize(1200, 800);
  window.超级列表框_目录->header()->resizeSection(0, 700);
}

void report(const char* what, double cold, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("%s, first run: %.1f ms\n", what, cold);
  std::printf("%s, %zu further runs: median %.1f ms, min %.1f ms, max %.1f ms\n", what, times.size(),
              times[times.size() / 2], times.front(), times.back());
}

// runs timed starts after one cold start; after() runs untimed after each.
void measure(const char* what, int runs, const std::function<double()>& once, const std::function<void()>& after = {}) {
  const double cold = once();
  if (after) after();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    times.push_back(once());
    if (after) after();
  }
  report(what, cold, times);
}

using velmora::testing::freePort;

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const auto appBegin = std::chrono::steady_clock::now();
  QApplication application(argc, argv);
  const double appMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - appBegin).count();
  std::printf("toolkit initialisation (QApplication): %.1f ms\n", appMs);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  const auto translationsBegin = std::chrono::steady_clock::now();
  const bool translated = velmora::installToolkitTranslations(QLocale(QLocale::Chinese, QLocale::China)) != nullptr;
  std::printf("toolkit translations (qtbase, zh_CN) %s: %.1f ms\n", translated ? "loaded" : "NOT FOUND",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - translationsBegin).count());

  const fs::path folder = fs::temp_directory_path() / ("velmora-startup-bench-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  saveLayoutIn(folder);
  const fs::path plain = folder / "plain.ini";
  measure("start-up to main window shown (no token check)", runs, [&] { return startOnceMs(plain); });

  velmora::EngineSetup setup;
  setup.executable = VELMORA_ENGINE;
  setup.dataDir = folder / "engine";
  setup.freshPort = freePort();
  const fs::path config = folder / "config.ini";

  // First start: no config.ini, no engine.
  velmora::OfflineEngine firstEngine(setup);
  const auto firstBegin = std::chrono::steady_clock::now();
  const std::string problem = velmora::prepareConfig(config, setup);
  const double firstMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - firstBegin).count() +
      startOnceMs(config, velmora::startUpChecks(&firstEngine, problem));
  firstEngine.release();
  std::printf("first start without config.ini (config.ini written, engine started, token checked): %.1f ms\n", firstMs);

  const int engineRuns = std::max(1, runs / 6);
  measure("start-up with the engine not running (started, waited for, token checked)", engineRuns, [&] {
    velmora::OfflineEngine engine(setup);
    return startOnceMs(config, velmora::startUpChecks(&engine, ""));
  });

  velmora::OfflineEngine running(setup);
  running.ensureRunning(setup.freshPort);
  measure("start-up with the engine already running (token checked)", runs, [&] {
    velmora::OfflineEngine engine(setup);
    return startOnceMs(config, velmora::startUpChecks(&engine, ""));
  });
  running.release();
  fs::remove_all(folder);
  return 0;
}
