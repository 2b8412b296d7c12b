#include "ocr/ort/OrtTensorMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace ort {

namespace {

constexpr std::size_t kAlignment = 64;

std::size_t roundUp(std::size_t bytes, std::size_t granule) { return (bytes + granule - 1) / granule * granule; }

}  // namespace

TensorMemory& TensorMemory::shared() {
  // Left alive at exit: the runtime's environment may free into it until the
  // very end.
  static TensorMemory* const pool = new TensorMemory();
  return *pool;
}

TensorMemory::~TensorMemory() {
  returnKept();
  // Blocks still in use belong to objects that outlive the pool; they stay
  // mapped for them.
}

void* TensorMemory::mapBlock(std::size_t bytes) {
  // Mapped one granule larger, then cut to a granule boundary, so that every
  // granule of the block can be one huge page.
  const std::size_t span = bytes + kBlockBytes;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = roundUp(start, kBlockBytes);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + span;
  if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
  void* block = reinterpret_cast<void*>(aligned);
  // Only advice: where huge pages are switched off the block works the same
  // in small pages.
  madvise(block, bytes, MADV_HUGEPAGE);
  return block;
}

void* TensorMemory::allocate(std::size_t bytes) {
  if (bytes < kLargeBytes) {
    return std::aligned_alloc(kAlignment, roundUp(bytes == 0 ? 1 : bytes, kAlignment));
  }
  const std::size_t wanted = roundUp(bytes, kBlockBytes);
  {
    std::lock_guard lock(mutex_);
    // The smallest kept block that holds the request; what it has beyond
    // the request stays kept.
    if (auto found = keptBySize_.lower_bound(wanted); found != keptBySize_.end()) {
      const auto [size, block] = *found;
      keptBySize_.erase(found);
      keptByAddress_.erase(block);
      bytesKept_ -= size;
      if (size > wanted) keepLocked(block + wanted, size - wanted);
      return useLocked(block, wanted);
    }
  }
  auto* block = static_cast<std::byte*>(mapBlock(wanted));
  if (block == nullptr) {
    // The kept blocks may be what the system is missing.
    returnKept();
    block = static_cast<std::byte*>(mapBlock(wanted));
    if (block == nullptr) return nullptr;
  }
  std::lock_guard lock(mutex_);
  return useLocked(block, wanted);
}

void* TensorMemory::useLocked(std::byte* block, std::size_t size) {
  inUse_.emplace(block, size);
  bytesInUse_ += size;
  peakInUse_ = std::max(peakInUse_, bytesInUse_);
  return block;
}

void TensorMemory::keepLocked(std::byte* block, std::size_t size) {
  // Joined with the kept blocks right before and after it, so that freed
  // neighbours serve a larger request later. Blocks of two mappings that
  // happen to touch join too: the memory is contiguous all the same.
  if (auto next = keptByAddress_.find(block + size); next != keptByAddress_.end()) {
    size += next->second;
    forgetKeptLocked(next);
  }
  if (auto after = keptByAddress_.lower_bound(block); after != keptByAddress_.begin()) {
    auto before = std::prev(after);
    if (before->first + before->second == block) {
      block = before->first;
      size += before->second;
      forgetKeptLocked(before);
    }
  }
  keptByAddress_.emplace(block, size);
  keptBySize_.emplace(size, block);
  bytesKept_ += size;
}

void TensorMemory::forgetKeptLocked(std::map<std::byte*, std::size_t>::iterator kept) {
  auto [first, last] = keptBySize_.equal_range(kept->second);
  for (auto it = first; it != last; ++it) {
    if (it->second == kept->first) {
      keptBySize_.erase(it);
      break;
    }
  }
  bytesKept_ -= kept->second;
  keptByAddress_.erase(kept);
}

void TensorMemory::release(void* pointer) {
  if (pointer == nullptr) return;
  {
    std::lock_guard lock(mutex_);
    auto* block = static_cast<std::byte*>(pointer);
    if (auto found = inUse_.find(block); found != inUse_.end()) {
      const std::size_t size = found->second;
      inUse_.erase(found);
      bytesInUse_ -= size;
      keepLocked(block, size);
      return;
    }
  }
  std::free(pointer);
}

std::size_t TensorMemory::returnKept(std::size_t keepBytes) {
  keepBytes = keepBytes / kBlockBytes * kBlockBytes;
  std::map<std::byte*, std::size_t> unmapped;
  {
    std::lock_guard lock(mutex_);
    std::map<std::byte*, std::size_t> kept;
    kept.swap(keptByAddress_);
    keptBySize_.clear();
    bytesKept_ = 0;
    for (const auto& [block, size] : kept) {
      // The front of a block stays while the allowance lasts, the rest goes.
      const std::size_t stays = std::min(size, keepBytes);
      keepBytes -= stays;
      if (stays > 0) keepLocked(block, stays);
      if (stays < size) unmapped.emplace(block + stays, size - stays);
    }
  }
  std::size_t returned = 0;
  for (const auto& [block, size] : unmapped) {
    munmap(block, size);
    returned += size;
  }
  return returned;
}

std::size_t TensorMemory::takePeakInUse() {
  std::lock_guard lock(mutex_);
  return std::exchange(peakInUse_, bytesInUse_);
}

std::size_t TensorMemory::bytesInUse() const {
  std::lock_guard lock(mutex_);
  return bytesInUse_;
}

std::size_t TensorMemory::bytesKept() const {
  std::lock_guard lock(mutex_);
  return bytesKept_;
}

TensorMemoryAllocator::TensorMemoryAllocator(TensorMemory& memory, const c::OrtMemoryInfo* info) {
  table_.base.version = c::kAllocatorTableVersion;
  table_.base.Alloc = [](c::OrtAllocatorTable* self, std::size_t bytes) {
    return reinterpret_cast<Table*>(self)->memory->allocate(bytes);
  };
  table_.base.Free = [](c::OrtAllocatorTable* self, void* pointer) {
    reinterpret_cast<Table*>(self)->memory->release(pointer);
  };
  table_.base.Info = [](const c::OrtAllocatorTable* self) { return reinterpret_cast<const Table*>(self)->info; };
  table_.memory = &memory;
  table_.info = info;
}

}  // namespace ort
