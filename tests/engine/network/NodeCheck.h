#pragma once
// Runs a Node check tool of tools/ on face chips and compares what it prints
// with the engine's own numbers, for the tests that check the engine's
// networks against other implementations.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "TempFolder.h"
#include "engine/common/Json.h"
#include "engine/network/FaceChip.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace velmora::engine::testing {

inline std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct CommandResult {
  int exitCode = -1;
  std::string output;
};

inline CommandResult runCommand(const std::string& command) {
  CommandResult result;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), [](FILE*) { return 0; });
  if (!pipe) return result;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) result.output.append(buffer, got);
  const int status = pclose(pipe.release());
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct NamedChip {
  std::string name;
  FaceChip chip;
};

// Runs `command` with one file per chip appended (its raw RGB bytes) and
// gives the JSON array it prints, one entry per chip; a failed run or other
// output is a test failure, and gives nothing.
inline std::optional<Json> referenceOutputs(const std::string& command, const std::vector<NamedChip>& chips) {
  TempFolder folder;
  std::string withChips = command;
  for (std::size_t i = 0; i < chips.size(); ++i) {
    const std::string bytes(chips[i].chip.rgb.begin(), chips[i].chip.rgb.end());
    withChips += " " + shellQuoted(folder.write("chip" + std::to_string(i) + ".rgb", bytes).string());
  }
  const std::filesystem::path errors = folder.path() / "stderr.txt";
  const CommandResult node = runCommand(withChips + " 2>" + shellQuoted(errors.string()));
  if (node.exitCode != 0) {
    ADD_FAILURE() << "the check tool failed: " << readFile(errors);
    return std::nullopt;
  }
  std::optional<Json> reference = Json::parse(node.output);
  if (!reference || !reference->isArray() || reference->size() != chips.size()) {
    ADD_FAILURE() << "the check tool printed: " << node.output.substr(0, 500);
    return std::nullopt;
  }
  return reference;
}

// Each chip's numbers by `ours` against the reference's, every component
// within `tolerance`; gives the largest difference seen.
inline double compareWithReference(const std::vector<NamedChip>& chips, const Json& reference,
                                   const std::function<std::vector<float>(const FaceChip&)>& ours, double tolerance) {
  double largest = 0.0;
  for (std::size_t i = 0; i < chips.size(); ++i) {
    const std::vector<float> mine = ours(chips[i].chip);
    const Json& theirs = reference[i];
    if (theirs.size() != mine.size()) {
      ADD_FAILURE() << chips[i].name << ": " << theirs.size() << " numbers from the tool, " << mine.size() << " ours";
      continue;
    }
    std::size_t worst = 0;
    for (std::size_t k = 1; k < mine.size(); ++k) {
      if (std::abs(mine[k] - theirs[k].number()) > std::abs(mine[worst] - theirs[worst].number())) worst = k;
    }
    const double difference = std::abs(mine[worst] - theirs[worst].number());
    largest = std::max(largest, difference);
    EXPECT_LE(difference, tolerance) << chips[i].name << ", component " << worst << ": ours " << mine[worst]
                                     << ", theirs " << theirs[worst].number();
  }
  std::printf("largest component difference over %zu chips: %.3g\n", chips.size(), largest);
  return largest;
}

}  // namespace velmora::engine::testing
