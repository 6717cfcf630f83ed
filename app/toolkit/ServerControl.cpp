/*
 * Runs a receive-only TCP server split across two threads. ConnectionHost lives on a thread of its
 * own. It accepts sockets, enforces the connection limit, the peer filter and the idle timers, and
 * emits each read's bytes with a per-connection id. ServerControl, on the thread that made it,
 * posts every request to the host as a queued lambda and never waits, while the host's outcomes
 * come back as queued signals. The counter asked_ numbers every listen and close, and only the
 * outcome of the latest listen is recorded and reported.
 */
#include "app/toolkit/ServerControl.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace velmora {

// ---- ConnectionHost: on the connection thread ---------------------------------

ConnectionHost::ConnectionHost() : server_(new QTcpServer(this)) {
  connect(server_, &QTcpServer::newConnection, this, &ConnectionHost::acceptConnections);
}

void ConnectionHost::listen(quint64 request, const QHostAddress& address, quint16 port) {
  // The kernel caps the backlog at its own maximum (somaxconn).
  server_->setListenBacklogSize(SOMAXCONN);
  const bool listens = server_->listen(address, port);
  // Reading the address and port back after listen means a requested port of 0 reports the port
  // the system picked; on failure listening() gives port 0 and a null address.
  const Listening now = listening();
  emit listenDone(request, listens, now.port, now.address, listens ? QString() : server_->errorString());
}

ConnectionHost::Listening ConnectionHost::listening() const {
  if (!server_->isListening()) return {};
  return {server_->serverPort(), server_->serverAddress()};
}

void ConnectionHost::close() {
  server_->close();
  // The keys are copied first because closeConnection erases from connections_ while the loop
  // runs.
  const QList<ConnectionId> open = connections_.keys();
  for (ConnectionId connection : open) closeConnection(connection);
}

void ConnectionHost::setIdleTime(std::chrono::milliseconds idle) {
  idleTime_ = idle;
  // Restarting every open connection's timer applies the new idle time at once, counted from now.
  for (const Connection& open : std::as_const(connections_)) open.idle->start(idleTime_);
}

void ConnectionHost::acceptConnections() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    // A turned-away socket never enters connections_ and gets no id, so neither connectionOpened
    // nor connectionClosed is emitted for it.
    if (!takes(*socket)) {
      emit connectionTurnedAway(socket->peerAddress());
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Ids start at 1 and only grow, so a closed connection's id is not handed out again.
    const ConnectionId connection = nextConnection_++;
    socket->setReadBufferSize(kLargestArrival);
    // The timer is the socket's child, so deleting the socket deletes the timer too.
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, this, [this, connection] { closeConnection(connection); });
    idle->start(idleTime_);
    // The entry exists before connectionOpened is emitted and before readyRead is connected.
    connections_.insert(connection, {socket, idle});
    emit connectionOpened(connection);
    connect(socket, &QTcpSocket::readyRead, this, [this, connection, socket] { readFrom(connection, socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, connection] { forget(connection); });
  }
}

bool ConnectionHost::takes(const QTcpSocket& socket) const {
  // With the default limit of 16, a socket arriving while 16 are open is turned away.
  return connections_.size() < connectionLimit_ && peers_.allows(socket.peerAddress());
}

void ConnectionHost::readFrom(ConnectionId connection, QTcpSocket* socket) {
  const QByteArray bytes = socket->readAll();
  // readFrom runs both from readyRead and from forget; an empty read emits nothing and leaves the
  // idle timer as it is.
  if (bytes.isEmpty()) return;
  const auto open = connections_.constFind(connection);
  if (open != connections_.cend()) open->idle->start(idleTime_);
  emit connectionDataArrived(connection, bytes);
}

// The sender closed: bytes still waiting are delivered before the close.
void ConnectionHost::forget(ConnectionId connection) {
  const auto open = connections_.constFind(connection);
  if (open == connections_.cend()) return;
  // Bytes still buffered are emitted before connectionClosed, so receivers see the last data
  // first.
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
  // Cutting the socket's connections to the host keeps abort from reaching forget or readFrom for
  // an entry already erased.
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
  // The host is deleted on the connection thread once that thread's event loop has finished.
  connect(&thread_, &QThread::finished, host_, &QObject::deleteLater);
  connect(host_, &ConnectionHost::listenDone, this, &ServerControl::listened);
  connect(host_, &ConnectionHost::connectionOpened, this, &ServerControl::connectionOpened);
  connect(host_, &ConnectionHost::connectionClosed, this, &ServerControl::connectionClosed);
  connect(host_, &ConnectionHost::connectionTurnedAway, this, &ServerControl::connectionTurnedAway);
  // Runs on the new thread, before its event loop.
  connect(&thread_, &QThread::started, [] { ::setpriority(PRIO_PROCESS, ::gettid(), kConnectionThreadNice); });
  thread_.start();
}

// The host only ever does short steps, so ending its thread is quick.
ServerControl::~ServerControl() {
  // Once destruction starts, no host signal is connected to this control any more.
  host_->disconnect(this);
  thread_.quit();
  thread_.wait();
}

void ServerControl::onConnectionThread(std::function<void(ConnectionHost&)> work) {
  // The functor is invoked on host_'s thread, the connection thread, so the call is queued there
  // and returns at once.
  QMetaObject::invokeMethod(host_, [host = host_, work = std::move(work)] { work(*host); });
}

void ServerControl::listen(const QHostAddress& address) {
  // Example: listen takes number 1, then close takes 2. When the outcome of listen 1 arrives,
  // listened sees 1 != 2 and drops it.
  const quint64 request = ++asked_;
  onConnectionThread([request, address, port = port_](ConnectionHost& host) { host.listen(request, address, port); });
}

void ServerControl::listen(const QString& address) {
  // Text that trims to nothing listens on QHostAddress::Any.
  if (address.trimmed().isEmpty()) return listen(QHostAddress::Any);
  const QHostAddress parsed(address.trimmed());
  if (!parsed.isNull()) return listen(parsed);
  // close raises asked_, so any pending outcome of an earlier listen is dropped.
  close();  // what listened before, or was about to, stops
  failListen(QStringLiteral("\"%1\" is no address to listen on").arg(address));
}

void ServerControl::listened(quint64 request, bool listens, quint16 port, const QHostAddress& address,
                             const QString& reason) {
  if (request != asked_) return;
  // listening_ is also set on failure, where the host reported port 0 and a null address.
  listening_ = {port, address};
  if (!listens) return failListen(reason);
  listenError_.clear();
  emit listening(port);
}

void ServerControl::failListen(const QString& reason) {
  listenError_ = reason;
  emit listenFailed(reason);
}

void ServerControl::close() {
  // Raising asked_ without a new listen makes any pending listen outcome stale.
  ++asked_;
  listening_ = {};
  onConnectionThread([](ConnectionHost& host) { host.close(); });
}

void ServerControl::setConnectionLimit(int limit) {
  onConnectionThread([limit](ConnectionHost& host) { host.setConnectionLimit(limit); });
}

void ServerControl::setIdleTime(std::chrono::milliseconds idle) {
  onConnectionThread([idle](ConnectionHost& host) { host.setIdleTime(idle); });
}

void ServerControl::setPeerFilter(PeerFilter filter) {
  onConnectionThread([filter = std::move(filter)](ConnectionHost& host) { host.setPeerFilter(filter); });
}

void ServerControl::closeConnection(ConnectionId connection) {
  onConnectionThread([connection](ConnectionHost& host) { host.closeConnection(connection); });
}

void ServerControl::adopt(QObject* worker) {
  // The worker is deleted on the connection thread when that thread finishes, like the host.
  worker->moveToThread(&thread_);
  connect(&thread_, &QThread::finished, worker, &QObject::deleteLater);
}

}  // namespace velmora
