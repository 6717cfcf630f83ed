#pragma once
// The faces of one network in memory: every embedding in one contiguous
// array, scanned with a tight loop on each search. Not thread-safe by itself;
// FaceSet guards it.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/store/FaceRecord.h"

namespace velmora::engine {

// Squared Euclidean distance over `count` components (a multiple of eight),
// written so that the compiler can keep eight independent sums in vector
// registers.
float squaredDistance(const float* a, const float* b, std::size_t count);

class FaceIndex {
 public:
  // An index of embeddings of `dimensions` numbers (a multiple of eight) made
  // by `network`.
  FaceIndex(FaceNetworkId network, std::size_t dimensions) : network_(network), dimensions_(dimensions) {}

  // The face's embedding must have the index's dimensions.
  void append(const FaceRecord& face);

  // True when the user already has a face with this token, or, for an
  // embedding of this index's size, one whose embedding lies within
  // sameFaceDistance of it.
  bool userHasFace(const std::string& groupId, const std::string& userId, const std::string& faceToken,
                   const Embedding& embedding, float sameFaceDistance) const;

  // Users of the given groups, closest first, each with its closest face; at
  // most maxUsers of them. Groups the index does not know contribute nothing,
  // and so does a probe of another size than the index's embeddings.
  std::vector<FaceHit> search(const std::vector<std::string>& groupIds, const Embedding& probe,
                              std::size_t maxUsers) const;

  std::size_t size() const { return faceUser_.size(); }
  std::size_t dimensions() const { return dimensions_; }

 private:
  struct User {
    std::uint32_t group;
    std::string userId;
    std::vector<std::uint32_t> faces;
  };

  std::uint32_t groupNumber(const std::string& groupId);
  std::uint32_t userNumber(std::uint32_t group, const std::string& userId);
  const User* findUser(const std::string& groupId, const std::string& userId) const;
  const float* embeddingOf(std::uint32_t face) const { return &embeddings_[face * dimensions_]; }

  FaceNetworkId network_;
  std::size_t dimensions_;

  std::vector<std::string> groupIds_;
  std::unordered_map<std::string, std::uint32_t> groupNumbers_;
  std::vector<User> users_;
  std::unordered_map<std::string, std::uint32_t> userNumbers_;  // key: group number, NUL, user id

  // One entry per face, in the order they were added.
  std::vector<float> embeddings_;  // dimensions_ floats per face
  std::vector<std::uint32_t> faceUser_;
  std::vector<std::uint32_t> faceGroup_;
  std::vector<std::string> faceTokens_;
  std::vector<std::string> faceInfos_;
};

}  // namespace velmora::engine
