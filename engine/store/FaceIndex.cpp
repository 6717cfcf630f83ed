/*
 * Holds the faces of one network as parallel per-face arrays: an embedding block of dimensions_
 * floats each, plus each face's user, group, token and info. Groups and users get dense numbers in
 * first-seen order, so search can track per-user results in plain vectors instead of maps. append
 * assigns those numbers and fills every array; userHasFace and search only read. A face's number
 * is its position in every per-face array and, times dimensions_, its offset into embeddings_.
 */
#include "engine/store/FaceIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::engine {

float squaredDistance(const float* a, const float* b, std::size_t count) {
  constexpr std::size_t kLanes = 8;
  float sums[kLanes] = {};
  // The eight lane sums are added together only at the end, so the result can differ in its last
  // bits from a plain left-to-right sum.
  for (std::size_t i = 0; i < count; i += kLanes) {
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      const float d = a[i + lane] - b[i + lane];
      sums[lane] += d * d;
    }
  }
  float total = 0;
  for (float sum : sums) total += sum;
  return total;
}

void FaceIndex::append(const FaceRecord& face) {
  const std::uint32_t group = groupNumber(face.groupId);
  const std::uint32_t user = userNumber(group, face.userId);
  // The face count before this face is pushed is the new face's number. With 5 faces already held,
  // the new face is number 5, and its floats start at embeddings_[5 * dimensions_].
  const auto number = static_cast<std::uint32_t>(faceUser_.size());
  embeddings_.insert(embeddings_.end(), face.embedding.begin(), face.embedding.end());
  faceUser_.push_back(user);
  faceGroup_.push_back(group);
  faceTokens_.push_back(face.faceToken);
  faceInfos_.push_back(face.userInfo);
  users_[user].faces.push_back(number);
}

bool FaceIndex::userHasFace(const std::string& groupId, const std::string& userId, const std::string& faceToken,
                            const Embedding& embedding, float sameFaceDistance) const {
  const User* user = findUser(groupId, userId);
  if (!user) return false;
  // Squared distances are compared, so no square root is taken. A sameFaceDistance of 0.01 becomes
  // a limit of 0.0001.
  const float limit = sameFaceDistance * sameFaceDistance;
  // A token match counts even for an embedding of another size; the distance test runs only when
  // the sizes agree.
  const bool comparable = embedding.size() == dimensions_;
  return std::any_of(user->faces.begin(), user->faces.end(), [&](std::uint32_t face) {
    return faceTokens_[face] == faceToken ||
           (comparable && squaredDistance(embeddingOf(face), embedding.data(), dimensions_) <= limit);
  });
}

std::vector<FaceHit> FaceIndex::search(const std::vector<std::string>& groupIds, const Embedding& probe,
                                       std::size_t maxUsers) const {
  if (probe.size() != dimensions_) return {};
  // Flags are indexed by group number. Group ids the index has never seen set nothing and so are
  // ignored.
  std::vector<char> wanted(groupIds_.size(), 0);
  for (const std::string& groupId : groupIds) {
    if (auto found = groupNumbers_.find(groupId); found != groupNumbers_.end()) {
      wanted[found->second] = 1;
    }
  }

  // The closest face of every user in the wanted groups, in one pass.
  constexpr float kNone = std::numeric_limits<float>::infinity();
  constexpr std::uint32_t kNoFace = std::numeric_limits<std::uint32_t>::max();
  // Users with no face in a wanted group keep infinity and kNoFace, which is how the next loop
  // leaves them out.
  std::vector<float> best(users_.size(), kNone);
  std::vector<std::uint32_t> bestFace(users_.size(), kNoFace);
  const float* embedding = embeddings_.data();
  // The embedding pointer advances for every face, skipped ones included, so it always points at
  // this face's floats.
  for (std::uint32_t face = 0; face < faceUser_.size(); ++face, embedding += dimensions_) {
    if (!wanted[faceGroup_[face]]) continue;
    const float d = squaredDistance(embedding, probe.data(), dimensions_);
    const std::uint32_t user = faceUser_[face];
    // A strict comparison keeps the earliest added face when two faces of one user are equally
    // close.
    if (d < best[user]) {
      best[user] = d;
      bestFace[user] = face;
    }
  }

  std::vector<std::uint32_t> found;
  for (std::uint32_t user = 0; user < users_.size(); ++user) {
    if (bestFace[user] != kNoFace) found.push_back(user);
  }
  // Closest first; among equal distances the user registered first.
  const auto closer = [&](std::uint32_t a, std::uint32_t b) {
    // User numbers follow first registration, so on equal distances the smaller number comes
    // first.
    return best[a] < best[b] || (best[a] == best[b] && a < b);
  };
  const std::size_t count = std::min(maxUsers, found.size());
  // Only the first count entries are ordered; the rest of found is left in unspecified order and
  // is not read.
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(count), found.end(), closer);

  std::vector<FaceHit> hits;
  hits.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const User& user = users_[found[i]];
    const std::uint32_t face = bestFace[found[i]];
    hits.push_back(
        {groupIds_[user.group], user.userId, faceInfos_[face], faceTokens_[face], std::sqrt(best[found[i]]), network_});
  }
  return hits;
}

std::uint32_t FaceIndex::groupNumber(const std::string& groupId) {
  // The next free number is used only when the group is new, so group numbers stay 0..n-1 and
  // match positions in groupIds_.
  auto [entry, added] = groupNumbers_.try_emplace(groupId, static_cast<std::uint32_t>(groupIds_.size()));
  if (added) groupIds_.push_back(groupId);
  return entry->second;
}

static std::string userKey(std::uint32_t group, const std::string& userId) {
  // For group 1 and user "2x" the key is "1", NUL, "2x", while group 12 and user "x" give "12",
  // NUL, "x". The separator keeps such pairs apart.
  std::string key = std::to_string(group);
  key.push_back('\0');
  key += userId;
  return key;
}

std::uint32_t FaceIndex::userNumber(std::uint32_t group, const std::string& userId) {
  auto [entry, added] = userNumbers_.try_emplace(userKey(group, userId), static_cast<std::uint32_t>(users_.size()));
  if (added) users_.push_back({group, userId, {}});
  return entry->second;
}

const FaceIndex::User* FaceIndex::findUser(const std::string& groupId, const std::string& userId) const {
  const auto group = groupNumbers_.find(groupId);
  if (group == groupNumbers_.end()) return nullptr;
  const auto user = userNumbers_.find(userKey(group->second, userId));
  // The pointer is into users_ and stays valid only until an append grows that vector.
  return user == userNumbers_.end() ? nullptr : &users_[user->second];
}

}  // namespace velmora::engine
