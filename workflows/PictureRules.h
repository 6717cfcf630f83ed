#pragma once
// What the program takes for a picture, in one place: which file names are
// pictures, what the open dialog offers, and how many bytes a picture may
// have where it is read from a file or received on the port. Every part that
// applies one of these rules includes this header; none keeps a copy. It is
// plain C++, so that the port's framing (built without Qt for fuzzing) takes
// its limits from here too; the open dialog's filter built from the
// extensions is pictureDialogFilter() in PictureFiles.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vision/RequestLimits.h"

namespace velmora {

// File-name extensions of pictures, compared in any case, in the order the
// open dialog lists them.
inline constexpr std::array<std::u16string_view, 10> kPictureExtensions = {
    u"jpg", u"jpeg", u"png", u"bmp", u"gif", u"webp", u"heic", u"heif", u"tif", u"tiff"};

// A picture opened with a button for a request: files of this many bytes or
// more are refused (5000 units of 1024 bytes; the message says "5M").
inline constexpr std::int64_t kRequestPictureSizeLimit = 5000 * 1024;

// The largest picture the port takes; a larger one is refused and its
// connection closed.
inline constexpr std::size_t kPortPictureLimit = 16u * 1024 * 1024;
// The bytes the port's pictures may hold at once: unfinished ones, and
// finished ones that wait for the window to take them.
inline constexpr std::size_t kPortHeldLimit = 64u * 1024 * 1024;

// The largest picture file read to be shown in a picture box (the row
// preview, a dropped file): as large as a picture the port takes. A larger
// one is not read, so that a stray huge file costs nothing.
inline constexpr std::int64_t kShownPictureSizeLimit = std::int64_t(kPortPictureLimit);

// A picture of a batch pair: a larger one cannot travel in a match request
// (kMaxMatchPictureBytes of vision/RequestLimits.h) and is refused unread.
inline constexpr std::int64_t kBatchPictureSizeLimit = kMaxMatchPictureBytes;

}  // namespace velmora
