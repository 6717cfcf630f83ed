#pragma once
// Starts the offline engine when the program needs it and stops it again.
//
// When config.ini's "Host" is a loopback address and nothing answers there,
// the program starts velmora-engine on that port with the user's data folder
// and waits until it answers. Several programs may share one engine; files in
// the data folder keep that orderly:
//   engine.lock   held while one program checks for and starts the engine, so
//                 two programs started at once start one engine, not two;
//   engine.users  held (shared) by every program that uses the engine;
//   engine.pid    the engine a program started (also one left behind by a
//                 program that was killed while it waited).
// When the last program that uses the engine ends, it stops the engine named
// in engine.pid. An engine started by hand has no engine.pid and is left alone.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "app/EngineSetup.h"

namespace velmora {

struct EngineStart {
  enum class Outcome {
    NotNeeded,       // "Host" is not a loopback address
    AlreadyRunning,  // something answered there already; nothing was started
    Started,         // this program started the engine and it answers
    Failed,          // no engine could be started; problem says why
  };
  Outcome outcome = Outcome::NotNeeded;
  int port = 0;
  std::string problem;  // plain words for the user (UTF-8), naming the log file where it helps
};

class OfflineEngine {
 public:
  static constexpr std::chrono::seconds kStartTimeout{10};

  explicit OfflineEngine(EngineSetup setup);
  ~OfflineEngine();  // release()
  OfflineEngine(const OfflineEngine&) = delete;
  OfflineEngine& operator=(const OfflineEngine&) = delete;

  // Makes sure something answers on 127.0.0.1:port, starting the engine when
  // nothing does. Blocks for up to kStartTimeout and more while another
  // program starts the engine: run it on a worker thread.
  EngineStart ensureRunning(int port);

  // From any thread: a start under way gives up at its next poll (within
  // about 50 ms) and fails; an engine it spawned is left for release().
  void cancelStart();

  // Stops the engine a program started when this is the last program using
  // it; an engine started by hand keeps running. Runs once; not while
  // ensureRunning runs.
  void release();

 private:
  EngineStart startAndWait(int port);
  std::filesystem::path file(const char* name) const { return setup_.dataDir / name; }

  EngineSetup setup_;
  int usersLock_ = -1;  // descriptor of engine.users while this program uses an engine
  std::atomic<bool> cancelled_{false};
};

// True when a program accepts connections on 127.0.0.1:port.
bool answersOnLoopback(int port);

}  // namespace velmora
