// Runs velmora-keytool as a user would, with the keys on standard input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/config/ConfigFile.h"
#include "app/config/KeyScramble.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// status is the tool's exit code, or -1 when popen failed or the tool did not exit normally;
// output holds standard output only, since stderr goes to /dev/null.
struct ToolRun {
  int status;
  std::string output;
};

// Input goes through a file because popen is opened for reading only; the process id in the file
// name keeps separate test processes apart.
ToolRun runTool(const fs::path& tool, const std::string& arguments, const std::string& input) {
  const fs::path inputFile = fs::temp_directory_path() / ("velmora-keytool-input-" + std::to_string(::getpid()));
  std::ofstream(inputFile) << input;
  // The shell splits and unquotes the arguments, which the host test relies on to pass a quoted
  // value holding a newline.
  const std::string command = tool.string() + " " + arguments + " < " + inputFile.string() + " 2>/dev/null";
  ToolRun run{-1, {}};
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    const int status = ::pclose(pipe);
    // WIFEXITED rules out a tool ended by a signal, whose status carries no exit code.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::remove(inputFile);
  return run;
}

// Runs the tool found at the VELMORA_KEYTOOL path.
ToolRun keytool(const std::string& arguments, const std::string& input) {
  return runTool(VELMORA_KEYTOOL, arguments, input);
}

class KeytoolTest : public ::testing::Test {
 protected:
  // Removes any folder left by an earlier run with the same process id before creating it, so each
  // test starts empty.
  void SetUp() override {
    folder = fs::temp_directory_path() / ("velmora-keytool-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path folder;
};

TEST_F(KeytoolTest, WritesKeysTheProgramCanDescramble) {
  const fs::path config = folder / "config.ini";
  std::ofstream(config) << "[config]\nyuzhi=85\n";
  // Blanks and the CRLF end around the first key are trimmed, while / and + in the second survive.
  // The threshold written beforehand must still be there afterwards.
  ASSERT_EQ(keytool("write " + config.string(), "  apiKEY123 \r\nsecret/Key+9\n").status, 0);
  const ConfigFile file(config);
  EXPECT_EQ(descrambleKey(file.value(ConfigFile::kApiKey), kKeyPassPhrase), "apiKEY123");
  EXPECT_EQ(descrambleKey(file.value(ConfigFile::kSecretKey), kKeyPassPhrase), "secret/Key+9");
  EXPECT_EQ(file.value(ConfigFile::kThreshold), "85");
}

TEST_F(KeytoolTest, NewConfigHoldingKeysIsForItsOwnerOnly) {
  const fs::path config = folder / "config.ini";
  ASSERT_EQ(keytool("write " + config.string(), "apiKEY123\nsecret\n").status, 0);
  // Only the owner's read and write bits may be set on a newly created file that holds keys.
  EXPECT_EQ(fs::status(config).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(KeytoolTest, PrintsTheStoredForm) {
  const ToolRun run = keytool("print", "abc\n\nxyz\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, scrambleKey("abc", kKeyPassPhrase) + "\n" + scrambleKey("xyz", kKeyPassPhrase) + "\n");
}

// Status 2 marks refused input or usage: a single key, blank keys, bytes above 0x7F or no command,
// and none of these creates the file. Status 1 marks a write that fails because its folder is
// missing.
TEST_F(KeytoolTest, RefusesWhatItCannotStore) {
  const fs::path config = folder / "config.ini";
  EXPECT_EQ(keytool("write " + config.string(), "only-one-key\n").status, 2);
  EXPECT_EQ(keytool("write " + config.string(), "\n\n").status, 2);
  EXPECT_EQ(keytool("write " + config.string(), "k\xC4\xE3\nsecret\n").status, 2);
  EXPECT_FALSE(fs::exists(config));
  EXPECT_EQ(keytool("write " + (folder / "missing" / "config.ini").string(), "a\nb\n").status, 1);
  EXPECT_EQ(keytool("", "").status, 2);
}

TEST_F(KeytoolTest, SwitchesTheServiceAddress) {
  const fs::path config = folder / "config.ini";
  std::ofstream(config) << "[config]\nyuzhi=85\n";
  // host with an address stores it, and host alone clears it but keeps the other keys. An ftp
  // address or a value holding a newline is refused with 2.
  ASSERT_EQ(keytool("host " + config.string() + " http://127.0.0.1:8711", "").status, 0);
  EXPECT_EQ(ConfigFile(config).value(ConfigFile::kHost), "http://127.0.0.1:8711");
  ASSERT_EQ(keytool("host " + config.string(), "").status, 0);  // back to the cloud service
  EXPECT_EQ(ConfigFile(config).value(ConfigFile::kHost), "");
  EXPECT_EQ(ConfigFile(config).value(ConfigFile::kThreshold), "85");
  EXPECT_EQ(keytool("host " + config.string() + " ftp://elsewhere", "").status, 2);
  EXPECT_EQ(keytool("host " + config.string() + " 'http://a\nb'", "").status, 2);
}

// Installed beside the program, the tool given no file uses the program's
// config.ini (here the folder is writable, so the one beside both).
TEST_F(KeytoolTest, WithoutAFileUsesTheProgramsConfig) {
  // Lays out bin with the tool and an empty velmora file beside it, the arrangement the tool
  // treats as installed, so path must print bin/config.ini.
  const fs::path bin = folder / "bin";
  fs::create_directories(bin);
  fs::copy_file(VELMORA_KEYTOOL, bin / "velmora-keytool");
  std::ofstream(bin / "velmora") << "";
  const fs::path tool = bin / "velmora-keytool";
  const fs::path config = bin / "config.ini";

  EXPECT_EQ(runTool(tool, "path", "").output, config.string() + "\n");
  ASSERT_EQ(runTool(tool, "write", "api\nsecret\n").status, 0);
  ASSERT_EQ(runTool(tool, "host http://127.0.0.1:8799", "").status, 0);
  EXPECT_EQ(descrambleKey(ConfigFile(config).value(ConfigFile::kApiKey), kKeyPassPhrase), "api");
  EXPECT_EQ(ConfigFile(config).value(ConfigFile::kHost), "http://127.0.0.1:8799");
  ASSERT_EQ(runTool(tool, "host", "").status, 0);
  EXPECT_EQ(ConfigFile(config).value(ConfigFile::kHost), "");

  // --help exits with 0, and its usage text names write's optional CONFIG.INI argument.
  const ToolRun help = runTool(tool, "--help", "");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("velmora-keytool write [CONFIG.INI]"), std::string::npos);
}

}  // namespace
}  // namespace velmora
