#pragma once

// The memory the runtime's tensors live in, handed back to the system after
// every read.
//
// A read of a picture needs well over a hundred megabytes for a moment, most
// of it for the detector's intermediate tensors, and nothing once it is done.
// The runtime's own arena keeps all of it for the next read; given back, it
// has to be faulted in again, page by page, which costs more processor time
// than the read itself. This pool takes large blocks straight from the
// system, asks for them in transparent huge pages (one fault per 2 MiB, not
// per 4 KiB), reuses freed blocks within a read (cut to the request, joined
// again with freed neighbours) and unmaps them all when asked. Small requests
// go to the C library.

#include "ocr/ort/OrtApi.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>

namespace ort {

class TensorMemory {
 public:
  // Requests from this size on get blocks of their own.
  static constexpr std::size_t kLargeBytes = std::size_t{1} << 20;
  // The block granule: the size of a transparent huge page on x86-64.
  static constexpr std::size_t kBlockBytes = std::size_t{2} << 20;

  // The pool of the process, which the runtime's sessions share once
  // Runtime::shareTensorMemory() has registered it. Never destroyed.
  static TensorMemory& shared();

  TensorMemory() = default;
  TensorMemory(const TensorMemory&) = delete;
  TensorMemory& operator=(const TensorMemory&) = delete;
  ~TensorMemory();

  // At least `bytes` bytes aligned to 64, or null when the system has none.
  void* allocate(std::size_t bytes);
  // Takes back what allocate() gave; null is ignored. A large block is kept
  // for later requests that fit in it.
  void release(void* pointer);
  // Unmaps the kept blocks but for `keepBytes` of them (whole granules);
  // blocks in use stay. Returns the bytes unmapped.
  std::size_t returnKept(std::size_t keepBytes = 0);

  // Bytes of large blocks now in use, and kept for reuse.
  std::size_t bytesInUse() const;
  std::size_t bytesKept() const;
  // The most bytes of large blocks in use at once since the last call.
  std::size_t takePeakInUse();

 private:
  static void* mapBlock(std::size_t bytes);
  void* useLocked(std::byte* block, std::size_t size);
  void keepLocked(std::byte* block, std::size_t size);
  void forgetKeptLocked(std::map<std::byte*, std::size_t>::iterator kept);

  mutable std::mutex mutex_;
  std::unordered_map<std::byte*, std::size_t> inUse_;  // block -> its size
  std::map<std::byte*, std::size_t> keptByAddress_;    // block -> its size
  std::multimap<std::size_t, std::byte*> keptBySize_;  // size -> block
  std::size_t bytesInUse_ = 0;
  std::size_t bytesKept_ = 0;
  std::size_t peakInUse_ = 0;
};

// The runtime's view of a TensorMemory: the allocator interface of its C
// API, describing plain CPU memory.
class TensorMemoryAllocator {
 public:
  // `info` describes CPU memory of the device kind; it must outlive this.
  TensorMemoryAllocator(TensorMemory& memory, const c::OrtMemoryInfo* info);
  TensorMemoryAllocator(const TensorMemoryAllocator&) = delete;
  TensorMemoryAllocator& operator=(const TensorMemoryAllocator&) = delete;

  c::OrtAllocator* get() { return reinterpret_cast<c::OrtAllocator*>(&table_.base); }

 private:
  struct Table {
    c::OrtAllocatorTable base;
    TensorMemory* memory;
    const c::OrtMemoryInfo* info;
  };
  Table table_;
};

}  // namespace ort
