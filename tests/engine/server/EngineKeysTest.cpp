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
    folder = fs::temp_directory_path() / ("velmora-keys-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path folder;
};

TEST_F(EngineKeysTest, MadeOnceForItsOwnerAndKept) {
  const std::string file = (folder / "keys").string();
  const Result<EngineKeys> made = EngineKeys::loadOrCreate(file);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->apiKey.size(), 24u);
  EXPECT_EQ(made->secretKey.size(), 32u);
  EXPECT_FALSE(made->accessToken.empty());
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const Result<EngineKeys> again = EngineKeys::loadOrCreate(file);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->apiKey, made->apiKey);
  EXPECT_EQ(again->secretKey, made->secretKey);
  EXPECT_EQ(again->accessToken, made->accessToken);
  EXPECT_NE(EngineKeys::generate().apiKey, made->apiKey);
}

TEST_F(EngineKeysTest, DamagedOrUnwritableKeysGiveAReason) {
  std::ofstream(folder / "keys") << "api_key=abc\r\nsecret_key=\n";
  const Result<EngineKeys> damaged = EngineKeys::loadOrCreate((folder / "keys").string());
  EXPECT_FALSE(damaged);
  EXPECT_NE(damaged.error().find("keys"), std::string::npos) << damaged.error();

  const Result<EngineKeys> unwritable = EngineKeys::loadOrCreate((folder / "missing" / "keys").string());
  EXPECT_FALSE(unwritable);
  EXPECT_NE(unwritable.error().find("cannot create"), std::string::npos) << unwritable.error();

  // The engine does not start on such keys, and says why.
  const Result<std::unique_ptr<Engine>> engine = Engine::open({folder.string()});
  EXPECT_FALSE(engine);
  EXPECT_NE(engine.error().find("remove it to make new keys"), std::string::npos) << engine.error();
}

TEST_F(EngineKeysTest, DataFolderIsMadeForItsOwnerOnly) {
  const fs::path data = folder / "velmora" / "engine";
  const Result<EngineKeys> keys = Engine::keysOf({data.string()});
  ASSERT_TRUE(keys) << keys.error();
  EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
  std::ofstream(folder / "file") << "x";
  EXPECT_FALSE(Engine::keysOf({(folder / "file").string()}));
}

}  // namespace
}  // namespace velmora::engine
