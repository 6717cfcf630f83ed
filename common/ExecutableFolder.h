#pragma once
// Where the running program lies, for finding what is installed beside it.
#include <filesystem>
#include <optional>

namespace velmora {

// The folder that holds the running executable; nothing when the system does
// not say (no /proc).
inline std::optional<std::filesystem::path> executableFolder() {
  std::error_code failed;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return std::nullopt;
  return executable.parent_path();
}

}  // namespace velmora
