#pragma once
// Where the offline engine comes from and where it keeps its data, as the
// program starts it: the executable, found beside the program (an installed
// tree), in the build tree, or in the install prefix's bin folder; the data
// folder ($VELMORA_ENGINE_DATA, else $XDG_DATA_HOME/velmora/engine, by default
// ~/.local/share/velmora/engine); the port a fresh config.ini uses
// ($VELMORA_ENGINE_PORT, else 8711).
#include <filesystem>

namespace velmora {

struct EngineSetup {
  static constexpr int kDefaultPort = 8711;

  std::filesystem::path executable;  // empty when no velmora-engine was found
  std::filesystem::path dataDir;
  int freshPort = kDefaultPort;

  // For the program in programFolder and the user running it.
  static EngineSetup forProgramIn(const std::filesystem::path& programFolder);

  std::filesystem::path logFile() const { return dataDir / "engine.log"; }
};

// The first velmora-engine among the places above; empty when there is none.
std::filesystem::path findEngineExecutable(const std::filesystem::path& programFolder);

}  // namespace velmora
