/*
 * Runs the start-up checks as a chain of background steps whose results come back on the GUI
 * thread. A config problem fails at once; with an engine and a loopback Host, the engine is made
 * to answer and its identity is checked with the secret key. Then a sibling client requests the
 * token. Granted: the program's client takes it and the program becomes ready; refused: a message
 * and the key window; other failures show only their problem.
 */
#include "app/TokenCheck.h"

#include <QLabel>
#include <memory>

#include "app/EngineAddress.h"
#include "app/EngineIdentity.h"
#include "app/MainWindow.h"
#include "app/OfflineEngine.h"
#include "app/Program.h"
#include "app/config/ConfigFile.h"
#include "app/config/KeyScramble.h"
#include "app/toolkit/EventLoop.h"
#include "app/toolkit/Prompts.h"
#include "app/toolkit/TextBridge.h"

namespace velmora {

namespace {

QString refusedMessage(const EngineStart& engine) {
  // engineStart_ stays NotNeeded when no engine step ran, and then the plain message is shown;
  // otherwise the engine's port fills both %2 places.
  if (engine.outcome == EngineStart::Outcome::NotNeeded) return QString::fromUtf8(kTokenBadMessage);
  return QStringLiteral(
             "%1\n127.0.0.1:%2 上的程序拒绝了访问令牌请求：它不是 Velmora 的离线引擎，"
             "或者 config.ini 中的密钥不是这个引擎的密钥。请关闭占用端口 %2 的程序，"
             "或者在 config.ini 的 Host 中换一个端口。")
      .arg(QString::fromUtf8(kTokenBadMessage))
      .arg(engine.port);
}

// For a user who edits config.ini by hand: which value is wrong, in which
// file, and what a right one looks like.
QString hostWithoutSchemeMessage(const ConfigFile& config) {
  return QStringLiteral(
             "config.ini 中的服务器地址 Host=%1 无效：地址必须以 https:// 或 http:// 开头，"
             "例如 https://aip.baidubce.com。在改正之前，Velmora 不会向这个地址发送任何内容。\n"
             "请在文件 %2 中改正 Host 这一行，然后重新启动 Velmora。")
      .arg(toQString(config.value(ConfigFile::kHost)), QString::fromStdString(config.path().string()));
}

// Whether requestToken answered "1", and the token the sibling client then holds.
struct TokenAnswer {
  bool granted = false;
  Text token;
};

// One run of the checks; it lives as long as the program and waits for its
// worker when the program ends first.
class StartUpChecks : public QObject {
 public:
  StartUpChecks(Program& program, OfflineEngine* engine, std::string configProblem)
      : QObject(&program), program_(program), engine_(engine), configProblem_(std::move(configProblem)) {}

  // Cancelling first makes a start still polling give up soon, so the wait on the engine worker
  // does not last the whole start timeout.
  ~StartUpChecks() override {
    if (engine_) engine_->cancelStart();
    engineWork_.waitForFinished();
    identityWork_.waitForFinished();
  }

  void begin() {
    if (!configProblem_.empty()) return fail(QString::fromStdString(configProblem_));
    // With no engine object, or no loopback port in Host, the engine steps are skipped and the
    // token is checked directly.
    const std::optional<int> port = engine_ ? loopbackPort(program_.config().value(ConfigFile::kHost)) : std::nullopt;
    if (!port) return checkToken();
    QLabel* status = program_.window().标签_状态;
    statusBefore_ = status->text();
    status->setText(QString::fromUtf8(kEngineStarting));
    // ensureRunning blocks, so it runs on a worker; engineStarted gets its result and restores the
    // saved status text.
    engineWork_ = runInBackground(
        this, [engine = engine_, port = *port] { return engine->ensureRunning(port); },
        [this](const EngineStart& started) { engineStarted(started); });
  }

 private:
  void engineStarted(const EngineStart& started) {
    program_.window().标签_状态->setText(statusBefore_);
    engineStart_ = started;
    if (started.outcome == EngineStart::Outcome::Failed) return fail(QString::fromStdString(started.problem));
    // The descrambled secret key is copied into the worker that checks the engine's identity; an
    // empty problem means the check passed.
    const std::string secretKey = descrambleKey(program_.config().value(ConfigFile::kSecretKey), kKeyPassPhrase);
    identityWork_ = runInBackground(
        this, [port = started.port, secretKey] { return engineIdentityProblem(port, secretKey); },
        [this](const std::string& problem) {
          if (!problem.empty()) return fail(QString::fromStdString(problem));
          checkToken();
        });
  }

  void checkToken() {
    // Without a scheme in Host nothing is sent, and the user is told which Host line to correct.
    if (!program_.state().visionClient->endpoints().hasScheme())
      return fail(hostWithoutSchemeMessage(program_.config()));
    // The token is asked for by a client of its own on a worker; the
    // program's client takes it on the GUI thread.
    std::shared_ptr<VisionClient> client = program_.state().visionClient->makeSibling();
    runInBackground(
        this,
        [client] {
          // Only an answer of exactly "1" counts as granted.
          const bool granted = client->requestToken() == "1";
          return TokenAnswer{granted, client->accessToken()};
        },
        [this](const TokenAnswer& answer) { tokenChecked(answer.granted, answer.token); });
  }

  void tokenChecked(bool granted, const Text& token) {
    if (granted) {
      program_.state().visionClient->setAccessToken(token);
      appendCaption(kTokenGoodSuffix);
      program_.readiness().markReady();
      return;
    }
    appendCaption(kTokenBadSuffix);
    // A refusal points at the keys, so the key window opens after the message; saving there ends
    // the program.
    program_.prompts().message(refusedMessage(engineStart_));
    program_.openApiKeyWindow();
  }

  // The check failed for a reason that is not the keys: no key window.
  void fail(const QString& problem) {
    appendCaption(kTokenBadSuffix);
    program_.prompts().message(problem);
  }

  void appendCaption(const char* suffix) {
    MainWindow& window = program_.window();
    window.setWindowTitle(window.windowTitle() + QString::fromUtf8(suffix));
  }

  Program& program_;
  OfflineEngine* engine_;
  std::string configProblem_;
  QString statusBefore_;
  EngineStart engineStart_;
  QFuture<void> engineWork_;
  QFuture<void> identityWork_;
};

}  // namespace

// Fits ProgramOptions::startUp: each call makes a new StartUpChecks owned by the program and
// begins it, so the call returns at once and the rest follows in callbacks.
std::function<void(Program&)> startUpChecks(OfflineEngine* engine, std::string configProblem) {
  return [engine, configProblem = std::move(configProblem)](Program& program) {
    (new StartUpChecks(program, engine, configProblem))->begin();
  };
}

}  // namespace velmora
