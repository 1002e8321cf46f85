#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rutil/Data.h"

namespace resip
{

class TransactionState;
class TransactionUser;
class Tuple;

// Transaction id -> state; owns the states, each stored under its own id. Ids that differ
// only in letter case name the same transaction.
class TransactionMap
{
public:
   TransactionMap() = default;
   ~TransactionMap();
   TransactionMap(const TransactionMap&) = delete;
   TransactionMap& operator=(const TransactionMap&) = delete;

   TransactionState* find(const Data& tid) const;
   // tid is the state's own id (the map keeps no copy of it, only the state); a state
   // stored under that id before is destroyed.
   void add(const Data& tid, TransactionState* state);
   // Unlinks without destroying (the state's destructor calls this).
   void erase(const Data& tid);
   void erase(TransactionUser* tu);
   void erase(const Tuple& peer);
   bool hasTransactionState(const Tuple& peer) const;
   // The same test without the log lines: for the periodic look at idle connections.
   bool hasPeer(const Tuple& peer) const;
   size_t size() const { return mCount; }

   // In the order of the ids (ignoring ASCII case, a shorter id before its extensions).
   template <class F>
   void forEach(F f) const
   {
      for (TransactionState* s : ordered()) f(s);
   }

   // Ids that differ only in ASCII letter case are one id; as for strncasecmp, bytes after a
   // NUL byte do not count (but the length does).
   static uint64_t hashOf(const Data& tid);
   static bool sameId(const Data& lhs, const Data& rhs);
   // What the table spends on one state: its slots (16 bytes each), the table a half to an
   // eighth full.
   static constexpr size_t kBytesPerState = 48;

private:

   // Open addressing with linear probing: the hash sits beside the state, so a probe that
   // misses reads no state, and one lookup mostly touches a single cache line.
   struct Slot
   {
      uint64_t hash;
      TransactionState* state;  // null: free
   };
   static constexpr size_t kMinCapacity = 64;
   size_t home(uint64_t hash) const { return static_cast<size_t>(hash >> mShift); }
   // The slot holding tid, or the free slot where the probe for it ends.
   size_t probe(const Data& tid, uint64_t hash) const;
   void removeAt(size_t i);
   void resize(size_t capacity);

   // The states sorted by id, for the walks whose order shows in the log.
   std::vector<TransactionState*> ordered() const;
   void destroyMatching(bool (*pred)(TransactionState*, const void*), const void* arg);

   std::unique_ptr<Slot[]> mSlots;
   size_t mMask = 0;
   unsigned mShift = 64;
   size_t mCount = 0;
};

}  // namespace resip
