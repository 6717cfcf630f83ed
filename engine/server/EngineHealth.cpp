/*
 * Builds the health reply: 503 with a reason while the face set cannot be reached, otherwise 200,
 * both reporting the worker count.
 */
#include "engine/server/EngineHealth.h"

#include <string>

namespace velmora::engine {

EngineReply EngineHealth::reply() const {
  const std::string workers = std::to_string(workers_);
  if (!faceSet_.reachable())
    return {503, R"({"ready":false,"workers":)" + workers + R"(,"reason":"the face set cannot be reached"})"};
  return {200, R"({"ready":true,"workers":)" + workers + "}"};
}

}  // namespace velmora::engine
