/*
 * Wraps libpq for the face store. Params keeps statement values as strings, each with a text or
 * binary flag; Connection opens, resets and runs statements. exec returns a whole result in text
 * form, while sendRowByRow with nextRow streams rows in binary form, one result per row, and must
 * be drained before the connection runs anything else. libpq's messages pass through trimmed, and
 * redactedUrl masks passwords before a URL is shown.
 */
#include "engine/store/PostgresConnection.h"

#include <cstring>

namespace velmora::engine::postgres {

std::string redactedUrl(const std::string& url) {
  std::string shown = url;
  // user:password@ between the scheme and the host
  const std::size_t authority = shown.find("://");
  if (authority != std::string::npos) {
    const std::size_t start = authority + 3;
    const std::size_t end = shown.find_first_of("/?", start);
    // The last '@' before the path or query ends the credentials, so an '@' inside the password is
    // masked too. The colon must lie between the authority's start and that '@', so a host's port
    // is left alone.
    const std::size_t at = shown.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
    if (at != std::string::npos && at >= start) {
      const std::size_t colon = shown.find(':', start);
      if (colon != std::string::npos && colon < at) shown.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // password=... among the query parameters
  for (std::size_t found = shown.find("password="); found != std::string::npos;
       found = shown.find("password=", found + 1)) {
    // Only a whole parameter name counts, so a key such as xpassword= is not masked.
    const bool parameter = found > 0 && (shown[found - 1] == '?' || shown[found - 1] == '&');
    if (!parameter) continue;
    const std::size_t start = found + std::strlen("password=");
    const std::size_t end = shown.find('&', start);
    shown.replace(start, (end == std::string::npos ? shown.size() : end) - start, "***");
  }
  return shown;
}

Params& Params::text(std::string value) {
  values_.push_back(std::move(value));
  formats_.push_back(0);
  return *this;
}

Params& Params::binary(std::string value) {
  values_.push_back(std::move(value));
  formats_.push_back(1);
  return *this;
}

// The pointers point into values_, so they stay valid only while this Params lives unchanged; exec
// and sendRowByRow hold both for the whole call.
std::vector<const char*> Params::values() const {
  std::vector<const char*> pointers;
  for (const std::string& value : values_) pointers.push_back(value.c_str());
  return pointers;
}

std::vector<int> Params::lengths() const {
  std::vector<int> lengths;
  for (const std::string& value : values_) lengths.push_back(static_cast<int>(value.size()));
  return lengths;
}

// libpq messages end in a newline; a null or blank one becomes "unknown error", so a failure never
// reads empty.
static std::string trimmed(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "unknown error" : text;
}

Result<Connection> Connection::open(const std::string& url) {
  // Our settings first: the URL's own, expanded from dbname, override them.
  const char* keywords[] = {"connect_timeout",    "keepalives", "keepalives_idle", "keepalives_interval",
                            "keepalives_count",   "client_encoding", "application_name", "dbname", nullptr};
  const char* values[] = {"5", "1", "10", "5", "3", "UTF8", "velmora-engine", url.c_str(), nullptr};
  Connection connection(PQconnectdbParams(keywords, values, 1));
  if (!connection.conn_) return Failure{"out of memory"};
  if (connection.broken()) return Failure{connection.lastError()};
  // The server's notices (a shutdown under way, say) come back as errors of
  // the statements they concern; they are not printed on their own.
  PQsetNoticeProcessor(connection.raw(), [](void*, const char*) {}, nullptr);
  return connection;
}

bool Connection::reconnect() {
  PQreset(conn_.get());
  return !broken();
}

std::string Connection::lastError() const { return trimmed(PQerrorMessage(conn_.get())); }

static Result<PgResult> checked(PGconn* conn, PGresult* raw) {
  PgResult result(raw);
  // libpq gives a null result when it could not send or receive. That counts as fatal, and its
  // message comes from the connection instead.
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE) {
    return result;
  }
  return Failure{trimmed(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn))};
}

Result<PgResult> Connection::exec(const char* sql, const Params& params) {
  const std::vector<const char*> values = params.values();
  const std::vector<int> lengths = params.lengths();
  return checked(conn_.get(), PQexecParams(conn_.get(), sql, params.count(), nullptr, values.data(), lengths.data(),
                                           params.formats(), 0));
}

Result<void> Connection::sendRowByRow(const char* sql, const Params& params) {
  const std::vector<const char*> values = params.values();
  const std::vector<int> lengths = params.lengths();
  // Result format 1 asks for the binary rows that bigintAt and bytesAt read. Single-row mode must
  // be set right after sending, before any result is fetched.
  if (!PQsendQueryParams(conn_.get(), sql, params.count(), nullptr, values.data(), lengths.data(), params.formats(),
                         1)) {
    return Failure{lastError()};
  }
  if (!PQsetSingleRowMode(conn_.get())) return Failure{lastError()};
  return {};
}

Result<PgResult> Connection::nextRow() {
  PGresult* raw = PQgetResult(conn_.get());
  if (!raw) return PgResult();
  Result<PgResult> result = checked(conn_.get(), raw);
  if (!result) {
    // Drain what is left of the query so the connection can be used again.
    while (PGresult* rest = PQgetResult(conn_.get())) PQclear(rest);
    return result;
  }
  // In single-row mode each row comes as PGRES_SINGLE_TUPLE, and the query ends with a
  // PGRES_TUPLES_OK that holds no rows.
  if (PQresultStatus(result.value().get()) == PGRES_TUPLES_OK) {
    // The end of the rows: the query's final result, then nothing.
    while (PGresult* rest = PQgetResult(conn_.get())) PQclear(rest);
    return PgResult();
  }
  return result;
}

std::int64_t bigintAt(const PGresult* result, int row, int column) {
  std::uint64_t value = 0;
  // A value of any other length, such as a null column, reads as 0. Binary int8 is big-endian: the
  // bytes 00 00 00 00 00 00 01 2C give 300.
  if (PQgetlength(result, row, column) != 8) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(PQgetvalue(result, row, column));
  for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
  return static_cast<std::int64_t>(value);
}

std::string_view bytesAt(const PGresult* result, int row, int column) {
  return {PQgetvalue(result, row, column), static_cast<std::size_t>(PQgetlength(result, row, column))};
}

}  // namespace velmora::engine::postgres
