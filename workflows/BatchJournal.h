#pragma once
// The durable copy of a running batch comparison: the folder list the batch
// works through and every verdict as it is written, kept in an SQLite file
// outside the window, so that a batch cut short by a crash, a kill or a power
// cut can be restored at the next start.
//
// The file holds one batch. begin() replaces whatever the file held, each
// record() is one transaction (see Durability for when it is safe from what),
// and end() leaves nothing to restore. A file left by a batch that never reached
// end() is what readPending() finds. Nothing here throws: failures come back
// as a plain message for the user.
#include <QElapsedTimer>
#include <QString>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora {

// The four cells of a row of the folder list.
struct JournalRow {
  QString folder, verdict, score, position;
  bool operator==(const JournalRow&) const = default;
};

// How many of the rows have a verdict.
inline int countJudged(const std::vector<JournalRow>& rows) {
  int judged = 0;
  for (const JournalRow& row : rows) judged += row.verdict.isEmpty() ? 0 : 1;
  return judged;
}

class BatchJournal {
 public:
  // When a stored verdict reaches the disk. Either way it survives the
  // program being killed as soon as record() returns: the commit is then in
  // the operating system's hands.
  // EachRecord: record() returns once its commit is on the disk, so it also
  //   survives a power cut (one disk flush per folder).
  // WithinASecond: commits are flushed to the disk at most about a second
  //   apart, so a power cut loses at most the verdicts of the last second.
  enum class Durability { EachRecord, WithinASecond };

  // $XDG_DATA_HOME/velmora/batch-journal.sqlite, by default
  // ~/.local/share/velmora/batch-journal.sqlite.
  static QString defaultPath();

  explicit BatchJournal(QString path, Durability durability = Durability::WithinASecond);
  // Closes the file. A batch not ended stays in it to be restored, as after
  // a crash.
  ~BatchJournal();
  BatchJournal(const BatchJournal&) = delete;
  BatchJournal& operator=(const BatchJournal&) = delete;

  // A new batch begins: afterwards the file holds exactly these rows, in
  // this order, as a batch not yet ended. Missing folders of the path are
  // created, readable by their owner only. Returns an empty text on success,
  // otherwise a message for the user naming the file and the reason (the file
  // is then removed).
  QString begin(const std::vector<JournalRow>& rows);

  // Stores the verdict cells of row `index` (an index into the rows given to
  // begin) in one transaction. Same return convention as begin().
  QString record(int index, const QString& verdict, const QString& score, const QString& position);

  // The batch ended normally (finished, or stopped by the user): nothing is
  // left to restore and the file is removed.
  void end();

  // What a batch that never reached end() left behind. No rows and no error:
  // nothing to restore. A file that cannot be restored (corrupt, not a batch
  // record, written by a newer version, unreadable): no rows and a message
  // for the user; the caller shows it and discards the file.
  struct Pending {
    std::vector<JournalRow> rows;
    QString error;
  };
  static Pending readPending(const QString& path);

  // Removes the file and the log files beside it.
  static void discard(const QString& path);

 private:
  void close();
  QString failure(int status) const;

  QString path_;
  Durability durability_;
  QElapsedTimer sinceFlush_;  // since the log last reached the disk
  sqlite3* db_ = nullptr;
  sqlite3_stmt* record_ = nullptr;
};

}  // namespace velmora
