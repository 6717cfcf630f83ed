// Runs velmora with options as a user would, without a display: an option
// that opened the window (or only made the toolkit) would fail there.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string readWhole(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ProgramRun runProgram(const std::string& arguments) {
  const fs::path base = fs::temp_directory_path() / ("velmora-command-line-" + std::to_string(::getpid()));
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb " + std::string(VELMORA_PROGRAM) +
                              " " + arguments + " > " + base.string() + ".out 2> " + base.string() + ".err";
  const int status = std::system(command.c_str());
  ProgramRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readWhole(base.string() + ".out");
  run.err = readWhole(base.string() + ".err");
  fs::remove(base.string() + ".out");
  fs::remove(base.string() + ".err");
  return run;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CommandLine, AnswersWithoutOpeningTheWindow) {
  const struct {
    const char* arguments;
    int status;
    const char* out;  // a part of standard output; "" when it must be empty
    const char* err;  // a part of standard error; "" when it must be empty
  } cases[] = {
      {"--help", 0, "Usage: velmora [OPTION]", ""},
      {"-h", 0, "--config-path", ""},
      {"--version", 0, "velmora 1.2\n", ""},
      {"-style Fusion --version", 0, "velmora 1.2\n", ""},  // the toolkit's own options pass
      {"--config-path", 0, "config.ini\n", ""},
      {"--versoin", 2, "", "velmora: unknown option '--versoin'\nUsage: velmora"},
      {"photos/", 2, "", "unexpected argument 'photos/'"},
      {"-platform", 2, "", "option '-platform' needs a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProgramRun run = runProgram(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (*c.out) EXPECT_TRUE(contains(run.out, c.out)) << run.out;
    else EXPECT_EQ(run.out, "");
    if (*c.err) EXPECT_TRUE(contains(run.err, c.err)) << run.err;
    else EXPECT_EQ(run.err, "");
  }
}

}  // namespace
