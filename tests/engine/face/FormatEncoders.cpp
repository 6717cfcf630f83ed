/*
 * Encodes dlib RGB pictures as WebP (still, with an EXIF chunk, or animated), HEIF, TIFF and GIF
 * bytes, each with that format's own library, so the decoder tests have inputs in every format.
 * Each encoder reads pixel rows straight from memory through rgbOf, treating row r as starting
 * r*nc()*3 bytes past the first pixel. WebP output the library allocates is copied into Bytes and
 * freed at once. HEIF and GIF append to a Bytes through write callbacks. TIFF goes through a
 * scratch file that is read back and then deleted. A failed check throws through require, which
 * ends that encoding.
 */
#include "FormatEncoders.h"

#include <gif_lib.h>
#include <libheif/heif.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace velmora::engine::testing {
namespace {

// Turns a failed library call into an exception whose message names the step; for example,
// require(false, "GIF") throws "cannot encode the test picture: GIF".
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("cannot encode the test picture: ") + what);
}

// Gives the top-left pixel's address as bytes. Callers index it as packed rows of three bytes per
// pixel, with no padding between rows.
const std::uint8_t* rgbOf(const Picture& picture) { return reinterpret_cast<const std::uint8_t*>(&picture(0, 0)); }

// Copies a buffer the library owns, so the caller can hand it back to the library right after.
Bytes copied(const std::uint8_t* data, std::size_t size) { return Bytes(data, data + size); }

// A file name of its own below the temporary folder.
std::filesystem::path scratchFile(const char* extension) {
  // The process id keeps names apart between test processes running at the same time, and the
  // counter keeps them apart between calls in one process. The atomic increment lets threads call
  // this concurrently; for example, a process gets velmora-format-<pid>-0.tif, then -1.tif.
  static std::atomic<int> counter{0};
  return std::filesystem::temp_directory_path() /
         ("velmora-format-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + extension);
}

// WebPPictureInit resets every field first, so the size and use_argb are set after it. They are
// set before the import, which allocates ARGB storage of that size. The stride is nc()*3 because
// the rows are packed. The caller frees the result with WebPPictureFree.
void importInto(WebPPicture& target, const Picture& picture) {
  require(WebPPictureInit(&target) != 0, "WebP picture");
  target.use_argb = 1;
  target.width = static_cast<int>(picture.nc());
  target.height = static_cast<int>(picture.nr());
  require(WebPPictureImportRGB(&target, rgbOf(picture), static_cast<int>(picture.nc() * 3)) != 0, "WebP import");
}

// This is the heif_writer callback. libheif may deliver the file in several pieces, and out is the
// Bytes given to heif_context_write, so each piece is appended in order. It reports Ok for every
// piece.
heif_error writeTo(heif_context*, const void* data, std::size_t size, void* out) {
  auto* bytes = static_cast<Bytes*>(out);
  const auto* begin = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), begin, begin + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// This is the giflib output callback. UserData is the Bytes passed to EGifOpen, and returning size
// tells giflib every byte was taken.
int gifWrite(GifFileType* gif, const GifByteType* data, int size) {
  auto* bytes = static_cast<Bytes*>(gif->UserData);
  bytes->insert(bytes->end(), data, data + size);
  return size;
}

}  // namespace

// The orientation is stored in one byte, so only values 0 to 255 survive the cast; a larger value
// wraps.
Bytes exifBlock(int orientation, bool withHeader) {
  // With the header, the block is what a JPEG APP1 segment carries. Without it, it is the bare
  // TIFF data that the WebP EXIF chunk and the HEIF Exif item are given below.
  Bytes block = withHeader ? Bytes{'E', 'x', 'i', 'f', 0, 0} : Bytes{};
  const Bytes tiff{'M',  'M',  0, 42, 0, 0, 0, 8, 0, 1,
                   0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, static_cast<std::uint8_t>(orientation),
                   0,    0,    0, 0,  0, 0};
  block.insert(block.end(), tiff.begin(), tiff.end());
  return block;
}

// Lossy encoding uses quality 90 on libwebp's 0 to 100 scale. The simple API returns size 0 on
// failure, and its buffer must go back through WebPFree.
Bytes encodeWebp(const Picture& picture, const WebpOptions& options) {
  std::uint8_t* encoded = nullptr;
  const int width = static_cast<int>(picture.nc()), height = static_cast<int>(picture.nr());
  const std::size_t size = options.lossless ? WebPEncodeLosslessRGB(rgbOf(picture), width, height, width * 3, &encoded)
                                            : WebPEncodeRGB(rgbOf(picture), width, height, width * 3, 90, &encoded);
  require(size > 0, "WebP");
  Bytes bytes = copied(encoded, size);
  WebPFree(encoded);
  // Without an orientation, the plain encoding is returned. Otherwise the mux rebuilds the file
  // around the same image data with an EXIF chunk added.
  if (options.exifOrientation == 0) return bytes;

  WebPMux* mux = WebPMuxNew();
  const WebPData image{bytes.data(), bytes.size()};
  const Bytes exif = exifBlock(options.exifOrientation, false);
  const WebPData exifData{exif.data(), exif.size()};
  WebPData assembled{};
  // Copy flag 1 makes the mux keep its own copies of image and exif. The && chain stops at the
  // first step that fails, so later steps are skipped.
  require(WebPMuxSetImage(mux, &image, 1) == WEBP_MUX_OK && WebPMuxSetChunk(mux, "EXIF", &exifData, 1) == WEBP_MUX_OK &&
              WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK,
          "WebP EXIF chunk");
  // The assembled buffer belongs to the caller and is freed with WebPDataClear once copied.
  bytes = copied(assembled.bytes, assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return bytes;
}

// frames must not be empty, because front() is read, and every frame is encoded at the first
// frame's size.
Bytes encodeAnimatedWebp(const std::vector<Picture>& frames) {
  WebPAnimEncoderOptions options;
  require(WebPAnimEncoderOptionsInit(&options) != 0, "WebP animation options");
  const int width = static_cast<int>(frames.front().nc()), height = static_cast<int>(frames.front().nr());
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
  WebPConfig config;
  // WebPConfigInit gives libwebp's default lossy settings, which are then used for every frame.
  require(encoder != nullptr && WebPConfigInit(&config) != 0, "WebP animation");
  int timestamp = 0;
  for (const Picture& frame : frames) {
    WebPPicture picture;
    importInto(picture, frame);
    require(WebPAnimEncoderAdd(encoder, &picture, timestamp, &config) != 0, "WebP frame");
    WebPPictureFree(&picture);
    // Frames start 100 ms apart: three frames get timestamps 0, 100 and 200.
    timestamp += 100;
  }
  WebPData assembled{};
  // Adding a null frame ends the animation, and its timestamp sets the last frame's duration. With
  // two frames the timestamps are 0 and 100 and the end is 200, so each frame shows for 100 ms.
  require(WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr) != 0 &&
              WebPAnimEncoderAssemble(encoder, &assembled) != 0,
          "WebP animation assembly");
  Bytes bytes = copied(assembled.bytes, assembled.size);
  WebPDataClear(&assembled);
  WebPAnimEncoderDelete(encoder);
  return bytes;
}

// All pictures share one context, one HEVC encoder and one set of encoding options, and each
// becomes its own top-level image with its own handle. The handles are kept until writing so that
// options.primary can pick the primary one.
Bytes encodeHeif(const std::vector<Picture>& pictures, const HeifOptions& options) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  // Throws when libheif has no HEVC encoder available.
  require(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok,
          "no HEVC encoder");
  heif_encoder_set_lossy_quality(encoder, 90);
  heif_encoding_options* encoding = heif_encoding_options_alloc();
  // libheif's orientation enum uses the Exif numbering 1 to 8, so the option is cast straight into
  // it.
  encoding->image_orientation = static_cast<heif_orientation>(options.orientation);
  std::vector<heif_image_handle*> handles;
  for (const Picture& picture : pictures) {
    const int width = static_cast<int>(picture.nc()), height = static_cast<int>(picture.nr());
    heif_image* image = nullptr;
    require(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code ==
                    heif_error_Ok &&
                heif_image_add_plane(image, heif_channel_interleaved, width, height, 8).code == heif_error_Ok,
            "HEIF picture");
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // Copies row by row because libheif's stride may exceed width*3, while the source rows are
    // packed.
    for (int r = 0; r < height; ++r) std::memcpy(plane + r * stride, rgbOf(picture) + r * width * 3, width * 3);
    heif_image_handle* handle = nullptr;
    require(heif_context_encode_image(context, image, encoder, encoding, &handle).code == heif_error_Ok, "HEIF");
    // The Exif block is attached to each encoded image, not only to the primary one.
    if (options.exifOrientation != 0) {
      const Bytes exif = exifBlock(options.exifOrientation, false);
      require(heif_context_add_exif_metadata(context, handle, exif.data(), static_cast<int>(exif.size())).code ==
                  heif_error_Ok,
              "HEIF Exif");
    }
    handles.push_back(handle);
    // Only the image is released here; the handle stays in use until it is released after writing.
    heif_image_release(image);
  }
  // at() throws std::out_of_range when primary is not an index into pictures; for example, primary
  // 2 with two pictures.
  heif_context_set_primary_image(context, handles.at(static_cast<std::size_t>(options.primary)));
  Bytes bytes;
  // The writer struct carries API version 1 and the append callback, and &bytes reaches writeTo as
  // its last argument.
  heif_writer writer{1, writeTo};
  require(heif_context_write(context, &writer, &bytes).code == heif_error_Ok, "HEIF file");
  for (heif_image_handle* handle : handles) heif_image_handle_release(handle);
  heif_encoding_options_free(encoding);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return bytes;
}

// libtiff is opened on a path here, so the file is written to a scratch file, read back with
// readFile and deleted. Every tag is set again for each page, because TIFFWriteDirectory closes
// one page's directory and starts an empty one for the next.
Bytes encodeTiff(const std::vector<Picture>& pages, const TiffOptions& options) {
  const std::filesystem::path path = scratchFile(".tif");
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  require(tiff != nullptr, "TIFF file");
  for (const Picture& page : pages) {
    const auto width = static_cast<std::uint32_t>(page.nc()), height = static_cast<std::uint32_t>(page.nr());
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, options.compression);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, options.orientation);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(options.rowsPerStrip));
    // A single picture leaves the subfile type unset; with several pictures, each directory is
    // marked as a page of one document.
    if (pages.size() > 1) TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    for (std::uint32_t r = 0; r < height; ++r) {
      std::vector<std::uint8_t> row(rgbOf(page) + r * width * 3, rgbOf(page) + (r + 1) * width * 3);
      // Each row is copied out of the picture first, because TIFFWriteScanline takes a non-const
      // buffer.
      require(TIFFWriteScanline(tiff, row.data(), r, 0) == 1, "TIFF row");
    }
    require(TIFFWriteDirectory(tiff) == 1, "TIFF page");
  }
  // Closing flushes the last directory and the data, so the file is read back only afterwards.
  TIFFClose(tiff);
  Bytes bytes = readFile(path.string());
  std::filesystem::remove(path);
  return bytes;
}

// Writes the GIF straight into bytes through gifWrite. One global palette holds 256 greys, and
// index i is grey level i, so a pixel's index is its grey value. Each frame covers the whole
// screen at 0,0 with no local palette, and the screen takes the first frame's size. frames must
// not be empty, and later frames must be at least that large.
Bytes encodeGif(const std::vector<Picture>& frames, bool interlaced) {
  Bytes bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, gifWrite, &error);
  require(gif != nullptr, "GIF");
  GifColorType greys[256];
  for (int i = 0; i < 256; ++i) greys[i] = GifColorType{GifByteType(i), GifByteType(i), GifByteType(i)};
  ColorMapObject* palette = GifMakeMapObject(256, greys);
  const int width = static_cast<int>(frames.front().nc()), height = static_cast<int>(frames.front().nr());
  EGifSetGifVersion(gif, true);
  // Sets 8 bits of colour resolution and background index 0.
  require(EGifPutScreenDesc(gif, width, height, 8, 0, palette) == GIF_OK, "GIF screen");
  for (const Picture& frame : frames) {
    require(EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr) == GIF_OK, "GIF frame");
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    // Interlaced frames are written in the order their rows are stored.
    std::vector<int> order;
    if (!interlaced) {
      for (int r = 0; r < height; ++r) order.push_back(r);
    } else {
      // GIF's four interlace passes. Pass one takes every 8th row from 0, pass two every 8th from
      // 4, pass three every 4th from 2, and pass four every 2nd from 1. Height 10 gives 0 8, 4, 2
      // 6, then 1 3 5 7 9, with each row appearing exactly once.
      for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int r = start; r < height; r += step) order.push_back(r);
    }
    for (int r : order) {
      for (int c = 0; c < width; ++c) {
        const dlib::rgb_pixel p = frame(r, c);
        // The integer mean truncates: (255 + 0 + 128) / 3 is 127. The largest sum, 765, gives 255,
        // so it always fits a byte.
        line[static_cast<std::size_t>(c)] = static_cast<GifPixelType>((p.red + p.green + p.blue) / 3);
      }
      require(EGifPutLine(gif, line.data(), width) == GIF_OK, "GIF row");
    }
  }
  GifFreeMapObject(palette);
  // On failure, error receives giflib's error code.
  require(EGifCloseFile(gif, &error) == GIF_OK, "GIF end");
  return bytes;
}

}  // namespace velmora::engine::testing
