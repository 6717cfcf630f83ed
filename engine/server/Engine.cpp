#include "engine/server/Engine.h"

#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "engine/contract/LoopbackServer.h"
#include "engine/contract/ServiceContract.h"
#include "engine/face/FaceEmbedder.h"
#include "engine/face/FaceFinder.h"
#include "engine/face/NetworkEmbedder.h"
#include "engine/network/EmbeddingNetwork.h"
#include "engine/ocr/TextReader.h"
#include "engine/server/EngineRequests.h"
#include "engine/store/FaceSet.h"

namespace velmora::engine {

namespace {

// The largest request body taken: two pictures of 24 MB each in Base64.
// Larger bodies are refused before they are read, so a handful of
// simultaneous requests cannot exhaust memory.
constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;

std::string orDefault(const std::string& value, const char* fallback) { return value.empty() ? fallback : value; }

// The data folder holds the keys and the registered faces: a folder the
// engine creates is readable by its owner only.
Result<void> makeDataDir(const std::string& dir) {
  std::error_code failed;
  if (std::filesystem::create_directories(dir, failed))
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, failed);
  if (failed || !std::filesystem::is_directory(dir)) {
    return Failure{"cannot create the data folder " + dir + (failed ? ": " + failed.message() : "")};
  }
  return {};
}

}  // namespace

// What the engine is made of, built by open() in dependency order: each
// piece refers to the ones above it, and the server's handler to the whole.
struct Engine::Components {
  EngineKeys keys;
  std::unique_ptr<NetworkEmbedder> embedder;
  std::unique_ptr<FaceFinder> finder;
  std::unique_ptr<FaceEmbedder> faces;
  std::unique_ptr<FaceSet> faceSet;
  std::unique_ptr<TextReader> textReader;
  std::unique_ptr<EngineRequests> requests;
  std::unique_ptr<contract::LoopbackServer> server;
  std::atomic<std::uint64_t> served{0};
  std::atomic<std::uint64_t> busyMicroseconds{0};

  // One request whose handling throws (memory that cannot be had, say) gets
  // an error reply; the engine serves the other requests on.
  EngineReply answerOrInternalError(std::string_view path, std::string_view query, std::string_view body) const {
    try {
      return requests->answer(path, query, body);
    } catch (...) {
      return {500, contract::faceErrorBody(contract::kInternalError)};
    }
  }

  void handle(const httplib::Request& in, httplib::Response& out) {
    const auto started = std::chrono::steady_clock::now();
    const std::size_t q = in.target.find('?');
    const std::string_view query =
        q == std::string::npos ? std::string_view() : std::string_view(in.target).substr(q + 1);
    const EngineReply reply = answerOrInternalError(in.path, query, in.body);
    out.status = reply.status;
    out.set_content(reply.body, "application/json;charset=utf-8");
    const auto spent = std::chrono::steady_clock::now() - started;
    busyMicroseconds += std::chrono::duration_cast<std::chrono::microseconds>(spent).count();
    ++served;
  }
};

Result<EngineKeys> Engine::keysOf(const EngineOptions& options) {
  const Result<void> made = makeDataDir(options.dataDir);
  if (!made) return Failure{made.error()};
  return EngineKeys::loadOrCreate(options.dataDir + "/keys");
}

Result<std::unique_ptr<Engine>> Engine::open(const EngineOptions& options) {
  auto components = std::make_unique<Components>();
  Result<EngineKeys> keys = keysOf(options);
  if (!keys) return Failure{keys.error()};
  components->keys = std::move(keys).value();

  Result<EmbeddingNetwork> network = EmbeddingNetwork::load(orDefault(options.modelDir, VELMORA_FACE_MODEL_DIR));
  if (!network) return Failure{network.error() + " (scripts/install-deps.sh fetches the face-embedding weights)"};
  components->embedder = std::make_unique<NetworkEmbedder>(std::move(network).value());
  Result<FaceFinder> finder = FaceFinder::load(orDefault(options.shapeModelFile, VELMORA_SHAPE_MODEL_FILE));
  if (!finder) return Failure{finder.error()};
  components->finder = std::make_unique<FaceFinder>(std::move(finder).value());
  components->faces = std::make_unique<FaceEmbedder>(*components->finder, *components->embedder);

  Result<std::unique_ptr<FaceSet>> faceSet =
      FaceSet::open(options.faceSetFile.empty() ? options.dataDir + "/faces.db" : options.faceSetFile);
  if (!faceSet) return Failure{faceSet.error()};
  components->faceSet = std::move(faceSet).value();
  TextReaderOptions textOptions;
  textOptions.tessdataDir = options.tessdataDir;
  Result<std::unique_ptr<TextReader>> textReader = TextReader::open(textOptions);
  if (!textReader) return Failure{textReader.error()};
  components->textReader = std::move(textReader).value();

  components->requests = std::make_unique<EngineRequests>(components->keys, *components->faces, *components->faceSet,
                                                          *components->textReader);
  Components* running = components.get();
  components->server = std::make_unique<contract::LoopbackServer>(
      [running](const httplib::Request& in, httplib::Response& out) { running->handle(in, out); }, kMaxBodyBytes);
  return std::unique_ptr<Engine>(new Engine(std::move(components)));
}

Engine::Engine(std::unique_ptr<Components> components) : components_(std::move(components)) {}

Engine::~Engine() { stop(); }

bool Engine::start(int port) { return components_->server->start(port); }

void Engine::stop() { components_->server->stop(); }

int Engine::port() const { return components_->server->port(); }

std::string Engine::host() const { return components_->server->host(); }

const EngineKeys& Engine::keys() const { return components_->keys; }

EngineStatistics Engine::statistics() const {
  return {components_->served.load(), static_cast<double>(components_->busyMicroseconds.load()) / 1000.0};
}

}  // namespace velmora::engine
