#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "resip/stack/Tuple.h"
#include "rutil/Lock.h"

namespace resip
{

class MarkListener;

// Destinations to avoid for a while: GREY (only when nothing else is left) or BLACK
// (never). Marks expire by themselves, on the stack's monotonic clock.
class TupleMarkManager
{
public:
   enum MarkType
   {
      OK = 0,
      GREY = 1,
      BLACK = 2
   };

   // A marked tuple and its expiry (absolute ms of ResipClock::getTimeMs). The expiry
   // takes no part in order or equality.
   class ListEntry
   {
   public:
      ListEntry(const Tuple& tuple, uint64_t expiry);

      bool operator<(const ListEntry& rhs) const;
      bool operator==(const ListEntry& rhs) const;

      const Tuple& tuple() const { return mTuple; }
      uint64_t expiry() const { return mExpiry; }

   private:
      Tuple mTuple;
      uint64_t mExpiry;
   };

   MarkType getMarkType(const Tuple& tuple);
   void mark(const Tuple& tuple, uint64_t expiry, MarkType type);

   // Listeners are borrowed and held at most once; changed on the stack thread only.
   void registerMarkListener(MarkListener* listener);
   void unregisterMarkListener(MarkListener* listener);

   void notifyListeners(const Tuple& tuple, uint64_t& expiry, MarkType& type);

private:
   std::map<ListEntry, MarkType> mList;
   Mutex mListMutex;
   std::set<MarkListener*> mListeners;
};

}  // namespace resip
