// Large blocks come from the kernel of their own and go back to it when freed, whatever the
// heap allocator's thresholds: checked by what the process has mapped, not by the heap.
#include "rutil/LargeBlock.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rutil/Data.h"

using namespace resip;

namespace {

const std::uintptr_t kPage = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));

// Whether any page of [p, p + n) is mapped in the process.
bool anyPageMapped(const char* p, std::size_t n) {
  unsigned char v = 0;
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p) + n;
  for (std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p) / kPage * kPage; at < end;
       at += kPage) {
    if (::mincore(reinterpret_cast<void*>(at), kPage, &v) == 0 || errno != ENOMEM) return true;
  }
  return false;
}

std::size_t pages(std::size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

struct SizeCase {
  const char* name;
  std::size_t capacity;  // reserved; the block holds one byte more
  bool large;
};

}  // namespace

TEST(LargeBlock, DataOfALargeBlockIsMappedOfItsOwnAndUnmappedWhenFreed) {
  const SizeCase cases[] = {
      {"just below the threshold", LargeBlock::kThreshold - 2, false},
      {"at the threshold", LargeBlock::kThreshold - 1, true},
      {"ten megabytes", 10000000, true},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = LargeBlock::liveBytes();
    const char* at = nullptr;
    {
      Data d;
      d.reserve(c.capacity);
      d.resize(c.capacity, 'x');
      at = d.data();
      if (!c.large) {
        EXPECT_EQ(before, LargeBlock::liveBytes());
        continue;
      }
      EXPECT_EQ(before + pages(c.capacity + 1), LargeBlock::liveBytes());
      EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(at) % kPage);
      // A copy holds its own block; moves hand the one block over.
      Data copy(d);
      EXPECT_EQ(before + 2 * pages(c.capacity + 1), LargeBlock::liveBytes());
      Data moved(std::move(copy));
      EXPECT_EQ(before + 2 * pages(c.capacity + 1), LargeBlock::liveBytes());
      EXPECT_EQ(d, moved);
    }
    EXPECT_EQ(before, LargeBlock::liveBytes());
    EXPECT_FALSE(anyPageMapped(at, c.capacity + 1)) << "the block stayed in the process";
  }
}

TEST(LargeBlock, GrowingDataKeepsOneBlockAndItsBytes) {
  // Appends of a megabyte at a time: each growth moves the pages instead of holding the old
  // and the new block at once.
  const std::size_t before = LargeBlock::liveBytes();
  LargeBlock::resetPeak();
  Data d;
  for (int i = 0; i < 8; ++i)
    d.append(std::string(1 << 20, static_cast<char>('a' + i)).data(), 1 << 20);
  ASSERT_EQ(8u << 20, d.size());
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(static_cast<char>('a' + i), d[static_cast<std::size_t>(i) << 20]);
    EXPECT_EQ(static_cast<char>('a' + i), d[(static_cast<std::size_t>(i + 1) << 20) - 1]);
  }
  EXPECT_LE(LargeBlock::peakBytes() - before, pages(d.capacity() + 1))
      << "an old and a new block were held at once";
}

TEST(LargeBlock, TrackedBlocksAreToldApartFromHeapArrays) {
  char* heap = new char[64];
  EXPECT_FALSE(LargeBlock::isTracked(heap));
  EXPECT_FALSE(LargeBlock::releaseTracked(heap));
  delete[] heap;

  const std::size_t before = LargeBlock::liveBytes();
  char* block = LargeBlock::allocateTracked(1 << 20);
  std::memset(block, 'k', 1 << 20);
  std::size_t bytes = 0;
  ASSERT_TRUE(LargeBlock::isTracked(block, &bytes));
  EXPECT_EQ(1u << 20, bytes);
  // Not the start of a tracked block: a pointer into one is no block of its own.
  EXPECT_FALSE(LargeBlock::isTracked(block + kPage));
  block = LargeBlock::resizeTracked(block, 3 << 20);
  ASSERT_TRUE(LargeBlock::isTracked(block, &bytes));
  EXPECT_EQ(3u << 20, bytes);
  EXPECT_EQ('k', block[0]);
  EXPECT_EQ('k', block[(1 << 20) - 1]);
  EXPECT_EQ(before + (3u << 20), LargeBlock::liveBytes());
  EXPECT_TRUE(LargeBlock::releaseTracked(block));
  EXPECT_EQ(before, LargeBlock::liveBytes());
  EXPECT_FALSE(anyPageMapped(block, 3 << 20));
}

TEST(LargeBlock, DiscardedPagesOfAHeapBlockAreNoLongerResident) {
  // A text the interface hands out as a std::string, about to be freed: its pages go back
  // to the system whatever the heap would do with the block.
  std::string text(4 << 20, 't');
  char* at = &text[0];
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(at);
  const std::uintptr_t first = (start + 64 + kPage - 1) / kPage * kPage;
  const std::uintptr_t last = (start + text.capacity()) / kPage * kPage;
  ASSERT_GT(last, first);
  auto resident = [&] {
    std::vector<unsigned char> pages((last - first) / kPage);
    EXPECT_EQ(0, ::mincore(reinterpret_cast<void*>(first), last - first, pages.data()));
    std::size_t n = 0;
    for (unsigned char p : pages) n += p & 1;
    return n;
  };
  EXPECT_EQ((last - first) / kPage, resident());
  LargeBlock::discardPages(at, text.capacity());
  EXPECT_EQ(0u, resident()) << "the discarded pages stayed in the process";
  // What lies before the first whole page is the block's still.
  EXPECT_EQ('t', at[0]);
  EXPECT_EQ('t', at[63]);
}
