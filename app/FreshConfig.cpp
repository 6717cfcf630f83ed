/*
 * Makes sure config.ini exists and can be read before the program reads it. When the file is
 * missing, prepareConfig creates its folder and asks the engine executable for its key pair. It
 * then writes the scrambled keys, the loopback Host and threshold 80 into a .new file, which
 * replaces config.ini by rename. Each failing step leaves a message for the user and skips the
 * steps after it; a file already there is only checked for read access.
 */
#include "app/FreshConfig.h"

#include <unistd.h>

#include <QStringList>

#include "app/config/ConfigFile.h"
#include "app/config/KeyScramble.h"
#include "common/ChildProcess.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr int kFreshThreshold = 80;
constexpr int kKeysTimeoutMs = 10000;
constexpr std::size_t kKeysOutputLimit = 64 * 1024;

struct EngineKeyPair {
  std::string apiKey;
  std::string secretKey;
};

// The engine's key pair, as `velmora-engine --print-keys` gives it (made on
// first use in its data folder); what it says on failure becomes the problem.
bool readEngineKeys(const EngineSetup& engine, EngineKeyPair& keys, std::string& problem) {
  if (engine.executable.empty()) {
    problem = "找不到离线引擎程序 velmora-engine，无法准备 config.ini。请重新安装 Velmora。";
    return false;
  }
  const ChildOutput printed =
      runChildProcess({engine.executable.string(), "--print-keys", "--data-dir", engine.dataDir.string()},
                      std::chrono::milliseconds(kKeysTimeoutMs), kKeysOutputLimit, true);
  // The first output line is taken as the API key and the second as the secret key, each trimmed;
  // any further lines are ignored.
  const QStringList lines = QString::fromStdString(printed.output).split(QLatin1Char('\n'));
  // Any ending other than a normal exit with status 0, or a blank key line, fails, and the
  // engine's own output goes into the message.
  if (printed.ending != ChildOutput::Ending::Exited || printed.exitStatus != 0 || lines.size() < 2 ||
      lines[0].trimmed().isEmpty() || lines[1].trimmed().isEmpty()) {
    problem = "离线引擎没能给出它的密钥：" + QString::fromStdString(printed.output).trimmed().toStdString() +
              "\n（引擎的数据文件夹：" + engine.dataDir.string() + "）";
    return false;
  }
  keys = {lines[0].trimmed().toStdString(), lines[1].trimmed().toStdString()};
  return true;
}

// Writes the whole file beside its place first and moves it there in one
// step, so a failure never leaves a config.ini with only some of the keys.
bool writeFreshFile(const fs::path& config, const EngineKeyPair& keys, int port, std::string& problem) {
  const fs::path partial = config.string() + ".new";
  const ConfigFile fresh(partial);
  std::error_code ec;
  // A leftover .new from an earlier attempt is removed first, so the new file holds only the four
  // values written below.
  fs::remove(partial, ec);
  // The chain stops at the first value that fails to write.
  const bool written = fresh.setValue(ConfigFile::kApiKey, scrambleKey(keys.apiKey, kKeyPassPhrase)) &&
                       fresh.setValue(ConfigFile::kSecretKey, scrambleKey(keys.secretKey, kKeyPassPhrase)) &&
                       fresh.setValue(ConfigFile::kHost, "http://127.0.0.1:" + std::to_string(port)) &&
                       fresh.setValue(ConfigFile::kThreshold, std::to_string(kFreshThreshold));
  if (written) fs::rename(partial, config, ec);
  if (written && !ec) return true;
  fs::remove(partial, ec);
  problem = "无法写入配置文件 " + config.string() + "（文件夹不可写）。";
  return false;
}

}  // namespace

std::string prepareConfig(const fs::path& config, const EngineSetup& engine) {
  std::error_code ec;
  // With an error code, fs::status does not throw; a missing file reads as neither a folder nor an
  // existing file.
  const fs::file_status status = fs::status(config, ec);
  if (fs::is_directory(status))
    return "配置文件 " + config.string() + " 是一个文件夹，不是文件。请把它移走后重新启动 Velmora。";
  if (fs::exists(status)) {
    if (::access(config.c_str(), R_OK) != 0) return "无法读取配置文件 " + config.string() + "（没有读取权限）。";
    return {};
  }
  // create_directories reports no error for a folder that is already there; the is_directory check
  // confirms that the parent really is a folder.
  if (fs::create_directories(config.parent_path(), ec); ec || !fs::is_directory(config.parent_path()))
    return "无法创建配置文件夹 " + config.parent_path().string() + (ec ? "：" + ec.message() : std::string()) + "。";
  std::string problem;
  EngineKeyPair keys;
  if (!readEngineKeys(engine, keys, problem) || !writeFreshFile(config, keys, engine.freshPort, problem))
    return problem;
  return {};
}

}  // namespace velmora
