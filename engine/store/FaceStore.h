#pragma once
// The durable copy of a face set, behind one small interface with two
// implementations: a SQLite file beside the engine (the default, for one
// desk) and a PostgreSQL database that several engines share (for an
// office). FaceSet keeps every face in memory and uses the store only to
// load, to register and, for a shared store, to hear of faces that other
// engines registered.
//
// Every face gets an id from the store, larger than every id committed
// before it: a memory copy that holds every face up to some id catches up by
// asking for the faces above it, and so never misses or doubles one.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"
#include "engine/store/FaceRecord.h"

namespace velmora::engine {

struct StoredFace {
  std::int64_t id = 0;
  FaceRecord face;
};

using FaceVisitor = std::function<void(StoredFace&&)>;

// What a shared store calls, from a thread of its own, to keep a memory copy
// current: `lastId` says up to which id the copy is complete, `arrived`
// brings each face above it, in the order of their ids.
struct FaceFeed {
  std::function<std::int64_t()> lastId;
  FaceVisitor arrived;
};

class FaceStore {
 public:
  enum class InsertStatus { Inserted, Duplicate };
  struct Insertion {
    InsertStatus status = InsertStatus::Inserted;
    // Every face above the caller's `after` as the committed transaction saw
    // them, the new one included: faces other engines committed first come
    // with it, so the caller's copy stays complete up to the last of them.
    std::vector<StoredFace> newer;
  };

  // A "postgresql://" or "postgres://" URL opens a shared store in that
  // database; anything else is the path of a SQLite file. A failure says why
  // the location cannot serve as a face set (unreachable, another program's
  // database, a newer version's, ...); it never shows a password.
  static Result<std::unique_ptr<FaceStore>> open(const std::string& location);

  virtual ~FaceStore() = default;

  // Hands every face with an id above `after` to the visitor, in the order of
  // their ids; a failure when one cannot be read.
  virtual Result<void> forEachFaceAfter(std::int64_t after, const FaceVisitor& visit) = 0;

  // Writes the face in a transaction of its own and returns once it has
  // committed. Duplicate when the group already holds this face token for
  // this user (nothing is written then); a failure when the write fails or
  // its outcome is unknown.
  virtual Result<Insertion> insert(const FaceRecord& face, std::int64_t after) = 0;

  // Starts feeding faces that other processes commit; a store no one else
  // writes to has nothing to feed. The feed's functions are called until the
  // store is destroyed.
  virtual void watch(FaceFeed feed) { (void)feed; }

  // False while a shared store's server cannot be reached (searches still
  // answer from memory; registrations fail).
  virtual bool reachable() const { return true; }
};

bool isPostgresLocation(std::string_view location);

// The checks every store makes on a row before it becomes a face: a network
// this engine knows, an embedding of that network's size (float32,
// little-endian). `where` names the store in the failure.
Result<StoredFace> decodeStoredFace(std::int64_t id, FaceRecord face, std::string_view networkName,
                                    std::string_view embeddingBytes, const std::string& where);
std::string encodeEmbedding(const Embedding& embedding);

}  // namespace velmora::engine
