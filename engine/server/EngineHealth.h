#pragma once
// The engine's answer to a balancer's health check, GET /velmora/health
// (no access token): 200 and {"ready":true,"workers":N} while the face set
// can be reached, 503 and {"ready":false,"workers":N,"reason":"..."} while it
// cannot. The engine listens only once its models are loaded, so before that
// a balancer finds the port closed. "workers" is how many requests the engine
// works on at once, so that the program and a balancer can size what they
// keep in flight. The answer comes from the I/O thread, not from a worker:
// an engine whose workers are all busy is still healthy.
#include <cstddef>
#include <string_view>

#include "engine/server/EngineRequests.h"
#include "engine/server/FaceSetReach.h"

namespace velmora::engine {

inline constexpr std::string_view kHealthPath = "/velmora/health";

class EngineHealth {
 public:
  EngineHealth(const FaceSetReach& faceSet, std::size_t workers) : faceSet_(faceSet), workers_(workers) {}

  EngineReply reply() const;

 private:
  const FaceSetReach& faceSet_;
  std::size_t workers_;
};

}  // namespace velmora::engine
