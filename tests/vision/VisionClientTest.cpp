// VisionClient against the vision service stand-in on loopback.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/http/RawServer.h"
#include "text/Codepage.h"
#include "tools/standin/VisionStandIn.h"
#include "vision/Base64.h"
#include "vision/RequestBodies.h"
#include "vision/VisionClient.h"

using namespace velmora;
using standin::Endpoint;
using standin::Reply;
using standin::VisionStandIn;

namespace {

class VisionClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.start()); }

  // A client whose key source hands out `keys` (read at every token request).
  VisionClient& client() {
    // The client is made on first use and then shared by every call in the test. The key source is
    // a lambda over `this`, so changes to `keys` after creation are seen, and `keyReads` counts
    // how often the client asks for keys.
    if (!client_)
      client_ = std::make_unique<VisionClient>(
          [this] {
            ++keyReads;
            return keys;
          },
          service.host());
    return *client_;
  }

  VisionClient& clientWithToken() {
    // The client answers a successful token request with the text "1"; any other result is the raw
    // reply or empty text.
    EXPECT_EQ(client().requestToken(), "1");
    return client();
  }

  std::string token() const { return service.settings().accessToken; }

  // Every request to endpoint gets reply until the script is cleared. A
  // client may send a request again after its kept-alive connection was
  // closed without a reply, so one scripted reply would not be enough.
  void answerAlways(Endpoint endpoint, const Reply& reply) {
    // The reply is captured by value, so the rule stays valid after the caller's argument is gone,
    // and it answers every request until `clearScript`.
    service.setRule(endpoint, [reply](const standin::Request&) { return std::optional<Reply>(reply); });
  }

  VisionStandIn service;
  ApiKeys keys{"api-key", "secret-key"};
  int keyReads = 0;

 private:
  // Kept private so tests reach the client only through `client()`, which creates it with the key
  // source.
  std::unique_ptr<VisionClient> client_;
};

// The explicit length of 21 keeps the two trailing bytes, one of them a zero byte, which the
// char-pointer constructor would cut off; this checks that pictures are handled as bytes and not
// as C strings.
const Bytes kPicture1 = std::string("\xff\xd8\xff\xe0 first picture \x00\x01", 21);
const Bytes kPicture2 = "second picture bytes";

// ---- token ----------------------------------------------------------------

TEST_F(VisionClientTest, GoodTokenReplyGivesOneAndTheToken) {
  EXPECT_EQ(client().requestToken(), "1");
  EXPECT_EQ(client().accessToken(), token());

  const auto sent = service.lastRequest(Endpoint::Token);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->method, "GET");
  // Member order and exact text are checked, so the keys must appear unencoded when they hold only
  // plain characters.
  EXPECT_EQ(sent->query, "grant_type=client_credentials&client_id=api-key&client_secret=secret-key");
}

TEST_F(VisionClientTest, KeysArePercentEncodedAndReadAtEveryRequest) {
  // The id holds `&` and `=`, which would split the query if not percent-encoded; the secret is
  // GBK text holding a blank and `#`.
  keys = {"k&client_id=x", gbk("密钥 =#")};
  client().requestToken();
  auto sent = service.lastRequest(Endpoint::Token);
  EXPECT_EQ(sent->queryValue("client_id"), "k&client_id=x");
  EXPECT_EQ(sent->queryValue("client_secret"), "密钥 =#");  // UTF-8 on the wire

  keys = {"new-key", "new-secret"};
  client().requestToken();
  EXPECT_EQ(service.lastRequest(Endpoint::Token)->queryValue("client_id"), "new-key");
  // Two token requests give two reads, so the client does not cache keys between requests.
  EXPECT_EQ(keyReads, 2);
}

TEST_F(VisionClientTest, TokenFailuresReturnTheReplyAndKeepTheToken) {
  // The token from the first good request must survive every failing case below.
  const std::string earlier = clientWithToken().accessToken();
  const struct {
    const char* name;
    Reply reply;
    std::string expected;  // the result of requestToken
  } cases[] = {
      {"error object", Reply::raw(401, R"({"error":"invalid_client","error_description":"unknown client id"})"),
       R"({"error":"invalid_client","error_description":"unknown client id"})"},
      {"token as last member", Reply::json(R"({"expires_in":2592000,"access_token":"24.last"})"),
       R"({"expires_in":2592000,"access_token":"24.last"})"},
      {"mentioned only", Reply::json(R"({"error_msg":"no access_token given"})"),
       R"({"error_msg":"no access_token given"})"},
      {"empty token", Reply::json(R"({"access_token":"","scope":"s"})"), R"({"access_token":"","scope":"s"})"},
      {"HTML page", Reply::raw(502, "<html><body>502 Bad Gateway</body></html>"),
       "<html><body>502 Bad Gateway</body></html>"},
      {"empty reply", Reply::json(""), ""},
      {"closed connection", Reply::dropped(), ""},
  };
  for (const auto& c : cases) {
    answerAlways(Endpoint::Token, c.reply);
    EXPECT_EQ(client().requestToken(), c.expected) << c.name;
    EXPECT_EQ(client().accessToken(), earlier) << c.name;
  }
  service.clearScript();
  // Still usable afterwards.
  EXPECT_EQ(client().requestToken(), "1");
}

TEST_F(VisionClientTest, RefusedKeysFailTheTokenRequest) {
  standin::Settings settings;
  settings.apiKey = "right";
  settings.secretKey = "pair";
  service.setSettings(settings);
  EXPECT_NE(client().requestToken(), "1");
  EXPECT_TRUE(client().accessToken().empty());
  // The same client succeeds once `keys` changes, because the key source is read again at each
  // request.
  keys = {"right", "pair"};
  EXPECT_EQ(client().requestToken(), "1");
}

TEST_F(VisionClientTest, NoServiceGivesEmptyText) {
  // The port is read before `stop`, so the offline client aims at a port where nothing listens.
  const int port = service.port();
  service.stop();
  VisionClient offline({}, "http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(offline.requestToken(), "");
  EXPECT_EQ(offline.matchFaces(kPicture1, kPicture2), "");
}

// A request whose URL cannot be opened (a blank in the token, or in the URL
// given for text recognition) sends nothing and comes back empty; it must not
// send the previous request again and return that request's reply.
TEST_F(VisionClientTest, AnUnopenableUrlSendsNothingAndGivesEmptyText) {
  using Request = std::function<Text(VisionClient&)>;
  const struct {
    const char* name;
    Text token;
    Request request;
  } cases[] = {
      {"match, token with a blank", "24.bad token", [](VisionClient& c) { return c.matchFaces(kPicture1, kPicture2); }},
      {"search, token with a blank", "24.bad token", [](VisionClient& c) { return c.searchFace(kPicture1, "w"); }},
      {"user add, token with a blank", " 24.bad", [](VisionClient& c) { return c.addUser(kPicture1, "u", "w", "i"); }},
      {"text, token with a blank", "24.bad\t",
       [](VisionClient& c) { return c.recognizeText(kPicture1, c.endpoints().generalTextUrl()); }},
      {"text, URL with a blank", "",
       [](VisionClient& c) { return c.recognizeText(kPicture1, c.endpoints().url("/rest/2.0/ocr/v1/general basic")); }},
  };
  // Every case starts from a request that was sent, so a client that resent its previous request
  // would be caught by the count below.
  VisionClient& vision = clientWithToken();
  const Text goodToken = vision.accessToken();
  for (const auto& c : cases) {
    vision.setAccessToken(goodToken);
    ASSERT_NE(vision.matchFaces(kPicture1, kPicture2), "") << c.name;
    const std::size_t sentBefore = service.requests().size();
    // An empty case token keeps the good token, so only the bad URL can make that request
    // unopenable.
    if (!c.token.empty()) vision.setAccessToken(c.token);
    EXPECT_EQ(c.request(vision), "") << c.name;
    EXPECT_EQ(service.requests().size(), sentBefore) << c.name;
  }
}

// ---- face requests ----------------------------------------------------------

TEST_F(VisionClientTest, MatchFacesPostsBothPicturesWithTheToken) {
  const Text reply = clientWithToken().matchFaces(kPicture1, kPicture2);
  EXPECT_NE(reply.find("\"score\":95.5"), Text::npos);

  const auto sent = service.lastRequest(Endpoint::Match);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->method, "POST");
  EXPECT_EQ(sent->query, "access_token=" + token());
  EXPECT_EQ(sent->header("Content-Type"), "application/json");
  // The whole body must equal what `matchBody` builds, and the parsed JSON checks each picture in
  // its own array element.
  EXPECT_EQ(sent->body, matchBody(base64Encode(kPicture1), base64Encode(kPicture2)));
  EXPECT_EQ(sent->json()[0]["image"].text(), base64Encode(kPicture1));
  EXPECT_EQ(sent->json()[1]["image"].text(), base64Encode(kPicture2));
}

TEST_F(VisionClientTest, WithoutTokenTheServiceErrorComesBack) {
  const Text reply = client().matchFaces(kPicture1, kPicture2);
  EXPECT_NE(reply.find("\"error_code\":110"), Text::npos);
  EXPECT_EQ(service.lastRequest(Endpoint::Match)->query, "access_token=");
}

TEST_F(VisionClientTest, SearchFaceSendsTheGroupListUnchanged) {
  // The face is registered in group `w`, which sits in the middle of the list; the list must reach
  // the service exactly as given.
  service.addFace("w", "u7", "info", base64Encode(kPicture1));
  const Text reply = clientWithToken().searchFace(kPicture1, "zheng,w,b");
  EXPECT_NE(reply.find("\"user_id\":\"u7\""), Text::npos);
  const auto sent = service.lastRequest(Endpoint::Search);
  EXPECT_EQ(sent->body, searchBody(base64Encode(kPicture1), "zheng,w,b"));
  EXPECT_EQ(sent->json()["group_id_list"].text(), "zheng,w,b");
}

TEST_F(VisionClientTest, AddUserSendsUtf8AndKeepsTextsInsideTheirMembers) {
  // GBK in the program, UTF-8 on the wire; the quote stays in user_info.
  const Text userInfo = gbk("张三 \"group_id\": \"zheng");
  const Text reply = clientWithToken().addUser(kPicture2, "u1", "w", userInfo);
  EXPECT_NE(reply.find("\"error_code\":0"), Text::npos);

  const auto sent = service.lastRequest(Endpoint::UserAdd);
  EXPECT_EQ(sent->header("Content-Type"), "application/json");
  // The expected body is built in GBK by the same helper and converted, so the client's only
  // change to it is the encoding.
  EXPECT_EQ(sent->body, gbkToUtf8(userAddBody(base64Encode(kPicture2), "u1", "w", userInfo)));
  const standin::Json body = sent->json();
  EXPECT_EQ(body["user_info"].text(), "张三 \"group_id\": \"zheng");
  EXPECT_EQ(body["group_id"].text(), "w");
  EXPECT_EQ(body["user_id"].text(), "u1");

  // The reply comes back as GBK text.
  service.enqueue(Endpoint::UserAdd, Reply::error(223105, "该人脸已存在"));
  EXPECT_NE(client().addUser(kPicture2, "u1", "w", "x").find(gbk("该人脸已存在")), Text::npos);
}

// ---- text recognition ---------------------------------------------------------

TEST_F(VisionClientTest, RecognizeTextSendsTheEscapedFormBody) {
  VisionClient& vision = clientWithToken();
  // A JSON request goes first, so the form request below proves the content type is set per
  // request.
  vision.matchFaces(kPicture1, kPicture2);  // its JSON type must not carry over

  const Text reply = vision.recognizeText("abc", vision.endpoints().generalTextUrl());
  EXPECT_NE(reply.find("words_result_num"), Text::npos);
  const auto sent = service.lastRequest(Endpoint::GeneralText);
  // The Base64 of "abc" is "YWJj", and every one of its characters is percent-encoded, letters
  // included.
  EXPECT_EQ(sent->body, "image=%59%57%4A%6A");
  EXPECT_EQ(sent->query, "access_token=" + token());
  EXPECT_EQ(sent->header("Content-Type"), "application/x-www-form-urlencoded");

  const Text plate = vision.recognizeText(kPicture1, vision.endpoints().plateUrl());
  EXPECT_NE(plate.find(gbk("京A12345")), Text::npos);
  EXPECT_EQ(service.lastRequest(Endpoint::Plate)->formImage(), base64Encode(kPicture1));
}

TEST_F(VisionClientTest, BrokenRepliesComeBackAsTheyAre) {
  VisionClient& vision = clientWithToken();
  // 10 << 20 is 10,485,760 characters, so the reply is over 10 MB.
  const std::string big(10 << 20, 'x');
  const struct {
    const char* name;
    Reply reply;
    std::string expected;
  } cases[] = {
      {"closed connection", Reply::dropped(), ""},
      {"HTML page", Reply::raw(500, "<html>Internal Server Error</html>"), "<html>Internal Server Error</html>"},
      {"10 MB reply", Reply::json("{\"error_msg\":\"" + big + "\"}"), "{\"error_msg\":\"" + big + "\"}"},
      {"slow reply", Reply::json(R"({"error_code":0})").after(std::chrono::milliseconds(200)), R"({"error_code":0})"},
  };
  for (const auto& c : cases) {
    answerAlways(Endpoint::Match, c.reply);
    const Text reply = vision.matchFaces(kPicture1, kPicture2);
    // Comparing sizes first gives a short failure message; `EXPECT_TRUE` below avoids printing two
    // 10 MB strings on a mismatch.
    EXPECT_EQ(reply.size(), c.expected.size()) << c.name;
    EXPECT_TRUE(reply == c.expected) << c.name;
  }
  service.clearScript();
  EXPECT_NE(vision.matchFaces(kPicture1, kPicture2).find("\"error_code\":0"), Text::npos);
}

// ---- a connection lost before the reply ---------------------------------------

// The first connection is lost after the server has read the whole request,
// before (or while) it replies; later connections are answered. A request that
// may be repeated is sent once more, a registration never, and nothing is
// repeated once a line of the reply came in.
TEST(VisionClientRetry, OnlyRepeatableRequestsAreSentAgainAfterALostConnection) {
  using Request = std::function<Text(VisionClient&)>;
  const Request match = [](VisionClient& c) { return c.matchFaces(kPicture1, kPicture2); };
  const struct {
    const char* name;
    // Designated initialisers choose how the first connection ends: `reset` aborts it, `close`
    // closes it, and `bytes` is sent before that.
    velmora::testing::RawReply firstReply;
    Request request;
    // The number of requests the server must see: 2 for one repeat, 1 where no repeat is allowed.
    std::size_t requestsSent;
    Text reply;
  } cases[] = {
      {"match, reset", {.reset = true}, match, 2, "answer"},
      {"match, closed", {.close = true}, match, 2, "answer"},
      {"search, reset", {.reset = true}, [](VisionClient& c) { return c.searchFace(kPicture1, "w"); }, 2, "answer"},
      {"text, reset",
       {.reset = true},
       [](VisionClient& c) { return c.recognizeText(kPicture1, c.endpoints().generalTextUrl()); },
       2,
       "answer"},
      {"token, reset", {.reset = true}, [](VisionClient& c) { return c.requestToken(); }, 2, "answer"},
      {"user add, reset", {.reset = true}, [](VisionClient& c) { return c.addUser(kPicture1, "u", "w", "i"); }, 1, ""},
      {"match, closed after the status line", {.bytes = "HTTP/1.1 200 OK\r\n", .close = true}, match, 1, ""},
  };
  for (const auto& c : cases) {
    // The counter is atomic because the server's handler, which may run apart from the test
    // thread, bumps it on every connection.
    std::atomic<int> served{0};
    velmora::testing::RawServer server([&](const velmora::testing::RawRequest&) {
      // Only the first connection gets the case's reply; every later one is answered "answer", so
      // a repeated request ends with that text.
      return served++ == 0 ? c.firstReply : velmora::testing::RawReply{velmora::testing::reply("answer")};
    });
    // Each case gets a new server and client, so request counts and kept-alive connections never
    // carry over.
    VisionClient vision({}, "http://127.0.0.1:" + std::to_string(server.port()));
    // A fixed token stands in for a token request, so each case sends just its own request.
    vision.setAccessToken("t");
    EXPECT_EQ(c.request(vision), c.reply) << c.name;
    EXPECT_EQ(server.requests().size(), c.requestsSent) << c.name;
  }
}

}  // namespace
