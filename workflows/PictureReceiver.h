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
// for the pictures of all connections together stay under a cap, counted in
// a PictureBudget: unfinished frames, and finished pictures until whoever
// the handler hands them to lets them go (ReceivedPicture). A connection
// that breaks a limit is closed and its bytes dropped. What is
// refused (an empty frame, a frame too large, a limit broken) is reported by
// frameRefused, never shown in a box: the peer is not at the keyboard.
//
// The frames are put together by a FrameAssembly on the server control's
// connection thread, beside the sockets; only completed pictures and
// refusals cross to the receiver's thread, so a flood of bytes or of peers
// leaves the window responsive.
#include <QObject>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>

#include "app/toolkit/ServerControl.h"
#include "text/Text.h"
#include "workflows/PictureFrameReader.h"
#include "workflows/PictureRules.h"
#include "workflows/ReceivedPicture.h"

class QTimer;

namespace velmora {

class FrameAssembly;

struct PictureReceiverLimits {
  // A frame must be complete this long after its first byte.
  std::chrono::milliseconds frameDeadline{10000};
  // Bytes held for the pictures of all connections together: unfinished
  // frames, and finished pictures not yet let go.
  std::shared_ptr<PictureBudget> heldBytes = std::make_shared<PictureBudget>(kPortHeldLimit);
};

class PictureReceiver : public QObject {
  Q_OBJECT
 public:
  // The picture's bytes stay counted in the budget until the handler, or
  // whoever it passes the picture to, takes them out or drops it.
  using PictureHandler = std::function<void(ReceivedPicture picture)>;

  using Limits = PictureReceiverLimits;

  enum class Refusal {
    emptyFrame,      // "AAAABBBB": a frame without a picture
    oversizedFrame,  // a picture beyond PictureFrameReader::kPictureLimit
    tooManyBytes,    // the pictures held together would pass Limits::heldBytes
    tooSlow,         // the frame was not complete by its deadline
  };
  Q_ENUM(Refusal)

  // Listens to the server's connections for as long as both live; the
  // receiver is a child of the server, its frame assembly lives on the
  // server's connection thread until the server ends.
  PictureReceiver(ServerControl& server, PictureHandler handler, Limits limits = {});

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
// copies no bytes; its bytes still counted), each refusal by frameRefused
// before the connection is closed.
class FrameAssembly : public QObject {
  Q_OBJECT
 public:
  explicit FrameAssembly(PictureReceiverLimits limits) : limits_(std::move(limits)) {}
  // Gives the bytes of unfinished frames back to the budget.
  ~FrameAssembly() override;

  // Call once the assembly lives on the host's thread.
  void listenTo(ConnectionHost& host);

 signals:
  void pictureComplete(std::shared_ptr<velmora::ReceivedPicture> picture);
  void frameRefused(velmora::PictureReceiver::Refusal refusal);

 private:
  struct Incoming {
    PictureFrameReader reader;
    QTimer* deadline = nullptr;  // runs while a frame is under way
    std::size_t counted = 0;     // of the reader's bytes, in the budget
  };
  using ConnectionId = ConnectionHost::ConnectionId;

  void read(ConnectionId connection, const QByteArray& bytes);
  void assemble(ConnectionId connection, Incoming& incoming, const QByteArray& bytes);
  Incoming& incomingOn(ConnectionId connection);
  void watchDeadline(Incoming& incoming);
  bool countAs(Incoming& incoming, std::size_t bytes);
  void take(ConnectionId connection, Incoming& incoming);
  void refuse(ConnectionId connection, PictureReceiver::Refusal refusal);
  void forget(ConnectionId connection);

  ConnectionHost* host_ = nullptr;
  PictureReceiverLimits limits_;
  std::unordered_map<ConnectionId, Incoming> incoming_;
};

}  // namespace velmora
