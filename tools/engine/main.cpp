// velmora-engine: the offline vision engine. It answers the program's face
// and text requests with a local face pipeline, a face set kept in SQLite or
// PostgreSQL and Tesseract, so Velmora works without an account at the cloud service. It
// listens on 127.0.0.1 for the desktop program, or, with a certificate, on
// an address an office's desks reach over HTTPS.
//
//   velmora-engine [--listen ADDRESS:PORT | --port N] [--tls-cert FILE --tls-key FILE] [--keys FILE]
//                  [--data-dir DIR] [--face-set FILE|URL] [--face-network FILE] [--models DIR]
//                  [--shape-model FILE] [--tessdata DIR]
//   velmora-engine --print-keys [--keys FILE] [--data-dir DIR]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/DataFolder.h"
#include "common/ExecutableFolder.h"
#include "engine/contract/HttpServer.h"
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
               "usage: velmora-engine [--listen ADDRESS:PORT | --port N] [--tls-cert FILE --tls-key FILE]\n"
               "                      [--keys FILE] [--data-dir DIR] [--face-set FILE|URL] [--face-network FILE]\n"
               "                      [--models DIR] [--shape-model FILE] [--tessdata DIR]\n"
               "       velmora-engine --print-keys [--keys FILE] [--data-dir DIR]\n"
               "  --listen ADDRESS:PORT  numeric address and port to listen on (default 127.0.0.1:8711;\n"
               "                      IPv6 in brackets: [::1]:8711; port 0 chooses a free one). An address\n"
               "                      other machines can reach (0.0.0.0, [::], a network card's) needs\n"
               "                      --tls-cert and --tls-key: without them the engine does not start\n"
               "  --port N            the same as --listen 127.0.0.1:N\n"
               "  --tls-cert FILE     serve HTTPS (TLS 1.2 or later) with this PEM certificate (chain)\n"
               "  --tls-key FILE      ... and this PEM private key (without a passphrase)\n"
               "  --keys FILE         the key pair and token, shared by several engines that serve one\n"
               "                      office (made there when absent; must be readable by its owner only;\n"
               "                      default DIR/keys of --data-dir)\n"
               "                      An empty FILE for --tls-cert, --tls-key or --keys is the same as\n"
               "                      leaving the option out.\n"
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
               "                      on first use), in the form velmora-keytool reads, and exit\n"
               "GET /velmora/health answers 200 {\"ready\":true,\"workers\":N} while the engine can serve\n"
               "(N: requests it works on at once), 503 otherwise; it needs no access token.\n");
}

// Where and how to listen, from the command line.
struct Listening {
  std::string address = "127.0.0.1:8711";
  bool addressGiven = false;
  std::string certificateFile;
  std::string keyFile;
};

// The server's options, or why the command line gives none.
Result<velmora::contract::ListenOptions> listenOptionsOf(const Listening& listening) {
  Result<velmora::contract::ListenAddress> at = velmora::contract::ListenAddress::parse(listening.address);
  if (!at) return velmora::Failure{"--listen " + at.error()};
  velmora::contract::ListenOptions options{std::move(at).value(), std::nullopt};
  if (listening.certificateFile.empty() != listening.keyFile.empty())
    return velmora::Failure{"--tls-cert and --tls-key go together: give both or neither"};
  if (!listening.certificateFile.empty())
    options.tls = velmora::contract::TlsFiles{listening.certificateFile, listening.keyFile};
  return options;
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
  Listening listening;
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
    if (option == "--port" || option == "--listen") {
      if (listening.addressGiven) {
        std::fprintf(stderr, "velmora-engine: give --listen or --port once\n");
        return 2;
      }
      listening.addressGiven = true;
      listening.address = option == "--port" ? std::string("127.0.0.1:") + value : std::string(value);
    } else if (option == "--tls-cert") listening.certificateFile = value;
    else if (option == "--tls-key") listening.keyFile = value;
    else if (option == "--keys") options.keysFile = value;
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

  const Result<velmora::contract::ListenOptions> listen = listenOptionsOf(listening);
  if (!listen) {
    std::fprintf(stderr, "velmora-engine: %s\n", listen.error().c_str());
    return 2;
  }

  // The address and the TLS files are checked before the models load, so
  // that a refusal comes at once.
  const Result<void> usable = velmora::contract::HttpServer::usable(listen.value());
  if (!usable) {
    std::fprintf(stderr, "velmora-engine: %s%s\n", usable.error().c_str(),
                 listen->tls ? "" : " (--tls-cert FILE --tls-key FILE)");
    return 1;
  }

  velmora::contract::blockStopSignals();

  Result<std::unique_ptr<Engine>> opened = Engine::open(options);
  if (!opened) {
    std::fprintf(stderr, "velmora-engine: %s\n", opened.error().c_str());
    return 1;
  }
  const std::unique_ptr<Engine> engine = std::move(opened).value();
  const Result<void> started = engine->listen(listen.value());
  if (!started) {
    std::fprintf(stderr, "velmora-engine: %s (is another engine running?)\n", started.error().c_str());
    return 1;
  }
  std::printf("velmora-engine listening on %s with %zu workers (data in %s, keys in %s, face network %s)\n",
              engine->host().c_str(), engine->workers(), options.dataDir.c_str(),
              options.keysFile.empty() ? "the data folder" : options.keysFile.c_str(),
              options.faceNetworkFile.empty() ? "from the project's models/" : options.faceNetworkFile.c_str());
  for (const std::string& note : engine->notes()) std::printf("velmora-engine: %s\n", note.c_str());
  std::fflush(stdout);

  velmora::contract::waitForStopSignal();
  engine->stop();
  return 0;
}
