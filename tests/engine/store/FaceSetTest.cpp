/*
 * Tests the face set through its public calls: search ranking and grouping, duplicate detection on
 * add, input checks, what survives reopening, and sharing one set across threads. Most tests open
 * a fresh store in a ScratchFolder, fill it through add (often via addAll from kFaces, whose axis
 * embeddings make distances easy to work out), and compare the search results as rendered by
 * describe together with their distances. The file tests build SQLite files directly with the
 * sqlite3 C API to see how open handles them: an older schema, another program's database, random
 * bytes and overwritten pages.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <thread>

#include "FaceSetFixtures.h"
#include "engine/store/FaceSet.h"

namespace velmora::engine {
namespace {

using testing::axis;
using testing::openOrFail;
using testing::ScratchFolder;
using testing::statusOf;

// One registration as it is handed to add. The texts point at string literals, and the embedding
// is built with axis.
struct Face {
  const char* group;
  const char* user;
  const char* info;
  const char* token;
  Embedding embedding;
};

// Alice has two faces; "alice" of group w is another user than alice of zheng.
const Face kFaces[] = {
    {"zheng", "alice", "A", "a1", axis(0, 1.0f)}, {"zheng", "alice", "A2", "a2", axis(1, 1.0f)},
    {"zheng", "bob", "B", "b1", axis(0, 0.7f)},   {"zheng", "carol", "C", "c1", axis(2, 1.0f)},
    {"w", "alice", "WA", "wa1", axis(0, 0.9f)},   {"b", "dave", "D", "d1", axis(0, 0.2f)},
};

// Adds every face of kFaces in order. Because the ASSERT sits in a void helper, a failure leaves
// only this helper; the calling test still runs on, but it is marked failed.
void addAll(FaceSet& faces) {
  for (const Face& face : kFaces) {
    const Result<AddStatus> result = faces.add(face.group, face.user, face.info, face.token, face.embedding);
    ASSERT_EQ(statusOf(result), AddStatus::Added) << face.token << ": " << result.error();
  }
}

// "group/user/token/info" for each hit, and the distances beside.
std::vector<std::string> describe(const std::vector<FaceHit>& hits) {
  std::vector<std::string> lines;
  for (const FaceHit& hit : hits) {
    // The field order here must match the expected strings in the cases, and the hits keep the
    // order search returned them in, so each comparison also checks the ranking.
    lines.push_back(hit.groupId + "/" + hit.userId + "/" + hit.faceToken + "/" + hit.userInfo);
  }
  return lines;
}

std::vector<float> distances(const std::vector<FaceHit>& hits) {
  std::vector<float> result;
  for (const FaceHit& hit : hits) result.push_back(hit.distance);
  return result;
}

// The size is checked first so the loop never reads past either vector. The tolerance is needed
// because values such as 0.3 and sqrt(2) are not exact in float.
void expectDistances(const std::vector<FaceHit>& hits, const std::vector<float>& expected) {
  ASSERT_EQ(hits.size(), expected.size());
  for (std::size_t i = 0; i < hits.size(); ++i) EXPECT_NEAR(hits[i].distance, expected[i], 1e-5f) << i;
}

TEST(FaceSetSearch, BestFirstOneEntryPerUserWithinTheGivenGroups) {
  ScratchFolder folder;
  auto faces = openOrFail(folder.file("faces.db"));
  addAll(*faces);

  const float root2 = std::sqrt(2.0f);
  struct Case {
    const char* name;
    std::vector<std::string> groups;
    Embedding probe;
    std::size_t maxUsers;
    std::vector<std::string> hits;
    std::vector<float> distances;
  };
  // Worked from probe axis(0): bob at axis(0, 0.7) is 0.3 away, and carol at axis(2) is sqrt(1+1)
  // = root2 away. Alice's a1 is 0 away and her a2 is root2 away, so only a1 is kept. In "every
  // group", w/alice (0.1) is a separate user from zheng/alice, and dave is 0.8 away.
  const Case cases[] = {
      {"one group",
       {"zheng"},
       axis(0),
       10,
       {"zheng/alice/a1/A", "zheng/bob/b1/B", "zheng/carol/c1/C"},
       {0.0f, 0.3f, root2}},
      {"cut at maxUsers", {"zheng"}, axis(0), 2, {"zheng/alice/a1/A", "zheng/bob/b1/B"}, {0.0f, 0.3f}},
      {"every group",
       {"zheng", "w", "b"},
       axis(0),
       10,
       {"zheng/alice/a1/A", "w/alice/wa1/WA", "zheng/bob/b1/B", "b/dave/d1/D", "zheng/carol/c1/C"},
       {0.0f, 0.1f, 0.3f, 0.8f, root2}},
      {"a group named twice counts once", {"w", "w"}, axis(0), 10, {"w/alice/wa1/WA"}, {0.1f}},
      {"unknown group beside a known one", {"nowhere", "w"}, axis(0), 10, {"w/alice/wa1/WA"}, {0.1f}},
      {"only unknown groups", {"nowhere"}, axis(0), 10, {}, {}},
      {"no groups", {}, axis(0), 10, {}, {}},
      {"group ids are case-sensitive", {"ZHENG"}, axis(0), 10, {}, {}},
      // Alice's closest face to this probe is her second one, with its own info.
      {"user's closest face", {"zheng"}, axis(1), 1, {"zheng/alice/a2/A2"}, {0.0f}},
      {"no users wanted", {"zheng"}, axis(0), 0, {}, {}},
  };
  for (const Case& c : cases) {
    // Labels any failure inside this iteration with the case's name.
    SCOPED_TRACE(c.name);
    const std::vector<FaceHit> hits = faces->search(c.groups, c.probe, c.maxUsers);
    EXPECT_EQ(describe(hits), c.hits);
    expectDistances(hits, c.distances);
  }
}

TEST(FaceSetSearch, EmptySetAndProbesThatAreNotNumbersFindNothing) {
  ScratchFolder folder;
  auto faces = openOrFail(folder.file("faces.db"));
  EXPECT_EQ(faces->size(), 0u);
  EXPECT_TRUE(faces->search({"zheng"}, axis(0), 5).empty());

  addAll(*faces);
  // With one component of the probe NaN, the test expects no hits at all, even though the set
  // holds faces of that group.
  Embedding nan = axis(0);
  nan[7] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(faces->search({"zheng"}, nan, 5).empty());
}

TEST(FaceSetSearch, EqualDistancesKeepTheOrderOfRegistration) {
  ScratchFolder folder;
  auto faces = openOrFail(folder.file("faces.db"));
  // All three faces are 1 along axis 5, so each is sqrt(2) from the probe on axis 6. They are
  // added as u3, u1, u2, and that order, not the alphabetical one, is expected back.
  for (const char* user : {"u3", "u1", "u2"}) {
    ASSERT_EQ(statusOf(faces->add("g", user, "", std::string("t-") + user, axis(5))), AddStatus::Added);
  }
  EXPECT_EQ(describe(faces->search({"g"}, axis(6), 3)),
            (std::vector<std::string>{"g/u3/t-u3/", "g/u1/t-u1/", "g/u2/t-u2/"}));
}

TEST(FaceSetAdd, SameFaceForTheSameUserIsAlreadyRegistered) {
  ScratchFolder folder;
  auto faces = openOrFail(folder.file("faces.db"));
  ASSERT_EQ(statusOf(faces->add("zheng", "alice", "A", "a1", axis(0))), AddStatus::Added);

  // nearby lies 0.5 × kSameFaceDistance from a1 and apart lies 5 × that distance, so the limit
  // falls between them.
  Embedding nearby = axis(0);
  nearby[1] = 0.5f * FaceSet::kSameFaceDistance;
  Embedding apart = axis(0);
  apart[1] = 5 * FaceSet::kSameFaceDistance;
  struct Case {
    const char* name;
    const char* group;
    const char* user;
    const char* token;
    Embedding embedding;
    AddStatus expected;
  };
  // The cases run in order on the same set. "apart" adds a second face for alice, and bob and
  // w/alice each reuse token a1 and are still added, so a token counts only within one group and
  // user. That gives 1 + 3 = 4 faces.
  const Case cases[] = {
      {"same token", "zheng", "alice", "a1", axis(3), AddStatus::AlreadyRegistered},
      {"same embedding, new token", "zheng", "alice", "a9", axis(0), AddStatus::AlreadyRegistered},
      {"embedding within the same-face distance", "zheng", "alice", "a8", nearby, AddStatus::AlreadyRegistered},
      {"embedding beyond the same-face distance", "zheng", "alice", "a7", apart, AddStatus::Added},
      {"same token for another user", "zheng", "bob", "a1", axis(0), AddStatus::Added},
      {"same token for alice of another group", "w", "alice", "a1", axis(0), AddStatus::Added},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<AddStatus> result = faces->add(c.group, c.user, "again", c.token, c.embedding);
    EXPECT_EQ(statusOf(result), c.expected);
    // AlreadyRegistered is a successful result, so it carries no error text.
    EXPECT_EQ(result.error(), "");
  }
  EXPECT_EQ(faces->size(), 4u);

  // What was refused was not written either.
  faces.reset();
  faces = openOrFail(folder.file("faces.db"));
  EXPECT_EQ(faces->size(), 4u);
  EXPECT_EQ(statusOf(faces->add("zheng", "alice", "A", "a1", axis(9))), AddStatus::AlreadyRegistered);
}

// Each case must fail with exactly its message. The final size of 0 shows that no refused face was
// stored.
TEST(FaceSetAdd, BadInputIsRefusedWithAReasonAndNotStored) {
  ScratchFolder folder;
  auto faces = openOrFail(folder.file("faces.db"));
  Embedding infinite = axis(0);
  infinite[0] = std::numeric_limits<float>::infinity();
  Embedding nan = axis(0);
  nan[127] = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* group;
    const char* user;
    Embedding embedding;
    const char* error;
  };
  const Case cases[] = {
      {"", "alice", axis(0), "the group id is empty"},
      {"zheng", "", axis(0), "the user id is empty"},
      {"zheng", "alice", axis(0, 1.0f, FaceNetworkId::Resnet128), "the embedding has the wrong size for its network"},
      {"zheng", "alice", infinite, "the embedding holds a value that is not a finite number"},
      {"zheng", "alice", nan, "the embedding holds a value that is not a finite number"},
  };
  for (const Case& c : cases) {
    const Result<AddStatus> result = faces->add(c.group, c.user, "", "token", c.embedding);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(faces->size(), 0u);
}

TEST(FaceSetFile, FacesTextsAndEmbeddingsSurviveReopening) {
  ScratchFolder folder;
  const std::string path = folder.file("faces.db");
  std::mt19937 random(7);
  const Embedding precise = testing::randomUnit(random);
  // The info holds multi-byte UTF-8 and the token holds an embedded NUL (a length-3 std::string),
  // to show that texts come back byte for byte.
  const std::string chinese = "张三\xE3\x80\x80备注";  // UTF-8, with an ideographic space
  const std::string withNul("a\0b", 3);
  {
    auto faces = openOrFail(path);
    addAll(*faces);
    ASSERT_EQ(statusOf(faces->add("zheng", "zhang", chinese, withNul, precise)), AddStatus::Added);
  }
  auto faces = openOrFail(path);
  EXPECT_EQ(faces->size(), std::size(kFaces) + 1);
  // Across all three groups, the two nearest users to axis(0) are still zheng/alice and w/alice,
  // so the added face does not displace them.
  EXPECT_EQ(describe(faces->search({"zheng", "w", "b"}, axis(0), 2)),
            (std::vector<std::string>{"zheng/alice/a1/A", "w/alice/wa1/WA"}));

  const std::vector<FaceHit> hits = faces->search({"zheng"}, precise, 1);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].userId, "zhang");
  EXPECT_EQ(hits[0].userInfo, chinese);
  EXPECT_EQ(hits[0].faceToken, withNul);
  EXPECT_EQ(hits[0].distance, 0.0f);  // every bit of the embedding came back

  // Faces loaded from the file take part in the duplicate check.
  EXPECT_EQ(statusOf(faces->add("zheng", "zhang", "", "other", precise)), AddStatus::AlreadyRegistered);
}

// A face set as the engine's first versions wrote it: schema version 1, no
// network column, 128 numbers an embedding.
void makeFirstVersionFaceSet(const std::string& path, const std::vector<std::pair<std::string, Embedding>>& faces) {
  // Every row goes into group 'zheng' with empty info. The user id is bound to ?1, which serves as
  // both user id and face token. Blobs are written as embedding.size() × 4 bytes of floats. Return
  // codes are not checked; a failure shows up later in the test's expectations.
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE faces (id INTEGER PRIMARY KEY, group_id TEXT NOT NULL, user_id TEXT NOT NULL,"
               " user_info TEXT NOT NULL, face_token TEXT NOT NULL, embedding BLOB NOT NULL,"
               " UNIQUE (group_id, user_id, face_token));"
               "PRAGMA application_id=1447449393; PRAGMA user_version=1; PRAGMA journal_mode=WAL;",
               nullptr, nullptr, nullptr);
  for (const auto& [user, embedding] : faces) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        db, "INSERT INTO faces (group_id, user_id, user_info, face_token, embedding) VALUES ('zheng', ?1, '', ?1, ?2)",
        -1, &insert, nullptr);
    sqlite3_bind_text(insert, 1, user.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 2, embedding.data(), static_cast<int>(embedding.size() * 4), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_finalize(insert);
  }
  sqlite3_close(db);
}

// Faces registered by the 128-number network stay in a face set opened by
// this version, beside the faces of the current network: each is found by a
// probe of its own network only, and both kinds survive reopening.
TEST(FaceSetFile, FacesOfTheEarlierNetworkStayAndAreFoundByTheirOwnNetwork) {
  ScratchFolder folder;
  const std::string path = folder.file("faces.db");
  constexpr FaceNetworkId earlier = FaceNetworkId::Resnet128;
  // Both old faces therefore carry their user id as their token, such as "old-alice".
  makeFirstVersionFaceSet(path, {{"old-alice", axis(0, 1.0f, earlier)}, {"old-bob", axis(1, 1.0f, earlier)}});
  {
    auto faces = openOrFail(path);
    ASSERT_TRUE(faces);
    // size takes a network and counts only that network's faces.
    EXPECT_EQ(faces->size(earlier), 2u);
    EXPECT_EQ(faces->size(kCurrentFaceNetwork), 0u);
    ASSERT_EQ(statusOf(faces->add("zheng", "new-carol", "", "c1", axis(0))), AddStatus::Added);
    // A picture registered before is the same face whichever network embeds it.
    EXPECT_EQ(statusOf(faces->add("zheng", "old-alice", "", "old-alice", axis(5))), AddStatus::AlreadyRegistered);
  }
  auto faces = openOrFail(path);
  EXPECT_EQ(faces->size(), 3u);
  // The fourth argument picks the network whose faces the search compares against. old-alice, at
  // distance 0, comes before old-bob.
  const std::vector<FaceHit> old = faces->search({"zheng"}, axis(0, 1.0f, earlier), 5, earlier);
  ASSERT_EQ(old.size(), 2u);
  EXPECT_EQ(old[0].userId, "old-alice");
  EXPECT_EQ(old[0].network, earlier);
  const std::vector<FaceHit> current = faces->search({"zheng"}, axis(0), 5);
  ASSERT_EQ(current.size(), 1u);
  EXPECT_EQ(current[0].userId, "new-carol");
  EXPECT_EQ(current[0].network, kCurrentFaceNetwork);
  // A probe of one network never meets the other's faces.
  EXPECT_TRUE(faces->search({"zheng"}, axis(0), 5, earlier).empty());
}

void writeFile(const std::string& path, const std::string& bytes) {
  // Opened in binary mode so that the random bytes reach the file unchanged.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A fixed seed makes the same bytes on every run.
std::string randomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

void makeOtherDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('keep me')", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// A face set whose pages after the first two are overwritten with noise.
void makeDamagedFaceSet(const std::string& path) {
  {
    // 200 faces make the file larger than the 8192 bytes that are kept, so the overwrite has data
    // to damage. The scope closes the set before the file is overwritten.
    auto faces = openOrFail(path);
    std::mt19937 random(3);
    for (int i = 0; i < 200; ++i) {
      const Result<AddStatus> added =
          faces->add("zheng", "user" + std::to_string(i), "", "t" + std::to_string(i), testing::randomUnit(random));
      ASSERT_EQ(statusOf(added), AddStatus::Added) << added.error();
    }
  }
  const auto size = std::filesystem::file_size(path);
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(8192);
  file << randomBytes(size - 8192, 11);
}

TEST(FaceSetFile, FilesThatCannotServeAsAFaceSetGiveAClearError) {
  ScratchFolder folder;
  struct Case {
    const char* name;
    std::function<std::string()> make;  // returns the path to open
    const char* reason;
  };
  // Each make lambda creates its file and returns the path to open. The error must name the
  // failure ("cannot"), the path, and the case's own reason.
  const Case cases[] = {
      {"random bytes",
       [&] {
         writeFile(folder.file("noise.db"), randomBytes(10000, 1));
         return folder.file("noise.db");
       },
       "file is not a database"},
      {"another program's database",
       [&] {
         makeOtherDatabase(folder.file("other.db"));
         return folder.file("other.db");
       },
       "the file is a database of another kind, not a face set"},
      {"damaged face set",
       [&] {
         makeDamagedFaceSet(folder.file("damaged.db"));
         return folder.file("damaged.db");
       },
       "malformed"},
      {"a folder", [&] { return folder.file(""); }, "unable to open"},
      {"in a missing folder", [&] { return folder.file("missing/faces.db"); }, "unable to open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make();
    const Result<std::unique_ptr<FaceSet>> opened = FaceSet::open(path);
    EXPECT_FALSE(opened);
    EXPECT_NE(opened.error().find("cannot"), std::string::npos) << opened.error();
    EXPECT_NE(opened.error().find(path), std::string::npos) << opened.error();
    EXPECT_NE(opened.error().find(c.reason), std::string::npos) << opened.error();
  }

  // The refused database of another program is left as it was: its tables
  // and its journal mode.
  sqlite3* db = nullptr;
  // This runs after the loop, so it sees the file as it was after FaceSet::open refused it.
  sqlite3_open(folder.file("other.db").c_str(), &db);
  const auto firstValue = [&](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    std::string value;
    if (sqlite3_step(statement) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return value;
  };
  EXPECT_EQ(firstValue("SELECT group_concat(name) FROM sqlite_master"), "notes");
  EXPECT_EQ(firstValue("PRAGMA journal_mode"), "delete");
  sqlite3_close(db);
}

TEST(FaceSetThreads, AddsAndSearchesFromSeveralThreadsAtOnce) {
  ScratchFolder folder;
  const std::string path = folder.file("faces.db");
  auto faces = openOrFail(path);
  constexpr int kWriters = 4;
  constexpr int kFacesEach = 100;

  // Searchers loop until every writer has finished. The do-while makes each searcher run at least
  // once, which is what makes searches > 0 hold.
  std::atomic<int> writersLeft{kWriters};
  std::atomic<int> searches{0};
  std::atomic<bool> searchesWellFormed{true};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      std::mt19937 random(100 + w);
      for (int i = 0; i < kFacesEach; ++i) {
        const std::string user = "w" + std::to_string(w) + "-" + std::to_string(i);
        // Writers alternate between groups g0 and g1 by w % 2. User ids are unique across writers,
        // so every add should return Added.
        const Result<AddStatus> added =
            faces->add("g" + std::to_string(w % 2), user, "", user, testing::randomUnit(random));
        EXPECT_EQ(statusOf(added), AddStatus::Added) << added.error();
      }
      --writersLeft;
    });
  }
  for (int s = 0; s < 3; ++s) {
    threads.emplace_back([&, s] {
      std::mt19937 random(200 + s);
      do {
        const std::vector<FaceHit> hits = faces->search({"g0", "g1"}, testing::randomUnit(random), 20);
        std::set<std::string> users;
        for (std::size_t i = 0; i < hits.size(); ++i) {
          // Within one result, a user may appear only once and distances must never decrease. Both
          // checks run while adds are still going on.
          if (!users.insert(hits[i].userId).second) searchesWellFormed = false;
          if (i > 0 && hits[i - 1].distance > hits[i].distance) searchesWellFormed = false;
        }
        ++searches;
      } while (writersLeft > 0);
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_TRUE(searchesWellFormed);
  EXPECT_GT(searches.load(), 0);
  EXPECT_EQ(faces->size(), std::size_t{kWriters * kFacesEach});
  // Every face is found again as its user's own, after reopening as well.
  for (int pass = 0; pass < 2; ++pass) {
    for (int w = 0; w < kWriters; ++w) {
      // Seeding with 100 + w again replays the writer's embeddings in the same order, so each
      // probe is exactly a stored face and must come back at distance 0.
      std::mt19937 random(100 + w);
      for (int i = 0; i < kFacesEach; ++i) {
        const std::vector<FaceHit> hits = faces->search({"g0", "g1"}, testing::randomUnit(random), 1);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].userId, "w" + std::to_string(w) + "-" + std::to_string(i));
        EXPECT_EQ(hits[0].distance, 0.0f);
      }
    }
    // Pass 0 checks the live set and pass 1 checks the reopened one. The reopen after pass 1 only
    // closes and reopens the file.
    faces.reset();
    faces = openOrFail(path);
  }
}

}  // namespace
}  // namespace velmora::engine
