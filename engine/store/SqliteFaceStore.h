#pragma once
// The face set's durable copy in one SQLite database file with a table of
// faces: the embedded default, for an engine that serves one desk. Every
// write is its own transaction; the journal is a write-ahead log with
// synchronous=FULL, so a face whose insert returned survives the process
// being killed and also a power cut (each commit waits for the log to reach
// the disk; adds are rare, searches never touch the file). One process writes
// the file: it has no feed of other writers' faces.
// Not thread-safe: FaceSet serialises the calls.
#include <memory>
#include <string>

#include "engine/store/FaceStore.h"

struct sqlite3;

namespace velmora::engine {

class SqliteFaceStore final : public FaceStore {
 public:
  // Opens the file, or creates it with an empty table of faces when absent;
  // a failure when the file cannot serve as a face set.
  static Result<std::unique_ptr<SqliteFaceStore>> open(const std::string& path);

  ~SqliteFaceStore() override;
  SqliteFaceStore(const SqliteFaceStore&) = delete;
  SqliteFaceStore& operator=(const SqliteFaceStore&) = delete;

  Result<void> forEachFaceAfter(std::int64_t after, const FaceVisitor& visit) override;
  Result<Insertion> insert(const FaceRecord& face, std::int64_t after) override;

 private:
  SqliteFaceStore(sqlite3* db, std::string path);
  std::string where() const;
  std::string describeError(const std::string& what) const;
  std::string describeError(const std::string& what, const std::string& reason) const;

  sqlite3* db_;
  std::string path_;
};

}  // namespace velmora::engine
