// The identity check of the engine on its loopback port, against small
// servers on loopback that answer rightly, wrongly or not at all.
#include "app/EngineIdentity.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "tests/http/RawServer.h"
#include "tools/standin/VisionStandIn.h"

namespace velmora {
namespace {

// The same key is used by the check and by the servers that answer correctly. A proof passes only
// when both sides compute it from this key.
const std::string kSecret = "the user's secret key";

// A loopback server whose identity page answers with handler.
class IdentityServer {
 public:
  // Records the challenge query parameter of each request before the handler answers, so tests can
  // count the requests and inspect the challenges.
  explicit IdentityServer(std::function<void(const std::string& challenge, httplib::Response&)> handler) {
    server_.Get("/velmora/identity", [this, handler](const httplib::Request& request, httplib::Response& response) {
      challenges.push_back(request.get_param_value("challenge"));
      handler(challenges.back(), response);
    });
    // Binds before the thread starts, so port is known at once, and connections made before
    // listen_after_bind runs wait in the backlog.
    port = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~IdentityServer() {
    // stop() must come first: listen_after_bind only returns after it, and join would otherwise
    // never finish.
    server_.stop();
    thread_.join();
  }

  int port = 0;
  std::vector<std::string> challenges;

 private:
  httplib::Server server_;
  std::thread thread_;
};

// Builds {"proof":"<proof>"} by plain concatenation; proofs and challenges are hex, so nothing
// needs escaping.
std::string proofReply(const std::string& proof) { return R"({"proof":")" + proof + R"("})"; }

// The exact message the check returns for a stranger, with the port number inside it.
std::string strangerText(int port) { return "端口 " + std::to_string(port) + " 已被其他程序占用"; }

TEST(EngineIdentity, OnlyTheRightProofIsTheUsersEngine) {
  using Answer = std::function<void(const std::string& challenge, httplib::Response&)>;
  const struct {
    const char* name;
    Answer answer;
    bool isEngine;
  } cases[] = {
      {"right proof",
       [](const std::string& c, httplib::Response& r) {
         r.set_content(proofReply(engineIdentityProof(kSecret, c)), "application/json");
       },
       true},
      {"proof made with another key",
       [](const std::string& c, httplib::Response& r) {
         r.set_content(proofReply(engineIdentityProof("another key", c)), "application/json");
       },
       false},
      {"proof in capitals",
       [](const std::string& c, httplib::Response& r) {
         std::string proof = engineIdentityProof(kSecret, c);
         // The proof is compared exactly, so the right digest in upper-case hex is rejected.
         for (char& digit : proof) digit = char(std::toupper(static_cast<unsigned char>(digit)));
         r.set_content(proofReply(proof), "application/json");
       },
       false},
      {"challenge echoed",
       [](const std::string& c, httplib::Response& r) { r.set_content(proofReply(c), "text/plain"); }, false},
      {"right proof, wrong status",
       [](const std::string& c, httplib::Response& r) {
         // The right proof under a 403 status is still rejected, so the status is checked as well
         // as the body.
         r.status = 403;
         r.set_content(proofReply(engineIdentityProof(kSecret, c)), "application/json");
       },
       false},
      {"right proof in a body of 10 KB",
       [](const std::string& c, httplib::Response& r) {
         // Leading whitespace still leaves valid JSON, so this row fails only because the body is
         // 10000 bytes longer.
         r.set_content(std::string(10000, ' ') + proofReply(engineIdentityProof(kSecret, c)), "application/json");
       },
       false},
      {"not JSON", [](const std::string&, httplib::Response& r) { r.set_content("OK", "text/plain"); }, false},
  };
  for (const auto& c : cases) {
    IdentityServer server(c.answer);
    EXPECT_EQ(engineIdentityProblem(server.port, kSecret), c.isEngine ? "" : strangerText(server.port)) << c.name;
    // Exactly one request per check, whatever the answer: a wrong proof is not retried.
    ASSERT_EQ(server.challenges.size(), 1u) << c.name;
  }
}

TEST(EngineIdentity, EveryCheckAsksAFreshChallenge) {
  IdentityServer server([](const std::string& c, httplib::Response& r) {
    r.set_content(proofReply(engineIdentityProof(kSecret, c)), "application/json");
  });
  // Three checks against the same server must send three different challenges, so a recorded proof
  // cannot be replayed.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(engineIdentityProblem(server.port, kSecret), "");
  const std::set<std::string> distinct(server.challenges.begin(), server.challenges.end());
  EXPECT_EQ(distinct.size(), 3u);
  // Each challenge is 64 lower-case hex digits, the hex form of 32 bytes.
  for (const std::string& challenge : server.challenges)
    EXPECT_TRUE(std::regex_match(challenge, std::regex("[0-9a-f]{64}"))) << challenge;
}

// A program that takes the connection and never answers, and a port where
// nothing listens: both are strangers, the first one after the time limit.
TEST(EngineIdentity, SilentOrAbsentProgramIsAStranger) {
  // The raw server accepts the connection and never writes a reply.
  testing::RawServer silent([](const testing::RawRequest&) { return testing::RawReply{.hang = true}; });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(engineIdentityProblem(silent.port(), kSecret), strangerText(silent.port()));
  const auto waited = std::chrono::steady_clock::now() - start;
  // The limit is a ceiling on the wait, not an exact figure: any time limit under six seconds
  // passes.
  EXPECT_LT(waited, std::chrono::seconds(6)) << "the check gives up after its time limit";

  // Binding to port 0 on loopback lets the kernel pick a free port, which getsockname reads back.
  // Once the socket is closed nothing listens there, so a connection is refused at once.
  const int freePort = [] {  // a port bound a moment ago and free again
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return int(ntohs(address.sin_port));
  }();
  const auto refusedStart = std::chrono::steady_clock::now();
  EXPECT_EQ(engineIdentityProblem(freePort, kSecret), strangerText(freePort));
  // A refused connection must not wait for the time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - refusedStart, std::chrono::seconds(2));
}

// The stand-in proves it holds the secret key it was started with, so that a
// user can try the program against it on a loopback address; started
// without one, it is a stranger.
TEST(EngineIdentity, StandInProvesTheSecretKeyItWasGiven) {
  standin::Settings keys;
  keys.apiKey = "any-key";
  keys.secretKey = kSecret;
  standin::VisionStandIn given(keys);
  ASSERT_TRUE(given.start());
  EXPECT_EQ(engineIdentityProblem(given.port(), kSecret), "");
  EXPECT_EQ(engineIdentityProblem(given.port(), "another secret"), strangerText(given.port()));

  standin::VisionStandIn keyless;
  ASSERT_TRUE(keyless.start());
  EXPECT_EQ(engineIdentityProblem(keyless.port(), kSecret), strangerText(keyless.port()));
}

}  // namespace
}  // namespace velmora
