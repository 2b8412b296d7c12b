#pragma once

// Giving a read's memory back to the system.
//
// A read allocates tens of megabytes for the networks' inputs and
// intermediate values, on several runtime threads. Freed, that memory stays
// in the C library's heaps (one per thread that allocated) unless it is
// handed back; this does so.

namespace ocr {

// Returns the free memory at the top of every heap of the C library to the
// system. A few milliseconds; call it after a read or after dropping an
// engine, on any thread.
void releaseFreeMemory();

}  // namespace ocr
