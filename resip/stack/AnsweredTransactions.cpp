#include "resip/stack/AnsweredTransactions.h"

#include <limits>

#include "resip/stack/TransactionMap.h"

namespace resip
{

AnsweredTransactions::~AnsweredTransactions()
{
   for (auto& lane : mEnding)
   {
      for (AnsweredTransaction* a : lane.second) delete a;
   }
}

size_t AnsweredTransactions::IdHash::operator()(const Data* id) const
{
   return static_cast<size_t>(TransactionMap::hashOf(*id));
}

bool AnsweredTransactions::IdEqual::operator()(const Data* a, const Data* b) const
{
   return TransactionMap::sameId(*a, *b);
}

AnsweredTransaction* AnsweredTransactions::add(std::unique_ptr<AnsweredTransaction> answered,
                                               uint64_t now, unsigned long lifetimeMs)
{
   AnsweredTransaction* a = answered.release();
   a->endsAt = now + lifetimeMs;
   a->listed = true;
   auto [it, added] = mById.emplace(&a->id, a);
   if (!added)
   {
      it->second->listed = false;
      mById.erase(it);
      mById.emplace(&a->id, a);
   }
   mEnding[lifetimeMs].push_back(a);
   ++mCount;
   return a;
}

AnsweredTransaction* AnsweredTransactions::find(const Data& id) const
{
   if (mById.empty()) return nullptr;
   auto it = mById.find(&id);
   return it == mById.end() ? nullptr : it->second;
}

void AnsweredTransactions::unlist(AnsweredTransaction& answered)
{
   if (!answered.listed) return;
   answered.listed = false;
   mById.erase(&answered.id);
}

uint64_t AnsweredTransactions::msTillNext(uint64_t now) const
{
   uint64_t next = std::numeric_limits<uint64_t>::max();
   for (const auto& lane : mEnding)
   {
      if (lane.second.empty()) continue;
      const uint64_t at = lane.second.front()->endsAt;
      const uint64_t in = at <= now ? 0 : at - now;
      if (in < next) next = in;
   }
   return next;
}

}  // namespace resip
