#include "workflows/PictureFrameReader.h"

#include <algorithm>
#include <utility>

namespace velmora {

PictureFrameReader::Outcome PictureFrameReader::read(std::string_view event) {
  if (event.starts_with(kStartMarker)) {
    buffer_.clear();
    event.remove_prefix(kStartMarker.size());
    atPictureStart_ = false;
  }
  reserveRoomFor(event.size());
  buffer_.append(event);
  if (atPictureStart_) dropStartMarker();
  if (buffer_.size() > kPictureLimit + kEndMarker.size()) {
    Bytes().swap(buffer_);
    atPictureStart_ = true;
    return Outcome::Overflow;
  }
  if (atPictureStart_ || !std::string_view(buffer_).ends_with(kEndMarker)) return Outcome::Collecting;
  buffer_.resize(buffer_.size() - kEndMarker.size());
  picture_ = std::move(buffer_);
  buffer_.clear();
  atPictureStart_ = true;
  return Outcome::Complete;
}

// Grows the buffer in bounded steps: by doubling up to kLargestGrowth, then
// by kLargestGrowth, never past the largest frame. A sender that stops
// halfway holds little more than the bytes it sent.
void PictureFrameReader::reserveRoomFor(std::size_t more) {
  constexpr std::size_t kLargestFrame = kPictureLimit + kEndMarker.size();
  const std::size_t needed = buffer_.size() + more;
  if (needed <= buffer_.capacity()) return;
  const std::size_t grown = buffer_.capacity() + std::min(buffer_.capacity(), kLargestGrowth);
  buffer_.reserve(std::max(needed, std::min(grown, kLargestFrame)));
}

Bytes PictureFrameReader::takePicture() { return std::exchange(picture_, Bytes()); }

// While the collected bytes could still be the beginning of a start marker,
// the picture has not started; once they cannot, a complete marker in front
// is dropped and the rest is the picture.
void PictureFrameReader::dropStartMarker() {
  if (buffer_.size() < kStartMarker.size() && kStartMarker.starts_with(buffer_)) return;
  if (std::string_view(buffer_).starts_with(kStartMarker)) buffer_.erase(0, kStartMarker.size());
  atPictureStart_ = false;
}

}  // namespace velmora
