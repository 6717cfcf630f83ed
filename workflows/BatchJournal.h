#pragma once
// The durable copy of a running batch comparison: the folder list the batch
// works through and every verdict as it is written, kept in an SQLite file
// outside the window, so that a batch cut short by a crash, a kill or a power
// cut can be restored at the next start.
//
// Each batch has a file of its own in the journal folder, named by the time it
// began, and holds an advisory lock on it (see JournalLock) while it runs, so
// that two windows of the same user never touch each other's batch. begin()
// fills the file, each record() is one transaction, flush() puts what was
// recorded on the disk, and end() leaves nothing to restore. The calls read
// and write the disk: the window hands them to a JournalWriter, whose thread
// makes them and flushes within a second. A file left by a batch that never reached end(), whose
// lock is free, is what findLeft() and readPending() find. Nothing here
// throws: failures come back as a plain message for the user.
#include <QString>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora {

// The four cells of a row of the folder list, and the hover texts that
// explain its verdict and its folder (the pictures taken and skipped).
struct JournalRow {
  QString folder, verdict, score, position;
  QString verdictNote, folderNote;
  bool operator==(const JournalRow&) const = default;
};

// How many of the rows have a verdict.
inline int countJudged(const std::vector<JournalRow>& rows) {
  int judged = 0;
  for (const JournalRow& row : rows) judged += row.verdict.isEmpty() ? 0 : 1;
  return judged;
}

// An exclusive advisory lock (flock) on the companion file "<journal>.lock" of
// a journal, held for as long as the object lives; the operating system lets
// it go when the process ends, however it ends. A companion file rather than
// the journal itself, because SQLite's own locks on the journal are released
// whenever any descriptor of that file is closed in the process.
class JournalLock {
 public:
  JournalLock() = default;
  // Takes the lock of the journal at journalPath without waiting. The object
  // holds nothing when another holder has it or the lock file cannot be made;
  // error (when given) then receives the error number (EWOULDBLOCK: held).
  static JournalLock take(const QString& journalPath, int* error = nullptr);
  ~JournalLock();
  JournalLock(JournalLock&& other) noexcept;
  JournalLock& operator=(JournalLock&& other) noexcept;
  JournalLock(const JournalLock&) = delete;
  JournalLock& operator=(const JournalLock&) = delete;

  bool held() const { return file_ >= 0; }

 private:
  explicit JournalLock(int file) : file_(file) {}
  int file_ = -1;
};

// The journal of one batch, used by one thread at a time.
//
// Durability: a commit is in the operating system's hands as soon as record()
// returns, so it survives the program being killed. The disk itself is
// reached by flush() (a checkpoint of the write-ahead log, which syncs the log
// and then the file); JournalWriter runs it at most half a second after the
// first record not yet flushed, so a verdict is on the disk within a second of
// being handed over and a power cut loses at most that last second.
class BatchJournal {
 public:
  // $XDG_DATA_HOME/velmora/batches, by default ~/.local/share/velmora/batches.
  static QString defaultFolder();
  // The single journal file of earlier versions, beside folder
  // ("<folder>/../batch-journal.sqlite"): offered like any left batch.
  static QString legacyPath(const QString& folder);
  // A file name for a new batch in folder: "<start time>-<pid>-<n>.sqlite",
  // which sorts by start time and is unique among running programs.
  static QString newPath(const QString& folder);

  explicit BatchJournal(QString path);
  // Closes the file and lets its lock go. A batch not ended stays in it to be
  // restored, as after a crash.
  ~BatchJournal();
  BatchJournal(const BatchJournal&) = delete;
  BatchJournal& operator=(const BatchJournal&) = delete;

  const QString& path() const { return path_; }

  // A new batch begins: the journal's lock is taken, and afterwards the file
  // holds exactly these rows, in this order, as a batch not yet ended. Missing
  // folders of the path are created, readable by their owner only. Returns an
  // empty text on success, otherwise a message for the user naming the file
  // and the reason (the file is then removed).
  QString begin(const std::vector<JournalRow>& rows);

  // Stores the verdict cells of row `index` (an index into the rows given to
  // begin), with the hover texts of its verdict and folder, in one
  // transaction. Same return convention as begin().
  QString record(int index, const QString& verdict, const QString& score, const QString& position,
                 const QString& verdictNote = {}, const QString& folderNote = {});

  // Puts everything recorded so far on the disk now. Same return convention.
  QString flush();

  // The user closed the window while the batch ran: the batch stays to be
  // restored, and the restore says that the user stopped it rather than
  // that the program ended unexpectedly. Same return convention.
  QString markStoppedByUser();

  // The batch ended normally (finished, or stopped by the user): nothing is
  // left to restore and the file is removed.
  void end();

  // What a batch that never reached end() left behind (journals of the first
  // format, without hover texts, too). No rows and no error:
  // nothing to restore. A file that cannot be restored (corrupt, not a batch
  // record, written by a newer version, unreadable): no rows and a message
  // for the user; the caller shows it and sets the file aside. The caller
  // holds the journal's lock.
  struct Pending {
    std::vector<JournalRow> rows;
    QString error;
    // The window was closed during the batch (markStoppedByUser); false when
    // the program crashed, was killed or lost its power.
    bool stoppedByUser = false;
  };
  static Pending readPending(const QString& path);

  // A journal in folder (or the legacy one) whose batch is not running: its
  // owner ended, crashed or was killed. It is locked for its finder as long as
  // the object lives.
  struct Left {
    QString path;
    JournalLock lock;
  };
  // Every such journal, newest first (the legacy one last). Journals whose
  // lock another program or window holds are not among them.
  // Lock files left without their journal are removed on the way.
  static std::vector<Left> findLeft(const QString& folder);

  // Removes the file, the log files beside it and its lock file.
  static void discard(const QString& path);
  // Renames the file and its log aside ("<path>.bad", "<path>.bad-wal"), so
  // that it is neither offered again nor lost; returns the new name.
  static QString setAside(const QString& path);

 private:
  void close();
  QString failure(int status) const;

  QString path_;
  JournalLock lock_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* record_ = nullptr;
};

}  // namespace velmora
