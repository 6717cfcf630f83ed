// HEIF and HEIC through libheif: the file's primary picture, with the
// rotation, mirroring and cropping the file gives it applied by the library.
// Those transformations are what stands a HEIF picture upright; the Exif
// block such a file may also carry describes the same turn and is not
// applied again. libheif hands over the whole picture, so its size is refused
// beyond kMaxHeifPixels before the codec starts.
#include <libheif/heif.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/face/FormatDecoders.h"

namespace velmora::engine {
namespace {

Failure heifFailure(const heif_error& error) {
  // libheif refuses a declared size beyond the limit set below itself.
  if (error.subcode == heif_suberror_Security_limit_exceeded) return Failure{kTooLarge};
  return Failure{std::string("HEIF: ") + (error.message != nullptr ? error.message : "cannot be decoded")};
}

struct ContextDeleter {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

}  // namespace

Result<DecodedPicture> decodeHeif(std::span<const std::uint8_t> bytes, long maxPixels) {
  const std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
  if (!context) return Failure{"HEIF: out of memory"};
  // Tiles are decoded on this thread, under its limits, and no picture the
  // engine would refuse is taken in.
  heif_context_set_max_decoding_threads(context.get(), 0);
  heif_context_set_maximum_image_size_limit(context.get(), 16384);
  heif_error error = heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr);
  if (error.code != heif_error_Ok) return heifFailure(error);

  heif_image_handle* primary = nullptr;
  error = heif_context_get_primary_image_handle(context.get(), &primary);
  if (error.code != heif_error_Ok) return heifFailure(error);
  const std::unique_ptr<heif_image_handle, HandleDeleter> handle(primary);
  const int declaredWidth = heif_image_handle_get_width(handle.get());
  const int declaredHeight = heif_image_handle_get_height(handle.get());
  if (declaredWidth <= 0 || declaredHeight <= 0) return Failure{"HEIF: bad picture size"};
  if (unusableSize(declaredWidth, declaredHeight) ||
      exceeds(declaredWidth, declaredHeight, PictureDecoder::kMaxHeifPixels))
    return Failure{kTooLarge};

  const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
  options->ignore_transformations = 0;
  options->convert_hdr_to_8bit = 1;
  options->strict_decoding = 1;  // damaged data is an error, not a picture with grey parts
  heif_image* decodedImage = nullptr;
  error =
      heif_decode_image(handle.get(), &decodedImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB, options.get());
  if (error.code != heif_error_Ok) return heifFailure(error);
  const std::unique_ptr<heif_image, ImageDeleter> image(decodedImage);

  const long width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const long height = heif_image_get_height(image.get(), heif_channel_interleaved);
  int stride = 0;
  const std::uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (pixels == nullptr || width <= 0 || height <= 0 || stride < width * 3) return Failure{"HEIF: no picture data"};

  BoxDownscaler shrink = shrinkingRows(width, height, maxPixels);
  for (long r = 0; r < height; ++r) shrink.addRow(pixels + static_cast<std::size_t>(r) * stride);
  return DecodedPicture{shrink.finish(), declaredWidth, declaredHeight};
}

}  // namespace velmora::engine
