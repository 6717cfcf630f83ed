// The program's side of the .xls reader's pipe: whatever bytes a reader that
// went wrong may send, decoding gives a result within the limits or nothing,
// and what decodes encodes back to bytes that decode to the same cells.
#include "fuzz/FuzzCheck.h"
#include "results/SheetTransfer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::ReadLimits limits;
  limits.maxRows = 1000;
  const auto decoded = velmora::decodeSheetResult({reinterpret_cast<const char*>(data), size}, limits);
  if (!decoded) return 0;
  const auto again = velmora::decodeSheetResult(velmora::encodeSheetResult(*decoded), limits);
  FUZZ_CHECK(again && again->ok() == decoded->ok() && again->error() == decoded->error());
  if (!decoded->ok()) return 0;
  const velmora::SheetGrid& sheet = decoded->value();
  FUZZ_CHECK(sheet.rows.size() <= limits.maxRows);
  for (const auto& row : sheet.rows) FUZZ_CHECK(row.size() <= limits.columns);
  FUZZ_CHECK(again->value().rows.size() <= sheet.rows.size());
  for (std::size_t row = 0; row < sheet.rows.size(); ++row)
    for (std::size_t column = 0; column < limits.columns; ++column)
      FUZZ_CHECK(again->value().cell(row, column) == sheet.cell(row, column));
  return 0;
}
