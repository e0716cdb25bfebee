#pragma once
// Whether this build runs under a sanitizer, for the few tests that measure the process itself
// (its memory, its threads) and must allow for what the sanitizer's runtime adds.

#if defined(__SANITIZE_THREAD__)
#define CORVANE_TEST_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVANE_TEST_UNDER_THREAD_SANITIZER 1
#endif
#endif
#ifndef CORVANE_TEST_UNDER_THREAD_SANITIZER
#define CORVANE_TEST_UNDER_THREAD_SANITIZER 0
#endif

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_TEST_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_TEST_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef CORVANE_TEST_UNDER_ADDRESS_SANITIZER
#define CORVANE_TEST_UNDER_ADDRESS_SANITIZER 0
#endif

namespace corvane::test {

// ThreadSanitizer keeps shadow memory beside every byte the program touches, several times
// its size: a bound on the memory a run takes grows by this much under it.
inline constexpr int kMemoryFactor = CORVANE_TEST_UNDER_THREAD_SANITIZER ? 8 : 1;

// Threads ThreadSanitizer's runtime starts beside a process's own once it starts threads.
inline constexpr int kRuntimeThreads = CORVANE_TEST_UNDER_THREAD_SANITIZER ? 1 : 0;

}  // namespace corvane::test
