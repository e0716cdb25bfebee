#include "core/common/ProcessMemory.hpp"

#include <malloc.h>

namespace corvane {

// glibc gives memory back to the system when more than its trim threshold lies free at the top
// of a heap, and serves each block above its mmap threshold with a mapping of its own that is
// unmapped on free. It moves both thresholds by what it has seen freed, so a long-lived process
// that builds and drops the same large data again and again (the autopilot expands a year of
// calendar events on every poll) can fall, after a few dozen rounds, into returning its memory
// at the end of each round and faulting every page in again at the start of the next one: 5 to
// 10 times the round's time. Fixed thresholds end that: blocks up to 32 MiB (the most glibc
// allows) come from the heap, and up to 64 MiB may lie free at a heap's top before it is
// trimmed. The price is resident memory that stays at what a round needed, which a calendar
// read needs again at the next poll anyway.
void keepFreedHeapMemory() {
    constexpr int kMmapThreshold = 32 * 1024 * 1024;
    constexpr int kTrimThreshold = 64 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace corvane
