// The xlsx reader, two ways chosen by the first byte: the rest of the input
// is the whole file, or it is one XML part (the worksheet, the shared
// strings, the workbook or a relationships part) inside an otherwise valid
// package, so the fuzzer works on the XML without having to make a zip.
#include <unistd.h>
#include <zip.h>

#include <array>
#include <fstream>
#include <map>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "results/XlsxReader.h"
#include "tests/results/ZipParts.h"

namespace {

// A minimal package with one sheet, "a". Its A1 is shared string 0 ("a") and its B1 is the number
// 1.5, so any single replaced part still sits among valid neighbours. The map is built once and
// reused for every input, and callers copy it before changing a part.
const std::map<std::string, std::string>& validParts() {
  static const std::map<std::string, std::string> parts{
      {"[Content_Types].xml",
       R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
       R"(<Default Extension="xml" ContentType="application/xml"/></Types>)"},
      {"_rels/.rels",
       R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
      {"xl/workbook.xml",
       R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
       R"(<sheets><sheet name="a" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
       R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)"},
      {"xl/sharedStrings.xml",
       R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>a</t></si><si><r><t>b</t></r></si></sst>)"},
      {"xl/worksheets/sheet1.xml",
       R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
       R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>1.5</v></c></row></sheetData></worksheet>)"}};
  return parts;
}

// The part the fuzz bytes stand in for, by the selector byte.
const std::string& partFor(std::uint8_t selector) {
  static const std::array<std::string, 5> names{"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/workbook.xml",
                                                "xl/_rels/workbook.xml.rels", "_rels/.rels"};
  // The selector wraps over the five names: a mode byte of 0x07 gives 3 after `mode >> 1`, and 3 %
  // 5 picks "xl/_rels/workbook.xml.rels".
  return names[selector % names.size()];
}

bool writePackage(const std::string& path, const std::string& replaced, std::string_view bytes) {
  std::map<std::string, std::string> parts = validParts();
  // Each name `partFor` returns is already a key in `validParts`, so this overwrites one part and
  // the package always has six.
  parts[replaced] = std::string(bytes);
  return velmora::testing::writeZip(path, parts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::Fields input(data, size);
  // The low bit picks the way: set means one XML part inside a package, clear means the raw file.
  // An empty input reads as 0, so it is written as an empty file.
  const std::uint8_t mode = input.byte();
  // The process id keeps fuzz processes running side by side from writing the same file.
  const std::string path = "/tmp/velmora-fuzz-xlsx-" + std::to_string(getpid()) + ".xlsx";
  if (mode & 1) {
    // Failing to build the package ends the run as a failed check, so no input is quietly skipped.
    FUZZ_CHECK(writePackage(path, partFor(mode >> 1), input.rest()));
  } else {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the reader opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << input.rest();
  }
  velmora::ReadLimits limits;
  limits.maxPartBytes = 1 << 20;
  limits.maxTotalBytes = 4 << 20;
  limits.maxRows = 100'000;
  // Whatever the file holds, the result must be a sheet or a non-empty reason. A sheet must also
  // stay within the row limit set above.
  const velmora::Result<velmora::SheetGrid> result = velmora::readXlsxFirstSheet(path, limits);
  FUZZ_CHECK(result || !result.error().empty());
  FUZZ_CHECK(!result || result->rows.size() <= limits.maxRows);
  // The file is removed after each input so inputs don't pile up in /tmp.
  std::remove(path.c_str());
  return 0;
}
