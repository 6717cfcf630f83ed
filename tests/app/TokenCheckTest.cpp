// The start-up token check against the loopback stand-in of the service: the
// caption suffix and the program's readiness, and for a refused key pair the
// message, then the API key window.
#include "app/TokenCheck.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>

#include "app/ApiKeyWindow.h"
#include "app/MainWindow.h"
#include "app/Program.h"
#include "app/config/KeyScramble.h"
#include "app/toolkit/DropTarget.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/EventWait.h"
#include "tests/support/ScriptedPrompts.h"
#include "tools/standin/VisionStandIn.h"
#include "vision/VisionClient.h"

namespace velmora {
namespace {

using testing::ScratchFolder;

class TokenCheckTest : public ::testing::Test {
 protected:
  TokenCheckTest() : service(serviceSettings()) {}

  static standin::Settings serviceSettings() {
    standin::Settings settings;
    settings.apiKey = "good-api-key";
    settings.secretKey = "good-secret";
    return settings;
  }

  void SetUp() override { ASSERT_TRUE(service.start()); }

  void writeConfig(const std::string& apiKey, const std::string& secretKey) {
    writeConfig(apiKey, secretKey, service.host());
  }

  // The keys are written scrambled with scrambleKey and kKeyPassPhrase, so the program has to
  // unscramble them to send the right pair.
  void writeConfig(const std::string& apiKey, const std::string& secretKey, const std::string& host) {
    ScratchFolder::write(config, "[config]\r\nHost=" + host + "\r\nAPIKey=" + scrambleKey(apiKey, kKeyPassPhrase) +
                                     "\r\nSecretKey=" + scrambleKey(secretKey, kKeyPassPhrase) + "\r\n");
  }

  ProgramOptions options() {
    ProgramOptions options;
    options.configPath = config;
    options.prompts = &prompts;
    // startUpChecks(nullptr) installs the real start-up checks as the startUp callback.
    options.startUp = startUpChecks(nullptr);
    return options;
  }

  // Starts the program and waits until the checks have put their outcome in
  // the caption, answering the API key window (if one opens) with answer.
  void startAndCheck(
      Program& program, std::function<void(ApiKeyWindow&)> answer = [](ApiKeyWindow& keys) { keys.reject(); }) {
    // A 10 ms timer polls for the modal key window, which the checks open on their own; answering
    // it from the timer lets the modal loop return.
    QTimer keyWindowWatch;
    QObject::connect(&keyWindowWatch, &QTimer::timeout, [&] {
      if (auto* keys = qobject_cast<ApiKeyWindow*>(QApplication::activeModalWidget())) {
        keyWindowOpened = true;
        answer(*keys);
      }
    });
    keyWindowWatch.start(10);
    program.start();
    // "---" separates the caption from the outcome suffix; after it appears, pumpEvents runs the
    // work still queued.
    ASSERT_TRUE(velmora::testing::waitUntil([&] { return program.window().windowTitle().contains(u"---"); }));
    velmora::testing::pumpEvents();
  }

  standin::VisionStandIn service;
  ScratchFolder folder;
  std::filesystem::path config = folder.file("config.ini");
  velmora::testing::ScriptedPrompts prompts;
  bool keyWindowOpened = false;
};

TEST_F(TokenCheckTest, AGrantedTokenMarksTheCaptionAndAsksNothing) {
  writeConfig("good-api-key", "good-secret");
  Program program(options());
  QSignalSpy ready(&program.readiness(), &Readiness::ready);
  startAndCheck(program);

  EXPECT_EQ(program.window().windowTitle(), QStringLiteral("Velmora V1.2---服务器验证成功"));
  EXPECT_EQ(ready.count(), 1);
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(program.state().visionClient->accessToken(), serviceSettings().accessToken);
  // Exactly one request went out, to the token path.
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].path, "/oauth/2.0/token");
}

TEST_F(TokenCheckTest, ARefusedKeyPairTellsTheUserThenOpensTheKeyWindowAndTheProgramIsNotReady) {
  writeConfig("wrong-key", "good-secret");
  Program program(options());
  startAndCheck(program, [&](ApiKeyWindow& keys) {
    EXPECT_EQ(keys.notice->text(), ApiKeyWindow::kKeysExpired);
    EXPECT_EQ(prompts.messages.size(), 1u) << "the message comes before the key window";
    keys.reject();
  });
  // The key window can open after the caption changes, so the test waits for it separately.
  ASSERT_TRUE(velmora::testing::waitUntil([&] { return keyWindowOpened; }));

  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, QStringLiteral("服务器授权失败！请检查API KEY"));
  EXPECT_EQ(program.window().windowTitle(), QStringLiteral("Velmora V1.2---服务器验证失败"));
  // A refusal leaves the client without a token.
  EXPECT_TRUE(program.state().visionClient->accessToken().empty());
  EXPECT_FALSE(program.readiness().isReady()) << "nothing may send requests without a token";
  EXPECT_FALSE(program.endRequested());
}

TEST_F(TokenCheckTest, AServiceThatIsNotThereCountsAsARefusal) {
  writeConfig("good-api-key", "good-secret");
  service.stop();
  Program program(options());
  startAndCheck(program);

  EXPECT_EQ(program.window().windowTitle(), QStringLiteral("Velmora V1.2---服务器验证失败"));
  ASSERT_EQ(prompts.messages.size(), 1u);
}

// A Host without "http://" or "https://" would send the keys over plain HTTP:
// nothing goes to it, and the user is told which value in which file is
// wrong (not asked for keys, which are not what is wrong).
TEST_F(TokenCheckTest, AHostWithoutItsSchemeGetsNothingAndIsNamed) {
  const std::string address = "127.0.0.1:" + std::to_string(service.port());
  // Only http and https are accepted; the scheme is matched in any case and blanks around the
  // value are trimmed, while "http//" without its colon is refused.
  const struct {
    const char* name;
    std::string host;
    bool sent;
  } cases[] = {
      {"no scheme", address, false},
      {"no scheme, a path", address + "/", false},
      {"another scheme", "ftp://" + address, false},
      {"scheme without its colon", "http//" + address, false},
      {"scheme in capitals, blanks around", "  HTTP://" + address + "/ ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeConfig("good-api-key", "good-secret", c.host);
    prompts.messages.clear();
    service.clearRequests();
    keyWindowOpened = false;
    Program program(options());
    startAndCheck(program);

    EXPECT_FALSE(keyWindowOpened);
    if (c.sent) {
      EXPECT_EQ(program.window().windowTitle().toStdString(), "Velmora V1.2---服务器验证成功");
      EXPECT_EQ(service.requests().size(), 1u);
      continue;
    }
    EXPECT_EQ(program.window().windowTitle().toStdString(), "Velmora V1.2---服务器验证失败");
    ASSERT_EQ(prompts.messages.size(), 1u);
    const QString& told = prompts.messages[0].text;
    EXPECT_TRUE(told.contains(QString::fromStdString("Host=" + c.host + " "))) << told.toStdString();
    EXPECT_TRUE(told.contains(QString::fromStdString(config.string()))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("https://"))) << told.toStdString();
    VisionClient& vision = *program.state().visionClient;
    EXPECT_EQ(vision.matchFaces("a", "b"), "");
    EXPECT_TRUE(service.requests().empty()) << "nothing was sent to the address";
  }
}

}  // namespace
}  // namespace velmora
