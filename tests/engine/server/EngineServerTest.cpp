// The offline engine answering the vision service's requests over loopback.
#include <atomic>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "engine/contract/Identity.h"
#include "engine/server/EngineRequests.h"
#include "tests/engine/contract/RawConnection.h"
#include "vision/VisionClient.h"

namespace velmora::engine::testing {
namespace {

using contract::Endpoint;
using namespace std::chrono_literals;

TEST_F(EngineTest, HandsOutItsTokenForItsOwnKeysOnly) {
  const EngineKeys keys = engine->keys();
  VisionClient right([keys] { return ApiKeys{keys.apiKey, keys.secretKey}; }, engine->host());
  // With the right keys the client's token request must answer "1", and the token it then holds
  // must equal the engine's access token.
  EXPECT_EQ(right.requestToken(), "1");
  EXPECT_EQ(right.accessToken(), keys.accessToken);

  VisionClient wrongSecret([keys] { return ApiKeys{keys.apiKey, "guess"}; }, engine->host());
  const Text refused = wrongSecret.requestToken();
  // A wrong secret gets an invalid_client reply, and the client keeps no token afterwards.
  EXPECT_NE(refused.find("invalid_client"), Text::npos) << refused;
  EXPECT_TRUE(wrongSecret.accessToken().empty());

  EXPECT_EQ(post(Endpoint::Match, matchBody(sample(1), sample(1)))["error_code"].number(), 0);
  auto staleToken =
      client().Post(std::string(contract::pathOf(Endpoint::Match)) + "?access_token=old", "[]", "application/json");
  ASSERT_TRUE(staleToken);
  // A valid token is accepted, while the same endpoint under an unknown token must answer with
  // kTokenInvalid's code.
  EXPECT_EQ(Json::parse(staleToken->body).value_or(Json{})["error_code"].number(), contract::kTokenInvalid.code);
}

TEST_F(EngineTest, MatchScoresTheLargestFacesThroughTheProgramsClient) {
  const EngineKeys keys = engine->keys();
  VisionClient vision([keys] { return ApiKeys{keys.apiKey, keys.secretKey}; }, engine->host());
  ASSERT_EQ(vision.requestToken(), "1");

  // The same photo scaled to 0.75 and re-encoded shows the same person, so the score must fall
  // between 80 and 100.
  const Json same = Json::parse(vision.matchFaces(sample(3), reencoded(sample(3), 0.75))).value_or(Json{});
  EXPECT_EQ(same["error_code"].number(), 0) << same["error_msg"].text();
  EXPECT_GE(same["result"]["score"].number(), 80);
  EXPECT_LE(same["result"]["score"].number(), 100);
  const std::string first = same["result"]["face_list"][0]["face_token"].text();
  const std::string second = same["result"]["face_list"][1]["face_token"].text();
  // Each face token is 32 characters long.
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(second.size(), 32u);
  EXPECT_NE(first, second);  // other bytes, other token

  const Json other = Json::parse(vision.matchFaces(sample(3), sample(2))).value_or(Json{});
  EXPECT_EQ(other["error_code"].number(), 0);
  // A different person's photo must score below 80, yet the request still succeeds with error code
  // 0.
  EXPECT_LT(other["result"]["score"].number(), 80);
}

TEST_F(EngineTest, BadRequestsGetTheServicesErrorForm) {
  const std::string face = sample(3);
  struct Case {
    const char* what;
    Endpoint endpoint;
    std::string body;
    long long code;
  };
  // The cases fix which error wins. When the first picture has no face and the second is missing,
  // no-face is reported, not a missing parameter. When the first is no picture and the second has
  // no face, the image check failure is reported.
  const Case cases[] = {
      {"no face in the second picture", Endpoint::Match, matchBody(face, faceless()), contract::kNoFace.code},
      {"second picture is no picture", Endpoint::Match, matchBody(face, randomBytes(5000)),
       contract::kImageCheckFailed.code},
      {"no face in the first picture, the second missing", Endpoint::Match,
       "[" + imageObject(faceless()) + R"(,{"image_type":"BASE64"}])", contract::kNoFace.code},
      {"first picture is no picture, the second has no face", Endpoint::Match, matchBody(randomBytes(5000), faceless()),
       contract::kImageCheckFailed.code},
      {"image that is no Base64", Endpoint::Match, R"([{"image":"@@@"},{"image":"@@@"}])",
       contract::kImageCheckFailed.code},
      {"body that is no JSON", Endpoint::Match, "image=abc", contract::kBodyNotJson.code},
      {"one image object only", Endpoint::Match, "[" + imageObject(face) + "]", contract::kMissingParameter},
      {"image member missing", Endpoint::Match, R"([{"image_type":"BASE64"},{"image_type":"BASE64"}])",
       contract::kMissingParameter},
      {"search without groups", Endpoint::Search, imageObject(face), contract::kMissingParameter},
      {"search in unknown groups", Endpoint::Search, imageObject(face, R"(,"group_id_list":"nobody,none")"),
       contract::kUserNotFound.code},
      {"user add without user id", Endpoint::UserAdd, imageObject(face, R"(,"group_id":"zheng")"),
       contract::kMissingParameter},
      {"user add of a faceless picture", Endpoint::UserAdd,
       imageObject(faceless(), R"(,"group_id":"zheng","user_id":"x","user_info":"")"), contract::kNoFace.code},
  };
  for (const Case& c : cases) {
    const Json reply = post(c.endpoint, c.body);
    // Each refusal needs the expected code and a non-empty message; c.what names the case that
    // failed.
    EXPECT_EQ(reply["error_code"].number(), c.code) << c.what;
    EXPECT_FALSE(reply["error_msg"].text().empty()) << c.what;
  }
}

TEST_F(EngineTest, RegisteredFacesAreFoundAgainAndKeptAcrossRestarts) {
  const std::string photo = sample(3);
  // user_info holds non-ASCII text, which must come back unchanged from the search.
  const std::string add = imageObject(photo, R"(,"group_id":"w","user_id":"u17","user_info":"李四 2024")");
  const Json added = post(Endpoint::UserAdd, add);
  ASSERT_EQ(added["error_code"].number(), 0) << added["error_msg"].text();
  EXPECT_EQ(added["result"]["face_token"].text().size(), 32u);
  // Adding the same photo for the same user a second time is refused with kFaceAlreadyExists.
  EXPECT_EQ(post(Endpoint::UserAdd, add)["error_code"].number(), contract::kFaceAlreadyExists.code);

  // The probe is the photo scaled to 0.6 and searched across three comma-separated groups; the
  // face was registered only in w.
  const std::string probe = imageObject(reencoded(photo, 0.6), R"(,"group_id_list":"zheng,w,b")");
  const auto expectFound = [&](const Json& found) {
    ASSERT_EQ(found["error_code"].number(), 0) << found["error_msg"].text();
    const Json& best = found["result"]["user_list"][0];
    EXPECT_EQ(best["group_id"].text(), "w");
    EXPECT_EQ(best["user_id"].text(), "u17");
    EXPECT_EQ(best["user_info"].text(), "李四 2024");
    EXPECT_GE(best["score"].number(), 80);
    EXPECT_EQ(found["result"]["face_token"].text().size(), 32u);
  };
  expectFound(post(Endpoint::Search, probe));
  // Searching a group list without w gives kUserNotFound, even with the exact registered photo.
  EXPECT_EQ(post(Endpoint::Search, imageObject(photo, R"(,"group_id_list":"zheng")"))["error_code"].number(),
            contract::kUserNotFound.code);

  // Someone else is still the best (and only) candidate, with a low score.
  const Json stranger = post(Endpoint::Search, imageObject(sample(2), R"(,"group_id_list":"w")"));
  ASSERT_EQ(stranger["error_code"].number(), 0);
  // Another person's photo still gets the registered user back as the first candidate, but with a
  // score below 80.
  EXPECT_LT(stranger["result"]["user_list"][0]["score"].number(), 80);

  // Dropping the engine and reopening it on the same dataDir shows the registration is read back
  // from the data folder.
  engine.reset();
  engine = openEngine();
  ASSERT_TRUE(engine);
  expectFound(post(Endpoint::Search, probe));
}

TEST_F(EngineTest, ReadsTextAndSaysPlatesAreNotRead) {
  // A faceless gradient holds no text. The reply is a success without error_code, with a zero
  // count and an empty array.
  const Json none = postText(Endpoint::GeneralText, faceless());
  EXPECT_FALSE(none.has("error_code"));
  EXPECT_EQ(none["words_result_num"].number(), 0);
  EXPECT_TRUE(none["words_result"].isArray());

  // Bytes that are no picture give the OCR image-format error; an empty image field gives the
  // empty-image error.
  EXPECT_EQ(postText(Endpoint::GeneralText, randomBytes(3000))["error_code"].number(), contract::kOcrImageFormat.code);
  EXPECT_EQ(post(Endpoint::GeneralText, "image=", "application/x-www-form-urlencoded")["error_code"].number(),
            contract::kOcrEmptyImage.code);

  const Json plate = postText(Endpoint::Plate, sample(1));
  // Plate reading is always answered with this fixed code and message.
  EXPECT_EQ(plate["error_code"].number(), kPlatesUnavailableCode);
  EXPECT_EQ(plate["error_msg"].text(), kPlatesUnavailableMessage);
}

TEST_F(EngineTest, HundredConcurrentRequestsAreAllAnswered) {
  const std::string face = reencoded(sample(3), 0.4);
  // Thread t sends bodies[t % 4], so each of the four bodies goes out 25 times. Only the first,
  // the same face twice, can score 80 or more, so scored must come to exactly 25.
  const std::string bodies[] = {matchBody(face, face), matchBody(face, randomBytes(2000)), "{not json",
                                matchBody(face, faceless())};
  std::atomic<int> answered{0}, scored{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 100; ++t) {
    senders.emplace_back([&, t] {
      const Json reply = post(Endpoint::Match, bodies[t % 4]);
      // Success and error replies both carry error_code, so all 100 replies must count as
      // answered.
      if (reply.has("error_code")) ++answered;
      if (reply["result"]["score"].number() >= 80) ++scored;
    });
  }
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(answered.load(), 100);
  EXPECT_EQ(scored.load(), 25);
}

// The proof is HMAC-SHA256 keyed with the secret key's text, in lowercase
// hex (the figure below comes from `openssl dgst -sha256 -hmac`).
TEST(EngineIdentity, ProofIsTheHmacOfTheChallengeText) {
  const std::string challenge = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  EXPECT_EQ(contract::identityProof("secret-key-of-the-user", challenge),
            "550d030086ac4bb68ddb8f253536bf266158e17914ee74da1b32e1704ad67982");
  EXPECT_NE(contract::identityProof("another-secret", challenge),
            contract::identityProof("secret-key-of-the-user", challenge));
}

TEST_F(EngineTest, ProvesItsIdentityWithoutAToken) {
  // The challenge is uppercase hex, and the engine must accept it.
  const std::string challenge = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
  // No access_token is sent, because the identity path needs none.
  const auto reply = client().Get(std::string(contract::kIdentityPath) + "?challenge=" + challenge);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  const Json proof = Json::parse(reply->body).value_or(Json{});
  EXPECT_EQ(proof["proof"].text(), contract::identityProof(engine->keys().secretKey, challenge).value_or("?"));

  // The refused queries are: no query, an empty challenge, 63 digits, 65 digits, 64 non-hex
  // characters, and the right value under another name. Each must get 400 and no proof.
  for (const std::string& query :
       std::vector<std::string>{"", "?challenge=", "?challenge=" + challenge.substr(1), "?challenge=" + challenge + "0",
                                "?challenge=" + std::string(64, 'g'), "?other=" + challenge}) {
    const auto refused = client().Get(std::string(contract::kIdentityPath) + query);
    ASSERT_TRUE(refused) << query;
    EXPECT_EQ(refused->status, 400) << query;
    EXPECT_FALSE(Json::parse(refused->body).value_or(Json{}).has("proof")) << query;
  }
}

// A chunked body is refused for a wrong token before it is read, and cut off
// at the engine's 64 MB with 413; one that never ends gets no score.
TEST_F(EngineTest, ChunkedBodiesMeetTheTokenCheckTheCapAndTheirEnd) {
  using velmora::testing::RawConnection;
  const auto chunked = [](const std::string& target) {
    // The header has no Content-Length, and Connection: close makes the engine end the connection
    // after it replies.
    return "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
           "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  };
  const auto chunk = [](const std::string& bytes) {
    char size[32];
    // %zx writes the chunk size in hex as chunked encoding requires: 1048576 bytes become 100000.
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + bytes + "\r\n";
  };
  const std::string megabyte(1 << 20, 'A');
  const std::string match(contract::pathOf(Endpoint::Match));

  RawConnection stranger(engine->port());
  ASSERT_TRUE(stranger.send(chunked(match)));
  // Up to 80 one-megabyte chunks, more than the 64 MB cap; the loop stops at the first failed
  // send.
  for (int i = 0; i < 80 && stranger.send(chunk(megabyte)); ++i) {
  }
  // This target has no access_token, so error 110 must arrive within 5 s, without the engine
  // waiting for the whole body.
  EXPECT_NE(stranger.receive(5s).bytes.find("\"error_code\":110"), std::string::npos);

  RawConnection large(engine->port());
  ASSERT_TRUE(large.send(chunked(withToken(Endpoint::Match))));
  for (int i = 0; i < 80 && large.send(chunk(megabyte)); ++i) {
  }
  // rfind with position 0 matches only at the start, so the reply must begin with the 413 status
  // line.
  EXPECT_EQ(large.receive(5s).bytes.rfind("HTTP/1.1 413", 0), 0u);

  // Two faces the engine would score, but the body's last chunk never comes.
  const std::string face = reencoded(sample(3), 0.4);
  RawConnection unfinished(engine->port());
  // A single chunk holds a complete match body, but the zero-size chunk that ends a chunked body
  // is never sent; endSending then closes the sending side.
  ASSERT_TRUE(unfinished.send(chunked(withToken(Endpoint::Match)) + chunk(matchBody(face, face))));
  unfinished.endSending();
  const RawConnection::Received cut = unfinished.receive(15s);
  // Within 15 s the engine must close the connection without ever replying with a score.
  EXPECT_TRUE(cut.closed);
  EXPECT_EQ(cut.bytes.find("score"), std::string::npos) << cut.bytes;
}

}  // namespace
}  // namespace velmora::engine::testing
