#pragma once
// The thread that writes a window's batch journals. The GUI thread hands
// records over and goes on at once: it never waits for the disk, neither for
// a commit, nor for the big insert of a batch's list, nor for a flush. The
// writer makes each call on a BatchJournal in the order it was handed over,
// and flushes what it committed at most kFlushDelay after the first commit
// not yet flushed, so a verdict handed over is on the disk within a second of
// being handed over. A call that fails (a full disk) is reported once through
// the batch's failure callback, which runs on the writer thread (the caller
// makes it a queued call to its own thread); the journal then keeps what it
// had and takes nothing more.
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "workflows/BatchJournal.h"

namespace velmora {

class JournalWriter {
 public:
  using Failed = std::function<void(const QString& message)>;
  static constexpr std::chrono::milliseconds kFlushDelay{500};

  JournalWriter();
  // Makes every call handed over, flushes, and ends the thread.
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // A journal that a new one replaces: restored into the window, it is kept
  // (and stays locked) until the new journal holds the whole list.
  struct Replaced {
    QString path;
    std::shared_ptr<JournalLock> lock;
  };

  // A batch begins in a new journal at path holding rows (see
  // BatchJournal::begin); the journal of the batch before, if still open, is
  // closed first and left as it is. Once the new journal holds rows, the
  // replaced one (if any) is removed; when it could not be made, the
  // replaced one stays.
  void begin(const QString& path, std::vector<JournalRow> rows, Failed failed, Replaced replaced = {});
  // The cells of row `index` of the batch's rows (BatchJournal::record).
  void record(int index, JournalRow cells);
  // BatchJournal::markStoppedByUser.
  void markStoppedByUser();
  // The batch ended normally: its journal is removed.
  void end();
  // The batch's journal is closed and left to be restored.
  void close();
  // Runs done on the writer thread once everything handed over before is
  // stored and flushed.
  void whenFlushed(std::function<void()> done);

 private:
  void post(std::function<void()> work);
  void serve();
  // Writer thread only:
  void stored(const QString& failure);
  void flushNow();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  // Writer thread only: the open journal, its failure callback, whether it
  // has failed, and when the next flush is due (none when nothing waits).
  std::unique_ptr<BatchJournal> journal_;
  Failed failed_;
  bool hasFailed_ = false;
  std::chrono::steady_clock::time_point flushDue_{};
  bool flushPending_ = false;
  std::thread thread_;  // last: starts once the rest is made
};

}  // namespace velmora
