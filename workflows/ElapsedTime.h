#pragma once
// The elapsed time of a service request, as the face registration, the face
// search and the text recognition show it: a clock each handler starts at
// the click, and a label that shows its milliseconds in seconds followed by
// "秒".
#include <QString>
#include <cstdint>

class QLabel;

namespace velmora {

// Starts when it is made, on the tick count.
struct RequestClock {
  RequestClock();
  // Milliseconds since the start; unsigned subtraction stays right when the
  // tick count wraps.
  std::uint32_t elapsedMs() const;

  std::uint32_t startTick;
};

// The label text of a request that took elapsedMs: seconds as a number text
// ("%.13g") followed directly by "秒"; 1234 ms gives "1.234秒", 2000 ms "2秒".
QString elapsedTimeText(std::uint32_t elapsedMs);

// The label shows the milliseconds since the clock started.
void showElapsedTime(const RequestClock& clock, QLabel* label);

}  // namespace velmora
