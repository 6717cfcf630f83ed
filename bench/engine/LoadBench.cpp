// The offline engine under load, as its own process (velmora-engine) on
// loopback, each request a face match of two 640 x 480 portraits new to the
// engine (no embedding cached):
//   1. bursts of 10, 50, 100 and 200 clients connecting at once: how many
//      are answered with a score, and the latency (median, p95, largest);
//   2. while SLOW clients send their request header a byte a second: the
//      latency of a normal match (it should stay under 1 s);
//   3. 8 clients sending matches one after another for SECONDS: the
//      throughput, and the engine's memory at the start and at the end.
//
//   engine_load_bench [SECONDS] [SLOW]   (defaults 180 and 50)
//
// VELMORA_BENCH_ENGINE=<program> measures another build of velmora-engine
// (an older one, say) with the same load.
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/Json.h"
#include "engine/contract/ServiceContract.h"
#include "engine/server/Engine.h"
#include "tests/engine/PortraitPictures.h"
#include "tests/engine/contract/RawConnection.h"
#include "vision/Base64.h"

// Passed to posix_spawn below, so the engine child starts with this process's environment
// variables.
extern char** environ;

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Milliseconds on the monotonic clock; the epoch is arbitrary, so only differences between two
// calls mean anything.
double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The engine as a child process on a free port, stopped on destruction.
class EngineProcess {
 public:
  // Spawns the engine and blocks until it has written its first stdout line, then parses the port
  // from that line. If the pipe or the spawn fails, or the line has no address, port_ stays 0;
  // main treats that as "did not start".
  explicit EngineProcess(const std::string& dataDir) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end, and the child closes its copy of the read
    // end. The parent then closes its write end, so read() sees end of file once the child closes
    // stdout or exits.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* chosen = std::getenv("VELMORA_BENCH_ENGINE");
    const std::string program = chosen != nullptr && *chosen != '\0' ? chosen : VELMORA_ENGINE_PROGRAM;
    std::vector<std::string> args = {program, "--port", "0", "--data-dir", dataDir};
    std::vector<char*> argv;
    // argv points into the strings held by args, so args must stay alive until posix_spawn has
    // returned.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const bool spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // With pid_ at -1 the read loop below is skipped and the destructor does nothing.
    if (!spawned) pid_ = -1;
    // "velmora-engine listening on http://127.0.0.1:<port> (...)"
    std::string line;
    char c;
    while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const std::size_t colon = line.find("127.0.0.1:");
    if (colon != std::string::npos) port_ = std::atoi(line.c_str() + colon + 10);
  }
  // SIGTERM and then waitpid, so the child is reaped before the bench goes on to delete its data
  // directory.
  ~EngineProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }

  // Resident memory and its peak so far, in MB, from /proc.
  std::pair<double, double> memoryMb() const {
    // /proc reports these values in kB, so they are divided by 1024. For example, "VmRSS:
    // 204800 kB" gives 200 MB: atof skips the blanks after the 6-character label and stops at "
    // kB". If the file cannot be opened, both values are 0.
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    double rss = 0, peak = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) rss = std::atof(line.c_str() + 6) / 1024;
      if (line.rfind("VmHWM:", 0) == 0) peak = std::atof(line.c_str() + 6) / 1024;
    }
    return {rss, peak};
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Match bodies of two portraits of one person, each pair new to the engine.
class MatchBodies {
 public:
  // Each person's two variants sit in adjacent slots, 2p and 2p+1, so one pair index picks both
  // portraits of one person.
  explicit MatchBodies(const std::vector<bench::Person>& people) {
    for (std::size_t p = 0; p < people.size(); ++p)
      for (int variant = 0; variant < 2; ++variant) portraits_.push_back(bench::portrait(people[p], variant));
  }
  std::string next() {
    // counter_ is atomic because steadyLoad's 8 threads call next() at once; portraits_ is only
    // read after construction.
    const int n = counter_++;
    // The request number cycles over the people. With 3 people there are 6 portraits: n = 4 gives
    // 4 % 3 = 1, times 2 is slot 2, so portraits 2 and 3 are used. withTail(n) gives each request
    // bytes of its own. main returns earlier when no person is found, so the division never sees
    // 0.
    const std::size_t pair = static_cast<std::size_t>(n) % (portraits_.size() / 2) * 2;
    return "[" + imageObject(bench::withTail(portraits_[pair], n)) + "," +
           imageObject(bench::withTail(portraits_[pair + 1], n)) + "]";
  }

 private:
  static std::string imageObject(const std::string& picture) {
    return R"({"image":")" + base64Encode(picture) + R"(","image_type":"BASE64"})";
  }
  std::vector<std::string> portraits_;
  std::atomic<int> counter_{0};
};

struct Outcome {
  double ms = 0;
  bool scored = false;    // error_code 0 with a score
  bool answered = false;  // any HTTP reply
  int status = 0;
};

// The time includes connecting as well as the exchange. With no reply, only ms is filled in. A
// body that does not parse becomes an empty Json, so it counts as answered but not scored.
Outcome match(httplib::Client& client, const std::string& target, const std::string& body) {
  Outcome outcome;
  const double start = nowMs();
  const auto reply = client.Post(target, body, "application/json");
  outcome.ms = nowMs() - start;
  if (!reply) return outcome;
  outcome.answered = true;
  outcome.status = reply->status;
  const engine::Json json = engine::Json::parse(reply->body).value_or(engine::Json{});
  outcome.scored = json.has("error_code") && json["error_code"].number() == 0 && json["result"]["score"].isNumber();
  return outcome;
}

// Generous timeouts, so a client queued behind a burst of 200 still waits. Only a reply later than
// 120 s, or a connect beyond 60 s, counts as unanswered.
httplib::Client clientFor(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(60, 0);
  client.set_read_timeout(120, 0);
  return client;
}

// Rank p·(n−1) is rounded to the nearest index. With 10 values, p = 0.95 gives 9.05, so index 9. p
// = 0.5 gives 5.0, so index 5. p = 1.0 gives the largest value. The vector is taken by value so
// the caller's order is kept.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1,
                         static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5))];
}

// The bodies are built and base64-encoded before any thread starts, so encoding is not timed. The
// latch counts clients + 1, so the main thread is released together with the clients once every
// client has built its connection object.
void burst(int port, const std::string& target, MatchBodies& bodies, int clients) {
  std::vector<std::string> prepared;
  for (int i = 0; i < clients; ++i) prepared.push_back(bodies.next());
  std::vector<Outcome> outcomes(static_cast<std::size_t>(clients));
  std::latch ready(clients + 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&, i] {
      httplib::Client client = clientFor(port);
      ready.arrive_and_wait();
      outcomes[static_cast<std::size_t>(i)] = match(client, target, prepared[static_cast<std::size_t>(i)]);
    });
  // Taken before arriving at the latch, so wall covers everything from release to the last reply.
  const double start = nowMs();
  ready.arrive_and_wait();
  for (std::thread& t : threads) t.join();
  const double wall = nowMs() - start;

  int scored = 0, answered = 0, busy = 0;
  std::vector<double> latencies;
  for (const Outcome& o : outcomes) {
    scored += o.scored;
    answered += o.answered;
    // A 503 reply is counted as busy; it is still counted as answered.
    busy += o.status == 503;
    latencies.push_back(o.ms);
  }
  std::printf(
      "burst of %3d: %3d answered (%3d with a score, %d busy), median %6.0f ms, p95 %6.0f ms, max %6.0f ms, "
      "all in %6.0f ms\n",
      clients, answered, scored, busy, percentile(latencies, 0.5), percentile(latencies, 0.95),
      percentile(latencies, 1.0), wall);
}

// The header announces a 10-byte body that is never sent, so each slow connection stays
// incomplete. held counts the connections on which the latest byte could still be sent.
void slowClients(int port, const std::string& target, MatchBodies& bodies, int count) {
  std::vector<std::unique_ptr<testing::RawConnection>> slow;
  for (int i = 0; i < count; ++i) slow.push_back(std::make_unique<testing::RawConnection>(port));
  const std::string header = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n";
  std::atomic<bool> done{false};
  std::atomic<int> held{0};
  // A byte a second from each, for as long as the server keeps them.
  std::thread trickle([&] {
    // This stops when the whole header has been sent or when done is set. The sleep is split into
    // 100 ms pieces, so done is noticed within about 100 ms.
    for (std::size_t at = 0; !done && at < header.size(); ++at) {
      int open = 0;
      for (auto& peer : slow) open += peer->send(header.substr(at, 1));
      held = open;
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(100ms);
    }
  });
  // Lets the slow connections start their headers before the normal matches are timed. Each normal
  // match opens a fresh connection.
  std::this_thread::sleep_for(3s);
  std::vector<double> latencies;
  int scored = 0;
  for (int i = 0; i < 5; ++i) {
    httplib::Client client = clientFor(port);
    const Outcome o = match(client, target, bodies.next());
    latencies.push_back(o.ms);
    scored += o.scored;
  }
  std::printf(
      "with %d slow clients held (%d still connected): 5 normal matches, %d with a score, "
      "median %.0f ms, max %.0f ms\n",
      count, held.load(), scored, percentile(latencies, 0.5), percentile(latencies, 1.0));
  done = true;
  trickle.join();
}

// Each thread keeps one keep-alive connection and sends its next match as soon as the last one
// returns.
void steadyLoad(const EngineProcess& engine, const std::string& target, MatchBodies& bodies, int seconds) {
  constexpr int kClients = 8;
  const auto [startRss, startPeak] = engine.memoryMb();
  std::atomic<int> scored{0}, failed{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const double start = nowMs();
  for (int i = 0; i < kClients; ++i)
    threads.emplace_back([&] {
      httplib::Client client = clientFor(engine.port());
      client.set_keep_alive(true);
      while (!stop) {
        const Outcome o = match(client, target, bodies.next());
        (o.scored ? scored : failed)++;
      }
    });
  double middleRss = 0;
  // The half-way sample is taken after second seconds/2 + 1. With seconds = 1 that is after the
  // first second.
  for (int s = 0; s < seconds; ++s) {
    std::this_thread::sleep_for(1s);
    if (s == seconds / 2) middleRss = engine.memoryMb().first;
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  // Measured after the joins, so it includes the requests still in flight when stop was set.
  const double wall = (nowMs() - start) / 1000;
  const auto [endRss, endPeak] = engine.memoryMb();
  std::printf("%d clients for %.0f s: %d matches with a score (%.1f match/s), %d without\n", kClients, wall,
              scored.load(), scored / wall, failed.load());
  std::printf("engine memory: %.0f MB at the start, %.0f MB half way, %.0f MB at the end (peak %.0f MB)\n", startRss,
              middleRss, endRss, endPeak);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 180;
  const int slow = argc > 2 ? std::atoi(argv[2]) : 50;
  // Cleared first, so the engine starts from an empty data directory each run.
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "velmora-load-bench";
  std::filesystem::remove_all(data);

  // The keys are read for the same data directory the child is given, and their access token goes
  // into every request target.
  const Result<engine::EngineKeys> keys = engine::Engine::keysOf({data.string()});
  const auto finder = engine::FaceFinder::load(VELMORA_SHAPE_MODEL_FILE);
  if (!keys || !finder) {
    std::fprintf(stderr, "%s\n", !keys ? keys.error().c_str() : finder.error().c_str());
    return 1;
  }
  const std::vector<bench::Person> people = bench::demoPeople(finder.value());
  if (people.empty()) {
    std::fprintf(stderr, "no faces found in the demo photographs\n");
    return 1;
  }
  MatchBodies bodies(people);

  {
    // Scoped, so the destructor stops the engine before its data directory is removed.
    EngineProcess engine(data.string());
    if (engine.port() == 0) {
      std::fprintf(stderr, "velmora-engine did not start\n");
      return 1;
    }
    const std::string target =
        std::string(contract::pathOf(contract::Endpoint::Match)) + "?access_token=" + keys->accessToken;
    std::printf("engine on port %d, %.0f MB after loading\n", engine.port(), engine.memoryMb().first);
    // All phases draw from one MatchBodies counter, so no request body repeats across the bursts,
    // the slow-client test and the steady load.
    for (const int clients : {10, 50, 100, 200}) burst(engine.port(), target, bodies, clients);
    slowClients(engine.port(), target, bodies, slow);
    steadyLoad(engine, target, bodies, seconds);
  }
  std::filesystem::remove_all(data);
  return 0;
}
