#pragma once

#include <cstddef>
#include <new>

#include "rutil/PoolBase.h"

namespace resip
{

// Bump allocator over a fixed arena inside its owner, counted in 8-byte units. What does
// not fit goes to the heap; arena memory comes back only with the pool itself.
template <std::size_t Bytes>
class DinkyPool final : public PoolBase
{
public:
   DinkyPool() = default;
   DinkyPool(const DinkyPool&) = delete;
   DinkyPool& operator=(const DinkyPool&) = delete;

   void* allocate(std::size_t size) override
   {
      if (mUsedUnits * kUnit + size <= Bytes)
      {
         void* block = mArena + mUsedUnits * kUnit;
         mLastUnits = mUsedUnits;
         mUsedUnits += (size + kUnit - 1) / kUnit;
         return block;
      }
      return ::operator new(size);
   }

   // The latest block of the arena grows into the free space after it.
   bool extend(void* block, std::size_t, std::size_t newSize) override
   {
      if (block != mArena + mLastUnits * kUnit || mUsedUnits == mLastUnits ||
          mLastUnits * kUnit + newSize > Bytes)
      {
         return false;
      }
      mUsedUnits = mLastUnits + (newSize + kUnit - 1) / kUnit;
      return true;
   }

   void deallocate(void* ptr) override
   {
      // Blocks of the arena stay until the pool goes; anything else (heap fallbacks, or
      // parameters a category cloned onto the heap) returns to the heap.
      if (ptr != nullptr && !owns(ptr))
      {
         ::operator delete(ptr);
      }
   }

   bool owns(const void* ptr) const
   {
      const unsigned char* p = static_cast<const unsigned char*>(ptr);
      return p >= mArena && p < mArena + Bytes;
   }

   std::size_t usedBytes() const { return mUsedUnits * kUnit; }

private:
   static constexpr std::size_t kUnit = 8;
   alignas(std::max_align_t) unsigned char mArena[Bytes];
   std::size_t mUsedUnits = 0;
   // Where the latest block starts (equal to mUsedUnits before the first).
   std::size_t mLastUnits = 0;
};

}  // namespace resip
