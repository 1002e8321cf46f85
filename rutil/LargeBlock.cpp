/*
 * Maps blocks from the kernel in whole pages and counts the bytes mapped. allocate, resize and
 * release rely on the caller for the size; the tracked functions are built on them and keep a
 * registry from address to requested size under one mutex. The live and peak counters are atomics
 * and need no lock.
 */
#include "rutil/LargeBlock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>

namespace resip {
namespace LargeBlock {

namespace {

std::atomic<std::size_t> gLive{0};
std::atomic<std::size_t> gPeak{0};

std::size_t pageSize() {
  static const std::size_t size = [] {
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<std::size_t>(p) : std::size_t{4096};
  }();
  return size;
}

// Whole pages: what the kernel maps for bytes.
std::size_t mapped(std::size_t bytes) {
  const std::size_t page = pageSize();
  // With 4096-byte pages, 300000 bytes give 74 pages, 303104 bytes. Near the top of size_t the sum
  // wraps and the result is smaller than bytes, which allocate and resize test for.
  return (bytes + page - 1) / page * page;
}

void noteMapped(std::size_t bytes) {
  const std::size_t now = gLive.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::size_t peak = gPeak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once another thread has recorded a peak at
  // least as high.
  while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

// The tracked blocks by address, with their sizes. Never destroyed: a message may be freed
// while the process exits.
struct Registry {
  std::mutex mutex;
  std::unordered_map<const char*, std::size_t> blocks;
  // Copy of blocks.size() that can be read without the mutex, so that lookups cost almost nothing
  // while no block is tracked.
  std::atomic<std::size_t> count{0};
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

char* allocateTracked(std::size_t bytes) {
  char* block = allocate(bytes);
  Registry& r = registry();
  try {
    std::lock_guard<std::mutex> g(r.mutex);
    r.blocks.emplace(block, bytes);
    r.count.store(r.blocks.size(), std::memory_order_release);
  } catch (...) {
    // The registry could not take the entry, and no caller knows the address yet, so the block is
    // unmapped here.
    release(block, bytes);
    throw std::bad_alloc();
  }
  return block;
}

char* resizeTracked(char* block, std::size_t newBytes) {
  Registry& r = registry();
  // Held across the remap: the kernel may give the old address to another thread at once, and its
  // emplace in allocateTracked would do nothing if the old entry were still there.
  std::lock_guard<std::mutex> g(r.mutex);
  auto it = r.blocks.find(block);
  if (it == r.blocks.end()) throw std::bad_alloc();
  char* moved = resize(block, it->second, newBytes);
  if (moved == block) {
    it->second = newBytes;
  } else {
    // The node is reused: no allocation that could fail once the block has moved.
    auto node = r.blocks.extract(it);
    node.key() = moved;
    node.mapped() = newBytes;
    r.blocks.insert(std::move(node));
  }
  return moved;
}

bool isTracked(const char* block, std::size_t* bytes) {
  Registry& r = registry();
  // Mapped blocks start on a page: most heap pointers are told apart without the lock.
  if (block == nullptr || r.count.load(std::memory_order_acquire) == 0 ||
      reinterpret_cast<std::uintptr_t>(block) % pageSize() != 0) {
    return false;
  }
  std::lock_guard<std::mutex> g(r.mutex);
  auto it = r.blocks.find(block);
  if (it == r.blocks.end()) return false;
  // The size asked for, not the whole pages mapped.
  if (bytes) *bytes = it->second;
  return true;
}

bool releaseTracked(char* block) noexcept {
  Registry& r = registry();
  if (block == nullptr || r.count.load(std::memory_order_acquire) == 0 ||
      reinterpret_cast<std::uintptr_t>(block) % pageSize() != 0) {
    return false;
  }
  std::size_t bytes = 0;
  {
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.blocks.find(block);
    if (it == r.blocks.end()) return false;
    bytes = it->second;
    // The entry goes before the block is unmapped, since the address can be handed out again right
    // after that.
    r.blocks.erase(it);
    r.count.store(r.blocks.size(), std::memory_order_release);
  }
  release(block, bytes);
  return true;
}

char* allocate(std::size_t bytes) {
  const std::size_t size = mapped(bytes);
  if (size < bytes) throw std::bad_alloc();
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  noteMapped(size);
  return static_cast<char*>(p);
}

char* resize(char* block, std::size_t oldBytes, std::size_t newBytes) {
  const std::size_t from = mapped(oldBytes);
  const std::size_t to = mapped(newBytes);
  if (to < newBytes) throw std::bad_alloc();
  // Both sizes need the same pages, as 300000 and 303000 bytes do with 4096-byte pages, so the
  // block already has the room.
  if (from == to) return block;
  void* p = ::mremap(block, from, to, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) throw std::bad_alloc();
  if (to > from) {
    noteMapped(to - from);
  } else {
    gLive.fetch_sub(from - to, std::memory_order_relaxed);
  }
  return static_cast<char*>(p);
}

void release(char* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  // bytes must round to the pages the block has now; a smaller size would leave its tail mapped
  // and counted.
  const std::size_t size = mapped(bytes);
  ::munmap(block, size);
  gLive.fetch_sub(size, std::memory_order_relaxed);
}

std::size_t liveBytes() { return gLive.load(std::memory_order_relaxed); }
std::size_t peakBytes() { return gPeak.load(std::memory_order_relaxed); }
void resetPeak() { gPeak.store(gLive.load(std::memory_order_relaxed), std::memory_order_relaxed); }

void discardPages(char* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  const std::size_t page = pageSize();
  // The start is rounded up and the end down, so pages shared with neighbouring heap data are left
  // alone. With 4096-byte pages, p 16 bytes into a page and 10000 bytes, the range runs from
  // offset 4096 to 8192 of that page's start: one page. A block without a whole page inside gives
  // to <= from, and nothing happens.
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(p) + 64 + page - 1) / page * page;
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(p) + bytes) / page * page;
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}
}  // namespace LargeBlock
}  // namespace resip
