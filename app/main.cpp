// Velmora: checks, folder by folder, that photographs show the same person.
//
//   velmora                 starts the program
//   velmora --help          the options (app/CommandLine.h), without a window
#include <QApplication>

#include "app/CommandLine.h"
#include "app/EngineSetup.h"
#include "app/FreshConfig.h"
#include "app/MainWindow.h"
#include "app/OfflineEngine.h"
#include "app/Program.h"
#include "app/QuitOnSignals.h"
#include "app/TokenCheck.h"
#include "app/config/ConfigLocation.h"
#include "workflows/Workflows.h"

int main(int argc, char* argv[]) {
  if (const std::optional<int> status = velmora::answerCommandLine(argc, argv)) return *status;
  const std::filesystem::path programFolder = velmora::runningExecutableFolder();
  const std::filesystem::path config = velmora::configPathForProgramIn(programFolder);
  QApplication application(argc, argv);
  int status = 0;
  std::chrono::steady_clock::time_point closed;
  {
    const velmora::EngineSetup engineSetup = velmora::EngineSetup::forProgramIn(programFolder);
    // Stops the engine this program started when the program ends (declared
    // before the program, so it outlives the window).
    velmora::OfflineEngine engine(engineSetup);
    // (Given here, the default is not worked out a second time.)
    velmora::ProgramOptions options{.configPath = config};
    options.listenForPictures = true;
    options.windowLayoutFile = velmora::MainWindow::defaultLayoutFile();
    options.startUp = velmora::startUpChecks(&engine, velmora::prepareConfig(config, engineSetup));
    options.connectHandlers = velmora::installWorkflows;
    velmora::Program program(std::move(options));
    const velmora::QuitOnSignals quitOnSignals([&program] { program.endProgram(); });
    status = program.run();
    closed = std::chrono::steady_clock::now();
  }
  // Background work still under way (a listing on a dead share) never keeps
  // the process alive after its window has closed.
  return velmora::finishProcess(status, closed + velmora::kProcessEndGrace);
}
