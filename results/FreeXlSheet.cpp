/*
 * Reads the first worksheet of a .xls book through FreeXL and returns either a SheetGrid of cell
 * texts or a message for the user. The book is opened through a small owning wrapper. The code
 * checks, in order, whether the book opened, whether it has a password, and whether it has a
 * sheet. It then selects sheet 0 and reads it cell by cell, clipped to the row and column limits.
 * Cells are turned into text by their FreeXL type, and only texts that are not empty are stored,
 * so the grid grows only as far as the last cell with text.
 */
#include "results/FreeXlSheet.h"

#include <freexl.h>

#include <fstream>
#include <iterator>

#include "results/GeneralFormat.h"

namespace velmora {
namespace {

// Owns a FreeXL handle; FreeXL wants it closed even after a failed open.
class FreeXlBook {
 public:
  // The handle may be set even when the open fails, so the destructor closes any handle that is
  // not null, whatever the status.
  explicit FreeXlBook(const std::string& path) : status_(freexl_open(path.c_str(), &handle_)) {}
  ~FreeXlBook() {
    if (handle_) freexl_close(handle_);
  }
  FreeXlBook(const FreeXlBook&) = delete;
  FreeXlBook& operator=(const FreeXlBook&) = delete;

  int status() const { return status_; }
  const void* handle() const { return handle_; }

  // The value starts as FREEXL_UNKNOWN, so a query that FreeXL does not answer yields that value
  // instead of an unset one.
  unsigned info(unsigned short what) const {
    unsigned value = FREEXL_UNKNOWN;
    freexl_get_info(handle_, what, &value);
    return value;
  }

 private:
  // handle_ is declared before status_, so its nullptr initializer runs before freexl_open writes
  // into it; with the order swapped, the initializer would wipe out the opened handle.
  const void* handle_ = nullptr;
  int status_;
};

// The statuses a user can act on get their own message; any other status is shown with its number.
std::string openError(int status) {
  switch (status) {
    case FREEXL_FILE_NOT_FOUND:
      return "无法打开文件";
    case FREEXL_INSUFFICIENT_MEMORY:
      return "内存不足，无法读取工作簿";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
      return "文件中没有 Excel 工作簿数据";
    default:
      return "xls 工作簿已损坏或格式不受支持（FreeXL 错误 " + std::to_string(status) + "）";
  }
}

// FreeXL stops at the FILEPASS record of a book saved with a password and
// reports no worksheet. The workbook stream starts on a sector boundary of
// the compound file with a BOF record; FILEPASS, when present, comes next.
bool startsWithFilePass(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  // Starts past the 512-byte compound-file header and looks for a BOF at each sector start. The
  // record after BOF starts past its 4-byte header and its body: a BOF at 1024 with length 16 puts
  // the next record at 1044. A file that cannot be read gives no bytes and so false.
  for (std::size_t at = 512; at + 8 <= bytes.size(); at += 512) {
    if (u16(at) != 0x0809) continue;  // BOF
    const std::size_t next = at + 4 + u16(at + 2);
    if (next + 2 <= bytes.size() && u16(next) == 0x002F) return true;  // FILEPASS
  }
  return false;
}

// Text, date and time cells all take FreeXL's text, and a null pointer becomes empty; empty cells
// and other types give an empty string, which the caller does not store.
std::string cellText(const FreeXL_CellValue& value) {
  switch (value.type) {
    case FREEXL_CELL_INT:
      return std::to_string(value.value.int_value);
    case FREEXL_CELL_DOUBLE:
      return formatGeneralNumber(value.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
      return value.value.text_value ? value.value.text_value : "";
    default:
      return {};
  }
}

}  // namespace

Result<SheetGrid> readFreeXlFirstSheet(const std::string& path, const ReadLimits& limits) {
  const FreeXlBook book(path);
  if (book.status() != FREEXL_OK) return Failure{openError(book.status())};
  const bool noSheet = book.info(FREEXL_BIFF_SHEET_COUNT) == 0;
  // The password check comes before the no-sheet check, so a protected book reports the password
  // rather than a missing sheet; the file is scanned only when FreeXL found no sheet.
  if (book.info(FREEXL_BIFF_PASSWORD) == FREEXL_BIFF_OBFUSCATED || (noSheet && startsWithFilePass(path)))
    return Failure{"工作簿受密码保护，无法读取"};
  if (noSheet || freexl_select_active_worksheet(book.handle(), 0) != FREEXL_OK) return Failure{"工作簿中没有工作表"};

  unsigned rows = 0;
  unsigned short columns = 0;
  if (freexl_worksheet_dimensions(book.handle(), &rows, &columns) != FREEXL_OK) return Failure{"无法读取工作表的大小"};
  // maxRows fits in unsigned at its default of 1048576. The column count is the smaller of the
  // sheet's columns and the limit, so it fits back into unsigned short.
  rows = std::min<unsigned>(rows, static_cast<unsigned>(limits.maxRows));
  const unsigned short kept = static_cast<unsigned short>(std::min<std::size_t>(columns, limits.columns));

  SheetGrid sheet;
  sheet.rows.reserve(rows);
  for (unsigned row = 0; row < rows; ++row) {
    for (unsigned short column = 0; column < kept; ++column) {
      FreeXL_CellValue value{};
      // A cell that FreeXL fails to read is left blank instead of failing the whole sheet.
      if (freexl_get_cell_value(book.handle(), row, column, &value) != FREEXL_OK) continue;
      if (std::string text = cellText(value); !text.empty()) sheet.set(row, column, std::move(text));
    }
  }
  return sheet;
}

}  // namespace velmora
