#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "rutil/PoolBase.h"

namespace {

// A small bump arena like a message's: blocks inside it are never freed one by one,
// requests that do not fit come from the heap.
class TestArena : public resip::PoolBase {
 public:
  void* allocate(std::size_t size) override {
    const std::size_t units = (size + 7) / 8;
    if (mUsed + units <= kUnits) {
      void* p = &mBuf[mUsed];
      mUsed += units;
      ++inArena;
      return p;
    }
    ++onHeap;
    return ::operator new(size);
  }
  void deallocate(void* ptr) override {
    if (owns(ptr)) {
      ++arenaFrees;  // nothing to do inside the arena
    } else {
      ++heapFrees;
      ::operator delete(ptr);
    }
  }
  bool owns(const void* p) const {
    auto a = reinterpret_cast<std::uintptr_t>(p);
    auto b = reinterpret_cast<std::uintptr_t>(mBuf);
    return a >= b && a < b + sizeof(mBuf);
  }

  int inArena = 0, onHeap = 0, arenaFrees = 0, heapFrees = 0;

 private:
  static constexpr std::size_t kUnits = 64;  // 512 bytes
  std::uint64_t mBuf[kUnits];
  std::size_t mUsed = 0;
};

TEST(PoolBase, ContainersTakeTheirStorageFromThePool) {
  TestArena arena;
  {
    std::list<int, resip::StlPoolAllocator<int>> l{resip::StlPoolAllocator<int>(&arena)};
    for (int i = 0; i < 5; ++i) l.push_back(i);
    EXPECT_EQ(arena.inArena, 5);
    for (const int& v : l) EXPECT_TRUE(arena.owns(&v));
    EXPECT_TRUE(arena.owns(&l.front()));
  }
  EXPECT_EQ(arena.arenaFrees, 5);
  EXPECT_EQ(arena.onHeap, 0);
}

TEST(PoolBase, LargeRequestsFallBackToTheHeapAndAreFreedThere) {
  TestArena arena;
  {
    std::vector<char, resip::StlPoolAllocator<char>> v{resip::StlPoolAllocator<char>(&arena)};
    v.resize(4096);  // larger than the arena
    EXPECT_FALSE(arena.owns(v.data()));
    v[4095] = 'x';
  }
  EXPECT_EQ(arena.onHeap, 1);
  EXPECT_EQ(arena.heapFrees, 1);
}

TEST(PoolBase, NullPoolMeansHeapAndRebindKeepsThePool) {
  std::map<int, int, std::less<int>, resip::StlPoolAllocator<std::pair<const int, int>>> m;
  m[1] = 2;
  EXPECT_EQ(m.get_allocator().pool(), nullptr);
  TestArena arena;
  resip::StlPoolAllocator<int> a(&arena);
  resip::StlPoolAllocator<double> b(a);
  EXPECT_EQ(b.pool(), &arena);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == resip::StlPoolAllocator<int>());
}

TEST(PoolBase, PlacementNewIntoPoolAndPoolDelete) {
  struct Obj {
    explicit Obj(int* c) : count(c) { ++*count; }
    ~Obj() { --*count; }
    int* count;
  };
  int live = 0;
  TestArena arena;
  Obj* o = new (static_cast<resip::PoolBase*>(&arena)) Obj(&live);
  EXPECT_TRUE(arena.owns(o));
  EXPECT_EQ(live, 1);
  resip::poolDelete(o, &arena);
  EXPECT_EQ(live, 0);
  EXPECT_EQ(arena.arenaFrees, 1);

  Obj* h = new (static_cast<resip::PoolBase*>(nullptr)) Obj(&live);
  resip::poolDelete(h, static_cast<resip::PoolBase*>(nullptr));
  EXPECT_EQ(live, 0);

  resip::HeapPool heap;
  void* p = heap.allocate(16);
  heap.deallocate(p);
}

// A pool that declares a range as kept: a block inside it is released without reaching
// deallocate(), anything else (the bytes just around it, null) still reaches it. This one
// only notes what reaches it.
class KeptRangePool : public resip::PoolBase {
 public:
  KeptRangePool() { keepRange(bytes + 1, kKept); }
  void* allocate(std::size_t size) override { return ::operator new(size); }
  void deallocate(void* ptr) override {
    ++deallocated;
    last = ptr;
  }
  static constexpr std::size_t kKept = 64;
  // The kept range with a byte either side of it.
  alignas(8) unsigned char bytes[kKept + 2];
  int deallocated = 0;
  void* last = nullptr;
};

TEST(PoolBase, ReleaseSkipsDeallocateOnlyInsideTheKeptRange) {
  KeptRangePool pool;
  unsigned char* kept = pool.bytes + 1;
  int heapBlock = 0;
  struct Case {
    const char* name;
    void* ptr;
    bool reachesDeallocate;
  };
  const Case cases[] = {
      {"first byte", kept, false},
      {"middle", kept + 17, false},
      {"last byte", kept + KeptRangePool::kKept - 1, false},
      {"one past the end", kept + KeptRangePool::kKept, true},
      {"one before", pool.bytes, true},
      {"elsewhere", &heapBlock, true},
      {"null", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = pool.deallocated;
    pool.last = &pool;
    pool.release(c.ptr);
    EXPECT_EQ(pool.deallocated - before, c.reachesDeallocate ? 1 : 0);
    if (c.reachesDeallocate) {
      EXPECT_EQ(pool.last, c.ptr);
    }
  }

  // An object in the kept range is still destroyed by poolDelete.
  struct Obj {
    explicit Obj(int* c) : count(c) { ++*count; }
    ~Obj() { --*count; }
    int* count;
  };
  int live = 0;
  const int before = pool.deallocated;
  resip::poolDelete(new (kept + 8) Obj(&live), static_cast<resip::PoolBase*>(&pool));
  EXPECT_EQ(live, 0);
  EXPECT_EQ(pool.deallocated, before);
}

}  // namespace
