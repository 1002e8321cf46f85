#include "resip/stack/TransactionMap.h"

#include <strings.h>

#include <algorithm>
#include <vector>

#include "resip/stack/TransactionState.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSACTION

namespace resip
{

bool TransactionMap::CaseLess::operator()(const Data& lhs, const Data& rhs) const
{
   const size_t n = std::min(lhs.size(), rhs.size());
   const int c = strncasecmp(lhs.data(), rhs.data(), n);
   if (c != 0) return c < 0;
   return lhs.size() < rhs.size();
}

TransactionMap::~TransactionMap()
{
   while (!mMap.empty())
   {
      auto it = mMap.begin();
      TransactionState* state = it->second;
      InfoLog(<< it->first << " -> " << static_cast<void*>(state) << ": " << *state);
      mMap.erase(it);
      state->detachFromMap();
      delete state;
   }
}

TransactionState* TransactionMap::find(const Data& tid) const
{
   auto it = mMap.find(tid);
   return it == mMap.end() ? nullptr : it->second;
}

void TransactionMap::add(const Data& tid, TransactionState* state)
{
   auto it = mMap.find(tid);
   if (it != mMap.end())
   {
      if (it->second == state) return;
      TransactionState* old = it->second;
      mMap.erase(it);
      old->detachFromMap();
      delete old;
   }
   mMap[tid] = state;
}

void TransactionMap::erase(const Data& tid)
{
   auto it = mMap.find(tid);
   if (it == mMap.end())
   {
      InfoLog(<< "Couldn't find " << tid << " to remove");
      return;
   }
   mMap.erase(it);
}

void TransactionMap::destroyMatching(bool (*pred)(TransactionState*, const void*),
                                     const void* arg)
{
   std::vector<TransactionState*> doomed;
   for (auto& e : mMap)
   {
      if (pred(e.second, arg)) doomed.push_back(e.second);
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
   for (auto& e : mMap) InfoLog(<< "Active " << *e.second << " from TransactionMap");
   destroyMatching(
      [](TransactionState* s, const void* a) {
         const Tuple& t = *static_cast<const Tuple*>(a);
         return s->getInterfaceName() == t.mInterface &&
                (s->getTarget() == t || s->getResponseTarget() == t);
      },
      &peer);
}

bool TransactionMap::hasTransactionState(const Tuple& peer) const
{
   for (auto& e : mMap)
   {
      InfoLog(<< "Active " << *e.second << " from TransactionMap");
      if (e.second->getTarget() == peer || e.second->getResponseTarget() == peer)
      {
         InfoLog(<< "has " << *e.second << " from TransactionMap");
         return true;
      }
   }
   return false;
}

}  // namespace resip
