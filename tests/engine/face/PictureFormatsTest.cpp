// The picture formats the decoder reads through their own libraries (WebP,
// HEIF, TIFF, GIF) beside JPEG, PNG and BMP: each read by its bytes with a
// face found in it, refused from a header that claims too much, refused when
// cut short, taken from its first frame, page or primary picture, and stood
// upright.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FormatEncoders.h"
#include "PictureFiles.h"
#include "SampleFaces.h"
#include "engine/face/PictureDecoder.h"
#include "engine/face/PictureFormat.h"

using namespace velmora::engine;
using namespace velmora::engine::testing;
using velmora::Result;

namespace {

// Left half red, right half blue: which side ends on top tells the turn.
Picture redLeftBlueRight(long width, long height) {
  // Columns below width / 2 are red, so width 64 gives 32 red columns followed by 32 blue ones.
  Picture picture(height, width);
  for (long r = 0; r < height; ++r)
    for (long c = 0; c < width; ++c)
      picture(r, c) = c < width / 2 ? dlib::rgb_pixel(255, 0, 0) : dlib::rgb_pixel(0, 0, 255);
  return picture;
}

Picture plainColour(long width, long height, dlib::rgb_pixel colour) {
  Picture picture(height, width);
  for (auto& p : picture) p = colour;
  return picture;
}

// Keeps the first share of the bytes, rounded down: 0.6 of 1000 bytes keeps 600.
Bytes cut(Bytes bytes, double share) {
  bytes.resize(static_cast<std::size_t>(bytes.size() * share));
  return bytes;
}

// Writes into bytes that must already exist at at and at + 1, high byte first.
void putBig16(Bytes& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// Writes four existing bytes, high byte first.
void putBig32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Returns the offset of the first match. Each char is compared as an unsigned byte, so "\xFF"
// matches 0xFF even where char is signed.
std::size_t find(const Bytes& bytes, const std::string& what) {
  for (std::size_t i = 0; i + what.size() <= bytes.size(); ++i)
    if (std::equal(what.begin(), what.end(), bytes.begin() + static_cast<long>(i),
                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
      return i;
  // A missing pattern fails the test but still returns 0, so the caller writes near the start of
  // the file and the remaining cases still run.
  ADD_FAILURE() << what << " not found";
  return 0;
}

// The file with the size its header declares set to width x height.
Bytes jpegClaiming(Bytes jpeg, std::uint32_t width, std::uint32_t height) {
  // After the FF C0 start-of-frame marker come a 2-byte length and a 1-byte precision, so the
  // big-endian height sits at +5 and the width at +7. encodeJpeg without progression writes this
  // marker.
  const std::size_t frame = find(jpeg, "\xFF\xC0");
  putBig16(jpeg, frame + 5, height);
  putBig16(jpeg, frame + 7, width);
  return jpeg;
}

Bytes gifClaiming(Bytes gif, std::uint32_t width, std::uint32_t height) {
  // Bytes 6 to 9, after the 6-byte GIF signature, hold the logical screen width and height,
  // little-endian. The frame's own descriptor keeps its real size.
  gif[6] = static_cast<std::uint8_t>(width), gif[7] = static_cast<std::uint8_t>(width >> 8);
  gif[8] = static_cast<std::uint8_t>(height), gif[9] = static_cast<std::uint8_t>(height >> 8);
  return gif;
}

Bytes heifClaiming(Bytes heif, std::uint32_t width, std::uint32_t height) {
  // The ispe type is followed by 4 bytes of version and flags, then a 32-bit width and height,
  // hence +8 and +12. Only the first ispe box is changed.
  const std::size_t box = find(heif, "ispe");
  putBig32(heif, box + 8, width);
  putBig32(heif, box + 12, height);
  return heif;
}

// A big-endian TIFF whose only page declares width x height (8-bit RGB, one
// strip of a few bytes).
Bytes tiffClaiming(std::uint32_t width, std::uint32_t height) {
  // "MM" marks big-endian, then 42, the directory at offset 8, and an entry count of 7 that the
  // seven entry calls below must match.
  Bytes tiff{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 7};
  // Each entry is 12 bytes: tag, type, a count of 1, and a 4-byte value field.
  auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    const Bytes e{static_cast<std::uint8_t>(tag >> 8),
                  static_cast<std::uint8_t>(tag),
                  0,
                  static_cast<std::uint8_t>(type),
                  0,
                  0,
                  0,
                  1};
    tiff.insert(tiff.end(), e.begin(), e.end());
    const std::size_t at = tiff.size();
    tiff.resize(at + 4);
    // Type 3 is SHORT, which TIFF places in the first two bytes of the value field; type 4 is LONG
    // and fills all four.
    if (type == 3) putBig16(tiff, at, value);
    else putBig32(tiff, at, value);
  };
  // The entries go in rising tag order, as TIFF requires.
  entry(256, 4, width);
  entry(257, 4, height);
  entry(258, 3, 8);
  entry(262, 3, 2);
  entry(273, 4, 8);  // the strip: the directory's own first bytes
  entry(277, 3, 3);
  // The strip is 6 bytes, far short of width x height x 3 for any real size: 64 x 48 would need
  // 9216.
  entry(279, 4, 6);
  // A zero next-directory offset makes this the only page. The file comes to 10 + 7 x 12 + 4 = 98
  // bytes.
  tiff.insert(tiff.end(), {0, 0, 0, 0});
  return tiff;
}

class PictureFormatsTest : public ::testing::Test {
 protected:
  // A 640 x 480 portrait: a sample face with its surroundings on grey.
  static const Picture& portrait() {
    // Built on first use and shared by all tests: the largest face of sample 1, scaled to 300 x
    // 300 and pasted at (170, 90) on a 640 x 480 grey canvas.
    static const Picture picture = pictureWith(faceWithSurroundings({1, 0}), 300, 170, 90);
    return picture;
  }
  // Uses the default bound. The shrinking test builds its own decoder.
  const PictureDecoder decoder;
};

// pictureFormatOf must decide from the leading bytes alone, including when there are none.
TEST_F(PictureFormatsTest, TellsEachFormatByItsFirstBytes) {
  const Picture small = plainColour(16, 16, dlib::rgb_pixel(9, 9, 9));
  // A 24-byte ftyp box whose major brand is not HEIF. mif1 appears only as the second compatible
  // brand, and that alone must be enough.
  Bytes heifWithLaterBrand{0, 0, 0, 24, 'f', 't', 'y', 'p', 'a', 'b', 'c', 'd',
                           0, 0, 0, 0,  'x', 'y', 'z', 'w', 'm', 'i', 'f', '1'};
  // A 20-byte ftyp box whose major and compatible brands are both "qt  ": an ISO file type that
  // lists no HEIF brand.
  const Bytes quicktime{0, 0, 0, 20, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0, 0, 0, 0, 'q', 't', ' ', ' '};
  const struct {
    const char* name;
    Bytes bytes;
    PictureFormat format;
  } cases[] = {
      {"JPEG", encodeJpeg(small), PictureFormat::Jpeg},
      {"PNG", encodePng(small), PictureFormat::Png},
      {"BMP", encodeBmp(small), PictureFormat::Bmp},
      {"GIF", encodeGif({small}), PictureFormat::Gif},
      {"WebP", encodeWebp(small), PictureFormat::Webp},
      {"HEIF", encodeHeif({small}), PictureFormat::Heif},
      {"HEIF brand among the compatible ones", heifWithLaterBrand, PictureFormat::Heif},
      {"TIFF", encodeTiff({small}), PictureFormat::Tiff},
      {"big-endian TIFF", tiffClaiming(1, 1), PictureFormat::Tiff},
      {"another ISO file type", quicktime, PictureFormat::Unknown},
      {"RIFF that is no WebP", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, PictureFormat::Unknown},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, PictureFormat::Unknown},
      {"nothing", Bytes{}, PictureFormat::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(pictureFormatOf(c.bytes), c.format) << c.name;
}

TEST_F(PictureFormatsTest, FindsTheFaceInEveryFormat) {
  // Skipped when samplePath(1) is empty or the landmark model file is missing.
  if (!faceModelsPresent()) GTEST_SKIP() << "landmark model or sample pictures not installed";
  const Picture& source = portrait();
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"JPEG", encodeJpeg(source)},
      {"PNG", encodePng(source)},
      {"BMP", encodeBmp(source)},
      {"lossy WebP", encodeWebp(source)},
      {"lossless WebP", encodeWebp(source, {.lossless = true})},
      {"HEIC", encodeHeif({source})},
      {"TIFF, deflate", encodeTiff({source})},
      {"TIFF, LZW in one strip", encodeTiff({source}, {.compression = 5, .rowsPerStrip = 480})},
      {"TIFF, JPEG", encodeTiff({source}, {.compression = 7})},
      {"GIF", encodeGif({source})},
      {"interlaced GIF", encodeGif({source}, true)},
  };
  // The face found in the unencoded source is the reference for every format.
  const auto expected = sharedFaceFinder().largestFace(source);
  ASSERT_TRUE(expected.has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<DecodedPicture> decoded = decoder.decode(c.bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->picture.nc(), 640);
    EXPECT_EQ(decoded->picture.nr(), 480);
    const auto face = sharedFaceFinder().largestFace(decoded->picture);
    ASSERT_TRUE(face.has_value());
    // Lossy formats may shift the face box a little, but its centre must stay within 10 pixels of
    // the source's.
    EXPECT_LT((dlib::center(face->box) - dlib::center(expected->box)).length(), 10);
  }
}

// A header that claims 60,000 x 60,000 pixels is refused before a pixel is
// decoded; a picture cut short fails with the reason instead of giving a
// picture with a grey part.
TEST_F(PictureFormatsTest, RefusesHugeClaimsAndCutFiles) {
  // One 96 x 64 noise picture, seed 3, serves as the source for every case.
  const Picture source = noisePicture(96, 64, 3);
  const struct {
    const char* name;
    Bytes bytes;
    const char* errorPart;
  } cases[] = {
      {"JPEG claiming 60000 x 60000", jpegClaiming(encodeJpeg(source), 60000, 60000), "too large"},
      {"GIF claiming 60000 x 60000", gifClaiming(encodeGif({source}), 60000, 60000), "too large"},
      {"TIFF claiming 60000 x 60000", tiffClaiming(60000, 60000), "too large"},
      {"TIFF one row 2^21 long", tiffClaiming(1u << 21, 1), "too large"},
      {"HEIF claiming 60000 x 60000", heifClaiming(encodeHeif({source}), 60000, 60000), "too large"},
      {"HEIF claiming 6000 x 5000, more than is decoded whole", heifClaiming(encodeHeif({source}), 6000, 5000),
       "too large"},
      {"WebP cut in its data", cut(encodeWebp(source), 0.6), "truncated"},
      {"lossless WebP cut in its data", cut(encodeWebp(source, {.lossless = true}), 0.6), "truncated"},
      {"WebP header alone", cut(encodeWebp(source), 0.05), "WebP"},
      {"animated WebP cut", cut(encodeAnimatedWebp({source, noisePicture(96, 64, 4)}), 0.3), "WebP"},
      {"HEIC cut in its data", cut(encodeHeif({source}), 0.6), "HEIF"},
      {"HEIC cut in its header", cut(encodeHeif({source}), 0.02), "HEIF"},
      {"TIFF cut before its directory (written last)", cut(encodeTiff({source}, {.compression = 1}), 0.6), "TIFF"},
      {"TIFF header alone", cut(encodeTiff({source}), 0.002), "TIFF"},
      {"TIFF whose strip ends early", tiffClaiming(64, 48), "TIFF"},
      {"GIF cut in its data", cut(encodeGif({source}), 0.6), "GIF"},
      {"GIF without frames", cut(encodeGif({source}), 0.001), "GIF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<DecodedPicture> decoded = decoder.decode(c.bytes);
    // Every case must fail, and its message must contain errorPart, which is either the reason or
    // the format's name.
    ASSERT_FALSE(decoded.ok());
    EXPECT_NE(decoded.error().find(c.errorPart), std::string::npos) << decoded.error();
  }
}

// An animation gives its first frame, a TIFF its first page, a HEIF file its
// primary picture (here the second one stored).
TEST_F(PictureFormatsTest, TakesTheFirstFramePageOrPrimaryPicture) {
  // The first frame or page is white and the later ones are black. The HEIF case stores white
  // second and marks index 1 as primary, so each case passes only if the white picture is chosen.
  const Picture white = plainColour(64, 48, dlib::rgb_pixel(255, 255, 255));
  const Picture black = plainColour(64, 48, dlib::rgb_pixel(0, 0, 0));
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"animated GIF", encodeGif({white, black, black})},
      {"animated WebP", encodeAnimatedWebp({white, black, black})},
      {"TIFF of three pages", encodeTiff({white, black, black})},
      {"HEIF whose primary picture is the second", encodeHeif({black, white, black}, {.primary = 1})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<DecodedPicture> decoded = decoder.decode(c.bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    ASSERT_EQ(decoded->picture.nc(), 64);
    // Row 24, column 32 is the centre of the 64 x 48 picture. Green above 240 means white, since
    // black gives 0.
    EXPECT_GT(decoded->picture(24, 32).green, 240);
  }
}

// Stored turned left (orientation 6) with the left half red: upright, the
// red half is on top. HEIF records the turn in its own boxes and also in Exif
// here, and is turned once.
TEST_F(PictureFormatsTest, StandsEachFormatUpright) {
  // 64 wide and 32 high, with columns 0 to 31 red.
  const Picture stored = redLeftBlueRight(64, 32);
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"JPEG with Exif", encodeJpeg(stored, {.exifOrientation = 6})},
      {"WebP with EXIF", encodeWebp(stored, {.lossless = true, .exifOrientation = 6})},
      {"TIFF Orientation tag", encodeTiff({stored}, {.orientation = 6})},
      {"HEIF rotation and Exif", encodeHeif({stored}, {.orientation = 6, .exifOrientation = 6})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<DecodedPicture> decoded = decoder.decode(c.bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    // Orientation 6 needs a quarter turn clockwise, so 64 x 32 becomes 32 wide and 64 high, and
    // the stored left edge becomes the top. A HEIF turned twice would keep 64 x 32 and fail here.
    ASSERT_EQ(decoded->picture.nc(), 32);
    ASSERT_EQ(decoded->picture.nr(), 64);
    // Row 8 lies in the top quarter, which comes from the red half; row 56 lies in the bottom
    // quarter, from the blue half.
    const dlib::rgb_pixel top = decoded->picture(8, 16), bottom = decoded->picture(56, 16);
    EXPECT_GT(top.red, top.blue);
    EXPECT_GT(bottom.blue, bottom.red);
  }
}

TEST_F(PictureFormatsTest, LargePicturesAreShrunkToTheBound) {
  // dlib sizes are rows, then columns: 900 rows of 1200 columns. c / 5 and r / 4 stay at or below
  // 239 and 224, so no value wraps.
  Picture large(900, 1200);
  for (long r = 0; r < large.nr(); ++r)
    for (long c = 0; c < large.nc(); ++c)
      large(r, c) = dlib::rgb_pixel(static_cast<unsigned char>(c / 5), static_cast<unsigned char>(r / 4), 90);
  // The bound is 100,000 pixels, and 1200 x 900 is 1,080,000. Halving gives 600 x 450 = 270,000
  // and a third gives 400 x 300 = 120,000, both over the bound, while a quarter gives 67,500.
  const PictureDecoder small(100'000);  // 1200 x 900 needs a factor of 4: 300 x 225
  for (const auto& [name, bytes] :
       std::vector<std::pair<const char*, Bytes>>{{"WebP", encodeWebp(large)},
                                                  {"HEIF", encodeHeif({large})},
                                                  {"TIFF", encodeTiff({large})},
                                                  {"GIF", encodeGif({large})},
                                                  {"animated WebP", encodeAnimatedWebp({large, large})}}) {
    SCOPED_TRACE(name);
    const Result<DecodedPicture> decoded = small.decode(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    // sourceWidth keeps the file's own width after shrinking.
    EXPECT_EQ(decoded->sourceWidth, 1200);
    EXPECT_EQ(decoded->picture.nc(), 300);
    EXPECT_EQ(decoded->picture.nr(), 225);
  }
}

}  // namespace
