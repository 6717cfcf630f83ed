#pragma once
// The face set's durable copy in a PostgreSQL database that every engine of
// an office shares. The schema is made on first use in an empty database and
// carries a version in a table of its own; a database that holds other
// tables but no face set, or a face set of a newer version, is refused.
//
// Registrations take the faces table's write lock for the few statements of
// their transaction, so ids are handed out in the order the transactions
// commit: a reader that has every face up to some id and asks for the ones
// above it can neither miss one that commits later with a smaller id nor
// see one twice. Each commit sends a notification; the listener (a thread
// with a connection of its own) answers it by reading the faces above the
// memory copy's last id, and does the same after every reconnection, so an
// engine catches up on whatever it missed while the server was away.
//
// Thread use: FaceSet serialises forEachFaceAfter and insert (one writer
// connection); the listener runs on its own.
#include <memory>
#include <string>

#include "engine/store/FaceStore.h"
#include "engine/store/PostgresConnection.h"

namespace velmora::engine {

class PostgresFaceListener;

class PostgresFaceStore final : public FaceStore {
 public:
  // The schema's version; an engine refuses a face set of a later version.
  static constexpr int kSchemaVersion = 1;

  // Connects to the database at `url` and makes or checks the schema; a
  // failure saying why (bad URL, server unreachable, refused login, another
  // program's database, a newer face set).
  static Result<std::unique_ptr<PostgresFaceStore>> open(const std::string& url);

  ~PostgresFaceStore() override;

  Result<void> forEachFaceAfter(std::int64_t after, const FaceVisitor& visit) override;
  Result<Insertion> insert(const FaceRecord& face, std::int64_t after) override;
  void watch(FaceFeed feed) override;
  bool reachable() const override;

 private:
  PostgresFaceStore(std::string url, postgres::Connection writer);
  std::string describeError(const std::string& what, const std::string& reason) const;
  // Begins a transaction, connecting again first when the connection was
  // lost since its last use (nothing has been sent then, so that is safe).
  Result<void> begin();
  Result<Insertion> insertInTransaction(const FaceRecord& face, std::int64_t after);

  std::string url_;
  std::string shown_;  // the URL without its password
  postgres::Connection writer_;
  std::unique_ptr<PostgresFaceListener> listener_;
};

// Reads the faces above `after` in id order over the connection, one row at
// a time. `where` names the face set in a failure.
Result<void> readFacesAfter(postgres::Connection& connection, std::int64_t after, const FaceVisitor& visit,
                            const std::string& where);

}  // namespace velmora::engine
