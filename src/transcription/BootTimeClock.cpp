/*
 * Passes off the kernel's time since boot as a system_clock time point, with boot at the epoch.
 */
#include "transcription/BootTimeClock.hpp"

#include <time.h>

namespace corvane {

std::chrono::system_clock::time_point BootTimeClock::now() const {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    const auto sinceBoot = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    // The cast is required where system_clock ticks are coarser than nanoseconds; it truncates.
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceBoot));
}

}  // namespace corvane
