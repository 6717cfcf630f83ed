// Where config.ini lives: beside the program in a checkout or a folder of the
// user's own, in the user's configuration folder for an installed program,
// whoever runs it.
#include "app/config/ConfigLocation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// SetUp recreates the root folder named by the process id, and TearDown removes it.
class ConfigLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("velmora-location-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(program);
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root;
  fs::path program = root / "bin";
  fs::path userConfig = root / "home" / ".config";
};

// Each row gives what sits at program/config.ini, whether the program folder is writable, and
// whether it is under a system prefix. It then gives whether the file beside the program is the
// expected choice and whether that file is named as passed over.
TEST_F(ConfigLocationTest, ChoosesBesideTheProgramOrTheUsersFolder) {
  enum class Beside { Nothing, File, PackagedFile, Folder };
  const struct {
    const char* name;
    Beside beside;
    bool writable;
    bool systemPrefix;
    bool expectBeside;
    bool expectPassedOver;
  } cases[] = {
      {"checkout: writable folder, no file yet", Beside::Nothing, true, false, true, false},
      {"writable folder with a file", Beside::File, true, false, true, false},
      {"read-only folder: a file there is still used", Beside::File, false, false, true, false},
      {"read-only folder, nothing there", Beside::Nothing, false, false, false, false},
      {"a folder named config.ini is the user's to fix", Beside::Folder, false, false, true, false},
      {"installed, run by a user", Beside::Nothing, false, true, false, false},
      {"installed, run by root: never writes beside the program", Beside::Nothing, true, true, false, false},
      {"installed: a stray file no package owns is passed over", Beside::File, true, true, false, true},
      {"installed: a file a package put there is used", Beside::PackagedFile, false, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for every row so that a file or folder left by the previous row does not change this
    // one.
    fs::remove_all(program / "config.ini");
    if (c.beside == Beside::File || c.beside == Beside::PackagedFile)
      std::ofstream(program / "config.ini") << "[config]\n";
    if (c.beside == Beside::Folder) fs::create_directory(program / "config.ini");
    // No package-ownership check by default; only the PackagedFile row supplies one.
    ProgramFolderTraits traits{c.writable, c.systemPrefix, nullptr};
    if (c.beside == Beside::PackagedFile)
      traits.packageOwns = [&](const fs::path& file) { return file == program / "config.ini"; };
    const ConfigChoice chosen = chooseConfigPath(program, traits, userConfig);
    // The choice is either the file beside the program or velmora/config.ini under the user's
    // configuration folder, never a third place.
    EXPECT_EQ(chosen.path, c.expectBeside ? program / "config.ini" : userConfig / "velmora" / "config.ini");
    // passedOver is free text, so the test looks for the beside path inside it. Only the
    // stray-file row under a system prefix expects it there.
    EXPECT_EQ(chosen.passedOver.find((program / "config.ini").string()) != std::string::npos, c.expectPassedOver)
        << chosen.passedOver;
  }
}

TEST_F(ConfigLocationTest, SystemPrefixesAndPackageOwnership) {
  // The prefixes are matched by whole path components after "..", so /usr/bin/../bin still counts
  // as under /usr.
  for (const char* folder : {"/usr/bin", "/usr/local/bin", "/opt/velmora/bin", "/usr/bin/../bin"})
    EXPECT_TRUE(isUnderSystemPrefix(folder)) << folder;
  // A prefix that matches only as text, like /usrlocal, or that sits lower down, like /tmp/usr,
  // does not count.
  for (const char* folder : {"/home/someone/velmora/build/app", "/usrlocal/bin", "/srv/opt/bin", "/tmp/usr/bin"})
    EXPECT_FALSE(isUnderSystemPrefix(folder)) << folder;
  // The package database: a file every Debian system has, and one no package holds.
  EXPECT_TRUE(packageOwnsFile("/usr/bin/dpkg-query"));
  EXPECT_FALSE(packageOwnsFile("/usr/bin/config.ini"));
  // A path in the test's scratch area is owned by no package.
  EXPECT_FALSE(packageOwnsFile(program / "config.ini"));
}

TEST_F(ConfigLocationTest, UsersFolderFollowsXdgConfigHome) {
  // HOME and XDG_CONFIG_HOME are process-wide, so both are saved here and put back at the end for
  // the tests that follow.
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = savedXdg ? savedXdg : "";
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_CONFIG_HOME", "/elsewhere/config", 1);
  EXPECT_EQ(userConfigHome(), fs::path("/elsewhere/config"));
  ::setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
  // A relative XDG_CONFIG_HOME is ignored, and the folder falls back to HOME/.config, just as when
  // the variable is unset.
  EXPECT_EQ(userConfigHome(), fs::path("/home/someone/.config"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(userConfigHome(), fs::path("/home/someone/.config"));
  // When the variable was unset at the start, it stays unset after the unsetenv above.
  if (savedXdg) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(ConfigLocationTest, ToolsFindTheProgramsFolder) {
  // Installed: the tool sits beside velmora.
  std::ofstream(program / "velmora") << "";
  // A folder that holds a file named velmora is itself the program's folder.
  EXPECT_EQ(programFolderSeenFrom(program), program);
  // Build tree: build/tools/keytool beside build/app.
  const fs::path build = root / "build";
  fs::create_directories(build / "tools" / "keytool");
  fs::create_directories(build / "app");
  std::ofstream(build / "app" / "velmora") << "";
  // From build/tools/keytool the search reaches build/app, where velmora sits, two levels up and
  // one across.
  EXPECT_EQ(programFolderSeenFrom(build / "tools" / "keytool"), build / "app");
  // Alone: its own folder.
  EXPECT_EQ(programFolderSeenFrom(root / "home"), root / "home");
}

}  // namespace
}  // namespace velmora
