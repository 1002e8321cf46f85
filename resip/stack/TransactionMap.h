#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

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

   // In the order of the ids (ignoring ASCII case, a shorter id before its extensions).
   template <class F>
   void forEach(F f) const
   {
      for (const Entry* e : ordered()) f(e->second);
   }

private:
   // Ids that differ only in ASCII letter case are one id; as for strncasecmp, bytes after a
   // NUL byte do not count (but the length does).
   struct CaseHash
   {
      size_t operator()(const Data& tid) const;
   };
   struct CaseEqual
   {
      bool operator()(const Data& lhs, const Data& rhs) const;
   };
   using Map = std::unordered_map<Data, TransactionState*, CaseHash, CaseEqual>;
   using Entry = Map::value_type;

   // The entries sorted by id, for the walks whose order shows in the log.
   std::vector<const Entry*> ordered() const;
   void destroyMatching(bool (*pred)(TransactionState*, const void*), const void* arg);
   Map mMap;
};

}  // namespace resip
