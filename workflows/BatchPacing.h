#pragma once
// How fast a batch may send its pairs. The cloud service limits the rate of
// requests, so a batch against it sends one pair at a time with a pause after
// a match and another before the next pair. A service on this machine (the
// offline engine, a stand-in) has no such limit: no pauses, and one pair in
// flight for each core plus one, so that a core that finishes a pair finds the
// next one already waiting instead of idling while its answer travels back.
#include <string_view>

namespace velmora {

struct BatchPacing {
  int pauseAfterMatchMs = 100;
  int pauseBeforeNextPairMs = 300;
  int pairsInFlight = 1;
  bool operator==(const BatchPacing&) const = default;
};

// The pacing for host. batchPause is "BatchPause" of config.ini (empty when
// absent): a whole number of milliseconds from 0 to 60000 that replaces the
// pause before the next pair against a remote service, and shortens the pause
// after a match to at most that much; anything else is ignored. Loopback
// hosts (isLoopbackHost, EngineAddress.h) get no pauses and cores + 1 pairs in
// flight (cores counted as at least 2).
BatchPacing pacingFor(std::string_view host, std::string_view batchPause, int cores);

}  // namespace velmora
