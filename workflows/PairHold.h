#pragma once
// What a batch holds of its pictures at once, so that a batch over large
// scans stays within a bounded amount of memory whatever the pacing allows.
// Pairs are counted against the pacing's limit (pairs in flight, and answers
// waiting for an earlier pair, each at most that many) and their bytes
// against kByteLimit:
// - a pair in flight holds its two pictures, their Base64 texts (4/3 of
//   them), the JSON body, the body in the service's encoding and the
//   transport's copy of it: 6.3 times the pictures' bytes, counted as
//   kCopiesInFlight times with the reply and its parse, until its answer is
//   back;
// - an answer waiting to be taken holds the two pictures once (they are shown
//   when it is taken).
// A pair is sent only while what it would add stays within the limit; when
// nothing is held it goes alone, whatever its size (a picture is at most
// kMaxMatchPictureBytes, so a lone pair stays within the limit too).
// Plain bookkeeping: no widgets, no threads; BatchRun tells it what happens.
#include <QtGlobal>

namespace velmora {

class PairHold {
 public:
  static constexpr qint64 kByteLimit = qint64{512} << 20;
  static constexpr int kCopiesInFlight = 7;

  PairHold(int pairLimit, qint64 byteLimit = kByteLimit) : pairLimit_(pairLimit), byteLimit_(byteLimit) {}

  // Whether a pair of pictureBytes (both pictures together, as the folder
  // listing found them) may be sent now.
  bool maySend(qint64 pictureBytes) const {
    if (inFlight_ >= pairLimit_ || waiting_ >= pairLimit_) return false;
    return heldBytes_ == 0 || heldBytes_ + inFlightBytes(pictureBytes) <= byteLimit_;
  }
  // A pair of pictureBytes went out.
  void sent(qint64 pictureBytes) {
    ++inFlight_;
    heldBytes_ += inFlightBytes(pictureBytes);
  }
  // The answer of a pair sent with sentBytes is back and waits to be taken,
  // holding heldBytes (the pictures as read).
  void answered(qint64 sentBytes, qint64 heldBytes) {
    landed(sentBytes);
    ++waiting_;
    heldBytes_ += heldBytes;
  }
  // The answer of a pair sent with sentBytes is back and dropped at once.
  void dropped(qint64 sentBytes) { landed(sentBytes); }
  // An answer placed without a request (a folder whose row has gone).
  void placed() { ++waiting_; }
  // A waiting answer holding heldBytes was taken or dropped.
  void taken(qint64 heldBytes) {
    --waiting_;
    heldBytes_ -= heldBytes;
  }

  int inFlight() const { return inFlight_; }
  int waiting() const { return waiting_; }
  qint64 heldBytes() const { return heldBytes_; }

 private:
  static qint64 inFlightBytes(qint64 pictureBytes) { return pictureBytes * kCopiesInFlight; }
  void landed(qint64 sentBytes) {
    --inFlight_;
    heldBytes_ -= inFlightBytes(sentBytes);
  }

  const int pairLimit_;
  const qint64 byteLimit_;
  int inFlight_ = 0;
  int waiting_ = 0;
  qint64 heldBytes_ = 0;
};

}  // namespace velmora
