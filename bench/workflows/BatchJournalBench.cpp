// The durable copy of a batch: begin() with the whole folder list, then one
// record() per folder, as a batch of FOLDERS folders does it, with the event
// loop running between records so that the journal's timed flushes to the
// disk happen as in the program; printed as the time it adds per folder.
//
//   workflows_batch_journal_bench [FOLDERS] [DIR]   (default 10000; DIR: where
//   the file goes, by default the temporary folder; pick a folder on the disk
//   that holds the user's data folder)
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "BenchSupport.h"
#include "workflows/BatchJournal.h"

using namespace velmora;

namespace {

struct Figures {
  double beginMs = 0;
  double recordsMs = 0;
  double slowestRecordMs = 0;
  double medianRecordMs = 0;
};

Figures measure(const QString& path, const std::vector<JournalRow>& rows) {
  BatchJournal journal(path);
  Figures figures;
  double start = bench::nowMs();
  if (const QString error = journal.begin(rows); !error.isEmpty()) std::printf("begin: %s\n", qPrintable(error));
  figures.beginMs = bench::nowMs() - start;
  std::vector<double> each;
  each.reserve(rows.size());
  for (int i = 0; i < int(rows.size()); ++i) {
    const double before = bench::nowMs();
    const QString error =
        journal.record(i, QStringLiteral("同一人"), QString::number(80 + i % 20), QStringLiteral("5"));
    // A due flush runs here, as it would between two answers of a batch.
    QCoreApplication::processEvents();
    each.push_back(bench::nowMs() - before);
    if (!error.isEmpty()) std::printf("record %d: %s\n", i, qPrintable(error));
  }
  for (double ms : each) figures.recordsMs += ms;
  figures.slowestRecordMs = *std::max_element(each.begin(), each.end());
  figures.medianRecordMs = bench::median(each);
  journal.end();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const int folders = std::max(1, argc > 1 ? std::atoi(argv[1]) : 10000);
  const QString dir = argc > 2 ? QString::fromLocal8Bit(argv[2])
                               : QString::fromStdString(std::filesystem::temp_directory_path().string());
  const QString path = dir + QStringLiteral("/velmora-batch-journal-bench.sqlite");
  std::vector<JournalRow> rows;
  for (int i = 0; i < folders; ++i)
    rows.push_back({QStringLiteral("/home/用户/照片/第%1批/学生%2").arg(i / 100).arg(i), {}, {}, {}});

  std::printf("%d folders, file %s\n", folders, qPrintable(QDir::toNativeSeparators(path)));
  std::printf("WAL, synchronous=NORMAL, a timed flush within half a second of a record\n");
  const Figures figures = measure(path, rows);
  std::printf("  begin with %d rows:        %.1f ms\n", folders, figures.beginMs);
  std::printf("  record, median / slowest:  %.3f / %.1f ms (a due flush included)\n", figures.medianRecordMs,
              figures.slowestRecordMs);
  std::printf("  added per folder:          %.3f ms (begin and record)\n",
              (figures.beginMs + figures.recordsMs) / folders);
  return 0;
}
