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
#include <QObject>
#include <chrono>
#include <cstddef>
#include <functional>
#include <unordered_map>

#include "app/toolkit/ServerControl.h"
#include "text/Text.h"
#include "workflows/PictureFrameReader.h"

class QTimer;

namespace velmora {

struct PictureReceiverLimits {
  // A frame must be complete this long after its first byte.
  std::chrono::milliseconds frameDeadline{10000};
  // Bytes of unfinished frames held for all connections together.
  std::size_t heldBytes = 64u * 1024 * 1024;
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

  // Listens to the server's data events for as long as both live; the
  // receiver is a child of the server.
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
  struct Incoming {
    PictureFrameReader reader;
    QTimer* deadline = nullptr;  // runs while a frame is under way
  };

  void read(ServerControl::ConnectionId connection, const QByteArray& bytes);
  Incoming& incomingOn(ServerControl::ConnectionId connection);
  void watchDeadline(Incoming& incoming);
  void take(Bytes picture);
  void refuse(ServerControl::ConnectionId connection, Refusal refusal);
  void forget(ServerControl::ConnectionId connection);
  void handOn(Bytes picture);

  ServerControl& server_;
  PictureHandler handler_;
  Limits limits_;
  std::unordered_map<ServerControl::ConnectionId, Incoming> incoming_;
};

}  // namespace velmora
