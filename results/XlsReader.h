#pragma once
// Reads the first worksheet of an Excel 97-2003 workbook (.xls) as text. The
// book is parsed by FreeXL in a child process, the reader program
// velmora-xls-reader (tools/xlsreader), within limits on its memory and time
// (ReadLimits); the cells come back over a pipe. FreeXL crashes, over-reads
// and asks for gigabytes on some damaged books: that ends the child, never
// this program, and the book is reported as unreadable.
//
// The reader program is looked for in this order: $VELMORA_XLS_READER, beside
// this program's executable, then in the bin and libexec folders of the
// install prefix.
#include <optional>
#include <string>

#include "results/SheetData.h"

namespace velmora {

inline constexpr const char* kXlsReaderProgram = "velmora-xls-reader";

// path is in the file-system encoding.
Result<SheetGrid> readXlsFirstSheet(const std::string& path, const ReadLimits& limits = {});

// The path of the reader program, or nothing when it is nowhere to be found.
std::optional<std::string> findXlsReaderProgram();

}  // namespace velmora
