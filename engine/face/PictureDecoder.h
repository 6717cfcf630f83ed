#pragma once
// Decodes the bytes of a picture held in memory into RGB. The format is told
// by the bytes themselves (PictureFormat.h), never by a file name: JPEG, PNG,
// BMP, GIF, WebP, HEIF/HEIC and TIFF.
//
// Memory stays bounded whatever the picture claims to be: a picture larger
// than maxPixels (4 megapixels by default) is shrunk while it is decoded, so
// the full-size raster is never held. JPEG uses the decoder's own DCT scaling
// (1/8 steps), then whole-factor box averaging if that is not yet enough; PNG,
// TIFF and GIF are read a few rows at a time through box averaging; WebP is
// scaled by its own decoder. 4 megapixels (about 2450 x 1630) keeps a face
// that fills a tenth of the picture's width over 200 pixels wide, twice what
// the 150-pixel aligned chip takes, while a decoded picture stays at 12 MB.
// Pictures claiming more than kMaxSourcePixels, or a side longer than
// kMaxSide, are refused from their header, before any pixel is decoded, and
// the JPEG decoder's own working memory (large for progressive pictures) is
// capped at kMaxJpegWorkingBytes. Formats whose library hands over the whole
// picture at once are refused beyond a bound of their own: BMP (rare,
// uncompressed), an animated WebP's canvas and GIF beyond kMaxWholePixels,
// HEIF beyond kMaxHeifPixels (a 24-megapixel phone picture fits).
//
// Sizes are checked as the libraries read them from the header, without
// overflow; a zero size, or a BMP width with its sign bit set, is an error.
// Nothing decode() meets ends as an exception: whatever a library throws is
// returned as a failure like any other bad picture.
//
// A JPEG, PNG, WebP, TIFF or GIF whose decoding would take more than
// kMaxDecodeCpuTime of CPU time is refused as too slow, so no picture of at
// most 64 MB ties a thread up for much longer than a second. HEIF cannot be
// stopped once its codec runs (in threads of its own); its pixel bound is
// what bounds its time: about 70 ns of CPU a pixel, so 2 s at the bound.
//
// A truncated picture is an error, like bytes that are no picture: its missing
// part would be grey, and a face cut in half compares as someone else.
// Pictures stand upright: the Exif orientation of a JPEG or WebP and the
// Orientation tag of a TIFF are applied; a HEIF picture's own rotation and
// mirroring are applied by its library, and its Exif block, which should say
// the same, is not applied a second time. An animated GIF or WebP gives its
// first frame, a TIFF its first page, a HEIF file its primary picture.
//
// A PictureDecoder holds no state: one object may serve many threads at once.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "common/Result.h"
#include "engine/face/Picture.h"

namespace velmora::engine {

struct DecodedPicture {
  Picture picture;       // upright and at most maxPixels
  long sourceWidth = 0;  // the size the file declares (before orientation)
  long sourceHeight = 0;
};

class PictureDecoder {
 public:
  static constexpr long kDefaultMaxPixels = 4'000'000;
  static constexpr long kMaxSourcePixels = 16384L * 16384L;
  static constexpr long kMaxJpegWorkingBytes = 256L * 1024 * 1024;
  static constexpr long kMaxSide = 1L << 20;
  static constexpr long kMaxWholePixels = 16'000'000;
  static constexpr long kMaxBmpPixels = kMaxWholePixels;
  static constexpr long kMaxHeifPixels = 25'000'000;
  // CPU time one decode may take (a small file can claim a huge picture or
  // hold thousands of progressive scans), and the scans a JPEG may have; a
  // BMP is bounded by kMaxBmpPixels.
  static constexpr std::chrono::milliseconds kMaxDecodeCpuTime{1000};
  static constexpr int kMaxJpegScans = 100;

  explicit PictureDecoder(long maxPixels = kDefaultMaxPixels) : maxPixels_(maxPixels) {}

  // The picture, or a failure saying why the bytes give none.
  Result<DecodedPicture> decode(std::span<const std::uint8_t> bytes) const;

 private:
  Result<DecodedPicture> decodeJpeg(std::span<const std::uint8_t> bytes) const;
  Result<DecodedPicture> decodePng(std::span<const std::uint8_t> bytes) const;
  Result<DecodedPicture> decodeBmp(std::span<const std::uint8_t> bytes) const;

  long maxPixels_;
};

}  // namespace velmora::engine
