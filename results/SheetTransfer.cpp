/*
 * Turns a sheet result into a flat byte stream and back, so that a reader in another process can
 * hand its result over. The stream is a series of records, each starting with a one-byte tag: a
 * 'C' with row, column and text for each cell that is not empty, followed by a final 'K'; or a
 * single 'E' with the error text. Numbers are 4 bytes little-endian, and each text is prefixed by
 * its length. Decoding returns no value for a stream that is cut short, has an unknown tag, has
 * bytes after its end, or holds a cell outside the limits, which keeps a broken stream apart from
 * a reported failure.
 */
#include "results/SheetTransfer.h"

#include <cstdint>

namespace velmora {
namespace {

void appendNumber(std::string& out, std::uint32_t value) {
  // Least significant byte first: 0x01020304 is written as 04 03 02 01.
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void appendText(std::string& out, std::string_view text) {
  appendNumber(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

// Takes record fields off the front of the bytes; every take fails once the
// bytes run short.
class RecordReader {
 public:
  explicit RecordReader(std::string_view bytes) : rest_(bytes) {}

  bool atEnd() const { return rest_.empty(); }

  std::optional<char> tag() {
    if (rest_.empty()) return std::nullopt;
    const char value = rest_.front();
    rest_.remove_prefix(1);
    return value;
  }

  std::optional<std::uint32_t> number() {
    if (rest_.size() < 4) return std::nullopt;
    std::uint32_t value = 0;
    // Reads bytes 3 down to 0, the reverse of appendNumber's order.
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(rest_[i]);
    rest_.remove_prefix(4);
    return value;
  }

  std::optional<std::string_view> text() {
    const auto length = number();
    // The returned view points into the decoded bytes, so those bytes must outlive it.
    if (!length || *length > rest_.size()) return std::nullopt;
    const std::string_view value = rest_.substr(0, *length);
    rest_.remove_prefix(*length);
    return value;
  }

 private:
  std::string_view rest_;
};

}  // namespace

std::string encodeSheetResult(const Result<SheetGrid>& result) {
  std::string out;
  if (!result) {
    out += 'E';
    appendText(out, result.error());
    return out;
  }
  const auto& rows = result->rows;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (std::size_t column = 0; column < rows[row].size(); ++column) {
      // Blank cells are skipped; set re-creates them as blanks on decoding, and trailing blank
      // rows simply do not come back, which cell() treats the same.
      if (rows[row][column].empty()) continue;
      out += 'C';
      appendNumber(out, static_cast<std::uint32_t>(row));
      appendNumber(out, static_cast<std::uint32_t>(column));
      appendText(out, rows[row][column]);
    }
  }
  out += 'K';
  return out;
}

std::optional<Result<SheetGrid>> decodeSheetResult(std::string_view bytes, const ReadLimits& limits) {
  RecordReader reader(bytes);
  SheetGrid sheet;
  while (const auto tag = reader.tag()) {
    // 'K' counts only as the last byte; anything after it rejects the stream.
    if (*tag == 'K') return reader.atEnd() ? std::optional<Result<SheetGrid>>(std::move(sheet)) : std::nullopt;
    if (*tag == 'E') {
      const auto error = reader.text();
      if (!error || !reader.atEnd()) return std::nullopt;
      return Result<SheetGrid>(Failure{std::string(*error)});
    }
    if (*tag != 'C') return std::nullopt;
    const auto row = reader.number();
    const auto column = reader.number();
    const auto text = reader.text();
    // Once one take runs short, every later take fails as well, so checking text also covers row
    // and column before they are read. The limits keep a stray row number from growing the grid
    // without bound.
    if (!text || *row >= limits.maxRows || *column >= limits.columns) return std::nullopt;
    sheet.set(*row, *column, std::string(*text));
  }
  return std::nullopt;  // the bytes ended before the result did
}

}  // namespace velmora
