#include "workflows/PictureReceiver.h"

#include <QMetaObject>
#include <QTimer>
#include <string_view>
#include <utility>

namespace velmora {

PictureReceiver::PictureReceiver(ServerControl& server, PictureHandler handler, Limits limits)
    : QObject(&server), server_(server), handler_(std::move(handler)), limits_(limits) {
  connect(&server, &ServerControl::connectionDataArrived, this, &PictureReceiver::read);
  connect(&server, &ServerControl::connectionClosed, this, &PictureReceiver::forget);
}

std::size_t PictureReceiver::connectionsCollecting() const {
  std::size_t collecting = 0;
  for (const auto& [connection, incoming] : incoming_) collecting += incoming.reader.collected() > 0 ? 1 : 0;
  return collecting;
}

std::size_t PictureReceiver::heldBytes() const {
  std::size_t held = 0;
  for (const auto& [connection, incoming] : incoming_) held += incoming.reader.collected();
  return held;
}

void PictureReceiver::read(ServerControl::ConnectionId connection, const QByteArray& bytes) {
  Incoming& incoming = incomingOn(connection);
  switch (incoming.reader.read(std::string_view(bytes.constData(), std::size_t(bytes.size())))) {
    case PictureFrameReader::Outcome::Collecting:
      if (heldBytes() > limits_.heldBytes) return refuse(connection, Refusal::tooManyBytes);
      watchDeadline(incoming);
      break;
    case PictureFrameReader::Outcome::Complete:
      incoming.deadline->stop();
      take(incoming.reader.takePicture());
      break;
    case PictureFrameReader::Outcome::Overflow:
      return refuse(connection, Refusal::oversizedFrame);
  }
}

PictureReceiver::Incoming& PictureReceiver::incomingOn(ServerControl::ConnectionId connection) {
  Incoming& incoming = incoming_[connection];
  if (!incoming.deadline) {
    incoming.deadline = new QTimer(this);
    incoming.deadline->setSingleShot(true);
    connect(incoming.deadline, &QTimer::timeout, this, [this, connection] { refuse(connection, Refusal::tooSlow); });
  }
  return incoming;
}

// The deadline counts from a frame's first byte: it starts with the frame
// and is not moved by the bytes that follow.
void PictureReceiver::watchDeadline(Incoming& incoming) {
  if (!incoming.reader.inFrame()) incoming.deadline->stop();
  else if (!incoming.deadline->isActive()) incoming.deadline->start(limits_.frameDeadline);
}

void PictureReceiver::take(Bytes picture) {
  if (picture.empty()) {
    emit frameRefused(Refusal::emptyFrame);
    return;
  }
  handOn(std::move(picture));
}

void PictureReceiver::refuse(ServerControl::ConnectionId connection, Refusal refusal) {
  forget(connection);
  server_.closeConnection(connection);
  emit frameRefused(refusal);
}

void PictureReceiver::forget(ServerControl::ConnectionId connection) {
  const auto incoming = incoming_.find(connection);
  if (incoming == incoming_.end()) return;
  // The timer may be the one whose timeout is being delivered right now.
  incoming->second.deadline->stop();
  incoming->second.deadline->deleteLater();
  incoming_.erase(incoming);
}

// The handler runs a service request and may show message boxes; it runs
// from the event loop rather than inside the socket's data event, so that
// nothing of the connection is on the stack while it blocks or nests.
void PictureReceiver::handOn(Bytes picture) {
  QMetaObject::invokeMethod(
      this, [this, picture = std::move(picture)]() mutable { handler_(std::move(picture)); }, Qt::QueuedConnection);
}

}  // namespace velmora
