/*
 * Builds the test chips: uniform colour, seeded noise, and a JPEG's centred square averaged down.
 * libjpeg decodes the whole picture to RGB. Its errors jump back into decodeJpeg, so a bad file
 * yields an empty picture. centreSquareChip then averages blocks of that picture into the chip.
 */
#include "TestChips.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <jpeglib.h>

namespace velmora::engine::testing {
namespace {

std::size_t chipBytes(int size) { return static_cast<std::size_t>(size) * size * 3; }

struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// The jpeg_error_mgr comes first, so the error pointer libjpeg hands back can be cast to the whole
// struct to reach the jump buffer.
struct JpegErrorExit {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Replaces libjpeg's default error exit, which ends the process, with a jump back to decodeJpeg's
// setjmp.
void jumpOnError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrorExit*>(info->err)->jump, 1); }

RgbPicture decodeJpeg(const std::filesystem::path& file) {
  std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!in) return {};
  jpeg_decompress_struct info{};
  JpegErrorExit error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jumpOnError;
  RgbPicture picture;
  // Control returns here on any libjpeg error; the decompressor is destroyed and an empty picture
  // returned, while the unique_ptr closes the file.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return {};
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, in.get());
  jpeg_read_header(&info, TRUE);
  // Set after reading the header, so a greyscale source also comes out as three bytes per pixel.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  picture.width = static_cast<int>(info.output_width);
  picture.height = static_cast<int>(info.output_height);
  picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = picture.rgb.data() + static_cast<std::size_t>(info.output_scanline) * picture.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return picture;
}

}  // namespace

FaceChip uniformChip(std::uint8_t red, std::uint8_t green, std::uint8_t blue, int size) {
  FaceChip chip;
  chip.size = size;
  chip.rgb.resize(chipBytes(size));
  for (std::size_t i = 0; i < chip.rgb.size(); i += 3) {
    chip.rgb[i] = red;
    chip.rgb[i + 1] = green;
    chip.rgb[i + 2] = blue;
  }
  return chip;
}

FaceChip noiseChip(std::uint32_t seed, int size) {
  // Seeded, so the same seed always gives the same chip to compare across runs and tools.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  FaceChip chip;
  chip.size = size;
  chip.rgb.resize(chipBytes(size));
  for (auto& value : chip.rgb) value = static_cast<std::uint8_t>(byte(random));
  return chip;
}

FaceChip centreSquareChip(const std::filesystem::path& jpegFile, int size) {
  const RgbPicture picture = decodeJpeg(jpegFile);
  const int side = std::min(picture.width, picture.height);
  // An undecodable file gives a 0 x 0 picture, so side 0 is below any positive size and the chip
  // comes back empty; a picture smaller than the chip does the same.
  if (side < size) return {};
  // Crops the longer axis evenly: a 640 x 480 picture gives side 480 and left 80.
  const int left = (picture.width - side) / 2;
  const int top = (picture.height - side) / 2;

  // Each chip pixel is the average of the source pixels its square covers.
  FaceChip chip;
  chip.size = size;
  chip.rgb.resize(chipBytes(size));
  for (int y = 0; y < size; ++y) {
    // Integer bounds split the side into size runs with no gap or overlap, each at least one pixel
    // since side >= size; for example, side 480 and size 150 give runs of 3 or 4 rows.
    const int y0 = top + y * side / size;
    const int y1 = top + (y + 1) * side / size;
    for (int x = 0; x < size; ++x) {
      const int x0 = left + x * side / size;
      const int x1 = left + (x + 1) * side / size;
      for (int c = 0; c < 3; ++c) {
        long sum = 0;
        for (int sy = y0; sy < y1; ++sy) {
          for (int sx = x0; sx < x1; ++sx)
            sum += picture.rgb[(static_cast<std::size_t>(sy) * picture.width + sx) * 3 + c];
        }
        const long count = static_cast<long>(y1 - y0) * (x1 - x0);
        // Adding half the count rounds the average to nearest; for example, a sum of 7 over 2
        // pixels gives 4.
        chip.rgb[(static_cast<std::size_t>(y) * size + x) * 3 + c] =
            static_cast<std::uint8_t>((sum + count / 2) / count);
      }
    }
  }
  return chip;
}

}  // namespace velmora::engine::testing
