#include "engine/store/PostgresFaceListener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "engine/store/PostgresFaceStore.h"

namespace velmora::engine {

constexpr int kFirstBackoffMs = 100;
constexpr int kLastBackoffMs = 2000;

PostgresFaceListener::PostgresFaceListener(std::string url, std::string shown, FaceFeed feed)
    : url_(std::move(url)),
      shown_(std::move(shown)),
      feed_(std::move(feed)),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_([this] { run(); }) {}

PostgresFaceListener::~PostgresFaceListener() {
  const std::uint64_t one = 1;
  (void)!write(wakeFd_, &one, sizeof one);
  thread_.join();
  close(wakeFd_);
}

std::string PostgresFaceListener::lastProblem() const {
  const std::lock_guard lock(problemLock_);
  return problem_;
}

void PostgresFaceListener::noteProblem(const std::string& problem) {
  const std::lock_guard lock(problemLock_);
  problem_ = problem;
}

bool PostgresFaceListener::stopRequestedWithin(int timeoutMs) const {
  pollfd wake{wakeFd_, POLLIN, 0};
  return poll(&wake, 1, timeoutMs) > 0;
}

void PostgresFaceListener::run() {
  int backoffMs = kFirstBackoffMs;
  while (!stopRequestedWithin(0)) {
    Result<postgres::Connection> connection = postgres::Connection::open(url_);
    const Result<void> served = connection ? serve(connection.value()) : Result<void>(Failure{connection.error()});
    // serve() ends well only when the listener is to stop.
    if (served) break;
    // A connection that got as far as catching up starts the waits afresh.
    if (connected_.exchange(false)) backoffMs = kFirstBackoffMs;
    noteProblem("lost the face set " + shown_ + ": " + served.error());
    if (stopRequestedWithin(backoffMs)) break;
    backoffMs = std::min(backoffMs * 2, kLastBackoffMs);
  }
  connected_ = false;
}

Result<void> PostgresFaceListener::catchUp(postgres::Connection& connection) {
  return readFacesAfter(connection, feed_.lastId(), feed_.arrived, shown_);
}

Result<void> PostgresFaceListener::serve(postgres::Connection& connection) {
  Result<postgres::PgResult> listening = connection.exec("LISTEN velmora_faces");
  if (!listening) return Failure{listening.error()};
  // Listening first, then reading: a face committed after this read sends a
  // notification that is already ours.
  Result<void> caughtUp = catchUp(connection);
  if (!caughtUp) return caughtUp;
  connected_ = true;

  pollfd watched[2] = {{PQsocket(connection.raw()), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  for (;;) {
    // Notifications that came in during a read wait in libpq's queue, not
    // on the socket: look there before waiting.
    bool notified = false;
    while (PGnotify* notification = PQnotifies(connection.raw())) {
      PQfreemem(notification);
      notified = true;
    }
    if (notified) {
      caughtUp = catchUp(connection);
      if (!caughtUp) return caughtUp;
      continue;
    }
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return Failure{"cannot wait for notifications"};
    }
    if (watched[1].revents) return {};
    if (!PQconsumeInput(connection.raw())) return Failure{connection.lastError()};
  }
}

}  // namespace velmora::engine
