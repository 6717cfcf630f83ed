// config.ini reading and writing. The input is a document, then the section,
// key and value to set, and a second key of that section to watch, separated
// by zero bytes. Setting a value that is accepted must read back as itself
// (blanks around it aside, which the reader drops), and must leave the other
// key's value as it was.
#include "app/config/IniDocument.h"
#include "fuzz/FuzzCheck.h"

namespace {

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool sameName(std::string_view a, std::string_view b) {
  a = trimmed(a);
  b = trimmed(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::Fields fields(data, size);
  const std::string_view content = fields.next();
  const std::string_view section = fields.next();
  const std::string_view key = fields.next();
  const std::string_view value = fields.next();
  const std::string_view otherKey = fields.next();

  velmora::IniDocument document{std::string(content)};
  const auto otherBefore = document.value(section, otherKey);
  if (!document.setValue(section, key, value)) {
    FUZZ_CHECK(document.content() == content);
    return 0;
  }
  FUZZ_CHECK(document.value(section, key) == std::optional<std::string>(trimmed(value)));
  if (!sameName(key, otherKey)) FUZZ_CHECK(document.value(section, otherKey) == otherBefore);
  return 0;
}
