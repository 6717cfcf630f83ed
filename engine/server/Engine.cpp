#include "engine/server/Engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/contract/HttpServer.h"
#include "engine/contract/ServiceContract.h"
#include "engine/face/FaceEmbedder.h"
#include "engine/face/FaceFinder.h"
#include "engine/face/NetworkEmbedder.h"
#include "engine/network/AlignedFaceNetwork.h"
#include "engine/network/EmbeddingNetwork.h"
#include "engine/ocr/TextReader.h"
#include "engine/server/EngineHealth.h"
#include "engine/server/EngineRequests.h"
#include "engine/store/FaceSet.h"

namespace velmora::engine {

namespace {

// How the engine's server holds up. The largest request body taken is two
// pictures of 24 MB each in Base64; larger bodies are refused with 413
// before they are read, and all bodies held at once stay under 1 GB. Faces
// are computed by one worker a core, at least two; up to 256 requests wait
// for one (a burst of a couple of hundred clients is served whole), further
// ones get 503 at once.
contract::ServerLimits engineLimits() {
  contract::ServerLimits limits;
  limits.maxBodyBytes = std::size_t{64} << 20;
  limits.maxHeldBodyBytes = std::size_t{1} << 30;
  limits.workers = std::max(2u, std::thread::hardware_concurrency());
  limits.queueLength = 256;
  return limits;
}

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
  std::vector<std::string> notes;
  std::unique_ptr<Embedder> embedder;
  std::unique_ptr<Embedder> earlierEmbedder;  // only while the face set holds faces it made
  std::unique_ptr<FaceFinder> finder;
  std::unique_ptr<FaceEmbedder> faces;
  std::unique_ptr<FaceSet> faceSet;
  std::unique_ptr<TextReader> textReader;
  std::unique_ptr<EngineRequests> requests;
  std::shared_ptr<const FaceSetReach> faceSetReach;
  contract::ServerLimits limits = engineLimits();
  std::unique_ptr<EngineHealth> health;
  std::unique_ptr<contract::HttpServer> server;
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

  contract::HttpResponse handle(const contract::HttpRequest& in) {
    const auto started = std::chrono::steady_clock::now();
    EngineReply reply = answerOrInternalError(in.path, in.query, in.body);
    const auto spent = std::chrono::steady_clock::now() - started;
    busyMicroseconds += std::chrono::duration_cast<std::chrono::microseconds>(spent).count();
    ++served;
    return responseOf(std::move(reply));
  }

  // A wrong access token is answered before the body is read, and so is a
  // health check, on the I/O thread: busy workers do not delay it.
  std::optional<contract::HttpResponse> checkHead(const contract::HttpRequest& in) const {
    if (in.path == kHealthPath) return responseOf(health->reply());
    std::optional<EngineReply> refused = requests->refusal(in.path, in.query);
    if (!refused) return std::nullopt;
    return responseOf(std::move(*refused));
  }

  static contract::HttpResponse responseOf(EngineReply reply) {
    contract::HttpResponse response;
    response.status = reply.status;
    response.body = std::move(reply.body);
    return response;
  }
};

// Faces registered by the 128-number network of earlier versions stay in the
// face set and are still found: that network is loaded to embed the probe of
// a search a second time. When its weights are gone the engine does not
// start, deletes nothing, and says what to do.
Result<void> Engine::openEarlierNetwork(const EngineOptions& options, Components& components) {
  const std::size_t earlierFaces = components.faceSet->size(FaceNetworkId::Resnet128);
  if (earlierFaces == 0) return {};
  const std::string modelDir = orDefault(options.modelDir, VELMORA_FACE_MODEL_DIR);
  Result<EmbeddingNetwork> network = EmbeddingNetwork::load(modelDir);
  if (!network) {
    return Failure{"the face set holds " + std::to_string(earlierFaces) +
                   " faces registered by the earlier 128-number face network, whose weights cannot be loaded (" +
                   network.error() +
                   "). Nothing was deleted: run scripts/fetch-models.sh (or reinstall the package) "
                   "to bring the weights back, then start the engine again"};
  }
  components.earlierEmbedder = std::make_unique<ResnetEmbedder>(std::move(network).value());
  components.notes.push_back(std::to_string(earlierFaces) +
                             " registered faces were made by the earlier 128-number face network: searches still find "
                             "them with that network, at its lower accuracy. Register those people again to have "
                             "them found by the current network.");
  return {};
}

Result<EngineKeys> Engine::keysOf(const EngineOptions& options) {
  const Result<void> made = makeDataDir(options.dataDir);
  if (!made) return Failure{made.error()};
  if (!options.keysFile.empty()) return EngineKeys::loadShared(options.keysFile);
  return EngineKeys::loadOrCreate(options.dataDir + "/keys");
}

Result<std::unique_ptr<Engine>> Engine::open(const EngineOptions& options) {
  auto components = std::make_unique<Components>();
  Result<EngineKeys> keys = keysOf(options);
  if (!keys) return Failure{keys.error()};
  components->keys = std::move(keys).value();

  Result<AlignedFaceNetwork> network =
      AlignedFaceNetwork::load(orDefault(options.faceNetworkFile, VELMORA_ALIGNED_MODEL_FILE));
  if (!network) return Failure{network.error() + " (scripts/fetch-models.sh fetches the face network)"};
  components->embedder = std::make_unique<AlignedEmbedder>(std::move(network).value());
  Result<FaceFinder> finder = FaceFinder::load(orDefault(options.shapeModelFile, VELMORA_SHAPE_MODEL_FILE));
  if (!finder) return Failure{finder.error()};
  components->finder = std::make_unique<FaceFinder>(std::move(finder).value());
  components->faces = std::make_unique<FaceEmbedder>(*components->finder, *components->embedder);

  Result<std::unique_ptr<FaceSet>> faceSet =
      FaceSet::open(options.faceSetFile.empty() ? options.dataDir + "/faces.db" : options.faceSetFile);
  if (!faceSet) return Failure{faceSet.error()};
  components->faceSet = std::move(faceSet).value();
  Result<void> earlier = openEarlierNetwork(options, *components);
  if (!earlier) return Failure{earlier.error()};
  TextReaderOptions textOptions;
  textOptions.tessdataDir = options.tessdataDir;
  Result<std::unique_ptr<TextReader>> textReader = TextReader::open(textOptions);
  if (!textReader) return Failure{textReader.error()};
  components->textReader = std::move(textReader).value();

  components->requests = std::make_unique<EngineRequests>(components->keys, *components->faces, *components->faceSet,
                                                          *components->textReader, components->earlierEmbedder.get());
  components->faceSetReach =
      options.faceSetReach ? options.faceSetReach : std::make_shared<const StoreReach<FaceSet>>(*components->faceSet);
  components->health = std::make_unique<EngineHealth>(*components->faceSetReach, components->limits.workers);
  Components* running = components.get();
  components->server = std::make_unique<contract::HttpServer>(
      [running](const contract::HttpRequest& in) { return running->handle(in); }, components->limits,
      [running](const contract::HttpRequest& in) { return running->checkHead(in); });
  return std::unique_ptr<Engine>(new Engine(std::move(components)));
}

Engine::Engine(std::unique_ptr<Components> components) : components_(std::move(components)) {}

Engine::~Engine() { stop(); }

bool Engine::start(int port) { return components_->server->start(port); }

Result<void> Engine::listen(const contract::ListenOptions& options) { return components_->server->start(options); }

std::size_t Engine::workers() const { return components_->limits.workers; }

void Engine::stop() { components_->server->stop(); }

int Engine::port() const { return components_->server->port(); }

std::string Engine::host() const { return components_->server->host(); }

const EngineKeys& Engine::keys() const { return components_->keys; }

const std::vector<std::string>& Engine::notes() const { return components_->notes; }

EngineStatistics Engine::statistics() const {
  return {components_->served.load(), static_cast<double>(components_->busyMicroseconds.load()) / 1000.0};
}

}  // namespace velmora::engine
