#pragma once
// The key pair the offline engine accepts and the access token it hands out
// for it. They are made once, at random, and kept in a small file in the
// engine's data folder ("keys", readable by its owner only), so that the
// program's config.ini keeps working across restarts of the engine.
#include <string>

#include "common/Result.h"

namespace velmora::engine {

struct EngineKeys {
  std::string apiKey;
  std::string secretKey;
  std::string accessToken;

  // Fresh random keys (hex from the system's random source).
  static EngineKeys generate();
  // The keys of file; when the file does not exist, fresh keys are written
  // there first. A failure saying why when the file cannot be read or
  // written, or holds no complete set of keys.
  static Result<EngineKeys> loadOrCreate(const std::string& file);
  // The keys several engines share (an office's servers, behind one
  // balancer), so that the token and the identity proof hold whichever
  // engine answers: as loadOrCreate, but a file that users other than its
  // owner may read or write is refused with a reason.
  static Result<EngineKeys> loadShared(const std::string& file);
};

}  // namespace velmora::engine
