#pragma once
// The form in which the .xls reader program hands a sheet back over its pipe:
// a sequence of records, each a tag byte and little-endian 32-bit numbers,
//   'C' row column length text    one cell (0-based row and column)
//   'K'                           the end of a sheet that was read
//   'E' length text               the end: the book could not be read, and why
// The reading side trusts nothing of it: the bytes come from a process that
// parsed a hostile file.
#include <optional>
#include <string>
#include <string_view>

#include "results/SheetData.h"

namespace velmora {

std::string encodeSheetResult(const Result<SheetGrid>& result);

// The result the bytes hold, or nothing when they are not exactly one complete
// result whose cells lie within limits (rows below maxRows, columns below
// columns).
std::optional<Result<SheetGrid>> decodeSheetResult(std::string_view bytes, const ReadLimits& limits);

}  // namespace velmora
