#pragma once

namespace corvane {

// Tells the C library's allocator to keep freed heap memory for the next allocation instead of
// handing it back to the system; see the definition for why. Called once, early in main.
void keepFreedHeapMemory();

}  // namespace corvane
