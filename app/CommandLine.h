#pragma once
// The program's command line, answered before any window or toolkit exists:
//
//   velmora                 starts the program
//   velmora --config-path   prints the config.ini the program uses and exits
//   velmora --help          prints the usage and exits
//   velmora --version       prints the version and exits
//
// An option the program does not know is an error (exit status 2, with the
// usage on standard error). The toolkit's own options (-platform, -style,
// ...) pass through to it.
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct CommandLineAnswer {
  int exitStatus = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

// What the arguments (without the program name) ask for: an answer to print
// before exiting, or nothing when the program is to start. configPath is
// asked only for --config-path.
std::optional<CommandLineAnswer> readCommandLine(const std::vector<std::string>& arguments,
                                                 std::string (*configPath)());

// readCommandLine for main's arguments: prints the answer and returns the
// exit status, or returns nothing when the program is to start.
std::optional<int> answerCommandLine(int argc, char* argv[]);

}  // namespace velmora
