/*
 * Drives ApiKeyWindow against a config file in a fresh scratch folder, with scripted prompts that
 * record messages instead of showing them. The tests cover what the window shows for each caption
 * and that an empty box blocks confirming. They also cover that only changed keys are written and
 * signalled, and that a read-only file still gets the message and the signal.
 */
#include "app/ApiKeyWindow.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "app/config/ProfileFile.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/ScriptedPrompts.h"

namespace velmora {
namespace {

using testing::ScratchFolder;

class ApiKeyWindowTest : public ::testing::Test {
 protected:
  std::unique_ptr<ApiKeyWindow> open(const QString& caption) {
    return std::make_unique<ApiKeyWindow>(ConfigFile(config), prompts, caption);
  }
  ScratchFolder folder;
  // This is only a path; the file exists once a test writes it.
  std::filesystem::path config = folder.file("config.ini");
  velmora::testing::ScriptedPrompts prompts;
};

TEST_F(ApiKeyWindowTest, ShowsWhetherTheKeysWorkAndTheStoredKeys) {
  // The file is written with CRLF line endings, which the window must still read.
  ScratchFolder::write(config, "[config]\r\nAPIKey=D4D7D68CF7E8962\r\nSecretKey=XYZ\r\n");
  // Only the caption ending in the verification-success suffix yields kKeysWorking; the failure
  // suffix and the bare caption both yield kKeysExpired.
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("Velmora V1.2---服务器验证成功"), ApiKeyWindow::kKeysWorking},
      {QStringLiteral("Velmora V1.2---服务器验证失败"), ApiKeyWindow::kKeysExpired},
      {QStringLiteral("Velmora V1.2"), ApiKeyWindow::kKeysExpired},
  };
  for (const auto& [caption, message] : cases) {
    auto keys = open(caption);
    EXPECT_EQ(keys->notice->text(), message) << caption.toStdString();
    EXPECT_EQ(keys->apiKeyEdit->text(), QStringLiteral("D4D7D68CF7E8962"));
    EXPECT_EQ(keys->secretKeyEdit->text(), QStringLiteral("XYZ"));
  }
  // The fixed texts and the geometry are checked once, with an empty caption.
  auto keys = open(QString());
  EXPECT_EQ(keys->windowTitle(), QStringLiteral("API KEY"));
  EXPECT_EQ(keys->size(), QSize(758, 219));
  EXPECT_EQ(keys->apiKeyCaption->text(), QStringLiteral("   API Key："));
  EXPECT_EQ(keys->secretKeyCaption->text(), QStringLiteral("Secret Key："));
  EXPECT_EQ(keys->confirmButton->text(), QStringLiteral("确定"));
  EXPECT_EQ(keys->apiKeyEdit->geometry(), QRect(88, 48, 656, 36));
}

TEST_F(ApiKeyWindowTest, MissingFileLeavesTheBoxesEmpty) {
  auto keys = open(QStringLiteral("Velmora V1.2"));
  EXPECT_TRUE(keys->apiKeyEdit->text().isEmpty());
  EXPECT_TRUE(keys->secretKeyEdit->text().isEmpty());
  // Opening the window must not create the file.
  EXPECT_FALSE(std::filesystem::exists(config));
}

TEST_F(ApiKeyWindowTest, WithABoxEmptyConfirmingDoesNothing) {
  // Each pair leaves at least one box empty.
  for (const auto& [api, secret] : {std::pair{"A", ""}, {"", "S"}, {"", ""}}) {
    auto keys = open(QStringLiteral("Velmora V1.2"));
    QSignalSpy saved(keys.get(), &ApiKeyWindow::saved);
    keys->show();
    keys->apiKeyEdit->setText(QString::fromUtf8(api));
    keys->secretKeyEdit->setText(QString::fromUtf8(secret));
    keys->confirmButton->click();
    EXPECT_EQ(saved.count(), 0);
    EXPECT_TRUE(keys->isVisible()) << "the window stays open";
    // Confirming with an empty box shows no message either.
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_FALSE(std::filesystem::exists(config));
  }
}

// Only a change needs the restart: confirming the keys as they are closes
// the window and the program goes on.
TEST_F(ApiKeyWindowTest, ConfirmingWritesChangedKeysAndEndsOnlyThen) {
  struct Case {
    const char* api;
    const char* secret;
    bool changed;
    const char* stored;
  };
  // The first case keeps both keys and each other case changes one; the unrelated yuzhi line and
  // the key order must survive the rewrite.
  const Case cases[] = {
      {"A", "S", false, "[config]\nyuzhi=80\nAPIKey=A\nSecretKey=S\n"},
      {"A2", "S", true, "[config]\nyuzhi=80\nAPIKey=A2\nSecretKey=S\n"},
      {"A", "S2", true, "[config]\nyuzhi=80\nAPIKey=A\nSecretKey=S2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api + std::string(" ") + c.secret);
    ScratchFolder::write(config, "[config]\nyuzhi=80\nAPIKey=A\nSecretKey=S\n");
    // Recorded messages build up across cases, so they are cleared for each case.
    prompts.messages.clear();
    auto keys = open(QStringLiteral("Velmora V1.2---服务器验证成功"));
    QSignalSpy saved(keys.get(), &ApiKeyWindow::saved);
    keys->show();
    keys->apiKeyEdit->setText(QString::fromUtf8(c.api));
    keys->secretKeyEdit->setText(QString::fromUtf8(c.secret));
    keys->confirmButton->click();
    EXPECT_EQ(saved.count(), c.changed ? 1 : 0);
    // The dialog is accepted and closed whether or not anything changed.
    EXPECT_EQ(keys->result(), QDialog::Accepted);
    EXPECT_FALSE(keys->isVisible());
    EXPECT_EQ(prompts.messages.size(), c.changed ? 1u : 0u);
    if (c.changed && !prompts.messages.empty()) EXPECT_EQ(prompts.messages[0].text, ApiKeyWindow::kSaved);
    EXPECT_EQ(ScratchFolder::read(config), c.stored);
  }
}

TEST_F(ApiKeyWindowTest, ReadOnlyFileStillShowsTheMessageAndEnds) {
  ScratchFolder::write(config, "[config]\nAPIKey=A\nSecretKey=S\n");
  // The file is made read-only for its owner, so the write fails; the window still emits saved and
  // shows one message, and the stored key stays A.
  std::filesystem::permissions(config, std::filesystem::perms::owner_read);
  auto keys = open(QStringLiteral("Velmora V1.2"));
  QSignalSpy saved(keys.get(), &ApiKeyWindow::saved);
  keys->apiKeyEdit->setText(QStringLiteral("NEW"));
  keys->confirmButton->click();
  EXPECT_EQ(saved.count(), 1);
  EXPECT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(readProfileString(config, "config", "APIKey"), "A");
}

}  // namespace
}  // namespace velmora
