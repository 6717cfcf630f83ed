#pragma once
// A receive-only TCP server control. Each time bytes wait on one of its
// connections, its ConnectionHost's connectionDataArrived carries exactly
// those bytes (no framing) with the connection they came from, so that a
// receiver can keep what it collects apart per sender. Nothing is ever sent
// back; connections are closed by their senders, or dropped by the receiver
// with closeConnection.
//
// The control holds out against peers that would exhaust the program: it
// keeps at most connectionLimit connections open (more are closed as they
// are accepted), takes only the peers its PeerFilter allows (others are
// closed as they are accepted), and closes a connection on which nothing
// arrived for the idle time.
//
// The listening socket and the connections live on a thread of the
// control's own, its ConnectionHost, so that a flood of peers or bytes never
// holds up the thread that made the control (the GUI thread). Work that
// must see the bytes as they arrive (frame assembly) runs there too: it is
// handed over with adopt and connects to host()'s signals. The thread that
// made the control never waits for the connection thread: listen, close and
// closeConnection post their work there and return at once, and what came
// of it comes back as the control's signals (listening or listenFailed,
// connectionClosed), on the thread that made it, after the workers there
// have seen the same events.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QThread>
#include <chrono>
#include <functional>

#include "app/toolkit/PeerFilter.h"

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace velmora {

// The side of a ServerControl on its connection thread: it owns the
// listening socket and every connection, and enforces the limits. Its
// signals come on that thread; workers the control adopted connect to them
// there (directly) and may call closeConnection from there.
class ConnectionHost : public QObject {
  Q_OBJECT
 public:
  // Identifies one accepted connection for its whole life; never reused.
  using ConnectionId = quint64;

  // The most bytes taken from one connection in one data event. Bytes beyond
  // wait in the system's socket buffer (which slows the sender down).
  static constexpr qint64 kLargestArrival = 256 * 1024;
  static constexpr int kDefaultConnectionLimit = 16;
  static constexpr std::chrono::milliseconds kDefaultIdleTime{30000};

  // Where the host listens; a port of 0 when it does not.
  struct Listening {
    quint16 port = 0;
    QHostAddress address;
  };

  ConnectionHost();

  // Listens with the system's largest connection backlog, then reports
  // through listenDone.
  void listen(quint64 request, const QHostAddress& address, quint16 port);
  Listening listening() const;
  // Stops listening and drops every open connection.
  void close();
  // Drops a connection at once; unread bytes are discarded. False when it
  // was not open.
  bool closeConnection(ConnectionId connection);

  void setConnectionLimit(int limit) { connectionLimit_ = limit; }
  void setIdleTime(std::chrono::milliseconds idle);
  void setPeerFilter(PeerFilter filter) { peers_ = std::move(filter); }

 signals:
  // What came of listen(request, ...): the port and address listened on,
  // or the reason it failed.
  void listenDone(quint64 request, bool listens, quint16 port, const QHostAddress& address, const QString& reason);
  void connectionOpened(velmora::ConnectionHost::ConnectionId connection);
  // For the workers on this thread (connected directly); others get them
  // queued, after those workers.
  void connectionDataArrived(velmora::ConnectionHost::ConnectionId connection, const QByteArray& bytes);
  // Emitted before the socket is closed, so that whoever sees the close
  // from the peer's side has already been told.
  void connectionClosed(velmora::ConnectionHost::ConnectionId connection);
  void connectionTurnedAway(const QHostAddress& peer);

 private:
  struct Connection {
    QTcpSocket* socket;
    QTimer* idle;  // a child of the socket
  };

  void acceptConnections();
  bool takes(const QTcpSocket& socket) const;
  void readFrom(ConnectionId connection, QTcpSocket* socket);
  void forget(ConnectionId connection);

  QTcpServer* server_;
  QHash<ConnectionId, Connection> connections_;
  ConnectionId nextConnection_ = 1;
  int connectionLimit_ = kDefaultConnectionLimit;
  std::chrono::milliseconds idleTime_ = kDefaultIdleTime;
  PeerFilter peers_;
};

// Call its functions from the thread that made it; none of them waits.
class ServerControl : public QObject {
  Q_OBJECT
 public:
  using ConnectionId = ConnectionHost::ConnectionId;

  static constexpr int kDefaultConnectionLimit = ConnectionHost::kDefaultConnectionLimit;
  static constexpr std::chrono::milliseconds kDefaultIdleTime = ConnectionHost::kDefaultIdleTime;
  static constexpr qint64 kLargestArrival = ConnectionHost::kLargestArrival;

  explicit ServerControl(quint16 port, QObject* parent = nullptr);
  // Drops every connection and ends the connection thread, deleting the
  // host and the workers adopted there.
  ~ServerControl() override;

  quint16 port() const { return port_; }
  // The port the next listen uses; 0 lets the system pick a free one.
  void setPort(quint16 port) { port_ = port; }
  // Starts listening on the control's port with the system's largest
  // connection backlog. What came of it follows: listening with the port,
  // or listenFailed with the reason (the port is taken). A later listen or
  // close makes an earlier listen's outcome moot: it is not reported.
  void listen(const QHostAddress& address = QHostAddress::Any);
  // The same on the address given as text ("127.0.0.1", "::1"); empty text
  // means every local address. Text that is no address closes the control
  // and fails the listen at once (listenFailed before it returns).
  void listen(const QString& address);
  // As last reported by the connection thread.
  bool isListening() const { return listening_.port != 0; }
  // The port actually listened on (useful with port 0), 0 when not listening.
  quint16 listeningPort() const { return listening_.port; }
  // The local address listened on; null when not listening.
  QHostAddress listeningAddress() const { return listening_.address; }
  // The reason the last listen failed; empty after a successful one.
  const QString& listenError() const { return listenError_; }
  // Stops listening (as far as this thread is concerned, at once) and drops
  // every open connection on the connection thread: connectionClosed follows
  // for each.
  void close();

  // Limits for the connections accepted from now on (the idle time also for
  // those open).
  void setConnectionLimit(int limit);
  void setIdleTime(std::chrono::milliseconds idle);
  void setPeerFilter(PeerFilter filter);
  // Drops a connection on the connection thread; unread bytes are discarded
  // and no further data events come from it. connectionClosed follows (when
  // it was open).
  void closeConnection(ConnectionId connection);

  // Moves worker (an object without a parent) to the connection thread,
  // where it may connect to host()'s signals directly; it is deleted there
  // when the control ends.
  void adopt(QObject* worker);
  // Lives on the connection thread: connect to it, never call it from here.
  ConnectionHost& host() { return *host_; }

 signals:
  void listening(quint16 port);
  void listenFailed(const QString& reason);
  void connectionOpened(velmora::ServerControl::ConnectionId connection);
  // The connection ended (closed by its sender, dropped, or the control
  // closed); its id is not used again.
  void connectionClosed(velmora::ServerControl::ConnectionId connection);
  // A connection was closed as it was accepted: too many open, or a peer the
  // filter does not allow.
  void connectionTurnedAway(const QHostAddress& peer);

 private:
  void failListen(const QString& reason);
  void listened(quint64 request, bool listens, quint16 port, const QHostAddress& address, const QString& reason);
  // Runs work on the connection thread, later; returns at once.
  void onConnectionThread(std::function<void(ConnectionHost&)> work);

  quint16 port_;
  QThread thread_;
  ConnectionHost* host_;
  ConnectionHost::Listening listening_;
  QString listenError_;
  // Numbers the listens and closes asked for: only the outcome of the
  // latest is taken.
  quint64 asked_ = 0;
};

}  // namespace velmora
