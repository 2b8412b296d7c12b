#pragma once

// Giving a read's memory back to the system.
//
// A read needs well over a hundred megabytes at once for the networks'
// intermediate values, and many smaller buffers on several runtime threads.
// The large blocks come from the runtime's tensor pool and, but for a few
// megabytes the next rest on a picture starts with, go back as soon as a read
// ends. The small ones stay in the C library's heaps (one per thread that
// allocated); handing those back costs the next read more than it saves while
// reads follow each other, so they, and the pool's last blocks, wait for a
// quiet spell.

#include <chrono>
#include <cstddef>

namespace ocr {

// What the tensor pool keeps mapped from one read to the next: enough for the
// detector's look at a small area around the pointer, which every rest on a
// picture with some contrast runs, and a head start for a whole read.
inline constexpr std::size_t kKeptBetweenReads = std::size_t{16} << 20;

// How long after the last read the C library's free memory goes back.
inline constexpr std::chrono::seconds kQuietBeforeTrim{10};

// After a read: unmaps the tensor pool's kept blocks now but for a few
// megabytes, and returns those and the C library's free memory once no read
// has ended for kQuietBeforeTrim (on a thread of its own, started on first
// use). Cheap; any thread.
void releaseReadMemory();

// Calls releaseReadMemory() when it goes out of scope: at the end of a read,
// whichever way the read ends.
class ReadMemoryRelease {
 public:
  ReadMemoryRelease() = default;
  ReadMemoryRelease(const ReadMemoryRelease&) = delete;
  ReadMemoryRelease& operator=(const ReadMemoryRelease&) = delete;
  ~ReadMemoryRelease() { releaseReadMemory(); }
};

// Has the runtime's threads share the C library's heaps (two in all) rather
// than take one each: the small buffers of a read, freed, then stay in two
// heaps for the next read instead of in a dozen, and the process keeps
// about ten megabytes less between reads. Once per process, before the
// runtime starts its threads; any thread.
void shareHeapsBetweenThreads();

// Returns both at once: the tensor pool's kept blocks and the free memory at
// the top of, and in whole pages inside, every heap of the C library. A few
// milliseconds; call it after dropping an engine, on any thread.
void releaseFreeMemory();

}  // namespace ocr
