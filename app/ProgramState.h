#pragma once
// The program-wide state: one instance of each object, created at start-up
// before the main window exists and released once by the shutdown routine.
#include <memory>

#include "vision/RequestPool.h"
#include "vision/VisionClient.h"

namespace velmora {

class ConfigFile;

class ProgramState {
 public:
  ProgramState() = default;
  ProgramState(const ProgramState&) = delete;
  ProgramState& operator=(const ProgramState&) = delete;
  ~ProgramState() { release(); }

  // Creates the vision client (its service host and keys come from config),
  // then the request workers, which copy it.
  void create(const ConfigFile& config);

  // The shutdown routine. Releases the request workers (work not yet started
  // is dropped, requests under way are cut off and waited for) before the
  // vision client they were made from. Runs once; later calls do nothing.
  void release();

  bool isReleased() const { return released_; }

  // The one client of the vision service, owning the HttpClient that carries
  // every request and the access token.
  std::unique_ptr<VisionClient> visionClient;
  // The workers that send the workflows' requests, each with a client of its
  // own made from visionClient (whose token they use).
  std::unique_ptr<RequestPool> requests;

 private:
  bool created_ = false;
  bool released_ = false;
};

}  // namespace velmora
