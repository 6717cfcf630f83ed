/*
 * Chooses a reader from a workbook's first bytes rather than its extension. Files with either zip
 * signature go to the xlsx reader and files with the OLE signature go to the xls reader; anything
 * else is refused. When the xls reader fails on an OLE file, the whole file is searched for an
 * encrypted-package stream name, so a password-protected xlsx gets its own reason instead of a
 * generic read failure.
 */
#include "results/WorkbookReader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "results/XlsReader.h"
#include "results/XlsxReader.h"

namespace velmora {
namespace {

constexpr std::string_view kZipMagic = "PK\x03\x04";
constexpr std::string_view kEmptyZipMagic = "PK\x05\x06";
constexpr std::string_view kOleMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

// An xlsx book saved with a password is an OLE compound file that holds the
// encrypted package in a stream of this name (stored in UTF-16LE).
bool holdsEncryptedPackage(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  static const std::string name = [] {
    std::string utf16;
    // Each character is followed by a zero byte, which gives the UTF-16LE form: "En" becomes 'E',
    // 0, 'n', 0.
    for (const char c : std::string_view("EncryptedPackage")) (utf16 += c) += '\0';
    return utf16;
  }();
  return bytes.find(name) != std::string::npos;
}

}  // namespace

Result<SheetGrid> readFirstSheet(const std::string& path, const ReadLimits& limits) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Failure{std::string("无法打开文件（") + std::strerror(errno) + "）"};
  char head[8] = {};
  file.read(head, sizeof head);
  // gcount() is below 8 for a shorter file, and a shorter view never equals a longer signature in
  // startsWith, so an empty file ends as "not a workbook".
  const std::string_view magic(head, static_cast<std::size_t>(file.gcount()));
  file.close();

  if (startsWith(magic, kZipMagic) || startsWith(magic, kEmptyZipMagic)) return readXlsxFirstSheet(path, limits);
  if (startsWith(magic, kOleMagic)) {
    Result<SheetGrid> result = readXlsFirstSheet(path, limits);
    if (!result && holdsEncryptedPackage(path)) return Failure{"工作簿受密码保护，无法读取"};
    return result;
  }
  return Failure{"文件不是 Excel 工作簿"};
}

}  // namespace velmora
