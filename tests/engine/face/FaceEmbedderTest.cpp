/*
 * Tests FaceEmbedder, which turns picture bytes into a status, an embedding and a 32-character
 * lowercase hex token, and EmbeddingCache, which keeps results by picture digest and network. The
 * embedders here are test doubles. CountingEmbedder counts embed() calls, so a test can tell when
 * the cache answered instead; MeetingEmbedder holds each call until a second one runs, to show
 * embedBoth works on two pictures at once. Results from an embedder with a cache of zero entries
 * are the reference that each cached path must match.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>

#include "PictureFiles.h"
#include "SampleFaces.h"
#include "engine/face/EmbeddingCache.h"
#include "engine/face/FaceEmbedder.h"

using namespace velmora::engine;
using namespace velmora::engine::testing;

namespace {

// The parts of a network the tests' embedders share: the 128-number
// network's chip and score.
class TestEmbedder : public Embedder {
 public:
  // Each double reports the 128-number network and uses the finder's chip, so only embed() differs
  // between them. The score is 100 minus the distance, so a distance of 0.4 scores 99.6.
  FaceNetworkId network() const override { return FaceNetworkId::Resnet128; }
  FaceChip chipOf(const Picture& picture, const dlib::full_object_detection& landmarks) const override {
    return FaceFinder::chipOf(picture, landmarks);
  }
  double scoreOf(float distance) const override { return 100.0 - distance; }
};

// Gives an embedding computed from the chip's pixels and counts its calls.
class CountingEmbedder : public TestEmbedder {
 public:
  Embedding embed(const FaceChip& chip) const override {
    ++calls;
    Embedding embedding(128, 0.0f);
    // Byte i of the chip adds its value scaled to 0..1 into slot i % 128, so the same chip always
    // gives the same embedding.
    for (std::size_t i = 0; i < chip.rgb.size(); ++i) embedding[i % embedding.size()] += chip.rgb[i] / 255.0f;
    return embedding;
  }
  // Atomic and mutable because embed() is const and is called from several threads at once.
  mutable std::atomic<int> calls{0};
};

class FaceEmbedderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp skips the test body as well, so the tests need not check again.
    if (!faceModelsPresent()) GTEST_SKIP() << "landmark model or sample pictures not installed";
  }
  static Bytes faceJpeg(const SampleFace& which, int quality = 90) {
    // Quality changes the bytes but not the face, which the cache test relies on.
    return encodeJpeg(pictureWith(faceWithSurroundings(which), 300, 170, 90), {.quality = quality});
  }

  CountingEmbedder embedder;
};

// Empty text passes this check, so callers also check the length.
bool isLowerHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); });
}

}  // namespace

TEST_F(FaceEmbedderTest, SaysWhatThePictureHolds) {
  const FaceEmbedder faces(sharedFaceFinder(), embedder);
  // Half of a JPEG's bytes cannot be decoded, which gives the NotAPicture case.
  Bytes cutJpeg = faceJpeg({3, 0});
  cutJpeg.resize(cutJpeg.size() / 2);
  const struct {
    const char* name;
    Bytes bytes;
    FaceStatus status;
  } cases[] = {
      {"face", faceJpeg({3, 0}), FaceStatus::Ok},
      {"face in a PNG", encodePng(pictureWith(faceWithSurroundings({5, 0}), 300, 170, 90)), FaceStatus::Ok},
      {"plain picture", encodePng(plainPicture(640, 480, 200)), FaceStatus::NoFace},
      {"noise picture", encodeJpeg(noisePicture(640, 480, 9)), FaceStatus::NoFace},
      {"cut JPEG", cutJpeg, FaceStatus::NotAPicture},
      {"text", Bytes{'a', 'b', 'c'}, FaceStatus::NotAPicture},
      {"nothing", Bytes{}, FaceStatus::NotAPicture},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int callsBefore = embedder.calls;
    const FaceResult result = faces.embed(c.bytes);
    EXPECT_EQ(result.status, c.status);
    // The embedder runs only for Ok: a picture with no face, or bytes that are no picture, never
    // reach it.
    EXPECT_EQ(embedder.calls - callsBefore, c.status == FaceStatus::Ok ? 1 : 0);
    // Only NotAPicture carries an error text; NoFace is an answer, not an error.
    EXPECT_EQ(result.error.empty(), c.status != FaceStatus::NotAPicture) << result.error;
    // A token is expected for every input, even empty bytes, because it is taken from the bytes
    // alone.
    EXPECT_EQ(result.faceToken.size(), 32u);
    EXPECT_TRUE(isLowerHex(result.faceToken)) << result.faceToken;
  }
}

TEST_F(FaceEmbedderTest, FaceTokenIsTheStartOfTheSha256OfTheBytes) {
  const FaceEmbedder faces(sharedFaceFinder(), embedder);
  // SHA-256("abc") = ba7816bf8f01cfea414140de5dae2223 b00361a396177a9cb410ff61f20015ad
  EXPECT_EQ(faces.embed(Bytes{'a', 'b', 'c'}).faceToken, "ba7816bf8f01cfea414140de5dae2223");
}

TEST_F(FaceEmbedderTest, SameBytesAreWorkedOnOnce) {
  const FaceEmbedder faces(sharedFaceFinder(), embedder);
  const Bytes first = faceJpeg({3, 0});
  const FaceResult once = faces.embed(first);
  ASSERT_EQ(once.status, FaceStatus::Ok);
  // All three repeats must come from the cache, so the call count stays at one.
  for (int i = 0; i < 3; ++i) {
    const FaceResult again = faces.embed(first);
    EXPECT_EQ(again.status, FaceStatus::Ok);
    EXPECT_EQ(again.embedding, once.embedding);
    EXPECT_EQ(again.faceToken, once.faceToken);
  }
  EXPECT_EQ(embedder.calls, 1);

  // The same picture in other bytes is another picture to the cache.
  const FaceResult recompressed = faces.embed(faceJpeg({3, 0}, 70));
  EXPECT_EQ(recompressed.status, FaceStatus::Ok);
  EXPECT_NE(recompressed.faceToken, once.faceToken);
  EXPECT_EQ(embedder.calls, 2);

  // A picture without a face keeps that answer.
  const Bytes plain = encodePng(plainPicture(640, 480, 30));
  EXPECT_EQ(faces.embed(plain).status, FaceStatus::NoFace);
  // The NoFace answer is cached too; neither call reaches the embedder.
  EXPECT_EQ(faces.embed(plain).status, FaceStatus::NoFace);
  EXPECT_EQ(embedder.calls, 2);
}

TEST_F(FaceEmbedderTest, CacheOfNoEntriesWorksEveryTime) {
  // A capacity of 0 keeps nothing, so each call embeds again, yet the answers still match.
  const FaceEmbedder faces(sharedFaceFinder(), embedder, 0);
  const Bytes first = faceJpeg({3, 0});
  EXPECT_EQ(faces.embed(first).embedding, faces.embed(first).embedding);
  EXPECT_EQ(embedder.calls, 2);
}

TEST_F(FaceEmbedderTest, ManyThreadsAtOnceGetTheAnswersOfOne) {
  const FaceEmbedder faces(sharedFaceFinder(), embedder);
  const std::vector<Bytes> pictures = {faceJpeg({3, 0}), faceJpeg({5, 0}), faceJpeg({6, 1}),
                                       encodePng(plainPicture(640, 480, 90))};
  // This uncached embedder gives the answers each thread must see.
  const FaceEmbedder reference(sharedFaceFinder(), embedder, 0);
  std::vector<FaceResult> expected;
  for (const auto& bytes : pictures) expected.push_back(reference.embed(bytes));

  std::vector<std::vector<FaceResult>> seen(6);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      // Thread t starts at picture t % 4, so the six threads overlap on all four pictures in
      // different orders, mixing hits, misses and concurrent stores.
      for (std::size_t round = 0; round < 4; ++round) seen[t].push_back(faces.embed(pictures[(t + round) % 4]));
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < seen.size(); ++t) {
    for (std::size_t round = 0; round < 4; ++round) {
      const FaceResult& want = expected[(t + round) % 4];
      EXPECT_EQ(seen[t][round].status, want.status);
      EXPECT_EQ(seen[t][round].embedding, want.embedding);
      EXPECT_EQ(seen[t][round].faceToken, want.faceToken);
    }
  }
}

TEST_F(FaceEmbedderTest, BothPicturesOfAPairGetWhatEachGetsAlone) {
  const FaceEmbedder reference(sharedFaceFinder(), embedder, 0);
  const Bytes faceA = faceJpeg({3, 0}), faceB = faceJpeg({5, 0});
  const Bytes plain = encodePng(plainPicture(640, 480, 60));
  const Bytes text{'a', 'b', 'c'};
  const struct {
    const char* name;
    const Bytes& first;
    const Bytes& second;
  } pairs[] = {
      {"two faces", faceA, faceB},     {"the same face twice", faceA, faceA}, {"face, no face", faceA, plain},
      {"no face, face", plain, faceB}, {"not a picture, face", text, faceB},  {"face, not a picture", faceB, text},
  };
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.name);
    // A new cached embedder for each pair, so one pair's stores cannot answer another pair's
    // lookups.
    const FaceEmbedder faces(sharedFaceFinder(), embedder);
    const auto [first, second] = faces.embedBoth(pair.first, pair.second);
    for (const auto& [got, bytes] : {std::pair{&first, &pair.first}, std::pair{&second, &pair.second}}) {
      const FaceResult want = reference.embed(*bytes);
      EXPECT_EQ(got->status, want.status);
      EXPECT_EQ(got->embedding, want.embedding);
      EXPECT_EQ(got->faceToken, want.faceToken);
    }
    // Both are kept for the next time.
    const int callsBefore = embedder.calls;
    faces.embed(pair.first);
    faces.embed(pair.second);
    EXPECT_EQ(embedder.calls, callsBefore);
  }
}

namespace {

// Waits in embed() until a second call is running too (or a generous
// deadline passes, so that a failure cannot hang), and records the most
// calls that ran at once.
class MeetingEmbedder : public TestEmbedder {
 public:
  Embedding embed(const FaceChip&) const override {
    std::unique_lock lock(mutex_);
    ++running_;
    mostAtOnce = std::max(mostAtOnce, running_);
    met_.notify_all();
    // Waits until another call is running, or a pair has already met. The second condition lets
    // the first call leave after the second has decremented running_. The 20-second deadline ends
    // a lone call so the test fails instead of hanging.
    met_.wait_for(lock, std::chrono::seconds(20), [&] { return running_ >= 2 || mostAtOnce >= 2; });
    --running_;
    return Embedding(128, 0.0f);
  }
  // Read after embedBoth returns: 2 means both pictures were inside embed() together, 1 that they
  // ran in turn.
  mutable int mostAtOnce = 0;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable met_;
  mutable int running_ = 0;
};

}  // namespace

TEST_F(FaceEmbedderTest, TwoNewPicturesAreWorkedOnAtOnceWhenACoreIsFree) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: the pictures are worked on in turn";
  MeetingEmbedder meeting;
  const FaceEmbedder faces(sharedFaceFinder(), meeting);
  const auto [first, second] = faces.embedBoth(faceJpeg({3, 0}), faceJpeg({5, 0}));
  EXPECT_EQ(first.status, FaceStatus::Ok);
  EXPECT_EQ(second.status, FaceStatus::Ok);
  EXPECT_EQ(meeting.mostAtOnce, 2);
}

// A 50-megapixel photograph with a face is shrunk while decoding, and its
// face still found.
TEST_F(FaceEmbedderTest, FiftyMegapixelPictureWithAFace) {
  // 8000 x 6250 is 50 million pixels; the face is scaled into a 2400-pixel square whose corner is
  // at (3000, 2000).
  constexpr long kWidth = 8000, kHeight = 6250, kFaceSide = 2400, kLeft = 3000, kTop = 2000;
  const Picture face = faceWithSurroundings({3, 0});
  // The callback fills one row at a time, 3 bytes per pixel, from its row number.
  const Bytes bytes = encodeJpeg(kWidth, kHeight, [&](long row, std::uint8_t* rgb) {
    for (long x = 0; x < kWidth; ++x) {
      dlib::rgb_pixel p(120, 130, 140);
      if (x >= kLeft && x < kLeft + kFaceSide && row >= kTop && row < kTop + kFaceSide) {
        // Nearest-neighbour scaling: row 3200 is 1200 rows into the square, so it reads the face
        // row at 1200/2400 of the face's height.
        p = face((row - kTop) * face.nr() / kFaceSide, (x - kLeft) * face.nc() / kFaceSide);
      }
      rgb[3 * x] = p.red, rgb[3 * x + 1] = p.green, rgb[3 * x + 2] = p.blue;
    }
  });
  const FaceResult result = FaceEmbedder(sharedFaceFinder(), embedder).embed(bytes);
  EXPECT_EQ(result.status, FaceStatus::Ok) << result.error;
}

namespace {

// Distinct for each n, with n at both ends of the 32-byte digest.
PictureDigest digestNumbered(std::uint8_t n) {
  PictureDigest digest{};
  digest[0] = n;
  digest[31] = n;
  return digest;
}

// An entry with a face and a one-number embedding holding n, so a lookup shows which entry came
// back.
CachedFace faceNumbered(float n) { return CachedFace{true, {n}}; }

constexpr FaceNetworkId kNetwork = FaceNetworkId::MobileFaceNet512;

}  // namespace

TEST(EmbeddingCache, ForgetsTheLeastRecentlyUsedWhenFull) {
  EmbeddingCache cache(2);
  cache.store(digestNumbered(1), kNetwork, faceNumbered(1));
  cache.store(digestNumbered(2), kNetwork, faceNumbered(2));
  // A hit counts as a use, so afterwards 2 is the least recent.
  ASSERT_TRUE(cache.find(digestNumbered(1), kNetwork).has_value());  // 1 is now the most recent
  cache.store(digestNumbered(3), kNetwork, faceNumbered(3));         // 2 goes

  EXPECT_EQ(cache.size(), 2u);
  EXPECT_FALSE(cache.find(digestNumbered(2), kNetwork).has_value());
  ASSERT_TRUE(cache.find(digestNumbered(1), kNetwork).has_value());
  EXPECT_EQ(cache.find(digestNumbered(1), kNetwork)->embedding[0], 1);
  EXPECT_EQ(cache.find(digestNumbered(3), kNetwork)->embedding[0], 3);

  // Storing a known picture again replaces its entry and makes it recent.
  cache.store(digestNumbered(3), kNetwork, CachedFace{false, {}});
  cache.store(digestNumbered(4), kNetwork, faceNumbered(4));  // 1 goes
  EXPECT_FALSE(cache.find(digestNumbered(1), kNetwork).has_value());
  EXPECT_FALSE(cache.find(digestNumbered(3), kNetwork)->hasFace);
  EXPECT_EQ(cache.size(), 2u);
}

TEST(EmbeddingCache, StaysWithinItsCapacityUnderManyThreads) {
  EmbeddingCache cache(64);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 2000; ++i) {
        // (i * 7 + t) % 200 reaches all 200 digests because 7 and 200 share no factor. That is far
        // more than the 64 slots, so stores and evictions race across threads.
        const auto digest = digestNumbered(static_cast<std::uint8_t>((i * 7 + t) % 200));
        if (!cache.find(digest, kNetwork)) cache.store(digest, kNetwork, faceNumbered(static_cast<float>(digest[0])));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(cache.size(), 64u);
  for (int n = 0; n < 200; ++n) {
    // Any entry left must hold its own number: stores that race must not pair one digest with
    // another's embedding.
    if (const auto found = cache.find(digestNumbered(static_cast<std::uint8_t>(n)), kNetwork))
      EXPECT_EQ(found->embedding[0], n);
  }
}

// One picture embedded by two networks gives two entries: an embedding of
// one network is never handed out for the other.
TEST(EmbeddingCache, KeepsEachNetworksEmbeddingApart) {
  EmbeddingCache cache(4);
  cache.store(digestNumbered(1), FaceNetworkId::Resnet128, faceNumbered(128));
  // The key is digest plus network, so this lookup misses even though the digest is stored.
  EXPECT_FALSE(cache.find(digestNumbered(1), FaceNetworkId::MobileFaceNet512).has_value());
  cache.store(digestNumbered(1), FaceNetworkId::MobileFaceNet512, faceNumbered(512));
  EXPECT_EQ(cache.find(digestNumbered(1), FaceNetworkId::Resnet128)->embedding[0], 128);
  EXPECT_EQ(cache.find(digestNumbered(1), FaceNetworkId::MobileFaceNet512)->embedding[0], 512);
  EXPECT_EQ(cache.size(), 2u);
}
