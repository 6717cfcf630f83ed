#include "app/config/ConfigLocation.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/ChildProcess.h"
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

ConfigChoice chooseConfigPath(const fs::path& programFolder, const ProgramFolderTraits& traits,
                              const fs::path& userConfigHome) {
  const fs::path beside = programFolder / "config.ini";
  const fs::path usersOwn = userConfigHome / "velmora" / "config.ini";
  std::error_code ec;
  const bool besideExists = fs::symlink_status(beside, ec).type() != fs::file_type::not_found && !ec;
  if (traits.underSystemPrefix) {
    if (!besideExists) return {usersOwn, {}};
    if (traits.packageOwns && traits.packageOwns(beside)) return {beside, {}};
    return {usersOwn, "velmora: " + beside.string() + " is not part of any installed package; it is ignored, " +
                          usersOwn.string() + " is used instead"};
  }
  // Whatever stands there, a folder or an unreadable file included, is the
  // user's config.ini: the program says what is wrong with it rather than
  // silently using another one.
  if (besideExists || traits.writable) return {beside, {}};
  return {usersOwn, {}};
}

bool isUnderSystemPrefix(const fs::path& folder) {
  const fs::path normal = folder.lexically_normal();
  for (const fs::path prefix : {"/usr", "/opt"}) {
    const fs::path relative = normal.lexically_relative(prefix);
    if (!relative.empty() && *relative.begin() != "..") return true;
  }
  return false;
}

bool packageOwnsFile(const fs::path& file) {
  // A package database that cannot answer within its time counts as not
  // owning the file: the program then takes the user's own config.ini.
  const ChildOutput asked = runChildProcess({"/usr/bin/dpkg-query", "-S", file.string()}, std::chrono::seconds(5), 1 << 16);
  return asked.ending == ChildOutput::Ending::Exited && asked.exitStatus == 0;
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

ConfigChoice configChoiceForProgramIn(const fs::path& programFolder) {
  const ProgramFolderTraits traits{isWritableFolder(programFolder), isUnderSystemPrefix(programFolder),
                                   packageOwnsFile};
  return chooseConfigPath(programFolder, traits, userConfigHome());
}

fs::path configPathForProgramIn(const fs::path& programFolder) {
  const ConfigChoice choice = configChoiceForProgramIn(programFolder);
  if (!choice.passedOver.empty()) std::fprintf(stderr, "%s\n", choice.passedOver.c_str());
  return choice.path;
}

}  // namespace velmora
