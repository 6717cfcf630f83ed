#include "app/toolkit/ServerControl.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QMetaMethod>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace velmora {

// ---- ConnectionHost: on the connection thread ---------------------------------

ConnectionHost::ConnectionHost() : server_(new QTcpServer(this)) {
  connect(server_, &QTcpServer::newConnection, this, &ConnectionHost::acceptConnections);
}

std::optional<QString> ConnectionHost::listen(const QHostAddress& address, quint16 port) {
  // The kernel caps the backlog at its own maximum (somaxconn).
  server_->setListenBacklogSize(SOMAXCONN);
  if (server_->listen(address, port)) return std::nullopt;
  return server_->errorString();
}

ConnectionHost::Listening ConnectionHost::listening() const {
  if (!server_->isListening()) return {};
  return {server_->serverPort(), server_->serverAddress()};
}

void ConnectionHost::close() {
  server_->close();
  const QList<ConnectionId> open = connections_.keys();
  for (ConnectionId connection : open) closeConnection(connection);
}

void ConnectionHost::setIdleTime(std::chrono::milliseconds idle) {
  idleTime_ = idle;
  for (const Connection& open : std::as_const(connections_)) open.idle->start(idleTime_);
}

void ConnectionHost::acceptConnections() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    if (!takes(*socket)) {
      emit connectionTurnedAway(socket->peerAddress());
      socket->abort();
      socket->deleteLater();
      continue;
    }
    const ConnectionId connection = nextConnection_++;
    socket->setReadBufferSize(kLargestArrival);
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, this, [this, connection] { closeConnection(connection); });
    idle->start(idleTime_);
    connections_.insert(connection, {socket, idle});
    emit connectionOpened(connection);
    connect(socket, &QTcpSocket::readyRead, this, [this, connection, socket] { readFrom(connection, socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, connection] { forget(connection); });
  }
}

bool ConnectionHost::takes(const QTcpSocket& socket) const {
  return connections_.size() < connectionLimit_ && peers_.allows(socket.peerAddress());
}

void ConnectionHost::readFrom(ConnectionId connection, QTcpSocket* socket) {
  const QByteArray bytes = socket->readAll();
  if (bytes.isEmpty()) return;
  const auto open = connections_.constFind(connection);
  if (open != connections_.cend()) open->idle->start(idleTime_);
  emit connectionDataArrived(connection, bytes);
  // A worker may have dropped the connection on these bytes.
  if (connections_.contains(connection)) emit dataPassedOn(connection, bytes);
}

// The sender closed: bytes still waiting are delivered before the close.
void ConnectionHost::forget(ConnectionId connection) {
  const auto open = connections_.constFind(connection);
  if (open == connections_.cend()) return;
  readFrom(connection, open->socket);
  closeConnection(connection);
}

bool ConnectionHost::closeConnection(ConnectionId connection) {
  const auto open = connections_.find(connection);
  if (open == connections_.end()) return false;
  QTcpSocket* socket = open->socket;
  open->idle->stop();
  connections_.erase(open);
  emit connectionClosed(connection);
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
  return true;
}

// ---- ServerControl: on the thread that made it ----------------------------------

namespace {
// The connection thread yields to the GUI thread when both want a core: a
// flood of bytes then slows the flood down, not the window.
constexpr int kConnectionThreadNice = 5;
}  // namespace

ServerControl::ServerControl(quint16 port, QObject* parent) : QObject(parent), port_(port), host_(new ConnectionHost) {
  thread_.setObjectName(QStringLiteral("connections:%1").arg(port));
  host_->moveToThread(&thread_);
  connect(&thread_, &QThread::finished, host_, &QObject::deleteLater);
  connect(host_, &ConnectionHost::connectionOpened, this,
          [this](ConnectionId connection) { open_.insert(connection); });
  connect(host_, &ConnectionHost::connectionClosed, this, &ServerControl::closed);
  connect(host_, &ConnectionHost::connectionTurnedAway, this, &ServerControl::connectionTurnedAway);
  // Runs on the new thread, before its event loop.
  connect(&thread_, &QThread::started, [] { ::setpriority(PRIO_PROCESS, ::gettid(), kConnectionThreadNice); });
  thread_.start();
}

ServerControl::~ServerControl() {
  host_->disconnect(this);
  thread_.quit();
  thread_.wait();
}

void ServerControl::onConnectionThread(const std::function<void()>& work) {
  QMetaObject::invokeMethod(host_, work, Qt::BlockingQueuedConnection);
}

bool ServerControl::listen(const QHostAddress& address) {
  std::optional<QString> failure;
  onConnectionThread([&] {
    failure = host_->listen(address, port_);
    listening_ = host_->listening();
  });
  if (failure) return failListen(*failure);
  listenError_.clear();
  return true;
}

bool ServerControl::listen(const QString& address) {
  if (address.trimmed().isEmpty()) return listen(QHostAddress::Any);
  const QHostAddress parsed(address.trimmed());
  if (parsed.isNull()) return failListen(QStringLiteral("\"%1\" is no address to listen on").arg(address));
  return listen(parsed);
}

bool ServerControl::failListen(const QString& reason) {
  listenError_ = reason;
  emit listenFailed(reason);
  return false;
}

void ServerControl::close() {
  onConnectionThread([this] { host_->close(); });
  listening_ = {};
  const QSet<ConnectionId> open = std::exchange(open_, {});
  for (ConnectionId connection : open) emit connectionClosed(connection);
}

void ServerControl::setConnectionLimit(int limit) {
  QMetaObject::invokeMethod(host_, [host = host_, limit] { host->setConnectionLimit(limit); });
}

void ServerControl::setIdleTime(std::chrono::milliseconds idle) {
  QMetaObject::invokeMethod(host_, [host = host_, idle] { host->setIdleTime(idle); });
}

void ServerControl::setPeerFilter(PeerFilter filter) {
  QMetaObject::invokeMethod(host_, [host = host_, filter = std::move(filter)] { host->setPeerFilter(filter); });
}

void ServerControl::closeConnection(ConnectionId connection) {
  onConnectionThread([this, connection] { host_->closeConnection(connection); });
  // The host's own notice of this close comes later and finds it gone.
  closed(connection);
}

void ServerControl::adopt(QObject* worker) {
  worker->moveToThread(&thread_);
  connect(&thread_, &QThread::finished, worker, &QObject::deleteLater);
}

void ServerControl::connectNotify(const QMetaMethod& signal) {
  const bool wantsBytes = signal == QMetaMethod::fromSignal(&ServerControl::dataArrived) ||
                          signal == QMetaMethod::fromSignal(&ServerControl::connectionDataArrived);
  if (wantsBytes && !passingOn_)
    passingOn_ = connect(host_, &ConnectionHost::dataPassedOn, this, &ServerControl::passOn);
}

void ServerControl::passOn(ConnectionId connection, const QByteArray& bytes) {
  if (!open_.contains(connection)) return;  // dropped from here meanwhile
  emit dataArrived(bytes);
  emit connectionDataArrived(connection, bytes);
}

void ServerControl::closed(ConnectionId connection) {
  if (open_.remove(connection)) emit connectionClosed(connection);
}

}  // namespace velmora
