// The stored key form: any text descrambles without fault, and a printable
// ASCII key comes back from its stored form unchanged.
#include <algorithm>

#include "app/config/KeyScramble.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  velmora::descrambleKey(input, velmora::kKeyPassPhrase);
  const bool printable = std::all_of(input.begin(), input.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  if (printable) {
    const velmora::Text stored = velmora::scrambleKey(input, velmora::kKeyPassPhrase);
    FUZZ_CHECK(velmora::descrambleKey(stored, velmora::kKeyPassPhrase) == input);
  }
  return 0;
}
