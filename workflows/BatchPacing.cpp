/*
 * Chooses how a batch is paced for its host: a loopback host gets no pauses and several pairs in
 * flight, and any other host keeps the default pauses unless a valid BatchPause replaces them.
 */
#include "workflows/BatchPacing.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "app/EngineAddress.h"
#include "text/Text.h"

namespace velmora {

namespace {

constexpr int kLongestPauseMs = 60000;

// A whole number of milliseconds within bounds; nothing for anything else.
std::optional<int> pauseMs(std::string_view text) {
  text = trimBlanks(text);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 0 || value > kLongestPauseMs) return std::nullopt;
  return value;
}

}  // namespace

BatchPacing pacingFor(std::string_view host, std::string_view batchPause, int cores) {
  if (isLoopbackHost(host)) return BatchPacing{0, 0, std::max(2, cores) + 1};
  BatchPacing pacing;
  if (const std::optional<int> pause = pauseMs(batchPause)) {
    pacing.pauseBeforeNextPairMs = *pause;
    // A BatchPause of "50" gives 50 ms for both pauses, while "500" gives 500 ms before the next
    // pair and keeps the 100 ms after a match.
    pacing.pauseAfterMatchMs = std::min(pacing.pauseAfterMatchMs, *pause);
  }
  return pacing;
}

}  // namespace velmora
