// A face set filled by the 128-number network of earlier versions: the
// engine keeps finding those faces (it embeds the probe with that network
// too), registers new faces with the current network, and, when the earlier
// network's weights are gone, refuses to start with what to do and deletes
// nothing.
#include <span>

#include "EngineFixture.h"
#include "engine/face/FaceEmbedder.h"
#include "engine/face/FaceFinder.h"
#include "engine/face/NetworkEmbedder.h"
#include "engine/store/FaceSet.h"

namespace velmora::engine::testing {
namespace {

using contract::Endpoint;

// Views the string's bytes as a span without copying. The span is valid only while the string
// lives, so a temporary argument must be used within the same expression.
std::span<const std::uint8_t> bytesOf(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

class EarlierFaces : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removes whatever an earlier run with the same process id left behind, so faces.db starts
    // empty.
    fs::remove_all(dataDir_);
    fs::create_directories(dataDir_);
    // The face set as an earlier version left it: one face, embedded by the
    // 128-number network.
    auto finder = FaceFinder::load(VELMORA_SHAPE_MODEL_FILE);
    auto network = EmbeddingNetwork::load(VELMORA_FACE_MODEL_DIR);
    ASSERT_TRUE(finder && network);
    // ResnetEmbedder wraps the earlier 128-number network. Embedding with it makes the stored face
    // look like one an earlier version registered.
    const ResnetEmbedder earlier(std::move(network).value());
    const FaceResult face = FaceEmbedder(finder.value(), earlier).embed(bytesOf(sample(3)));
    ASSERT_EQ(face.status, FaceStatus::Ok);
    auto faces = FaceSet::open(faceSetFile());
    ASSERT_TRUE(faces) << faces.error();
    // Stores the face in group w for user old-u1, tagged FaceNetworkId::Resnet128. That tag is
    // what the engine later counts as an earlier face.
    ASSERT_EQ(faces.value()
                  ->add("w", "old-u1", "registered long ago", face.faceToken, face.embedding, FaceNetworkId::Resnet128)
                  .value(),
              AddStatus::Added);
  }
  void TearDown() override { fs::remove_all(dataDir_); }

  std::string faceSetFile() const { return (dataDir_ / "faces.db").string(); }

  // Only the data folder is set; every other option, including the model folder, keeps its
  // default.
  EngineOptions options() const {
    EngineOptions options;
    options.dataDir = dataDir_.string();
    return options;
  }

  static Json post(const Engine& engine, Endpoint endpoint, const std::string& body) {
    httplib::Client client("127.0.0.1", engine.port());
    client.set_read_timeout(60, 0);
    const auto reply =
        client.Post(std::string(contract::pathOf(endpoint)) + "?access_token=" + engine.keys().accessToken, body,
                    "application/json");
    // A failed request or a reply that is not JSON gives an empty Json, so the checks on the reply
    // fail instead of the request.
    return reply ? Json::parse(reply->body).value_or(Json{}) : Json{};
  }

  // The process id keeps test programs running at the same time from sharing the folder.
  fs::path dataDir_ = fs::temp_directory_path() / ("velmora-earlier-faces-" + std::to_string(::getpid()));
};

TEST_F(EarlierFaces, AreStillFoundBesideFacesOfTheCurrentNetwork) {
  Result<std::unique_ptr<Engine>> opened = Engine::open(options());
  ASSERT_TRUE(opened) << opened.error();
  Engine& engine = *opened.value();
  ASSERT_TRUE(engine.start(0));
  // Exactly one startup note is expected, and it must report the single earlier face stored in
  // SetUp.
  ASSERT_EQ(engine.notes().size(), 1u);
  EXPECT_NE(engine.notes()[0].find("1 registered faces were made by the earlier"), std::string::npos);

  const std::string newcomer = imageObject(sample(2), R"(,"group_id":"w","user_id":"new-u2","user_info":"")");
  // The running engine registers this face, so it is embedded with the current network.
  ASSERT_EQ(post(engine, Endpoint::UserAdd, newcomer)["error_code"].number(), 0);

  const struct {
    const char* name;
    std::string picture;
    const char* user;
  } cases[] = {
      {"the face registered by the earlier network", reencoded(sample(3), 0.6), "old-u1"},
      {"the face registered by the current network", reencoded(sample(2), 0.6), "new-u2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json found =
        post(engine, Endpoint::Search, imageObject(c.picture, R"(,"group_id_list":"w","max_user_num":2)"));
    ASSERT_EQ(found["error_code"].number(), 0) << found["error_msg"].text();
    const Json& users = found["result"]["user_list"];
    // max_user_num 2 with two users in group w returns both. The right user must lead with at
    // least 80, and the other must stay below 80, whichever network made each stored face.
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0]["user_id"].text(), c.user);
    EXPECT_GE(users[0]["score"].number(), 80);
    EXPECT_LT(users[1]["score"].number(), 80);
  }
}

TEST_F(EarlierFaces, WithoutTheEarlierWeightsTheEngineSaysWhatToDoAndDeletesNothing) {
  EngineOptions withoutWeights = options();
  // This folder is never created, so the earlier network's weights cannot be found there.
  withoutWeights.modelDir = (dataDir_ / "no-weights-here").string();
  const Result<std::unique_ptr<Engine>> opened = Engine::open(withoutWeights);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("holds 1 faces registered by the earlier 128-number face network"), std::string::npos)
      << opened.error();
  EXPECT_NE(opened.error().find("Nothing was deleted: run scripts/fetch-models.sh"), std::string::npos);

  // Opening the face set directly after the refused start shows the earlier face is still counted
  // under Resnet128.
  auto faces = FaceSet::open(faceSetFile());
  ASSERT_TRUE(faces) << faces.error();
  EXPECT_EQ(faces.value()->size(FaceNetworkId::Resnet128), 1u);
}

}  // namespace
}  // namespace velmora::engine::testing
