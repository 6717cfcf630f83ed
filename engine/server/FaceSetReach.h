#pragma once
// Whether the engine's face set can be reached now: what the engine's health
// endpoint asks before it says it is ready. A face set kept in a file beside
// the engine is always reachable once open; one kept by a database server
// answers from what it knows of its connection. The engine asks on its I/O
// thread, at every health check, so reachable() must answer at once, from
// state the face set already holds, never by a round trip of its own.
namespace velmora::engine {

class FaceSetReach {
 public:
  virtual ~FaceSetReach() = default;
  virtual bool reachable() const = 0;
};

// The SQLite face set: the file is open for as long as the engine runs.
class EmbeddedFaceSetReach final : public FaceSetReach {
 public:
  bool reachable() const override { return true; }
};

}  // namespace velmora::engine
