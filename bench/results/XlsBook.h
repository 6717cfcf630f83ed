#pragma once
// Writes a small Excel 97-2003 book (.xls): one worksheet of text and number
// cells as BIFF8 records (LABEL with UTF-16 text, NUMBER) in the "Workbook"
// stream of an OLE compound file. Only what a reader needs: no formats, no
// shared strings, no styles. The stream must reach 4096 bytes, the size from
// which a compound file keeps a stream in its regular sectors.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

namespace velmora::bench {

using XlsCell = std::variant<std::u16string, double>;
using XlsRow = std::vector<XlsCell>;

namespace xls {

inline void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}
inline void record(std::string& out, std::uint16_t type, const std::string& body) {
  put16(out, type);
  put16(out, static_cast<std::uint16_t>(body.size()));
  out += body;
}
inline std::string bof(std::uint16_t kind) {
  std::string body;
  put16(body, 0x0600);  // BIFF8
  put16(body, kind);
  put16(body, 0x0DBB);
  put16(body, 0x07CC);
  put32(body, 0);
  put32(body, 0x06);
  return body;
}

// The BIFF8 workbook stream: globals with one BOUNDSHEET, then the sheet.
inline std::string workbookStream(const std::vector<XlsRow>& rows) {
  std::string sheet;
  record(sheet, 0x0809, bof(0x0010));
  std::string dimensions;
  std::size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  put32(dimensions, 0);
  put32(dimensions, static_cast<std::uint32_t>(rows.size()));
  put16(dimensions, 0);
  put16(dimensions, static_cast<std::uint16_t>(columns));
  put16(dimensions, 0);
  record(sheet, 0x0200, dimensions);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      std::string body;
      put16(body, static_cast<std::uint16_t>(r));
      put16(body, static_cast<std::uint16_t>(c));
      put16(body, 0);  // XF
      if (const auto* text = std::get_if<std::u16string>(&rows[r][c])) {
        put16(body, static_cast<std::uint16_t>(text->size()));
        body += '\x01';  // UTF-16 characters
        for (const char16_t ch : *text) put16(body, ch);
        record(sheet, 0x0204, body);  // LABEL
      } else {
        const double value = std::get<double>(rows[r][c]);
        char bytes[8];
        std::memcpy(bytes, &value, 8);
        body.append(bytes, 8);
        record(sheet, 0x0203, body);  // NUMBER
      }
    }
  }
  record(sheet, 0x000A, {});

  const std::u16string name = u"Sheet1";
  std::string globals;
  record(globals, 0x0809, bof(0x0005));
  std::string codepage;
  put16(codepage, 1200);
  record(globals, 0x0042, codepage);
  const std::size_t boundSheetSize = 4 + 6 + 2 + name.size() * 2;
  const std::size_t sheetOffset = globals.size() + boundSheetSize + 4;  // then EOF
  std::string boundSheet;
  put32(boundSheet, static_cast<std::uint32_t>(sheetOffset));
  boundSheet += '\0';  // visible
  boundSheet += '\0';  // worksheet
  boundSheet += static_cast<char>(name.size());
  boundSheet += '\x01';
  for (const char16_t ch : name) put16(boundSheet, ch);
  record(globals, 0x0085, boundSheet);
  record(globals, 0x000A, {});
  return globals + sheet;
}

// One stream, "Workbook", in a version-3 compound file of 512-byte sectors:
// the stream's sectors, then one directory sector, then the FAT.
inline std::string compoundFile(const std::string& stream) {
  constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD;
  const std::uint32_t dataSectors = static_cast<std::uint32_t>((stream.size() + 511) / 512);
  std::uint32_t fatSectors = 1;
  while ((dataSectors + 1 + fatSectors + 127) / 128 > fatSectors) ++fatSectors;
  const std::uint32_t directory = dataSectors;

  std::string header;
  header += std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  header += std::string(16, '\0');
  put16(header, 0x003E);
  put16(header, 0x0003);
  put16(header, 0xFFFE);
  put16(header, 9);
  put16(header, 6);
  header += std::string(6, '\0');
  put32(header, 0);
  put32(header, fatSectors);
  put32(header, directory);
  put32(header, 0);
  put32(header, 4096);
  put32(header, kEnd);
  put32(header, 0);
  put32(header, kEnd);
  put32(header, 0);
  for (std::uint32_t i = 0; i < 109; ++i) put32(header, i < fatSectors ? directory + 1 + i : kFree);

  std::string data = stream;
  data.resize(std::size_t{dataSectors} * 512, '\0');

  const auto entry = [](const std::u16string& name, std::uint8_t type, std::uint32_t child, std::uint32_t start,
                        std::uint32_t size) {
    std::string e;
    for (const char16_t ch : name) put16(e, ch);
    e.resize(64, '\0');
    put16(e, static_cast<std::uint16_t>(name.empty() ? 0 : (name.size() + 1) * 2));
    e += static_cast<char>(type);
    e += '\x01';  // black
    put32(e, kFree);
    put32(e, kFree);
    put32(e, child);
    e += std::string(16 + 4 + 16, '\0');
    put32(e, start);
    put32(e, size);
    put32(e, 0);
    return e;
  };
  std::string dir = entry(u"Root Entry", 5, 1, kEnd, 0) +
                    entry(u"Workbook", 2, kFree, 0, static_cast<std::uint32_t>(stream.size())) +
                    entry(u"", 0, kFree, kFree, 0) + entry(u"", 0, kFree, kFree, 0);

  std::string fat;
  for (std::uint32_t i = 0; i < dataSectors; ++i) put32(fat, i + 1 == dataSectors ? kEnd : i + 1);
  put32(fat, kEnd);  // the directory
  for (std::uint32_t i = 0; i < fatSectors; ++i) put32(fat, kFatSector);
  fat.resize(std::size_t{fatSectors} * 512, '\xFF');
  return header + data + dir + fat;
}

}  // namespace xls

inline bool writeXlsBook(const std::string& path, const std::vector<XlsRow>& rows) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << xls::compoundFile(xls::workbookStream(rows));
  return static_cast<bool>(file);
}

}  // namespace velmora::bench
