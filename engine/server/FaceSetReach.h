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

// What the face set itself knows of its store: always true for the SQLite
// file, the state of its connection for a PostgreSQL server.
template <typename FaceSetType>
class StoreReach final : public FaceSetReach {
 public:
  explicit StoreReach(const FaceSetType& faceSet) : faceSet_(faceSet) {}
  bool reachable() const override { return faceSet_.storeReachable(); }

 private:
  const FaceSetType& faceSet_;
};

}  // namespace velmora::engine
