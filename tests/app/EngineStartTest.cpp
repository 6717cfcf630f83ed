// The program and the offline engine: the engine is started when config.ini
// points at a loopback address where nothing answers, shared by programs
// started together, and stopped by the last program that used it; the first
// start without config.ini sets the engine up; what cannot work is said in
// plain words. Real engines on free loopback ports with temporary data folders.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/ApiKeyWindow.h"
#include "app/EngineAddress.h"
#include "app/EngineSetup.h"
#include "app/FreshConfig.h"
#include "app/MainWindow.h"
#include "app/OfflineEngine.h"
#include "app/Program.h"
#include "app/TokenCheck.h"
#include "app/config/ConfigFile.h"
#include "app/config/KeyScramble.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/EventWait.h"
#include "tests/support/FreePort.h"
#include "tests/support/ScriptedPrompts.h"
#include "tools/standin/VisionStandIn.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using Outcome = EngineStart::Outcome;

using testing::freePort;

// Polls every 20 ms until condition holds. Returns false once the deadline has passed with the
// condition still false, after 30 s by default.
bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// velmora-engine processes listening on this port, by their command lines.
int enginesOnPort(int port) {
  // Entries in /proc that are not processes have no cmdline, so they read as empty and are not
  // counted.
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // cmdline separates arguments with NUL bytes. Matching "--port", NUL, the port and NUL
    // requires the whole argument, so port 8711 does not match 87110.
    if (line.find("velmora-engine") != std::string::npos &&
        line.find(std::string("--port") + '\0' + std::to_string(port) + '\0') != std::string::npos)
      ++count;
  }
  return count;
}

// An engine started by hand, as a user would from a terminal.
class HandStartedEngine {
 public:
  HandStartedEngine(int port, const fs::path& data) {
    // The child execs the real engine with the port and data folder, and exits with 127 if exec
    // fails. The parent then waits up to 30 s for the port to answer.
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string portText = std::to_string(port);
      ::execl(VELMORA_ENGINE, VELMORA_ENGINE, "--port", portText.c_str(), "--data-dir", data.c_str(), nullptr);
      ::_exit(127);
    }
    EXPECT_TRUE(waitUntil([port] { return answersOnLoopback(port); })) << "the engine never answered";
  }
  // SIGTERM and then waitpid, so the process is gone and the port is free before the next case
  // begins.
  ~HandStartedEngine() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class EngineStartTest : public ::testing::Test {
 protected:
  EngineSetup setup() const {
    // The real engine binary, the fixture's data folder, and the fixture's port as the port for a
    // fresh config.
    EngineSetup setup;
    setup.executable = VELMORA_ENGINE;
    setup.dataDir = data;
    setup.freshPort = port;
    return setup;
  }
  // A stand-in executable that writes one line and ends at once.
  fs::path failingEngine(const std::string& says) const {
    const fs::path script = folder.file("velmora-engine");
    // The message is placed inside single quotes in the script, so it must not contain one itself.
    // owner_all below makes the script executable.
    std::ofstream(script) << "#!/bin/sh\necho '" << says << "' >&2\nexit 1\n";
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }

  ScratchFolder folder;
  fs::path data = folder.file("data");
  // Taken when the fixture is built; the table-driven test takes a new one for each row.
  int port = freePort();
};

TEST_F(EngineStartTest, StartsTheEngineOnlyWhenNothingAnswers) {
  enum class There { Engine, Nothing, OtherServer, NoExecutable };
  // Each row gives what occupies the port before ensureRunning, the expected outcome, the
  // velmora-engine processes while it is in use, and whether the port answers after release.
  const struct {
    const char* name;
    There there;
    Outcome expected;
    int enginesWhileUsed;
    bool answersAfterRelease;
  } cases[] = {
      {"engine already running (by hand)", There::Engine, Outcome::AlreadyRunning, 1, true},
      {"nothing there: the engine is started, then stopped", There::Nothing, Outcome::Started, 1, false},
      {"another server on the port: no second engine", There::OtherServer, Outcome::AlreadyRunning, 0, true},
      {"no engine executable", There::NoExecutable, Outcome::Failed, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new port for each row, so an engine still exiting from the previous row cannot answer
    // here.
    port = freePort();
    // byHand and other live only for one iteration, so a hand-started engine is killed and the
    // listening socket closed before the next row.
    std::optional<HandStartedEngine> byHand;
    QTcpServer other;
    if (c.there == There::Engine) byHand.emplace(port, data);
    // Something that answers on the port, even if it is not an engine, means no engine is started
    // and 0 are counted.
    if (c.there == There::OtherServer) ASSERT_TRUE(other.listen(QHostAddress::LocalHost, static_cast<quint16>(port)));
    EngineSetup engineSetup = setup();
    // An empty executable path gives Failed, and the problem text must then be non-empty.
    if (c.there == There::NoExecutable) engineSetup.executable.clear();

    OfflineEngine engine(engineSetup);
    const EngineStart start = engine.ensureRunning(port);
    EXPECT_EQ(start.outcome, c.expected);
    // The problem is empty exactly when the outcome is not Failed.
    EXPECT_EQ(start.problem.empty(), c.expected != Outcome::Failed) << start.problem;
    EXPECT_EQ(enginesOnPort(port), c.enginesWhileUsed);
    engine.release();
    EXPECT_EQ(answersOnLoopback(port), c.answersAfterRelease);
    // release stops only an engine this OfflineEngine started; the hand-started one keeps running
    // until byHand goes out of scope.
    EXPECT_EQ(enginesOnPort(port), c.there == There::Engine ? 1 : 0);
  }
}

TEST_F(EngineStartTest, AnEngineThatEndsAtOnceIsReportedWithItsLog) {
  EngineSetup engineSetup = setup();
  // The script writes this line to stderr and exits 1 at once, before it ever listens.
  engineSetup.executable = failingEngine("velmora-engine: cannot listen on 127.0.0.1:1 (is another engine running?)");
  OfflineEngine engine(engineSetup);
  const EngineStart start = engine.ensureRunning(port);
  ASSERT_EQ(start.outcome, Outcome::Failed);
  // The problem text holds a plain-words explanation, the engine's own line as found in its log,
  // and the path of data/engine.log.
  EXPECT_NE(start.problem.find("已被另一个程序占用"), std::string::npos) << start.problem;
  EXPECT_NE(start.problem.find("cannot listen"), std::string::npos) << start.problem;
  EXPECT_NE(start.problem.find((data / "engine.log").string()), std::string::npos) << start.problem;
  // A start that failed leaves no engine.pid behind for later programs to trust.
  EXPECT_FALSE(fs::exists(data / "engine.pid"));
}

TEST_F(EngineStartTest, ProgramsStartedTogetherShareOneEngineThatTheLastOneStops) {
  OfflineEngine first(setup());
  OfflineEngine second(setup());
  EngineStart starts[2];
  // Both calls race on the same port and data folder, one on another thread.
  std::thread other([&] { starts[1] = second.ensureRunning(port); });
  starts[0] = first.ensureRunning(port);
  other.join();

  EXPECT_EQ(enginesOnPort(port), 1);
  // Comparing two bools with != acts as exclusive or: exactly one start is Started, and the other
  // must not be Failed.
  EXPECT_TRUE((starts[0].outcome == Outcome::Started) != (starts[1].outcome == Outcome::Started))
      << "exactly one of them starts it";
  for (const EngineStart& start : starts) EXPECT_NE(start.outcome, Outcome::Failed) << start.problem;
  // The first release leaves the engine running because the second program still holds it. Only
  // the second release stops it.
  first.release();
  EXPECT_TRUE(answersOnLoopback(port)) << "the other program still uses it";
  second.release();
  EXPECT_FALSE(answersOnLoopback(port));
  EXPECT_EQ(enginesOnPort(port), 0);
}

// A program killed while it waited leaves its engine and engine.pid behind:
// the next program uses that engine and stops it at its end.
TEST_F(EngineStartTest, AnEngineLeftBehindIsStoppedByTheNextProgram) {
  fs::create_directories(data);
  const pid_t leftBehind = ::fork();
  if (leftBehind == 0) {
    ::setsid();
    const std::string portText = std::to_string(port);
    ::execl(VELMORA_ENGINE, VELMORA_ENGINE, "--port", portText.c_str(), "--data-dir", data.c_str(), nullptr);
    ::_exit(127);
  }
  // Written as the killed program would have written it, so the next program can find this
  // engine's pid.
  std::ofstream(data / "engine.pid") << leftBehind << "\n";
  ASSERT_TRUE(waitUntil([this] { return answersOnLoopback(port); }));

  OfflineEngine engine(setup());
  // The engine is found running and is not started again. Even so, release below stops it, because
  // engine.pid names it.
  EXPECT_EQ(engine.ensureRunning(port).outcome, Outcome::AlreadyRunning);
  engine.release();
  EXPECT_FALSE(answersOnLoopback(port));
  EXPECT_EQ(enginesOnPort(port), 0);
  ::waitpid(leftBehind, nullptr, WNOHANG);
}

TEST(EngineAddressTest, OnlyLoopbackHttpAddressesAreTheEngines) {
  const struct {
    const char* host;
    std::optional<int> port;
  } cases[] = {
      {"http://127.0.0.1:8711", 8711},
      {"HTTP://LocalHost:8711", 8711},
      {"  http://localhost:9000/\r", 9000},
      {"https://127.0.0.1:8711", std::nullopt},
      {"https://aip.baidubce.com", std::nullopt},
      {"", std::nullopt},
      {"http://10.0.0.5:8711", std::nullopt},
      {"http://127.0.0.1", std::nullopt},
      {"http://127.0.0.1:0", std::nullopt},
      {"http://127.0.0.1:70000", std::nullopt},
      {"http://127.0.0.1:87x1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(loopbackPort(c.host), c.port) << c.host;
}

// The pacing of a batch and the engine's start read Host the same way.
TEST(EngineAddressTest, LoopbackHostsInAnyLetterCase) {
  // Here https and a missing port are both fine, as are [::1] and 127.8.9.10. A missing scheme,
  // another scheme, or a name that only starts with localhost is not.
  for (const char* host : {"http://127.0.0.1:8711", "HTTP://localhost:8711", "https://127.8.9.10", "http://[::1]:1"})
    EXPECT_TRUE(isLoopbackHost(host)) << host;
  for (const char* host : {"", "127.0.0.1:8711", "http://10.0.0.5", "http://localhost.example.com", "ftp://127.0.0.1"})
    EXPECT_FALSE(isLoopbackHost(host)) << host;
}

TEST(EngineSetupTest, FindsTheEngineBesideTheProgramThenInTheBuildTree) {
  ScratchFolder folder;
  const fs::path bin = folder.file("bin");
  const fs::path buildEngine = folder.file("tools") / "engine" / "velmora-engine";
  fs::create_directories(bin);
  fs::create_directories(buildEngine.parent_path());
  for (const fs::path& file : {bin / "velmora-engine", buildEngine}) {
    std::ofstream(file) << "#!/bin/sh\n";
    fs::permissions(file, fs::perms::owner_all);
  }
  // The engine beside the program is preferred; without it, the one under tools/engine next to the
  // bin folder is found.
  EXPECT_EQ(findEngineExecutable(bin), bin / "velmora-engine");
  fs::remove(bin / "velmora-engine");
  EXPECT_EQ(findEngineExecutable(bin), buildEngine);
}

// The program with its engine: the window, the token check and config.ini.
class ProgramEngineTest : public EngineStartTest {
 protected:
  ProgramOptions options(OfflineEngine& engine, const std::string& configProblem) {
    // Prompts are recorded by ScriptedPrompts instead of being shown. The start-up checks get the
    // engine and any problem that prepareConfig reported.
    ProgramOptions options;
    options.configPath = config;
    options.prompts = &prompts;
    options.startUp = startUpChecks(&engine, configProblem);
    return options;
  }
  // Starts the program and runs events until the start-up checks have put
  // their outcome in the caption.
  static void startAndCheck(Program& program) {
    // The checks end by adding "---" and a verdict to the window caption, so that separator marks
    // their outcome. The events that follow are then pumped as well.
    program.start();
    ASSERT_TRUE(waitForEvents([&] { return program.window().windowTitle().contains(u"---"); }));
    velmora::testing::pumpEvents();
  }
  // Waits up to 30000 ms while processing events.
  static bool waitForEvents(const std::function<bool()>& done) { return velmora::testing::waitUntil(done, 30000); }
  // Closes the API key window whenever one opens, and notes that it did.
  void watchForKeyWindow() {
    // Polls the active modal widget every 20 ms. Rejecting the key window lets the start go on
    // instead of blocking on the dialog.
    QObject::connect(&keyWindowWatch, &QTimer::timeout, [this] {
      if (auto* keys = qobject_cast<ApiKeyWindow*>(QApplication::activeModalWidget())) {
        keyWindowOpened = true;
        keys->reject();
      }
    });
    keyWindowWatch.start(20);
  }

  // A config.ini under an xdg-style folder that does not exist yet, as on a first start.
  fs::path config = folder.file("xdg") / "velmora" / "config.ini";
  velmora::testing::ScriptedPrompts prompts;
  bool keyWindowOpened = false;
  QTimer keyWindowWatch;
};

TEST_F(ProgramEngineTest, FirstStartWithoutConfigSetsUpAndStartsTheEngine) {
  OfflineEngine engine(setup());
  // prepareConfig creates the missing config.ini and returns an empty string when it succeeds.
  ASSERT_EQ(prepareConfig(config, setup()), "");

  // The engine's own keys, in stored form; its address; the threshold at 80.
  QProcess keys;
  // --print-keys prints the engine's API key on the first line and its secret key on the second.
  // config.ini stores both scrambled with kKeyPassPhrase.
  keys.start(QStringLiteral(VELMORA_ENGINE),
             {QStringLiteral("--print-keys"), QStringLiteral("--data-dir"), QString::fromStdString(data.string())});
  ASSERT_TRUE(keys.waitForFinished(10000));
  const QStringList lines = QString::fromUtf8(keys.readAllStandardOutput()).split(QLatin1Char('\n'));
  const ConfigFile file(config);
  EXPECT_EQ(descrambleKey(file.value(ConfigFile::kApiKey), kKeyPassPhrase), lines[0].toStdString());
  EXPECT_EQ(descrambleKey(file.value(ConfigFile::kSecretKey), kKeyPassPhrase), lines[1].toStdString());
  // Host names the fixture's fresh port on loopback.
  EXPECT_EQ(file.value(ConfigFile::kHost), "http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(file.value(ConfigFile::kThreshold), "80");

  // While the engine loads, the window is up and its status line says so.
  bool statusShown = false;
  QTimer statusWatch;
  // Polls every 10 ms, while the program starts, whether a visible MainWindow shows
  // kEngineStarting in 标签_状态.
  QObject::connect(&statusWatch, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* window = dynamic_cast<MainWindow*>(top); window && window->isVisible())
        statusShown |= window->标签_状态->text() == QString::fromUtf8(kEngineStarting);
    }
  });
  statusWatch.start(10);
  {
    Program program(options(engine, ""));
    startAndCheck(program);
    EXPECT_TRUE(statusShown);
    EXPECT_EQ(program.window().windowTitle(), QStringLiteral("Velmora V1.2---服务器验证成功"));
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(program.window().组合框_阈值->currentText(), QStringLiteral("80"));
    // Once the checks finish, the status line no longer shows the starting text.
    EXPECT_NE(program.window().标签_状态->text(), QString::fromUtf8(kEngineStarting));
    EXPECT_TRUE(answersOnLoopback(port));
  }
  engine.release();
  EXPECT_FALSE(answersOnLoopback(port)) << "the engine the program started ends with it";

  // A config.ini that is there is left as it is.
  const std::string before = ScratchFolder::read(config);
  EXPECT_EQ(prepareConfig(config, setup()), "");
  EXPECT_EQ(ScratchFolder::read(config), before);
}

// The window closed while the engine starts: the program ends at once, and
// the engine it started is stopped with it. The engine here never answers, so
// the window is closed while it starts however slow the machine is.
TEST_F(ProgramEngineTest, ClosingTheWindowWhileTheEngineStartsStopsTheEngine) {
  config = folder.file("config.ini");
  // Host points at the fixture's port, where nothing runs yet, so the program starts its engine.
  ASSERT_TRUE(ConfigFile(config).setValue(ConfigFile::kHost, "http://127.0.0.1:" + std::to_string(port)));
  EngineSetup engineSetup = setup();
  engineSetup.executable = VELMORA_QUIET_ENGINE;
  OfflineEngine engine(engineSetup);
  {
    Program program(options(engine, ""));
    QTimer closeOnceSpawned;
    QObject::connect(&closeOnceSpawned, &QTimer::timeout, [&] {
      // engine.pid appears once the engine is spawned. The quiet engine never answers, so the
      // window always closes mid-start.
      if (fs::exists(data / "engine.pid")) program.window().close();
    });
    closeOnceSpawned.start(5);
    // run() returns 0 even though the checks never finished, and readiness stays not ready.
    EXPECT_EQ(program.run(), 0);
    EXPECT_FALSE(program.readiness().isReady());
  }
  engine.release();
  EXPECT_EQ(enginesOnPort(port), 0);
  EXPECT_FALSE(answersOnLoopback(port));
  EXPECT_TRUE(prompts.messages.empty()) << "a cancelled start is not reported";
}

TEST_F(ProgramEngineTest, WhatStandsInTheWayIsSaidWithoutAskingForKeys) {
  // Here config.ini already exists, but as a folder.
  const fs::path asFolder = folder.file("folder") / "config.ini";
  fs::create_directories(asFolder);
  // A regular file placed where the configuration folder's parent should be, so creating the
  // folder below it fails.
  const fs::path blocked = folder.file("a-file");
  std::ofstream(blocked) << "";
  const struct {
    const char* name;
    fs::path config;
    bool engineFound;
    const char* said;
  } cases[] = {
      {"config.ini is a folder", asFolder, true, "是一个文件夹"},
      {"the configuration folder cannot be made", blocked / "velmora" / "config.ini", true, "无法创建配置文件夹"},
      {"no engine to make the keys", config, false, "找不到离线引擎程序"},
  };
  watchForKeyWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineSetup engineSetup = setup();
    if (!c.engineFound) engineSetup.executable.clear();
    OfflineEngine engine(engineSetup);
    // The problem from prepareConfig is passed to the start-up checks. It must become the only
    // message, with no key window and a failure caption.
    const std::string problem = prepareConfig(c.config, engineSetup);
    EXPECT_NE(problem.find(c.said), std::string::npos) << problem;

    prompts.messages.clear();
    keyWindowOpened = false;
    config = c.config;
    Program program(options(engine, problem));
    startAndCheck(program);
    EXPECT_EQ(program.window().windowTitle(), QStringLiteral("Velmora V1.2---服务器验证失败"));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, QString::fromStdString(problem));
    EXPECT_FALSE(keyWindowOpened);
    // After each failure there is either no config.ini or one that is not a regular file.
    EXPECT_FALSE(fs::exists(c.config) && fs::is_regular_file(c.config)) << "nothing half-written";
  }
}

TEST_F(ProgramEngineTest, AnEngineThatCannotStartIsReportedInsteadOfTheKeyMessage) {
  ASSERT_TRUE(
      ConfigFile(folder.file("config.ini")).setValue(ConfigFile::kHost, "http://127.0.0.1:" + std::to_string(port)));
  config = folder.file("config.ini");
  EngineSetup engineSetup = setup();
  // The engine's last line names missing weights. The single message must explain it in plain
  // words and give the log path.
  engineSetup.executable = failingEngine("velmora-engine: cannot open the face-embedding weights");
  OfflineEngine engine(engineSetup);
  watchForKeyWindow();
  Program program(options(engine, ""));
  startAndCheck(program);
  EXPECT_EQ(program.window().windowTitle(), QStringLiteral("Velmora V1.2---服务器验证失败"));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.contains(QStringLiteral("缺少人脸识别模型文件")));
  EXPECT_TRUE(prompts.messages[0].text.contains(QString::fromStdString((data / "engine.log").string())));
  EXPECT_FALSE(keyWindowOpened);
}

// A program on the engine's port that cannot prove it holds the user's secret
// key is a stranger: it is named, and neither the keys nor anything else are
// sent to it.
TEST_F(ProgramEngineTest, AnotherServerOnTheEnginesPortIsNamedAndSentNothing) {
  standin::Settings settings;
  settings.apiKey = "its-own-key";
  settings.secretKey = "its-own-secret";
  standin::VisionStandIn other(settings);
  ASSERT_TRUE(other.start());
  config = folder.file("config.ini");
  const ConfigFile file(config);
  ASSERT_TRUE(file.setValue(ConfigFile::kHost, other.host()));
  ASSERT_TRUE(file.setValue(ConfigFile::kApiKey, scrambleKey("engine-key", kKeyPassPhrase)));
  ASSERT_TRUE(file.setValue(ConfigFile::kSecretKey, scrambleKey("engine-secret", kKeyPassPhrase)));
  const int otherPort = *loopbackPort(other.host());

  OfflineEngine engine(setup());
  watchForKeyWindow();
  Program program(options(engine, ""));
  startAndCheck(program);
  EXPECT_EQ(program.window().windowTitle(), QStringLiteral("Velmora V1.2---服务器验证失败"));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, QStringLiteral("端口 %1 已被其他程序占用").arg(otherPort));
  // The token endpoint never received a request, so the keys stayed with the program.
  EXPECT_TRUE(other.requests(standin::Endpoint::Token).empty()) << "the keys never reach a stranger";
  EXPECT_FALSE(keyWindowOpened) << "the keys are not what is wrong";
  // Nothing answered as the engine, yet no engine was started on that port and no engine.pid was
  // written.
  EXPECT_EQ(enginesOnPort(otherPort), 0);
  EXPECT_FALSE(fs::exists(data / "engine.pid"));
}

}  // namespace
}  // namespace velmora
