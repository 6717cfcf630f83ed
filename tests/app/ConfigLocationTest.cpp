// Where config.ini lives: beside the program in a checkout or a folder of the
// user's own, in the user's configuration folder for an installed program.
#include "app/config/ConfigLocation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace velmora {
namespace {

namespace fs = std::filesystem;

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

TEST_F(ConfigLocationTest, ChoosesBesideTheProgramOrTheUsersFolder) {
  enum class Beside { Nothing, File, Folder };
  const struct {
    const char* name;
    Beside beside;
    bool writable;
    bool expectBeside;
  } cases[] = {
      {"checkout: writable folder, no file yet", Beside::Nothing, true, true},
      {"writable folder with a file", Beside::File, true, true},
      {"installed: a file there is still used", Beside::File, false, true},
      {"installed: nothing there", Beside::Nothing, false, false},
      {"a folder named config.ini is the user's to fix", Beside::Folder, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(program / "config.ini");
    if (c.beside == Beside::File) std::ofstream(program / "config.ini") << "[config]\n";
    if (c.beside == Beside::Folder) fs::create_directory(program / "config.ini");
    const fs::path chosen = chooseConfigPath(program, c.writable, userConfig);
    EXPECT_EQ(chosen, c.expectBeside ? program / "config.ini" : userConfig / "velmora" / "config.ini");
  }
}

TEST_F(ConfigLocationTest, UsersFolderFollowsXdgConfigHome) {
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = savedXdg ? savedXdg : "";
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_CONFIG_HOME", "/elsewhere/config", 1);
  EXPECT_EQ(userConfigHome(), fs::path("/elsewhere/config"));
  ::setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
  EXPECT_EQ(userConfigHome(), fs::path("/home/someone/.config"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(userConfigHome(), fs::path("/home/someone/.config"));
  if (savedXdg) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(ConfigLocationTest, ToolsFindTheProgramsFolder) {
  // Installed: the tool sits beside velmora.
  std::ofstream(program / "velmora") << "";
  EXPECT_EQ(programFolderSeenFrom(program), program);
  // Build tree: build/tools/keytool beside build/app.
  const fs::path build = root / "build";
  fs::create_directories(build / "tools" / "keytool");
  fs::create_directories(build / "app");
  std::ofstream(build / "app" / "velmora") << "";
  EXPECT_EQ(programFolderSeenFrom(build / "tools" / "keytool"), build / "app");
  // Alone: its own folder.
  EXPECT_EQ(programFolderSeenFrom(root / "home"), root / "home");
}

}  // namespace
}  // namespace velmora
