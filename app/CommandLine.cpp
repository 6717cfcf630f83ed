/*
 * Decides, before the toolkit starts, whether the arguments ask for help, the version or the
 * config path, or are only the toolkit's own options, which are let through. readCommandLine walks
 * the arguments in order and stops at the first one that settles the answer. answerCommandLine
 * feeds it main's arguments and prints the result. No answer means the caller goes on to start the
 * program.
 */
#include "app/CommandLine.h"

#include <cstdio>
#include <set>

#include "app/config/ConfigLocation.h"

namespace velmora {
namespace {

constexpr const char* kUsage =
    "Usage: velmora [OPTION]\n"
    "Checks, folder by folder, that photographs show one and the same person.\n"
    "\n"
    "  --config-path   print the config.ini the program uses and exit\n"
    "  --help          print this help and exit\n"
    "  --version       print the version and exit\n"
    "\n"
    "Without an option the program opens its window. See velmora(1).\n";

// The toolkit's own options that the program passes on, with and without a
// value; each may be written with one dash or two.
const std::set<std::string> kToolkitOptionsWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin",   "qwindowgeometry", "qwindowtitle",
    "style",    "stylesheet",         "display",       "geometry", "session"};
const std::set<std::string> kToolkitFlags = {"reverse", "nograb", "dograb", "sync"};

// The option's name without its leading dashes; empty for an argument that
// is not an option.
std::string optionName(const std::string& argument) {
  // "--style" and "-style" both give "style"; "-", "--" and plain words give empty text.
  if (argument.size() < 2 || argument[0] != '-') return {};
  return argument.substr(argument[1] == '-' ? 2 : 1);
}

// Exit status 2, nothing on standard output, and on standard error the problem followed by the
// whole usage.
CommandLineAnswer usageError(const std::string& problem) { return {2, {}, "velmora: " + problem + "\n" + kUsage}; }

}  // namespace

std::optional<CommandLineAnswer> readCommandLine(const std::vector<std::string>& arguments,
                                                 std::string (*configPath)()) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") return CommandLineAnswer{0, kUsage, {}};
    if (argument == "--version") return CommandLineAnswer{0, "velmora " VELMORA_VERSION "\n", {}};
    if (argument == "--config-path") return CommandLineAnswer{0, configPath() + "\n", {}};
    const std::string name = optionName(argument);
    if (kToolkitFlags.count(name) != 0) continue;
    // The value is skipped without being read: "-style fusion --help" skips "fusion" and still
    // reaches --help, while "-style" as the last argument is an error.
    if (kToolkitOptionsWithValue.count(name) != 0) {
      if (++i == arguments.size()) return usageError("option '" + argument + "' needs a value");
      continue;
    }
    // "-platform=xcb" is not split at '=', so it counts as an unknown option.
    if (name.empty()) return usageError("unexpected argument '" + argument + "'");
    return usageError("unknown option '" + argument + "'");
  }
  return std::nullopt;
}

std::optional<int> answerCommandLine(int argc, char* argv[]) {
  // argv[0], the program name, is left out; an argc of zero gives no arguments.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::optional<CommandLineAnswer> answer =
      readCommandLine(arguments, [] { return configPathForProgramIn(runningExecutableFolder()).string(); });
  if (!answer) return std::nullopt;
  std::fputs(answer->out.c_str(), stdout);
  std::fputs(answer->err.c_str(), stderr);
  return answer->exitStatus;
}

}  // namespace velmora
