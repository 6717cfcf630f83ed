#include "app/ProgramState.h"

#include "app/config/ConfigFile.h"
#include "app/config/KeyScramble.h"

namespace velmora {

namespace {

// The service keys as stored in config.ini, read anew at every token request
// so that keys saved meanwhile take effect.
ApiKeySource storedKeys(const ConfigFile& config) {
  return [path = config.path()] {
    const ConfigFile file(path);
    return ApiKeys{descrambleKey(file.value(ConfigFile::kApiKey), kKeyPassPhrase),
                   descrambleKey(file.value(ConfigFile::kSecretKey), kKeyPassPhrase)};
  };
}

}  // namespace

void ProgramState::create(const ConfigFile& config) {
  if (created_) return;
  // The workers copy the client, so the client comes first.
  visionClient = std::make_unique<VisionClient>(storedKeys(config), config.value(ConfigFile::kHost));
  requests = std::make_unique<RequestPool>(*visionClient, concurrentRequestLimit());
  created_ = true;
  released_ = false;
}

void ProgramState::release() {
  if (!created_ || released_) return;
  // The workers use copies of the client's settings: they end first.
  requests.reset();
  visionClient.reset();
  released_ = true;
}

}  // namespace velmora
