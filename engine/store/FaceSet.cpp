#include "engine/store/FaceSet.h"

#include <algorithm>
#include <cmath>

namespace velmora::engine {

static bool isFinite(const Embedding& embedding) {
  return std::all_of(embedding.begin(), embedding.end(), [](float value) { return std::isfinite(value); });
}

FaceSet::FaceSet(std::unique_ptr<FaceDatabase> database) : database_(std::move(database)) {}

Result<std::unique_ptr<FaceSet>> FaceSet::open(const std::string& path) {
  Result<std::unique_ptr<FaceDatabase>> database = FaceDatabase::open(path);
  if (!database) return Failure{database.error()};
  std::unique_ptr<FaceSet> faceSet(new FaceSet(std::move(database).value()));
  const Result<void> loaded =
      faceSet->database_->forEachFace([&](const FaceRecord& face) { faceSet->indexOf(face.network).append(face); });
  if (!loaded) return Failure{loaded.error()};
  return faceSet;
}

Result<AddStatus> FaceSet::add(const std::string& groupId, const std::string& userId, const std::string& userInfo,
                               const std::string& faceToken, const Embedding& embedding, FaceNetworkId network) {
  if (groupId.empty()) return Failure{"the group id is empty"};
  if (userId.empty()) return Failure{"the user id is empty"};
  if (embedding.size() != dimensionsOf(network)) return Failure{"the embedding has the wrong size for its network"};
  if (!isFinite(embedding)) return Failure{"the embedding holds a value that is not a finite number"};

  const std::lock_guard write(writeLock_);
  // Only adds change the indexes and they all hold writeLock_: reading them
  // here needs no shared lock. The same picture is the same face whichever
  // network embedded it.
  for (const auto& [_, index] : indexes_) {
    if (index.userHasFace(groupId, userId, faceToken, embedding, kSameFaceDistance)) {
      return AddStatus::AlreadyRegistered;
    }
  }
  const FaceRecord face{groupId, userId, userInfo, faceToken, embedding, network};
  const Result<FaceDatabase::InsertStatus> inserted = database_->insert(face);
  if (!inserted) return Failure{inserted.error()};
  if (inserted.value() == FaceDatabase::InsertStatus::Duplicate) return AddStatus::AlreadyRegistered;
  const std::unique_lock append(indexLock_);
  indexOf(network).append(face);
  return AddStatus::Added;
}

std::vector<FaceHit> FaceSet::search(const std::vector<std::string>& groupIds, const Embedding& probe,
                                     std::size_t maxUsers, FaceNetworkId network) const {
  if (maxUsers == 0 || !isFinite(probe)) return {};
  const std::shared_lock read(indexLock_);
  const auto index = indexes_.find(network);
  if (index == indexes_.end()) return {};
  return index->second.search(groupIds, probe, maxUsers);
}

std::size_t FaceSet::size() const {
  const std::shared_lock read(indexLock_);
  std::size_t faces = 0;
  for (const auto& [_, index] : indexes_) faces += index.size();
  return faces;
}

std::size_t FaceSet::size(FaceNetworkId network) const {
  const std::shared_lock read(indexLock_);
  const auto index = indexes_.find(network);
  return index == indexes_.end() ? 0 : index->second.size();
}

FaceIndex& FaceSet::indexOf(FaceNetworkId network) {
  return indexes_.try_emplace(network, network, dimensionsOf(network)).first->second;
}

}  // namespace velmora::engine
