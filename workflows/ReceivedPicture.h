#pragma once
// The bytes that pictures from the port hold, counted against one cap: the
// unfinished pictures on the connection thread, and the finished ones until
// the window takes them for a search (waiting in a queued event or in the
// search queue). What would pass the cap is refused, so a sender that is
// faster than the searches cannot make the program hold more.
#include <atomic>
#include <cstddef>
#include <memory>

#include "text/Text.h"

namespace velmora {

// Thread-safe: the connection thread takes bytes, whichever thread lets a
// picture go gives them back.
class PictureBudget {
 public:
  explicit PictureBudget(std::size_t limit) : limit_(limit) {}

  // Counts bytes more as held; false, counting nothing, when that would pass
  // the limit.
  bool take(std::size_t bytes);
  void giveBack(std::size_t bytes) { held_.fetch_sub(bytes); }

  std::size_t held() const { return held_.load(); }
  std::size_t limit() const { return limit_; }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> held_{0};
};

// A finished picture and its bytes counted in a budget: they are given back
// when the picture is taken out or the object ends, whichever comes first.
class ReceivedPicture {
 public:
  // picture.size() bytes must already be taken from budget.
  ReceivedPicture(Bytes picture, std::shared_ptr<PictureBudget> budget)
      : picture_(std::move(picture)), budget_(std::move(budget)) {}
  ReceivedPicture(ReceivedPicture&& other) noexcept = default;
  ReceivedPicture& operator=(ReceivedPicture&& other) noexcept;
  ~ReceivedPicture() { release(); }

  const Bytes& bytes() const { return picture_; }
  // The picture's bytes, no longer counted.
  Bytes take();

 private:
  void release();

  Bytes picture_;
  std::shared_ptr<PictureBudget> budget_;  // null once released
};

}  // namespace velmora
