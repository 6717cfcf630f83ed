#pragma once
// A fixed set of worker threads with a bounded queue of waiting jobs. A job
// offered while every worker is busy and the queue is full is refused, so
// the caller can answer "busy" at once instead of letting the work pile up.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::contract {

class WorkQueue {
 public:
  // workers threads (at least one); up to waitingLimit jobs wait for a free one.
  WorkQueue(std::size_t workers, std::size_t waitingLimit);
  // Lets the running jobs finish and drops the waiting ones.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Queues job; false (and job dropped) when the queue is full.
  bool tryPush(std::function<void()> job);

 private:
  void work();

  const std::size_t workers_;
  const std::size_t waitingLimit_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> waiting_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace velmora::contract
