// The picture framing of port 19720: the input is cut into data events at
// points the fuzzer chooses (the first byte of each piece is the length of
// the event that follows), as a sender's bytes may arrive over TCP.
#include <algorithm>

#include "fuzz/FuzzCheck.h"
#include "workflows/PictureFrameReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velmora::PictureFrameReader;
  PictureFrameReader reader;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(rest.front()), rest.size() - 1);
    const std::string_view event = rest.substr(1, length);
    rest.remove_prefix(1 + length);
    switch (reader.read(event)) {
      case PictureFrameReader::Outcome::Complete: {
        const velmora::Bytes picture = reader.takePicture();
        FUZZ_CHECK(picture.size() <= PictureFrameReader::kPictureLimit);
        FUZZ_CHECK(reader.collected() == 0);
        FUZZ_CHECK(!reader.inFrame());  // the next frame's deadline starts afresh
        break;
      }
      case PictureFrameReader::Outcome::Overflow:
        FUZZ_CHECK(reader.collected() == 0);
        FUZZ_CHECK(!reader.inFrame());
        break;
      case PictureFrameReader::Outcome::Collecting:
        FUZZ_CHECK(reader.collected() <= PictureFrameReader::kPictureLimit + PictureFrameReader::kEndMarker.size());
        // Bytes held always belong to a frame under way, so a deadline watches them.
        FUZZ_CHECK(reader.collected() == 0 || reader.inFrame());
        break;
    }
  }
  return 0;
}
