#include "workflows/PictureReceiver.h"

#include <QTimer>
#include <string_view>
#include <utility>

namespace velmora {

// ---- PictureReceiver: on the thread that made the server control -------------

PictureReceiver::PictureReceiver(ServerControl& server, PictureHandler handler, Limits limits)
    : QObject(&server), handler_(std::move(handler)), assembly_(new FrameAssembly(limits)) {
  server.adopt(assembly_);
  // Each picture comes from the event loop, after the data event that
  // completed it has returned on the connection thread: the handler may run
  // a service request and show message boxes.
  connect(assembly_, &FrameAssembly::pictureComplete, this,
          [this](const std::shared_ptr<Bytes>& picture) { handler_(std::move(*picture)); });
  connect(assembly_, &FrameAssembly::frameRefused, this, &PictureReceiver::frameRefused);
  assembly_->listenTo(server.host());
}

std::size_t PictureReceiver::connectionsCollecting() const { return assembly_->connectionsCollecting(); }

std::size_t PictureReceiver::heldBytes() const { return assembly_->heldBytes(); }

// ---- FrameAssembly: on the connection thread -----------------------------------

void FrameAssembly::listenTo(ConnectionHost& host) {
  host_ = &host;
  connect(&host, &ConnectionHost::connectionDataArrived, this, &FrameAssembly::read, Qt::DirectConnection);
  connect(&host, &ConnectionHost::connectionClosed, this, &FrameAssembly::forget, Qt::DirectConnection);
}

void FrameAssembly::read(ConnectionId connection, const QByteArray& bytes) {
  assemble(connection, incomingOn(connection), bytes);
  count();
}

void FrameAssembly::assemble(ConnectionId connection, Incoming& incoming, const QByteArray& bytes) {
  switch (incoming.reader.read(std::string_view(bytes.constData(), std::size_t(bytes.size())))) {
    case PictureFrameReader::Outcome::Collecting:
      if (bytesHeldNow() > limits_.heldBytes) return refuse(connection, PictureReceiver::Refusal::tooManyBytes);
      return watchDeadline(incoming);
    case PictureFrameReader::Outcome::Complete:
      incoming.deadline->stop();
      return take(incoming.reader.takePicture());
    case PictureFrameReader::Outcome::Overflow:
      return refuse(connection, PictureReceiver::Refusal::oversizedFrame);
  }
}

FrameAssembly::Incoming& FrameAssembly::incomingOn(ConnectionId connection) {
  Incoming& incoming = incoming_[connection];
  if (!incoming.deadline) {
    incoming.deadline = new QTimer(this);
    incoming.deadline->setSingleShot(true);
    connect(incoming.deadline, &QTimer::timeout, this,
            [this, connection] { refuse(connection, PictureReceiver::Refusal::tooSlow); });
  }
  return incoming;
}

// The deadline counts from a frame's first byte: it starts with the frame
// and is not moved by the bytes that follow.
void FrameAssembly::watchDeadline(Incoming& incoming) {
  if (!incoming.reader.inFrame()) incoming.deadline->stop();
  else if (!incoming.deadline->isActive()) incoming.deadline->start(limits_.frameDeadline);
}

void FrameAssembly::take(Bytes picture) {
  if (picture.empty()) emit frameRefused(PictureReceiver::Refusal::emptyFrame);
  else emit pictureComplete(std::make_shared<Bytes>(std::move(picture)));
}

// The refusal is sent on before the connection closes, so that whoever
// sees the close has heard of the refusal first.
void FrameAssembly::refuse(ConnectionId connection, PictureReceiver::Refusal refusal) {
  emit frameRefused(refusal);
  forget(connection);
  host_->closeConnection(connection);
}

// The bytes of an unfinished frame are freed here, on the connection thread.
void FrameAssembly::forget(ConnectionId connection) {
  const auto incoming = incoming_.find(connection);
  if (incoming == incoming_.end()) return;
  // The timer may be the one whose timeout is being delivered right now.
  incoming->second.deadline->stop();
  incoming->second.deadline->deleteLater();
  incoming_.erase(incoming);
  count();
}

std::size_t FrameAssembly::bytesHeldNow() const {
  std::size_t held = 0;
  for (const auto& [connection, incoming] : incoming_) held += incoming.reader.collected();
  return held;
}

void FrameAssembly::count() {
  std::size_t collecting = 0;
  for (const auto& [connection, incoming] : incoming_) collecting += incoming.reader.collected() > 0 ? 1 : 0;
  collecting_ = collecting;
  held_ = bytesHeldNow();
}

}  // namespace velmora
