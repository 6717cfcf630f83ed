#pragma once
// One libpq connection to the face set's PostgreSQL server, and the few
// things the store and its listener do with it. Not thread-safe: each thread
// has a connection of its own.
#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Result.h"

namespace velmora::engine::postgres {

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

// The URL as it may be shown: a password in it (user:password@ or
// password=...) is replaced by "***".
std::string redactedUrl(const std::string& url);

// Parameters of one statement: text values, or binary ones (bytea).
class Params {
 public:
  Params& text(std::string value);
  Params& binary(std::string value);
  Params& integer(std::int64_t value) { return text(std::to_string(value)); }

  int count() const { return static_cast<int>(values_.size()); }
  std::vector<const char*> values() const;
  std::vector<int> lengths() const;
  const int* formats() const { return formats_.data(); }

 private:
  std::vector<std::string> values_;
  std::vector<int> formats_;
};

class Connection {
 public:
  // Connects (within a few seconds, with TCP keep-alives so that a server
  // that vanishes is noticed) and sets the client encoding to UTF-8; a
  // failure with libpq's reason.
  static Result<Connection> open(const std::string& url);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;

  // Runs one statement; a failure with the server's message unless it
  // completed (a command, or rows in text form).
  Result<PgResult> exec(const char* sql, const Params& params = {});
  // Sends one query whose rows come back one by one in binary form (see
  // nextRow), so that a million faces never sit in one result.
  Result<void> sendRowByRow(const char* sql, const Params& params);
  // The next row of the query sent by sendRowByRow: a row, or an empty
  // result once the query ended well; a failure when it ended in an error.
  // Call until it gives an empty result or a failure.
  Result<PgResult> nextRow();

  bool broken() const { return PQstatus(conn_.get()) != CONNECTION_OK; }
  // Connects again with the same settings; false when that fails.
  bool reconnect();
  std::string lastError() const;
  PGconn* raw() const { return conn_.get(); }

 private:
  struct ConnDeleter {
    void operator()(PGconn* conn) const { PQfinish(conn); }
  };
  explicit Connection(PGconn* conn) : conn_(conn) {}
  std::unique_ptr<PGconn, ConnDeleter> conn_;
};

// The value of a binary-format column: a bigint, or the bytes of a text or
// bytea.
std::int64_t bigintAt(const PGresult* result, int row, int column);
std::string_view bytesAt(const PGresult* result, int row, int column);

}  // namespace velmora::engine::postgres
