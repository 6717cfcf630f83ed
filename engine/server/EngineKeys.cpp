/*
 * Makes, stores and reads back the engine's three keys. loadOrCreate writes fresh keys only when
 * the file is absent, then always reads the file, so whichever engine created it first decides the
 * keys; loadShared adds a permission check before doing the same.
 */
#include "engine/server/EngineKeys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace velmora::engine {

namespace {

// Each draw from the source supplies up to eight hex digits, lowest nibble first, so 24 digits
// take three draws and 32 take four.
std::string randomHex(std::random_device& source, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  while (static_cast<int>(text.size()) < digits) {
    unsigned value = source();
    for (int i = 0; i < 8 && static_cast<int>(text.size()) < digits; ++i, value >>= 4) text += kHex[value & 0xF];
  }
  return text;
}

// The first line starting with "name=" wins, and a trailing carriage return is dropped so CRLF
// files read the same; an absent name gives empty text, which loadOrCreate treats as an incomplete
// file.
std::string valueOf(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  }
  return {};
}

// Writes the keys to a new file only its owner can read; O_EXCL so that two
// engines starting at once cannot both write different keys.
Result<void> writeKeys(const std::string& file, const EngineKeys& keys) {
  // Mode 0600 applies only when this call creates the file; an existing file is left untouched.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    if (errno == EEXIST) return {};  // another engine made them first: use those
    return Failure{"cannot create " + file + ": " + std::strerror(errno)};
  }
  const std::string text =
      "api_key=" + keys.apiKey + "\nsecret_key=" + keys.secretKey + "\naccess_token=" + keys.accessToken + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  // A short write or failed fsync removes the file so the next start generates keys again instead
  // of finding a partial file.
  if (!written) {
    ::unlink(file.c_str());
    return Failure{"cannot write " + file};
  }
  return {};
}

}  // namespace

EngineKeys EngineKeys::generate() {
  std::random_device source;
  return {randomHex(source, 24), randomHex(source, 32),
          "24." + randomHex(source, 32) + ".2592000.1700000000.282335-velmora"};
}

Result<EngineKeys> EngineKeys::loadShared(const std::string& file) {
  struct stat info {};
  // Any group or other permission bit refuses the file: mode 0644 masks to 0044 and is reported as
  // "0644". A file that does not exist passes on to loadOrCreate, which creates it with mode 0600.
  if (::stat(file.c_str(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return Failure{"refusing the keys file " + file + ": users other than its owner may read or write it (mode " +
                   mode + "); make it readable by its owner only (chmod 600 " + file + ")"};
  }
  return loadOrCreate(file);
}

Result<EngineKeys> EngineKeys::loadOrCreate(const std::string& file) {
  struct stat info {};
  // After writeKeys succeeds, or finds the file already made by another engine, the keys are read
  // from the file, never from what was generated.
  if (::stat(file.c_str(), &info) != 0) {
    const Result<void> written = writeKeys(file, generate());
    if (!written) return Failure{written.error()};
  }

  std::ifstream in(file, std::ios::binary);
  if (!in) return Failure{"cannot read " + file};
  std::ostringstream text;
  text << in.rdbuf();
  EngineKeys keys{valueOf(text.str(), "api_key"), valueOf(text.str(), "secret_key"),
                  valueOf(text.str(), "access_token")};
  if (keys.apiKey.empty() || keys.secretKey.empty() || keys.accessToken.empty()) {
    return Failure{file + " does not hold api_key, secret_key and access_token; remove it to make new keys"};
  }
  return keys;
}

}  // namespace velmora::engine
