#pragma once
// A receive-only TCP server control. Each time bytes wait on one of its
// connections, dataArrived carries exactly those bytes (no framing), and
// connectionDataArrived carries the same bytes with the connection they came
// from, so that a receiver can keep what it collects apart per sender.
// Nothing is ever sent back; connections are closed by their senders, or
// dropped by the receiver with closeConnection.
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
// handed over with adopt and connects to host()'s signals. The control's own
// signals come on the thread that made it, after those workers have seen the
// same events; they are the way to follow the connections from there.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThread>
#include <chrono>
#include <functional>
#include <optional>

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

  // Listens with the system's largest connection backlog; the reason when
  // it cannot, nothing when it listens.
  std::optional<QString> listen(const QHostAddress& address, quint16 port);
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
  void connectionOpened(velmora::ConnectionHost::ConnectionId connection);
  // For the workers on this thread.
  void connectionDataArrived(velmora::ConnectionHost::ConnectionId connection, const QByteArray& bytes);
  // The same bytes once those workers have seen them.
  void dataPassedOn(velmora::ConnectionHost::ConnectionId connection, const QByteArray& bytes);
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

// Call its functions from the thread that made it.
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
  // connection backlog; false when the port is taken (listenFailed is then
  // emitted with the reason).
  bool listen(const QHostAddress& address = QHostAddress::Any);
  // The same on the address given as text ("127.0.0.1", "::1"); empty text
  // means every local address. Text that is no address fails the listen.
  bool listen(const QString& address);
  bool isListening() const { return listening_.port != 0; }
  // The port actually listened on (useful with port 0), 0 when not listening.
  quint16 listeningPort() const { return listening_.port; }
  // The local address listened on; null when not listening.
  QHostAddress listeningAddress() const { return listening_.address; }
  // The reason the last listen failed; empty after a successful one.
  const QString& listenError() const { return listenError_; }
  // Stops listening and drops every open connection (connectionClosed for
  // each before it returns).
  void close();

  // The number of open connections, as this thread has heard of them.
  int connectionCount() const { return int(open_.size()); }
  // Limits for the connections accepted from now on (the idle time also for
  // those open).
  void setConnectionLimit(int limit);
  void setIdleTime(std::chrono::milliseconds idle);
  void setPeerFilter(PeerFilter filter);
  // Drops a connection at once; unread bytes are discarded and no further
  // data events come from it. connectionClosed follows before it returns.
  void closeConnection(ConnectionId connection);

  // Moves worker (an object without a parent) to the connection thread,
  // where it may connect to host()'s signals directly; it is deleted there
  // when the control ends.
  void adopt(QObject* worker);
  // Lives on the connection thread: connect to it, never call it from here.
  ConnectionHost& host() { return *host_; }

 signals:
  void dataArrived(const QByteArray& bytes);
  void connectionDataArrived(velmora::ServerControl::ConnectionId connection, const QByteArray& bytes);
  // The connection ended (closed by its sender, dropped, or the control
  // closed); its id is not used again.
  void connectionClosed(velmora::ServerControl::ConnectionId connection);
  void listenFailed(const QString& reason);
  // A connection was closed as it was accepted: too many open, or a peer the
  // filter does not allow.
  void connectionTurnedAway(const QHostAddress& peer);

 protected:
  void connectNotify(const QMetaMethod& signal) override;

 private:
  bool failListen(const QString& reason);
  // Runs work on the connection thread and returns when it is done. The
  // host only ever does short steps, so the wait is short.
  void onConnectionThread(const std::function<void()>& work);
  void passOn(ConnectionId connection, const QByteArray& bytes);
  void closed(ConnectionId connection);

  quint16 port_;
  QThread thread_;
  ConnectionHost* host_;
  ConnectionHost::Listening listening_;
  QString listenError_;
  QSet<ConnectionId> open_;
  // The bytes are passed on to this thread only once someone listens here.
  QMetaObject::Connection passingOn_;
};

}  // namespace velmora
