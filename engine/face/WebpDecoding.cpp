// WebP through libwebp. A still picture is decoded a piece of the file at a
// time, so the CPU budget is looked at between pieces and a file that ends
// too soon is told from a finished one; libwebp scales while it decodes. An
// animation gives its first frame, composed on its canvas.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/face/ExifOrientation.h"
#include "engine/face/FormatDecoders.h"

namespace velmora::engine {
namespace {

// The amount of file handed to the decoder between two looks at the budget.
constexpr std::size_t kPieceBytes = 64 * 1024;

Failure webpFailure(const std::string& what) { return Failure{"WebP: " + what}; }

// Maps libwebp status codes to the text after "WebP: ". A decode still suspended after the loop in
// decodeStill has been given every byte, so it is reported as truncated.
std::string statusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "damaged data";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA:
    case VP8_STATUS_SUSPENDED:
      return "file is truncated";
    default:
      return "cannot be decoded";
  }
}

// The orientation in the file's EXIF chunk, 1 when it has none.
int webpOrientation(std::span<const std::uint8_t> bytes) {
  const WebPData data{bytes.data(), bytes.size()};
  const std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&data), WebPDemuxDelete);
  // A file that the demuxer cannot parse, or whose header carries no EXIF flag, gives 1 without
  // looking for a chunk.
  if (!demux || !(WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG)) return 1;
  WebPChunkIterator chunk;
  int orientation = 1;
  // Only the first EXIF chunk is read. Its iterator is released once exifOrientation has parsed
  // the bytes.
  if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
    orientation = exifOrientation(chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  return orientation;
}

Result<Picture> decodeStill(std::span<const std::uint8_t> bytes, const WebPBitstreamFeatures& features,
                            long maxPixels) {
  // The width and height round up under the downscaler's whole-number factor. For example, 1001 x
  // 601 with factor 2 gives 501 x 301, and libwebp is asked to scale straight to that size.
  const long factor = BoxDownscaler::factorFor(features.width, features.height, maxPixels);
  const long width = (features.width + factor - 1) / factor;
  const long height = (features.height + factor - 1) / factor;
  Picture picture(height, width);

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return webpFailure("library version mismatch");
  config.options.use_threads = 0;
  if (factor > 1) {
    config.options.use_scaling = 1;
    config.options.scaled_width = static_cast<int>(width);
    config.options.scaled_height = static_cast<int>(height);
  }
  config.output.colorspace = MODE_RGB;
  // libwebp writes into the Picture's own pixels as packed RGB with a stride of exactly width * 3.
  // This needs the Picture to store its rows one after the other from (0, 0).
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(&picture(0, 0));
  config.output.u.RGBA.stride = static_cast<int>(width * 3);
  config.output.u.RGBA.size = static_cast<std::size_t>(width * height * 3);

  // The incremental decoder starts with no data. Each WebPIUpdate call below passes the whole
  // prefix given so far, not only the new piece.
  const std::unique_ptr<WebPIDecoder, decltype(&WebPIDelete)> decoder(WebPIDecode(nullptr, 0, &config), WebPIDelete);
  if (!decoder) return webpFailure("out of memory");
  const DecodeBudget budget;
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  // The loop ends on any status other than SUSPENDED (OK or an error), or once every byte was
  // given. A file still wanting data after its last byte stays SUSPENDED and fails as truncated.
  for (std::size_t given = 0; status == VP8_STATUS_SUSPENDED && given < bytes.size();) {
    if (budget.spent()) return Failure{DecodeBudget::kMessage};
    given = std::min(bytes.size(), given + kPieceBytes);
    status = WebPIUpdate(decoder.get(), bytes.data(), given);
  }
  // With external memory this releases libwebp's own state only; the Picture keeps its pixels.
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return webpFailure(statusText(status));
  return picture;
}

// The first frame of an animation, on its canvas: parts of the canvas the
// frame leaves transparent are white.
Result<Picture> decodeFirstFrame(std::span<const std::uint8_t> bytes, long maxPixels) {
  const WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return webpFailure("library version mismatch");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> decoder(WebPAnimDecoderNew(&data, &options),
                                                                                   WebPAnimDecoderDelete);
  if (!decoder) return webpFailure("damaged or truncated animation");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) return webpFailure("damaged animation");
  // Unlike a still picture, the whole canvas is decoded at full size before shrinking. Its size is
  // therefore checked against the whole-picture limit before the first frame is decoded.
  if (exceeds(info.canvas_width, info.canvas_height, PictureDecoder::kMaxWholePixels)) return Failure{kTooLarge};
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  // canvas points into the decoder's memory and stays valid while decoder lives, which covers the
  // loop below.
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) return webpFailure("damaged or truncated animation");

  const long width = info.canvas_width;
  const long height = info.canvas_height;
  BoxDownscaler shrink = shrinkingRows(width, height, maxPixels);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  for (long r = 0; r < height; ++r) {
    const std::uint8_t* rgba = canvas + static_cast<std::size_t>(r * width) * 4;
    for (long c = 0; c < width; ++c) {
      const std::uint8_t* p = rgba + 4 * c;
      const unsigned alpha = p[3];
      for (int k = 0; k < 3; ++k)
        row[3 * c + k] = static_cast<std::uint8_t>((p[k] * alpha + 255 * (255 - alpha)) / 255);
    }
    shrink.addRow(row.data());
  }
  return shrink.finish();
}

}  // namespace

Result<DecodedPicture> decodeWebp(std::span<const std::uint8_t> bytes, long maxPixels) {
  WebPBitstreamFeatures features;
  // The features come from the header alone, so the size is checked before any pixel memory is
  // allocated.
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return webpFailure(statusText(status));
  if (unusableSize(features.width, features.height)) return Failure{kTooLarge};

  Result<Picture> stored =
      features.has_animation ? decodeFirstFrame(bytes, maxPixels) : decodeStill(bytes, features, maxPixels);
  if (!stored) return Failure{stored.error()};
  // The orientation is read from the EXIF chunk and applied to the decoded, possibly shrunk,
  // picture. The file's own width and height go with it.
  return DecodedPicture{orientUpright(stored.value(), webpOrientation(bytes)), features.width, features.height};
}

}  // namespace velmora::engine
