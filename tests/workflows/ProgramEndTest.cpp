// The whole program, its handlers installed, against the stand-in: saving keys
// in the API key window ends the program at once, also in the middle of a
// batch. The batch sends nothing more and stays restorable.
#include <QAbstractItemModel>
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "ComparisonFixture.h"
#include "app/ApiKeyWindow.h"
#include "app/Program.h"
#include "app/TokenCheck.h"
#include "app/config/ConfigFile.h"
#include "app/config/KeyScramble.h"
#include "workflows/BatchComparison.h"
#include "workflows/BatchJournal.h"
#include "workflows/Workflows.h"

namespace velmora::testing {
namespace {

constexpr int kFolders = 4;
constexpr int kPicturesPerFolder = 4;

class ProgramEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.isValid());
    ASSERT_TRUE(service.start());
    // Every pair matches, slowly: the key window is saved while the batch
    // still has most of its pairs to send.
    service.setRule(Endpoint::Match, [](const standin::Request&) -> std::optional<Reply> {
      return matchReply(95.0).after(std::chrono::milliseconds(150));
    });
    const ConfigFile file(config);
    ASSERT_TRUE(file.setValue(ConfigFile::kHost, service.host()));
    ASSERT_TRUE(file.setValue(ConfigFile::kApiKey, scrambleKey("key", kKeyPassPhrase)));
    ASSERT_TRUE(file.setValue(ConfigFile::kSecretKey, scrambleKey("secret", kKeyPassPhrase)));
    for (int f = 0; f < kFolders; ++f) {
      const QString folder = scratch.filePath(QStringLiteral("f%1").arg(f));
      ASSERT_TRUE(QDir().mkpath(folder));
      for (int p = 1; p <= kPicturesPerFolder; ++p)
        writeFile(folder + QStringLiteral("/p%1.png").arg(p), pictureBytes(f * kPicturesPerFolder + p));
      folders << folder;
    }
  }

  void TearDown() override { service.stop(); }

  // The program; once its window is set up, and after the offer of a batch
  // to restore has looked (and found none), it runs then.
  ProgramOptions options(std::function<void()> then) {
    ProgramOptions options;
    options.configPath = config;
    options.prompts = &prompts;
    options.connectHandlers = installWorkflows;
    options.startUp = [then](Program& program) {
      ASSERT_EQ(program.state().visionClient->requestToken(), "1");
      program.readiness().markReady();
      QTimer::singleShot(0, then);
    };
    return options;
  }

  QTemporaryDir scratch;
  std::filesystem::path config = std::filesystem::path(scratch.filePath(QStringLiteral("config.ini")).toStdString());
  standin::VisionStandIn service;
  ScriptedPrompts prompts;
  QStringList folders;
};

TEST_F(ProgramEndTest, SavingKeysDuringABatchStopsItAndEndsTheProgram) {
  std::function<void()> runBatch;
  Program program(options([&] { runBatch(); }));
  std::size_t sentAtSave = 0;
  bool saved = false;
  ComparisonPage* page = nullptr;

  // Once the first verdict is written (the batch then waits in its pause),
  // the key window is opened from the menu and its keys are saved.
  const auto saveKeysInTheKeyWindow = [&] {
    QTimer::singleShot(0, [&] {
      auto* keys = qobject_cast<ApiKeyWindow*>(QApplication::activeModalWidget());
      ASSERT_NE(keys, nullptr);
      keys->apiKeyEdit->setText(QStringLiteral("new key"));
      keys->secretKeyEdit->setText(QStringLiteral("new secret"));
      sentAtSave = service.requests(Endpoint::Match).size();
      saved = true;
      keys->confirmButton->click();
    });
    program.window().设置API->trigger();
  };

  runBatch = [&] {
    MainWindow& window = program.window();
    page = window.findChild<ComparisonPage*>();
    ASSERT_NE(page, nullptr);
    // The cloud service's pacing: one pair at a time, with pauses.
    page->batch().setPacing(BatchPacing{});
    for (const QString& folder : folders) appendRow(window.超级列表框_目录, folder);
    auto fired = std::make_shared<bool>(false);
    QObject::connect(window.超级列表框_目录->model(), &QAbstractItemModel::dataChanged, &window,
                     [&, fired](const QModelIndex& cell, const QModelIndex&, const QList<int>& roles) {
                       // Texts only: a folder's hover text is written before its verdict.
                       if (cell.column() != 1 || !roles.contains(Qt::DisplayRole) || std::exchange(*fired, true))
                         return;
                       QTimer::singleShot(0, saveKeysInTheKeyWindow);
                     });
    window.对比人脸->click();
    EXPECT_TRUE(page->batch().isRunning());
  };

  EXPECT_EQ(program.run(), 0);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(program.endRequested());
  EXPECT_TRUE(program.state().isReleased());
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->batch().isRunning());
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, QStringLiteral("保存成功，请重启程序验证APIKey!"));

  // Nothing was sent after the save, not even late: the request workers are
  // gone (the state is released), so the count is final.
  EXPECT_GE(sentAtSave, 1u);
  EXPECT_LT(sentAtSave, std::size_t(kFolders * (kPicturesPerFolder - 1)));
  EXPECT_EQ(service.requests(Endpoint::Match).size(), sentAtSave);

  // Like a batch whose window was closed, it can be restored at the next start.
  // (Its writer closes the journal and lets it go on its own thread.)
  std::vector<BatchJournal::Left> left;
  ASSERT_TRUE(waitUntil([&] { return !(left = BatchJournal::findLeft(BatchJournal::defaultFolder())).empty(); }));
  ASSERT_EQ(left.size(), 1u);
  const BatchJournal::Pending pending = BatchJournal::readPending(left[0].path);
  EXPECT_TRUE(pending.error.isEmpty());
  EXPECT_EQ(pending.rows.size(), std::size_t(kFolders));
  BatchJournal::discard(left[0].path);
}

// A batch cut short (the program and its engine killed) is offered back only
// once the program is ready, however long the token takes: continued, every
// remaining folder is judged, none fails for want of a token (error 110).
TEST_F(ProgramEndTest, ARestoredBatchContinuesOnlyOnceTheProgramIsReady) {
  {
    BatchJournal unfinished(BatchJournal::newPath(BatchJournal::defaultFolder()));
    std::vector<JournalRow> rows;
    for (const QString& folder : folders) rows.push_back({folder, {}, {}, {}});
    rows[0] = {folders[0], QStringLiteral("同一人"), QStringLiteral("95"), QStringLiteral("4")};
    ASSERT_EQ(unfinished.begin(rows), QString());
  }  // left unfinished, as a killed program leaves it
  const std::string token = service.settings().accessToken;
  service.setRule(Endpoint::Token, [token](const standin::Request&) -> std::optional<Reply> {
    return Reply::json(R"({"access_token":")" + token + R"(","expires_in":2592000})")
        .after(std::chrono::milliseconds(500));
  });
  service.setRule(Endpoint::Match, [](const standin::Request&) -> std::optional<Reply> { return matchReply(95.0); });
  prompts.answerChoice(0);  // restore
  prompts.answerChoice(0);  // and go on
  ProgramOptions startUp;
  startUp.configPath = config;
  startUp.prompts = &prompts;
  startUp.connectHandlers = installWorkflows;
  startUp.startUp = startUpChecks(nullptr);
  Program program(startUp);
  program.start();
  auto* page = program.window().findChild<ComparisonPage*>();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(prompts.questions.empty()) << "nothing is offered before the program is ready";

  ASSERT_TRUE(waitUntil([&] { return prompts.questions.size() == 2 && !page->batch().isRunning(); }, 20000));
  EXPECT_TRUE(program.readiness().isReady());
  QTreeWidget* list = program.window().超级列表框_目录;
  ASSERT_EQ(rowCount(list), kFolders);
  for (int row = 0; row < kFolders; ++row) EXPECT_EQ(cellText(list, row, 1), QStringLiteral("同一人")) << row;
  EXPECT_EQ(service.requests(Endpoint::Match).size(), std::size_t((kFolders - 1) * (kPicturesPerFolder - 1)));
  EXPECT_TRUE(waitUntil([] {
    return QDir(BatchJournal::defaultFolder()).entryList({QStringLiteral("*.sqlite")}, QDir::Files).isEmpty();
  })) << "nothing left to restore";
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) { return velmora::testing::runWidgetTests(argc, argv); }
