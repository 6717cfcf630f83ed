// GIF through giflib: the first frame of the file, on the logical screen it
// is drawn on. Only that frame is read (never the whole file, as an
// animation can hold thousands); what the frame leaves uncovered or marks
// transparent is white.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/face/FormatDecoders.h"

namespace velmora::engine {
namespace {

// The read cursor giflib carries in UserData; gifRead only moves position forward by what it
// copied, so it never passes the end of bytes.
struct MemoryInput {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
};

extern "C" int gifRead(GifFileType* gif, GifByteType* out, int length) {
  auto* input = static_cast<MemoryInput*>(gif->UserData);
  // A negative length counts as zero, and a request past the end is cut to what remains: with 10
  // bytes left and 256 asked for, 10 are copied and 10 returned, then 0 on every later call.
  const std::size_t count =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), input->bytes.size() - input->position);
  std::memcpy(out, input->bytes.data() + input->position, count);
  input->position += count;
  return static_cast<int>(count);
}

// Closes through DGifCloseFile when the GifFile owner goes out of scope; the error code it reports
// is not looked at.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

// giflib's own text for the code when it has one, under a "GIF: " prefix.
Failure gifFailure(int code) {
  const char* text = GifErrorString(code);
  return Failure{std::string("GIF: ") + (text != nullptr ? text : "cannot be decoded")};
}

// The first frame's colour indices, rows in picture order.
struct Frame {
  GifImageDesc place{};
  const ColorMapObject* colours = nullptr;
  int transparent = NO_TRANSPARENT_COLOR;
  std::vector<GifByteType> indices;
};

// The order in which an interlaced frame's rows arrive: every eighth row
// from 0, every eighth from 4, every fourth from 2, every second from 1.
std::vector<long> rowOrder(long height, bool interlaced) {
  std::vector<long> order;
  order.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (long r = 0; r < height; ++r) order.push_back(r);
    return order;
  }
  static constexpr long kStart[] = {0, 4, 2, 1};
  static constexpr long kStep[] = {8, 8, 4, 2};
  // For height 10 interlaced this gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9: each row index once, in the
  // order DGifGetLine hands rows over.
  for (int pass = 0; pass < 4; ++pass)
    for (long r = kStart[pass]; r < height; r += kStep[pass]) order.push_back(r);
  return order;
}

Result<Frame> readFirstFrame(GifFileType* gif) {
  Frame frame;
  // Records are read one at a time until the first image; extensions before it are read through,
  // and any other record is skipped.
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return gifFailure(gif->Error);
    if (record == TERMINATE_RECORD_TYPE) return Failure{"GIF: no picture in the file"};
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* extension = nullptr;
      if (DGifGetExtension(gif, &code, &extension) == GIF_ERROR) return gifFailure(gif->Error);
      GraphicsControlBlock control;
      // A later graphics control block before the image overwrites the transparent index of an
      // earlier one.
      if (code == GRAPHICS_EXT_FUNC_CODE && extension != nullptr &&
          DGifExtensionToGCB(extension[0], extension + 1, &control) == GIF_OK)
        frame.transparent = control.TransparentColor;
      // The extension's remaining sub-blocks are read to the end so that the next record type is
      // read from the right place.
      while (extension != nullptr)
        if (DGifGetExtensionNext(gif, &extension) == GIF_ERROR) return gifFailure(gif->Error);
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return gifFailure(gif->Error);
    frame.place = gif->Image;
    // The frame's own colour table wins over the screen's global one; with neither, there is
    // nothing to map indices through.
    frame.colours = gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
    if (frame.colours == nullptr) return Failure{"GIF: no colour table"};
    const long width = frame.place.Width;
    const long height = frame.place.Height;
    if (width <= 0 || height <= 0) return Failure{"GIF: bad frame size"};
    // The frame's size is checked before width * height index bytes are allocated for it.
    if (exceeds(width, height, PictureDecoder::kMaxWholePixels)) return Failure{kTooLarge};
    frame.indices.resize(static_cast<std::size_t>(width * height));
    // The CPU budget starts with the rows and is checked before each one, so a long decode stops
    // between rows.
    const DecodeBudget budget;
    for (long r : rowOrder(height, frame.place.Interlace)) {
      if (budget.spent()) return Failure{DecodeBudget::kMessage};
      if (DGifGetLine(gif, frame.indices.data() + r * width, static_cast<int>(width)) == GIF_ERROR)
        return gifFailure(gif->Error);
    }
    // Returning here leaves the rest of the file (further frames) unread.
    return frame;
  }
}

// One row of the screen: the frame's pixels where it lies, white elsewhere.
void screenRow(const Frame& frame, long row, long screenWidth, std::uint8_t* rgb) {
  std::memset(rgb, 255, static_cast<std::size_t>(screenWidth) * 3);
  const long frameRow = row - frame.place.Top;
  if (frameRow < 0 || frameRow >= frame.place.Height) return;
  const GifByteType* indices = frame.indices.data() + frameRow * frame.place.Width;
  // The frame may reach past the screen's right edge; columns beyond screenWidth are dropped.
  const long end = std::min<long>(screenWidth, long{frame.place.Left} + frame.place.Width);
  for (long c = std::max<long>(0, frame.place.Left); c < end; ++c) {
    const int index = indices[c - frame.place.Left];
    if (index == frame.transparent) continue;
    // An index beyond the colour table's ColorCount is drawn black rather than read outside the
    // table.
    const GifColorType colour =
        index < frame.colours->ColorCount ? frame.colours->Colors[index] : GifColorType{0, 0, 0};
    rgb[3 * c] = colour.Red;
    rgb[3 * c + 1] = colour.Green;
    rgb[3 * c + 2] = colour.Blue;
  }
}

}  // namespace

Result<DecodedPicture> decodeGif(std::span<const std::uint8_t> bytes, long maxPixels) {
  MemoryInput input{bytes};
  int error = 0;
  const GifFile gif(DGifOpen(&input, gifRead, &error));
  if (!gif) return gifFailure(error);
  // The logical screen's size, not the frame's, sets the picture's size, so it is checked before
  // any frame is read.
  if (gif->SWidth <= 0 || gif->SHeight <= 0) return Failure{"GIF: bad picture size"};
  if (exceeds(gif->SWidth, gif->SHeight, PictureDecoder::kMaxWholePixels)) return Failure{kTooLarge};

  Result<Frame> frame = readFirstFrame(gif.get());
  if (!frame) return Failure{frame.error()};
  const long width = gif->SWidth;
  const long height = gif->SHeight;
  BoxDownscaler shrink = shrinkingRows(width, height, maxPixels);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  for (long r = 0; r < height; ++r) {
    screenRow(frame.value(), r, width, row.data());
    shrink.addRow(row.data());
  }
  // The picture is the shrunk one; the width and height given with it are the screen's size before
  // shrinking.
  return DecodedPicture{shrink.finish(), width, height};
}

}  // namespace velmora::engine
