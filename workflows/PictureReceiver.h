#pragma once
// The remote picture receiver: other programs hand the system pictures over
// TCP, each framed by "AAAA" and "BBBB". Every connection of the server
// control has its own PictureFrameReader, so two senders never mix their
// bytes. Each completed picture is handed on from the event loop, after the
// data event that completed it has returned, in the order the pictures
// completed. Nothing is ever sent back.
//
// Remote peers cannot exhaust the program through it: a frame must be
// complete within the frame deadline of its first byte, and the bytes held
// for unfinished frames of all connections together stay under a cap. A
// connection that breaks a limit is closed and its bytes dropped. What is
// refused (an empty frame, a frame too large, a limit broken) is reported by
// frameRefused, never shown in a box: the peer is not at the keyboard.
//
// The frames are put together by a FrameAssembly on the server control's
// connection thread, beside the sockets; only completed pictures and
// refusals cross to the receiver's thread, so a flood of bytes or of peers
// leaves the window responsive.
#include <QObject>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>

#include "app/toolkit/ServerControl.h"
#include "text/Text.h"
#include "workflows/PictureFrameReader.h"

class QTimer;

namespace velmora {

class FrameAssembly;

struct PictureReceiverLimits {
  // A frame must be complete this long after its first byte.
  std::chrono::milliseconds frameDeadline{10000};
  // Bytes of unfinished frames held for all connections together.
  std::size_t heldBytes = kPortHeldLimit;
};

class PictureReceiver : public QObject {
  Q_OBJECT
 public:
  using PictureHandler = std::function<void(Bytes picture)>;

  using Limits = PictureReceiverLimits;

  enum class Refusal {
    emptyFrame,      // "AAAABBBB": a frame without a picture
    oversizedFrame,  // a picture beyond PictureFrameReader::kPictureLimit
    tooManyBytes,    // the unfinished frames together would pass Limits::heldBytes
    tooSlow,         // the frame was not complete by its deadline
  };
  Q_ENUM(Refusal)

  // Listens to the server's connections for as long as both live; the
  // receiver is a child of the server, its frame assembly lives on the
  // server's connection thread until the server ends.
  PictureReceiver(ServerControl& server, PictureHandler handler, Limits limits = {});

  // Connections with bytes of an unfinished picture.
  std::size_t connectionsCollecting() const;
  // Bytes held for the unfinished pictures of every connection.
  std::size_t heldBytes() const;

 signals:
  // A frame was refused (and, unless it was merely empty, its connection
  // closed); the handler does not see it.
  void frameRefused(velmora::PictureReceiver::Refusal refusal);

 private:
  PictureHandler handler_;
  FrameAssembly* assembly_;  // owned by the server's connection thread
};

// Puts the frames of every connection together on the server control's
// connection thread, and keeps the receiver's limits there: each completed
// picture is emitted by pictureComplete (shared, so that crossing threads
// copies no bytes), each refusal by frameRefused before the connection is
// closed.
class FrameAssembly : public QObject {
  Q_OBJECT
 public:
  explicit FrameAssembly(PictureReceiverLimits limits) : limits_(limits) {}

  // Call once the assembly lives on the host's thread.
  void listenTo(ConnectionHost& host);

  // Readable from any thread.
  std::size_t connectionsCollecting() const { return collecting_; }
  std::size_t heldBytes() const { return held_; }

 signals:
  void pictureComplete(std::shared_ptr<velmora::Bytes> picture);
  void frameRefused(velmora::PictureReceiver::Refusal refusal);

 private:
  struct Incoming {
    PictureFrameReader reader;
    QTimer* deadline = nullptr;  // runs while a frame is under way
  };
  using ConnectionId = ConnectionHost::ConnectionId;

  void read(ConnectionId connection, const QByteArray& bytes);
  void assemble(ConnectionId connection, Incoming& incoming, const QByteArray& bytes);
  Incoming& incomingOn(ConnectionId connection);
  void watchDeadline(Incoming& incoming);
  void take(Bytes picture);
  void refuse(ConnectionId connection, PictureReceiver::Refusal refusal);
  void forget(ConnectionId connection);
  std::size_t bytesHeldNow() const;
  void count();

  ConnectionHost* host_ = nullptr;
  PictureReceiverLimits limits_;
  std::unordered_map<ConnectionId, Incoming> incoming_;
  std::atomic<std::size_t> collecting_{0};
  std::atomic<std::size_t> held_{0};
};

}  // namespace velmora
