/*
 * Keeps the shared face set in PostgreSQL. open runs the schema check or creation in one
 * transaction under an advisory lock. Each registration is a transaction of its own: it locks the
 * faces table, inserts, reads back every face above the caller's id and sends a notification, all
 * before COMMIT. readFacesAfter streams rows, over the writer connection or the listener's, into
 * StoredFaces; watch hands the URL to a PostgresFaceListener that calls it.
 */
#include "engine/store/PostgresFaceStore.h"

#include "engine/store/PostgresFaceListener.h"

namespace velmora::engine {
namespace {

using postgres::Connection;
using postgres::Params;

// Held while the schema is checked or made, so that two engines starting
// together on an empty database do not both make it ("VFS1").
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(1447449393)";

// The set table's boolean key may only be true, so the table holds at most one row, the version.
// The faces table's unique triple is the target of the INSERT's ON CONFLICT, and its identity
// column hands out the ids.
constexpr const char* kCreateSchema[] = {
    R"sql(CREATE TABLE velmora_face_set (
  one     boolean PRIMARY KEY DEFAULT true CHECK (one),
  version integer NOT NULL
))sql",
    R"sql(CREATE TABLE velmora_faces (
  id         bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  group_id   text NOT NULL,
  user_id    text NOT NULL,
  user_info  text NOT NULL,
  face_token text NOT NULL,
  embedding  bytea NOT NULL,
  network    text NOT NULL,
  added_at   timestamptz NOT NULL DEFAULT now(),
  UNIQUE (group_id, user_id, face_token)
))sql",
};

// Ordering by id lets a caller take the last face visited as its new last id.
constexpr const char* kReadFaces =
    "SELECT id, group_id, user_id, user_info, face_token, embedding, network FROM velmora_faces "
    "WHERE id > $1 ORDER BY id";

// Why the database cannot hold our face set, or nothing when it can (made
// now if it was empty). Runs inside the schema transaction.
Result<std::string> checkOrMakeSchema(Connection& connection) {
  // to_regclass gives null for a name that does not exist, and exec returns text, so true reads as
  // "t".
  Result<postgres::PgResult> ours = connection.exec("SELECT to_regclass('velmora_face_set') IS NOT NULL");
  if (!ours) return Failure{ours.error()};
  if (std::string_view(PQgetvalue(ours.value().get(), 0, 0)) == "t") {
    Result<postgres::PgResult> version = connection.exec("SELECT version FROM velmora_face_set");
    if (!version) return Failure{version.error()};
    if (PQntuples(version.value().get()) != 1) return std::string("its version table is damaged (no single row)");
    const int found = std::atoi(PQgetvalue(version.value().get(), 0, 0));
    if (found > PostgresFaceStore::kSchemaVersion) {
      return "the face set was written by a newer version of the engine (schema version " + std::to_string(found) +
             ", this engine knows " + std::to_string(PostgresFaceStore::kSchemaVersion) + ")";
    }
    Result<postgres::PgResult> faces = connection.exec("SELECT to_regclass('velmora_faces') IS NOT NULL");
    if (!faces) return Failure{faces.error()};
    if (std::string_view(PQgetvalue(faces.value().get(), 0, 0)) != "t") {
      return std::string("its table of faces is missing");
    }
    return std::string();
  }
  // Counts tables, partitioned tables, views, materialized views and foreign tables outside the
  // system schemas; any one of them refuses the database.
  Result<postgres::PgResult> tables = connection.exec(
      "SELECT count(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
      "WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') "
      "AND n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname NOT LIKE 'pg_toast%'");
  if (!tables) return Failure{tables.error()};
  if (std::string_view(PQgetvalue(tables.value().get(), 0, 0)) != "0") {
    return std::string(
        "it is a database of another program (it holds tables, but no face set); give the face set a database "
        "of its own");
  }
  // Only reached in a database with none of those, under the advisory lock, so a second engine
  // starting at once waits and then finds the version table.
  for (const char* statement : kCreateSchema) {
    Result<postgres::PgResult> made = connection.exec(statement);
    if (!made) return Failure{made.error()};
  }
  Result<postgres::PgResult> marked = connection.exec("INSERT INTO velmora_face_set (version) VALUES ($1)",
                                                      Params().integer(PostgresFaceStore::kSchemaVersion));
  if (!marked) return Failure{marked.error()};
  return std::string();
}

}  // namespace

Result<void> readFacesAfter(Connection& connection, std::int64_t after, const FaceVisitor& visit,
                            const std::string& where) {
  const Result<void> sent = connection.sendRowByRow(kReadFaces, Params().integer(after));
  if (!sent) return Failure{"cannot read the face set " + where + ": " + sent.error()};
  std::string failure;  // the first row that does not decode; the rest are drained
  for (;;) {
    Result<postgres::PgResult> row = connection.nextRow();
    if (!row) return Failure{"cannot read the face set " + where + ": " + row.error()};
    const PGresult* result = row.value().get();
    if (!result) break;
    // After a bad row the rest are still fetched but skipped, because nextRow must reach the end
    // before the connection can run another statement. Faces before that row have already been
    // visited.
    if (!failure.empty()) continue;
    // Columns 1 to 4 fill the record in the SELECT's order. The network (6) and embedding (5) go
    // in the other way round, as decodeStoredFace takes them.
    FaceRecord face{std::string(postgres::bytesAt(result, 0, 1)), std::string(postgres::bytesAt(result, 0, 2)),
                    std::string(postgres::bytesAt(result, 0, 3)), std::string(postgres::bytesAt(result, 0, 4))};
    Result<StoredFace> stored = decodeStoredFace(postgres::bigintAt(result, 0, 0), std::move(face),
                                                 postgres::bytesAt(result, 0, 6), postgres::bytesAt(result, 0, 5), where);
    if (!stored) {
      failure = stored.error();
      continue;
    }
    visit(std::move(stored).value());
  }
  if (!failure.empty()) return Failure{failure};
  return {};
}

// shown_ is built from url_, which is declared, and so initialised, before it.
PostgresFaceStore::PostgresFaceStore(std::string url, Connection writer)
    : url_(std::move(url)), shown_("\"" + postgres::redactedUrl(url_) + "\""), writer_(std::move(writer)) {}

PostgresFaceStore::~PostgresFaceStore() = default;

std::string PostgresFaceStore::describeError(const std::string& what, const std::string& reason) const {
  return what + " the face set " + shown_ + ": " + reason;
}

Result<std::unique_ptr<PostgresFaceStore>> PostgresFaceStore::open(const std::string& url) {
  Result<Connection> connected = Connection::open(url);
  const std::string cannotOpen = "cannot open the face set \"" + postgres::redactedUrl(url) + "\": ";
  if (!connected) return Failure{cannotOpen + connected.error()};
  // The store is made before the schema work, so its writer connection runs it; an early return
  // destroys the store and closes that connection.
  std::unique_ptr<PostgresFaceStore> store(new PostgresFaceStore(url, std::move(connected).value()));
  Connection& connection = store->writer_;

  Result<postgres::PgResult> begun = connection.exec("BEGIN");
  if (!begun) return Failure{cannotOpen + begun.error()};
  // The advisory lock belongs to the transaction and is released by the COMMIT or ROLLBACK below.
  Result<postgres::PgResult> locked = connection.exec(kSchemaLock);
  Result<std::string> refusal = locked ? checkOrMakeSchema(connection) : Result<std::string>(Failure{locked.error()});
  // A refusal comes as a non-empty string and a database error as a failure; either one rolls
  // back, so nothing half made stays.
  if (!refusal || !refusal.value().empty()) {
    (void)connection.exec("ROLLBACK");
    return Failure{cannotOpen + (refusal ? refusal.value() : refusal.error())};
  }
  Result<postgres::PgResult> committed = connection.exec("COMMIT");
  if (!committed) return Failure{cannotOpen + committed.error()};
  return store;
}

Result<void> PostgresFaceStore::forEachFaceAfter(std::int64_t after, const FaceVisitor& visit) {
  if (writer_.broken() && !writer_.reconnect()) return Failure{describeError("cannot read", writer_.lastError())};
  return readFacesAfter(writer_, after, visit, shown_);
}

Result<void> PostgresFaceStore::begin() {
  if (writer_.broken() && !writer_.reconnect()) return Failure{writer_.lastError()};
  Result<postgres::PgResult> begun = writer_.exec("BEGIN");
  if (begun) return {};
  // A connection the server dropped since its last use (a restart, say) is
  // only found out now.
  if (!writer_.broken() || !writer_.reconnect()) return Failure{begun.error()};
  begun = writer_.exec("BEGIN");
  if (!begun) return Failure{begun.error()};
  return {};
}

Result<FaceStore::Insertion> PostgresFaceStore::insert(const FaceRecord& face, std::int64_t after) {
  const Result<void> begun = begin();
  if (!begun) {
    return Failure{describeError("cannot write to", "the database cannot be reached (" + begun.error() + ")")};
  }
  Result<Insertion> inserted = insertInTransaction(face, after);
  if (!inserted) {
    // The ROLLBACK goes only over a live connection; the server drops a broken one's transaction
    // itself.
    if (!writer_.broken()) (void)writer_.exec("ROLLBACK");
    return Failure{describeError("cannot write to", inserted.error())};
  }
  Result<postgres::PgResult> committed = writer_.exec("COMMIT");
  if (!committed) {
    if (!writer_.broken()) (void)writer_.exec("ROLLBACK");
    return Failure{describeError(
        "cannot write to", "the commit did not come back (" + committed.error() +
                               "); the face may or may not be registered, and registering it again is harmless")};
  }
  return inserted;
}

Result<FaceStore::Insertion> PostgresFaceStore::insertInTransaction(const FaceRecord& face, std::int64_t after) {
  // A registration waits at most this long for the table's write lock or
  // the server, and never holds other engines' registrations longer.
  for (const char* setup : {"SET LOCAL statement_timeout = 10000", "LOCK TABLE velmora_faces IN EXCLUSIVE MODE"}) {
    Result<postgres::PgResult> done = writer_.exec(setup);
    if (!done) return Failure{done.error()};
  }
  Result<postgres::PgResult> inserted = writer_.exec(
      "INSERT INTO velmora_faces (group_id, user_id, user_info, face_token, embedding, network) "
      "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (group_id, user_id, face_token) DO NOTHING RETURNING id",
      Params()
          .text(face.groupId)
          .text(face.userId)
          .text(face.userInfo)
          .text(face.faceToken)
          .binary(encodeEmbedding(face.embedding))
          .text(std::string(storedNameOf(face.network))));
  if (!inserted) return Failure{inserted.error()};
  // ON CONFLICT DO NOTHING returns no row for an existing triple; insert then commits a
  // transaction that wrote nothing.
  if (PQntuples(inserted.value().get()) == 0) return Insertion{InsertStatus::Duplicate, {}};

  Insertion insertion;
  // Read inside the transaction, so it sees this face and every face committed before the lock.
  // Example: with after 40, another engine committed 41 and this face got 42, so newer holds 41
  // and 42.
  const Result<void> read = readFacesAfter(
      writer_, after, [&](StoredFace&& stored) { insertion.newer.push_back(std::move(stored)); }, shown_);
  if (!read) return Failure{read.error()};
  // PostgreSQL delivers a notification only at commit, so listeners never read ahead of it, and a
  // rollback sends none.
  Result<postgres::PgResult> notified = writer_.exec("NOTIFY velmora_faces");
  if (!notified) return Failure{notified.error()};
  return insertion;
}

void PostgresFaceStore::watch(FaceFeed feed) {
  // A later call makes the new listener before the old one is destroyed, which joins its thread.
  listener_ = std::make_unique<PostgresFaceListener>(url_, shown_, std::move(feed));
}

// With a listener, the answer is its connected flag, which a lost server clears; without one it is
// only what libpq last saw on the writer connection.
bool PostgresFaceStore::reachable() const { return listener_ ? listener_->connected() : !writer_.broken(); }

}  // namespace velmora::engine
