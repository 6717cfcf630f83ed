#include "text/Codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace velmora {

namespace {

// What a conversion does with input it cannot convert: the number of bytes
// that go (at least one), and the text written in their place. Without a
// length the conversion gives up instead.
struct Unconvertible {
  std::size_t (*length)(std::string_view rest);
  std::string_view substitute;
};

constexpr Unconvertible kGiveUp{nullptr, ""};

// The default: the byte that cannot start a character is skipped.
constexpr Unconvertible kSkipByte{[](std::string_view) -> std::size_t { return 1; }, ""};

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

char16_t utf16UnitAt(std::string_view bytes, std::size_t pos) {
  return static_cast<char16_t>(static_cast<unsigned char>(bytes[pos]) |
                               (static_cast<unsigned char>(bytes[pos + 1]) << 8));
}

// The byte length of the UTF-16 (little endian) character at the start of
// rest: a surrogate pair counts as one character.
std::size_t utf16CharLength(std::string_view rest) {
  if (rest.size() >= 4 && isHighSurrogate(utf16UnitAt(rest, 0)) && isLowSurrogate(utf16UnitAt(rest, 2))) return 4;
  return 2;
}

// Code page 936 as the platform converts to it: each character it cannot
// hold, and each unpaired surrogate, becomes one "?".
constexpr Unconvertible kQuestionMarkPerChar{utf16CharLength, "?"};

// One iconv descriptor per conversion, closed when the conversion is done.
class Converter {
 public:
  Converter(const char* from, const char* to) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // policy says what replaces input that cannot be converted, and how much of
  // the input that is; nothing when it says to give up.
  std::optional<std::string> run(std::string_view input, const Unconvertible& policy) {
    // Back to the initial shift state, whatever the last use left.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.resize(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t written = 0;
    while (inLeft > 0) {
      char* outPtr = out.data() + written;
      std::size_t outLeft = out.size() - written;
      const std::size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
      written = out.size() - outLeft;
      if (rc != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
      } else {
        // EILSEQ or EINVAL: replace what cannot be converted and go on after it.
        if (policy.length == nullptr) return std::nullopt;
        const std::size_t skipped = std::min(policy.length({in, inLeft}), inLeft);
        out.resize(std::max(out.size(), written + policy.substitute.size()));
        out.replace(written, policy.substitute.size(), policy.substitute);
        written += policy.substitute.size();
        in += skipped;
        inLeft -= skipped;
      }
    }
    // Flush any shift state.
    for (;;) {
      char* outPtr = out.data() + written;
      std::size_t outLeft = out.size() - written;
      if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
        written = out.size() - outLeft;
        break;
      }
      if (errno != E2BIG) break;
      out.resize(out.size() * 2);
    }
    out.resize(written);
    return out;
  }

 private:
  iconv_t cd_;
};

template <typename Char>
std::basic_string<Char> fromBytes(const std::string& bytes) {
  std::basic_string<Char> result(bytes.size() / sizeof(Char), Char{});
  std::memcpy(result.data(), bytes.data(), result.size() * sizeof(Char));
  return result;
}

template <typename Char>
std::string_view asBytes(std::basic_string_view<Char> text) {
  return {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(Char)};
}

constexpr const char* kUtf16 = "UTF-16LE";

// Opening a descriptor loads glibc's conversion module each time, which costs
// far more than converting a short text; each thread keeps the descriptors it
// has opened (a descriptor must not be shared between threads).
Converter* cachedConverter(const char* from, const char* to) {
  thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<Converter>> converters;
  auto& slot = converters[{from, to}];
  if (!slot) slot = std::make_unique<Converter>(from, to);
  return slot->valid() ? slot.get() : nullptr;
}

std::optional<std::string> convert(std::string_view input, const char* from, const char* to,
                                   const Unconvertible& policy) {
  if (input.empty()) return std::string();
  Converter* converter = cachedConverter(from, to);
  if (!converter) return std::string();
  return converter->run(input, policy);
}

// One UTF-8 sequence: the code point it encodes and its byte length.
struct Utf8Sequence {
  char32_t code;
  std::size_t length;
};

// The well-formed sequence at bytes[pos], if there is one. Surrogate code
// points are let through: the script engine writes a character beyond the
// BMP as two of them, and the caller pairs them.
std::optional<Utf8Sequence> utf8SequenceAt(std::string_view bytes, std::size_t pos) {
  if (pos >= bytes.size()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  const std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
  if (length == 0 || pos + length > bytes.size()) return std::nullopt;
  char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[pos + k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF) return std::nullopt;  // overlong or beyond Unicode
  return Utf8Sequence{code, length};
}

void appendUtf16(std::u16string& out, char32_t code) {
  if (code < 0x10000) {
    out += static_cast<char16_t>(code);
    return;
  }
  code -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (code >> 10));
  out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
}

}  // namespace

std::string convertEncoding(std::string_view input, const char* from, const char* to) {
  return *convert(input, from, to, kSkipByte);
}

std::u16string utf8ToUtf16(std::string_view utf8) {
  constexpr char16_t kReplacement = u'\uFFFD';
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const auto sequence = utf8SequenceAt(utf8, pos);
    if (!sequence) {
      // The lead byte and the continuation bytes after it are one broken
      // sequence.
      out += kReplacement;
      ++pos;
      while (pos < utf8.size() && (static_cast<unsigned char>(utf8[pos]) & 0xC0) == 0x80) ++pos;
      continue;
    }
    if (isHighSurrogate(sequence->code)) {
      const auto low = utf8SequenceAt(utf8, pos + sequence->length);
      if (low && isLowSurrogate(low->code)) {
        out += static_cast<char16_t>(sequence->code);
        out += static_cast<char16_t>(low->code);
        pos += sequence->length + low->length;
        continue;
      }
    }
    const bool loneSurrogate = isHighSurrogate(sequence->code) || isLowSurrogate(sequence->code);
    appendUtf16(out, loneSurrogate ? kReplacement : sequence->code);
    pos += sequence->length;
  }
  return out;
}

Text utf8ToGbk(std::string_view utf8) {
  // Text that converts as a whole, by far the usual case, takes one pass.
  if (auto whole = convert(utf8, "UTF-8", "CP936", kGiveUp)) return *std::move(whole);
  return utf16ToGbk(utf8ToUtf16(utf8));
}
std::string gbkToUtf8(std::string_view gbk) { return convertEncoding(gbk, "CP936", "UTF-8"); }
Text utf8ToGb18030(std::string_view utf8) { return convertEncoding(utf8, "UTF-8", "GB18030"); }
std::string gb18030ToUtf8(std::string_view text) { return convertEncoding(text, "GB18030", "UTF-8"); }

std::u16string gbkToUtf16(std::string_view gbk) { return fromBytes<char16_t>(convertEncoding(gbk, "CP936", kUtf16)); }
Text utf16ToGbk(std::u16string_view utf16) { return *convert(asBytes(utf16), kUtf16, "CP936", kQuestionMarkPerChar); }
std::string utf16ToUtf8(std::u16string_view utf16) { return convertEncoding(asBytes(utf16), kUtf16, "UTF-8"); }

}  // namespace velmora
