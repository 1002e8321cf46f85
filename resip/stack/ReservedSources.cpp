/*
 * Keeps a bounded list of addresses that any thread may replace or query. Tuples are reduced to
 * fixed-size keys without the port, the list is guarded by a mutex, and an atomic flag lets
 * queries on an empty list skip the lock.
 */
#include "resip/stack/ReservedSources.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace resip
{

ReservedSources::Key ReservedSources::keyOf(const Tuple& source)
{
   Key key{};
   const sockaddr& sa = source.getSockaddr();
   if (sa.sa_family == AF_INET6)
   {
      // The first byte tells the families apart, so an IPv4 address never equals an IPv6 one
      // starting with the same bytes. For other families it stays 0, which set() skips.
      key[0] = 6;
      std::memcpy(&key[1], &reinterpret_cast<const sockaddr_in6&>(sa).sin6_addr, 16);
   }
   else if (sa.sa_family == AF_INET)
   {
      key[0] = 4;
      std::memcpy(&key[1], &reinterpret_cast<const sockaddr_in&>(sa).sin_addr, 4);
   }
   return key;
}

void ReservedSources::set(const std::vector<Tuple>& sources, size_t most)
{
   std::vector<Key> keys;
   for (const Tuple& t : sources)
   {
      if (keys.size() >= most) break;
      const Key key = keyOf(t);
      // Skipped sources do not count towards the limit: with most 2, the sources A, A, B still
      // give A and B.
      if (key[0] == 0 || std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      keys.push_back(key);
   }
   std::lock_guard<std::mutex> g(mMutex);
   mKeys.swap(keys);
   mAny.store(!mKeys.empty(), std::memory_order_relaxed);
}

bool ReservedSources::contains(const Tuple& source) const
{
   // The flag is only a shortcut; the list itself is read under the mutex.
   if (!any()) return false;
   const Key key = keyOf(source);
   std::lock_guard<std::mutex> g(mMutex);
   return std::find(mKeys.begin(), mKeys.end(), key) != mKeys.end();
}

std::vector<ReservedSources::Key> ReservedSources::keys() const
{
   std::lock_guard<std::mutex> g(mMutex);
   return mKeys;
}

}  // namespace resip
