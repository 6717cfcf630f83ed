/*
 * Keeps one FaceIndex per network in memory over a durable FaceStore. open loads every stored
 * face, then asks the store to watch for newer ones. Every face entering memory goes through
 * absorbLocked, which drops any id at or below lastId_. This lets the initial load, the listener
 * and add's returned faces overlap without doubling a face. add holds writeLock_ across the
 * duplicate check and the insert. absorb wakes waitForSize callers.
 */
#include "engine/store/FaceSet.h"

#include <algorithm>
#include <cmath>

namespace velmora::engine {

static bool isFinite(const Embedding& embedding) {
  return std::all_of(embedding.begin(), embedding.end(), [](float value) { return std::isfinite(value); });
}

FaceSet::FaceSet(std::unique_ptr<FaceStore> store) : store_(std::move(store)) {}

// Resetting in the body ends the store, and with it the listener that calls absorb, while the
// indexes and locks that absorb uses still exist.
FaceSet::~FaceSet() { store_.reset(); }

Result<std::unique_ptr<FaceSet>> FaceSet::open(const std::string& location) {
  Result<std::unique_ptr<FaceStore>> store = FaceStore::open(location);
  if (!store) return Failure{store.error()};
  std::unique_ptr<FaceSet> faceSet(new FaceSet(std::move(store).value()));
  // No other thread knows the face set yet: the lock is only for form.
  const Result<void> loaded = faceSet->store_->forEachFaceAfter(0, [&](StoredFace&& face) {
    const std::unique_lock append(faceSet->indexLock_);
    faceSet->absorbLocked(std::move(face));
  });
  if (!loaded) return Failure{loaded.error()};
  FaceSet* self = faceSet.get();
  // The store gets two callbacks: one reporting how far memory has come, and one handing over each
  // newly seen face.
  faceSet->store_->watch({[self] { return self->lastId(); },
                          [self](StoredFace&& face) {
                            std::vector<StoredFace> one;
                            one.push_back(std::move(face));
                            self->absorb(std::move(one));
                          }});
  return faceSet;
}

Result<AddStatus> FaceSet::add(const std::string& groupId, const std::string& userId, const std::string& userInfo,
                               const std::string& faceToken, const Embedding& embedding, FaceNetworkId network) {
  if (groupId.empty()) return Failure{"the group id is empty"};
  if (userId.empty()) return Failure{"the user id is empty"};
  if (embedding.size() != dimensionsOf(network)) return Failure{"the embedding has the wrong size for its network"};
  if (!isFinite(embedding)) return Failure{"the embedding holds a value that is not a finite number"};

  // Holding writeLock_ across both the check and the insert keeps two adds of the same face from
  // both passing the check.
  const std::lock_guard write(writeLock_);
  std::int64_t after = 0;
  {
    // The same picture is the same face whichever network embedded it.
    const std::shared_lock read(indexLock_);
    // Every network's index is checked. A token match counts in any index; a distance match only
    // in an index whose size equals the embedding's.
    for (const auto& [_, index] : indexes_) {
      if (index.userHasFace(groupId, userId, faceToken, embedding, kSameFaceDistance)) {
        return AddStatus::AlreadyRegistered;
      }
    }
    // after is the last id memory held when the check ran; the insert is given it along with the
    // face.
    after = lastId_;
  }
  Result<FaceStore::Insertion> inserted =
      store_->insert(FaceRecord{groupId, userId, userInfo, faceToken, embedding, network}, after);
  if (!inserted) return Failure{inserted.error()};
  // The store can still report a duplicate that the memory check missed, for example one not yet
  // absorbed. That is answered as AlreadyRegistered too.
  const bool duplicate = inserted.value().status == FaceStore::InsertStatus::Duplicate;
  absorb(std::move(inserted.value().newer));
  return duplicate ? AddStatus::AlreadyRegistered : AddStatus::Added;
}

bool FaceSet::absorbLocked(StoredFace&& stored) {
  // Ids are taken to rise with every insert. A face at or below lastId_ is already held and is
  // skipped.
  if (stored.id <= lastId_) return false;
  indexOf(stored.face.network).append(stored.face);
  lastId_ = stored.id;
  return true;
}

void FaceSet::absorb(std::vector<StoredFace>&& faces) {
  bool grown = false;
  {
    const std::unique_lock append(indexLock_);
    // absorbLocked is written first, so it runs for every face even once grown is true.
    for (StoredFace& face : faces) grown = absorbLocked(std::move(face)) || grown;
  }
  if (!grown) return;
  // arrived_ is notified under arrivalLock_, so a waiter between its size check and its wait
  // cannot miss the wake-up. arrivalLock_ is only taken after indexLock_ is released, while
  // waitForSize takes them in the other order.
  const std::lock_guard wake(arrivalLock_);
  arrived_.notify_all();
}

std::int64_t FaceSet::lastId() const {
  const std::shared_lock read(indexLock_);
  return lastId_;
}

bool FaceSet::waitForSize(std::size_t faces, std::chrono::milliseconds timeout) const {
  std::unique_lock wait(arrivalLock_);
  return arrived_.wait_for(wait, timeout, [&] { return size() >= faces; });
}

std::vector<FaceHit> FaceSet::search(const std::vector<std::string>& groupIds, const Embedding& probe,
                                     std::size_t maxUsers, FaceNetworkId network) const {
  // No users are asked for, or the probe holds a NaN or an infinity: the answer is empty without
  // scanning.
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
  // The index for a network is created with that network's dimensions the first time a face of it
  // arrives.
  return indexes_.try_emplace(network, network, dimensionsOf(network)).first->second;
}

}  // namespace velmora::engine
