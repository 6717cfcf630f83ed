#pragma once
// The offline vision engine as one object: it loads the face pipeline, opens
// the face set and the text reader, and answers the vision service's
// requests over HTTP on 127.0.0.1, or over HTTPS on any address it is given.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Result.h"
#include "engine/contract/HttpServer.h"
#include "engine/server/EngineKeys.h"
#include "engine/server/FaceSetReach.h"

namespace velmora::engine {

struct EngineOptions {
  std::string dataDir;          // holds "keys" and, unless keysFile and faceSetFile say otherwise, "faces.db"
  std::string keysFile;         // empty: dataDir + "/keys"; given: the key pair several engines share, made
                                // there when absent, refused when others than its owner may read it
  std::string faceSetFile;      // a SQLite file or a postgresql:// URL; empty: dataDir + "/faces.db"
  std::string faceNetworkFile;  // empty: the 512-number network (fr_feature.onnx) fetched at install time
  std::string modelDir;         // empty: the 128-number network's weights fetched at install time; loaded only
                                // while the face set holds faces that network registered
  std::string shapeModelFile;   // empty: dlib's 68-point landmark model from libdlib-data
  std::string tessdataDir;      // empty: Tesseract's language data
  // Whether the face set can be reached, for the health endpoint; empty: the
  // SQLite face set, reachable while it is open.
  std::shared_ptr<const FaceSetReach> faceSetReach;
};

// How much work the engine has done since it was opened.
struct EngineStatistics {
  std::uint64_t requests = 0;
  double busyMs = 0;  // summed time spent answering, from request read to reply ready
};

class Engine {
 public:
  // The engine's keys (made on first use) in options.dataDir, without
  // loading anything else.
  static Result<EngineKeys> keysOf(const EngineOptions& options);

  // Everything loaded and opened, or a failure saying why (a missing model
  // file, a face set that is no database, ...).
  static Result<std::unique_ptr<Engine>> open(const EngineOptions& options);

  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Listens on 127.0.0.1 (port 0: a free one); false when the port is taken.
  bool start(int port);
  // Listens as told (see HttpServer::start), or says why it cannot.
  Result<void> listen(const contract::ListenOptions& options);
  void stop();
  int port() const;
  std::string host() const;  // "http://127.0.0.1:<port>", "https://[::1]:<port>", ...
  // How many requests the engine works on at once.
  std::size_t workers() const;
  const EngineKeys& keys() const;
  // What the engine's log should tell whoever runs it about what it opened
  // (faces of an earlier network, say); empty when there is nothing to say.
  const std::vector<std::string>& notes() const;
  EngineStatistics statistics() const;

 private:
  struct Components;
  static Result<void> openEarlierNetwork(const EngineOptions& options, Components& components);
  explicit Engine(std::unique_ptr<Components> components);
  std::unique_ptr<Components> components_;
};

}  // namespace velmora::engine
