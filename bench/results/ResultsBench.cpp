// Export: the folder list's export against a minimal program that writes the
// same cells with libxlsxwriter alone (same format, same ignored-error block),
// one after the other in one run. Import: the written book read back into an
// empty, shown list, in a child process so that its peak resident memory is
// its own.
#include <xlsxwriter.h>

#include <QApplication>
#include <QHeaderView>
#include <QProcess>
#include <QTreeWidget>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "results/ResultFiles.h"

namespace {

using Clock = std::chrono::steady_clock;
using Row = std::array<std::string, 4>;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Finds the VmHWM line of /proc/self/status, the process's peak resident memory in kB; std::stol
// skips the spaces after the label and stops at " kB". Gives -1 when the file or the line is
// absent.
long peakRssKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Row i gets batch i / 1000, verdict i % 3, score 60 + i % 40 and index 1 + i % 9; for i = 1234
// that is batch 1, the second verdict, score 94 and index 2.
std::vector<Row> sampleRows(int count) {
  const char* verdicts[] = {"同一人", "非同一人", "识别失败，错误代码:222202"};
  std::vector<Row> rows;
  rows.reserve(count);
  for (int i = 0; i < count; ++i)
    rows.push_back({"/home/用户/照片/批次" + std::to_string(i / 1000) + "/人员" + std::to_string(i), verdicts[i % 3],
                    std::to_string(60 + i % 40), std::to_string(1 + i % 9)});
  return rows;
}

// The baseline: the title row and every cell are written as strings with one thin-border format,
// and nothing else.
void minimalExport(const std::string& path, const std::vector<Row>& rows) {
  lxw_workbook* book = workbook_new(path.c_str());
  lxw_worksheet* sheet = workbook_add_worksheet(book, "导出结果.xls");
  lxw_format* format = workbook_add_format(book);
  format_set_border(format, LXW_BORDER_THIN);
  const char* titles[] = {"目录", "是否同一人", "相似度", "索引"};
  for (int c = 0; c < 4; ++c) worksheet_write_string(sheet, 0, c, titles[c], format);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (int c = 0; c < 4; ++c) worksheet_write_string(sheet, r + 1, c, rows[r][c].c_str(), format);
  char range[32];
  // Spans the title row through the last data row and all four columns; for 100000 rows that is
  // A1:D100001.
  lxw_rowcol_to_range(range, 0, 0, rows.size(), 3);
  // Applies every ignore-error kind from LXW_IGNORE_NUMBER_STORED_AS_TEXT up to
  // LXW_IGNORE_LAST_OPTION to the whole range.
  for (int kind = LXW_IGNORE_NUMBER_STORED_AS_TEXT; kind < LXW_IGNORE_LAST_OPTION; ++kind)
    worksheet_ignore_errors(sheet, kind, range);
  workbook_close(book);
}

// Runs in the child process, so the peak read after the import counts only this process. The list
// is sized and shown before timing starts. The result is 0 even when the import fails; a failure
// only adds " (error)" to the line.
int runImport(const QString& path) {
  QTreeWidget list;
  list.header()->setStretchLastSection(false);
  list.resize(677, 392);
  list.show();
  const auto start = Clock::now();
  const velmora::Result<void> imported = velmora::importWorkbookIntoList(list, path, velmora::savedResultTitles());
  const double seconds = secondsSince(start);
  std::printf("import: %d rows in %.3f s, peak RSS %.1f MB%s\n", list.topLevelItemCount(), seconds,
              peakRssKb() / 1024.0, imported ? "" : " (error)");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Lets the bench run without a display, unless the caller already chose a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The parent starts this same program again with these two arguments to run the import.
  if (argc == 3 && std::string(argv[1]) == "--import") return runImport(QString::fromLocal8Bit(argv[2]));

  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::string folder = std::filesystem::temp_directory_path() / "velmora-results-bench";
  std::filesystem::create_directories(folder);
  const std::string minimalPath = folder + "/minimal.xlsx";
  const QString ourPath = QString::fromStdString(folder + "/export.xlsx");

  const std::vector<Row> rows = sampleRows(count);
  QTreeWidget list;
  list.setHeaderLabels(velmora::savedResultTitles());
  for (const Row& row : rows) {
    auto* item = new QTreeWidgetItem;
    for (int c = 0; c < 4; ++c) item->setText(c, QString::fromStdString(row[c]));
    list.addTopLevelItem(item);
  }
  QWidget window;

  auto start = Clock::now();
  minimalExport(minimalPath, rows);
  const double minimal = secondsSince(start);

  start = Clock::now();
  const velmora::Result<void> exported =
      velmora::exportListToWorkbook(list, ourPath, QStringLiteral("导出结果.xls"), {}, &window);
  const double ours = secondsSince(start);

  std::printf("export of %d rows x 4 columns:\n", count);
  std::printf("  libxlsxwriter alone:  %.3f s (%ju bytes)\n", minimal,
              static_cast<std::uintmax_t>(std::filesystem::file_size(minimalPath)));
  std::printf("  exportListToWorkbook: %.3f s (%ju bytes)%s\n", ours,
              static_cast<std::uintmax_t>(std::filesystem::file_size(ourPath.toStdString())),
              exported ? "" : (" " + exported.error()).c_str());
  // A value above 1 means exportListToWorkbook was slower; 1.5 s against 1.0 s prints 1.50.
  std::printf("  ratio: %.2f\n", ours / minimal);
  // Flushed so that these lines come out before the child's output, which shares the same stdout.
  std::fflush(stdout);

  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(), {"--import", ourPath});
  // Waits with no time limit. The folder is removed only after the child has finished reading the
  // book; setting VELMORA_BENCH_KEEP keeps it.
  child.waitForFinished(-1);
  if (!qEnvironmentVariableIsSet("VELMORA_BENCH_KEEP")) std::filesystem::remove_all(folder);
  return child.exitCode();
}
