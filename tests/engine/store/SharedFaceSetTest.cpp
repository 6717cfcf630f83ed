// The face set shared through PostgreSQL: each test starts a private server
// (PostgresCluster) and opens face sets on it the way several engines would.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "FaceSetFixtures.h"
#include "engine/store/FaceSet.h"
#include "engine/store/FaceStore.h"
#include "tests/engine/store/PostgresCluster.h"

namespace velmora::engine {
namespace {

using testing::PostgresCluster;
using testing::statusOf;

// Generous: the time a face takes to reach another engine is a figure of
// the benchmark; here the wait only bounds a test that would otherwise hang.
constexpr std::chrono::seconds kArrival{20};

Embedding embeddingFor(int number, FaceNetworkId network = kCurrentFaceNetwork) {
  std::mt19937 random(static_cast<std::uint32_t>(number));
  return testing::randomUnit(random, network);
}

std::string userFor(int number) { return "user" + std::to_string(number); }
std::string tokenFor(int number) { return "token" + std::to_string(number); }

Result<AddStatus> addNumbered(FaceSet& faces, int number) {
  return faces.add("office", userFor(number), "info " + std::to_string(number), tokenFor(number),
                   embeddingFor(number));
}

// Every numbered face is found, as itself, exactly once among the users.
void expectHoldsExactly(const FaceSet& faces, int count, const char* which) {
  SCOPED_TRACE(which);
  EXPECT_EQ(faces.size(), static_cast<std::size_t>(count));
  for (int number = 0; number < count; ++number) {
    const std::vector<FaceHit> hits = faces.search({"office"}, embeddingFor(number), 1);
    ASSERT_EQ(hits.size(), 1u) << number;
    EXPECT_EQ(hits[0].userId, userFor(number));
    EXPECT_EQ(hits[0].faceToken, tokenFor(number));
    EXPECT_EQ(hits[0].distance, 0.0f);
  }
}

class SharedFaceSet : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::optional<std::string> reason = PostgresCluster::unavailableReason()) {
      GTEST_SKIP() << "no private PostgreSQL server can be started here: " << *reason;
    }
    Result<std::unique_ptr<PostgresCluster>> started = PostgresCluster::start();
    ASSERT_TRUE(started) << started.error();
    cluster_ = std::move(started).value();
  }

  std::unique_ptr<FaceSet> open() {
    Result<std::unique_ptr<FaceSet>> opened = FaceSet::open(cluster_->url());
    EXPECT_TRUE(opened) << opened.error();
    return opened ? std::move(opened).value() : nullptr;
  }

  std::int64_t rowsInDatabase() const {
    Result<std::string> count = cluster_->query("SELECT count(*) FROM velmora_faces");
    EXPECT_TRUE(count) << count.error();
    return count ? std::stoll(count.value()) : -1;
  }

  std::unique_ptr<PostgresCluster> cluster_;
};

TEST_F(SharedFaceSet, RegisteredThroughOneEngineIsFoundThroughEveryOther) {
  auto first = open();
  auto second = open();
  ASSERT_TRUE(first && second);

  ASSERT_EQ(statusOf(addNumbered(*first, 0)), AddStatus::Added);
  ASSERT_TRUE(second->waitForSize(1, kArrival));
  expectHoldsExactly(*second, 1, "second");

  // Both register at once: every face reaches both copies, once each, and
  // the database holds each once.
  constexpr int kEach = 40;
  std::thread other([&] {
    for (int number = 1; number <= kEach; ++number) {
      EXPECT_EQ(statusOf(addNumbered(*second, number)), AddStatus::Added) << number;
    }
  });
  for (int number = kEach + 1; number <= 2 * kEach; ++number) {
    EXPECT_EQ(statusOf(addNumbered(*first, number)), AddStatus::Added) << number;
  }
  other.join();
  ASSERT_TRUE(first->waitForSize(2 * kEach + 1, kArrival));
  ASSERT_TRUE(second->waitForSize(2 * kEach + 1, kArrival));
  expectHoldsExactly(*first, 2 * kEach + 1, "first");
  expectHoldsExactly(*second, 2 * kEach + 1, "second");
  EXPECT_EQ(rowsInDatabase(), 2 * kEach + 1);

  // Registering a face the other engine already has is harmless, through
  // the engine's memory or, before the memory has heard of it, through the
  // database's uniqueness of group, user and token.
  EXPECT_EQ(statusOf(addNumbered(*second, 0)), AddStatus::AlreadyRegistered);
  Result<std::unique_ptr<FaceStore>> store = FaceStore::open(cluster_->url());
  ASSERT_TRUE(store) << store.error();
  const FaceRecord again{"office", userFor(0), "info", tokenFor(0), embeddingFor(1000)};
  Result<FaceStore::Insertion> repeated = store.value()->insert(again, 0);
  ASSERT_TRUE(repeated) << repeated.error();
  EXPECT_EQ(repeated.value().status, FaceStore::InsertStatus::Duplicate);
  EXPECT_EQ(rowsInDatabase(), 2 * kEach + 1);
}

TEST_F(SharedFaceSet, OpenedLaterLoadsEveryFaceOfEveryNetwork) {
  {
    auto first = open();
    ASSERT_TRUE(first);
    for (int number = 0; number < 30; ++number) ASSERT_EQ(statusOf(addNumbered(*first, number)), AddStatus::Added);
    ASSERT_EQ(statusOf(first->add("office", "old", "earlier", "old-token", embeddingFor(7, FaceNetworkId::Resnet128),
                                  FaceNetworkId::Resnet128)),
              AddStatus::Added);
  }
  auto later = open();
  ASSERT_TRUE(later);
  EXPECT_EQ(later->size(FaceNetworkId::Resnet128), 1u);
  EXPECT_EQ(later->size(kCurrentFaceNetwork), 30u);
  const std::vector<FaceHit> old =
      later->search({"office"}, embeddingFor(7, FaceNetworkId::Resnet128), 1, FaceNetworkId::Resnet128);
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old[0].userId, "old");
  EXPECT_EQ(old[0].userInfo, "earlier");
  for (int number = 0; number < 30; ++number) {
    const std::vector<FaceHit> hits = later->search({"office"}, embeddingFor(number), 1);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].userId, userFor(number));
    EXPECT_EQ(hits[0].userInfo, "info " + std::to_string(number));
  }
}

TEST_F(SharedFaceSet, ServerGoneDuringRegistrationsLosesAndDoublesNothing) {
  auto writer = open();
  auto reader = open();
  ASSERT_TRUE(writer && reader);
  constexpr int kBefore = 10, kDuring = 5, kAfter = 10;
  for (int number = 0; number < kBefore; ++number) {
    ASSERT_EQ(statusOf(addNumbered(*writer, number)), AddStatus::Added);
  }
  ASSERT_TRUE(reader->waitForSize(kBefore, kArrival));

  cluster_->crash();
  for (int number = kBefore; number < kBefore + kDuring; ++number) {
    const Result<AddStatus> added = addNumbered(*writer, number);
    ASSERT_FALSE(added) << number;
    EXPECT_NE(added.error().find("cannot write to the face set \"" + cluster_->url() + "\""), std::string::npos)
        << added.error();
    EXPECT_NE(added.error().find("cannot be reached"), std::string::npos) << added.error();
  }
  // Searches answer from memory meanwhile.
  expectHoldsExactly(*writer, kBefore, "writer while the server is away");
  expectHoldsExactly(*reader, kBefore, "reader while the server is away");

  ASSERT_TRUE(cluster_->restart());
  // The refused registrations are made again, and more after them; the
  // reader's listener, away with the server, catches up on all of them.
  for (int number = kBefore; number < kBefore + kDuring + kAfter; ++number) {
    const Result<AddStatus> added = addNumbered(*writer, number);
    EXPECT_EQ(statusOf(added), AddStatus::Added) << number << ": " << added.error();
  }
  constexpr int kAll = kBefore + kDuring + kAfter;
  ASSERT_TRUE(reader->waitForSize(kAll, kArrival));
  expectHoldsExactly(*writer, kAll, "writer");
  expectHoldsExactly(*reader, kAll, "reader");
  EXPECT_EQ(rowsInDatabase(), kAll);
  EXPECT_TRUE(reader->storeReachable());
}

TEST_F(SharedFaceSet, RefusesWhatCannotServeAsAFaceSetAndShowsNoPassword) {
  ASSERT_TRUE(cluster_->execute("CREATE DATABASE billing"));
  ASSERT_TRUE(cluster_->execute("CREATE DATABASE newer"));
  ASSERT_TRUE(cluster_->execute("CREATE TABLE invoices (id integer PRIMARY KEY)", "billing"));
  {
    auto made = FaceSet::open(cluster_->url("newer"));
    ASSERT_TRUE(made) << made.error();
  }
  ASSERT_TRUE(cluster_->execute("UPDATE velmora_face_set SET version = 99", "newer"));

  const std::string port = cluster_->url().substr(cluster_->url().rfind(':') + 1);
  struct Case {
    std::string location;
    std::string reason;
  };
  const Case cases[] = {
      {cluster_->url("billing"), "a database of another program"},
      {cluster_->url("newer"), "written by a newer version of the engine (schema version 99"},
      {cluster_->url("nosuchdb"), "\"nosuchdb\" does not exist"},
      {"postgresql://velmora:s3cret@127.0.0.1:1/faces", "Connection refused"},
      {"postgresql://velmora@127.0.0.1:1/faces?password=s3cret&sslmode=disable", "Connection refused"},
      {"postgresql://velmora@127.0.0.1:notaport/faces", "port"},
      {"postgresql://velmora@127.0.0.1/faces?nosuchoption=1", "nosuchoption"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    Result<std::unique_ptr<FaceSet>> opened = FaceSet::open(c.location);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().rfind("cannot open the face set \"", 0), 0u) << opened.error();
    EXPECT_NE(opened.error().find(c.reason), std::string::npos) << opened.error();
    EXPECT_EQ(opened.error().find("s3cret"), std::string::npos) << opened.error();
  }
  // The other program's database is left as it was.
  EXPECT_EQ(cluster_->query("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'", "billing").value(), "1");
}

}  // namespace
}  // namespace velmora::engine
