/*
 * Binds one settings file path to section "config": each read or write goes straight to
 * readProfileString or writeProfileString, with nothing cached between calls.
 */
#include "app/config/ConfigFile.h"

#include "app/config/ConfigLocation.h"
#include "app/config/ProfileFile.h"

namespace velmora {

std::filesystem::path ConfigFile::ofRunningProgram() { return configPathForProgramIn(runningExecutableFolder()); }

Text ConfigFile::value(std::string_view key) const { return readProfileString(path_, kSection, key); }

bool ConfigFile::setValue(std::string_view key, std::string_view value) const {
  return writeProfileString(path_, kSection, key, value);
}

}  // namespace velmora
