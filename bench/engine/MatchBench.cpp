// Face match of two 640 x 480 portraits through the program's VisionClient
// against the offline engine on loopback: the whole request as the program
// waits for it, with both pictures new to the engine, with the first
// picture already known (its embedding cached), and with both known (what
// the HTTP exchange, the JSON, base64 and the pictures' digests cost); then
// two clients at once, each sending matches of two new pictures, to show
// what computing a request's two pictures at once gives with 1 and with 2
// requests in flight.
//
//   engine_match_bench [ROUNDS]   (default 15)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/Json.h"
#include "engine/server/Engine.h"
#include "tests/engine/PortraitPictures.h"
#include "vision/VisionClient.h"

using namespace velmora;

namespace {

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "velmora-match-bench";
  std::filesystem::remove_all(data);

  const double loadStart = nowMs();
  Result<std::unique_ptr<engine::Engine>> opened = engine::Engine::open({data.string()});
  if (!opened || !opened.value()->start(0)) {
    std::fprintf(stderr, "engine did not start: %s\n", opened.error().c_str());
    return 1;
  }
  std::unique_ptr<engine::Engine> engine = std::move(opened).value();
  const double loadMs = nowMs() - loadStart;

  const auto finder = engine::FaceFinder::load(VELMORA_SHAPE_MODEL_FILE);
  if (!finder) {
    std::fprintf(stderr, "%s\n", finder.error().c_str());
    return 1;
  }
  const std::vector<bench::Person> people = bench::demoPeople(finder.value());
  if (people.size() < 2) {
    std::fprintf(stderr, "no faces found in the demo photographs\n");
    return 1;
  }
  const engine::EngineKeys keys = engine->keys();
  VisionClient vision([keys] { return ApiKeys{keys.apiKey, keys.secretKey}; }, engine->host());
  vision.requestToken();

  int failures = 0;
  const auto timedMatch = [&](const std::string& a, const std::string& b, double& score) {
    const double start = nowMs();
    const Text reply = vision.matchFaces(a, b);
    const double spent = nowMs() - start;
    const engine::Json json = engine::Json::parse(reply).value_or(engine::Json{});
    score = json["result"]["score"].number();
    if (json["error_code"].number() != 0) ++failures;
    return spent;
  };

  const std::string first = bench::portrait(people[0], 0);
  double score = 0;
  timedMatch(first, bench::portrait(people[0], 1), score);  // warm-up: connection, first allocations

  std::vector<double> fresh, cached;
  int samePersonAbove80 = 0;
  for (int i = 0; i < rounds; ++i) {
    const bench::Person& person = people[std::size_t(i) % people.size()];
    const std::string a = bench::withTail(bench::portrait(person, 2), i);
    const std::string b = bench::withTail(bench::portrait(person, 3), i);
    fresh.push_back(timedMatch(a, b, score));
    samePersonAbove80 += score >= 80;
    if (std::getenv("VELMORA_BENCH_VERBOSE"))
      std::printf("person %zu: score %.2f\n", std::size_t(i) % people.size(), score);
    cached.push_back(timedMatch(first, bench::withTail(bench::portrait(person, 4), 1000 + i), score));
  }
  std::vector<double> known;
  for (int i = 0; i < rounds; ++i) known.push_back(timedMatch(first, bench::portrait(people[0], 1), score));

  // Two clients, each with its own connection, each sending `rounds` matches
  // of two new pictures; the wall time per match seen by each client.
  std::vector<double> twoInFlight[2];
  std::vector<std::pair<std::string, std::string>> pairs[2];
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < rounds; ++i) {
      const bench::Person& person = people[std::size_t(i + c) % people.size()];
      const int tail = 10000 * (c + 1) + i;
      pairs[c].emplace_back(bench::withTail(bench::portrait(person, 2), tail),
                            bench::withTail(bench::portrait(person, 3), tail));
    }
  }
  std::vector<std::unique_ptr<VisionClient>> visions;
  for (int c = 0; c < 2; ++c) {
    visions.push_back(std::make_unique<VisionClient>(
        [keys] {
          return ApiKeys{keys.apiKey, keys.secretKey};
        },
        engine->host()));
    visions.back()->requestToken();
  }
  const double twoStart = nowMs();
  std::vector<std::thread> clients;
  for (int c = 0; c < 2; ++c) {
    clients.emplace_back([&, c] {
      for (const auto& [a, b] : pairs[c]) {
        const double start = nowMs();
        visions[static_cast<std::size_t>(c)]->matchFaces(a, b);
        twoInFlight[c].push_back(nowMs() - start);
      }
    });
  }
  for (std::thread& client : clients) client.join();
  const double twoSeconds = (nowMs() - twoStart) / 1000.0;
  std::vector<double> bothClients = twoInFlight[0];
  bothClients.insert(bothClients.end(), twoInFlight[1].begin(), twoInFlight[1].end());

  const engine::EngineStatistics stats = engine->statistics();
  std::printf("engine load (weights, landmark model, face set, text reader): %.0f ms\n", loadMs);
  std::printf("match of two new 640x480 portraits, median of %d:          %.1f ms\n", rounds, median(fresh));
  std::printf("match with the first picture cached, median of %d:         %.1f ms\n", rounds, median(cached));
  std::printf("match of two known pictures (HTTP, JSON, base64, digests):  %.1f ms\n", median(known));
  std::printf("requests in flight 1: %.1f ms per match, %.1f matches/s\n", median(fresh), 1000.0 / median(fresh));
  std::printf("requests in flight 2: %.1f ms per match, %.1f matches/s\n", median(bothClients),
              2 * rounds / twoSeconds);
  std::printf("same-person pairs scoring 80 or more:                      %d of %d\n", samePersonAbove80, rounds);
  std::printf("replies with an error (no face found, ...):                 %d\n", failures);
  std::printf("engine: %llu requests, %.1f ms busy on average\n", static_cast<unsigned long long>(stats.requests),
              stats.requests ? stats.busyMs / double(stats.requests) : 0.0);
  engine.reset();
  std::filesystem::remove_all(data);
  return 0;
}
