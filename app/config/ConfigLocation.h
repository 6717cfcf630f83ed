#pragma once
// Where config.ini lives. Beside the program when a config.ini is already
// there or the program's folder is writable (a checkout, or a copy in a
// folder of the user's own); otherwise, for a program installed where the user
// cannot write, in the user's configuration folder:
// $XDG_CONFIG_HOME/velmora/config.ini, by default ~/.config/velmora/config.ini.
// The program and the key tool use the same rule.
#include <filesystem>
#include <string>

namespace velmora {

// The rule itself. userConfigHome is the user's configuration folder
// ($XDG_CONFIG_HOME or ~/.config).
std::filesystem::path chooseConfigPath(const std::filesystem::path& programFolder, bool programFolderWritable,
                                       const std::filesystem::path& userConfigHome);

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
std::filesystem::path configPathForProgramIn(const std::filesystem::path& programFolder);

}  // namespace velmora
