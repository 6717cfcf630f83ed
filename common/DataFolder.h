#pragma once
// The user's data folder of every Velmora program (the engine's keys and
// faces, the batch journals): $XDG_DATA_HOME/velmora when XDG_DATA_HOME is an
// absolute path, otherwise $HOME/.local/share/velmora (below / without HOME).
#include <cstdlib>
#include <filesystem>
#include <string>

namespace velmora {

inline std::filesystem::path userDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / "velmora";
  const char* home = std::getenv("HOME");
  const std::filesystem::path base = home != nullptr && *home != '\0' ? home : "/";
  return base / ".local" / "share" / "velmora";
}

}  // namespace velmora
