/*
 * One worker thread takes closures, in order, from a queue guarded by the mutex, and each closure
 * makes a BatchJournal call. The journal, its failure callback and the flush deadline are touched
 * only inside those closures and serve, so only that thread uses them. A successful call sets a
 * flush deadline, and serve wakes at it even when no work arrives. The destructor sets stopping_
 * and joins, and serve runs every queued closure before its last flush and return.
 */
#include "workflows/JournalWriter.h"

#include <utility>

namespace velmora {

JournalWriter::JournalWriter() : thread_(&JournalWriter::serve, this) {}

JournalWriter::~JournalWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void JournalWriter::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void JournalWriter::begin(const QString& path, std::vector<JournalRow> rows, Failed failed, Replaced replaced) {
  post([this, path, rows = std::move(rows), failed = std::move(failed), replaced = std::move(replaced)]() mutable {
    // Any flush still due for the previous journal is made before that journal is replaced and
    // destroyed.
    flushNow();
    journal_ = std::make_unique<BatchJournal>(path);
    failed_ = failed;
    hasFailed_ = false;
    QString failure = journal_->begin(rows);
    // The replaced journal goes only once the new one is on the disk.
    if (failure.isEmpty() && !replaced.path.isEmpty()) {
      failure = journal_->flush();
      if (failure.isEmpty()) BatchJournal::discard(replaced.path);
    }
    // The replaced journal's lock is released whether or not that journal was discarded.
    replaced.lock.reset();
    stored(failure);
  });
}

void JournalWriter::record(int index, JournalRow cells) {
  post([this, index, cells = std::move(cells)] {
    if (journal_)
      stored(journal_->record(index, cells.verdict, cells.score, cells.position, cells.verdictNote, cells.folderNote));
  });
}

void JournalWriter::markStoppedByUser() {
  post([this] {
    if (journal_) stored(journal_->markStoppedByUser());
  });
}

void JournalWriter::end() {
  post([this] {
    if (journal_) journal_->end();
    journal_.reset();
    // With the journal gone there is nothing left to flush, so the pending deadline is dropped
    // too.
    flushPending_ = false;
  });
}

void JournalWriter::close() {
  post([this] {
    flushNow();
    journal_.reset();
  });
}

void JournalWriter::whenFlushed(std::function<void()> done) {
  post([this, done = std::move(done)] {
    flushNow();
    done();
  });
}

// A call succeeded (empty failure): a flush is due within kFlushDelay. A call
// failed: the batch hears of it once, and its journal, keeping what it had,
// is closed.
void JournalWriter::stored(const QString& failure) {
  if (failure.isEmpty()) {
    // Only the first success since the last flush sets the deadline. Commits at 0 ms and 400 ms
    // are therefore both flushed at 500 ms, not at 900 ms.
    if (!flushPending_) flushDue_ = std::chrono::steady_clock::now() + kFlushDelay;
    flushPending_ = true;
    return;
  }
  journal_.reset();
  flushPending_ = false;
  // std::exchange means only the first failure reaches failed_, and only begin resets hasFailed_.
  if (!std::exchange(hasFailed_, true) && failed_) failed_(failure);
}

void JournalWriter::flushNow() {
  const bool pending = std::exchange(flushPending_, false);
  if (!pending || !journal_) return;
  if (const QString failure = journal_->flush(); !failure.isEmpty()) stored(failure);
}

void JournalWriter::serve() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      const auto ready = [this] { return stopping_ || !queue_.empty(); };
      // With a flush pending, the wait ends at flushDue_ even on an empty queue, so an idle writer
      // still flushes on time.
      if (flushPending_) wake_.wait_until(lock, flushDue_, ready);
      else wake_.wait(lock, ready);
      if (!queue_.empty()) {
        work = std::move(queue_.front());
        queue_.pop_front();
      } else if (stopping_) {
        lock.unlock();
        flushNow();
        journal_.reset();
        return;
      }
    }
    if (work) work();
    // Calls that keep coming do not hold the flush back.
    if (flushPending_ && std::chrono::steady_clock::now() >= flushDue_) flushNow();
  }
}

}  // namespace velmora
