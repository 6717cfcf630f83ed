// The engine as an office's service: HTTPS on any address, a key pair shared
// by several engines, the balancer's health check, and the program's
// refusals of what it must not serve.
#include <sys/wait.h>

#include <atomic>
#include <cstdio>

#include "EngineFixture.h"
#include "engine/contract/Identity.h"
#include "engine/server/EngineHealth.h"
#include "tests/engine/contract/TestCertificates.h"
#include "vision/VisionClient.h"

namespace velmora::engine::testing {
namespace {

using velmora::testing::CertificateFiles;
using velmora::testing::TestAuthority;

// A face set whose reachability the test decides.
class SwitchedReach final : public FaceSetReach {
 public:
  bool reachable() const override { return up.load(); }
  std::atomic<bool> up{true};
};

class EngineServiceTest : public EngineTest {
 protected:
  static void SetUpTestSuite() {
    EngineTest::SetUpTestSuite();
    authority = new TestAuthority(*dataDir, "office");
  }
  static void TearDownTestSuite() {
    delete authority;
    EngineTest::TearDownTestSuite();
  }
  static inline TestAuthority* authority = nullptr;
};

// A second engine with its own face set but the first one's keys file
// serves over HTTPS on the IPv6 loopback: a verifying client gets the same
// token and the same identity proof from either engine.
TEST_F(EngineServiceTest, EnginesSharingAKeysFileGrantTheSameTokenOverHttps) {
  EngineOptions options{(*dataDir / "second").string()};
  options.keysFile = (*dataDir / "keys").string();
  Result<std::unique_ptr<Engine>> second = Engine::open(options);
  ASSERT_TRUE(second) << second.error();
  const CertificateFiles files = authority->issue("engine");
  const Result<void> listening =
      second.value()->listen(contract::ListenOptions{{"::1", 0}, contract::TlsFiles{files.certificate, files.key}});
  ASSERT_TRUE(listening) << listening.error();
  EXPECT_EQ(second.value()->host(), "https://[::1]:" + std::to_string(second.value()->port()));

  const EngineKeys keys = engine->keys();
  httplib::SSLClient secure("::1", second.value()->port());
  secure.set_ca_cert_path(authority->file().c_str());
  secure.enable_server_certificate_verification(true);
  const auto token = secure.Get(std::string(contract::pathOf(contract::Endpoint::Token)) +
                                "?grant_type=client_credentials&client_id=" + keys.apiKey +
                                "&client_secret=" + keys.secretKey);
  ASSERT_TRUE(token) << httplib::to_string(token.error());
  EXPECT_EQ(Json::parse(token->body).value_or(Json{})["access_token"].text(), keys.accessToken) << token->body;

  const std::string challenge(64, 'a');
  const auto proof = secure.Get(std::string(contract::kIdentityPath) + "?challenge=" + challenge);
  ASSERT_TRUE(proof);
  EXPECT_EQ(Json::parse(proof->body).value_or(Json{})["proof"].text(),
            contract::identityProof(keys.secretKey, challenge).value_or("?"));
}

// The health check needs no token and names the workers; it says 503 while
// the face set cannot be reached, and ready again once it can.
TEST_F(EngineServiceTest, HealthSaysReadyWhileTheFaceSetCanBeReached) {
  const auto ready = client().Get(std::string(kHealthPath));
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->status, 200);
  const Json body = Json::parse(ready->body).value_or(Json{});
  EXPECT_TRUE(body["ready"].flag()) << ready->body;
  EXPECT_EQ(body["workers"].number(), static_cast<double>(engine->workers()));
  EXPECT_GE(engine->workers(), 2u);

  auto reach = std::make_shared<SwitchedReach>();
  EngineOptions options{(*dataDir / "switched").string()};
  options.faceSetReach = reach;
  Result<std::unique_ptr<Engine>> switched = Engine::open(options);
  ASSERT_TRUE(switched) << switched.error();
  ASSERT_TRUE(switched.value()->start(0));
  httplib::Client probe("127.0.0.1", switched.value()->port());
  for (const bool up : {false, true}) {
    reach->up = up;
    const auto reply = probe.Get(std::string(kHealthPath));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, up ? 200 : 503) << reply->body;
    const Json answer = Json::parse(reply->body).value_or(Json{});
    EXPECT_EQ(answer["ready"].flag(), up) << reply->body;
    EXPECT_EQ(answer.has("reason"), !up) << reply->body;
  }
}

struct Outcome {
  int status = -1;
  std::string output;
};

// The engine program run with these arguments, its exit status and what it wrote.
Outcome runEngine(const std::string& arguments) {
  Outcome outcome;
  std::FILE* child = ::popen((std::string(VELMORA_ENGINE_PROGRAM) + " " + arguments + " 2>&1").c_str(), "r");
  if (!child) return outcome;
  char chunk[4096];
  while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, child)) outcome.output.append(chunk, n);
  const int status = ::pclose(child);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// What the engine must not serve stops it at once (before the models load),
// with a line that says why and a status that is not 0.
TEST_F(EngineServiceTest, ProgramRefusesToServeWhatItMustNot) {
  const CertificateFiles good = authority->issue("program");
  const CertificateFiles expired = authority->issue("program-expired", "IP:127.0.0.1", -30, -1);
  const std::string data = "--data-dir " + (*dataDir / "program").string();
  struct Case {
    std::string arguments;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"--listen 0.0.0.0:0", 1, "without TLS"},
      {"--listen [::]:0 --tls-cert '' --tls-key ''", 1, "without TLS"},
      {"--listen 0.0.0.0:0 --tls-cert " + expired.certificate + " --tls-key " + expired.key, 1, "expired on"},
      {"--listen 127.0.0.1:0 --tls-cert " + good.certificate + " --tls-key " + expired.key, 1,
       "does not belong to the certificate"},
      {"--listen 127.0.0.1:0 --tls-cert " + good.certificate, 2, "go together"},
      {"--listen localhost:8711", 2, "no numeric"},
      {"--port 70000", 2, "from 0 to 65535"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = runEngine(data + " " + c.arguments);
    EXPECT_EQ(outcome.status, c.status) << c.arguments << "\n" << outcome.output;
    EXPECT_NE(outcome.output.find(c.says), std::string::npos) << c.arguments << "\n" << outcome.output;
    EXPECT_EQ(outcome.output.find("listening on"), std::string::npos) << c.arguments;
  }
}

}  // namespace
}  // namespace velmora::engine::testing
