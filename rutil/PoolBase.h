#pragma once
// Memory pools (e.g. a message's arena) and an STL allocator over them. A null pool means
// the heap, so containers work the same with or without one.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>

#include "rutil/AsanPoison.h"

namespace resip {

class PoolBase {
 public:
  virtual ~PoolBase() = default;
  virtual void* allocate(std::size_t size) = 0;
  // Takes back a block this pool handed out (a pool may route blocks it did not hand out,
  // such as heap fallbacks, to the heap itself).
  virtual void deallocate(void* ptr) = 0;
  virtual std::size_t max_size() const { return std::numeric_limits<std::size_t>::max(); }
  // Grows a block in place to newSize bytes when the pool can (a bump allocator can for its
  // latest block); false leaves the block as it is.
  virtual bool extend(void* /*block*/, std::size_t /*oldSize*/, std::size_t /*newSize*/) {
    return false;
  }
  // A block that lives as long as the pool and is never handed back (copies of texts that
  // the pool's objects borrow); null when the pool keeps none such, and the caller then
  // makes a heap copy of its own.
  virtual void* allocateKept(std::size_t /*size*/) { return nullptr; }

  // deallocate() without its virtual call for a block in the range the pool keeps until it
  // goes (a message's arena, whose objects each give back their block when deleted).
  void release(void* ptr) {
    if (reinterpret_cast<std::uintptr_t>(ptr) - mKeptBegin < mKeptBytes) {
      if constexpr (kAsanPoisoning) releaseKept(ptr);
      return;
    }
    deallocate(ptr);
  }

 protected:
  // A block of the kept range given back: there is nothing to free, but under the address
  // sanitizer release() tells the pool, which poisons the block until the pool goes.
  virtual void releaseKept(void* /*ptr*/) {}
  // Blocks in [begin, begin + bytes) are only ever let go with the pool itself.
  void keepRange(const void* begin, std::size_t bytes) {
    mKeptBegin = reinterpret_cast<std::uintptr_t>(begin);
    mKeptBytes = bytes;
  }

 private:
  std::uintptr_t mKeptBegin = 0;
  std::size_t mKeptBytes = 0;
};

// Plain heap behind the PoolBase interface.
class HeapPool : public PoolBase {
 public:
  void* allocate(std::size_t size) override { return ::operator new(size); }
  void deallocate(void* ptr) override { ::operator delete(ptr); }
};

template <typename T>
class StlPoolAllocator {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  template <typename U>
  struct rebind {
    using other = StlPoolAllocator<U>;
  };

  StlPoolAllocator() noexcept = default;
  explicit StlPoolAllocator(PoolBase* pool) noexcept : mPool(pool) {}
  template <typename U>
  StlPoolAllocator(const StlPoolAllocator<U>& other) noexcept : mPool(other.pool()) {}  // NOLINT

  T* allocate(size_type n) {
    if (n > std::numeric_limits<size_type>::max() / sizeof(T)) throw std::bad_alloc();
    const size_type bytes = n * sizeof(T);
    void* p = mPool ? mPool->allocate(bytes) : ::operator new(bytes);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }

  void deallocate(T* p, size_type) noexcept {
    if (!p) return;
    if (mPool) {
      mPool->release(p);
    } else {
      ::operator delete(p);
    }
  }

  size_type max_size() const noexcept {
    const size_type cap = mPool ? mPool->max_size() : std::numeric_limits<size_type>::max();
    return cap / sizeof(T);
  }

  PoolBase* pool() const noexcept { return mPool; }

  // Containers over different pools must not exchange nodes.
  template <typename U>
  bool operator==(const StlPoolAllocator<U>& o) const noexcept { return mPool == o.pool(); }
  template <typename U>
  bool operator!=(const StlPoolAllocator<U>& o) const noexcept { return mPool != o.pool(); }

 private:
  PoolBase* mPool = nullptr;
};

}  // namespace resip

// `new (pool) T(...)` places an object in a pool (the heap when pool is null); release it
// with resip::poolDelete.
inline void* operator new(std::size_t size, resip::PoolBase* pool) {
  return pool ? pool->allocate(size) : ::operator new(size);
}
inline void operator delete(void* ptr, resip::PoolBase* pool) noexcept {
  if (pool) {
    pool->release(ptr);
  } else {
    ::operator delete(ptr);
  }
}

namespace resip {

template <typename T>
void poolDelete(T* obj, PoolBase* pool) {
  if (!obj) return;
  obj->~T();
  ::operator delete(static_cast<void*>(obj), pool);
}

}  // namespace resip
