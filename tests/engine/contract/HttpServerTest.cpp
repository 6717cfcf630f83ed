// The loopback server under load and against peers that misbehave: slow
// headers, bodies past the limit, bodies cut short, more work than workers.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include "engine/common/Json.h"
#include "engine/contract/HttpServer.h"
#include "engine/contract/ServiceContract.h"
#include "engine/contract/WorkQueue.h"
#include "tests/engine/contract/RawConnection.h"

namespace velmora::contract {
namespace {

using namespace std::chrono_literals;
using velmora::testing::RawConnection;

HttpResponse text(std::string body) {
  HttpResponse response;
  response.contentType = "text/plain";
  response.body = std::move(body);
  return response;
}

HttpResponse echo(const HttpRequest& in) {
  return text(in.method + " " + in.path + " " + std::to_string(in.body.size()));
}

httplib::Client clientOf(const HttpServer& server) {
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(10, 0);
  return client;
}

long long errorCodeOf(const std::string& body) {
  const auto json = engine::Json::parse(body);
  return json ? static_cast<long long>((*json)["error_code"].number()) : -1;
}

std::string chunk(const std::string& bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + bytes + "\r\n";
}

// Pictures reach text recognition as large form bodies; they must arrive
// whole, whatever their type, and only on loopback.
TEST(HttpServerTest, TakesLargeFormBodies) {
  HttpServer server(echo);
  ASSERT_TRUE(server.start(0));
  EXPECT_EQ(server.host(), "http://127.0.0.1:" + std::to_string(server.port()));
  httplib::Client client = clientOf(server);
  const std::string form = "image=" + std::string(3'000'000, 'A');
  for (const char* type : {"application/x-www-form-urlencoded", "application/json", "text/plain"}) {
    const auto reply = client.Post("/rest/2.0/ocr/v1/general_basic", form, type);
    ASSERT_TRUE(reply) << type;
    EXPECT_EQ(reply->status, 200) << type;
    EXPECT_EQ(reply->body, "POST /rest/2.0/ocr/v1/general_basic 3000006") << type;
  }
  EXPECT_EQ(client.Get("/x")->body, "GET /x 0");
  server.stop();
  EXPECT_FALSE(server.running());
}

// Peers that send their header a byte at a time, and peers that send
// nothing, hold no worker: a normal request is answered while they are
// connected, and each is closed when its deadline passes.
TEST(HttpServerTest, SlowAndIdlePeersAreHeldWithoutBlockingAndThenClosed) {
  ServerLimits limits;
  limits.workers = 2;
  limits.headerDeadline = 1500ms;
  limits.idleTimeout = 500ms;
  HttpServer server(echo, limits);
  ASSERT_TRUE(server.start(0));

  std::vector<std::unique_ptr<RawConnection>> slow, silent;
  for (int i = 0; i < 20; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(slow.back()->send("G"));
    silent.push_back(std::make_unique<RawConnection>(server.port()));
  }
  for (const std::string_view more : {"E", "T", " "})
    for (auto& peer : slow) peer->send(more);

  const auto reply = clientOf(server).Get("/normal");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "GET /normal 0");
  for (auto& peer : slow) EXPECT_FALSE(peer->closedWithin(0ms)) << "closed before its deadline";

  // Each is closed by the header deadline, whether it trickles or not.
  for (auto& peer : slow) {
    peer->send("/");
    EXPECT_TRUE(peer->closedWithin(5s));
  }
  for (auto& peer : silent) EXPECT_TRUE(peer->closedWithin(5s));

  // A kept-alive connection that goes quiet after its reply is closed too.
  RawConnection kept(server.port());
  ASSERT_TRUE(kept.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
  const RawConnection::Received first = kept.receive(2s);
  EXPECT_NE(first.bytes.find("GET /a 0"), std::string::npos);
  EXPECT_TRUE(first.closed) << "idle connection kept open";
}

// Bodies past the limit get 413, chunked or not, but only after the head
// check: a request it refuses is refused for that reason, its body unread.
TEST(HttpServerTest, BodyLimitHoldsForChunkedBodiesAndComesAfterTheHeadCheck) {
  ServerLimits limits;
  limits.maxBodyBytes = 1 << 20;
  std::atomic<int> handled{0};
  const auto headCheck = [](const HttpRequest& in) -> std::optional<HttpResponse> {
    if (in.query == "access_token=t") return std::nullopt;
    HttpResponse refused;
    refused.body = errorBody(kTokenInvalid);
    return refused;
  };
  HttpServer server(
      [&handled](const HttpRequest& in) {
        ++handled;
        return echo(in);
      },
      limits, headCheck);
  ASSERT_TRUE(server.start(0));

  struct Case {
    const char* name;
    const char* query;
    bool chunked;
    std::size_t bytes;
    const char* expected;  // in the reply
    bool handledIt;
  };
  const Case cases[] = {
      {"chunked, no token", "", true, 3 << 20, "\"error_code\":110", false},
      {"chunked, too large", "access_token=t", true, 3 << 20, "HTTP/1.1 413", false},
      {"length, too large", "access_token=t", false, 3 << 20, "HTTP/1.1 413", false},
      {"length, no token", "", false, 3 << 20, "\"error_code\":110", false},
      {"chunked, within", "access_token=t", true, 900 << 10, "POST /up 921600", true},
  };
  for (const Case& c : cases) {
    handled = 0;
    RawConnection peer(server.port());
    std::string head = std::string("POST /up?") + c.query + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    head +=
        c.chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "Content-Length: " + std::to_string(c.bytes) + "\r\n\r\n";
    ASSERT_TRUE(peer.send(head));
    // The body goes in 64 KB chunks; a refused peer may be cut off part way.
    const std::string piece(64 << 10, 'b');
    for (std::size_t sent = 0; sent < c.bytes; sent += piece.size()) {
      if (!peer.send(c.chunked ? chunk(piece.substr(0, std::min(piece.size(), c.bytes - sent)))
                               : piece.substr(0, std::min(piece.size(), c.bytes - sent))))
        break;
    }
    if (c.chunked) peer.send("0\r\n\r\n");
    const RawConnection::Received reply = peer.receive(3s);
    EXPECT_NE(reply.bytes.find(c.expected), std::string::npos) << c.name << ": " << reply.bytes.substr(0, 200);
    EXPECT_EQ(handled.load() == 1, c.handledIt) << c.name;
  }
}

// A body that stops short is never handed to the handler, whether the peer
// ends the connection or keeps it open past the body's deadline.
TEST(HttpServerTest, IncompleteBodiesAreNeverHandled) {
  ServerLimits limits;
  limits.headerDeadline = 1s;
  std::atomic<int> handled{0};
  HttpServer server(
      [&handled](const HttpRequest& in) {
        ++handled;
        return echo(in);
      },
      limits);
  ASSERT_TRUE(server.start(0));

  struct Case {
    const char* name;
    std::string request;
    bool peerEnds;
  };
  const Case cases[] = {
      {"short of its length, peer ends", "POST /m HTTP/1.1\r\nContent-Length: 100\r\n\r\n" + std::string(50, 'x'),
       true},
      {"short of its length, peer waits", "POST /m HTTP/1.1\r\nContent-Length: 100\r\n\r\n" + std::string(50, 'x'),
       false},
      {"no last chunk, peer ends", "POST /m HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk("[1,2]"), true},
      {"no last chunk, peer waits", "POST /m HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk("[1,2]"), false},
  };
  for (const Case& c : cases) {
    RawConnection peer(server.port());
    ASSERT_TRUE(peer.send(c.request));
    if (c.peerEnds) peer.endSending();
    const RawConnection::Received reply = peer.receive(5s);
    EXPECT_TRUE(reply.closed) << c.name;
    EXPECT_EQ(reply.bytes.find("200"), std::string::npos) << c.name << ": " << reply.bytes;
  }
  EXPECT_EQ(handled.load(), 0);
}

// With every worker busy and the queue full, a request is answered at once
// with 503 and the service's error; once a worker is free, requests are
// served again.
TEST(HttpServerTest, FullQueueAnswers503AtOnce) {
  ServerLimits limits;
  limits.workers = 1;
  limits.queueLength = 0;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  HttpServer server(
      [&](const HttpRequest& in) {
        ++started;
        if (in.path == "/hold") released.wait();
        return echo(in);
      },
      limits);
  ASSERT_TRUE(server.start(0));

  auto running = std::async(std::launch::async, [&] { return clientOf(server).Get("/hold"); });
  while (started.load() == 0) std::this_thread::sleep_for(1ms);
  const auto refused = clientOf(server).Get("/second");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(errorCodeOf(refused->body), kServiceBusy.code);

  release.set_value();
  EXPECT_EQ(running.get()->status, 200);
  const auto after = clientOf(server).Get("/after");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

// Jobs wait while a worker is busy, up to the limit; past it they are refused.
TEST(WorkQueueTest, RefusesJobsPastTheWaitingLimit) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> began;
  std::atomic<int> done{0};
  {
    WorkQueue queue(1, 2);
    ASSERT_TRUE(queue.tryPush([&] {
      began.set_value();
      released.wait();
      ++done;
    }));
    began.get_future().wait();
    EXPECT_TRUE(queue.tryPush([&] { ++done; }));
    EXPECT_TRUE(queue.tryPush([&] { ++done; }));
    EXPECT_FALSE(queue.tryPush([&] { ++done; }));
    release.set_value();
    while (done.load() < 3) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(queue.tryPush([&] { ++done; }));
  }
  EXPECT_LE(done.load(), 4);
}

// A head that is no HTTP gets 400, one past the header limit 431; neither
// reaches the handler, and the server serves on.
TEST(HttpServerTest, MalformedHeadsAreRefused) {
  std::atomic<int> handled{0};
  HttpServer server([&handled](const HttpRequest& in) {
    ++handled;
    return echo(in);
  });
  ASSERT_TRUE(server.start(0));
  const std::pair<std::string, const char*> cases[] = {
      {"NOT HTTP AT ALL\r\n\r\n", "HTTP/1.1 400"},
      {"GET / HTTP/1.1\r\nX-Long: " + std::string(100 << 10, 'x') + "\r\n\r\n", "HTTP/1.1 431"},
  };
  for (const auto& [request, expected] : cases) {
    RawConnection peer(server.port());
    peer.send(request);
    EXPECT_EQ(peer.receive(3s).bytes.rfind(expected, 0), 0u) << expected;
  }
  EXPECT_EQ(handled.load(), 0);
  EXPECT_EQ(clientOf(server).Get("/still")->body, "GET /still 0");
}

// Connections past the limit are closed at accept; the ones held are served.
TEST(HttpServerTest, ConnectionsPastTheLimitAreClosed) {
  ServerLimits limits;
  limits.maxConnections = 4;
  HttpServer server(echo, limits);
  ASSERT_TRUE(server.start(0));
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<RawConnection>(server.port()));
  ASSERT_TRUE(held.front()->send("GET /held HTTP/1.1\r\n\r\n"));
  EXPECT_NE(held.front()->receive(1s).bytes.find("GET /held 0"), std::string::npos);
  RawConnection extra(server.port());
  EXPECT_TRUE(extra.closedWithin(5s));
}

}  // namespace
}  // namespace velmora::contract
