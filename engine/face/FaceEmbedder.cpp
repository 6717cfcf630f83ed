/*
 * Takes picture bytes through decoding, face search and embedding, with the cache in front.
 * embedWithDigest answers from cache_ when it can; otherwise it calls work, which does the real
 * steps while InWork counts it in picturesInWork_. embedBoth reads that count to decide whether a
 * second thread may take the other picture.
 */
#include "engine/face/FaceEmbedder.h"

#include <algorithm>
#include <future>
#include <thread>

namespace velmora::engine {

namespace {

// Counts a picture as being worked on for as long as it lives.
class InWork {
 public:
  explicit InWork(std::atomic<unsigned>& count) : count_(count) { ++count_; }
  ~InWork() { --count_; }
  InWork(const InWork&) = delete;
  InWork& operator=(const InWork&) = delete;

 private:
  std::atomic<unsigned>& count_;
};

}  // namespace

FaceEmbedder::FaceEmbedder(const FaceFinder& finder, const Embedder& embedder, std::size_t cacheCapacity,
                           PictureDecoder decoder)
    : finder_(finder),
      embedder_(embedder),
      decoder_(decoder),
      cache_(cacheCapacity),
      cores_(std::max(1u, std::thread::hardware_concurrency())) {}

FaceResult FaceEmbedder::embed(std::span<const std::uint8_t> pictureBytes) const {
  return embedWithDigest(pictureBytes, digestOf(pictureBytes), embedder_);
}

FaceResult FaceEmbedder::embed(std::span<const std::uint8_t> pictureBytes, const Embedder& network) const {
  return embedWithDigest(pictureBytes, digestOf(pictureBytes), network);
}

std::pair<FaceResult, FaceResult> FaceEmbedder::embedBoth(std::span<const std::uint8_t> first,
                                                          std::span<const std::uint8_t> second) const {
  const PictureDigest firstDigest = digestOf(first);
  const PictureDigest secondDigest = digestOf(second);
  const FaceNetworkId network = embedder_.network();
  // The && stops at the first picture found in the cache; each find also refreshes that entry's
  // place in the cache.
  const bool bothNew = !cache_.find(firstDigest, network) && !cache_.find(secondDigest, network);
  if (!bothNew || !coreIsFree()) {
    // The first picture is worked on before the second, so when they are the same bytes the second
    // is answered from what the first stored.
    FaceResult firstResult = embedWithDigest(first, firstDigest, embedder_);
    return {std::move(firstResult), embedWithDigest(second, secondDigest, embedder_)};
  }
  std::future<FaceResult> secondResult =
      std::async(std::launch::async, [&] { return embedWithDigest(second, secondDigest, embedder_); });
  FaceResult firstResult = embedWithDigest(first, firstDigest, embedder_);
  return {std::move(firstResult), secondResult.get()};
}

// The +1 counts the thread about to be started. With 4 cores, 2 pictures in work give 3 < 4 and
// allow it, but 3 pictures in work do not; with one core it never happens.
bool FaceEmbedder::coreIsFree() const { return picturesInWork_.load() + 1 < cores_; }

FaceResult FaceEmbedder::embedWithDigest(std::span<const std::uint8_t> pictureBytes, const PictureDigest& digest,
                                         const Embedder& network) const {
  FaceResult result;
  if (const auto cached = cache_.find(digest, network.network())) {
    result.status = cached->hasFace ? FaceStatus::Ok : FaceStatus::NoFace;
    result.embedding = cached->embedding;
  } else {
    result = work(pictureBytes, network);
    // Only what the picture itself decides is kept; a picture that failed to
    // decode is cheap to refuse again.
    if (result.status != FaceStatus::NotAPicture) {
      cache_.store(digest, network.network(), CachedFace{result.status == FaceStatus::Ok, result.embedding});
    }
  }
  // The token comes from the digest alone, so it is set for cached, faceless and undecodable
  // pictures alike.
  result.faceToken = faceTokenOf(digest);
  return result;
}

FaceResult FaceEmbedder::work(std::span<const std::uint8_t> pictureBytes, const Embedder& network) const {
  const InWork counted(picturesInWork_);
  FaceResult result;
  const Result<DecodedPicture> decoded = decoder_.decode(pictureBytes);
  if (!decoded) {
    result.status = FaceStatus::NotAPicture;
    result.error = decoded.error();
    return result;
  }
  const auto face = finder_.largestFace(decoded->picture);
  if (!face) {
    result.status = FaceStatus::NoFace;
    return result;
  }
  result.status = FaceStatus::Ok;
  result.embedding = network.embed(network.chipOf(decoded->picture, face->landmarks));
  return result;
}

}  // namespace velmora::engine
