// HttpClient against loopback servers that record the requests as they came
// over the wire.
#include "http/HttpClient.h"

#include <gtest/gtest.h>

#include <chrono>

#include "http/CookieStore.h"
#include "http/Transport.h"
#include "tests/http/RawServer.h"
#include "text/Codepage.h"

namespace velmora {
namespace {

using testing::RawReply;
using testing::RawRequest;
using testing::RawServer;
using testing::reply;

// Builds a responder that answers every request with the same raw bytes. The string is captured by
// value, so the lambda still holds its own copy after the caller's argument is gone.
RawServer::Responder fixed(const std::string& bytes) {
  return [bytes](const RawRequest&) { return RawReply{bytes}; };
}

// A port on 127.0.0.1 where nothing listens.
int closedPort() {
  // The server binds a port and is destroyed when the function returns. The port handed back
  // therefore had a listener a moment ago and has none now, which is what the refused-connection
  // test needs.
  RawServer server(fixed(""));
  return server.port();
}

// ---------------------------------------------------------------- URL and method

TEST(HttpClientRequestTest, UrlWithoutSchemeGoesOutOverHttp) {
  RawServer server(fixed(reply("ok")));
  HttpClient client;
  ASSERT_TRUE(client.open("GET", "127.0.0.1:" + std::to_string(server.port()) + "/path?q=1&r=/s"));
  EXPECT_EQ(client.url(), "http://127.0.0.1:" + std::to_string(server.port()) + "/path?q=1&r=/s");
  ASSERT_TRUE(client.send());
  EXPECT_EQ(client.responseText(), "ok");
  EXPECT_EQ(server.lastRequest().requestLine(), "GET /path?q=1&r=/s HTTP/1.1");
  EXPECT_EQ(server.lastRequest().header("Host"), "127.0.0.1:" + std::to_string(server.port()));
}

TEST(HttpClientRequestTest, SchemeInCapitalsIsKeptAndUrlWithoutPathAsksForRoot) {
  RawServer server(fixed(reply("ok")));
  HttpClient client;
  // A scheme in capitals is recognised and kept exactly as given in url(). With nothing after the
  // port, the request line asks for "/".
  const Text url = "HTTP://127.0.0.1:" + std::to_string(server.port());
  ASSERT_TRUE(client.open("GET", url));
  EXPECT_EQ(client.url(), url);
  ASSERT_TRUE(client.send());
  EXPECT_EQ(server.lastRequest().requestLine(), "GET / HTTP/1.1");
}

TEST(HttpClientRequestTest, ShortUrlsAlwaysGetThePrefix) {
  HttpClient client;
  client.open("GET", "http://");
  EXPECT_EQ(client.url(), "http://http://");
  EXPECT_FALSE(client.open("GET", "a b"));
  EXPECT_EQ(client.url(), "http://a b");
}

TEST(HttpClientRequestTest, UnparsableUrlKeepsThePreviousRequestAndReply) {
  RawServer server(fixed(reply("first")));
  HttpClient client;
  ASSERT_TRUE(client.open("GET", server.url()));
  ASSERT_TRUE(client.send());
  // A failed open does not clear the earlier reply: its status and body stay readable. Callers
  // cannot use open alone to tell whether an old reply is still present.
  EXPECT_FALSE(client.open("GET", "http://bad host/"));
  EXPECT_EQ(client.statusCode(), 200);
  EXPECT_EQ(client.responseText(), "first");
}

TEST(HttpClientRequestTest, MethodRulesAndIsPost) {
  RawServer server(fixed(reply("")));
  HttpClient client;
  // A lowercase method is accepted and goes out uppercased. isPost returns an int, 1 here.
  ASSERT_TRUE(client.open("post", server.url("/a")));
  EXPECT_EQ(client.isPost(), 1);
  ASSERT_TRUE(client.send("x=1"));
  EXPECT_EQ(server.lastRequest().requestLine(), "POST /a HTTP/1.1");
  EXPECT_EQ(server.lastRequest().body, "x=1");

  // An empty method is GET and leaves isPost as the last open set it.
  ASSERT_TRUE(client.open("", server.url("/b")));
  // The empty method goes out as GET, but isPost is not touched. It still reads 1, carried over
  // from the POST opened above.
  EXPECT_EQ(client.isPost(), 1);
  ASSERT_TRUE(client.send());
  EXPECT_EQ(server.lastRequest().requestLine(), "GET /b HTTP/1.1");

  ASSERT_TRUE(client.open("delete", server.url("/c")));
  // Any method other than POST sets isPost back to 0 while default headers are on.
  EXPECT_EQ(client.isPost(), 0);
  ASSERT_TRUE(client.send());
  EXPECT_EQ(server.lastRequest().requestLine(), "DELETE /c HTTP/1.1");

  // With default headers off the method is not recorded.
  client.setAutoHeaders(0);
  ASSERT_TRUE(client.open("POST", server.url("/d")));
  // With default headers off, open skips the isPost update. It stays 0 from the DELETE above even
  // though this open is a POST.
  EXPECT_EQ(client.isPost(), 0);

  // A method containing a space is refused.
  EXPECT_FALSE(client.open("GE T", server.url("/e")));
}

// ---------------------------------------------------------------- headers on the wire

TEST(HttpClientHeaderTest, DefaultBlocksOnTheWire) {
  RawServer server(fixed(reply("")));
  HttpClient client;
  // This is the whole default User-Agent line. hasLine compares complete lines, so both the name
  // and the value must match exactly.
  const Text agent = "User-Agent: Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)";

  ASSERT_TRUE(client.open("GET", server.url()));
  ASSERT_TRUE(client.send());
  RawRequest get = server.lastRequest();
  EXPECT_TRUE(get.hasLine("Accept: */*"));
  EXPECT_TRUE(get.hasLine("Accept-Language: zh-cn"));
  EXPECT_TRUE(get.hasLine("Cache-Control: no-cache"));
  EXPECT_TRUE(get.hasLine(agent));
  EXPECT_EQ(get.header("Content-Type"), "<none>");
  EXPECT_EQ(get.header("Expect"), "<none>");

  // A POST with an empty body still carries the form type.
  ASSERT_TRUE(client.open("POST", server.url()));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(server.lastRequest().header("Content-Type"), "application/x-www-form-urlencoded");
  // An empty POST still states its length explicitly as 0.
  EXPECT_EQ(server.lastRequest().header("Content-Length"), "0");

  // So does a GET with a body.
  ASSERT_TRUE(client.open("GET", server.url()));
  ASSERT_TRUE(client.send("q"));
  EXPECT_EQ(server.lastRequest().header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(server.lastRequest().body, "q");

  // A type set before the send is kept.
  ASSERT_TRUE(client.open("POST", server.url()));
  ASSERT_TRUE(client.setContentType("application/json"));
  ASSERT_TRUE(client.send("{}"));
  EXPECT_EQ(server.lastRequest().header("Content-Type"), "application/json");
  // head is the raw header text of the request. Searching it shows that the form type was not also
  // sent as a second Content-Type line next to the caller's.
  EXPECT_EQ(server.requests().back().head.find("x-www-form"), std::string::npos);

  // Removing a default header does not stop the block from adding it.
  ASSERT_TRUE(client.open("GET", server.url()));
  client.setAccept("text/html");
  EXPECT_TRUE(client.removeHeader("Accept"));
  EXPECT_FALSE(client.removeHeader("X-Never-Set"));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(server.lastRequest().header("Accept"), "*/*");

  // Without default headers only what the caller set goes out.
  client.setAutoHeaders(0);
  // setAutoHeaders(0) outlasts open: from here on a POST with a body carries no Accept and no
  // Content-Type.
  ASSERT_TRUE(client.open("POST", server.url()));
  ASSERT_TRUE(client.send("a"));
  EXPECT_EQ(server.lastRequest().header("Accept"), "<none>");
  EXPECT_EQ(server.lastRequest().header("Content-Type"), "<none>");
}

TEST(HttpClientHeaderTest, PresetsAndTheirDefaults) {
  RawServer server(fixed(reply("")));
  HttpClient client;
  // Preset setters need an open request to attach to. Before the first open they return false.
  EXPECT_FALSE(client.setAccept());  // no request yet
  const Text url = server.url("/page?x=1");
  ASSERT_TRUE(client.open("GET", url));
  EXPECT_TRUE(client.setUserAgent("agent/1"));
  // Called without an argument, setReferer uses the request's own URL, query included, as the
  // check on the Referer header confirms.
  EXPECT_TRUE(client.setReferer());
  EXPECT_TRUE(client.setAccept("text/plain"));
  // Without an argument, Accept-Language takes the same "zh-cn" value the default block uses.
  EXPECT_TRUE(client.setAcceptLanguage());
  EXPECT_TRUE(client.setAjaxHeader());
  // One address fills four separate headers, each checked in the loop below.
  EXPECT_TRUE(client.setClientAddress("10.1.2.3"));
  EXPECT_TRUE(client.setHeader("X-Twice", "1"));
  // A second setHeader with the same name replaces the value instead of adding a line, so only
  // "X-Twice: 2" goes out. An empty name is refused.
  EXPECT_TRUE(client.setHeader("X-Twice", "2"));
  EXPECT_FALSE(client.setHeader("", "v"));
  ASSERT_TRUE(client.send());
  const RawRequest request = server.lastRequest();
  EXPECT_EQ(request.header("User-Agent"), "agent/1");
  EXPECT_EQ(request.header("Referer"), url);
  EXPECT_EQ(request.header("Accept"), "text/plain");
  EXPECT_EQ(request.header("Accept-Language"), "zh-cn");
  EXPECT_EQ(request.header("x-requested-with"), "XMLHttpRequest");
  for (const char* name : {"X-Forwarded-For", "CLIENT_IP", "VIA", "REMOTE_ADDR"}) {
    EXPECT_EQ(request.header(name), "10.1.2.3") << name;
  }
  EXPECT_TRUE(request.hasLine("X-Twice: 2"));
  EXPECT_FALSE(request.hasLine("X-Twice: 1"));

  // Headers belong to one request.
  ASSERT_TRUE(client.open("GET", url));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(server.lastRequest().header("Referer"), "<none>");
}

// ---------------------------------------------------------------- connections

TEST(HttpClientConnectionTest, SameHostAndPortReuseOneConnection) {
  RawServer first(fixed(reply("1")));
  RawServer second(fixed(reply("2")));
  HttpClient client;
  // 1000 requests alternate between GET and POST to one host and port. accepted() == 1 below shows
  // that all of them shared a single connection despite the method changes.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(client.open(i % 2 ? "POST" : "GET", first.url("/n" + std::to_string(i))));
    ASSERT_TRUE(client.send(i % 2 ? "body" : ""));
    ASSERT_EQ(client.responseText(), "1");
  }
  EXPECT_EQ(first.accepted(), 1);
  EXPECT_EQ(first.requests().size(), 1000u);

  // Another port closes the connection and makes a new one; coming back
  // connects anew.
  ASSERT_TRUE(client.open("GET", second.url()));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(client.responseText(), "2");
  ASSERT_TRUE(client.open("GET", first.url()));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(client.responseText(), "1");
  EXPECT_EQ(second.accepted(), 1);
  EXPECT_EQ(first.accepted(), 2);
}

TEST(HttpClientConnectionTest, RefusedConnectionAndIpv6LiteralFailQuietly) {
  HttpClient client;
  // closedPort runs once per URL, each time yielding a port without a listener. The bracketed IPv6
  // literal is accepted by open, and only send fails.
  for (const Text& url : {Text("http://127.0.0.1:") + std::to_string(closedPort()) + "/",
                          Text("http://[::1]:") + std::to_string(closedPort()) + "/"}) {
    SCOPED_TRACE(url);
    ASSERT_TRUE(client.open("GET", url));
    // A refused connection makes send return false and leaves text, code and status text empty or
    // zero rather than stale.
    EXPECT_FALSE(client.send());
    EXPECT_EQ(client.responseText(), "");
    EXPECT_EQ(client.statusCode(), 0);
    EXPECT_EQ(client.statusText(), "");
  }
}

TEST(HttpClientConnectionTest, SilentServerIsEndedByTheReceiveTimeout) {
  // The third field of RawReply makes the server hold the connection without ever answering.
  RawServer server([](const RawRequest&) { return RawReply{"", false, true}; });
  HttpClient client;
  // The fourth argument is the receive timeout (here 300 ms), which is what ends the wait. The
  // 5-second bound sits well above it and far below the 600000 ms that setTimeouts() sets by
  // default.
  ASSERT_TRUE(client.setTimeouts(0, 2000, 2000, 300));
  ASSERT_TRUE(client.open("GET", server.url()));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.send());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(client.responseText(), "");
}

TEST(HttpClientConnectionTest, BodyThatStallsIsEndedByTheReceiveTimeout) {
  RawServer server(fixed("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial"));
  HttpClient client;
  ASSERT_TRUE(client.setTimeouts(0, 2000, 2000, 300));
  ASSERT_TRUE(client.open("GET", server.url()));
  // The server sends 7 of the 100 declared body bytes and then stalls. send still returns true
  // once the receive timeout fires, and the partial body is kept.
  ASSERT_TRUE(client.send());
  EXPECT_EQ(client.responseText(), "partial");
}

TEST(HttpClientConnectionTest, TimeoutAndOptionArguments) {
  HttpClient client;
  // With no arguments, setTimeouts sets resolve 10000, connect 20000, send 300000 and receive
  // 600000 ms on the session. These differ from the transport defaults checked after reinitialize.
  EXPECT_TRUE(client.setTimeouts());
  const Timeouts set = client.sessionHandle()->timeouts();
  EXPECT_EQ(set.resolve, 10000);
  EXPECT_EQ(set.connect, 20000);
  EXPECT_EQ(set.send, 300000);
  EXPECT_EQ(set.receive, 600000);
  // -2 is refused; -1 is accepted elsewhere as "no limit".
  EXPECT_FALSE(client.setTimeouts(-2));

  // A fresh session has the transport's defaults.
  client.reinitialize();
  const Timeouts defaults = client.sessionHandle()->timeouts();
  EXPECT_EQ(defaults.resolve, 0);
  EXPECT_EQ(defaults.connect, 60000);
  EXPECT_EQ(defaults.send, 30000);
  EXPECT_EQ(defaults.receive, 30000);

  // The first argument picks the handle: 0 the session, 1 the connection, 2 the request. Handles 1
  // and 2 do not exist before open, so both calls fail.
  EXPECT_FALSE(client.setOption(1, transportOption::connectTimeout, 5, 4));  // no connection yet
  EXPECT_FALSE(client.setOption(2, transportOption::connectTimeout, 5, 4));  // no request yet
  EXPECT_TRUE(client.setOption(0, transportOption::receiveTimeout, 1234, 4));
  EXPECT_EQ(client.sessionHandle()->timeouts().receive, 1234);
  EXPECT_FALSE(client.setOption(0, 12345, 1, 4));
  // The last argument is the value's length, and only 4 is accepted.
  EXPECT_FALSE(client.setOption(0, transportOption::receiveTimeout, 1, 2));

  // After close every call below fails, and responseText reads empty.
  client.close();
  EXPECT_FALSE(client.setTimeouts());
  EXPECT_FALSE(client.open("GET", "http://127.0.0.1/"));
  EXPECT_FALSE(client.send());
  EXPECT_EQ(client.responseText(), "");
}

// After open, handle kind 1 sets the option on the connection: it takes the
// timeouts, and the requests made on it afterwards use them in place of the
// session's.
TEST(HttpClientConnectionTest, ConnectionOptionsAfterOpen) {
  // Each row is applied in turn to the connection handle (kind 1) and states whether setOption
  // should accept it. Rejected rows must leave the connection's timeouts untouched.
  const struct {
    const char* name;
    std::uint32_t option;
    int value;
    int length;
    bool accepted;
  } cases[] = {
      {"receive timeout", transportOption::receiveTimeout, 300, 4, true},
      {"connect timeout", transportOption::connectTimeout, 1500, 4, true},
      {"no limit", transportOption::sendTimeout, -1, 4, true},
      {"timeout below -1", transportOption::resolveTimeout, -2, 4, false},
      {"length not 4", transportOption::receiveTimeout, 300, 2, false},
      {"a request's option", transportOption::securityFlags, 0x100, 4, false},
      {"a request's feature switch", transportOption::disableFeature, 1, 4, false},
      {"unknown option", 12345, 1, 4, false},
  };
  RawServer server([](const RawRequest&) { return RawReply{"", false, true}; });  // never answers
  HttpClient client;
  // The session's receive timeout is 10000 ms. A send that ends within 5 seconds therefore proves
  // that the connection's 300 ms was used instead.
  ASSERT_TRUE(client.setTimeouts(0, 2000, 2000, 10000));
  ASSERT_TRUE(client.open("GET", server.url()));
  for (const auto& c : cases) {
    EXPECT_EQ(client.setOption(1, static_cast<int>(c.option), c.value, c.length), c.accepted) << c.name;
  }
  const Timeouts onConnection = client.connectionHandle()->timeouts();
  // resolve stays 0 because the -2 row was refused. send shows the accepted -1, and connect and
  // receive show the accepted rows.
  EXPECT_EQ(onConnection.resolve, 0);
  EXPECT_EQ(onConnection.connect, 1500);
  EXPECT_EQ(onConnection.send, -1);
  EXPECT_EQ(onConnection.receive, 300);
  EXPECT_EQ(client.sessionHandle()->timeouts().receive, 10000) << "the session keeps its own";

  // The next request on the connection ends by its receive timeout, not the
  // session's.
  ASSERT_TRUE(client.open("GET", server.url("/again")));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.send());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// ---------------------------------------------------------------- reply body
// ---------------------------------------------------------------- reply body

TEST(HttpClientBodyTest, ContentLengthCases) {
  // sent is the expected result of send(). contentLength is what contentLength() should report
  // afterwards: -1 when the reply gave no length, 0 after a failed send.
  struct Case {
    const char* name;
    std::string reply;
    bool sent;
    std::string body;
    int contentLength;
  };
  const std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
  const Case cases[] = {
      {"length zero is not read", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, "", 0},
      {"no length: read until the server closes", "HTTP/1.1 200 OK\r\n\r\nall of it", true, "all of it", -1},
      {"chunked", chunked, true, "hello world", -1},
      {"server closes inside the body", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nonly this", true, "only this",
       50},
      {"bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi", true, "hi", 2},
      {"length that is not a number", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nbody", false, "", 0},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nbody", false, "", 0},
      {"garbage instead of a status line", "ICY nonsense\r\n\r\nbody", false, "", 0},
      {"headers never end", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n", false, "", 0},
      {"header line without a colon", "HTTP/1.1 200 OK\r\nbroken line\r\nContent-Length: 2\r\n\r\nok", false, "", 0},
      {"empty reply", "", false, "", 0},
      {"another header naming Content-Length", "HTTP/1.1 200 OK\r\nX-Content-Length: -7\r\n\r\nxyz", true, "xyz", -1},
  };
  // Each case gets its own server and client, so no connection or buffer state passes from one
  // case to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Capturing c by reference works because the server is destroyed at the end of each iteration,
    // before c changes.
    RawServer server([&c](const RawRequest&) { return RawReply{c.reply, true}; });
    HttpClient client;
    ASSERT_TRUE(client.open("GET", server.url()));
    EXPECT_EQ(client.send(), c.sent);
    // When the server closes inside the body, contentLength still reports the declared 50, while
    // the body holds only the 9 bytes that arrived.
    EXPECT_EQ(client.contentLength(), c.contentLength);
    EXPECT_EQ(client.responseBody(), c.body);
  }
}

TEST(HttpClientBodyTest, BufferGrowsByThePolicyAndNeverTrustsAHugeLength) {
  const std::string big(3'500'000, 'b');
  RawServer server([&big](const RawRequest& r) {
    if (r.requestLine().find("/liar") != std::string::npos) {
      // This reply declares 4000000000 bytes but sends 100. It checks that the buffer is not sized
      // from the declared length.
      return RawReply{"HTTP/1.1 200 OK\r\nContent-Length: 4000000000\r\n\r\n" + std::string(100, 'x'), true};
    }
    if (r.requestLine().find("/nolength") != std::string::npos) {
      return RawReply{"HTTP/1.1 200 OK\r\n\r\n" + std::string(25000, 'n'), true};
    }
    return RawReply{reply(big)};
  });
  HttpClient client;
  ASSERT_TRUE(client.open("GET", server.url("/big")));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(client.responseBody(), big);
  // A believable declared length sizes the buffer exactly: 3500000 bytes of capacity for a
  // 3500000-byte body.
  EXPECT_EQ(client.bufferCapacity(), big.size());

  ASSERT_TRUE(client.open("GET", server.url("/liar")));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(client.responseBody(), std::string(100, 'x'));
  // The absurd length is clamped, and the buffer stops at 1048576 bytes even though only 100
  // arrived.
  EXPECT_EQ(client.bufferCapacity(), 1048576u);

  ASSERT_TRUE(client.open("GET", server.url("/nolength")));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(client.responseBody().size(), 25000u);
  // Grown in steps of 10240 beyond what was needed.
  EXPECT_GE(client.bufferCapacity(), 25000u);
  // With no length, the buffer grows by 10240 bytes at a time as data arrives. A 25000-byte body
  // therefore ends with a capacity between 25000 and 35240.
  EXPECT_LE(client.bufferCapacity(), 25000u + 10240u);
}

TEST(HttpClientBodyTest, BodyIsReadOnceAndDecodedFromUtf8) {
  const std::string utf8 = "\xE5\x90\x8C\xE4\xB8\x80\xE4\xBA\xBA ok";  // 同一人 ok
  RawServer server([&utf8](const RawRequest& r) {
    if (r.requestLine().find("/gbk") != std::string::npos) return RawReply{reply("\xCD\xAC ok")};
    if (r.requestLine().find("/zero") != std::string::npos) return RawReply{reply(std::string("ab\0cd", 5))};
    return RawReply{reply(utf8)};
  });
  HttpClient client;
  ASSERT_TRUE(client.open("GET", server.url("/utf8")));
  ASSERT_TRUE(client.send());
  // responseText converts the UTF-8 body into GBK text. Calling it a second time returns the same
  // text, and responseBody still gives the raw bytes.
  const Text first = client.responseText();
  EXPECT_EQ(first, gbk("同一人 ok"));
  EXPECT_EQ(client.responseText(), first);
  EXPECT_EQ(client.responseBody(), utf8);
  // send has already drained the transport, so nothing remains for a later read.
  EXPECT_EQ(client.requestHandle()->queryDataAvailable(), 0u);  // nothing left in the transport

  // A GBK body is not recognised: it is taken as UTF-8 all the same.
  ASSERT_TRUE(client.open("GET", server.url("/gbk")));
  ASSERT_TRUE(client.send());
  // Byte sequences that are not valid UTF-8 come out as "?" in responseText, while responseRawText
  // returns the bytes unchanged.
  EXPECT_EQ(client.responseText(), "? ok");
  EXPECT_EQ(client.responseRawText(), "\xCD\xAC ok");

  ASSERT_TRUE(client.open("GET", server.url("/zero")));
  ASSERT_TRUE(client.send());
  // Both text accessors stop at the embedded zero byte, while responseBody keeps all 5 bytes.
  EXPECT_EQ(client.responseRawText(), "ab");
  EXPECT_EQ(client.responseText(), "ab");
  EXPECT_EQ(client.responseBody().size(), 5u);
}

TEST(HttpClientBodyTest, TextConversions) {
  // count starts at -1, so the check below proves that empty input writes 0 into it.
  int count = -1;
  EXPECT_EQ(HttpClient::ansiToWide("", &count), "");
  EXPECT_EQ(count, 0);
  const Bytes wide = HttpClient::ansiToWide(gbk("中a"), &count);
  // count is in characters, not bytes: 2 for this two-character input.
  EXPECT_EQ(count, 2);
  // Each character takes two bytes and a two-byte zero ends the output, so 2 characters give 6
  // bytes. 'a' appears as 'a' followed by a zero byte.
  EXPECT_EQ(wide, std::string("\x2D\x4E"
                              "a\0\0\0",
                              6));
  // wideToAnsi stops at the terminating zero, so the "b" appended after it is never converted.
  EXPECT_EQ(HttpClient::wideToAnsi(wide + std::string("b\0", 2)), gbk("中a"));
  EXPECT_EQ(HttpClient::utf8ToAnsi(""), "");
  // Each invalid sequence, here an overlong form and a cut-off multi-byte sequence, becomes a
  // single "?".
  EXPECT_EQ(HttpClient::utf8ToAnsi("a\xC0\xAF"
                                   "b\xE4\xB8"),
            "a?b?");                                                                // overlong, truncated
  // A valid character with no form in the target codepage also becomes "?".
  EXPECT_EQ(HttpClient::utf8ToAnsi("\xF0\x9F\x98\x80!"), "?!");                     // no GBK form
  // Symbols without an exact counterpart become "?", not a spelled-out substitute.
  EXPECT_EQ(HttpClient::utf8ToAnsi("Velmora\xE2\x84\xA2 \xC2\xA9"), "Velmora? ?");  // not spelled out
  // Input is read only up to the first zero byte.
  EXPECT_EQ(HttpClient::utf8ToAnsi(std::string("x\0y", 3)), "x");
}

// ---------------------------------------------------------------- reply accessors

TEST(HttpClientReplyTest, StatusHeadersAndLocation) {
  // The third argument to reply is the status line. The headers test a lowercase name, a name that
  // contains "Type", and a Location value padded with spaces.
  RawServer server(
      fixed(reply("", "content-type: text/plain\r\nX-Type-Info: no\r\nLocation:  next.html \r\n", "404 Not Found")));
  HttpClient client;
  EXPECT_EQ(client.statusCode(), 0);
  ASSERT_TRUE(client.open("GET", server.url("/a/b.html?x=/y")));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(client.statusCode(), 404);
  EXPECT_EQ(client.statusText(), "Not Found");
  // Lookup ignores case but compares whole names. "type" matches neither Content-Type nor
  // X-Type-Info, and the status line is not searched as a header.
  EXPECT_EQ(client.responseHeader("Content-Type"), "text/plain");
  EXPECT_EQ(client.responseHeader("type"), "");
  EXPECT_EQ(client.responseHeader("HTTP/1.1 404"), "");
  EXPECT_TRUE(client.responseHeaders().starts_with("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_TRUE(client.responseHeaders().ends_with("\r\n\r\n"));
  // The Location value is trimmed. Passing 1 resolves it against the directory of the request
  // path, /a/, giving /a/next.html.
  EXPECT_EQ(client.redirectLocation(), "next.html");
  EXPECT_EQ(client.redirectLocation(1), server.url("/a/next.html"));
}

TEST(HttpClientReplyTest, LocationResolution) {
  struct Case {
    const char* requestPath;
    const char* location;
    std::string expected;  // after "http://127.0.0.1:<port>"
  };
  // An absolute path replaces the whole path. A relative one joins the directory of the request
  // path. An empty request path acts as "/", and a request path ending in a slash is its own
  // directory.
  const Case cases[] = {
      {"/a/b.html", "/root?x", "/root?x"},
      {"/a/b.html", "c/d.html", "/a/c/d.html"},
      {"", "rel", "/rel"},
      {"/dir/", "x", "/dir/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    RawServer server(fixed(reply("", std::string("Location: ") + c.location + "\r\n", "302 Found")));
    HttpClient client;
    // Following is turned off, so the 302 itself is the final reply and its Location can be read.
    client.setFollowRedirects(0);
    ASSERT_TRUE(client.open("GET", server.url(c.requestPath)));
    ASSERT_TRUE(client.send());
    EXPECT_EQ(client.redirectLocation(1), "http://127.0.0.1:" + std::to_string(server.port()) + c.expected);
  }
  RawServer absolute(fixed(reply("", "Location: HTTPS://elsewhere/x\r\n", "301 Moved")));
  HttpClient client;
  client.setCookieMode(1);
  client.setFollowRedirects(0);
  ASSERT_TRUE(client.open("GET", absolute.url()));
  ASSERT_TRUE(client.send());
  // An absolute Location is returned unchanged, including the scheme in capitals and another host.
  EXPECT_EQ(client.redirectLocation(1), "HTTPS://elsewhere/x");
}

// ---------------------------------------------------------------- cookies

RawServer::Responder cookieServer() {
  // Routes by path. /login sets two cookies, the second under a lowercase header name. /change
  // gives a a new value and sends B the value "Deleted". /empty sets an empty value. Anything else
  // sets none.
  return [](const RawRequest& r) {
    const std::string line = r.requestLine();
    if (line.find("/login") != std::string::npos) {
      return RawReply{reply("", "Set-Cookie: a=1; path=/\r\nset-cookie: B=2; HttpOnly\r\n")};
    }
    if (line.find("/change") != std::string::npos) {
      return RawReply{reply("", "Set-Cookie: a=3; path=/\r\nSet-Cookie: B=Deleted; path=/\r\n")};
    }
    if (line.find("/empty") != std::string::npos) return RawReply{reply("", "Set-Cookie: e=; path=/\r\n")};
    return RawReply{reply("")};
  };
}

TEST(HttpClientCookieTest, JarModeKeepsReplyCookiesAndSendsThem) {
  RawServer server(cookieServer());
  HttpClient client;
  // Called without an argument, setCookieMode selects mode 1, the client's own jar.
  client.setCookieMode();
  EXPECT_EQ(client.cookieMode(), 1);
  ASSERT_TRUE(client.open("GET", server.url("/login")));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(client.jarCookies(), "a=1; B=2");
  // responseCookies lists only this reply's name=value pairs, without attributes such as path or
  // HttpOnly. responseCookie matches names ignoring case, so "b" finds B.
  EXPECT_EQ(client.responseCookies(), "a=1; B=2");
  EXPECT_EQ(client.responseCookie("b"), "2");
  // The login request itself carried no cookies; only later requests send them.
  EXPECT_EQ(server.lastRequest().header("Cookie"), "<none>");

  ASSERT_TRUE(client.open("GET", server.url("/next")));
  ASSERT_TRUE(client.send());
  EXPECT_TRUE(server.lastRequest().hasLine("Cookie: a=1; B=2"));

  ASSERT_TRUE(client.open("GET", server.url("/change")));
  ASSERT_TRUE(client.send());
  // The "Deleted" value removes B both from the jar and from this reply's cookie list.
  EXPECT_EQ(client.jarCookies(), "a=3");
  EXPECT_EQ(client.responseCookies(), "a=3");

  // setCookies merges into the jar; an emptied jar sends no Cookie header.
  EXPECT_TRUE(client.setCookies("z=9"));
  // A second argument of 1 makes jarCookie return the whole name=value pair instead of the value
  // alone.
  EXPECT_EQ(client.jarCookie("z", 1), "z=9");
  // removeJarCookies takes several names separated by "; ".
  EXPECT_TRUE(client.removeJarCookies("a; z"));
  ASSERT_TRUE(client.open("GET", server.url("/next")));
  client.setHeader("Cookie", "stale=1");
  ASSERT_TRUE(client.send());
  // In jar mode the jar alone decides the Cookie header. An empty jar sends none, and even the
  // Cookie header the caller set by hand is dropped.
  EXPECT_EQ(server.lastRequest().header("Cookie"), "<none>");

  // Given an argument, jarCookies replaces the jar's contents and returns the new jar.
  EXPECT_EQ(client.jarCookies("q=1"), "q=1");
  EXPECT_EQ(client.jarCookies(), "q=1");
  // resetDefaults empties the jar and returns the cookie mode to 0.
  client.resetDefaults();
  EXPECT_EQ(client.jarCookies(), "");
  EXPECT_EQ(client.cookieMode(), 0);
}

TEST(HttpClientCookieTest, StoreModeKeepsCookiesByUrl) {
  RawServer server(cookieServer());
  // The store is shared through a shared_ptr and keyed by URL, so every client built with it sees
  // the same cookies.
  auto store = std::make_shared<CookieStore>();
  HttpClient client(store);
  client.setCookieMode(2);
  ASSERT_TRUE(client.open("GET", server.url("/login")));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(store->get(server.url("/")), "a=1; B=2");

  // The same store serves another client.
  HttpClient other(store);
  other.setCookieMode(2);
  ASSERT_TRUE(other.open("GET", server.url("/next")));
  ASSERT_TRUE(other.send());
  EXPECT_TRUE(server.lastRequest().hasLine("Cookie: a=1; B=2"));

  ASSERT_TRUE(client.open("GET", server.url("/change")));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(store->get(server.url("/")), "a=3");

  ASSERT_TRUE(client.open("GET", "http://localhost:1/"));
  // Text without an "=" is refused, and addSystemCookieHeader also returns false for this URL.
  EXPECT_FALSE(client.setSystemCookies("novalue"));
  EXPECT_FALSE(client.addSystemCookieHeader());
}

// In the store an empty value is a value: only a deletion marker removes a
// cookie, and skipEmptyCookies only leaves a reply's empty value unstored.
TEST(HttpClientCookieTest, StoreModeKeepsEmptyValuesAndRemovesOnlyOnDeletion) {
  const struct {
    const char* name;
    const char* setCookie;  // the reply's Set-Cookie value
    int skipEmptyCookies;
    const char* stored;  // the store for the URL afterwards, which held e=5
  } cases[] = {
      {"empty value", "e=; path=/", 0, "e="},
      {"empty value, skipped", "e=; path=/", 1, "e=5"},
      {"blank value, skipped", "e= ; path=/", 1, "e=5"},
      {"blank value", "e= ; path=/", 0, "e= "},
      {"deletion marker", "e=deleted; path=/", 0, ""},
      {"deletion marker in capitals, skipping", "e=DELETED; path=/", 1, ""},
      {"not a deletion marker", "e=deLeted; path=/", 0, "e=deLeted"},
      {"new value", "e=6; path=/", 1, "e=6"},
  };
  // Each case starts from a new store. setCookies seeds e=5 for the URL before the reply arrives,
  // and the reply's Set-Cookie then decides what remains.
  for (const auto& c : cases) {
    RawServer server(fixed(reply("", std::string("Set-Cookie: ") + c.setCookie + "\r\n")));
    auto store = std::make_shared<CookieStore>();
    HttpClient client(store);
    client.setCookieMode(2);
    ASSERT_TRUE(client.open("GET", server.url("/")));
    ASSERT_TRUE(client.setCookies("e=5"));
    // The first argument is an empty body; the second is skipEmptyCookies.
    ASSERT_TRUE(client.send({}, c.skipEmptyCookies));
    EXPECT_EQ(store->get(server.url("/")), c.stored) << c.name;
  }

  // Cookies given by the program keep an empty value too.
  HttpClient client;
  client.setCookieMode(2);
  ASSERT_TRUE(client.open("GET", "http://127.0.0.1:1/"));
  // The empty value of "a=" is kept. The pending request's Cookie header is read straight from its
  // handle, so nothing is ever sent to port 1.
  EXPECT_TRUE(client.setSystemCookies("a=; b=2"));
  EXPECT_TRUE(client.addSystemCookieHeader());
  const Text* sent = client.requestHandle()->headers().find("Cookie");
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(*sent, "a=; b=2");
}

// The session's own engine decides the order of its cookies.
bool sessionCookiesSent(const RawRequest& request) {
  // Either order is accepted, since the session engine, not the client, decides the order of the
  // cookies.
  const std::string cookies = request.header("Cookie");
  return cookies == "a=1; B=2" || cookies == "B=2; a=1";
}

TEST(HttpClientCookieTest, SessionModeKeepsCookiesAndSetCookiesServesOneRequest) {
  RawServer server(cookieServer());
  // The default cookie mode, 0, leaves cookies to the session.
  HttpClient client;
  ASSERT_TRUE(client.open("GET", server.url("/login")));
  ASSERT_TRUE(client.send());
  // In session mode the jar stays empty, because the cookies live in the session.
  EXPECT_EQ(client.jarCookies(), "");
  ASSERT_TRUE(client.open("GET", server.url("/next")));
  ASSERT_TRUE(client.send());
  EXPECT_TRUE(sessionCookiesSent(server.lastRequest()));

  ASSERT_TRUE(client.open("GET", server.url("/next")));
  // setCookies replaces the session's cookies for this one request only. The next request sends
  // the session's a and B again.
  EXPECT_TRUE(client.setCookies("mine=1"));
  ASSERT_TRUE(client.send());
  EXPECT_TRUE(server.lastRequest().hasLine("Cookie: mine=1"));
  EXPECT_EQ(server.lastRequest().head.find("a=1"), std::string::npos);

  ASSERT_TRUE(client.open("GET", server.url("/next")));
  ASSERT_TRUE(client.send());
  EXPECT_TRUE(sessionCookiesSent(server.lastRequest()));
  client.close();
  // After close there is no request to attach cookies to, so setCookies fails.
  EXPECT_FALSE(client.setCookies("x=1"));
}

// ---------------------------------------------------------------- redirects

RawServer::Responder redirectServer() {
  // /start answers 302 to /next and sets a cookie. /hopN always points to /hop(N+1), so the chain
  // never ends on its own. Every other path gets a final 200 with a second cookie.
  return [](const RawRequest& r) {
    const std::string line = r.requestLine();
    if (line.find("/start") != std::string::npos) {
      return RawReply{reply("moved", "Location: /next\r\nSet-Cookie: first=1; path=/\r\n", "302 Found")};
    }
    if (line.find("/hop") != std::string::npos) {
      // stoi reads the digits after "/hop" and stops at the following space. "GET /hop3 HTTP/1.1"
      // gives 3, and the reply points to /hop4.
      const int hop = std::stoi(line.substr(line.find("/hop") + 4));
      return RawReply{reply("", "Location: /hop" + std::to_string(hop + 1) + "\r\n", "302 Found")};
    }
    return RawReply{reply("final", "Set-Cookie: second=2; path=/\r\n")};
  };
}

TEST(HttpClientRedirectTest, JarModeFollowsLocationWithGetAndKeepsCookiesOfEveryHop) {
  RawServer server(redirectServer());
  HttpClient client;
  client.setCookieMode(1);
  ASSERT_TRUE(client.open("POST", server.url("/start")));
  // The POST to /start is followed with a GET to /next, without the form body. The cookie from the
  // first hop goes out on the second.
  ASSERT_TRUE(client.send("form=1"));
  EXPECT_EQ(client.statusCode(), 200);
  EXPECT_EQ(client.responseText(), "final");
  EXPECT_EQ(client.jarCookies(), "first=1; second=2");
  // redirectCount reads 0 once following has finished.
  EXPECT_EQ(client.redirectCount(), 0);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].requestLine(), "GET /next HTTP/1.1");
  EXPECT_TRUE(requests[1].hasLine("Cookie: first=1"));
  // isPost stays from the POST, so the hop still carries the form type.
  EXPECT_EQ(requests[1].header("Content-Type"), "application/x-www-form-urlencoded");
  // In jar mode url() moves to the URL of the last hop.
  EXPECT_EQ(client.url(), "http://127.0.0.1:" + std::to_string(server.port()) + "/next");
}

TEST(HttpClientRedirectTest, ChainStopsAfterTenHops) {
  RawServer server(redirectServer());
  HttpClient client;
  client.setCookieMode(1);
  ASSERT_TRUE(client.open("GET", server.url("/hop0")));
  ASSERT_TRUE(client.send());
  // 11 requests in all: /hop0 plus ten followed hops, /hop1 to /hop10. The reply to /hop10,
  // pointing at /hop11, is returned as it is.
  EXPECT_EQ(server.requests().size(), 11u);
  EXPECT_EQ(client.statusCode(), 302);
  EXPECT_EQ(client.redirectLocation(), "/hop11");
  EXPECT_EQ(client.redirectCount(), 0);
}

TEST(HttpClientRedirectTest, ForbiddenRedirectsAreFollowedByNobody) {
  RawServer server(redirectServer());
  // Mode 0 is the session and mode 1 the jar. With following off, neither the client nor the
  // transport follows, so each mode makes exactly one request and the server sees two in total.
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    HttpClient client;
    client.setCookieMode(mode);
    client.setFollowRedirects(0);
    EXPECT_EQ(client.redirectsDisabled(), 1);
    ASSERT_TRUE(client.open("GET", server.url("/start")));
    ASSERT_TRUE(client.send());
    EXPECT_EQ(client.statusCode(), 302);
    EXPECT_EQ(client.responseText(), "moved");
  }
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpClientRedirectTest, SessionModeLeavesRedirectsToTheTransport) {
  RawServer server(redirectServer());
  HttpClient client;
  ASSERT_TRUE(client.open("GET", server.url("/start")));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(client.statusCode(), 200);
  EXPECT_EQ(client.responseText(), "final");
  // The transport follows the redirect itself. The client sees only the final reply, so it has no
  // Location and url() still shows /start.
  EXPECT_EQ(client.redirectLocation(), "");
  EXPECT_EQ(client.url(), server.url("/start"));
  EXPECT_EQ(server.requests().size(), 2u);
  // Both requests of the redirect travelled over one accepted connection.
  EXPECT_EQ(server.accepted(), 1);
}

// ---------------------------------------------------------------- proxy and credentials

TEST(HttpClientProxyTest, ProxyCredentialsWaitForTheNextSendOnly) {
  RawServer proxy(fixed(reply("via proxy")));
  HttpClient client;
  const Text proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
  // Set before any open, the credentials wait and are attached to the next send only.
  ASSERT_TRUE(client.setProxy(proxyAddress, "u", "p"));
  ASSERT_TRUE(client.open("GET", "http://service.invalid/x"));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(client.responseText(), "via proxy");
  // Through a proxy the request line carries the absolute URL. The host name is never contacted,
  // since the proxy answers.
  EXPECT_EQ(proxy.lastRequest().requestLine(), "GET http://service.invalid/x HTTP/1.1");
  // The header holds the Basic scheme built from the user "u" and the password "p".
  EXPECT_EQ(proxy.lastRequest().header("Proxy-Authorization"), "Basic dTpw");

  ASSERT_TRUE(client.open("GET", "http://service.invalid/y"));
  ASSERT_TRUE(client.send());
  // The second request through the proxy carries no credentials, because they were used up by the
  // first.
  EXPECT_EQ(proxy.lastRequest().header("Proxy-Authorization"), "<none>");

  // After open the credentials go to the current request at once.
  ASSERT_TRUE(client.open("GET", "http://service.invalid/z"));
  // Set after open, the credentials are attached to the current request at once.
  ASSERT_TRUE(client.setProxy(proxyAddress, "v", "q"));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(proxy.lastRequest().header("Proxy-Authorization"), "Basic djpx");

  // An empty proxy switches back to direct connections.
  RawServer direct(fixed(reply("direct")));
  // setProxy with no arguments removes the proxy, so the next request connects straight to the
  // server.
  ASSERT_TRUE(client.setProxy());
  ASSERT_TRUE(client.open("GET", direct.url()));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(client.responseText(), "direct");
}

TEST(HttpClientProxyTest, ServerCredentialsBelongToOneRequest) {
  RawServer server(fixed(reply("")));
  HttpClient client;
  // Server credentials need an open request to attach to, so this call fails before open.
  EXPECT_FALSE(client.setCredentials("u", "p"));
  ASSERT_TRUE(client.open("GET", server.url()));
  EXPECT_TRUE(client.setCredentials("user", "secret"));
  EXPECT_FALSE(client.setCredentials("user", "secret", 0, 3));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(server.lastRequest().header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
  ASSERT_TRUE(client.open("GET", server.url()));
  ASSERT_TRUE(client.send());
  // The credentials served one request only; the next open starts without Authorization.
  EXPECT_EQ(server.lastRequest().header("Authorization"), "<none>");
}

}  // namespace
}  // namespace velmora
