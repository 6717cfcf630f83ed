#include "app/OfflineEngine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <thread>

#include "common/SpawnChild.h"

namespace velmora {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPoll = std::chrono::milliseconds(50);
constexpr auto kStopTimeout = std::chrono::seconds(3);

EngineStart failed(int port, std::string problem) {
  return EngineStart{EngineStart::Outcome::Failed, port, std::move(problem)};
}

// The data folder holds the engine's keys: one this program creates is
// readable by its owner only, as the engine makes it itself.
bool makeDataDir(const fs::path& dir, std::string& problem) {
  std::error_code ec;
  if (fs::create_directories(dir, ec)) fs::permissions(dir, fs::perms::owner_all, ec);
  if (fs::is_directory(dir)) return true;
  problem = "无法创建离线引擎的数据文件夹 " + dir.string() + (ec ? "：" + ec.message() : std::string());
  return false;
}

int openLockFile(const fs::path& file) { return ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); }

// Takes the flock operation on fd, trying again every poll; false when the
// deadline passed or the wait was cancelled first.
bool waitForLock(int fd, int operation, Clock::time_point deadline, const std::atomic<bool>& cancelled) {
  while (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (Clock::now() > deadline || cancelled) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

pid_t readPidFile(const fs::path& file) {
  std::ifstream in(file);
  long pid = 0;
  return in >> pid && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

void writePidFile(const fs::path& file, pid_t pid) { std::ofstream(file, std::ios::trunc) << pid << '\n'; }

// A running velmora-engine with this process id (an ended child of this
// program is reaped on the way).
bool isRunningEngine(pid_t pid) {
  if (pid <= 0) return false;
  ::waitpid(pid, nullptr, WNOHANG);
  std::error_code ec;
  const fs::path executable = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return !ec && executable.filename().string().starts_with("velmora-engine");
}

// Whether this program's own child has ended.
bool childEnded(pid_t pid) {
  int status = 0;
  const pid_t ended = ::waitpid(pid, &status, WNOHANG);
  return ended == pid || (ended < 0 && errno == ECHILD);
}

void stopEngine(pid_t pid) {
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + kStopTimeout;
  while (isRunningEngine(pid) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (isRunningEngine(pid)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

// Starts the engine in a session of its own, its output appended to the log;
// 0 with the reason in problem when it could not be started.
pid_t spawnEngine(const EngineSetup& setup, int port, std::string& problem) {
  const int log = ::open(setup.logFile().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) {
    problem = "无法写入离线引擎的日志文件 " + setup.logFile().string() + "：" + std::strerror(errno);
    return 0;
  }
  ChildSetup child;
  child.outputFd = log;
  child.errorFd = log;
  child.ownSession = true;
  // Tesseract's OpenMP threads would only compete with the program's requests.
  child.environmentDefaults = {"OMP_THREAD_LIMIT=1"};
  int error = 0;
  const pid_t pid = spawnChild(
      {setup.executable.string(), "--port", std::to_string(port), "--data-dir", setup.dataDir.string()}, child, error);
  ::close(log);
  if (pid < 0) {
    problem = "无法启动离线引擎 " + setup.executable.string() + "：" + std::strerror(error);
    return 0;
  }
  return pid;
}

// The last line the engine wrote to its log after offset.
std::string lastLogLine(const fs::path& log, std::uintmax_t offset) {
  std::ifstream in(log, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string line;
  std::string last;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
  }
  return last;
}

std::uintmax_t sizeOf(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

// What the user reads when the engine ended right after its start: the cause
// in plain words where the engine's last line tells it, and the log file.
std::string endedAtOnceMessage(int port, const std::string& engineSaid, const fs::path& log) {
  std::string cause;
  if (engineSaid.find("cannot listen") != std::string::npos)
    cause = "端口 " + std::to_string(port) + " 已被另一个程序占用。";
  else if (engineSaid.find("weights") != std::string::npos || engineSaid.find("model") != std::string::npos)
    cause = "缺少人脸识别模型文件（请重新安装 Velmora）。";
  std::string message = "离线引擎启动后立即退出了。" + cause;
  if (!engineSaid.empty()) message += "\n引擎的说明：" + engineSaid;
  return message + "\n详情见日志文件 " + log.string();
}

}  // namespace

bool answersOnLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    connected =
        ::poll(&waiting, 1, 500) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  ::close(fd);
  return connected;
}

OfflineEngine::OfflineEngine(EngineSetup setup) : setup_(std::move(setup)) {}

OfflineEngine::~OfflineEngine() { release(); }

EngineStart OfflineEngine::ensureRunning(int port) {
  std::string problem;
  if (!makeDataDir(setup_.dataDir, problem)) return failed(port, problem);
  if (usersLock_ < 0) {
    usersLock_ = openLockFile(file("engine.users"));
    const auto deadline = Clock::now() + kStopTimeout + kStopTimeout;
    if (usersLock_ >= 0) waitForLock(usersLock_, LOCK_SH, deadline, cancelled_);
  }
  // One program at a time checks for the engine and starts it.
  const int startLock = openLockFile(file("engine.lock"));
  const auto deadline = Clock::now() + kStartTimeout + kStopTimeout;
  if (startLock < 0 || !waitForLock(startLock, LOCK_EX, deadline, cancelled_)) {
    if (startLock >= 0) ::close(startLock);
    return failed(
        port, "另一个 Velmora 正在启动离线引擎，但它一直没有启动完成。\n详情见日志文件 " + setup_.logFile().string());
  }
  EngineStart result =
      answersOnLoopback(port) ? EngineStart{EngineStart::Outcome::AlreadyRunning, port, {}} : startAndWait(port);
  ::close(startLock);
  return result;
}

EngineStart OfflineEngine::startAndWait(int port) {
  if (setup_.executable.empty())
    return failed(port,
                  "找不到离线引擎程序 velmora-engine，它应当和 Velmora 装在同一个文件夹里。请重新安装 Velmora，"
                  "或者在 config.ini 中改用云服务。");
  const std::uintmax_t logStart = sizeOf(setup_.logFile());
  std::string problem;
  const pid_t pid = spawnEngine(setup_, port, problem);
  if (pid == 0) return failed(port, problem);
  // Written at once, so that an engine left behind by a program killed while
  // it waits is stopped by the next program that uses it.
  writePidFile(file("engine.pid"), pid);

  const auto deadline = Clock::now() + kStartTimeout;
  while (!answersOnLoopback(port)) {
    std::error_code ec;
    if (childEnded(pid)) {
      fs::remove(file("engine.pid"), ec);
      return failed(port, endedAtOnceMessage(port, lastLogLine(setup_.logFile(), logStart), setup_.logFile()));
    }
    if (Clock::now() > deadline) {
      stopEngine(pid);
      fs::remove(file("engine.pid"), ec);
      return failed(port, "离线引擎在 " + std::to_string(kStartTimeout.count()) +
                              " 秒内没有应答，已将它停止。\n详情见日志文件 " + setup_.logFile().string());
    }
    // The program ends before its engine answered: release() stops the
    // engine, which engine.pid names.
    if (cancelled_) return failed(port, "离线引擎的启动已取消。");
    std::this_thread::sleep_for(kPoll);
  }
  return EngineStart{EngineStart::Outcome::Started, port, {}};
}

void OfflineEngine::cancelStart() { cancelled_ = true; }

void OfflineEngine::release() {
  if (usersLock_ < 0) return;
  // Nobody else holds engine.users: this is the last program using the engine.
  if (::flock(usersLock_, LOCK_EX | LOCK_NB) == 0) {
    const pid_t pid = readPidFile(file("engine.pid"));
    if (isRunningEngine(pid)) stopEngine(pid);
    std::error_code ec;
    fs::remove(file("engine.pid"), ec);
  }
  ::close(usersLock_);
  usersLock_ = -1;
}

}  // namespace velmora
