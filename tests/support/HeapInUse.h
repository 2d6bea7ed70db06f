#pragma once

// Bytes the process's allocator has handed out and not taken back: the C library's
// counts (small blocks and mapped ones), or the sanitizer's where its allocator replaces
// the C library's (whose counts then stay still). Whole-process figures: a test that
// reads them runs alone in its process.

#include <juce_core/juce_core.h>

#include <malloc.h>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
// The sanitizer's runtime answers this (GCC installs no header declaring it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace testsupport
{
inline juce::int64 heapInUse()
{
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    return (juce::int64) __sanitizer_get_current_allocated_bytes();
   #else
    const auto info = mallinfo2();
    return (juce::int64) info.uordblks + (juce::int64) info.hblkhd;
   #endif
}
} // namespace testsupport
