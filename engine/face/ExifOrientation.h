#pragma once
// The orientation a camera records in a picture's Exif block (tag 0x0112), and
// turning a decoded picture upright by it. Phone pictures are often stored
// sideways with this tag; a face on its side is not found by the detector.
#include <cstddef>
#include <cstdint>

#include "engine/face/Picture.h"

namespace velmora::engine {

// The orientation value 1..8 in an Exif block: the payload of a JPEG's APP1
// marker ("Exif\0\0" and a TIFF block) or of a WebP's EXIF chunk (the TIFF
// block, with or without that header); 1 (upright) when the block holds none
// or is malformed.
int exifOrientation(const std::uint8_t* block, std::size_t length);

// Turns a picture stored with the given orientation so that it stands upright.
Picture orientUpright(const Picture& stored, int orientation);

}  // namespace velmora::engine
