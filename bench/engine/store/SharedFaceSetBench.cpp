// Figures of a face set kept in PostgreSQL: the time from a registration's
// commit to its face being found through another engine, the time to load a
// face set at start, the search latency and the memory per face, at 10^4,
// 10^5 and 10^6 faces of 512 numbers. It starts a private PostgreSQL server
// (see tests/engine/store/PostgresCluster.h) and fills it with COPY.
//
//   taskset -c 0 engine_shared_store_bench [largest face count] [searches]
//
// Searches run on the calling thread; pin the program to one core (taskset)
// to measure one core.
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/store/FaceSet.h"
#include "engine/store/FaceStore.h"
#include "tests/engine/store/PostgresCluster.h"
#include "tests/engine/store/RandomEmbeddings.h"

using namespace velmora::engine;
using velmora::Result;
using velmora::engine::testing::PostgresCluster;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// Reads the VmRSS line; atol skips the spaces after the six characters of "VmRSS:" and stops at "
// kB", giving kibibytes, or 0 when the line is missing.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Ends the whole process with status 1 when the face set cannot be opened, so callers always
// receive an opened set.
std::unique_ptr<FaceSet> openOrExit(const std::string& url) {
  Result<std::unique_ptr<FaceSet>> opened = FaceSet::open(url);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    std::exit(1);
  }
  return std::move(opened).value();
}

const std::vector<std::string> kGroups = {"zheng", "w", "b"};

// Adds faces numbered [from, to) with COPY: two faces a user, users spread
// over three groups, embeddings drawn from a pool of random unit vectors.
bool copyFaces(const std::string& url, int from, int to, const std::vector<Embedding>& pool) {
  // Each step runs only while the ones before succeeded; the first failure skips the rest, and the
  // connection's error message is printed once.
  PGconn* conn = PQconnectdb(url.c_str());
  bool ok = PQstatus(conn) == CONNECTION_OK;
  PGresult* started =
      ok ? PQexec(conn, "COPY velmora_faces (group_id, user_id, user_info, face_token, embedding, network) FROM STDIN")
         : nullptr;
  ok = ok && PQresultStatus(started) == PGRES_COPY_IN;
  PQclear(started);
  static const char kHex[] = "0123456789abcdef";
  std::string line;
  for (int i = from; ok && i < to; ++i) {
    const int user = i / 2;
    // One tab-separated COPY text row; the text format turns the doubled backslash into one, so
    // the embedding column receives \x followed by hex, PostgreSQL's bytea hex input. Face i takes
    // pool entry i mod pool size, so with 10,000 pooled vectors face 10,000 reuses entry 0.
    line = kGroups[static_cast<std::size_t>(user) % kGroups.size()] + "\tuser" + std::to_string(user) + "\tinfo " +
           std::to_string(user) + "\ttoken" + std::to_string(i) + "\t\\\\x";
    // Each byte of the encoded embedding becomes two lowercase hex digits, high nibble first.
    for (unsigned char byte : encodeEmbedding(pool[static_cast<std::size_t>(i) % pool.size()])) {
      line.push_back(kHex[byte >> 4]);
      line.push_back(kHex[byte & 15]);
    }
    line += "\tmobilefacenet512\n";
    // PQputCopyData returns 1 when the row is queued; anything else ends the loop.
    ok = PQputCopyData(conn, line.data(), static_cast<int>(line.size())) == 1;
  }
  ok = ok && PQputCopyEnd(conn, nullptr) == 1;
  // After PQputCopyEnd the COPY's outcome arrives as a result, which must be PGRES_COMMAND_OK for
  // the rows to count as stored.
  PGresult* ended = PQgetResult(conn);
  ok = ok && PQresultStatus(ended) == PGRES_COMMAND_OK;
  if (!ok) std::fprintf(stderr, "COPY failed: %s\n", PQerrorMessage(conn));
  PQclear(ended);
  PQfinish(conn);
  return ok;
}

// Two face sets on one database: one registers and the other must see the new face; the time runs
// from the return of add, not from before it.
void commitToFound(const std::string& url) {
  auto registering = openOrExit(url);
  auto other = openOrExit(url);
  std::mt19937 random(7);
  std::vector<double> times;
  for (int i = 0; i < 100; ++i) {
    const Result<AddStatus> added = registering->add("latency", "user" + std::to_string(i), "info",
                                                      "token" + std::to_string(i), testing::randomUnit(random));
    const auto committed = Clock::now();
    // After registration i the other set must hold i + 1 faces, waiting at most 10 s; a failed add
    // or a timeout ends the process.
    if (!added || !other->waitForSize(static_cast<std::size_t>(i) + 1, std::chrono::seconds(10))) {
      std::fprintf(stderr, "registration %d did not arrive: %s\n", i, added ? "timeout" : added.error().c_str());
      std::exit(1);
    }
    times.push_back(millisecondsSince(committed));
  }
  // A fraction of 1.0 picks the last sorted time, the worst.
  std::printf("commit to found through another engine, 100 registrations: median %.2f ms, worst %.2f ms\n",
              percentile(times, 0.5), percentile(times, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  const int largest = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
  const int searchCount = argc > 2 ? std::atoi(argv[2]) : 50;
  Result<std::unique_ptr<PostgresCluster>> started = PostgresCluster::start();
  if (!started) {
    std::fprintf(stderr, "cannot start a private PostgreSQL server: %s\n", started.error().c_str());
    return 1;
  }
  PostgresCluster& cluster = *started.value();
  // Separate databases keep the 100 latency faces out of the counts measured below.
  if (!cluster.execute("CREATE DATABASE latency") || !cluster.execute("CREATE DATABASE faces")) return 1;
  commitToFound(cluster.url("latency"));

  const std::string url = cluster.url("faces");
  openOrExit(url);  // makes the schema
  std::mt19937 random(42);
  std::vector<Embedding> pool;
  // 10,000 pooled embeddings are reused at every face count, and the probes follow from the same
  // generator, so both are the same in every run.
  for (int i = 0; i < 10'000; ++i) pool.push_back(testing::randomUnit(random));
  std::vector<Embedding> probes;
  for (int i = 0; i < searchCount; ++i) probes.push_back(testing::randomUnit(random));

  int stored = 0;
  // Counts go 10,000, 100,000, 1,000,000 up to largest; each pass copies only the faces not yet
  // stored, e.g. 90,000 on the second. A largest below 10,000 skips the loop.
  for (int count = 10'000; count <= largest; count *= 10) {
    const auto copyStart = Clock::now();
    if (!copyFaces(url, stored, count, pool)) return 1;
    std::printf("\n%d faces: COPY of %d more took %.1f s\n", count, count - stored, millisecondsSince(copyStart) / 1000);
    stored = count;

    // The set from the previous pass is already destroyed here, since faces is scoped to the loop
    // body.
    const long before = residentKiB();
    const auto loadStart = Clock::now();
    auto faces = openOrExit(url);
    const double loadMs = millisecondsSince(loadStart);
    const long after = residentKiB();
    std::printf("load at start: %zu faces in %.0f ms (%.1f us a face)\n", faces->size(), loadMs,
                1000 * loadMs / static_cast<double>(faces->size()));
    // Resident growth in KiB times 1024, divided by all faces stored, gives bytes a face; 512
    // floats are the 2048 bytes quoted.
    std::printf("memory: %.0f bytes a face (resident growth %.1f MiB; the embedding alone is 2048 bytes)\n",
                1024.0 * static_cast<double>(after - before) / count, static_cast<double>(after - before) / 1024);

    std::vector<double> times;
    std::size_t hits = 0;
    for (const Embedding& probe : probes) {
      const auto start = Clock::now();
      hits += faces->search(kGroups, probe, 5).size();
      times.push_back(millisecondsSince(start));
    }
    std::printf("search over all groups, top 5 users, one thread: median %.1f ms, p95 %.1f ms (%d searches, %zu hits)\n",
                percentile(times, 0.5), percentile(times, 0.95), searchCount, hits);
  }
  return 0;
}
