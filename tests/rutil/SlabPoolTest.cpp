// The slab pool: slots never overlap, freed ones come back first, and wholly free blocks
// beyond the idle reserve go back to the heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rutil/AsanPoison.h"
#include "rutil/SlabPool.h"

#if defined(ZEL_ASAN)
#include <sanitizer/asan_interface.h>
#endif

using resip::SlabPool;

namespace {

TEST(SlabPoolTest, SlotsKeepTheirBytesAcrossBlocksAndFreedOnesAreReusedFirst) {
  // 40-byte slots in 1 KB blocks: a few hundred slots span many blocks.
  SlabPool pool(40, 1024, 2);
  std::vector<unsigned char*> slots;
  for (int i = 0; i < 500; ++i) {
    auto* p = static_cast<unsigned char*>(pool.allocate());
    ASSERT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % SlabPool::kAlign);
    std::memset(p, i & 0xff, 40);
    slots.push_back(p);
  }
  EXPECT_EQ(500u, pool.slotsInUse());
  EXPECT_GT(pool.blocks(), 20u);
  // Every other one freed and taken again: the same addresses come back, nothing new.
  const std::size_t blocks = pool.blocks();
  std::vector<unsigned char*> freed;
  for (std::size_t i = 0; i < slots.size(); i += 2) {
    freed.push_back(slots[i]);
    SlabPool::release(slots[i]);
  }
  for (std::size_t i = 0; i < slots.size(); i += 2) {
    auto* p = static_cast<unsigned char*>(pool.allocate());
    EXPECT_NE(freed.end(), std::find(freed.begin(), freed.end(), p));
    std::memset(p, static_cast<int>(i) & 0xff, 40);
    slots[i] = p;
  }
  EXPECT_EQ(blocks, pool.blocks());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    for (int b = 0; b < 40; ++b) ASSERT_EQ(i & 0xff, slots[i][b]) << "slot " << i;
  }
  for (unsigned char* p : slots) SlabPool::release(p);
  EXPECT_EQ(0u, pool.slotsInUse());
}

TEST(SlabPoolTest, FreeBlocksBeyondTheReserveGoBackAndOwnBlocksAreReleasedToo) {
  const struct {
    std::size_t idle;
  } cases[] = {{0}, {1}, {3}};
  for (const auto& c : cases) {
    SlabPool pool(100, 1024, c.idle);
    std::vector<void*> slots;
    for (int i = 0; i < 100; ++i) slots.push_back(pool.allocate());
    ASSERT_GT(pool.blocks(), c.idle);
    for (void* p : slots) SlabPool::release(p);
    EXPECT_EQ(c.idle, pool.blocks()) << "reserve " << c.idle;
    // The reserve serves again without new blocks; past it new ones come.
    void* again = pool.allocate();
    EXPECT_EQ(std::max<std::size_t>(c.idle, 1), pool.blocks());
    SlabPool::release(again);
  }
  void* own = SlabPool::allocateOwn(5000);
  std::memset(own, 1, 5000);
  SlabPool::release(own);
  SlabPool::release(nullptr);
}

#if defined(ZEL_ASAN)
TEST(SlabPoolTest, UseOfAReleasedSlotIsReportedByTheAddressSanitizer) {
  SlabPool pool(64, 1024, 1);
  void* keep = pool.allocate();  // the block stays, so the released slot stays in it
  auto* p = static_cast<volatile unsigned char*>(pool.allocate());
  p[10] = 1;
  SlabPool::release(const_cast<unsigned char*>(p));
  EXPECT_DEATH(p[10] = 2, "use-after-poison");
  // Taken again, it is the caller's once more.
  auto* again = static_cast<unsigned char*>(pool.allocate());
  again[10] = 3;
  SlabPool::release(again);
  SlabPool::release(keep);
}

// The slots of a block not yet handed out are poisoned too, each made addressable whole
// when it is.
TEST(SlabPoolTest, SlotsNotYetHandedOutArePoisoned) {
  SlabPool pool(64, 1024, 1);
  auto* first = static_cast<unsigned char*>(pool.allocate());
  unsigned char* second = first + pool.slotBytes() + sizeof(void*);
  EXPECT_TRUE(__asan_address_is_poisoned(second));
  EXPECT_EQ(second, pool.allocate());
  EXPECT_EQ(nullptr, __asan_region_is_poisoned(second, pool.slotBytes()));
  SlabPool::release(second);
  SlabPool::release(first);
}
#endif

}  // namespace
