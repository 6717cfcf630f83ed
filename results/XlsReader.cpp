/*
 * Finds the separate xls reader program and runs it as a child process, with the path and the read
 * limits as arguments, then decodes the records in its output. The result is accepted only on exit
 * status 0 with output that decodes as one complete result. Every other ending is turned into a
 * reason by reasonOf.
 */
#include "results/XlsReader.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/ChildProcess.h"
#include "common/ExecutableFolder.h"
#include "results/SheetTransfer.h"

namespace velmora {
namespace {

bool isProgram(const std::filesystem::path& path) { return ::access(path.c_str(), X_OK) == 0; }

std::string reasonOf(const ChildOutput& run) {
  switch (run.ending) {
    case ChildOutput::Ending::NotStarted:
      return std::string("无法启动 xls 读取程序 ") + kXlsReaderProgram;
    case ChildOutput::Ending::TimedOut:
      return "读取 xls 工作簿超时，文件可能已损坏";
    case ChildOutput::Ending::TooMuchOutput:
      return "xls 工作簿内容过多，无法读取";
    case ChildOutput::Ending::Killed:
    // A crash, a non-zero exit and a status-0 run whose output does not decode all get the same
    // damaged-book reason.
    case ChildOutput::Ending::Exited:
      break;
  }
  return "xls 工作簿已损坏或格式不受支持（读取时出错）";
}

}  // namespace

std::optional<std::string> findXlsReaderProgram() {
  // A non-empty VELMORA_XLS_READER is the only place tried; if it is not executable, no other
  // folder is searched.
  if (const char* chosen = std::getenv("VELMORA_XLS_READER"); chosen && *chosen)
    return isProgram(chosen) ? std::optional<std::string>(chosen) : std::nullopt;
  std::vector<std::filesystem::path> places;
  if (std::optional<std::filesystem::path> self = executableFolder()) places.push_back(*self);
  places.emplace_back(VELMORA_INSTALL_BINDIR);
  places.emplace_back(VELMORA_INSTALL_LIBEXECDIR);
  for (const auto& place : places)
    if (isProgram(place / kXlsReaderProgram)) return (place / kXlsReaderProgram).string();
  return std::nullopt;
}

Result<SheetGrid> readXlsFirstSheet(const std::string& path, const ReadLimits& limits) {
  const std::optional<std::string> program = findXlsReaderProgram();
  if (!program) return Failure{std::string("找不到 xls 读取程序 ") + kXlsReaderProgram};
  const ChildOutput run =
      runChildProcess({*program, path, std::to_string(limits.columns), std::to_string(limits.maxRows),
                       std::to_string(limits.maxReaderMemoryBytes), std::to_string(limits.maxReadSeconds)},
                      std::chrono::seconds(limits.maxReadSeconds), limits.maxTotalBytes);
  if (run.ending == ChildOutput::Ending::Exited && run.exitStatus == 0) {
    // A decoded result may itself be a Failure carried by an 'E' record, and it is returned as it
    // is.
    if (auto result = decodeSheetResult(run.output, limits)) return std::move(*result);
  }
  return Failure{reasonOf(run)};
}

}  // namespace velmora
