#pragma once
#include <chrono>

namespace corvane {

// Pays what the dashboard's first opening in a process would pay before its first frame, the
// one-time set-up of the interface (the fonts loaded, the painting code faulted in), ahead of
// that opening: one small step per turn of the GUI thread's event loop, the first after `delay`,
// so that no turn holds the thread long and the tray stays responsive. What it makes stays in the
// caches the window uses later. Call on the GUI thread.
void warmUpDashboardWhenIdle(std::chrono::milliseconds delay);

}  // namespace corvane
