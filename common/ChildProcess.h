#pragma once
// Runs a program as a child process and collects what it writes to its
// standard output, within a time limit and an output limit. The child gets no
// standard input and its error output goes nowhere (or into the output, when
// asked); it is killed when it runs out of time or writes too much. Used to
// keep a crash-prone parser out of the program's own process, and to ask the
// offline engine for its keys. Started the one way (common/SpawnChild.h).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/SpawnChild.h"

namespace velmora {

struct ChildOutput {
  enum class Ending {
    Exited,         // exitStatus holds the status it exited with
    Killed,         // ended by a signal (a crash, or a limit it set itself)
    TimedOut,       // killed after the time limit
    TooMuchOutput,  // killed after writing more than the output limit
    NotStarted,     // the program could not be run
  };
  Ending ending = Ending::NotStarted;
  int exitStatus = -1;
  std::string output;
};

// arguments[0] is the program's path.
namespace child_process_detail {

// Both ends of a pipe, closed when it goes.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
      read = ends[0];
      write = ends[1];
      // Room for a whole sheet of a few thousand rows, so that the child
      // writes it in one go instead of waiting for this process to be
      // scheduled after every 64 KB (best effort: the system may refuse).
      fcntl(write, F_SETPIPE_SZ, 1 << 20);
    }
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Starts the program with the pipe's write end as its standard output (and
// its error output too when asked); -1 when it cannot be started.
inline pid_t spawnWithOutput(const std::vector<std::string>& arguments, int outputFd, bool errorsToOutput) {
  int error = 0;
  ChildSetup setup;
  setup.outputFd = outputFd;
  if (errorsToOutput) setup.errorFd = outputFd;
  return spawnChild(arguments, setup, error);
}

inline int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Waits until the child ends or the deadline passes; nothing when it passed.
inline std::optional<int> waitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  while (true) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) return 0;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace child_process_detail

inline ChildOutput runChildProcess(const std::vector<std::string>& arguments, std::chrono::milliseconds timeLimit,
                                   std::size_t maxOutputBytes, bool errorsToOutput = false) {
  using namespace child_process_detail;
  ChildOutput result;
  Pipe pipe;
  if (arguments.empty() || pipe.read < 0) return result;
  const pid_t pid = spawnWithOutput(arguments, pipe.write, errorsToOutput);
  if (pid < 0) return result;
  pipe.closeWrite();  // the read end sees the end of output once the child's copy goes

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeLimit;
  std::optional<ChildOutput::Ending> stopped;
  std::vector<char> buffer(std::size_t{1} << 20);
  while (!stopped) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      stopped = ChildOutput::Ending::TimedOut;
      break;
    }
    pollfd wanted{pipe.read, POLLIN, 0};
    const int ready = poll(&wanted, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) stopped = ChildOutput::Ending::Killed;
    if (ready <= 0) continue;
    const ssize_t got = ::read(pipe.read, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // end of output
    result.output.append(buffer.data(), static_cast<std::size_t>(got));
    if (result.output.size() > maxOutputBytes) stopped = ChildOutput::Ending::TooMuchOutput;
  }
  // A child that closed its output but goes on is stopped at the deadline too.
  std::optional<int> ended = stopped ? std::nullopt : waitUntil(pid, deadline);
  if (!stopped && !ended) stopped = ChildOutput::Ending::TimedOut;
  if (stopped) {
    kill(pid, SIGKILL);
    ended = waitFor(pid);
  }
  const int status = *ended;
  if (stopped) {
    result.ending = *stopped;
    result.output.clear();
  } else if (WIFEXITED(status)) {
    result.ending = ChildOutput::Ending::Exited;
    result.exitStatus = WEXITSTATUS(status);
  } else {
    result.ending = ChildOutput::Ending::Killed;
  }
  return result;
}

}  // namespace velmora
