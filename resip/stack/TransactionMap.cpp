#include "resip/stack/TransactionMap.h"

#include <strings.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <vector>

#include "resip/stack/TransactionState.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSACTION

namespace resip
{

namespace
{

bool caseLess(const Data& lhs, const Data& rhs)
{
   const size_t n = std::min(lhs.size(), rhs.size());
   const int c = strncasecmp(lhs.data(), rhs.data(), n);
   if (c != 0) return c < 0;
   return lhs.size() < rhs.size();
}

}  // namespace

uint64_t TransactionMap::hashOf(const Data& tid)
{
   // Eight bytes at a time with the 0x20 bit of each set: letters that differ only in case
   // hash alike (a few other bytes do too, which the equality sorts out).
   const uint64_t kMul = 0x9E3779B97F4A7C15ull;
   const uint64_t kCase = 0x2020202020202020ull;
   // Whether any byte of a word is NUL.
   auto hasNul = [](uint64_t w) {
      return ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0;
   };
   const char* p = tid.data();
   size_t n = tid.size();
   uint64_t h = kMul ^ tid.size();
   for (; n >= 8; p += 8, n -= 8)
   {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if (hasNul(w)) break;
      h = (h ^ (w | kCase)) * kMul;
      h ^= h >> 31;
   }
   if (n > 0)
   {
      // The tail (or the word a NUL byte ends), read over a word of non-NUL bytes; only a
      // NUL in it costs the search for where the counted bytes end.
      uint64_t seen = ~0ull;
      std::memcpy(&seen, p, n < 8 ? n : 8);
      if (hasNul(seen))
      {
         n = static_cast<size_t>(static_cast<const char*>(std::memchr(p, 0, n)) - p);
      }
      if (n > 0)
      {
         uint64_t w = 0;
         std::memcpy(&w, p, n);
         h = (h ^ (w | kCase)) * kMul;
         h ^= h >> 31;
      }
   }
   // The slot comes from the top bits: spread the last round into them.
   return (h ^ (h >> 29)) * kMul;
}

bool TransactionMap::sameId(const Data& lhs, const Data& rhs)
{
   // strncasecmp's answer over the whole length, without its per-byte locale lookup.
   if (lhs.size() != rhs.size()) return false;
   // A hit is nearly always the same bytes: one block compare before the per-byte fold.
   if (std::memcmp(lhs.data(), rhs.data(), lhs.size()) == 0) return true;
   const unsigned char* a = reinterpret_cast<const unsigned char*>(lhs.data());
   const unsigned char* b = reinterpret_cast<const unsigned char*>(rhs.data());
   for (size_t i = 0; i < lhs.size(); ++i)
   {
      const unsigned char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<unsigned char>(a[i] | 0x20) : a[i];
      const unsigned char y = (b[i] >= 'A' && b[i] <= 'Z') ? static_cast<unsigned char>(b[i] | 0x20) : b[i];
      if (x != y) return false;
      if (x == 0) return true;
   }
   return true;
}

std::vector<TransactionState*> TransactionMap::ordered() const
{
   std::vector<TransactionState*> states;
   states.reserve(mCount);
   for (size_t i = 0; mSlots && i <= mMask; ++i)
   {
      if (mSlots[i].state) states.push_back(mSlots[i].state);
   }
   std::sort(states.begin(), states.end(), [](const TransactionState* a, const TransactionState* b) {
      return caseLess(a->getId(), b->getId());
   });
   return states;
}

size_t TransactionMap::probe(const Data& tid, uint64_t hash) const
{
   // At most half the slots are used: the probe always meets a free one.
   for (size_t i = home(hash);; i = (i + 1) & mMask)
   {
      const Slot& s = mSlots[i];
      if (!s.state || (s.hash == hash && sameId(s.state->getId(), tid))) return i;
   }
}

void TransactionMap::resize(size_t capacity)
{
   std::unique_ptr<Slot[]> old = std::move(mSlots);
   const size_t oldCapacity = old ? mMask + 1 : 0;
   mSlots.reset(new Slot[capacity]());
   mMask = capacity - 1;
   mShift = 64;
   for (size_t c = capacity; c > 1; c >>= 1) --mShift;
   for (size_t j = 0; j < oldCapacity; ++j)
   {
      if (!old[j].state) continue;
      size_t i = home(old[j].hash);
      while (mSlots[i].state) i = (i + 1) & mMask;
      mSlots[i] = old[j];
   }
}

void TransactionMap::removeAt(size_t i)
{
   // Backward shift: each later entry of the run that may sit in the hole moves into it, so
   // no probe ever stops early at a hole (and no tombstones pile up).
   size_t hole = i;
   for (size_t j = (i + 1) & mMask; mSlots[j].state; j = (j + 1) & mMask)
   {
      const size_t fromHome = (j - home(mSlots[j].hash)) & mMask;
      if (fromHome >= ((j - hole) & mMask))
      {
         mSlots[hole] = mSlots[j];
         hole = j;
      }
   }
   mSlots[hole].state = nullptr;
   --mCount;
   // Down again once the load is gone, with room left before the next growth.
   if (mMask + 1 > kMinCapacity && mCount * 8 < mMask + 1) resize((mMask + 1) / 2);
}

TransactionMap::~TransactionMap()
{
   for (TransactionState* state : ordered())
   {
      if (!mSlots) break;
      const size_t i = probe(state->getId(), hashOf(state->getId()));
      if (mSlots[i].state != state) continue;
      InfoLog(<< state->getId() << " -> " << static_cast<void*>(state) << ": " << *state);
      removeAt(i);
      state->detachFromMap();
      delete state;
   }
}

TransactionState* TransactionMap::find(const Data& tid) const
{
   if (mCount == 0) return nullptr;
   return mSlots[probe(tid, hashOf(tid))].state;
}

void TransactionMap::add(const Data& tid, TransactionState* state)
{
   assert(sameId(tid, state->getId()));
   const uint64_t hash = hashOf(tid);
   if (mCount != 0)
   {
      Slot& slot = mSlots[probe(tid, hash)];
      if (slot.state == state) return;
      if (slot.state)
      {
         TransactionState* old = slot.state;
         slot = Slot{hash, state};
         old->detachFromMap();
         delete old;
         return;
      }
   }
   if (!mSlots || (mCount + 1) * 2 > mMask + 1)
   {
      resize(mSlots ? (mMask + 1) * 2 : kMinCapacity);
   }
   mSlots[probe(tid, hash)] = Slot{hash, state};
   ++mCount;
}

void TransactionMap::erase(const Data& tid)
{
   const size_t i = mCount == 0 ? 0 : probe(tid, hashOf(tid));
   if (mCount == 0 || !mSlots[i].state)
   {
      InfoLog(<< "Couldn't find " << tid << " to remove");
      return;
   }
   removeAt(i);
}

void TransactionMap::destroyMatching(bool (*pred)(TransactionState*, const void*),
                                     const void* arg)
{
   std::vector<TransactionState*> doomed;
   for (TransactionState* s : ordered())
   {
      if (pred(s, arg)) doomed.push_back(s);
   }
   for (TransactionState* state : doomed)
   {
      InfoLog(<< "Remove " << *state << " from TransactionMap");
      state->dropped();
   }
}

void TransactionMap::erase(TransactionUser* tu)
{
   destroyMatching(
      [](TransactionState* s, const void* a) {
         return s->getTransactionUser() == static_cast<const TransactionUser*>(a);
      },
      tu);
}

void TransactionMap::erase(const Tuple& peer)
{
   if (Log::isLogging(Log::Info, RESIPROCATE_SUBSYSTEM))
   {
      for (TransactionState* s : ordered()) InfoLog(<< "Active " << *s << " from TransactionMap");
   }
   destroyMatching(
      [](TransactionState* s, const void* a) {
         const Tuple& t = *static_cast<const Tuple*>(a);
         return s->getInterfaceName() == t.mInterface &&
                (s->getTarget() == t || s->getResponseTarget() == t);
      },
      &peer);
}

bool TransactionMap::hasPeer(const Tuple& peer) const
{
   for (size_t i = 0; mSlots && i <= mMask; ++i)
   {
      const TransactionState* s = mSlots[i].state;
      if (s && (s->getTarget() == peer || s->getResponseTarget() == peer)) return true;
   }
   return false;
}

bool TransactionMap::hasTransactionState(const Tuple& peer) const
{
   if (!Log::isLogging(Log::Info, RESIPROCATE_SUBSYSTEM))
   {
      return hasPeer(peer);
   }
   for (TransactionState* s : ordered())
   {
      InfoLog(<< "Active " << *s << " from TransactionMap");
      if (s->getTarget() == peer || s->getResponseTarget() == peer)
      {
         InfoLog(<< "has " << *s << " from TransactionMap");
         return true;
      }
   }
   return false;
}

}  // namespace resip
