// TIFF through libtiff: the first page, read through libtiff's RGBA reader a
// band of rows at a time (a strip or a row of tiles, whatever the file holds)
// and shrunk as the bands arrive. The rows are taken as stored and the
// Orientation tag applied afterwards, like a JPEG's Exif orientation.
// libtiff's messages go to this decode alone, never to a process-wide handler.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/face/ExifOrientation.h"
#include "engine/face/FormatDecoders.h"

namespace velmora::engine {
namespace {

// The largest single allocation libtiff may make for one file (strip and
// tile buffers, tag arrays), and the most raster one band may take.
constexpr tmsize_t kMaxTiffAllocation = 64 << 20;
constexpr std::size_t kMaxBandBytes = 16 << 20;

// The file, read from memory.
struct MemoryFile {
  std::span<const std::uint8_t> bytes;
  toff_t position = 0;
  std::string error;  // libtiff's first error message
};

MemoryFile& fileOf(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

extern "C" tmsize_t tiffRead(thandle_t handle, void* out, tmsize_t size) {
  MemoryFile& file = fileOf(handle);
  if (size <= 0 || file.position >= file.bytes.size()) return 0;
  const auto count = static_cast<tmsize_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(size), file.bytes.size() - file.position));
  std::memcpy(out, file.bytes.data() + file.position, static_cast<std::size_t>(count));
  file.position += static_cast<toff_t>(count);
  return count;
}

extern "C" tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return -1; }

extern "C" toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& file = fileOf(handle);
  const toff_t base = whence == SEEK_CUR ? file.position : whence == SEEK_END ? file.bytes.size() : 0;
  file.position = base + offset;
  return file.position;
}

extern "C" int tiffClose(thandle_t) { return 0; }
extern "C" toff_t tiffSize(thandle_t handle) { return fileOf(handle).bytes.size(); }

extern "C" int tiffMap(thandle_t handle, void** base, toff_t* size) {
  MemoryFile& file = fileOf(handle);
  *base = const_cast<std::uint8_t*>(file.bytes.data());
  *size = file.bytes.size();
  return 1;
}

extern "C" void tiffUnmap(thandle_t, void*, toff_t) {}

extern "C" int tiffError(TIFF*, void* handle, const char*, const char* format, va_list arguments) {
  MemoryFile& file = fileOf(handle);
  if (file.error.empty()) {
    char message[512];
    std::vsnprintf(message, sizeof message, format, arguments);
    file.error = message;
  }
  return 1;  // handled: no process-wide handler prints it
}

extern "C" int tiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

Failure tiffFailure(const MemoryFile& file, const char* fallback) {
  return Failure{std::string("TIFF: ") + (file.error.empty() ? fallback : file.error)};
}

// The packed ABGR pixels of one raster row as RGB.
void toRgb(const std::uint32_t* abgr, long width, std::uint8_t* rgb) {
  for (long c = 0; c < width; ++c) {
    rgb[3 * c] = static_cast<std::uint8_t>(TIFFGetR(abgr[c]));
    rgb[3 * c + 1] = static_cast<std::uint8_t>(TIFFGetG(abgr[c]));
    rgb[3 * c + 2] = static_cast<std::uint8_t>(TIFFGetB(abgr[c]));
  }
}

// Rows per band: the strip or tile height, so each is decoded once, unless
// that band would be too large to hold.
std::uint32_t bandRows(TIFF* tiff, std::uint32_t width, std::uint32_t height) {
  std::uint32_t rows = 0;
  if (TIFFIsTiled(tiff)) TIFFGetField(tiff, TIFFTAG_TILELENGTH, &rows);
  else TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
  const auto mostRows = static_cast<std::uint32_t>(std::max<std::size_t>(1, kMaxBandBytes / (4 * std::size_t{width})));
  return std::clamp<std::uint32_t>(rows, 1, std::min(mostRows, height));
}

}  // namespace

Result<DecodedPicture> decodeTiff(std::span<const std::uint8_t> bytes, long maxPixels) {
  MemoryFile file{bytes};
  const std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                                 TIFFOpenOptionsFree);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxTiffAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiffError, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiffWarning, &file);
  const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt(
      "picture", "r", &file, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap, tiffUnmap, options.get()));
  if (!tiff) return tiffFailure(file, "cannot be opened");

  std::uint32_t width = 0, height = 0;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  if (width == 0 || height == 0) return Failure{"TIFF: bad picture size"};
  if (unusableSize(width, height)) return Failure{kTooLarge};

  char message[1024] = {};
  TIFFRGBAImage image{};
  if (!TIFFRGBAImageOK(tiff.get(), message) || !TIFFRGBAImageBegin(&image, tiff.get(), 1, message))
    return Failure{std::string("TIFF: ") + message};
  // Rows as stored, top row first: the orientation is applied below.
  image.req_orientation = image.orientation;
  const int orientation = image.orientation;

  const std::uint32_t band = bandRows(tiff.get(), width, height);
  std::vector<std::uint32_t> raster(std::size_t{width} * band);
  std::vector<std::uint8_t> row(std::size_t{width} * 3);
  BoxDownscaler shrink = shrinkingRows(width, height, maxPixels);
  const DecodeBudget budget;
  bool complete = true;
  for (std::uint32_t top = 0; top < height && complete; top += band) {
    if (budget.spent()) {
      TIFFRGBAImageEnd(&image);
      return Failure{DecodeBudget::kMessage};
    }
    const std::uint32_t rows = std::min(band, height - top);
    image.row_offset = static_cast<int>(top);
    complete = TIFFRGBAImageGet(&image, raster.data(), width, rows) != 0;
    for (std::uint32_t r = 0; r < rows && complete; ++r) {
      toRgb(raster.data() + std::size_t{r} * width, width, row.data());
      shrink.addRow(row.data());
    }
  }
  TIFFRGBAImageEnd(&image);
  if (!complete) return tiffFailure(file, "damaged or truncated picture data");

  return DecodedPicture{orientUpright(shrink.finish(), orientation), width, height};
}

}  // namespace velmora::engine
