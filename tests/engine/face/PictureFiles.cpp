/*
 * Builds picture files in memory for tests. JPEG goes through libjpeg and PNG through libpng, each
 * fed one RGB row at a time by a RowSource, while BMP is written byte by byte. The Picture
 * overloads wrap a picture in a RowSource that copies its rows, so computed rows and whole
 * pictures take the same encoder path. For PNG, packRow turns each RGB row into the chosen colour
 * type and depth, and encodePng builds a palette that matches packRow's indices. Small helpers
 * give sample paths, crops, pastes, and plain or noisy pictures.
 */
#include "PictureFiles.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

#include <dlib/image_transforms.h>

namespace velmora::engine::testing {

namespace {

// The returned function holds a reference to picture, so it may only be called while that picture
// lives. Each call copies nc() * 3 bytes from the row's first pixel, which relies on a row's
// pixels lying side by side at three bytes each.
RowSource rowsOf(const Picture& picture) {
  return [&picture](long row, std::uint8_t* rgb) { std::memcpy(rgb, &picture(row, 0), picture.nc() * 3); };
}

// An APP1 payload: "Exif\0\0", a big-endian TIFF header, one IFD with the
// orientation tag.
Bytes exifWithOrientation(int orientation) {
  // The orientation is written as the low byte of a big-endian SHORT, so only 0 to 255 survive the
  // cast. The 12-byte IFD entry ends with its four-byte value field, and the final four zeros end
  // the IFD chain.
  return Bytes{'E',  'x',
               'i',  'f',
               0,    0,  // Exif header
               'M',  'M',
               0,    42,
               0,    0,
               0,    8,  // TIFF header, IFD0 at offset 8
               0,    1,  // one entry
               0x01, 0x12,
               0,    3,
               0,    0,
               0,    1,  // tag 0x0112, SHORT, count 1
               0,    static_cast<std::uint8_t>(orientation),
               0,    0,
               0,    0,
               0,    0};  // no next IFD
}

}  // namespace

Bytes encodeJpeg(long width, long height, const RowSource& rows, const JpegOptions& options) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // libjpeg's standard error handler ends the process on a fatal error rather than returning here.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest allocates the output buffer and sets size once compression finishes, so both are
  // read only after jpeg_finish_compress.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so the image fields must be set before it. Quality and
  // progression must come after it, or it would overwrite them.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, options.quality, TRUE);
  if (options.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  // libjpeg accepts markers only between jpeg_start_compress and the first scanline. JPEG_APP0 + 1
  // is the APP1 marker, where readers look for Exif.
  if (options.exifOrientation != 0) {
    const Bytes exif = exifWithOrientation(options.exifOrientation);
    jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  JSAMPROW pointer = row.data();
  for (long r = 0; r < height; ++r) {
    rows(r, row.data());
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // libjpeg allocated the buffer with malloc, so it is copied into Bytes and then released with
  // free.
  Bytes bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

Bytes encodeJpeg(const Picture& picture, const JpegOptions& options) {
  return encodeJpeg(picture.nc(), picture.nr(), rowsOf(picture), options);
}

namespace {

// libpng's write callback: png_get_io_ptr gives back the Bytes passed to png_set_write_fn, and
// each piece of output is appended to it.
extern "C" void appendToBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Output goes to memory, so a flush has nothing to do.
extern "C" void flushNothing(png_structp) {}

// Turns an RGB row into the samples of the requested PNG layout.
std::vector<std::uint8_t> packRow(const std::uint8_t* rgb, long width, const PngOptions& options) {
  std::vector<std::uint8_t> out;
  // At depth 16 each 8-bit value is written twice, making the big-endian sample value * 257, so
  // 255 becomes 65535 and full scale is kept.
  auto push = [&](std::uint8_t value) {
    out.push_back(value);
    if (options.bitDepth == 16) out.push_back(value);  // high byte then low byte
  };
  for (long x = 0; x < width; ++x) {
    const std::uint8_t r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
    // The weights sum to 1000, and the 500 rounds the result: white gives (255000 + 500) / 1000 =
    // 255, and pure red (255, 0, 0) gives 76745 / 1000 = 76.
    const std::uint8_t grey = static_cast<std::uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
    switch (options.colorType) {
      case PNG_COLOR_TYPE_GRAY:
        push(grey);
        break;
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        push(grey);
        push(255);
        break;
      case PNG_COLOR_TYPE_RGB:
        push(r);
        push(g);
        push(b);
        break;
      case PNG_COLOR_TYPE_RGB_ALPHA:
        push(r);
        push(g);
        push(b);
        push(255);
        break;
      case PNG_COLOR_TYPE_PALETTE:
        // The index keeps the top 3 bits of red, 3 of green and 2 of blue: (200, 100, 255) gives
        // 192 | 12 | 3 = 207.
        out.push_back(static_cast<std::uint8_t>(r >> 5 << 5 | g >> 5 << 2 | b >> 6));
        break;
    }
  }
  return out;
}

}  // namespace

Bytes encodePng(long width, long height, const RowSource& rows, const PngOptions& options) {
  Bytes bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back to this point, which turns them into a
  // std::runtime_error, so this must be set before any libpng call that can fail.
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("PNG writing failed");
  png_set_write_fn(png, &bytes, appendToBytes, flushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), options.bitDepth,
               options.colorType, options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette(256);
  if (options.colorType == PNG_COLOR_TYPE_PALETTE) {
    // 3-3-2 bits of red, green and blue, as packRow indexes them.
    for (int i = 0; i < 256; ++i) {
      // Entry i undoes packRow's packing with the dropped low bits set to zero: entry 207 is (192,
      // 96, 192).
      palette[i] = png_color{static_cast<png_byte>((i >> 5) << 5), static_cast<png_byte>(((i >> 2) & 7) << 5),
                             static_cast<png_byte>((i & 3) << 6)};
    }
    png_set_PLTE(png, info, palette.data(), 256);
  }
  // Level 1 is zlib's fastest setting.
  png_set_compression_level(png, 1);
  // png_write_info emits the signature, IHDR and PLTE, so every header field must be set before
  // it.
  png_write_info(png, info);

  // Interlaced pictures are written whole; the others row by row.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * 3);
  // png_write_image runs the Adam7 passes itself and reads every row through pointers, so all
  // packed rows must stay alive in all until it returns.
  if (options.interlaced) {
    std::vector<std::vector<std::uint8_t>> all;
    for (long r = 0; r < height; ++r) {
      rows(r, rgb.data());
      all.push_back(packRow(rgb.data(), width, options));
    }
    std::vector<png_bytep> pointers;
    for (auto& row : all) pointers.push_back(row.data());
    png_write_image(png, pointers.data());
  } else {
    for (long r = 0; r < height; ++r) {
      rows(r, rgb.data());
      std::vector<std::uint8_t> packed = packRow(rgb.data(), width, options);
      png_write_row(png, packed.data());
    }
  }
  // png_write_end adds the closing IEND chunk.
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

Bytes encodePng(const Picture& picture, const PngOptions& options) {
  return encodePng(picture.nc(), picture.nr(), rowsOf(picture), options);
}

Bytes pngHeaderOnly(long width, long height) {
  Bytes bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("PNG writing failed");
  png_set_write_fn(png, &bytes, appendToBytes, flushNothing);
  // This raises libpng's width and height caps to 0x7fffffff, the largest PNG dimension, so
  // png_set_IHDR accepts huge declared sizes.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The struct is destroyed right after png_write_info, so the bytes stop after IHDR, with no
  // image data and no IEND.
  png_destroy_write_struct(&png, &info);
  return bytes;
}

Bytes encodeBmp(const Picture& picture) {
  const std::uint32_t width = static_cast<std::uint32_t>(picture.nc());
  const std::uint32_t height = static_cast<std::uint32_t>(picture.nr());
  // Each BMP row is padded to a multiple of 4 bytes: width 5 needs 15 bytes, which round up to 18,
  // so 3 zero bytes follow.
  const std::uint32_t rowBytes = (width * 3 + 3) / 4 * 4;
  const std::uint32_t dataSize = rowBytes * height;
  Bytes out;
  auto u16 = [&](std::uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back(v >> 8 & 0xFF);
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  out.push_back('B');
  out.push_back('M');
  // 54 is the 14-byte file header plus the 40-byte info header, so pixel data starts at offset 54.
  u32(54 + dataSize);
  u32(0);
  u32(54);  // file header
  u32(40);
  u32(width);
  // A positive height means the rows are stored bottom-up, which is why the loop below starts at
  // the last row.
  u32(height);
  u16(1);
  u16(24);  // info header
  // Compression 0 means uncompressed. The fields after it are the data size, two resolution
  // fields, and two colour counts left at 0.
  u32(0);
  u32(dataSize);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  for (long r = picture.nr() - 1; r >= 0; --r) {  // bottom row first, BGR
    for (long c = 0; c < picture.nc(); ++c) {
      out.push_back(picture(r, c).blue);
      out.push_back(picture(r, c).green);
      out.push_back(picture(r, c).red);
    }
    for (std::uint32_t pad = width * 3; pad < rowBytes; ++pad) out.push_back(0);
  }
  return out;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A path that cannot be opened gives an empty Bytes rather than an error.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string samplePath(int number) {
  const std::string path = std::string(VELMORA_FACE_SAMPLES_DIR) + "/sample" + std::to_string(number) + ".jpg";
  // VELMORA_FACE_SAMPLES_DIR comes from the build. The path is returned only when the file opens
  // for reading.
  return std::ifstream(path).good() ? path : std::string();
}

Picture cropScaled(const Picture& picture, long left, long top, long width, long height, long toWidth, long toHeight) {
  // dlib::subm takes row, column, rows, columns, so top and left swap places relative to this
  // function's arguments. The area must lie inside the picture.
  Picture part = dlib::subm(picture, top, left, height, width);
  Picture scaledPart(toHeight, toWidth);
  // resize_image scales part to the size scaledPart already has.
  dlib::resize_image(part, scaledPart);
  return scaledPart;
}

void paste(Picture& canvas, const Picture& part, long left, long top) {
  // part, placed at (left, top), must fit within canvas.
  dlib::set_subm(canvas, top, left, part.nr(), part.nc()) = part;
}

Picture plainPicture(long width, long height, std::uint8_t grey) {
  Picture picture(height, width);
  // Assigning one pixel to a dlib matrix sets every element to it.
  picture = dlib::rgb_pixel(grey, grey, grey);
  return picture;
}

Picture noisePicture(long width, long height, unsigned seed) {
  // The same seed always gives the same picture. Each pixel uses one draw, whose three low bytes
  // become red, green and blue.
  std::mt19937 random(seed);
  Picture picture(height, width);
  for (long r = 0; r < height; ++r) {
    for (long c = 0; c < width; ++c) {
      const auto v = random();
      picture(r, c) = dlib::rgb_pixel(v & 0xFF, v >> 8 & 0xFF, v >> 16 & 0xFF);
    }
  }
  return picture;
}

}  // namespace velmora::engine::testing
