/*
 * Tests reading and writing single keys in INI-style profile files. Each test gets its own scratch
 * folder under the system temp directory, seeds the file with raw bytes through put, calls
 * readProfileString or writeProfileString, and then checks the exact bytes on disk and the file
 * mode. The cases cover a missing file, a file with other sections and a very long line, binary
 * content, a read-only file, a path that is a folder and a missing parent folder. The last case
 * checks that ConfigFile keeps its keys under the config section and finds the running program's
 * config.ini beside the executable.
 */
#include "app/config/ProfileFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/config/ConfigFile.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class ProfileFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so separate test processes and
    // separate tests never share a folder; remove_all clears anything already under that name
    // before the test starts.
    folder = fs::temp_directory_path() / ("velmora-profile-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    file = folder / "config.ini";
  }
  void TearDown() override {
    // Owner rights are added back to the folder first, so that remove_all can delete its entries
    // whatever permissions a test left behind.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder);
  }

  // Writes the bytes as given, in binary mode and truncating earlier content; the temporary stream
  // closes, and so flushes, at the end of the statement.
  void put(const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }
  // Reads the whole file in binary mode, so CRLF pairs and zero bytes are compared exactly.
  std::string contents() const {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  fs::path folder;
  fs::path file;
};

TEST_F(ProfileFileTest, MissingFileReadsEmptyAndWriteCreatesIt) {
  EXPECT_EQ(readProfileString(file, "config", "yuzhi"), "");
  // With a zero umask, the mode checked below shows only the mode the writer itself chose; the old
  // mask is restored straight after the write so later tests are unaffected.
  const mode_t oldMask = ::umask(0);  // even a permissive umask gives other users nothing
  const bool written = writeProfileString(file, "config", "yuzhi", "90");
  ::umask(oldMask);
  ASSERT_TRUE(written);
  // A file created from nothing gets the section header first and CRLF line ends.
  EXPECT_EQ(contents(), "[config]\r\nyuzhi=90\r\n");
  // Lookups ignore the case of both the section and the key names.
  EXPECT_EQ(readProfileString(file, "CONFIG", "YUZHI"), "90");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ProfileFileTest, WriteKeepsEveryOtherByteAndTheFileMode) {
  // A comment line of just over 1 MiB (two characters plus 2^20 x's) checks that the writer
  // neither cuts nor drops a long line.
  const std::string longLine = "; " + std::string(1 << 20, 'x');
  put(longLine + "\n[config]\nAPIKey=abc\n[other]\nyuzhi=1\n");
  // The owner chose to share the file: the write keeps that choice.
  const fs::perms shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(file, shared);
  ASSERT_TRUE(writeProfileString(file, "config", "yuzhi", "73"));
  // The new key is appended at the end of its own section, before [other]; the LF line ends and
  // the same key under another section stay as they were.
  EXPECT_EQ(contents(), longLine + "\n[config]\nAPIKey=abc\nyuzhi=73\n[other]\nyuzhi=1\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, shared);
  // The folder holds only config.ini, so the write left no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary left";
}

TEST_F(ProfileFileTest, BinaryFileSurvivesAWrite) {
  std::string noise;
  // Builds 4096 bytes of mixed values; as the first read shows, they hold no readable yuzhi entry.
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 7919) & 0xFF);
  put(noise);
  EXPECT_EQ(readProfileString(file, "config", "yuzhi"), "");
  ASSERT_TRUE(writeProfileString(file, "config", "yuzhi", "73"));
  // The original bytes stay as an unchanged prefix, so the new entry is only added after them.
  EXPECT_EQ(contents().substr(0, noise.size()), noise);
  EXPECT_EQ(readProfileString(file, "config", "yuzhi"), "73");
}

TEST_F(ProfileFileTest, ReadOnlyFileIsLeftAlone) {
  put("[config]\nyuzhi=90\n");
  // Read-only for everyone: the write must report failure and leave both the bytes and the
  // readable value untouched.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(writeProfileString(file, "config", "yuzhi", "10"));
  EXPECT_EQ(contents(), "[config]\nyuzhi=90\n");
  EXPECT_EQ(readProfileString(file, "config", "yuzhi"), "90");
}

TEST_F(ProfileFileTest, PathThatIsAFolderReadsEmptyAndIsNotWritten) {
  fs::create_directory(file);
  EXPECT_EQ(readProfileString(file, "config", "yuzhi"), "");
  // A write to a directory path fails, and the directory is neither replaced nor removed.
  EXPECT_FALSE(writeProfileString(file, "config", "yuzhi", "10"));
  EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(ProfileFileTest, MissingFolderIsNotCreated) {
  // The writer does not create missing parent folders.
  EXPECT_FALSE(writeProfileString(folder / "gone" / "config.ini", "config", "yuzhi", "10"));
  EXPECT_FALSE(fs::exists(folder / "gone"));
}

TEST_F(ProfileFileTest, ConfigFileUsesSectionConfig) {
  const ConfigFile config(file);
  ASSERT_TRUE(config.setValue(ConfigFile::kApiKey, "D4D7D6"));
  EXPECT_EQ(readProfileString(file, "config", "APIKey"), "D4D7D6");
  // A key that was never written reads as the empty string.
  EXPECT_EQ(config.value(ConfigFile::kSecretKey), "");
  // The test's own folder is writable: the running program's config.ini is beside it.
  EXPECT_EQ(ConfigFile::ofRunningProgram().filename(), "config.ini");
  // equivalent compares the real files, so symlinks in either path don't matter; /proc/self/exe is
  // the Linux link to the running executable.
  EXPECT_TRUE(
      fs::equivalent(ConfigFile::ofRunningProgram().parent_path(), fs::canonical("/proc/self/exe").parent_path()));
}

}  // namespace
}  // namespace velmora
