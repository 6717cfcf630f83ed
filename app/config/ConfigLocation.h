#pragma once
// Where config.ini lives. A program installed under a system prefix (/usr,
// /usr/local, /opt) never writes beside itself, whoever runs it, root
// included: its config.ini is in the user's configuration folder,
// $XDG_CONFIG_HOME/velmora/config.ini, by default ~/.config/velmora/config.ini.
// A config.ini beside such a program is used only when a package installed
// it; one that no package owns (left there by an earlier version run as root)
// is passed over with a line in the log. Anywhere else (a checkout, a copy in
// a folder of the user's own) config.ini is beside the program when one is
// already there or the folder is writable, otherwise in the user's folder.
// The program and the key tool use the same rule.
#include <filesystem>
#include <functional>
#include <string>

namespace velmora {

// What the rule needs to know about the program's folder.
struct ProgramFolderTraits {
  bool writable = false;
  bool underSystemPrefix = false;
  // Whether a package installed the given file; asked only about a
  // config.ini beside a program under a system prefix.
  std::function<bool(const std::filesystem::path&)> packageOwns;
};

struct ConfigChoice {
  std::filesystem::path path;
  // Empty, or a line for the log saying which config.ini beside the program
  // was passed over and why.
  std::string passedOver;
};

// The rule itself. userConfigHome is the user's configuration folder
// ($XDG_CONFIG_HOME or ~/.config).
ConfigChoice chooseConfigPath(const std::filesystem::path& programFolder, const ProgramFolderTraits& traits,
                              const std::filesystem::path& userConfigHome);

// Whether folder is /usr, /usr/local, /opt or below one of them.
bool isUnderSystemPrefix(const std::filesystem::path& folder);

// Whether the Debian package database lists file (dpkg-query -S); false when
// dpkg-query is missing or fails.
bool packageOwnsFile(const std::filesystem::path& file);

// $XDG_CONFIG_HOME when it is an absolute path, otherwise $HOME/.config.
std::filesystem::path userConfigHome();

// The folder that holds the running executable.
std::filesystem::path runningExecutableFolder();

// The folder of the program velmora, seen from a tool built or installed with
// it: the tool's own folder when velmora is there (an installed tree), the
// build tree's app folder when the tool runs from the build tree, else the
// tool's own folder.
std::filesystem::path programFolderSeenFrom(const std::filesystem::path& toolFolder);

// chooseConfigPath for the program in programFolder and the user running it.
ConfigChoice configChoiceForProgramIn(const std::filesystem::path& programFolder);

// Its path; a config.ini passed over is reported on standard error, the
// program's log.
std::filesystem::path configPathForProgramIn(const std::filesystem::path& programFolder);

}  // namespace velmora
