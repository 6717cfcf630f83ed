#pragma once
// Run-time services of the GUI thread: carrying calls from worker threads
// onto the GUI thread, and the tick count. Nothing here waits: a handler that
// needs something later continues in a callback.
#include <cstdint>
#include <functional>

namespace velmora {

// Milliseconds since system start, wrapping at 32 bits.
std::uint32_t tickCount();

// Queues a call to run on the GUI thread and returns at once. From the GUI
// thread itself the call still waits in the queue, so its order among other
// queued calls is kept.
void runOnGuiThread(std::function<void()> call);

}  // namespace velmora
