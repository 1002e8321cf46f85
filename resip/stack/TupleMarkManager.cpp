#include "resip/stack/TupleMarkManager.h"

#include "resip/stack/MarkListener.h"
#include "rutil/ResipClock.h"

namespace resip
{

TupleMarkManager::ListEntry::ListEntry(const Tuple& tuple, uint64_t expiry)
   : mTuple(tuple),
     mExpiry(expiry)
{
}

bool
TupleMarkManager::ListEntry::operator<(const ListEntry& rhs) const
{
   if (mTuple < rhs.mTuple) return true;
   if (rhs.mTuple < mTuple) return false;
   return mTuple.getTargetDomain() < rhs.mTuple.getTargetDomain();
}

bool
TupleMarkManager::ListEntry::operator==(const ListEntry& rhs) const
{
   return mTuple == rhs.mTuple && mTuple.getTargetDomain() == rhs.mTuple.getTargetDomain();
}

TupleMarkManager::MarkType
TupleMarkManager::getMarkType(const Tuple& tuple)
{
   Lock lock(mListMutex);
   auto it = mList.find(ListEntry(tuple, 0));
   if (it == mList.end()) return OK;

   if (it->first.expiry() <= ResipClock::getTimeMs())
   {
      const Tuple expired = it->first.tuple();
      mList.erase(it);
      uint64_t expiry = 0;
      MarkType type = OK;
      notifyListeners(expired, expiry, type);
      return OK;
   }
   return it->second;
}

void
TupleMarkManager::mark(const Tuple& tuple, uint64_t expiry, MarkType type)
{
   notifyListeners(tuple, expiry, type);

   Lock lock(mListMutex);
   // Erase first: assigning through an equal key would keep the old entry's expiry.
   const ListEntry entry(tuple, expiry);
   mList.erase(entry);
   mList.emplace(entry, type);
}

void
TupleMarkManager::registerMarkListener(MarkListener* listener)
{
   if (listener) mListeners.insert(listener);
}

void
TupleMarkManager::unregisterMarkListener(MarkListener* listener)
{
   mListeners.erase(listener);
}

void
TupleMarkManager::notifyListeners(const Tuple& tuple, uint64_t& expiry, MarkType& type)
{
   for (MarkListener* listener : mListeners)
   {
      listener->onMark(tuple, expiry, type);
   }
}

}  // namespace resip
