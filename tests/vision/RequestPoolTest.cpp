// Requests on worker threads: each worker's client carries the program's
// token, requests run side by side, and a pool that ends cuts off a request
// that would otherwise run on to its timeout.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "tools/standin/VisionStandIn.h"
#include "vision/ReplyOutcomes.h"
#include "vision/RequestPool.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

class RequestPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.start());
    client = std::make_unique<VisionClient>([] { return ApiKeys{"key", "secret"}; }, service.host());
    ASSERT_EQ(client->requestToken(), "1");
  }
  void TearDown() override { service.stop(); }

  standin::VisionStandIn service;
  std::unique_ptr<VisionClient> client;
};

// Each of the three Match replies is held back 300 ms. Three workers overlap them, so all three
// finish well under the 900 ms one worker would need in turn.
TEST_F(RequestPoolTest, WorkersSendSideBySideWithTheProgramsToken) {
  service.setRule(standin::Endpoint::Match, [](const standin::Request&) {
    standin::Reply reply = standin::Reply::json(R"({"error_code":0,"result":{"score":88.8}})");
    reply.delay = std::chrono::milliseconds(300);
    return std::optional(reply);
  });
  std::mutex mutex;
  std::condition_variable done;
  std::vector<int> scores;
  const auto start = Clock::now();
  {
    RequestPool pool(*client, 3);
    for (int i = 0; i < 3; ++i) {
      pool.post([&](VisionClient& worker, JsonDocument& document) {
        const FaceMatchOutcome outcome = readMatchReply(document, worker.matchFaces("a", "b"));
        std::lock_guard lock(mutex);
        scores.push_back(outcome.score);
        done.notify_one();
      });
    }
    // The wait stays inside the pool's scope, so the pool is destroyed only after all three
    // callbacks have pushed their scores.
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return scores.size() == 3; });
  }
  // The reply's score of 88.8 reaches the outcome as the integer 88.
  EXPECT_EQ(scores, (std::vector<int>{88, 88, 88}));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(800)) << "three 300 ms requests at once";
  for (const auto& request : service.requests(standin::Endpoint::Match))
    EXPECT_EQ(request.queryValue("access_token"), client->accessToken());
}

// One worker takes the first job, which blocks on a 30 s reply, and the second job waits in the
// queue. Leaving the scope ends the pool. That must cut off the running request well before 5 s
// and drop the queued job.
TEST_F(RequestPoolTest, EndingThePoolCutsOffARequestUnderWay) {
  service.setRule(standin::Endpoint::Match, [](const standin::Request&) {
    standin::Reply reply = standin::Reply::json(R"({"error_code":0})");
    reply.delay = std::chrono::seconds(30);
    return std::optional(reply);
  });
  std::atomic<bool> started{false};
  Text reply = "unset";
  const auto start = Clock::now();
  {
    RequestPool pool(*client, 1);
    pool.post([&](VisionClient& worker, JsonDocument&) {
      started = true;
      reply = worker.matchFaces("a", "b");
    });
    pool.post([&](VisionClient&, JsonDocument&) { ADD_FAILURE() << "work not yet started is dropped"; });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The extra pause gives the worker time to get into the HTTP exchange before the pool is
    // destroyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(reply, Text()) << "a request cut off has no reply";
}

}  // namespace
}  // namespace velmora
