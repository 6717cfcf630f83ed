// velmora-xls-reader WORKBOOK COLUMNS MAX_ROWS MEMORY_BYTES CPU_SECONDS
//
// Reads the first worksheet of an .xls book with FreeXL and writes it to
// standard output in the form of results/SheetTransfer.h. The program runs it
// as a child process so that FreeXL's faults on damaged books end this
// process only. Before it opens the book it limits itself: its address space
// to MEMORY_BYTES (so a huge allocation fails instead of taking the machine's
// memory), its CPU time to CPU_SECONDS, and core dumps to none.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "results/FreeXlSheet.h"
#include "results/SheetTransfer.h"

namespace {

bool limit(int resource, rlim_t value) {
  const rlimit bounds{value, value};
  return setrlimit(resource, &bounds) == 0;
}

// AddressSanitizer reserves terabytes of address space up front: a fuzzing
// build keeps its allocator's own limits instead of an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceCanBeLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSpaceCanBeLimited = false;
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif

bool writeAll(const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s WORKBOOK COLUMNS MAX_ROWS MEMORY_BYTES CPU_SECONDS\n", argv[0]);
    return 2;
  }
  velmora::ReadLimits limits;
  limits.columns = std::strtoull(argv[2], nullptr, 10);
  limits.maxRows = std::strtoull(argv[3], nullptr, 10);
  const rlim_t memory = std::strtoull(argv[4], nullptr, 10);
  const rlim_t seconds = std::strtoull(argv[5], nullptr, 10);
  if (!limit(RLIMIT_CORE, 0) || !limit(RLIMIT_CPU, seconds) ||
      (kAddressSpaceCanBeLimited && !limit(RLIMIT_AS, memory))) {
    std::perror("setrlimit");
    return 3;
  }
  const velmora::Result<velmora::SheetGrid> result = velmora::readFreeXlFirstSheet(argv[1], limits);
  return writeAll(velmora::encodeSheetResult(result)) ? 0 : 1;
}
