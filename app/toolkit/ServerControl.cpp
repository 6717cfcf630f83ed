#include "app/toolkit/ServerControl.h"

#include <sys/socket.h>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace velmora {

ServerControl::ServerControl(quint16 port, QObject* parent)
    : QObject(parent), port_(port), server_(new QTcpServer(this)) {
  connect(server_, &QTcpServer::newConnection, this, &ServerControl::acceptConnections);
}

bool ServerControl::listen(const QHostAddress& address) {
  // The kernel caps the backlog at its own maximum (somaxconn).
  server_->setListenBacklogSize(SOMAXCONN);
  if (server_->listen(address, port_)) {
    listenError_.clear();
    return true;
  }
  return failListen(server_->errorString());
}

bool ServerControl::listen(const QString& address) {
  if (address.trimmed().isEmpty()) return listen(QHostAddress::Any);
  const QHostAddress parsed(address.trimmed());
  if (parsed.isNull()) return failListen(QStringLiteral("\"%1\" is no address to listen on").arg(address));
  return listen(parsed);
}

bool ServerControl::failListen(const QString& reason) {
  listenError_ = reason;
  emit listenFailed(listenError_);
  return false;
}

bool ServerControl::isListening() const { return server_->isListening(); }

quint16 ServerControl::listeningPort() const { return server_->isListening() ? server_->serverPort() : 0; }

QHostAddress ServerControl::listeningAddress() const {
  return server_->isListening() ? server_->serverAddress() : QHostAddress();
}

void ServerControl::close() {
  server_->close();
  const QList<ConnectionId> open = connections_.keys();
  for (ConnectionId connection : open) closeConnection(connection);
}

void ServerControl::setIdleTime(std::chrono::milliseconds idle) {
  idleTime_ = idle;
  for (const Connection& open : std::as_const(connections_)) open.idle->start(idleTime_);
}

void ServerControl::acceptConnections() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    if (!takes(*socket)) {
      const QHostAddress peer = socket->peerAddress();
      socket->abort();
      socket->deleteLater();
      emit connectionTurnedAway(peer);
      continue;
    }
    const ConnectionId connection = nextConnection_++;
    socket->setReadBufferSize(kLargestArrival);
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, this, [this, connection] { closeConnection(connection); });
    idle->start(idleTime_);
    connections_.insert(connection, {socket, idle});
    connect(socket, &QTcpSocket::readyRead, this, [this, connection, socket] { readFrom(connection, socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, connection] { forget(connection); });
  }
}

bool ServerControl::takes(const QTcpSocket& socket) const {
  return connections_.size() < connectionLimit_ && peers_.allows(socket.peerAddress());
}

void ServerControl::readFrom(ConnectionId connection, QTcpSocket* socket) {
  const QByteArray bytes = socket->readAll();
  if (bytes.isEmpty()) return;
  const auto open = connections_.constFind(connection);
  if (open != connections_.cend()) open->idle->start(idleTime_);
  emit dataArrived(bytes);
  emit connectionDataArrived(connection, bytes);
}

// The sender closed: bytes still waiting are delivered before the close.
void ServerControl::forget(ConnectionId connection) {
  const auto open = connections_.constFind(connection);
  if (open == connections_.cend()) return;
  readFrom(connection, open->socket);
  // A receiver may have dropped the connection while reading the last bytes.
  if (connections_.contains(connection)) closeConnection(connection);
}

void ServerControl::closeConnection(ConnectionId connection) {
  const auto open = connections_.find(connection);
  if (open == connections_.end()) return;
  QTcpSocket* socket = open->socket;
  open->idle->stop();
  connections_.erase(open);
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
  emit connectionClosed(connection);
}

}  // namespace velmora
