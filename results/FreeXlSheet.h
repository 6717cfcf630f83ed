#pragma once
// Reads the first worksheet of an Excel 97-2003 workbook (.xls, BIFF inside
// an OLE compound file) as text, through FreeXL, in the calling process.
// Numbers are shown as the General format shows them; dates and times as
// FreeXL gives them ("2024-03-01", "12:30:00"). A book with a password is
// refused.
//
// FreeXL crashes, over-reads and asks for gigabytes on some damaged books, so
// only the reader program (tools/xlsreader) calls this; the program reads .xls
// books through that child process (XlsReader.h).
#include <string>

#include "results/SheetData.h"

namespace velmora {

// path is in the file-system encoding.
Result<SheetGrid> readFreeXlFirstSheet(const std::string& path, const ReadLimits& limits = {});

}  // namespace velmora
