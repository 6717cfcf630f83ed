// The desktop program's batch comparison answered by the offline engine:
// the same workflow as with the cloud service, judged with the engine's
// scores at the engine's threshold.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <span>

#include <gtest/gtest.h>

#include "app/MainWindow.h"
#include "app/ProgramState.h"
#include "app/toolkit/ReportList.h"
#include "engine/face/PictureDecoder.h"
#include "engine/server/Engine.h"
#include "tests/engine/PortraitPictures.h"
#include "tests/engine/face/FormatEncoders.h"
#include "tests/support/EventWait.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/WidgetTestMain.h"
#include "vision/RequestPool.h"
#include "vision/VisionClient.h"
#include "workflows/BatchComparison.h"
#include "workflows/ComparisonPage.h"
#include "workflows/WorkflowContext.h"

namespace velmora {
namespace {

// A folder of the batch holding these files (name, bytes).
QString folderWith(const QTemporaryDir& scratch, const QString& name,
                   const std::vector<std::pair<QString, std::string>>& files) {
  const QString folder = scratch.filePath(name);
  QDir().mkpath(folder);
  for (const auto& [fileName, bytes] : files) {
    QFile file(folder + u'/' + fileName);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), qint64(bytes.size()));
  }
  return folder;
}

// A folder of the batch with these pictures in it, as 0.jpg, 1.jpg, ...
QString folderOf(const QTemporaryDir& scratch, const QString& name, const std::vector<std::string>& pictures) {
  std::vector<std::pair<QString, std::string>> files;
  for (std::size_t i = 0; i < pictures.size(); ++i) files.emplace_back(QStringLiteral("%1.jpg").arg(i), pictures[i]);
  return folderWith(scratch, name, files);
}

// The JPEG's picture written again by another format's encoder.
std::string reencoded(const std::string& jpeg,
                      const std::function<engine::testing::Bytes(const engine::Picture&)>& encode) {
  const auto decoded =
      engine::PictureDecoder().decode(std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()));
  EXPECT_TRUE(decoded.ok());
  const engine::testing::Bytes bytes = encode(decoded->picture);
  return std::string(bytes.begin(), bytes.end());
}

// The engine and a batch of the desktop program that asks it.
class EngineBatch {
 public:
  explicit EngineBatch(const QTemporaryDir& scratch) {
    auto opened = engine::Engine::open({scratch.filePath("engine").toStdString()});
    EXPECT_TRUE(opened) << opened.error();
    engine_ = std::move(opened).value();
    EXPECT_TRUE(engine_->start(0));
    window.组合框_阈值->setEditText(QStringLiteral("80"));
    const engine::EngineKeys keys = engine_->keys();
    state_.visionClient = std::make_unique<VisionClient>(
        [keys] {
          return ApiKeys{keys.apiKey, keys.secretKey};
        },
        engine_->host());
    EXPECT_EQ(state_.visionClient->requestToken(), "1");
    state_.requests = std::make_unique<RequestPool>(*state_.visionClient, 2);
  }

  // Runs a batch over the folder list and waits for its end.
  void run() {
    BatchComparison& batch = installComparisonPage(context_)->batch();
    batch.run();
    EXPECT_TRUE(testing::waitUntil([&] { return !batch.isRunning(); }, 60000)) << "the batch never ended";
  }

  engine::Engine& engine() { return *engine_; }

  MainWindow window;

 private:
  std::unique_ptr<engine::Engine> engine_;
  ProgramState state_;
  testing::ScriptedPrompts prompts_;
  WorkflowContext context_{window, state_, prompts_};
};

TEST(EngineWorkflowTest, BatchJudgesFoldersWithTheEnginesScores) {
  QTemporaryDir scratch;
  EngineBatch batch(scratch);
  const auto finder = engine::FaceFinder::load(VELMORA_SHAPE_MODEL_FILE);
  ASSERT_TRUE(finder) << finder.error();
  const std::vector<bench::Person> people = bench::demoPeople(finder.value());
  ASSERT_GE(people.size(), 2u);
  // The first photograph's people and the last one's are strangers.
  const bench::Person& someone = people.front();
  const bench::Person& stranger = people.back();

  QTreeWidget* list = batch.window.超级列表框_目录;
  appendRow(list, folderOf(scratch, "one person",
                           {bench::portrait(someone, 0), bench::portrait(someone, 1), bench::portrait(someone, 2)}));
  appendRow(list, folderOf(scratch, "two people", {bench::portrait(someone, 0), bench::portrait(stranger, 1)}));
  batch.run();

  EXPECT_EQ(cellText(list, 0, 1), QStringLiteral("同一人"));
  EXPECT_GE(cellText(list, 0, 2).toInt(), 80);
  EXPECT_EQ(cellText(list, 1, 1), QStringLiteral("非同一人"));
  EXPECT_LT(cellText(list, 1, 2).toInt(), 80);
  EXPECT_EQ(batch.engine().statistics().requests, 1u + 2u + 1u);  // the token, two pairs, one pair
}

// A folder as it comes from other people's machines: a web picture that is
// WebP though named .jpg, a phone's HEIC, a scan's TIFF, and the clutter a
// file manager leaves, which is never sent.
TEST(EngineWorkflowTest, FolderOfMixedFormatsAndClutterIsJudged) {
  QTemporaryDir scratch;
  EngineBatch batch(scratch);
  const auto finder = engine::FaceFinder::load(VELMORA_SHAPE_MODEL_FILE);
  ASSERT_TRUE(finder) << finder.error();
  const std::vector<bench::Person> people = bench::demoPeople(finder.value());
  ASSERT_GE(people.size(), 1u);
  const bench::Person& someone = people.front();
  using namespace engine::testing;

  QTreeWidget* list = batch.window.超级列表框_目录;
  appendRow(
      list,
      folderWith(scratch, "mixed",
                 {{"1.jpg", bench::portrait(someone, 0)},
                  {"img47.jpg", reencoded(bench::portrait(someone, 1), [](auto& p) { return encodeWebp(p); })},
                  {"IMG_0002.HEIC", reencoded(bench::portrait(someone, 2), [](auto& p) { return encodeHeif({p}); })},
                  {"scan", reencoded(bench::portrait(someone, 3), [](auto& p) { return encodeTiff({p}); })},
                  {"Thumbs.db", std::string(4096, '\xD0')},
                  {"desktop.ini", "[.ShellClassInfo]\r\n"},
                  {".DS_Store", std::string("\0\0\0\1Bud1", 8)}}));
  batch.run();

  EXPECT_EQ(cellText(list, 0, 1), QStringLiteral("同一人"));
  EXPECT_GE(cellText(list, 0, 2).toInt(), 80);
  EXPECT_EQ(cellText(list, 0, 3), QStringLiteral("4"));
  EXPECT_EQ(batch.engine().statistics().requests, 1u + 3u);  // the token, three pairs
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::testing::runWidgetTests(argc, argv); }
