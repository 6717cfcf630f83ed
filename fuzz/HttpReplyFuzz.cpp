// The reply path of the HTTP client: the input is the whole reply a server on
// loopback sends (status line, header block, Content-Length or chunked body,
// Set-Cookie, Location) before it closes the connection. The client reads
// it the way the program does, cookies into its jar, then every reply
// operation runs on what came. Redirects are not followed: a Location could
// point off the machine.
#include <mutex>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "http/CookieJar.h"
#include "http/HeaderText.h"
#include "http/HttpClient.h"
#include "tests/http/RawServer.h"

namespace {

class ScriptedReply {
 public:
  void set(std::string bytes) {
    std::lock_guard lock(mutex_);
    bytes_ = std::move(bytes);
  }
  std::string get() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  mutable std::mutex mutex_;
  std::string bytes_;
};

ScriptedReply& scriptedReply() {
  static ScriptedReply reply;
  return reply;
}

velmora::testing::RawServer& server() {
  static velmora::testing::RawServer server([](const velmora::testing::RawRequest&) {
    return velmora::testing::RawReply{scriptedReply().get(), true};
  });
  return server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  scriptedReply().set(reply);

  velmora::HttpClient client;
  client.setTimeouts(1000, 1000, 1000, 1000);
  client.setCookieMode(velmora::HttpClient::cookiesInJar);
  client.setFollowRedirects(0);
  if (client.open("GET", server().url("/fuzz")) && client.send()) {
    client.responseBody();
    client.responseText();
    client.statusCode();
    client.statusText();
    client.responseHeader("Content-Type");
    client.responseCookies();
    client.responseCookie("a");
    client.redirectLocation(1);
  }
  // The header functions on the raw bytes as well, whatever the transport let through.
  velmora::setCookieItems(reply);
  velmora::responseCookieList(reply);
  velmora::headerValue(reply, "Location");
  return 0;
}
