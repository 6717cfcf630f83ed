// Velmora: checks, folder by folder, that photographs show the same person.
//
//   velmora                 starts the program
//   velmora --config-path   prints the config.ini the program uses and exits
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/EngineSetup.h"
#include "app/FreshConfig.h"
#include "app/OfflineEngine.h"
#include "app/Program.h"
#include "app/QuitOnSignals.h"
#include "app/TokenCheck.h"
#include "app/config/ConfigLocation.h"
#include "workflows/Workflows.h"

int main(int argc, char* argv[]) {
  const std::filesystem::path programFolder = velmora::runningExecutableFolder();
  const std::filesystem::path config = velmora::configPathForProgramIn(programFolder);
  if (argc == 2 && std::strcmp(argv[1], "--config-path") == 0) {
    std::printf("%s\n", config.c_str());
    return 0;
  }

  QApplication application(argc, argv);
  const velmora::EngineSetup engineSetup = velmora::EngineSetup::forProgramIn(programFolder);
  // Stops the engine this program started when the program ends (declared
  // before the program, so it outlives the window).
  velmora::OfflineEngine engine(engineSetup);
  velmora::ProgramOptions options;
  options.configPath = config;
  options.listenForPictures = true;
  options.startUp = velmora::startUpChecks(&engine, velmora::prepareConfig(config, engineSetup));
  options.connectHandlers = velmora::installWorkflows;
  velmora::Program program(std::move(options));
  const velmora::QuitOnSignals quitOnSignals([&program] { program.endProgram(); });
  return program.run();
}
