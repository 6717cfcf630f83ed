#pragma once
// Service requests on worker threads, so that no request holds up the thread
// that posts it. Each worker has a client of its own (same service, keys and
// access token as the program's client) and a reply document of its own:
// requests in flight never share a connection or a parsed reply.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "json/JsonDocument.h"
#include "text/Text.h"
#include "vision/VisionClient.h"

namespace velmora {

class RequestPool {
 public:
  // What a worker runs: a request through the worker's client, its reply read
  // with the worker's document. The work hands its outcome on itself.
  using Work = std::function<void(VisionClient& client, JsonDocument& document)>;

  // workers threads, each with a sibling of prototype (which must outlive
  // the pool). The token a request uses is the prototype's at the time the
  // request is posted.
  RequestPool(const VisionClient& prototype, int workers);
  // Work not yet started is dropped; requests under way are cut off (they
  // fail as transfers do) and the work that made them is waited for.
  ~RequestPool();
  RequestPool(const RequestPool&) = delete;
  RequestPool& operator=(const RequestPool&) = delete;

  // Queues work for the next free worker; runs in the order posted.
  void post(Work work);

 private:
  struct Task {
    Text accessToken;
    Work work;
  };
  void serve(std::unique_ptr<VisionClient> client);

  const VisionClient& prototype_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::vector<std::thread> threads_;
};

// Cores of the machine, at least 2: how many requests may be in flight at
// once where nothing limits the rate.
int concurrentRequestLimit();

}  // namespace velmora
