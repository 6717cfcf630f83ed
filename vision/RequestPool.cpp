#include "vision/RequestPool.h"

#include <algorithm>

#include "http/Transport.h"

namespace velmora {

RequestPool::RequestPool(const VisionClient& prototype, int workers)
    : prototype_(prototype), cancel_(std::make_shared<std::atomic<bool>>(false)) {
  for (int i = 0; i < std::max(1, workers); ++i) {
    std::unique_ptr<VisionClient> client = prototype_.makeSibling();
    client->transport().sessionHandle()->setCancelFlag(cancel_);
    threads_.emplace_back(&RequestPool::serve, this, std::move(client));
  }
}

RequestPool::~RequestPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  // Requests under way end now as failed transfers instead of running on to
  // their timeouts.
  cancel_->store(true);
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void RequestPool::post(Work work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({prototype_.accessToken(), std::move(work)});
  }
  wake_.notify_one();
}

void RequestPool::serve(std::unique_ptr<VisionClient> client) {
  // The document's script engine is started by the thread that uses it.
  JsonDocument document;
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    client->setAccessToken(task.accessToken);
    task.work(*client, document);
  }
}

int concurrentRequestLimit() { return std::max(2, int(std::thread::hardware_concurrency())); }

}  // namespace velmora
