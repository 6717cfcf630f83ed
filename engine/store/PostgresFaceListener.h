#pragma once
// Keeps a memory copy of a shared face set current: a thread with a
// connection of its own LISTENs for the notification each registration
// sends and then reads the faces above the copy's last id. When the server
// goes away it connects again, waiting 0.1 s, then twice as long each time up
// to 2 s, and on each new connection reads everything above the last id
// before it waits for notifications again, so nothing committed meanwhile is
// missed.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "engine/store/FaceStore.h"
#include "engine/store/PostgresConnection.h"

namespace velmora::engine {

class PostgresFaceListener {
 public:
  // Starts at once; `shown` names the face set in problems (no password).
  PostgresFaceListener(std::string url, std::string shown, FaceFeed feed);
  // Stops the thread and waits for it (a connection attempt under way ends
  // within its few seconds of timeout).
  ~PostgresFaceListener();
  PostgresFaceListener(const PostgresFaceListener&) = delete;
  PostgresFaceListener& operator=(const PostgresFaceListener&) = delete;

  // True while connected and caught up to the last notification.
  bool connected() const { return connected_; }
  // Why the listener last lost or could not get its connection; empty when
  // nothing has gone wrong.
  std::string lastProblem() const;

 private:
  void run();
  // Listens and catches up, then answers notifications until the connection
  // fails (a failure) or the listener stops.
  Result<void> serve(postgres::Connection& connection);
  Result<void> catchUp(postgres::Connection& connection);
  // Waits for the stop signal up to the timeout; true when it came.
  bool stopRequestedWithin(int timeoutMs) const;
  void noteProblem(const std::string& problem);

  std::string url_;
  std::string shown_;
  FaceFeed feed_;
  int wakeFd_;  // an eventfd, readable once the listener is to stop
  std::atomic<bool> connected_{false};
  mutable std::mutex problemLock_;
  std::string problem_;
  std::thread thread_;
};

}  // namespace velmora::engine
