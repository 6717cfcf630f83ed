/*
 * Measures a service request from the click on the tick count, then writes the elapsed
 * milliseconds into a label as seconds followed by 秒.
 */
#include "workflows/ElapsedTime.h"

#include <QLabel>

#include "app/toolkit/EventLoop.h"
#include "app/toolkit/TextBridge.h"
#include "text/Numbers.h"

namespace velmora {

RequestClock::RequestClock() : startTick(tickCount()) {}

std::uint32_t RequestClock::elapsedMs() const { return tickCount() - startTick; }

QString elapsedTimeText(std::uint32_t elapsedMs) {
  return toQString(numberToText(elapsedMs / 1000.0)) + QStringLiteral("秒");
}

void showElapsedTime(const RequestClock& clock, QLabel* label) { label->setText(elapsedTimeText(clock.elapsedMs())); }

}  // namespace velmora
