#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "rutil/AsanPoison.h"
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
//
// Under the address sanitizer the arena and the blocks are poisoned but for the blocks
// handed out, each unpoisoned when handed out and poisoned again when given back (its object
// deleted): a use of an object destroyed inside a live message is reported, though its
// memory stays the pool's. Blocks start on 8-byte units, so no two share a sanitizer
// granule; a bit per unit marks where each starts, which tells where a block given back
// ends. A zero-byte request takes one unit there, so that it is a block of its own.
template <std::size_t Bytes, std::size_t BlockBytes = 0, std::size_t MostBlocks = 4>
class DinkyPool final : public PoolBase
{
public:
   DinkyPool()
   {
      keepRange(mArena, Bytes);
      asanPoison(mArena, sizeof(mArena));
   }
   DinkyPool(const DinkyPool&) = delete;
   DinkyPool& operator=(const DinkyPool&) = delete;
   ~DinkyPool() override
   {
      // The arena is the owner's memory (a message on a stack, or a heap block the next
      // message takes): none of it stays poisoned.
      asanUnpoison(mArena, sizeof(mArena));
      while (mBlocks != nullptr)
      {
         Block* next = mBlocks->next;
         freeBlock(mBlocks);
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
          mBlocks->used + atLeastOneUnit(size) <= mBlocks->capacity)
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
      if (mBlocks != nullptr && mBlocks->used + atLeastOneUnit(size) <= mBlocks->capacity)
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
      const std::size_t taken = atLeastOneUnit(newSize);
      if (mBlocks != nullptr && block == mBlocks->bytes() + mBlocks->last)
      {
         if (mBlocks->used == mBlocks->last || mBlocks->last + taken > mBlocks->capacity)
         {
            return false;
         }
         mBlocks->used = mBlocks->last + roundUp(taken);
         reshape(block, mBlocks->bytes() + mBlocks->capacity, newSize);
         return true;
      }
      if (block != mArena + mLastUnits * kUnit || mUsedUnits == mLastUnits ||
          mLastUnits * kUnit + taken > Bytes)
      {
         return false;
      }
      mUsedUnits = mLastUnits + (taken + kUnit - 1) / kUnit;
      reshape(block, mArena + sizeof(mArena), newSize);
      return true;
   }

   void deallocate(void* ptr) override
   {
      // Blocks of the arena and of the pool's heap blocks stay until the pool goes;
      // anything else (requests of their own, or parameters a category cloned onto the
      // heap) returns to the heap.
      if (ptr == nullptr)
      {
         return;
      }
      if (!owns(ptr))
      {
         ::operator delete(ptr);
         return;
      }
      poisonGivenBack(ptr);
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
   static constexpr std::size_t kArenaUnits = (Bytes + kUnit - 1) / kUnit;
   // What a request takes of the arena or a block (a zero-byte one a unit, see above).
   static constexpr std::size_t atLeastOneUnit(std::size_t size)
   {
      return kAsanPoisoning && size == 0 ? 1 : size;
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
   // Under the address sanitizer a heap block is preceded by its bits of where blocks
   // start (whole Block alignments, so the block stays aligned); elsewhere by nothing.
   static constexpr std::size_t startsBytes(std::size_t capacity)
   {
      if constexpr (!kAsanPoisoning)
      {
         return 0;
      }
      const std::size_t words = ((capacity + kUnit - 1) / kUnit + 63) / 64;
      return (words * sizeof(std::uint64_t) + alignof(Block) - 1) / alignof(Block) *
             alignof(Block);
   }
   static std::uint64_t* startsOf(Block* b)
   {
      return reinterpret_cast<std::uint64_t*>(reinterpret_cast<unsigned char*>(b) -
                                              startsBytes(b->capacity));
   }
   static constexpr std::size_t kBlockPayload =
      BlockBytes > sizeof(Block) ? BlockBytes - sizeof(Block) : 0;
   // Larger requests take heap blocks of their own rather than most of a shared one.
   static constexpr std::size_t kLargestInBlock = kBlockPayload / 2;

   // Each block twice the size of the one before.
   std::size_t nextPayload() const
   {
      return (kBlockPayload + sizeof(Block)) * (std::size_t(1) << mBlockCount) - sizeof(Block);
   }

   bool fitsArena(std::size_t size) const
   {
      return mUsedUnits * kUnit + atLeastOneUnit(size) <= Bytes;
   }
   void* bumpArena(std::size_t size)
   {
      void* block = mArena + mUsedUnits * kUnit;
      mLastUnits = mUsedUnits;
      mUsedUnits += (atLeastOneUnit(size) + kUnit - 1) / kUnit;
      handOut(arenaStarts(), mLastUnits, block, size);
      return block;
   }

   void* bump(Block* b, std::size_t size)
   {
      void* block = b->bytes() + b->used;
      b->last = b->used;
      b->used += roundUp(atLeastOneUnit(size));
      handOut(startsOf(b), b->last / kUnit, block, size);
      return block;
   }

   Block* addBlock(std::size_t capacity)
   {
      const std::size_t starts = startsBytes(capacity);
      unsigned char* raw =
         static_cast<unsigned char*>(::operator new(starts + sizeof(Block) + capacity));
      std::memset(raw, 0, starts);
      Block* fresh = reinterpret_cast<Block*>(raw + starts);
      asanPoison(fresh->bytes(), capacity);
      fresh->next = mBlocks;
      fresh->capacity = capacity;
      fresh->used = 0;
      fresh->last = 0;
      mBlocks = fresh;
      ++mBlockCount;
      return fresh;
   }

   void freeBlock(Block* b)
   {
      asanUnpoison(b->bytes(), b->capacity);
      ::operator delete(static_cast<void*>(reinterpret_cast<unsigned char*>(startsOf(b))));
   }

   std::uint64_t* arenaStarts()
   {
#if defined(ZEL_ASAN)
      return mArenaStarts;
#else
      return nullptr;
#endif
   }

   // A block handed out: its start noted and its bytes (and no more) made addressable.
   static void handOut(std::uint64_t* starts, std::size_t unit, void* block, std::size_t size)
   {
      if constexpr (kAsanPoisoning)
      {
         starts[unit / 64] |= std::uint64_t(1) << (unit % 64);
         asanUnpoison(block, size);
      }
   }

   // The latest block grown (or shrunk) in place to newSize, of the room that ends at end.
   static void reshape(void* block, const unsigned char* end, std::size_t newSize)
   {
      asanPoison(block, static_cast<std::size_t>(end - static_cast<unsigned char*>(block)));
      asanUnpoison(block, newSize);
   }

   // A block of the arena or of a heap block given back: poisoned up to where the next one
   // starts, or to the end of what is in use. A pointer that is not the start of a block
   // handed out is left alone.
   void poisonGivenBack(const void* ptr)
   {
      if constexpr (!kAsanPoisoning)
      {
         return;
      }
      const unsigned char* p = static_cast<const unsigned char*>(ptr);
      if (p >= mArena && p < mArena + Bytes)
      {
         poisonUpToNext(arenaStarts(), mArena, p, mUsedUnits);
         return;
      }
      for (Block* b = mBlocks; b != nullptr; b = b->next)
      {
         if (p >= b->bytes() && p < b->bytes() + b->capacity)
         {
            poisonUpToNext(startsOf(b), b->bytes(), p, b->used / kUnit);
            return;
         }
      }
   }

   static void poisonUpToNext(const std::uint64_t* starts, const unsigned char* base,
                              const unsigned char* p, std::size_t usedUnits)
   {
      const std::size_t offset = static_cast<std::size_t>(p - base);
      const std::size_t unit = offset / kUnit;
      if (offset % kUnit != 0 || unit >= usedUnits || !isStart(starts, unit))
      {
         return;
      }
      std::size_t end = unit + 1;
      while (end < usedUnits && !isStart(starts, end))
      {
         ++end;
      }
      asanPoison(p, (end - unit) * kUnit);
   }

   static bool isStart(const std::uint64_t* starts, std::size_t unit)
   {
      return (starts[unit / 64] >> (unit % 64) & 1) != 0;
   }

   void releaseKept(void* ptr) override { poisonGivenBack(ptr); }

   // Kept out of line so that allocate() stays small enough to inline.
   __attribute__((noinline)) void* allocateBeyond(std::size_t size)
   {
      if (kBlockPayload == 0 || size > kLargestInBlock || mBlockCount == MostBlocks)
      {
         return ::operator new(size);
      }
      return bump(addBlock(nextPayload()), size);
   }

   // Whole units: the member after the arena is 8-byte aligned, so the last unit's bytes
   // past Bytes are padding the arena's last granule is poisoned with.
   alignas(std::max_align_t) unsigned char mArena[kArenaUnits * kUnit];
   std::size_t mUsedUnits = 0;
   // Where the latest block starts (equal to mUsedUnits before the first).
   std::size_t mLastUnits = 0;
   // The current heap block first.
   Block* mBlocks = nullptr;
   std::size_t mBlockCount = 0;
#if defined(ZEL_ASAN)
   // One bit per unit of the arena, set where a block starts.
   std::uint64_t mArenaStarts[(kArenaUnits + 63) / 64] = {};
#endif
};

}  // namespace resip
