// velmora-engine: the offline vision engine. It answers the program's face
// and text requests on 127.0.0.1 with a local face pipeline, a face set kept
// in SQLite and Tesseract, so Velmora works without an account at the cloud
// service and without a network.
//
//   velmora-engine [--port N] [--data-dir DIR] [--face-set FILE|URL] [--face-network FILE] [--models DIR]
//                  [--shape-model FILE] [--tessdata DIR]
//   velmora-engine --print-keys [--data-dir DIR]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/DataFolder.h"
#include "common/ExecutableFolder.h"
#include "engine/contract/StopSignals.h"
#include "engine/server/Engine.h"
#include "engine/server/EngineKeys.h"

namespace {

using velmora::Result;
using velmora::engine::Engine;
using velmora::engine::EngineKeys;
using velmora::engine::EngineOptions;

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: velmora-engine [--port N] [--data-dir DIR] [--face-set FILE|URL] [--face-network FILE]\n"
               "                      [--models DIR] [--shape-model FILE] [--tessdata DIR]\n"
               "       velmora-engine --print-keys [--data-dir DIR]\n"
               "  --port N            port on 127.0.0.1 (default 8711; 0 chooses a free one)\n"
               "  --data-dir DIR      where the engine keeps its keys and its face set (faces.db)\n"
               "                      (default $XDG_DATA_HOME/velmora/engine or ~/.local/share/velmora/engine)\n"
               "  --face-set FILE|URL the registered faces: a SQLite file (default: faces.db in the data\n"
               "                      folder), or postgresql://USER@HOST:PORT/DATABASE, one database that\n"
               "                      several engines share (its tables are made on first use)\n"
               "  --face-network FILE the 512-number face network, fr_feature.onnx (default: the installed\n"
               "                      one, " VELMORA_INSTALLED_FACE_NETWORK
               " beside this program's folder,\n"
               "                      else the project's models/)\n"
               "  --models DIR        folder of the earlier 128-number network's weights, used only while\n"
               "                      the face set holds faces it registered (default: the installed ones,\n"
               "                      " VELMORA_INSTALLED_MODELS
               " beside this program's folder,\n"
               "                      else the project's models/)\n"
               "  --shape-model FILE  dlib's 68-point face landmark model\n"
               "  --tessdata DIR      Tesseract's language data (chi_sim and eng)\n"
               "  --print-keys        print the engine's API key and secret key, one per line (made\n"
               "                      on first use), in the form velmora-keytool reads, and exit\n");
}

std::string defaultDataDir() { return (velmora::userDataFolder() / "engine").string(); }

// The face-embedding weights installed with the engine, found relative to the
// engine's own folder so that an installed tree works wherever its prefix is;
// empty (the project's models/) when the engine runs from the build tree.
std::string installedPath(const char* relative) {
  const std::optional<std::filesystem::path> folder = velmora::executableFolder();
  if (!folder) return {};
  const auto path = *folder / relative;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return {};
  return path.lexically_normal().string();
}

}  // namespace

int main(int argc, char** argv) {
  EngineOptions options;
  options.dataDir = defaultDataDir();
  options.modelDir = installedPath(VELMORA_INSTALLED_MODELS);
  options.faceNetworkFile = installedPath(VELMORA_INSTALLED_FACE_NETWORK);
  int port = 8711;
  bool printKeys = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      usage(stdout);
      return 0;
    }
    if (option == "--print-keys") {
      printKeys = true;
      continue;
    }
    if (i + 1 >= argc) {
      usage(stderr);
      return 2;
    }
    const char* value = argv[++i];
    if (option == "--port") port = std::atoi(value);
    else if (option == "--data-dir") options.dataDir = value;
    else if (option == "--face-set") options.faceSetFile = value;
    else if (option == "--models") options.modelDir = value;
    else if (option == "--face-network") options.faceNetworkFile = value;
    else if (option == "--shape-model") options.shapeModelFile = value;
    else if (option == "--tessdata") options.tessdataDir = value;
    else {
      usage(stderr);
      return 2;
    }
  }

  if (printKeys) {
    const Result<EngineKeys> keys = Engine::keysOf(options);
    if (!keys) {
      std::fprintf(stderr, "velmora-engine: %s\n", keys.error().c_str());
      return 1;
    }
    std::printf("%s\n%s\n", keys->apiKey.c_str(), keys->secretKey.c_str());
    return 0;
  }

  velmora::contract::blockStopSignals();

  Result<std::unique_ptr<Engine>> opened = Engine::open(options);
  if (!opened) {
    std::fprintf(stderr, "velmora-engine: %s\n", opened.error().c_str());
    return 1;
  }
  const std::unique_ptr<Engine> engine = std::move(opened).value();
  if (!engine->start(port)) {
    std::fprintf(stderr, "velmora-engine: cannot listen on 127.0.0.1:%d (is another engine running?)\n", port);
    return 1;
  }
  std::printf("velmora-engine listening on %s (data in %s, face network %s)\n", engine->host().c_str(),
              options.dataDir.c_str(),
              options.faceNetworkFile.empty() ? "from the project's models/" : options.faceNetworkFile.c_str());
  for (const std::string& note : engine->notes()) std::printf("velmora-engine: %s\n", note.c_str());
  std::fflush(stdout);

  velmora::contract::waitForStopSignal();
  engine->stop();
  return 0;
}
