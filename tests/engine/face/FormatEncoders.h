#pragma once
// Pictures in the formats read through their own libraries (WebP, HEIF,
// TIFF, GIF), written in memory with those libraries' encoders, for the
// decoder's tests and the decode benchmark.
#include <vector>

#include "PictureFiles.h"

namespace velmora::engine::testing {

// An Exif block (a big-endian TIFF block with one Orientation entry), with or
// without the "Exif\0\0" header a JPEG's APP1 marker starts with.
Bytes exifBlock(int orientation, bool withHeader);

struct WebpOptions {
  bool lossless = false;
  int exifOrientation = 0;  // 0: no EXIF chunk
};
Bytes encodeWebp(const Picture& picture, const WebpOptions& options = {});
// An animation of the frames, all of the first frame's size.
Bytes encodeAnimatedWebp(const std::vector<Picture>& frames);

struct HeifOptions {
  int orientation = 1;      // the rotation and mirroring the file records (irot/imir)
  int exifOrientation = 0;  // 0: no Exif block
  int primary = 0;          // which of the pictures is the primary one
};
// One HEVC-coded picture per entry of pictures (even sizes).
Bytes encodeHeif(const std::vector<Picture>& pictures, const HeifOptions& options = {});

struct TiffOptions {
  int compression = 8;  // COMPRESSION_ADOBE_DEFLATE; 1 none, 5 LZW, 7 JPEG
  int orientation = 1;
  long rowsPerStrip = 16;
};
// One page per picture.
Bytes encodeTiff(const std::vector<Picture>& pages, const TiffOptions& options = {});

// The frames in grey (256 grey levels, each pixel the mean of its red, green
// and blue), one GIF frame each.
Bytes encodeGif(const std::vector<Picture>& frames, bool interlaced = false);

}  // namespace velmora::engine::testing
