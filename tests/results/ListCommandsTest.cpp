// The export of the folder list into a workbook and the import of a workbook
// into it, on a real QTreeWidget, checked through the files they write and the
// rows they add. The menu commands around them are tested with the workflows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "results/ExportProgressWindow.h"
#include "results/ResultFiles.h"
#include "results/WorkbookReader.h"
#include "results/WorkbookWriter.h"
#include "tests/results/ZipParts.h"
#include "tests/support/FolderList.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::addRow;
using testing::folderList;
using testing::kThreeRows;
using testing::rowsOf;

// Folder of the fixture workbooks, fixed at build time through the VELMORA_RESULTS_FIXTURES macro.
const QString kFixtures = QStringLiteral(VELMORA_RESULTS_FIXTURES);

class ListCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place and creates the folder, so the pattern must be a
    // writable array, not a literal.
    char pattern[] = "/tmp/velmora-list-XXXXXX";
    folder = QString::fromUtf8(mkdtemp(pattern));
    // The shared list starts each test holding the three standard rows.
    for (const auto& row : kThreeRows) addRow(*list, row);
  }
  // Removes the temporary folder together with everything the test wrote into it.
  void TearDown() override { fs::remove_all(folder.toStdString()); }

  QString file(const QString& name) const { return folder + QLatin1Char('/') + name; }

  // Writes a sheet of the given rows with our own writer.
  QString book(const QString& name, const std::vector<SheetRow>& rows) {
    WorkbookWriter writer(file(name).toStdString(), "S");
    for (const auto& row : rows) writer.writeRow(row);
    // A failed save is recorded as a test failure, but the path is still returned to the caller.
    EXPECT_TRUE(writer.save().ok());
    return file(name);
  }

  QString folder;
  // Each fixture gets a fresh list from folderList. window is the parent handed to the export for
  // its progress window.
  std::unique_ptr<QTreeWidget> list = folderList();
  QWidget window;
};

// ------------------------------------------------------------ export

TEST_F(ListCommandsTest, ExportWritesTheListIntoANamedSheetOfTextCells) {
  const QString path = file("a.xls");  // written as named; the content is xlsx
  // An empty column list exports every column, which gives the four-column header checked below.
  const Result<void> exported = exportListToWorkbook(*list, path, "导出结果.xls", {}, &window);
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_TRUE(window.findChildren<ExportProgressWindow*>().isEmpty()) << "the progress window is gone";

  const auto workbook = testing::readZipPart(path.toStdString(), "xl/workbook.xml");
  ASSERT_TRUE(workbook);
  // The sheet takes the given name, ".xls" included, checked in the raw workbook part.
  EXPECT_NE(workbook->find(R"(name="导出结果.xls")"), std::string::npos);
  const Result<SheetGrid> read = readFirstSheet(path.toStdString());
  ASSERT_TRUE(read.ok()) << read.error();
  // A header plus three data rows. cell(row, column) counts both from zero, so cell(1, 2) is the
  // first data row's third column.
  ASSERT_EQ(read.value().rows.size(), 4u);
  EXPECT_EQ(read.value().rows[0], (SheetRow{"目录", "是否同一人", "相似度", "索引"}));
  EXPECT_EQ(read.value().cell(1, 2), "95");
  EXPECT_EQ(read.value().cell(3, 1), "识别失败，错误代码:222202");
}

// A reader that is not ours: openpyxl from Debian, when it is installed.
TEST_F(ListCommandsTest, ExportedBookOpensInOpenpyxl) {
  const QString python = QStringLiteral("/usr/bin/python3");
  // A nonzero exit means the module failed to import, so the test is skipped rather than failed.
  if (QProcess::execute(python, {"-c", "import openpyxl"}) != 0) GTEST_SKIP() << "python3-openpyxl is not installed";
  const QString path = file("导出.xlsx");
  ASSERT_TRUE(exportListToWorkbook(*list, path, "导出结果.xls", {}, &window).ok());

  // The script checks the sheet name, the header, the first row and the row count, that every
  // filled cell is a string cell, and that each cell has thin borders on all four sides.
  const char* check = R"(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
assert book.sheetnames == ["导出结果.xls"], book.sheetnames
sheet = book.worksheets[0]
rows = [[c.value for c in row] for row in sheet.iter_rows()]
assert rows[0] == ["目录", "是否同一人", "相似度", "索引"], rows[0]
assert rows[1] == ["/照片/张三", "同一人", "95", "3"], rows[1]
assert len(rows) == 4, rows
for row in sheet.iter_rows():
    for cell in row:
        assert cell.value is None or cell.data_type == "s", (cell.coordinate, cell.data_type)
        for side in (cell.border.left, cell.border.right, cell.border.top, cell.border.bottom):
            assert side.style == "thin", (cell.coordinate, side.style)
print("ok")
)";
  QProcess process;
  process.start(python, {"-c", QString::fromUtf8(check), path});
  ASSERT_TRUE(process.waitForFinished(60000));
  // stderr carries the message of whichever assertion failed.
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

TEST_F(ListCommandsTest, ExportWritesTheNamedColumnsInTheirOrder) {
  // Columns are chosen by index as text. Index 9 names no column and is dropped, and the rest
  // follow the given order, so column 2 comes before column 0.
  EXPECT_TRUE(exportListToWorkbook(*list, file("cols.xlsx"), "表", {"2", "0", "9"}, &window).ok());
  const Result<SheetGrid> read = readFirstSheet(file("cols.xlsx").toStdString());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().rows[0], (SheetRow{"相似度", "目录"}));
  EXPECT_EQ(read.value().rows[1], (SheetRow{"95", "/照片/张三"}));
}

TEST_F(ListCommandsTest, FailedSaveSaysTheBookWasNotWritten) {
  // The parent folder does not exist, so the save fails and the message gives the path and the
  // system's reason.
  const QString path = file("no-such-folder/a.xlsx");
  const Result<void> exported = exportListToWorkbook(*list, path, "导出结果.xls", {}, &window);
  ASSERT_FALSE(exported);
  const QString why = QString::fromStdString(exported.error());
  EXPECT_TRUE(why.startsWith("导出失败，工作簿没有写入：" + path + "\n原因：")) << exported.error();
  EXPECT_TRUE(why.contains("No such file or directory"));
}

// ------------------------------------------------------------ import

TEST_F(ListCommandsTest, ImportStopsAtTheFirstBlankRow) {
  // Import reads the rows after the header until it meets a row whose cells are all empty or only
  // spaces. A row with a blank first cell but other content is still imported. Short rows are
  // padded to four columns, and spaces inside cells are kept.
  const SheetRow header = {"目录", "是否同一人", "相似度", "索引"};
  const struct {
    const char* label;
    std::vector<SheetRow> sheet;
    QList<QStringList> imported;
  } cases[] = {
      {"blank row 5 with data below",
       {header, {"a", "1"}, {"b", "2"}, {"c", "3"}, {}, {"after", "blank"}},
       {{"a", "1", "", ""}, {"b", "2", "", ""}, {"c", "3", "", ""}}},
      {"spaces-only row", {header, {"a"}, {"  ", " ", "   ", " "}, {"after"}}, {{"a", "", "", ""}}},
      {"blank row 2", {header, {}, {"after"}}, {}},
      {"header only", {header}, {}},
      {"first cell blank: a row of its own",
       {header, {"a", "1"}, {"", "非同一人", "70", "2"}, {" ", "", "", "x"}},
       {{"a", "1", "", ""}, {"", "非同一人", "70", "2"}, {" ", "", "", "x"}}},
      {"spaces kept inside a row", {header, {" a ", " "}}, {{" a ", " ", "", ""}}},
  };
  for (const auto& c : cases) {
    auto target = folderList();
    const Result<void> imported = importWorkbookIntoList(*target, book("case.xlsx", c.sheet), savedResultTitles());
    EXPECT_TRUE(imported) << c.label << ": " << imported.error();
    EXPECT_EQ(rowsOf(*target), c.imported) << c.label;
    // Any import that succeeds, even one of no rows, sets column 0 to width 80.
    EXPECT_EQ(target->columnWidth(0), 80) << c.label;
  }
}

TEST_F(ListCommandsTest, ImportReadsBooksFromOtherPrograms) {
  // Numbers from other programs come back as text: 42.5 stays as written, while the large index
  // reads in exponent form.
  const QList<QStringList> expected = {
      {"/照片/张三", "同一人", "95", "3"},
      {"/照片/李四", "非同一人", "42.5", ""},
      {"/照片/王五", "识别失败，错误代码:222202", "0.3", "1.23457E+13"},
  };
  for (const char* name : {"openpyxl.xlsx", "libreoffice.xlsx", "libreoffice.xls"}) {
    auto target = folderList();
    EXPECT_TRUE(importWorkbookIntoList(*target, kFixtures + "/" + name, savedResultTitles()).ok()) << name;
    EXPECT_EQ(rowsOf(*target), expected) << name;
  }
}

TEST_F(ListCommandsTest, UnreadableBookLeavesTheListAsItWas) {
  QString why;
  // Two password-protected books and a missing file. Each must fail without touching the rows or
  // the column widths.
  for (const QString& path : {kFixtures + "/password.xlsx", kFixtures + "/password.xls", file("absent.xlsx")}) {
    const Result<void> imported = importWorkbookIntoList(*list, path, savedResultTitles());
    EXPECT_FALSE(imported);
    EXPECT_EQ(rowsOf(*list), kThreeRows);
    // The widths set by folderList are still in place, unlike the 80 that a successful import
    // sets.
    EXPECT_EQ(list->columnWidth(0), 540);
    EXPECT_EQ(list->columnWidth(3), 5);
    why = QString::fromStdString(imported.error());
    EXPECT_TRUE(why.startsWith("无法读取工作簿：" + path + "\n原因：")) << imported.error();
  }
  // Only the last message is checked for the open failure, since only that file is absent.
  EXPECT_TRUE(why.contains("无法打开文件"));
}

// Books on which FreeXL itself crashes, over-reads or asks for 4 GiB (the
// findings of the xls fuzz target): the reader's child process takes the
// fault, and the import says it cannot read the book.
TEST_F(ListCommandsTest, BooksThatBreakTheXlsLibraryLeaveTheListAsItWas) {
  int books = 0;
  for (const auto& entry : fs::directory_iterator(VELMORA_FUZZ_FINDINGS)) {
    // Only files named finding-* in the VELMORA_FUZZ_FINDINGS folder are tried.
    if (!entry.path().filename().string().starts_with("finding-")) continue;
    ++books;
    const QString path = QString::fromStdString(entry.path().string());
    const Result<void> imported = importWorkbookIntoList(*list, path, savedResultTitles());
    EXPECT_FALSE(imported) << path.toStdString();
    EXPECT_EQ(rowsOf(*list), kThreeRows);
    EXPECT_EQ(list->columnWidth(0), 540);
    const QString why = QString::fromStdString(imported.error());
    EXPECT_TRUE(why.startsWith("无法读取工作簿：" + path)) << imported.error();
    EXPECT_FALSE(why.contains("找不到 xls 读取程序")) << "the reader program itself must run";
  }
  // At least five books must have been tried, so an empty or wrong folder cannot pass with no
  // checks run.
  EXPECT_GE(books, 5);
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  // Widget tests need no display, test discovery included.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The QApplication must exist before the fixtures build any widget. It takes its own arguments
  // first, and InitGoogleTest then reads the gtest flags from what remains.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
