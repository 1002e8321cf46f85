#pragma once

#include <cstddef>

namespace resip
{

// Slots of one size carved from large blocks: the heap grows a block at a time rather than
// a page at a time, freed slots are reused first, and a block whose slots are all free goes
// back to the heap once a few such blocks are kept idle already. Each slot knows its block,
// so release() needs no pool. One thread at a time; every slot is released before its pool
// goes.
class SlabPool
{
public:
   // Slot alignment: the pointer alignment of the slot's block, enough for the objects
   // this is for (no member wider than a pointer).
   static constexpr std::size_t kAlign = alignof(void*);

   explicit SlabPool(std::size_t slotBytes, std::size_t blockBytes = 64 * 1024,
                     std::size_t idleBlocks = 4);
   ~SlabPool();
   SlabPool(const SlabPool&) = delete;
   SlabPool& operator=(const SlabPool&) = delete;

   // Room for slotBytes; throws std::bad_alloc as operator new does.
   void* allocate();
   // Room of any size in a heap block of its own, which release() takes as well.
   static void* allocateOwn(std::size_t bytes);
   static void release(void* room);

   std::size_t slotBytes() const { return mSlotBytes; }
   std::size_t slotsInUse() const { return mInUse; }
   std::size_t blocks() const { return mBlocks; }

private:
   struct Block;
   Block* newBlock();
   void link(Block* b);
   void unlink(Block* b);

   const std::size_t mSlotBytes;
   const std::size_t mStride;
   const std::size_t mSlotsPerBlock;
   const std::size_t mBlockBytes;
   const std::size_t mIdleLimit;
   // Blocks with a free slot, the one freed into last first; full blocks are in no list.
   Block* mAvailable = nullptr;
   Block* mAll = nullptr;
   std::size_t mIdle = 0;
   std::size_t mInUse = 0;
   std::size_t mBlocks = 0;
};

}  // namespace resip
