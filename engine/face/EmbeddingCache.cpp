/*
 * Keeps a least-recently-used map from picture digest and network to a found face. entries_ holds
 * each face with its node in recency_, and every hit or store moves that node to the front, so the
 * back is always the one to forget.
 */
#include "engine/face/EmbeddingCache.h"

#include <cstring>

namespace velmora::engine {

std::size_t EmbeddingCache::KeyHash::operator()(const Key& key) const {
  std::size_t hash;
  std::memcpy(&hash, key.digest.data(), sizeof hash);  // a digest's bytes are already well mixed
  return hash ^ static_cast<std::size_t>(key.network);
}

std::optional<CachedFace> EmbeddingCache::find(const PictureDigest& digest, FaceNetworkId network) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(Key{digest, network});
  if (found == entries_.end()) return std::nullopt;
  // splice moves the node without invalidating the iterator kept in the entry; because a lookup
  // reorders the list, find also takes the lock.
  recency_.splice(recency_.begin(), recency_, found->second.place);
  return found->second.face;
}

void EmbeddingCache::store(const PictureDigest& digest, FaceNetworkId network, const CachedFace& face) {
  if (capacity_ == 0) return;
  const Key key{digest, network};
  std::lock_guard lock(mutex_);
  if (const auto found = entries_.find(key); found != entries_.end()) {
    found->second.face = face;
    recency_.splice(recency_.begin(), recency_, found->second.place);
    return;
  }
  if (entries_.size() >= capacity_) {
    // The map entry is erased through recency_.back() before pop_back, while that key is still
    // alive.
    entries_.erase(recency_.back());
    recency_.pop_back();
  }
  recency_.push_front(key);
  entries_.emplace(key, Entry{face, recency_.begin()});
}

std::size_t EmbeddingCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace velmora::engine
