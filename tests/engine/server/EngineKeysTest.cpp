// The engine's keys file: made once, kept, and refused when damaged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "engine/server/Engine.h"
#include "engine/server/EngineKeys.h"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;

class EngineKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart, and SetUp wipes the folder and recreates it so
    // each test starts with no keys file.
    folder = fs::temp_directory_path() / ("velmora-keys-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path folder;
};

TEST_F(EngineKeysTest, MadeOnceForItsOwnerAndKept) {
  const std::string file = (folder / "keys").string();
  // In an empty folder this first call has to create the keys file.
  const Result<EngineKeys> made = EngineKeys::loadOrCreate(file);
  ASSERT_TRUE(made) << made.error();
  // The generated lengths are fixed: a 24-character API key and a 32-character secret key.
  EXPECT_EQ(made->apiKey.size(), 24u);
  EXPECT_EQ(made->secretKey.size(), 32u);
  EXPECT_FALSE(made->accessToken.empty());
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // 0777 keeps only the permission bits; 0600 means only the owner may read and write the file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A second call must read the same file back instead of generating new keys.
  const Result<EngineKeys> again = EngineKeys::loadOrCreate(file);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->apiKey, made->apiKey);
  EXPECT_EQ(again->secretKey, made->secretKey);
  EXPECT_EQ(again->accessToken, made->accessToken);
  // A fresh generate() gives a different API key, which shows the repeated values really come from
  // the file.
  EXPECT_NE(EngineKeys::generate().apiKey, made->apiKey);
}

TEST_F(EngineKeysTest, DamagedOrUnwritableKeysGiveAReason) {
  // A file with an api_key line ending in CRLF and an empty secret_key must be refused, and the
  // reason must mention keys.
  std::ofstream(folder / "keys") << "api_key=abc\r\nsecret_key=\n";
  const Result<EngineKeys> damaged = EngineKeys::loadOrCreate((folder / "keys").string());
  EXPECT_FALSE(damaged);
  EXPECT_NE(damaged.error().find("keys"), std::string::npos) << damaged.error();

  // The folder named missing does not exist and is not created, so the keys file cannot be
  // written.
  const Result<EngineKeys> unwritable = EngineKeys::loadOrCreate((folder / "missing" / "keys").string());
  EXPECT_FALSE(unwritable);
  EXPECT_NE(unwritable.error().find("cannot create"), std::string::npos) << unwritable.error();

  // The engine does not start on such keys, and says why.
  const Result<std::unique_ptr<Engine>> engine = Engine::open({folder.string()});
  // The folder still holds the damaged keys file, so the engine must refuse to open and tell the
  // user to remove the file.
  EXPECT_FALSE(engine);
  EXPECT_NE(engine.error().find("remove it to make new keys"), std::string::npos) << engine.error();
}

TEST_F(EngineKeysTest, DataFolderIsMadeForItsOwnerOnly) {
  const fs::path data = folder / "velmora" / "engine";
  // keysOf creates both missing folder levels before it makes the keys.
  const Result<EngineKeys> keys = Engine::keysOf({data.string()});
  ASSERT_TRUE(keys) << keys.error();
  // Masking with perms::all drops any special bits; only the owner's read, write and execute bits
  // may remain.
  EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
  std::ofstream(folder / "file") << "x";
  // A path that is a plain file cannot serve as a data folder.
  EXPECT_FALSE(Engine::keysOf({(folder / "file").string()}));
}

// The keys several engines share come from a file only its owner can read:
// one that others may read or write is refused with what to do, and left as
// it is; a missing one is made for its owner.
TEST_F(EngineKeysTest, SharedKeysAreTakenFromAFileOnlyItsOwnerCanRead) {
  const std::string file = (folder / "office-keys").string();
  // The file does not exist yet, so it is created here; its keys are compared against the cases
  // below.
  const Result<EngineKeys> made = EngineKeys::loadShared(file);
  ASSERT_TRUE(made) << made.error();
  // Each mode is paired with whether the keys are taken. Owner read, alone or with owner write,
  // passes; any group or others bit is refused.
  const std::pair<fs::perms, bool> cases[] = {
      {fs::perms::owner_read | fs::perms::owner_write, true},
      {fs::perms::owner_read, true},
      {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, false},
      {fs::perms::owner_read | fs::perms::others_read, false},
      {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write, false},
  };
  for (const auto& [mode, taken] : cases) {
    fs::permissions(file, mode);
    const Result<EngineKeys> keys = EngineKeys::loadShared(file);
    EXPECT_EQ(keys.ok(), taken) << static_cast<int>(mode);
    if (keys) EXPECT_EQ(keys->accessToken, made->accessToken);
    else EXPECT_NE(keys.error().find("chmod 600"), std::string::npos) << keys.error();
    // Whether the keys were taken or refused, the file's mode must be left exactly as it was set.
    EXPECT_EQ(fs::status(file).permissions(), mode);
  }
  // The engine takes them instead of its data folder's.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EngineOptions options{(folder / "data").string()};
  options.keysFile = file;
  const Result<EngineKeys> engineKeys = Engine::keysOf(options);
  ASSERT_TRUE(engineKeys) << engineKeys.error();
  EXPECT_EQ(engineKeys->secretKey, made->secretKey);
  // When a shared keys file is given, the data folder gets no keys file of its own.
  EXPECT_FALSE(fs::exists(folder / "data" / "keys"));
}

}  // namespace
}  // namespace velmora::engine
