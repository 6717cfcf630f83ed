// The .xls import as the program runs it: the input is written as a book and
// read through the reader program in its child process. Whatever FreeXL does
// with the book (the findings of fuzz/corpus/xls crash it, over-read, ask for
// gigabytes), this process gets a sheet or a reason, never a fault.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "results/XlsReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader program of a fuzzing build runs under AddressSanitizer: a
  // fault it meets in FreeXL is expected, so it should end fast, without a
  // symbolized report, and a huge allocation should fail as it would under
  // the address-space limit of a normal build. (This process has read its
  // own options already.)
  static const bool childOptions =
      setenv("ASAN_OPTIONS", "symbolize=0:detect_leaks=0:allocator_may_return_null=1", 1) == 0;
  (void)childOptions;
  const std::string path = "/tmp/velmora-fuzz-xls-" + std::to_string(getpid()) + ".xls";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  velmora::ReadLimits limits;
  limits.maxReadSeconds = 3;
  limits.maxReaderMemoryBytes = 512ull << 20;
  const velmora::Result<velmora::SheetGrid> result = velmora::readXlsFirstSheet(path, limits);
  FUZZ_CHECK(result || !result.error().empty());
  std::remove(path.c_str());
  return 0;
}
