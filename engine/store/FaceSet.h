#pragma once
// The engine's face set: faces registered under a group and a user, searched
// by embedding distance. Each face keeps the network that made its
// embedding; a search compares the probe only with faces of the probe's
// network, so faces registered by an earlier network stay and are found
// with a probe embedded by that network.
//
// The durable copy (FaceStore) is a SQLite file, or a PostgreSQL database
// that the engines of an office share; every embedding is also held in
// memory (FaceIndex) from open on, so a search is one scan of a float array
// and never touches the store. A registration is acknowledged only once its
// transaction has committed. With a shared store, faces that other engines
// register reach this memory copy through the store's listener (within a
// fraction of a second); while the server is away searches keep answering
// from memory, registrations fail, and the copy catches up once it is back.
//
// Threads: one FaceSet may be shared by any number of threads. Searches run
// side by side (shared lock); adds are serialised among themselves and hold
// the exclusive lock only for the moment the new faces join the memory copy,
// after their transaction has committed, and so does the listener, one face
// at a time, so a search waits microseconds at most.
// Open one FaceSet per SQLite file: two FaceSets on one file do not see each
// other's additions (they do on a PostgreSQL face set).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/Result.h"
#include "engine/store/FaceStore.h"
#include "engine/store/FaceIndex.h"
#include "engine/store/FaceRecord.h"

namespace velmora::engine {

// What a successful add came to; an add that fails is a failure with a reason.
enum class AddStatus { Added, AlreadyRegistered };

class FaceSet {
 public:
  // Two embeddings this close are the same face: the same pixels give the same
  // embedding, while two different photographs, even of one person, lie much
  // further apart. The margin absorbs rounding between builds and machines.
  static constexpr float kSameFaceDistance = 0.01f;

  // Opens the face set at `location` and loads every face into memory: a
  // SQLite file (created when absent), or a "postgresql://" URL (the schema
  // made on first use). A location that cannot serve as a face set (another
  // database, random bytes, a damaged file, a bad URL, a server that cannot
  // be reached) gives a failure saying why.
  static Result<std::unique_ptr<FaceSet>> open(const std::string& location);

  ~FaceSet();
  FaceSet(const FaceSet&) = delete;
  FaceSet& operator=(const FaceSet&) = delete;

  // Registers a face. AlreadyRegistered when that user of that group already
  // has a face with this token, or one within kSameFaceDistance of this
  // embedding; nothing is written then. A failure for an empty group or user
  // id, an embedding with a value that is not a finite number, or a write error
  // (with a shared store: also while its server cannot be reached).
  // The embedding must have the network's size.
  Result<AddStatus> add(const std::string& groupId, const std::string& userId, const std::string& userInfo,
                        const std::string& faceToken, const Embedding& embedding,
                        FaceNetworkId network = kCurrentFaceNetwork);

  // The users of the given groups closest to the probe, best first, at most
  // maxUsers of them, one entry per user (group and user id together name a
  // user) carrying that user's closest face. Unknown groups contribute
  // nothing; a probe with a value that is not a finite number finds nothing.
  // The probe is an embedding by `network` and meets that network's faces only.
  std::vector<FaceHit> search(const std::vector<std::string>& groupIds, const Embedding& probe, std::size_t maxUsers,
                              FaceNetworkId network = kCurrentFaceNetwork) const;

  std::size_t size() const;
  // The faces whose embedding that network made.
  std::size_t size(FaceNetworkId network) const;

  // Waits until the memory copy holds at least `faces` faces, or the time is
  // up; true when it does.
  bool waitForSize(std::size_t faces, std::chrono::milliseconds timeout) const;

  // False while a shared store's server cannot be reached.
  bool storeReachable() const { return store_->reachable(); }

 private:
  explicit FaceSet(std::unique_ptr<FaceStore> store);
  FaceIndex& indexOf(FaceNetworkId network);
  // Adds a stored face to the memory copy unless it already holds it (its
  // id is not above the last one). The caller holds indexLock_ exclusively.
  bool absorbLocked(StoredFace&& stored);
  // The same for faces that arrive while searches may run.
  void absorb(std::vector<StoredFace>&& faces);
  std::int64_t lastId() const;

  std::mutex writeLock_;                 // one add at a time: the store and the duplicate check
  mutable std::shared_mutex indexLock_;  // readers: searches; writer: the appends after a commit
  std::map<FaceNetworkId, FaceIndex> indexes_;  // one per network that has faces
  std::int64_t lastId_ = 0;                     // the memory copy holds every face up to this id

  mutable std::mutex arrivalLock_;  // with `arrived_`: wakes waitForSize
  mutable std::condition_variable arrived_;

  std::unique_ptr<FaceStore> store_;  // stopped first (its listener calls absorb)
};

}  // namespace velmora::engine
