#pragma once
// Follows a ServerControl from the test's thread through what it tells
// anyone: its signals, and the bytes its connection thread hands to the
// workers there (passed on to this thread after them). A test starts the
// watch before the connections it follows.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "app/toolkit/ServerControl.h"
#include "tests/support/EventWait.h"

namespace velmora::testing {

class ServerWatch : public QObject {
 public:
  using ConnectionId = ServerControl::ConnectionId;

  explicit ServerWatch(ServerControl& server) {
    connect(&server, &ServerControl::connectionOpened, this, [this](ConnectionId c) { open_.insert(c); });
    connect(&server, &ServerControl::connectionClosed, this, [this](ConnectionId c) {
      open_.remove(c);
      closed.append(c);
    });
    // Queued to this thread: the host emits on its own.
    connect(&server.host(), &ConnectionHost::connectionDataArrived, this,
            [this](ConnectionId c, const QByteArray& bytes) { arrivals.append({c, bytes}); });
  }

  int connectionCount() const { return int(open_.size()); }
  qsizetype bytesArrived() const {
    qsizetype all = 0;
    for (const auto& arrival : arrivals) all += arrival.second.size();
    return all;
  }

  QList<std::pair<ConnectionId, QByteArray>> arrivals;
  QList<ConnectionId> closed;

 private:
  QSet<ConnectionId> open_;
};

// Asks the server to listen (on a QHostAddress or an address as text) and
// waits for what came of it: true when it listens.
template <typename Address>
bool listenAndWait(ServerControl& server, const Address& address) {
  QObject context;
  std::optional<bool> listens;
  QObject::connect(&server, &ServerControl::listening, &context, [&] { listens = true; });
  QObject::connect(&server, &ServerControl::listenFailed, &context, [&] { listens = false; });
  server.listen(address);
  waitUntil([&] { return listens.has_value(); });
  return listens.value_or(false);
}

// Waits until the connection thread has done what was asked of it so far,
// then runs what it reported here meanwhile.
inline bool waitForConnectionThread(ServerControl& server) {
  const auto done = std::make_shared<std::atomic<bool>>(false);
  QMetaObject::invokeMethod(&server.host(), [done] { *done = true; });
  const bool caughtUp = waitUntil([&] { return done->load(); });
  pumpEvents();
  return caughtUp;
}

}  // namespace velmora::testing
