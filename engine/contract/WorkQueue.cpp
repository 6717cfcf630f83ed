#include "engine/contract/WorkQueue.h"

#include <algorithm>

namespace velmora::contract {

WorkQueue::WorkQueue(std::size_t workers, std::size_t waitingLimit)
    : workers_(std::max<std::size_t>(workers, 1)), waitingLimit_(waitingLimit) {
  threads_.reserve(workers_);
  for (std::size_t i = 0; i < workers_; ++i) threads_.emplace_back([this] { work(); });
}

WorkQueue::~WorkQueue() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(waiting_);
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool WorkQueue::tryPush(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    // A job taken by an idle worker does not wait; only the rest count
    // against the limit.
    const std::size_t takenAtOnce = std::min(idle_, waiting_.size() + 1);
    if (stopping_ || waiting_.size() + 1 - takenAtOnce > waitingLimit_) return false;
    waiting_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

void WorkQueue::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    --idle_;
    if (stopping_) return;
    std::function<void()> job = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what the job holds goes now, not with the next one
    lock.lock();
  }
}

}  // namespace velmora::contract
