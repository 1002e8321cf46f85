#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>

#include "resip/stack/MethodTypes.h"
#include "resip/stack/Tuple.h"
#include "rutil/Data.h"

namespace resip
{

class TransactionUser;

// A server transaction over a datagram transport whose final answer has gone out. All it
// still does is answer retransmissions of its request (an accepted INVITE: drop them, and
// send the user's repeated 2xx), so this is all that is kept of it: its full state weighs
// several times its answer, and a source that sends a thousand requests a second holds tens
// of thousands of them.
struct AnsweredTransaction
{
   Data id;
   // The encoded final answer; empty for an accepted INVITE, whose user repeats its 2xx.
   Data answer;
   // Where the answer went (shared by the transactions of one peer).
   std::shared_ptr<const Tuple> target;
   TransactionUser* user = nullptr;
   uint64_t callIdHash = 0;
   uint64_t endsAt = 0;
   // As counted in the budget.
   size_t bytes = 0;
   MethodTypes method = UNKNOWN;
   int status = 0;
   bool countsForSource = false;
   // Found by its id. Dropped early (its user or peer gone, its id taken), it is only left
   // to end with the others of its lifetime.
   bool listed = true;
};

// The answered transactions by id (ids that differ in letter case are one) and in the order
// they end. Stack thread only.
class AnsweredTransactions
{
public:
   AnsweredTransactions() = default;
   ~AnsweredTransactions();
   AnsweredTransactions(const AnsweredTransactions&) = delete;
   AnsweredTransactions& operator=(const AnsweredTransactions&) = delete;

   // Listed under its id, to end lifetimeMs from now; a listed one of the same id is dropped.
   AnsweredTransaction* add(std::unique_ptr<AnsweredTransaction> answered, uint64_t now,
                            unsigned long lifetimeMs);
   AnsweredTransaction* find(const Data& id) const;
   void unlist(AnsweredTransaction& answered);
   // Unlists each listed one that f picks.
   template <class F>
   void unlistIf(F f)
   {
      for (auto it = mById.begin(); it != mById.end();)
      {
         AnsweredTransaction* a = it->second;
         if (f(*a))
         {
            a->listed = false;
            it = mById.erase(it);
         }
         else
         {
            ++it;
         }
      }
   }
   // Those due by now, each handed to f (listed or not) and then deleted.
   template <class F>
   void endDue(uint64_t now, F f)
   {
      for (auto lane = mEnding.begin(); lane != mEnding.end();)
      {
         std::deque<AnsweredTransaction*>& q = lane->second;
         while (!q.empty() && q.front()->endsAt <= now)
         {
            std::unique_ptr<AnsweredTransaction> a(q.front());
            q.pop_front();
            --mCount;
            if (a->listed) mById.erase(&a->id);
            f(*a);
         }
         lane = q.empty() ? mEnding.erase(lane) : std::next(lane);
      }
   }
   // Ms until the next one ends (0: due now); UINT64_MAX when none is kept.
   uint64_t msTillNext(uint64_t now) const;
   // Every one kept, listed or not.
   size_t size() const { return mCount; }
   // What the index (a node and its bucket) and the queue spend on one, beside the entry.
   static constexpr size_t kIndexBytes = 64;

private:
   struct IdHash
   {
      size_t operator()(const Data* id) const;
   };
   struct IdEqual
   {
      bool operator()(const Data* a, const Data* b) const;
   };
   std::unordered_map<const Data*, AnsweredTransaction*, IdHash, IdEqual> mById;
   // One queue per lifetime: each is in the order its transactions end.
   std::map<unsigned long, std::deque<AnsweredTransaction*>> mEnding;
   size_t mCount = 0;
};

}  // namespace resip
