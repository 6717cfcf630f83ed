#include "tests/engine/store/PostgresCluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glob.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/SpawnChild.h"

namespace velmora::engine::testing {
namespace {

// The newest installed server's programs folder, or empty.
std::string serverBinFolder() {
  glob_t found{};
  std::string folder;
  if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
    // glob sorts: the last is the newest version (same number of digits).
    folder = std::filesystem::path(found.gl_pathv[found.gl_pathc - 1]).parent_path().string();
  }
  globfree(&found);
  return folder;
}

bool runningAsRoot() { return geteuid() == 0; }

std::optional<passwd> nobody() {
  const passwd* entry = getpwnam("nobody");
  if (!entry) return std::nullopt;
  return *entry;
}

// The command line that runs a server program: through setpriv, which makes
// it die with us (and, as root, drops to "nobody").
std::vector<std::string> asServerUser(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"/usr/bin/setpriv", "--pdeathsig", "KILL"};
  if (runningAsRoot()) {
    const std::optional<passwd> user = nobody();
    command.insert(command.end(), {"--reuid", std::to_string(user->pw_uid), "--regid", std::to_string(user->pw_gid),
                                   "--clear-groups"});
  }
  command.push_back("--");
  command.push_back(program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

pid_t spawnLogged(const std::vector<std::string>& command, const std::string& logFile) {
  const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ChildSetup setup;
  setup.outputFd = log;
  setup.errorFd = log;
  int error = 0;
  const pid_t child = spawnChild(command, setup, error);
  if (log >= 0) close(log);
  return child;
}

int waitForExit(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

}  // namespace

std::optional<std::string> PostgresCluster::unavailableReason() {
  if (serverBinFolder().empty()) return "no PostgreSQL server programs in /usr/lib/postgresql/*/bin (package postgresql)";
  if (access("/usr/bin/setpriv", X_OK) != 0) return "setpriv (util-linux) is missing";
  if (runningAsRoot() && !nobody()) return "running as root and there is no user \"nobody\" to run the server as";
  return std::nullopt;
}

PostgresCluster::PostgresCluster(std::string folder) : folder_(std::move(folder)) {}

Result<std::unique_ptr<PostgresCluster>> PostgresCluster::start() {
  if (const std::optional<std::string> reason = unavailableReason()) return Failure{*reason};
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-pg-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return Failure{"cannot make a temporary folder"};
  std::unique_ptr<PostgresCluster> cluster(new PostgresCluster(pattern));
  if (runningAsRoot()) {
    const std::optional<passwd> user = nobody();
    if (chown(pattern.c_str(), user->pw_uid, user->pw_gid) != 0) return Failure{"cannot give the folder to nobody"};
  }
  const std::string bin = serverBinFolder();
  const pid_t initdb = spawnLogged(asServerUser(bin + "/initdb", {"-D", cluster->folder_ + "/data", "-U", "velmora",
                                                                   "-A", "trust", "-E", "UTF8", "--locale=C",
                                                                   "--no-sync"}),
                                   cluster->folder_ + "/initdb.log");
  if (initdb < 0) return Failure{"cannot start initdb"};
  const int status = waitForExit(initdb);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream log(cluster->folder_ + "/initdb.log");
    std::stringstream text;
    text << log.rdbuf();
    return Failure{"initdb failed: " + text.str()};
  }
  cluster->port_ = freePort();
  const Result<void> running = cluster->runServer();
  if (!running) return Failure{running.error()};
  return cluster;
}

Result<void> PostgresCluster::runServer() {
  server_ = spawnLogged(asServerUser(serverBinFolder() + "/postgres",
                                     {"-D", folder_ + "/data", "-p", std::to_string(port_), "-c",
                                      "listen_addresses=127.0.0.1", "-c", "unix_socket_directories=" + folder_, "-c",
                                      "shared_buffers=16MB", "-c", "max_connections=40"}),
                        folder_ + "/server.log");
  if (server_ < 0) return Failure{"cannot start postgres"};
  // Ready once it answers a connection attempt; a server that ends on its
  // way up is reported with its log.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const std::string ping = url();
  while (PQping(ping.c_str()) != PQPING_OK) {
    int status = 0;
    if (waitpid(server_, &status, WNOHANG) == server_) {
      server_ = -1;
      return Failure{"the PostgreSQL server ended while starting: " + logTail()};
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return Failure{"the PostgreSQL server did not start within 60 s: " + logTail()};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

void PostgresCluster::crash() {
  if (server_ < 0) return;
  kill(server_, SIGQUIT);
  waitForExit(server_);
  server_ = -1;
}

Result<void> PostgresCluster::restart() {
  crash();
  return runServer();
}

PostgresCluster::~PostgresCluster() {
  if (server_ >= 0) {
    kill(server_, SIGINT);  // fast shutdown: sessions ended, then the server
    waitForExit(server_);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string PostgresCluster::url(const std::string& database) const {
  return "postgresql://velmora@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PostgresCluster::logTail() const {
  std::ifstream log(folder_ + "/server.log");
  std::stringstream text;
  text << log.rdbuf();
  const std::string all = text.str();
  return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

static Result<std::string> run(const std::string& url, const std::string& sql) {
  PGconn* conn = PQconnectdb(url.c_str());
  std::string value;
  std::string failure;
  if (PQstatus(conn) != CONNECTION_OK) {
    failure = PQerrorMessage(conn);
  } else {
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) failure = PQresultErrorMessage(result);
    else if (status == PGRES_TUPLES_OK && PQntuples(result) > 0) value = PQgetvalue(result, 0, 0);
    PQclear(result);
  }
  PQfinish(conn);
  if (!failure.empty()) return Failure{failure};
  return value;
}

Result<void> PostgresCluster::execute(const std::string& sql, const std::string& database) const {
  Result<std::string> done = run(url(database), sql);
  if (!done) return Failure{done.error()};
  return {};
}

Result<std::string> PostgresCluster::query(const std::string& sql, const std::string& database) const {
  return run(url(database), sql);
}

}  // namespace velmora::engine::testing
