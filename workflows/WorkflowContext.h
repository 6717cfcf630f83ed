#pragma once
// What every handler works on: the main window's controls, the program-wide
// state (vision client, request workers, ...), the dialogs and config.ini.
namespace velmora {

class ConfigFile;
class MainWindow;
class ProgramState;
class Prompts;
class Readiness;

struct WorkflowContext {
  MainWindow& window;
  ProgramState& state;
  Prompts& prompts;
  // The program's config.ini; null reads as a file without optional keys.
  const ConfigFile* config = nullptr;
  // Whether the program may send requests yet; null counts as ready.
  const Readiness* readiness = nullptr;
};

}  // namespace velmora
