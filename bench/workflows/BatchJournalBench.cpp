// The durable copy of a batch: begin() with the whole folder list, then one
// record() per folder, as a batch of FOLDERS folders does it. Two figures:
// what the GUI thread spends handing the calls over to the journal's writer
// thread (JournalWriter: it never waits for the disk), and what the writer
// spends on them (BatchJournal called directly, with a checkpoint every half
// second as the writer runs it).
//
//   workflows_batch_journal_bench [FOLDERS] [DIR]   (default 10000; DIR: where
//   the file goes, by default the temporary folder; pick a folder on the disk
//   that holds the user's data folder)
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <future>
#include <vector>

#include "BenchSupport.h"
#include "workflows/BatchJournal.h"
#include "workflows/JournalWriter.h"

using namespace velmora;

namespace {

struct Figures {
  double beginMs = 0;
  double recordsMs = 0;
  double slowestRecordMs = 0;
  double medianRecordMs = 0;
  double slowestFlushMs = 0;
  double untilStoredMs = 0;  // hand-over only: from the first call until the writer has stored and flushed all
};

JournalRow verdictOf(int i) { return {{}, QStringLiteral("同一人"), QString::number(80 + i % 20), QStringLiteral("5")}; }

void summarize(Figures& figures, const std::vector<double>& each) {
  for (double ms : each) figures.recordsMs += ms;
  figures.slowestRecordMs = *std::max_element(each.begin(), each.end());
  figures.medianRecordMs = bench::median(each);
}

// The GUI thread's side: every call is handed over to the writer.
Figures handOver(const QString& path, const std::vector<JournalRow>& rows) {
  JournalWriter writer;
  Figures figures;
  const double start = bench::nowMs();
  writer.begin(path, rows, [](const QString& error) { std::printf("journal: %s\n", qPrintable(error)); });
  figures.beginMs = bench::nowMs() - start;
  std::vector<double> each;
  each.reserve(rows.size());
  for (int i = 0; i < int(rows.size()); ++i) {
    const double before = bench::nowMs();
    writer.record(i, verdictOf(i));
    each.push_back(bench::nowMs() - before);
  }
  summarize(figures, each);
  std::promise<void> stored;
  writer.whenFlushed([&] { stored.set_value(); });
  stored.get_future().wait();
  figures.untilStoredMs = bench::nowMs() - start;
  writer.end();
  return figures;
}

// The writer's side: the same calls made directly, a checkpoint every half
// second.
Figures direct(const QString& path, const std::vector<JournalRow>& rows) {
  BatchJournal journal(path);
  Figures figures;
  double start = bench::nowMs();
  if (const QString error = journal.begin(rows); !error.isEmpty()) std::printf("begin: %s\n", qPrintable(error));
  figures.beginMs = bench::nowMs() - start;
  std::vector<double> each;
  each.reserve(rows.size());
  double lastFlush = bench::nowMs();
  for (int i = 0; i < int(rows.size()); ++i) {
    const double before = bench::nowMs();
    const JournalRow row = verdictOf(i);
    const QString error = journal.record(i, row.verdict, row.score, row.position);
    if (!error.isEmpty()) std::printf("record %d: %s\n", i, qPrintable(error));
    each.push_back(bench::nowMs() - before);
    if (bench::nowMs() - lastFlush >= JournalWriter::kFlushDelay.count()) {
      const double flushStart = bench::nowMs();
      journal.flush();
      lastFlush = bench::nowMs();
      figures.slowestFlushMs = std::max(figures.slowestFlushMs, lastFlush - flushStart);
    }
  }
  summarize(figures, each);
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
  std::printf("WAL, synchronous=NORMAL, a flush within half a second of a record\n");
  const Figures gui = handOver(path, rows);
  std::printf("GUI thread, handing over to the writer thread:\n");
  std::printf("  begin with %d rows:        %.3f ms\n", folders, gui.beginMs);
  std::printf("  record, median / slowest:  %.4f / %.3f ms\n", gui.medianRecordMs, gui.slowestRecordMs);
  std::printf("  all stored and flushed:    %.1f ms after the first call\n", gui.untilStoredMs);
  const Figures writer = direct(path, rows);
  std::printf("Writer thread, the same calls made directly:\n");
  std::printf("  begin with %d rows:        %.1f ms\n", folders, writer.beginMs);
  std::printf("  record, median / slowest:  %.3f / %.1f ms\n", writer.medianRecordMs, writer.slowestRecordMs);
  std::printf("  flush, slowest:            %.1f ms\n", writer.slowestFlushMs);
  std::printf("  per folder:                %.3f ms (begin and record)\n",
              (writer.beginMs + writer.recordsMs) / folders);
  return 0;
}
