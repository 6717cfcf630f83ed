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
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <chrono>

#include "app/toolkit/PeerFilter.h"

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace velmora {

class ServerControl : public QObject {
  Q_OBJECT
 public:
  // Identifies one accepted connection for its whole life; never reused.
  using ConnectionId = quint64;

  static constexpr int kDefaultConnectionLimit = 16;
  static constexpr std::chrono::milliseconds kDefaultIdleTime{30000};
  // The most bytes taken from one connection in one data event. Bytes beyond
  // wait in the system's socket buffer (which slows the sender down), so that
  // one pass of the event loop over many busy connections stays short.
  static constexpr qint64 kLargestArrival = 256 * 1024;

  explicit ServerControl(quint16 port, QObject* parent = nullptr);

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
  bool isListening() const;
  // The port actually listened on (useful with port 0), 0 when not listening.
  quint16 listeningPort() const;
  // The local address listened on; null when not listening.
  QHostAddress listeningAddress() const;
  // The reason the last listen failed; empty after a successful one.
  const QString& listenError() const { return listenError_; }
  // Stops listening and drops every open connection.
  void close();

  // The number of open connections.
  int connectionCount() const { return int(connections_.size()); }
  // Limits for the connections accepted from now on (the idle time also for
  // those open).
  void setConnectionLimit(int limit) { connectionLimit_ = limit; }
  void setIdleTime(std::chrono::milliseconds idle);
  void setPeerFilter(PeerFilter filter) { peers_ = std::move(filter); }
  // Drops a connection at once; unread bytes are discarded and no further
  // data events come from it. connectionClosed follows.
  void closeConnection(ConnectionId connection);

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

 private:
  struct Connection {
    QTcpSocket* socket;
    QTimer* idle;  // a child of the socket
  };

  void acceptConnections();
  bool takes(const QTcpSocket& socket) const;
  void readFrom(ConnectionId connection, QTcpSocket* socket);
  void forget(ConnectionId connection);
  bool failListen(const QString& reason);

  quint16 port_;
  QTcpServer* server_;
  QString listenError_;
  QHash<ConnectionId, Connection> connections_;
  ConnectionId nextConnection_ = 1;
  int connectionLimit_ = kDefaultConnectionLimit;
  std::chrono::milliseconds idleTime_ = kDefaultIdleTime;
  PeerFilter peers_;
};

}  // namespace velmora
