#pragma once

#include <map>

#include "rutil/Data.h"

namespace resip
{

class TransactionState;
class TransactionUser;
class Tuple;

// Transaction id -> state; owns the states. Ids that differ only in letter case name the
// same transaction.
class TransactionMap
{
public:
   TransactionMap() = default;
   ~TransactionMap();
   TransactionMap(const TransactionMap&) = delete;
   TransactionMap& operator=(const TransactionMap&) = delete;

   TransactionState* find(const Data& tid) const;
   void add(const Data& tid, TransactionState* state);
   // Unlinks without destroying (the state's destructor calls this).
   void erase(const Data& tid);
   void erase(TransactionUser* tu);
   void erase(const Tuple& peer);
   bool hasTransactionState(const Tuple& peer) const;
   size_t size() const { return mMap.size(); }

   template <class F>
   void forEach(F f) const
   {
      for (auto& e : mMap) f(e.second);
   }

private:
   struct CaseLess
   {
      bool operator()(const Data& lhs, const Data& rhs) const;
   };
   void destroyMatching(bool (*pred)(TransactionState*, const void*), const void* arg);
   std::map<Data, TransactionState*, CaseLess> mMap;
};

}  // namespace resip
