#pragma once

#include <cstddef>
#include <new>

#include "rutil/PoolBase.h"

namespace resip
{

// Bump allocator over a fixed arena inside its owner, counted in 8-byte units; arena
// memory comes back only with the pool itself. What does not fit goes to the heap: with
// BlockBytes 0 one heap block per request; otherwise small requests are bumped from heap
// blocks of BlockBytes that the pool frees when it goes, so a message that outgrows its
// arena makes a few allocations rather than one per header object. The blocks stop at
// MostBlocks (a long-lived message that keeps changing headers would otherwise keep
// adding them); after that every request is a heap block of its own again.
template <std::size_t Bytes, std::size_t BlockBytes = 0, std::size_t MostBlocks = 4>
class DinkyPool final : public PoolBase
{
public:
   DinkyPool() = default;
   DinkyPool(const DinkyPool&) = delete;
   DinkyPool& operator=(const DinkyPool&) = delete;
   ~DinkyPool() override
   {
      while (mBlocks != nullptr)
      {
         Block* next = mBlocks->next;
         ::operator delete(static_cast<void*>(mBlocks));
         mBlocks = next;
      }
   }

   void* allocate(std::size_t size) override
   {
      if (mUsedUnits * kUnit + size <= Bytes)
      {
         void* block = mArena + mUsedUnits * kUnit;
         mLastUnits = mUsedUnits;
         mUsedUnits += (size + kUnit - 1) / kUnit;
         return block;
      }
      return allocateBeyond(size);
   }

   // The latest block of the arena (or of the current heap block) grows into the free
   // space after it.
   bool extend(void* block, std::size_t, std::size_t newSize) override
   {
      if (mBlocks != nullptr && block == mBlocks->bytes() + mBlocks->last)
      {
         if (mBlocks->used == mBlocks->last || mBlocks->last + newSize > kBlockPayload)
         {
            return false;
         }
         mBlocks->used = mBlocks->last + roundUp(newSize);
         return true;
      }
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
      // Blocks of the arena and of the pool's heap blocks stay until the pool goes;
      // anything else (requests of their own, or parameters a category cloned onto the
      // heap) returns to the heap.
      if (ptr != nullptr && !owns(ptr))
      {
         ::operator delete(ptr);
      }
   }

   bool owns(const void* ptr) const
   {
      const unsigned char* p = static_cast<const unsigned char*>(ptr);
      if (p >= mArena && p < mArena + Bytes)
      {
         return true;
      }
      for (const Block* b = mBlocks; b != nullptr; b = b->next)
      {
         if (p >= b->bytes() && p < b->bytes() + kBlockPayload)
         {
            return true;
         }
      }
      return false;
   }

   // The arena's bytes in use, and those of the heap blocks.
   std::size_t usedBytes() const
   {
      std::size_t used = mUsedUnits * kUnit;
      for (const Block* b = mBlocks; b != nullptr; b = b->next)
      {
         used += b->used;
      }
      return used;
   }
   std::size_t blockCount() const { return mBlockCount; }

private:
   static constexpr std::size_t kUnit = 8;
   static constexpr std::size_t roundUp(std::size_t size) { return (size + kUnit - 1) / kUnit * kUnit; }

   struct alignas(std::max_align_t) Block
   {
      Block* next;
      std::size_t used;
      std::size_t last;
      unsigned char* bytes() { return reinterpret_cast<unsigned char*>(this + 1); }
      const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(this + 1); }
   };
   static constexpr std::size_t kBlockPayload = BlockBytes > sizeof(Block) ? BlockBytes - sizeof(Block) : 0;
   // Larger requests take heap blocks of their own rather than most of a shared one.
   static constexpr std::size_t kLargestInBlock = kBlockPayload / 4;

   // Kept out of line so that allocate() stays small enough to inline.
   __attribute__((noinline)) void* allocateBeyond(std::size_t size)
   {
      if (kBlockPayload == 0 || size > kLargestInBlock)
      {
         return ::operator new(size);
      }
      if (mBlocks == nullptr || mBlocks->used + size > kBlockPayload)
      {
         if (mBlockCount == MostBlocks)
         {
            return ::operator new(size);
         }
         Block* fresh = static_cast<Block*>(::operator new(sizeof(Block) + kBlockPayload));
         fresh->next = mBlocks;
         fresh->used = 0;
         fresh->last = 0;
         mBlocks = fresh;
         ++mBlockCount;
      }
      void* block = mBlocks->bytes() + mBlocks->used;
      mBlocks->last = mBlocks->used;
      mBlocks->used += roundUp(size);
      return block;
   }

   alignas(std::max_align_t) unsigned char mArena[Bytes];
   std::size_t mUsedUnits = 0;
   // Where the latest block starts (equal to mUsedUnits before the first).
   std::size_t mLastUnits = 0;
   // The current heap block first.
   Block* mBlocks = nullptr;
   std::size_t mBlockCount = 0;
};

}  // namespace resip
