/*
 * Exercises the text reader end to end on fixture pictures. One reader is opened for the whole
 * suite and shared through the static reader_, so every TEST_F here depends on SetUpTestSuite
 * having run first. The tests feed it PNG, HEIC, transparent, very large and blank pictures and
 * compare the lines it returns in reading order. They also check that data which is no picture, or
 * is too large, is refused with a failure kind and a reason, and that several threads can read at
 * once. Opening fails when the language data for any requested language is missing.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "engine/face/PictureDecoder.h"
#include "engine/ocr/TextReader.h"
#include "tests/engine/face/FormatEncoders.h"

namespace velmora::engine {
namespace {

using Lines = std::vector<std::string>;

// Reads the whole file as raw bytes. A missing file fails the current test through EXPECT_TRUE but
// still returns an empty string, so the caller carries on with no bytes.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VELMORA_OCR_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// One reader for the whole suite: loading the languages takes a while.
class TextReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Result<std::unique_ptr<TextReader>> opened = TextReader::open();
    ASSERT_TRUE(opened) << opened.error();
    // release() hands ownership to the static raw pointer so the reader outlives each test, and
    // TearDownTestSuite deletes it. When open fails, the ASSERT returns before this point and
    // reader_ stays null.
    reader_ = opened.value().release();
  }
  static void TearDownTestSuite() {
    delete reader_;
    reader_ = nullptr;
  }
  static TextReader* reader_;
};
TextReader* TextReaderTest::reader_ = nullptr;

// The lines of lines.png from top to bottom. The PNG, HEIC and thread tests all compare their
// results against this one list.
const Lines kLines = {"Velmora reads text", "Second line 2024", "你好世界欢迎"};

TEST_F(TextReaderTest, ReadsEnglishAndChineseLinesInOrder) {
  const TextReadResult result = reader_->read(fixture("lines.png"));
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.lines, kLines);
}

// The picture of bytes again as a HEIC file (phones save their photos so),
// cut to the even size its encoder takes.
std::string asHeic(const std::string& bytes) {
  // Views the string's bytes as unsigned bytes without copying them, because the decoder takes a
  // span.
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const Result<DecodedPicture> decoded = PictureDecoder(PictureDecoder::kMaxWholePixels).decode(data);
  EXPECT_TRUE(decoded) << decoded.error();
  if (!decoded) return {};
  const Picture& picture = decoded.value().picture;
  // & ~1L clears the lowest bit, which rounds each side down to an even number: 301 rows become
  // 300, and 300 stays 300.
  const Picture even = dlib::subm(picture, 0, 0, picture.nr() & ~1L, picture.nc() & ~1L);
  const testing::Bytes heic = testing::encodeHeif({even});
  return std::string(heic.begin(), heic.end());
}

TEST_F(TextReaderTest, ReadsAHeicPicture) {
  const TextReadResult result = reader_->read(asHeic(fixture("lines.png")));
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.lines, kLines);
}

TEST_F(TextReaderTest, PicturesOfEveryShapeGiveTheirTextOrNone) {
  struct Case {
    const char* picture;
    Lines lines;
  };
  const Case cases[] = {
      {"transparent.png", {"Clear background"}},  // transparency shows as white, not black
      {"large.jpg", {"Large picture"}},           // 54 megapixels, read at a reduced size
      {"white.png", {}},
      {"tiny.png", {}},
  };
  // An ASSERT inside the loop ends the whole test at the first picture that fails to read at all.
  for (const Case& c : cases) {
    const TextReadResult result = reader_->read(fixture(c.picture));
    ASSERT_TRUE(result.ok()) << c.picture << ": " << result.error;
    EXPECT_EQ(result.lines, c.lines) << c.picture;
  }
}

TEST_F(TextReaderTest, DataThatIsNoPictureOrTooLargeIsRefusedWithAReason) {
  // The fixed seed 5 makes the noise identical on every run, so a failure can be repeated.
  std::mt19937 random(5);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string png = fixture("lines.png");
  struct Case {
    const char* name;
    std::string bytes;
    TextReadFailure failure;
  };
  const Case cases[] = {
      {"random bytes", noise, TextReadFailure::NotAPicture},
      {"nothing", "", TextReadFailure::NotAPicture},
      {"text", "hello, this is not a picture", TextReadFailure::NotAPicture},
      {"only the PNG signature and header", png.substr(0, 40), TextReadFailure::NotAPicture},
      {"72 megapixels", fixture("huge.png"), TextReadFailure::PictureTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextReadResult result = reader_->read(c.bytes);
    // Each refusal must carry all three: the expected failure kind, a non-empty reason and no
    // lines.
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_FALSE(result.error.empty());
    EXPECT_TRUE(result.lines.empty());
  }
}

TEST_F(TextReaderTest, ReadsFromSeveralThreadsAtOnce) {
  const std::string picture = fixture("lines.png");
  std::vector<TextReadResult> results(4);
  std::vector<std::thread> threads;
  for (TextReadResult& result : results) {
    // Each thread writes only its own element, captured by reference. The vector was sized before
    // any thread started, so its elements never move while the threads run.
    threads.emplace_back([&] { result = reader_->read(picture); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const TextReadResult& result : results) EXPECT_EQ(result.lines, kLines) << result.error;
}

TEST(TextReaderOpen, MissingLanguageDataIsAnErrorText) {
  struct Case {
    std::string folder;
    std::string languages;
  };
  const Case cases[] = {
      {"/nonexistent/tessdata", "chi_sim+eng"},
      {TextReader::defaultTessdataDir(), "xyz_unknown"},
      {TextReader::defaultTessdataDir(), "chi_sim+xyz_unknown"},  // one language missing is enough
  };
  for (const Case& c : cases) {
    TextReaderOptions options;
    options.tessdataDir = c.folder;
    options.languages = c.languages;
    const Result<std::unique_ptr<TextReader>> opened = TextReader::open(options);
    EXPECT_FALSE(opened);
    // The error text must name both the folder and the language string exactly as given, so the
    // user can see which of the two to correct.
    EXPECT_NE(opened.error().find(c.folder), std::string::npos) << opened.error();
    EXPECT_NE(opened.error().find(c.languages), std::string::npos) << opened.error();
  }
}

}  // namespace
}  // namespace velmora::engine
