#include "resip/stack/TransactionMap.h"

#include <strings.h>

#include <algorithm>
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

size_t TransactionMap::CaseHash::operator()(const Data& tid) const
{
   // Eight bytes at a time with the 0x20 bit of each set: letters that differ only in case
   // hash alike (a few other bytes do too, which the equality sorts out).
   const char* p = tid.data();
   size_t n = tid.size();
   if (const void* nul = std::memchr(p, 0, n))
   {
      n = static_cast<size_t>(static_cast<const char*>(nul) - p);
   }
   const uint64_t kMul = 0x9E3779B97F4A7C15ull;
   uint64_t h = kMul ^ tid.size();
   for (; n >= 8; p += 8, n -= 8)
   {
      uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ (w | 0x2020202020202020ull)) * kMul;
      h ^= h >> 31;
   }
   if (n > 0)
   {
      uint64_t w = 0;
      std::memcpy(&w, p, n);
      h = (h ^ (w | 0x2020202020202020ull)) * kMul;
      h ^= h >> 31;
   }
   return static_cast<size_t>(h ^ (h >> 29));
}

bool TransactionMap::CaseEqual::operator()(const Data& lhs, const Data& rhs) const
{
   // strncasecmp's answer over the whole length, without its per-byte locale lookup.
   if (lhs.size() != rhs.size()) return false;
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

std::vector<const TransactionMap::Entry*> TransactionMap::ordered() const
{
   std::vector<const Entry*> entries;
   entries.reserve(mMap.size());
   for (const Entry& e : mMap) entries.push_back(&e);
   std::sort(entries.begin(), entries.end(),
             [](const Entry* a, const Entry* b) { return caseLess(a->first, b->first); });
   return entries;
}

TransactionMap::~TransactionMap()
{
   std::vector<Data> ids;
   for (const Entry* e : ordered()) ids.push_back(e->first);
   for (const Data& id : ids)
   {
      auto it = mMap.find(id);
      if (it == mMap.end()) continue;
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
   for (const Entry* e : ordered())
   {
      if (pred(e->second, arg)) doomed.push_back(e->second);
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
      for (const Entry* e : ordered()) InfoLog(<< "Active " << *e->second << " from TransactionMap");
   }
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
   if (!Log::isLogging(Log::Info, RESIPROCATE_SUBSYSTEM))
   {
      for (const Entry& e : mMap)
      {
         if (e.second->getTarget() == peer || e.second->getResponseTarget() == peer) return true;
      }
      return false;
   }
   for (const Entry* e : ordered())
   {
      InfoLog(<< "Active " << *e->second << " from TransactionMap");
      if (e->second->getTarget() == peer || e->second->getResponseTarget() == peer)
      {
         InfoLog(<< "has " << *e->second << " from TransactionMap");
         return true;
      }
   }
   return false;
}

}  // namespace resip
