#pragma once
// The decoders of the formats PictureDecoder reads through their own
// libraries (WebP, HEIF, TIFF, GIF), and the limits they share with it. Each
// takes the whole file in memory and the largest picture the caller wants,
// and returns the upright picture or why there is none; none of them throws.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <span>

#include "common/Result.h"
#include "engine/face/BoxDownscaler.h"
#include "engine/face/PictureDecoder.h"

namespace velmora::engine {

Result<DecodedPicture> decodeWebp(std::span<const std::uint8_t> bytes, long maxPixels);
Result<DecodedPicture> decodeHeif(std::span<const std::uint8_t> bytes, long maxPixels);
Result<DecodedPicture> decodeTiff(std::span<const std::uint8_t> bytes, long maxPixels);
Result<DecodedPicture> decodeGif(std::span<const std::uint8_t> bytes, long maxPixels);

inline constexpr const char* kTooLarge = "picture too large";

// Whether a picture of width x height holds more than limit pixels, without
// overflow for any pair of 32-bit sizes.
inline bool exceeds(std::uint64_t width, std::uint64_t height, std::uint64_t limit) {
  return width != 0 && height > limit / width;
}

// Whether a declared size is one no decoder should start on: a side of zero,
// a side longer than kMaxSide (one row would be large on its own), or more
// than kMaxSourcePixels in all.
inline bool unusableSize(std::uint64_t width, std::uint64_t height) {
  return width == 0 || height == 0 || width > PictureDecoder::kMaxSide || height > PictureDecoder::kMaxSide ||
         exceeds(width, height, PictureDecoder::kMaxSourcePixels);
}

// A decode's allowance of CPU time, counted on the decoding thread's own
// clock: work done, not time spent waiting for a busy machine.
class DecodeBudget {
 public:
  DecodeBudget() : end_(threadCpuTime() + PictureDecoder::kMaxDecodeCpuTime) {}
  bool spent() const { return threadCpuTime() > end_; }
  static constexpr const char* kMessage = "picture takes too long to decode";

 private:
  static std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  }
  std::chrono::nanoseconds end_;
};

// The picture a format's rows go into: rows of sourceWidth RGB pixels, shrunk
// by a whole factor as they arrive so that the result fits maxPixels.
inline BoxDownscaler shrinkingRows(long sourceWidth, long sourceHeight, long maxPixels) {
  return BoxDownscaler(sourceWidth, sourceHeight, BoxDownscaler::factorFor(sourceWidth, sourceHeight, maxPixels));
}

// A picture decoded whole, shrunk to fit maxPixels when it does not.
Picture shrunkToFit(Picture whole, long maxPixels);

}  // namespace velmora::engine
