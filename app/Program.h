#pragma once
// The program's entry and exit: the program-wide state, the main window, the
// window set-up sequence, the event loop and the shutdown routine.
#include <QObject>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/ProgramState.h"
#include "app/Readiness.h"
#include "app/config/ConfigFile.h"

namespace velmora {

class MainWindow;
class Prompts;
class Program;

struct ProgramOptions {
  // config.ini; by default the running program's (see ConfigLocation.h).
  std::filesystem::path configPath = ConfigFile::ofRunningProgram();
  // Answers message boxes and dialogs; null means the real Qt dialogs.
  Prompts* prompts = nullptr;
  // The start-up checks (engine, token: see TokenCheck.h), begun once the
  // window is shown and set up. They return at once, go on in callbacks and
  // mark the program ready when they pass. Empty: the program is ready at
  // once.
  std::function<void(Program&)> startUp;
  // Connects the handlers of the workflows to the main window, right after
  // the window is created and before its set-up runs. Empty: none.
  std::function<void(Program&)> connectHandlers;
  // Whether pictureReceiver listens on port 19720 of every local address once the
  // main window exists. The program turns it on; tests leave it off.
  bool listenForPictures = false;
  // Where the window keeps its size and column widths between runs
  // (MainWindow::keepLayout); empty: not kept. The program uses
  // MainWindow::defaultLayoutFile(); tests leave it empty.
  QString windowLayoutFile;
};

class Program : public QObject {
  Q_OBJECT
 public:
  explicit Program(ProgramOptions options);
  ~Program() override;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The whole life of the program after the toolkit is initialised: start(),
  // the event loop until the main window closes, shutdown(). Returns 0.
  int run();

  // Creates the state, creates and shows the main window, runs the window
  // set-up (common dialog on the desktop, drop targets, threshold restore)
  // and begins the start-up checks. The window keeps Qt's own style.
  void start();

  // The shutdown routine (also run when the application is about to quit).
  void shutdown();

  // Opens the API key window modally over the main window; saving there ends
  // the program.
  void openApiKeyWindow();

  // Ends the program: emits ending, so that running work (a batch) stops
  // first; then the event loop (and any modal loop) returns, and run() ends
  // with exit code 0 after the shutdown routine.
  void endProgram();
  bool endRequested() const { return endRequested_; }

  MainWindow& window() { return *window_; }
  ProgramState& state() { return state_; }
  const ConfigFile& config() const { return config_; }
  // Whether the start-up checks have passed: until then nothing that sends a
  // request may start.
  Readiness& readiness() { return readiness_; }
  Prompts& prompts() { return *prompts_; }

 signals:
  // The program is about to end. A running batch stops here, at once and for
  // good, before the shutdown routine releases the request workers and the
  // vision client it uses.
  void ending();

 private:
  void setUpWindow();
  void pointDialogAtDesktop();
  void bindDropTargets();
  void restoreAndKeepThreshold();

  ProgramOptions options_;
  ConfigFile config_;
  std::unique_ptr<Prompts> ownPrompts_;
  Prompts* prompts_;
  ProgramState state_;
  Readiness readiness_;
  std::unique_ptr<MainWindow> window_;
  bool endRequested_ = false;
};

// How long the process may take to end once its window has closed.
inline constexpr std::chrono::milliseconds kProcessEndGrace{1500};

// The process's last step, after the program (window, state, started engine)
// is gone and before the application object goes: background work is given
// until deadline to finish, and calls it would still queue to the GUI thread
// are dropped. When some of it is stuck (a folder listing on a share that
// no longer answers cannot be interrupted), the process ends at once with
// status instead of returning: returning would run the destructors that wait
// for that work, for good. Returns status otherwise.
int finishProcess(int status, std::chrono::steady_clock::time_point deadline);

}  // namespace velmora
