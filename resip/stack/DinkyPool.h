#pragma once

#include <cstddef>
#include <new>

#include "rutil/PoolBase.h"

namespace resip
{

// Bump allocator over a fixed arena inside its owner, counted in 8-byte units; arena
// memory comes back only with the pool itself. What does not fit goes to the heap: with
// BlockBytes 0 one heap block per request; otherwise small requests are bumped from heap
// blocks, the first of BlockBytes and each further one twice the one before, which the
// pool frees when it goes. A message that outgrows its arena so makes a few allocations
// rather than one per header object. The blocks stop at MostBlocks (a long-lived message
// that keeps changing headers would otherwise keep adding them); after that every request
// is a heap block of its own again.
template <std::size_t Bytes, std::size_t BlockBytes = 0, std::size_t MostBlocks = 4>
class DinkyPool final : public PoolBase
{
public:
   DinkyPool() { keepRange(mArena, Bytes); }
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
      if (fitsArena(size))
      {
         return bumpArena(size);
      }
      if (mBlocks != nullptr && size <= kLargestInBlock &&
          mBlocks->used + size <= mBlocks->capacity)
      {
         return bump(mBlocks, size);
      }
      return allocateBeyond(size);
   }

   // A request served from the arena itself; null when the arena has not that much room.
   void* allocateInArena(std::size_t size)
   {
      return fitsArena(size) ? bumpArena(size) : nullptr;
   }

   // A request served from a heap block of the pool whatever its size (a message's own
   // copy of its bytes): a new block is sized for it, and the rest of that block serves
   // later requests. Null when the pool makes no more blocks.
   void* allocateInBlock(std::size_t size)
   {
      if (mBlocks != nullptr && mBlocks->used + size <= mBlocks->capacity)
      {
         return bump(mBlocks, size);
      }
      if (kBlockPayload == 0 || mBlockCount == MostBlocks)
      {
         return nullptr;
      }
      return bump(addBlock(roundUp(size) + nextPayload()), size);
   }

   // From the arena or the pool's heap blocks, never a heap block of its own: it goes
   // with the pool.
   void* allocateKept(std::size_t size) override
   {
      return fitsArena(size) ? bumpArena(size) : allocateInBlock(size);
   }

   // The latest block of the arena (or of the current heap block) grows into the free
   // space after it.
   bool extend(void* block, std::size_t, std::size_t newSize) override
   {
      if (mBlocks != nullptr && block == mBlocks->bytes() + mBlocks->last)
      {
         if (mBlocks->used == mBlocks->last || mBlocks->last + newSize > mBlocks->capacity)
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
         if (p >= b->bytes() && p < b->bytes() + b->capacity)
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
   static constexpr std::size_t roundUp(std::size_t size)
   {
      return (size + kUnit - 1) / kUnit * kUnit;
   }

   struct alignas(std::max_align_t) Block
   {
      Block* next;
      std::size_t capacity;
      std::size_t used;
      std::size_t last;
      unsigned char* bytes() { return reinterpret_cast<unsigned char*>(this + 1); }
      const unsigned char* bytes() const
      {
         return reinterpret_cast<const unsigned char*>(this + 1);
      }
   };
   static constexpr std::size_t kBlockPayload =
      BlockBytes > sizeof(Block) ? BlockBytes - sizeof(Block) : 0;
   // Larger requests take heap blocks of their own rather than most of a shared one.
   static constexpr std::size_t kLargestInBlock = kBlockPayload / 2;

   // Each block twice the size of the one before.
   std::size_t nextPayload() const
   {
      return (kBlockPayload + sizeof(Block)) * (std::size_t(1) << mBlockCount) - sizeof(Block);
   }

   bool fitsArena(std::size_t size) const { return mUsedUnits * kUnit + size <= Bytes; }
   void* bumpArena(std::size_t size)
   {
      void* block = mArena + mUsedUnits * kUnit;
      mLastUnits = mUsedUnits;
      mUsedUnits += (size + kUnit - 1) / kUnit;
      return block;
   }

   void* bump(Block* b, std::size_t size)
   {
      void* block = b->bytes() + b->used;
      b->last = b->used;
      b->used += roundUp(size);
      return block;
   }

   Block* addBlock(std::size_t capacity)
   {
      Block* fresh = static_cast<Block*>(::operator new(sizeof(Block) + capacity));
      fresh->next = mBlocks;
      fresh->capacity = capacity;
      fresh->used = 0;
      fresh->last = 0;
      mBlocks = fresh;
      ++mBlockCount;
      return fresh;
   }

   // Kept out of line so that allocate() stays small enough to inline.
   __attribute__((noinline)) void* allocateBeyond(std::size_t size)
   {
      if (kBlockPayload == 0 || size > kLargestInBlock || mBlockCount == MostBlocks)
      {
         return ::operator new(size);
      }
      return bump(addBlock(nextPayload()), size);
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
