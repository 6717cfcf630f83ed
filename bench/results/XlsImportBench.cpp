// The .xls import of a 10,000-row book (or as many rows as the argument
// says): FreeXL in this process (how the program read .xls books before)
// against the reader program in a child process (how it reads them now),
// the cost of starting the child alone, and the whole import into a list.
// A plain program that prints its figures, each the median of several runs:
//   xls_import_bench [rows]
#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/results/XlsBook.h"
#include "common/ChildProcess.h"
#include "results/FreeXlSheet.h"
#include "results/ResultFiles.h"
#include "results/XlsReader.h"

namespace {

using Clock = std::chrono::steady_clock;

// The median time of each piece of work, the pieces taking turns run after
// run, so that a machine whose load changes weighs on all of them alike.
std::vector<double> medianMilliseconds(int runs, const std::vector<std::function<void()>>& pieces) {
  std::vector<std::vector<double>> times(pieces.size());
  for (int i = 0; i < runs; ++i) {
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      const auto start = Clock::now();
      pieces[p]();
      times[p].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  std::vector<double> medians;
  for (auto& piece : times) {
    std::sort(piece.begin(), piece.end());
    medians.push_back(piece[piece.size() / 2]);
  }
  return medians;
}

std::vector<velmora::bench::XlsRow> sampleRows(int count) {
  const char16_t* verdicts[] = {u"同一人", u"非同一人", u"识别失败，错误代码:222202"};
  std::vector<velmora::bench::XlsRow> rows{{u"目录", u"是否同一人", u"相似度", u"索引"}};
  for (int i = 0; i < count; ++i) {
    const std::string folder = "/home/photos/batch" + std::to_string(i / 1000) + "/person" + std::to_string(i);
    rows.push_back({std::u16string(folder.begin(), folder.end()), verdicts[i % 3], 60.0 + i % 40, 1.0 + i % 9});
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("VELMORA_XLS_READER", VELMORA_XLS_READER, 0);
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 10'000;
  const auto folder = std::filesystem::temp_directory_path() / ("velmora-xls-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "book.xls").string();
  velmora::bench::writeXlsBook(path, sampleRows(rows));

  velmora::ReadLimits limits;
  const auto inProcess = velmora::readFreeXlFirstSheet(path, limits);
  const auto inChild = velmora::readXlsFirstSheet(path, limits);
  if (!inProcess.ok() || !inChild.ok() || inProcess.value().rows != inChild.value().rows ||
      inChild.value().rows.size() != static_cast<std::size_t>(rows) + 1) {
    std::fprintf(stderr, "the book does not read back: %s / %s\n", inProcess.error().c_str(), inChild.error().c_str());
    return 1;
  }
  const std::string reader = *velmora::findXlsReaderProgram();
  std::printf("%d-row .xls book, %ju bytes\n", rows, static_cast<std::uintmax_t>(std::filesystem::file_size(path)));
  const std::vector<double> medians = medianMilliseconds(
      15, {[&] { velmora::readFreeXlFirstSheet(path, limits); }, [&] { velmora::readXlsFirstSheet(path, limits); },
           [&] {
             velmora::runChildProcess({reader, "/nonexistent.xls", "4", "10", "1073741824", "5"},
                                      std::chrono::seconds(5), 1 << 20);
           },
           [&] {
             QTreeWidget list;
             (void)velmora::importWorkbookIntoList(list, QString::fromStdString(path), velmora::savedResultTitles());
           }});
  std::printf("  read in this process (FreeXL, before):   %8.2f ms\n", medians[0]);
  std::printf("  read by the child process (now):         %8.2f ms\n", medians[1]);
  std::printf("  child start alone (spawn, exec, exit):   %8.2f ms\n", medians[2]);
  std::printf("  whole import into a list (child):        %8.2f ms\n", medians[3]);
  std::filesystem::remove_all(folder);
  return 0;
}
