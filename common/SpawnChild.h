#pragma once
// The one way the program starts another program: posix_spawn with standard
// input from /dev/null, standard output and error where the caller says
// (/dev/null by default), default signal handling and nothing blocked, the
// program's environment with the caller's defaults added where a variable is
// not set, and optionally a session of its own (so that it outlives a
// terminal's Ctrl+C aimed at this program).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace velmora {

struct ChildSetup {
  int outputFd = -1;  // standard output; -1: /dev/null
  int errorFd = -1;   // standard error; -1: /dev/null
  bool ownSession = false;
  // "NAME=value" entries, each used only when NAME is not set already.
  std::vector<std::string> environmentDefaults;
};

// Starts arguments[0] with arguments; its process id, or -1 with errno's
// value in error when it could not be started.
inline pid_t spawnChild(const std::vector<std::string>& arguments, const ChildSetup& setup, int& error) {
  error = EINVAL;
  if (arguments.empty()) return -1;
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> defaults = setup.environmentDefaults;
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry(*variable);
    std::erase_if(defaults, [entry](const std::string& wanted) {
      const std::string_view name = std::string_view(wanted).substr(0, wanted.find('=') + 1);
      return entry.starts_with(name);
    });
    environment.push_back(*variable);
  }
  for (std::string& wanted : defaults) environment.push_back(wanted.data());
  environment.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (setup.outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, setup.outputFd, STDOUT_FILENO);
  else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (setup.errorFd >= 0) posix_spawn_file_actions_adddup2(&actions, setup.errorFd, STDERR_FILENO);
  else posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (setup.ownSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attributes, flags);

  pid_t pid = -1;
  error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environment.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

}  // namespace velmora
