#pragma once
// A private PostgreSQL server for the face-set tests and benchmark: a cluster
// made with initdb in a temporary folder and a server that listens on
// 127.0.0.1 at a free port (and on a Unix socket in that folder only). Run as
// root, the server runs as the unprivileged user "nobody". The server is a
// child of this process, started with a parent-death signal, so it ends
// with the process even when a test crashes; the destructor stops it and
// removes the folder.
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "common/Result.h"

namespace velmora::engine::testing {

class PostgresCluster {
 public:
  // Why no cluster can be made on this machine (no PostgreSQL server
  // programs, root without a way to run them as another user), or nothing.
  static std::optional<std::string> unavailableReason();

  // Makes the cluster (initdb) and starts its server; a failure with the
  // server's log when that does not work.
  static Result<std::unique_ptr<PostgresCluster>> start();

  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  // Immediate shutdown, as in a crash: sessions cut off, nothing written
  // since the last commit kept. Waits until the server has ended.
  void crash();
  // Starts the server again on the same port and folder; waits until it
  // accepts connections.
  Result<void> restart();

  // A URL of a database of the cluster ("postgres" exists from the start).
  std::string url(const std::string& database = "postgres") const;
  // Runs SQL (one or more statements) on a database; a failure with the
  // server's message.
  Result<void> execute(const std::string& sql, const std::string& database = "postgres") const;
  // The one value of a query's first row and column.
  Result<std::string> query(const std::string& sql, const std::string& database = "postgres") const;

 private:
  explicit PostgresCluster(std::string folder);
  Result<void> runServer();
  std::string logTail() const;

  std::string folder_;
  int port_ = 0;
  pid_t server_ = -1;
};

}  // namespace velmora::engine::testing
