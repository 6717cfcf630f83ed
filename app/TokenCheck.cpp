#include "app/TokenCheck.h"

#include <QLabel>

#include "app/EngineAddress.h"
#include "app/MainWindow.h"
#include "app/Program.h"
#include "app/config/ConfigFile.h"
#include "app/toolkit/EventLoop.h"
#include "app/toolkit/Prompts.h"
#include "app/toolkit/TextBridge.h"

namespace velmora {

namespace {

void appendCaption(MainWindow& window, const char* suffix) {
  window.setWindowTitle(window.windowTitle() + QString::fromUtf8(suffix));
}

QString refusedMessage(const EngineStart& engine) {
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

}  // namespace

void checkServiceToken(Program& program) { checkServiceTokenAfter(program, EngineStart{}); }

void checkServiceTokenAfter(Program& program, const EngineStart& engine) {
  MainWindow& window = program.window();
  if (engine.outcome == EngineStart::Outcome::Failed) {
    appendCaption(window, kTokenBadSuffix);
    program.prompts().message(QString::fromStdString(engine.problem));
    return;
  }
  VisionClient& vision = *program.state().visionClient;
  if (!vision.endpoints().hasScheme()) {
    appendCaption(window, kTokenBadSuffix);
    program.prompts().message(hostWithoutSchemeMessage(program.config()));
    return;
  }
  const bool granted = vision.requestToken() == "1";
  appendCaption(window, granted ? kTokenGoodSuffix : kTokenBadSuffix);
  if (granted) return;
  program.prompts().message(refusedMessage(engine));
  program.openApiKeyWindow();
}

EngineStart startOfflineEngine(Program& program, OfflineEngine& engine) {
  const std::optional<int> port = loopbackPort(program.config().value(ConfigFile::kHost));
  if (!port) return EngineStart{};
  QLabel* status = program.window().标签_状态;
  const QString before = status->text();
  status->setText(QString::fromUtf8(kEngineStarting));
  const EngineStart started = engine.ensureRunning(*port, [] { pumpEvents(); });
  status->setText(before);
  return started;
}

std::function<void(Program&)> engineTokenCheck(OfflineEngine& engine, std::string configProblem) {
  return [&engine, configProblem = std::move(configProblem)](Program& program) {
    if (!configProblem.empty()) {
      checkServiceTokenAfter(program, EngineStart{EngineStart::Outcome::Failed, 0, configProblem});
      return;
    }
    checkServiceTokenAfter(program, startOfflineEngine(program, engine));
  };
}

}  // namespace velmora
