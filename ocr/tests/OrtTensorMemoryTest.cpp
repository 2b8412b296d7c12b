#include "ocr/ort/OrtTensorMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using ort::TensorMemory;

constexpr std::size_t kMiB = std::size_t{1} << 20;

bool aligned(const void* pointer, std::size_t to) { return reinterpret_cast<std::uintptr_t>(pointer) % to == 0; }

TEST(OrtTensorMemoryTest, RequestsGetAlignedWritableMemoryOfTheirSize) {
  struct Case {
    std::size_t bytes;
    std::size_t blockBytes;  // what a large request holds of the pool; 0 for a small one
  };
  const Case cases[] = {
      {0, 0},
      {1, 0},
      {1000, 0},
      {TensorMemory::kLargeBytes - 1, 0},
      {TensorMemory::kLargeBytes, 2 * kMiB},
      {2 * kMiB, 2 * kMiB},
      {2 * kMiB + 1, 4 * kMiB},
      {37 * kMiB + 5, 38 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    TensorMemory memory;
    void* pointer = memory.allocate(c.bytes);
    ASSERT_NE(pointer, nullptr);
    EXPECT_TRUE(aligned(pointer, 64));
    if (c.blockBytes != 0) {
      EXPECT_TRUE(aligned(pointer, TensorMemory::kBlockBytes));
    }
    std::memset(pointer, 0xab, c.bytes);
    EXPECT_EQ(memory.bytesInUse(), c.blockBytes);

    memory.release(pointer);
    EXPECT_EQ(memory.bytesInUse(), 0u);
    EXPECT_EQ(memory.bytesKept(), c.blockBytes);
  }
}

TEST(OrtTensorMemoryTest, FreedBlocksAreCutToLaterRequestsAndJoinedAgain) {
  TensorMemory memory;
  auto* eight = static_cast<std::byte*>(memory.allocate(8 * kMiB));
  ASSERT_NE(eight, nullptr);
  memory.release(eight);
  EXPECT_EQ(memory.bytesKept(), 8 * kMiB);

  // A smaller request takes the front of the kept block; the rest stays kept
  // and serves the next one.
  void* five = memory.allocate(5 * kMiB);
  EXPECT_EQ(five, eight);
  EXPECT_EQ(memory.bytesInUse(), 6 * kMiB);
  EXPECT_EQ(memory.bytesKept(), 2 * kMiB);
  void* two = memory.allocate(2 * kMiB);
  EXPECT_EQ(two, eight + 6 * kMiB);
  EXPECT_EQ(memory.bytesKept(), 0u);

  // Freed in either order, the two pieces are one block again.
  for (const bool frontFirst : {true, false}) {
    SCOPED_TRACE(frontFirst);
    memory.release(frontFirst ? five : two);
    memory.release(frontFirst ? two : five);
    EXPECT_EQ(memory.bytesKept(), 8 * kMiB);
    five = memory.allocate(8 * kMiB);
    EXPECT_EQ(five, eight);
    memory.release(five);
    five = memory.allocate(5 * kMiB);
    two = memory.allocate(2 * kMiB);
  }

  // More than any kept block holds: a block of its own.
  void* sixteen = memory.allocate(16 * kMiB);
  ASSERT_NE(sixteen, nullptr);
  EXPECT_TRUE(static_cast<std::byte*>(sixteen) + 16 * kMiB <= eight ||
              static_cast<std::byte*>(sixteen) >= eight + 8 * kMiB);
  std::memset(sixteen, 2, 16 * kMiB);
  std::memset(five, 3, 6 * kMiB);
  std::memset(two, 4, 2 * kMiB);
  EXPECT_EQ(eight[6 * kMiB - 1], std::byte{3});
  EXPECT_EQ(eight[6 * kMiB], std::byte{4});
  memory.release(two);
  memory.release(five);
  memory.release(sixteen);
  EXPECT_EQ(memory.bytesInUse(), 0u);
  memory.returnKept();
}

TEST(OrtTensorMemoryTest, ReturningKeptBlocksSparesThoseInUse) {
  TensorMemory memory;
  void* kept = memory.allocate(4 * kMiB);
  void* used = memory.allocate(6 * kMiB);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(used, nullptr);
  memory.release(kept);

  EXPECT_EQ(memory.returnKept(), 4 * kMiB);
  EXPECT_EQ(memory.bytesKept(), 0u);
  EXPECT_EQ(memory.bytesInUse(), 6 * kMiB);
  // The block in use is still there to write, and goes back normally.
  std::memset(used, 1, 6 * kMiB);
  memory.release(used);
  EXPECT_EQ(memory.returnKept(), 6 * kMiB);
  EXPECT_EQ(memory.returnKept(), 0u);

  memory.release(nullptr);
  EXPECT_EQ(memory.bytesInUse(), 0u);
}

TEST(OrtTensorMemoryTest, AnAllowanceKeepsTheFrontsOfKeptBlocksInWholeGranules) {
  struct Case {
    std::size_t allowance;
    std::size_t stays;
  };
  const Case cases[] = {
      {0, 0},
      {kMiB, 0},  // less than a granule keeps nothing
      {3 * kMiB, 2 * kMiB},
      {10 * kMiB, 10 * kMiB},
      {64 * kMiB, 14 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allowance);
    TensorMemory memory;
    auto* four = static_cast<std::byte*>(memory.allocate(4 * kMiB));
    auto* ten = static_cast<std::byte*>(memory.allocate(10 * kMiB));
    memory.release(four);
    memory.release(ten);
    EXPECT_EQ(memory.returnKept(c.allowance), 14 * kMiB - c.stays);
    EXPECT_EQ(memory.bytesKept(), c.stays);
    // What stays serves requests as before, and is written to safely.
    if (c.stays >= 2 * kMiB) {
      void* again = memory.allocate(2 * kMiB);
      ASSERT_NE(again, nullptr);
      std::memset(again, 5, 2 * kMiB);
      memory.release(again);
    }
    memory.returnKept();
    EXPECT_EQ(memory.bytesKept(), 0u);
  }
}

TEST(OrtTensorMemoryTest, PeakInUseCountsFromTheLastLook) {
  TensorMemory memory;
  void* a = memory.allocate(4 * kMiB);
  void* b = memory.allocate(2 * kMiB);
  memory.release(a);
  EXPECT_EQ(memory.takePeakInUse(), 6 * kMiB);
  // From now on the count starts from what is in use.
  EXPECT_EQ(memory.takePeakInUse(), 2 * kMiB);
  memory.release(b);
}

}  // namespace
