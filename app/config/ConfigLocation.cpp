#include "app/config/ConfigLocation.h"

#include <unistd.h>

#include <cstdlib>

#include "common/ExecutableFolder.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

bool isWritableFolder(const fs::path& folder) { return ::access(folder.c_str(), W_OK) == 0; }

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The folder named by the variable when it is an absolute path, otherwise
// the fallback below $HOME (below / when there is no HOME).
fs::path xdgFolder(const char* variable, const fs::path& belowHome) {
  const fs::path xdg = environment(variable);
  if (xdg.is_absolute()) return xdg;
  const std::string home = environment("HOME");
  return fs::path(home.empty() ? "/" : home) / belowHome;
}

}  // namespace

fs::path chooseConfigPath(const fs::path& programFolder, bool programFolderWritable, const fs::path& userConfigHome) {
  const fs::path beside = programFolder / "config.ini";
  std::error_code ec;
  // Whatever stands there, a folder or an unreadable file included, is the
  // user's config.ini: the program says what is wrong with it rather than
  // silently using another one.
  if (fs::symlink_status(beside, ec).type() != fs::file_type::not_found && !ec) return beside;
  if (programFolderWritable) return beside;
  return userConfigHome / "velmora" / "config.ini";
}

fs::path userConfigHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

fs::path runningExecutableFolder() {
  if (std::optional<fs::path> folder = executableFolder()) return *folder;
  std::error_code ec;
  return fs::current_path(ec);
}

fs::path programFolderSeenFrom(const fs::path& toolFolder) {
  std::error_code ec;
  if (fs::exists(toolFolder / "velmora", ec)) return toolFolder;
  // Build tree: build/tools/<tool>/ beside build/app/.
  const fs::path buildApp = toolFolder.parent_path().parent_path() / "app";
  if (fs::exists(buildApp / "velmora", ec)) return buildApp;
  return toolFolder;
}

fs::path configPathForProgramIn(const fs::path& programFolder) {
  return chooseConfigPath(programFolder, isWritableFolder(programFolder), userConfigHome());
}

}  // namespace velmora
