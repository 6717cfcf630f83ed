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
          [this](const std::shared_ptr<ReceivedPicture>& picture) { handler_(std::move(*picture)); });
  connect(assembly_, &FrameAssembly::frameRefused, this, &PictureReceiver::frameRefused);
  assembly_->listenTo(server.host());
}

// ---- FrameAssembly: on the connection thread -----------------------------------

FrameAssembly::~FrameAssembly() {
  for (const auto& [connection, incoming] : incoming_) limits_.heldBytes->giveBack(incoming.counted);
}

void FrameAssembly::listenTo(ConnectionHost& host) {
  host_ = &host;
  connect(&host, &ConnectionHost::connectionDataArrived, this, &FrameAssembly::read, Qt::DirectConnection);
  connect(&host, &ConnectionHost::connectionClosed, this, &FrameAssembly::forget, Qt::DirectConnection);
}

void FrameAssembly::read(ConnectionId connection, const QByteArray& bytes) {
  assemble(connection, incomingOn(connection), bytes);
}

void FrameAssembly::assemble(ConnectionId connection, Incoming& incoming, const QByteArray& bytes) {
  switch (incoming.reader.read(std::string_view(bytes.constData(), std::size_t(bytes.size())))) {
    case PictureFrameReader::Outcome::Collecting:
      if (!countAs(incoming, incoming.reader.collected()))
        return refuse(connection, PictureReceiver::Refusal::tooManyBytes);
      return watchDeadline(incoming);
    case PictureFrameReader::Outcome::Complete:
      incoming.deadline->stop();
      return take(connection, incoming);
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

// Brings what the budget counts for a connection to bytes; false, counting
// no more than before, when that would pass the budget's limit.
bool FrameAssembly::countAs(Incoming& incoming, std::size_t bytes) {
  if (bytes > incoming.counted && !limits_.heldBytes->take(bytes - incoming.counted)) return false;
  if (bytes < incoming.counted) limits_.heldBytes->giveBack(incoming.counted - bytes);
  incoming.counted = bytes;
  return true;
}

// A finished picture stays counted while it crosses to the receiver's thread
// and after: its ReceivedPicture gives the bytes back.
void FrameAssembly::take(ConnectionId connection, Incoming& incoming) {
  Bytes picture = incoming.reader.takePicture();
  if (!countAs(incoming, picture.size())) return refuse(connection, PictureReceiver::Refusal::tooManyBytes);
  incoming.counted = 0;
  if (picture.empty()) emit frameRefused(PictureReceiver::Refusal::emptyFrame);
  else emit pictureComplete(std::make_shared<ReceivedPicture>(std::move(picture), limits_.heldBytes));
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
  limits_.heldBytes->giveBack(incoming->second.counted);
  incoming_.erase(incoming);
}

}  // namespace velmora
