#pragma once
// Runs a program as a child process and collects what it writes to its
// standard output, within a time limit and an output limit. The child gets no
// standard input and its error output goes nowhere; it is killed when it runs
// out of time or writes too much. Used to keep a crash-prone parser out of
// the program's own process.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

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
ChildOutput runChildProcess(const std::vector<std::string>& arguments, std::chrono::milliseconds timeLimit,
                            std::size_t maxOutputBytes);

}  // namespace velmora
