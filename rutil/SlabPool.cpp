/*
 * Hands out fixed-size slots from heap blocks and takes them back without being told the pool. A
 * pointer in front of each slot's room leads release to the block, and the block leads to its
 * pool; a null pointer there marks room from allocateOwn. Blocks sit in two lists: mAll holds
 * every block for the destructor, mAvailable those that can still give a slot. Counts of used
 * slots decide when a block changes lists or goes back to the heap.
 */
#include "rutil/SlabPool.h"

#include <new>

#include "rutil/AsanPoison.h"

namespace resip
{

// The block's header, then its slots, each a pointer to the block and the object's room.
// A free slot's room holds the next free slot of its block.
struct SlabPool::Block
{
   SlabPool* pool;
   Block* prev;
   Block* next;
   Block* nextOfAll;
   Block* prevOfAll;
   void* freeList;
   std::size_t used;
   // Slots handed out at least once; those from this index on have no block pointer written yet.
   std::size_t carved;
   bool available;

   char* slots() { return reinterpret_cast<char*>(this) + headerBytes(); }
   static std::size_t headerBytes() { return (sizeof(Block) + kAlign - 1) / kAlign * kAlign; }
};

namespace
{
std::size_t roundUp(std::size_t n) { return (n + SlabPool::kAlign - 1) / SlabPool::kAlign * SlabPool::kAlign; }
}  // namespace

// The sizes build on each other, so the members must stay declared in this order. A slot holds at
// least a pointer, as a free one stores its link there. With 8-byte pointers and sizes, slotBytes
// 20 gives room 24, stride 32 and, after a 72-byte header, (65536 - 72) / 32 = 2045 slots per
// block. A blockBytes too small for more still gives one slot.
SlabPool::SlabPool(std::size_t slotBytes, std::size_t blockBytes, std::size_t idleBlocks)
   : mSlotBytes(roundUp(slotBytes < sizeof(void*) ? sizeof(void*) : slotBytes)),
     mStride(sizeof(Block*) + mSlotBytes),
     mSlotsPerBlock(blockBytes > Block::headerBytes() + mStride
                       ? (blockBytes - Block::headerBytes()) / mStride
                       : 1),
     mBlockBytes(Block::headerBytes() + mSlotsPerBlock * mStride),
     mIdleLimit(idleBlocks)
{
}

SlabPool::~SlabPool()
{
   while (mAll)
   {
      Block* next = mAll->nextOfAll;
      asanUnpoison(mAll, mBlockBytes);
      ::operator delete(mAll);
      mAll = next;
   }
}

SlabPool::Block* SlabPool::newBlock()
{
   Block* b = static_cast<Block*>(::operator new(mBlockBytes));
   b->pool = this;
   b->prev = b->next = nullptr;
   b->prevOfAll = nullptr;
   b->nextOfAll = mAll;
   if (mAll) mAll->prevOfAll = b;
   mAll = b;
   b->freeList = nullptr;
   b->used = 0;
   b->carved = 0;
   b->available = false;
   // Slots not yet carved are no one's either.
   asanPoison(b->slots(), mSlotsPerBlock * mStride);
   ++mBlocks;
   // Counted idle until allocate, its caller, takes the first slot and counts it down again.
   ++mIdle;
   link(b);
   return b;
}

void SlabPool::link(Block* b)
{
   b->available = true;
   b->prev = nullptr;
   b->next = mAvailable;
   if (mAvailable) mAvailable->prev = b;
   mAvailable = b;
}

void SlabPool::unlink(Block* b)
{
   b->available = false;
   if (b->prev) b->prev->next = b->next;
   else mAvailable = b->next;
   if (b->next) b->next->prev = b->prev;
   b->prev = b->next = nullptr;
}

void* SlabPool::allocate()
{
   Block* b = mAvailable ? mAvailable : newBlock();
   void* room;
   if (b->freeList)
   {
      room = b->freeList;
      asanUnpoison(room, mSlotBytes);
      // The link to the next free slot lies in the room itself, so it must be unpoisoned before
      // this read.
      b->freeList = *static_cast<void**>(room);
   }
   else
   {
      // Carved only when first needed: an unused part of a block is never touched.
      char* slot = b->slots() + b->carved * mStride;
      // The block pointer is written once, at carving. It stays valid through reuse, because
      // release poisons only the room behind it.
      asanUnpoison(slot, mStride);
      *reinterpret_cast<Block**>(slot) = b;
      room = slot + sizeof(Block*);
      ++b->carved;
   }
   if (b->used++ == 0) --mIdle;
   ++mInUse;
   // A full block leaves the list, so allocate can take the head without searching.
   if (!b->freeList && b->carved == mSlotsPerBlock) unlink(b);
   return room;
}

void* SlabPool::allocateOwn(std::size_t bytes)
{
   char* slot = static_cast<char*>(::operator new(sizeof(Block*) + bytes));
   *reinterpret_cast<Block**>(slot) = nullptr;
   return slot + sizeof(Block*);
}

void SlabPool::release(void* room)
{
   if (!room) return;
   char* slot = static_cast<char*>(room) - sizeof(Block*);
   Block* b = *reinterpret_cast<Block**>(slot);
   if (!b)
   {
      ::operator delete(slot);
      return;
   }
   SlabPool& pool = *b->pool;
   *static_cast<void**>(room) = b->freeList;
   b->freeList = room;
   // A released slot is no one's: the address sanitizer reports a use of it until reused.
   asanPoison(room, pool.mSlotBytes);
   --pool.mInUse;
   // The block was full until now; linking it at the head makes its slot the next one reused.
   if (!b->available) pool.link(b);
   if (--b->used != 0) return;
   // With a limit of 4, four empty blocks are kept and a fifth is freed at once.
   if (pool.mIdle < pool.mIdleLimit)
   {
      ++pool.mIdle;
      return;
   }
   // The block must leave both lists before its memory goes.
   pool.unlink(b);
   if (b->prevOfAll) b->prevOfAll->nextOfAll = b->nextOfAll;
   else pool.mAll = b->nextOfAll;
   if (b->nextOfAll) b->nextOfAll->prevOfAll = b->prevOfAll;
   --pool.mBlocks;
   asanUnpoison(b, pool.mBlockBytes);
   ::operator delete(b);
}

}  // namespace resip
