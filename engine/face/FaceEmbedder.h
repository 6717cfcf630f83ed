#pragma once
// From the bytes of a picture to the embedding of its largest face:
// decode (PictureDecoder), find the face and its landmarks (FaceFinder), cut
// out and embed the chip (Embedder: the network's own). Results are kept in
// an EmbeddingCache under the SHA-256 of the bytes and the network, so the
// same picture is worked on once by each network.
//
// Threads: embed() and embedBoth() may be called from many threads at once.
// The FaceFinder and the Embedders are borrowed and must outlive the
// FaceEmbedder.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "engine/face/Embedder.h"
#include "engine/face/EmbeddingCache.h"
#include "engine/face/FaceFinder.h"
#include "engine/face/PictureDecoder.h"

namespace velmora::engine {

enum class FaceStatus {
  Ok,           // embedding holds the largest face's embedding
  NotAPicture,  // the bytes are no picture this engine reads (or a damaged one)
  NoFace,       // a picture, but no face was found in it
};

struct FaceResult {
  FaceStatus status = FaceStatus::NotAPicture;
  Embedding embedding;
  std::string faceToken;  // 32 hex digits from the SHA-256 of the bytes
  std::string error;      // for NotAPicture: what the decoder said
};

class FaceEmbedder {
 public:
  FaceEmbedder(const FaceFinder& finder, const Embedder& embedder,
               std::size_t cacheCapacity = EmbeddingCache::kDefaultCapacity, PictureDecoder decoder = PictureDecoder());

  // The embedding by the network given at construction (every new embedding).
  FaceResult embed(std::span<const std::uint8_t> pictureBytes) const;
  // The embedding by another network (to search faces it registered).
  FaceResult embed(std::span<const std::uint8_t> pictureBytes, const Embedder& network) const;
  const Embedder& network() const { return embedder_; }

  // The results of two pictures, as embed() gives them one after the other.
  // When both are new and a core is free (fewer pictures are being worked on
  // than the machine has cores), the second is worked on by a thread of its
  // own while this thread works on the first.
  std::pair<FaceResult, FaceResult> embedBoth(std::span<const std::uint8_t> first,
                                              std::span<const std::uint8_t> second) const;

 private:
  FaceResult embedWithDigest(std::span<const std::uint8_t> pictureBytes, const PictureDigest& digest,
                             const Embedder& network) const;
  FaceResult work(std::span<const std::uint8_t> pictureBytes, const Embedder& network) const;
  bool coreIsFree() const;

  const FaceFinder& finder_;
  const Embedder& embedder_;
  PictureDecoder decoder_;
  mutable EmbeddingCache cache_;
  unsigned cores_;
  mutable std::atomic<unsigned> picturesInWork_{0};
};

}  // namespace velmora::engine
