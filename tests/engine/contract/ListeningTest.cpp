// Where the server listens and how: IPv4 and IPv6 addresses, the refusal of
// an address beyond this machine without TLS, HTTPS with certificates the
// test makes, and peers that stall in the TLS handshake.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/contract/HttpServer.h"
#include "tests/engine/contract/RawConnection.h"
#include "tests/engine/contract/TestCertificates.h"

namespace velmora::contract {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::testing::CertificateFiles;
using velmora::testing::RawConnection;
using velmora::testing::TestAuthority;

HttpResponse echo(const HttpRequest& in) {
  HttpResponse response;
  response.contentType = "text/plain";
  response.body = in.method + " " + in.path + " " + std::to_string(in.body.size());
  return response;
}

TEST(ListenAddressTest, ReadsAddressAndPortAndRefusesTheRest) {
  struct Case {
    const char* text;
    const char* address;  // nullptr: refused
    int port;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1:8711", "127.0.0.1", 8711, true},
      {"127.0.0.2:0", "127.0.0.2", 0, true},
      {"[::1]:8711", "::1", 8711, true},
      {"0.0.0.0:8711", "0.0.0.0", 8711, false},
      {"[::]:443", "::", 443, false},
      {"192.168.1.20:8711", "192.168.1.20", 8711, false},
      {"[::ffff:10.0.0.1]:1", "::ffff:10.0.0.1", 1, false},
      {"::1:8711", nullptr},         // IPv6 without brackets
      {"[127.0.0.1]:8711", nullptr}, // brackets around IPv4
      {"localhost:8711", nullptr},   // names are not resolved
      {"127.0.0.1", nullptr},        // no port
      {"127.0.0.1:", nullptr},
      {"127.0.0.1:65536", nullptr},
      {"127.0.0.1:-1", nullptr},
      {"127.0.0.1:87x", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const Result<ListenAddress> parsed = ListenAddress::parse(c.text);
    if (!c.address) {
      EXPECT_FALSE(parsed) << c.text;
      EXPECT_FALSE(!parsed && parsed.error().empty()) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->address, c.address) << c.text;
    EXPECT_EQ(parsed->port, c.port) << c.text;
    EXPECT_EQ(parsed->loopback(), c.loopback) << c.text;
    EXPECT_EQ(parsed->text(), c.text);
  }
}

TEST(ListeningTest, ServesOnTheIpv6Loopback) {
  HttpServer server(echo);
  const Result<void> started = server.start(ListenOptions{{"::1", 0}, std::nullopt});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(server.host(), "http://[::1]:" + std::to_string(server.port()));
  httplib::Client client("::1", server.port());
  const auto reply = client.Post("/six", std::string(100'000, 'x'), "text/plain");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "POST /six 100000");
}

// Nothing listens on an address other machines reach unless the server
// speaks TLS; the refusal comes before the socket is bound, and says why.
TEST(ListeningTest, RefusesAnAddressBeyondThisMachineWithoutTls) {
  for (const char* address : {"0.0.0.0", "::", "192.0.2.1"}) {
    HttpServer server(echo);
    const Result<void> started = server.start(ListenOptions{{address, 0}, std::nullopt});
    EXPECT_FALSE(started) << address;
    EXPECT_NE(started.error().find("without TLS"), std::string::npos) << started.error();
    EXPECT_FALSE(server.running()) << address;
  }
}

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("velmora-tls-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    authority = std::make_unique<TestAuthority>(folder, "office");
    stranger = std::make_unique<TestAuthority>(folder, "stranger");
  }
  void TearDown() override { fs::remove_all(folder); }

  static ListenOptions tlsOn(const char* address, const CertificateFiles& files) {
    return ListenOptions{{address, 0}, TlsFiles{files.certificate, files.key}};
  }

  // A client that checks the server's certificate against `caFile`.
  static std::unique_ptr<httplib::SSLClient> verifyingClient(const std::string& host, int port,
                                                              const std::string& caFile) {
    auto client = std::make_unique<httplib::SSLClient>(host, port);
    client->set_ca_cert_path(caFile.c_str());
    client->enable_server_certificate_verification(true);
    client->set_read_timeout(10, 0);
    return client;
  }

  fs::path folder;
  std::unique_ptr<TestAuthority> authority;
  std::unique_ptr<TestAuthority> stranger;
};

TEST_F(TlsTest, VerifyingClientsAreServedOverHttpsOnIpv4AndIpv6) {
  const CertificateFiles files = authority->issue("engine");
  for (const char* address : {"127.0.0.1", "::1"}) {
    HttpServer server(echo);
    const Result<void> started = server.start(tlsOn(address, files));
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(server.tls());
    EXPECT_EQ(server.host().rfind("https://", 0), 0u) << server.host();

    const auto client = verifyingClient(address, server.port(), authority->file());
    const auto reply = client->Post("/secure", std::string(3'000'000, 'p'), "text/plain");
    ASSERT_TRUE(reply) << address << ": " << httplib::to_string(reply.error());
    EXPECT_EQ(reply->body, "POST /secure 3000000");
    EXPECT_EQ(client->Get("/again")->body, "GET /again 0");  // the kept-alive connection

    // Nothing is answered in clear text on an HTTPS port.
    httplib::Client plain(address, server.port());
    plain.set_read_timeout(3, 0);
    EXPECT_FALSE(plain.Get("/clear")) << address;
  }
}

// A verifying client refuses a server whose certificate it cannot trust:
// issued by another authority, or for another address.
TEST_F(TlsTest, VerifyingClientsRefuseCertificatesTheyCannotTrust) {
  struct Case {
    const char* what;
    CertificateFiles files;
  };
  const Case cases[] = {
      {"another authority", stranger->issue("impostor")},
      {"another address", authority->issue("elsewhere", "IP:192.0.2.7,DNS:engines.example")},
  };
  for (const Case& c : cases) {
    HttpServer server(echo);
    const Result<void> started = server.start(tlsOn("127.0.0.1", c.files));
    ASSERT_TRUE(started) << c.what << ": " << started.error();
    const auto client = verifyingClient("127.0.0.1", server.port(), authority->file());
    const auto reply = client->Get("/x");
    EXPECT_FALSE(reply) << c.what;
    EXPECT_EQ(reply.error(), httplib::Error::SSLServerVerification) << c.what;
  }
}

// Files a server cannot serve with keep it from starting, with a reason.
TEST_F(TlsTest, UnusableCertificatesAndKeysAreRefusedWithAReason) {
  const CertificateFiles good = authority->issue("good");
  const CertificateFiles other = authority->issue("other");
  const CertificateFiles expired = authority->issue("expired", "IP:127.0.0.1", -30, -1);
  const CertificateFiles early = authority->issue("early", "IP:127.0.0.1", 2, 30);
  const std::string garbage = (folder / "garbage.pem").string();
  std::ofstream(garbage) << "not a certificate\n";
  struct Case {
    const char* what;
    TlsFiles files;
    const char* reason;
  };
  const Case cases[] = {
      {"missing certificate", {(folder / "none.pem").string(), good.key}, "cannot read the certificate"},
      {"missing key", {good.certificate, (folder / "none.key").string()}, "cannot read the private key"},
      {"no certificate in the file", {garbage, good.key}, "cannot be used"},
      {"no key in the file", {good.certificate, garbage}, "cannot be used"},
      {"key of another certificate", {good.certificate, other.key}, "does not belong to the certificate"},
      {"expired", {expired.certificate, expired.key}, "expired on"},
      {"not valid yet", {early.certificate, early.key}, "is not valid before"},
  };
  for (const Case& c : cases) {
    HttpServer server(echo);
    const Result<void> started = server.start(ListenOptions{{"127.0.0.1", 0}, c.files});
    EXPECT_FALSE(started) << c.what;
    EXPECT_NE(started.error().find(c.reason), std::string::npos) << c.what << ": " << started.error();
    EXPECT_FALSE(server.running()) << c.what;
  }
}

// Peers that open a connection and never finish the handshake hold a
// socket, not a worker: a client is served meanwhile, and each stalled peer
// is cut off when the header's deadline passes.
TEST_F(TlsTest, StalledHandshakesAreCutAtTheHeaderDeadline) {
  ServerLimits limits;
  limits.workers = 1;
  limits.headerDeadline = 1500ms;
  HttpServer server(echo, limits);
  const Result<void> started = server.start(tlsOn("127.0.0.1", authority->issue("engine")));
  ASSERT_TRUE(started) << started.error();

  std::vector<std::unique_ptr<RawConnection>> stalled;
  for (int i = 0; i < 8; ++i) {
    stalled.push_back(std::make_unique<RawConnection>(server.port()));
    // Half send the start of a ClientHello record, half nothing at all.
    if (i % 2 == 0) ASSERT_TRUE(stalled.back()->send(std::string("\x16\x03\x01\x02\x00\x01", 6)));
  }
  const auto client = verifyingClient("127.0.0.1", server.port(), authority->file());
  const auto reply = client->Get("/meanwhile");
  ASSERT_TRUE(reply) << httplib::to_string(reply.error());
  EXPECT_EQ(reply->body, "GET /meanwhile 0");
  for (auto& peer : stalled) EXPECT_FALSE(peer->closedWithin(0ms)) << "closed before its deadline";
  for (auto& peer : stalled) EXPECT_TRUE(peer->closedWithin(5s));
}

}  // namespace
}  // namespace velmora::contract
