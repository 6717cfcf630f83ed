// The engine's picture decoder (JPEG, PNG, BMP, GIF, WebP, HEIF, TIFF): any
// bytes give a picture within the bound or a failure with a reason, never an
// exception, and a picture that decodes has pixels.
#include "engine/face/PictureDecoder.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velmora::engine::PictureDecoder;
  static const PictureDecoder decoder(250'000);
  const auto decoded = decoder.decode({data, size});
  if (decoded) {
    FUZZ_CHECK(decoded->picture.nr() > 0 && decoded->picture.nc() > 0);
    FUZZ_CHECK(decoded->picture.size() <= 250'000);
  } else {
    FUZZ_CHECK(!decoded.error().empty());
  }
  return 0;
}
