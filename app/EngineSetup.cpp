/*
 * Gathers the engine's executable, data folder and default port from the program's folder and the
 * environment. forProgramIn fills an EngineSetup from the helpers here. findEngineExecutable
 * returns the first candidate that is a regular file the user may execute.
 */
#include "app/EngineSetup.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "app/EngineAddress.h"
#include "common/DataFolder.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

fs::path engineDataDir() {
  // An unset variable reads as empty text, so a VELMORA_ENGINE_DATA set to an empty value also
  // falls back to the user's data folder.
  if (const fs::path chosen = environment("VELMORA_ENGINE_DATA"); !chosen.empty()) return chosen;
  return userDataFolder() / "engine";
}

// An unset or malformed value, such as "80a" or "0", gives kDefaultPort.
int freshEnginePort() { return portNumber(environment("VELMORA_ENGINE_PORT")).value_or(EngineSetup::kDefaultPort); }

bool isExecutableFile(const fs::path& file) {
  std::error_code ec;
  // A missing path or a filesystem error counts as not executable; access checks the running
  // user's permission.
  return fs::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

}  // namespace

fs::path findEngineExecutable(const fs::path& programFolder) {
  const fs::path candidates[] = {
      programFolder / "velmora-engine",
      programFolder.parent_path() / "tools" / "engine" / "velmora-engine",  // the build tree
      fs::path(VELMORA_INSTALL_BINDIR) / "velmora-engine",
  };
  for (const fs::path& candidate : candidates) {
    if (isExecutableFile(candidate)) return candidate;
  }
  return {};
}

EngineSetup EngineSetup::forProgramIn(const fs::path& programFolder) {
  EngineSetup setup;
  setup.executable = findEngineExecutable(programFolder);
  setup.dataDir = engineDataDir();
  setup.freshPort = freshEnginePort();
  return setup;
}

}  // namespace velmora
