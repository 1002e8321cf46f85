/*
 * Registers the stack's transports, picks one for a given source, destination, TLS domain or
 * interface, and runs those that share the stack loop. mTransports owns the transports, while the
 * maps beside it are indexes of plain pointers that an add or a removal has to keep in step. Adds
 * and removals are applied directly on the stack thread, or while no such thread exists. From
 * elsewhere they are queued, the wake-up callback is called, and the next process pass applies
 * them in posting order. A shutdown asked for from another thread takes the same route through a
 * flag. mChangeMutex guards the queue and the wake-up callback, and mSharedProcessMutex guards the
 * list of transports run on the stack loop.
 */
#include "resip/stack/TransportSelector.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "resip/stack/Compression.h"
#include "resip/stack/DnsResult.h"
#include "resip/stack/MarkListener.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/TcpBaseTransport.h"
#include "resip/stack/UdpTransport.h"
#include "rutil/BaseException.h"
#include "rutil/DataStream.h"
#include "rutil/Logger.h"
#include "rutil/SelectInterruptor.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

namespace
{

// These types are found by address and port, those of isTlsIndexed by domain. A type in neither
// group gets no entry in either kind of index and is reachable through mTypeToTransportMap, its
// key or its interface name.
bool
isAddressIndexed(TransportType type)
{
   return type == TCP || type == UDP || type == WS;
}

bool
isTlsIndexed(TransportType type)
{
   return type == TLS || type == DTLS || type == WSS;
}

// Decides between the two pairs of address indexes. A transport bound to one concrete address goes
// into the exact pair; one with an empty host, a wildcard address or a fixed contact host goes
// into the any-interface pair.
bool
usesExactIndexes(const Transport& transport)
{
   return !transport.hostAddress().empty() && !transport.getTuple().isAnyInterface() &&
          !transport.hasFixedContactHost();
}

// The entry that holds the transport goes, found by the transport: an index that ignores
// the port keeps the tuple of the first transport stored under it, so an exact comparison
// of the key would leave the entry behind, pointing at the deleted transport. Entries of
// other transports stay.
template <class Map>
void
eraseTransportEntry(Map& map, const Transport* transport, const char* logText)
{
   for (auto it = map.begin(); it != map.end(); ++it)
   {
      if (it->second == transport)
      {
         if (logText) InfoLog(<< logText << *it->second);
         map.erase(it);
         return;
      }
   }
}

// Takes out each occurrence of the pointer and does nothing when it is absent. The transport
// itself is not deleted.
template <class List>
void
eraseFrom(List& list, Transport* transport)
{
   list.erase(std::remove(list.begin(), list.end(), transport), list.end());
}

template <class Map>
void
listIndex(const char* title, const Map& map)
{
   // The text of a whole index is built only for a log that shows it.
   if (!Log::isLogging(Log::Info, RESIPROCATE_SUBSYSTEM)) return;
   Data text;
   {
      // The stream has to be destroyed before text is read, because its buffered output reaches
      // the Data at the latest then; hence the inner block.
      DataStream ds(text);
      for (const auto& entry : map) ds << entry.first << " -> " << *entry.second << "; ";
   }
   InfoLog(<< title << text);
}

}  // namespace

// Orders by domain, then type, then IP version, so one domain can have separate TLS entries for
// IPv4 and IPv6. The port is not part of the key: two TLS transports that differ just in port
// share one entry.
bool
TlsTransportKey::operator<(const TlsTransportKey& rhs) const
{
   if (mDomain < rhs.mDomain) return true;
   if (rhs.mDomain < mDomain) return false;
   if (mType != rhs.mType) return mType < rhs.mType;
   return mVersion < rhs.mVersion;
}

TransportSelector::TransportSelector(Fifo<TransactionMessage>& fifo, Security* security,
                                     DnsStub& dnsStub, Compression& compression)
   : mDns(dnsStub), mStateMacFifo(fifo), mSecurity(security), mCompression(compression)
{
   mUnspecified.sin_family = AF_UNSPEC;
   mUnspecified6.sin6_family = AF_UNSPEC;
   InfoLog(<< "No compression library available");
}

// Must run after the stack thread has stopped using the selector. Queued changes are settled
// first, then the indexes are emptied, and the transports they point to are deleted last.
TransportSelector::~TransportSelector()
{
   {
      std::lock_guard<std::mutex> lock(mChangeMutex);
      // Changes the stack thread never applied: queued additions are owned here, and so
      // is a transport queued for removal that is neither registered nor queued.
      std::vector<Transport*> owned;
      for (const Change& c : mChanges)
      {
         if (c.add) owned.push_back(c.transport);
      }
      // A transport that is queued for both adding and removal is already in owned and is skipped
      // here, so it is deleted once. One that is still registered is left to the mTransports loop
      // below.
      for (const Change& c : mChanges)
      {
         if (!c.add && std::find(owned.begin(), owned.end(), c.transport) == owned.end() &&
             std::find(mTransports.begin(), mTransports.end(), c.transport) == mTransports.end())
         {
            owned.push_back(c.transport);
         }
      }
      mChanges.clear();
      for (Transport* t : owned) delete t;
   }
   mExactTransports.clear();
   mAnyInterfaceTransports.clear();
   mAnyPortTransports.clear();
   mAnyPortAnyInterfaceTransports.clear();
   mTlsTransports.clear();
   mTypeToTransportMap.clear();
   {
      std::lock_guard<std::mutex> lock(mSharedProcessMutex);
      mSharedProcessTransports.clear();
   }
   mHasOwnProcessTransports.clear();
   while (!mTransports.empty())
   {
      delete mTransports.back();
      mTransports.pop_back();
   }
   if (mSocket >= 0) ::close(mSocket);
   if (mSocket6 >= 0) ::close(mSocket6);
   // The shared list is empty by now, so this just takes the interruptor out of the poll group. A
   // group that is still set must therefore outlive the selector.
   setPollGrp(nullptr);
}

// Adding and removing both compute the key here. If a transport's host address or port changed in
// between, the lookups by key during removal would miss its entries.
Tuple
TransportSelector::addressKey(const Transport& transport)
{
   const Tuple& t = transport.getTuple();
   return Tuple(transport.hostAddress(), t.getPort(), t.ipVersion(), t.getType());
}

void
TransportSelector::noteStackThread()
{
   mStackThread.store(std::this_thread::get_id());
}

// Tells whether the caller may touch the maps directly. With a stack thread recorded, that thread
// alone may. With none recorded, any caller may, unless claimForStackThread has announced that a
// thread is about to start.
bool
TransportSelector::onStackThreadOrIdle() const
{
   const std::thread::id stack = mStackThread.load();
   if (stack == std::thread::id()) return !mClaimed.load();
   return stack == std::this_thread::get_id();
}

// Covers the time between starting the stack thread and its first process pass, which records its
// id. During that time onStackThreadOrIdle is false for every caller, so changes are queued
// instead of racing with the new thread.
void
TransportSelector::claimForStackThread()
{
   mClaimed.store(true);
}

void
TransportSelector::releaseStackThread()
{
   processPendingChanges();
   {
      // shutdown() makes its choice under this same mutex. It either still sees the stack thread
      // and posts, which the exchange below picks up, or sees the idle state and does the work
      // itself.
      std::lock_guard<std::mutex> lock(mChangeMutex);
      mStackThread.store(std::thread::id());
      mClaimed.store(false);
   }
   // A shutdown posted before the thread let go is still this thread's to apply.
   if (mShutdownPosted.exchange(false)) shutdownTransports();
}

void
TransportSelector::setWakeUp(std::function<void()> wake)
{
   std::lock_guard<std::mutex> lock(mChangeMutex);
   mWakeUp = std::move(wake);
}

// The queue owns the transport from here until the change is applied or the selector is destroyed.
// The entry and the flag are set under one lock, so the reader cannot clear the flag while
// overlooking the entry.
void
TransportSelector::post(bool add, Transport* transport)
{
   std::function<void()> wake;
   {
      std::lock_guard<std::mutex> lock(mChangeMutex);
      mChanges.push_back(Change{add, transport});
      mChangesPosted.store(true);
      // The callback is copied under the lock but called after it is released, so it may call back
      // into the selector without deadlocking on mChangeMutex.
      wake = mWakeUp;
   }
   if (wake) wake();
}

// Takes ownership in both cases and ignores null. With immediate false the change is queued even
// on the stack thread, and takes effect at the next processPendingChanges.
void
TransportSelector::addTransport(std::unique_ptr<Transport> transport, bool immediate)
{
   if (!transport) return;
   if (immediate && onStackThreadOrIdle())
   {
      // Earlier posted changes go first so the order of the caller's calls holds.
      processPendingChanges();
      addTransportInternal(std::move(transport));
      return;
   }
   post(true, transport.release());
}

// The pointer passed in names a transport that mTransports may already hold, so both paths release
// it and leave the single delete to removeTransportInternal. Keeping it in the unique_ptr would
// delete it twice.
void
TransportSelector::removeTransport(std::unique_ptr<Transport> transport)
{
   if (!transport) return;
   if (onStackThreadOrIdle())
   {
      processPendingChanges();
      removeTransportInternal(transport.release());
      return;
   }
   post(false, transport.release());
}

void
TransportSelector::processPendingChanges()
{
   // A change posted before a message that the stack thread has taken from its queue is
   // seen here: the flag was set before that message was queued.
   while (mChangesPosted.load())
   {
      Change change;
      {
         // The lock is held just to take one change off the queue. Applying it happens unlocked,
         // so other threads can keep posting while a transport is being set up or destroyed.
         std::lock_guard<std::mutex> lock(mChangeMutex);
         if (mChanges.empty())
         {
            // Clearing the flag under the mutex, with the queue seen empty, means a concurrent
            // post either comes before this test and is handled, or sets the flag again
            // afterwards.
            mChangesPosted.store(false);
            break;
         }
         change = mChanges.front();
         mChanges.pop_front();
      }
      if (change.add)
      {
         addTransportInternal(std::unique_ptr<Transport>(change.transport));
      }
      else
      {
         removeTransportInternal(change.transport);
      }
   }
   // Comes after the queue is drained so that transports just added are shut down too. The plain
   // load spares each pass an atomic write, and the exchange lets one caller take the request.
   if (mShutdownPosted.load() && mShutdownPosted.exchange(false)) shutdownTransports();
}

// Assignment through [] replaces the pointer but keeps the first key. With 5060 and then 5070 on
// one address, mAnyPortTransports has one entry, keyed with 5060 and pointing at the 5070
// transport. The insert below leaves an existing entry as it is.
void
TransportSelector::indexByAddress(Transport* transport, const Tuple& key)
{
   if (usesExactIndexes(*transport))
   {
      mExactTransports[key] = transport;
      mAnyPortTransports[key] = transport;
   }
   else
   {
      mAnyInterfaceTransports[key] = transport;
      mAnyPortAnyInterfaceTransports.insert(std::make_pair(key, transport));
   }
}

// Runs on the stack thread or while there is none. The raw pointer is owned by mTransports once it
// is pushed at the end.
void
TransportSelector::addTransportInternal(std::unique_ptr<Transport> owned)
{
   Transport* transport = owned.release();
   mDns.addTransportType(transport->transport(), transport->ipVersion());
   InfoLog(<< "Adding transport address: " << static_cast<const void*>(transport));

   const Tuple key = addressKey(*transport);
   mTypeToTransportMap.insert(std::make_pair(key, transport));

   const TransportType type = transport->transport();
   if (isAddressIndexed(type))
   {
      InfoLog(<< "Adding transport: " << key);
      indexByAddress(transport, key);
   }
   else if (isTlsIndexed(type))
   {
      // A later transport with the same domain, type and version takes over the entry. The earlier
      // one stays in mTransports and can still be found by its key.
      mTlsTransports[TlsTransportKey(transport->tlsDomain(), type, transport->ipVersion())] =
         transport;
   }

   // The callbacks are installed before the transport joins the poll group or starts its own
   // processing, so its first work already uses them.
   if (mConnectionInUse)
   {
      if (auto* stream = dynamic_cast<TcpBaseTransport*>(transport))
      {
         stream->setConnectionInUse(mConnectionInUse);
      }
   }
   if (auto* udp = dynamic_cast<UdpTransport*>(transport))
   {
      udp->setReservedSources(mReservedSources);
   }
   if (transport->sharesStackLoop())
   {
      // Without a poll group yet, nothing is missed: setPollGrp later passes the group to each
      // transport in the shared list.
      if (mPollGrp) transport->setPollGrp(mPollGrp);
      std::lock_guard<std::mutex> lock(mSharedProcessMutex);
      mSharedProcessTransports.push_back(transport);
   }
   else
   {
      mHasOwnProcessTransports.push_back(transport);
      transport->startOwnProcessing();
   }

   mTransports.push_back(transport);
   // Counting up first makes the first key 1, which leaves 0 free to mean "no transport chosen" in
   // the lookups. Removal does not count down, so an old tuple does not match a newer transport.
   ++mTransportCount;
   transport->setKey(mTransportCount);
}

void
TransportSelector::removeTransportInternal(Transport* transport)
{
   // Deletes the transport when the function returns, not earlier, because the steps below still
   // read its address, type and domain.
   std::unique_ptr<Transport> owned(transport);
   const TransportType type = transport->transport();
   const IpVersion version = transport->ipVersion();
   // Drops the NAPTR service only when no other transport of the type is left.
   mDns.removeTransportType(type, version);
   const Tuple key = addressKey(*transport);
   InfoLog(<< "removing transport address: " << static_cast<const void*>(transport));
   InfoLog(<< "removing transport: " << key);

   // The map can hold several transports under one key, so the pointer is compared as well. The
   // loop must stop after the erase, which invalidates the iterator it would advance.
   for (auto range = mTypeToTransportMap.equal_range(key); range.first != range.second;
        ++range.first)
   {
      if (range.first->first == key && range.first->second == transport)
      {
         InfoLog(<< "remove TypeToTransportMap ==> " << *transport);
         mTypeToTransportMap.erase(range.first);
         break;
      }
   }

   if (isTlsIndexed(type))
   {
      if (transport->tlsDomain().empty())
      {
         // An empty domain sorts before any other, so the first entry of this type and version is
         // the one stored for the empty domain, if there is one.
         for (auto it = mTlsTransports.begin(); it != mTlsTransports.end(); ++it)
         {
            if (it->first.mType == type && it->first.mVersion == version)
            {
               InfoLog(<< "remove a default transport.");
               mTlsTransports.erase(it);
               break;
            }
         }
      }
      else
      {
         auto it = mTlsTransports.find(TlsTransportKey(transport->tlsDomain(), type, version));
         if (it != mTlsTransports.end())
         {
            InfoLog(<< "remove a transport.");
            mTlsTransports.erase(it);
         }
      }
   }
   else if (isAddressIndexed(type))
   {
      eraseTransportEntry(mAnyInterfaceTransports, transport, "remove Transport (any interface) => ");
      eraseTransportEntry(mAnyPortAnyInterfaceTransports, transport, nullptr);
      // This erase goes by key alone and may hit the entry of another transport with the same
      // address. The duplicate search at the end restores it.
      auto exact = mExactTransports.find(key);
      if (exact != mExactTransports.end())
      {
         InfoLog(<< "remove Transport (exact) => " << *exact->second);
         mExactTransports.erase(exact);
      }
      eraseTransportEntry(mAnyPortTransports, transport, "remove Transport (any port) => ");
   }

   {
      std::lock_guard<std::mutex> lock(mSharedProcessMutex);
      InfoLog(<< "remove SharedProcessTransport=> " << static_cast<const void*>(transport));
      eraseFrom(mSharedProcessTransports, transport);
   }
   InfoLog(<< "remove HasOwnProcessTransport=> " << static_cast<const void*>(transport));
   eraseFrom(mHasOwnProcessTransports, transport);
   InfoLog(<< "remove Transport=> " << static_cast<const void*>(transport));
   eraseFrom(mTransports, transport);

   // A transport with the same address that the removal un-indexed is put back.
   for (Transport* dup : mTransports)
   {
      if (!(dup->getTuple() == transport->getTuple())) continue;
      InfoLog(<< "Found duplicated Transport" << static_cast<const void*>(dup));
      InfoLog(<< "Found duplicated tuple" << dup->getTuple());
      InfoLog(<< "Update Transports map");
      if (isAddressIndexed(dup->transport()))
      {
         indexByAddress(dup, dup->getTuple());
      }
      else if (isTlsIndexed(dup->transport()))
      {
         // Its entry may have been the one erased above; an existing entry is kept.
         mTlsTransports.insert(std::make_pair(
            TlsTransportKey(dup->tlsDomain(), dup->transport(), dup->ipVersion()), dup));
      }
      break;
   }
}

// Returns null for key 0 and also when the transport has been removed since the tuple was filled
// in, so callers must handle null.
const Transport*
TransportSelector::receivedOn(const Tuple& source) const
{
   if (source.transportKey == 0) return nullptr;
   for (const Transport* t : mTransports)
   {
      if (t->getKey() == source.transportKey) return t;
   }
   return nullptr;
}

// A non-zero transport key decides alone, with no fallback to the address if that transport is
// gone. With key 0 a transport is returned just when exactly one entry matches; none or several
// give null, because the choice would be ambiguous.
Transport*
TransportSelector::findTransportByDest(const Tuple& target)
{
   if (target.transportKey == 0)
   {
      auto range = mTypeToTransportMap.equal_range(target);
      // The emptiness test has to come first, since std::next on an empty range could step past
      // the end of the map.
      if (range.first == range.second || std::next(range.first) != range.second)
      {
         return nullptr;
      }
      if (range.first->second == nullptr)
      {
         InfoLog(<< "Invaild Transport");
         return nullptr;
      }
      InfoLog(<< "Find Transport");
      return range.first->second;
   }
   InfoLog(<< "target.transportKey : " << target.transportKey
           << ", mTransports.size() : " << mTransports.size());
   for (Transport* t : mTransports)
   {
      if (t->getKey() == target.transportKey) return t;
   }
   return nullptr;
}

// Goes from the most specific index to the least. Port 5060 tries the exact index and then
// any-interface; port 0 tries any-port and then any-port-any-interface. The source may be
// rewritten when a loopback address matches.
Transport*
TransportSelector::findTransportBySource(Tuple& source, const SipMessage* msg)
{
   InfoLog(<< "findTransportBySource(" << source << ")");
   if (msg && !msg->getTlsDomain().empty() &&
       (source.getType() == TLS || source.getType() == DTLS))
   {
      // A message that names a TLS domain is settled here: if that domain has no transport the
      // result is null, and the address indexes are not tried.
      return findTlsTransport(msg->getTlsDomain(), source.getType(), source.ipVersion());
   }

   const bool ignorePort = source.getPort() == 0;
   InfoLog(<< "should port be ignored: " << (ignorePort ? "true" : "false"));
   if (!ignorePort)
   {
      auto exact = mExactTransports.find(source);
      if (exact != mExactTransports.end())
      {
         InfoLog(<< "findTransport (exact) => " << *exact->second);
         return exact->second;
      }
      // Loopback sources are matched against transports bound to a concrete address and skip the
      // any-interface index.
      if (source.isLoopback())
      {
         if (Transport* t = findLoopbackTransportBySource(false, source)) return t;
      }
      else
      {
         auto any = mAnyInterfaceTransports.find(source);
         if (any != mAnyInterfaceTransports.end())
         {
            InfoLog(<< "findTransport (any interface) => " << *any->second);
            return any->second;
         }
      }
   }
   else
   {
      auto anyPort = mAnyPortTransports.find(source);
      if (anyPort != mAnyPortTransports.end())
      {
         InfoLog(<< "findTransport (any port, specific interface) => " << *anyPort->second);
         return anyPort->second;
      }
      if (source.isLoopback())
      {
         if (Transport* t = findLoopbackTransportBySource(true, source)) return t;
      }
      else
      {
         auto any = mAnyPortAnyInterfaceTransports.find(source);
         if (any != mAnyPortAnyInterfaceTransports.end())
         {
            InfoLog(<< "findTransport (any port, any interface) => " << *any->second);
            return any->second;
         }
      }
   }

   listIndex("Exact interface / Specific port: ", mExactTransports);
   listIndex("Any interface / Specific port: ", mAnyInterfaceTransports);
   listIndex("Exact interface / Any port: ", mAnyPortTransports);
   WarningLog(<< "Can't find matching transport " << source);
   return nullptr;
}

Transport*
TransportSelector::findLoopbackTransportBySource(bool ignorePort, Tuple& source)
{
   for (const auto& entry : mExactTransports)
   {
      const Tuple& key = entry.first;
      InfoLog(<< "search: " << source << " elem: " << key);
      if (!key.isV4() || !source.isV4()) continue;
      const auto& k4 = reinterpret_cast<const sockaddr_in&>(key.getSockaddr());
      const auto& s4 = reinterpret_cast<const sockaddr_in&>(source.getSockaddr());
      const bool sameNet = (ntohl(k4.sin_addr.s_addr) >> 24) == (ntohl(s4.sin_addr.s_addr) >> 24);
      if (sameNet && (ignorePort || key.getPort() == source.getPort()) &&
          key.getType() == source.getType())
      {
         InfoLog(<< "Match!");
         source = key;
         return entry.second;
      }
   }
   return nullptr;
}

Transport*
TransportSelector::findTlsTransport(const Data& domain, TransportType type, IpVersion version)
{
   InfoLog(<< "Searching for " << (type == TLS ? "TLS" : "DTLS") << " transport for domain='"
           << domain << "'" << " have " << mTlsTransports.size());
   if (domain.empty())
   {
      // Entries are sorted by domain, so a transport with an empty domain is found first and
      // otherwise the lowest-sorting domain of that type and version. A named domain that is not
      // found does not fall back to this default.
      for (const auto& entry : mTlsTransports)
      {
         if (entry.first.mType == type && entry.first.mVersion == version)
         {
            InfoLog(<< "Found a default transport.");
            return entry.second;
         }
      }
   }
   else
   {
      auto it = mTlsTransports.find(TlsTransportKey(domain, type, version));
      if (it != mTlsTransports.end())
      {
         InfoLog(<< "Found a transport.");
         return it->second;
      }
   }
   InfoLog(<< "No transport found.");
   return nullptr;
}

// An ipsec of -1 accepts either setting, 0 requires IPsec off and 1 requires it on. If several
// transports fit, the one added first wins.
Transport*
TransportSelector::findTransportByInterface(const Tuple& target, int ipsec)
{
   InfoLog(<< "target.interfaceName : " << target.mInterface
           << ", target.Type : " << Tuple::toData(target.getType()));
   for (Transport* t : mTransports)
   {
      InfoLog(<< "Transport.interfaceName : " << t->interfaceName()
              << ", Transport.Type : " << Tuple::toData(t->transport())
              << " IPSecEnabled : " << t->isIPSecEnabled());
      if (t->interfaceName() == target.mInterface && t->transport() == target.getType() &&
          (ipsec == -1 || static_cast<int>(t->isIPSecEnabled()) == ipsec))
      {
         InfoLog(<< "Match By Interface");
         return t;
      }
   }
   InfoLog(<< "Not Match by Interface");
   return nullptr;
}

void
TransportSelector::setPollGrp(FdPollGrp* group)
{
   // The handle belongs to the old group, so it has to be given back before mPollGrp is
   // overwritten. Passing null just unregisters.
   if (mPollGrp && mInterruptorHandle)
   {
      mPollGrp->delPollItem(mInterruptorHandle);
      mInterruptorHandle = nullptr;
   }
   mPollGrp = group;
   if (mPollGrp && mSelectInterruptor)
   {
      mInterruptorHandle = mPollGrp->addPollItem(mSelectInterruptor->getReadSocket(), FPEM_Read,
                                                 mSelectInterruptor.get());
   }
   std::lock_guard<std::mutex> lock(mSharedProcessMutex);
   for (Transport* t : mSharedProcessTransports) t->setPollGrp(mPollGrp);
}

// May be called before or after setPollGrp: whichever comes second registers the read socket.
// Repeated calls do nothing.
void
TransportSelector::createSelectInterruptor()
{
   if (mSelectInterruptor) return;
   mSelectInterruptor = std::make_unique<SelectInterruptor>();
   if (mPollGrp)
   {
      mInterruptorHandle = mPollGrp->addPollItem(mSelectInterruptor->getReadSocket(), FPEM_Read,
                                                 mSelectInterruptor.get());
   }
}

void
TransportSelector::buildFdSet(FdSet& fdset)
{
   {
      std::lock_guard<std::mutex> lock(mSharedProcessMutex);
      for (Transport* t : mSharedProcessTransports) t->buildFdSet(fdset);
   }
   if (mSelectInterruptor) mSelectInterruptor->buildFdSet(fdset);
}

// The thread is recorded first, which lets this thread apply changes directly. Pending changes go
// before the lock is taken, because applying them locks the same non-recursive mutex.
void
TransportSelector::process(FdSet& fdset)
{
   noteStackThread();
   processPendingChanges();
   {
      std::lock_guard<std::mutex> lock(mSharedProcessMutex);
      for (Transport* t : mSharedProcessTransports)
      {
         // Catching inside the loop keeps one failing transport from costing the others their
         // turn. Exceptions not derived from BaseException still leave the pass.
         try
         {
            t->process(fdset);
         }
         catch (BaseException& e)
         {
            ErrLog(<< "Exception thrown from Transport::process: " << e);
         }
      }
   }
   if (mSelectInterruptor) mSelectInterruptor->process(fdset);
}

// The poll-group variant of the pass. The interruptor is not processed here, since it is
// registered with the group as a poll item of its own.
void
TransportSelector::process()
{
   noteStackThread();
   processPendingChanges();
   std::lock_guard<std::mutex> lock(mSharedProcessMutex);
   for (Transport* t : mSharedProcessTransports)
   {
      try
      {
         t->process();
      }
      catch (BaseException& e)
      {
         ErrLog(<< "Exception thrown from Transport::process: " << e);
      }
   }
}

void
TransportSelector::poke()
{
   for (Transport* t : mHasOwnProcessTransports)
   {
      try
      {
         t->poke();
      }
      catch (BaseException& e)
      {
         ErrLog(<< "Exception thrown from Transport::process: " << e);
      }
   }
   // Shared transports have no loop of their own to poke, so the waiting stack loop is interrupted
   // instead, and just when one of them has something to send.
   if (mSelectInterruptor && hasDataToSend()) mSelectInterruptor->interrupt();
}

bool
TransportSelector::hasDataToSend()
{
   std::lock_guard<std::mutex> lock(mSharedProcessMutex);
   for (Transport* t : mSharedProcessTransports)
   {
      if (t->hasDataToSend()) return true;
   }
   return false;
}

unsigned int
TransportSelector::getTimeTillNextProcessMS()
{
   // Now when one has data to send, else when a transport's own timed work is due (an
   // accept back-off, idle connections).
   unsigned int ms = 2147483647u;
   std::lock_guard<std::mutex> lock(mSharedProcessMutex);
   for (Transport* t : mSharedProcessTransports)
   {
      if (t->hasDataToSend()) return 0u;
      // The start value caps the result at 2147483647, which still fits a signed int. A transport
      // with no timed work returns 4294967295 and changes nothing; another that returns 500 brings
      // the wait down to 500 ms.
      ms = std::min(ms, t->getTimeTillNextProcessMS());
   }
   return ms;
}

// indexByAddress puts a transport into one of the two any-port indexes and TLS types go into the
// third, so adding up these three does not count a transport twice.
int
TransportSelector::sumTransportFifoSizes() const
{
   std::size_t sum = 0;
   for (const auto& e : mAnyPortTransports) sum += e.second->getFifoSize();
   for (const auto& e : mAnyPortAnyInterfaceTransports) sum += e.second->getFifoSize();
   for (const auto& e : mTlsTransports) sum += e.second->getFifoSize();
   return static_cast<int>(sum);
}

void
TransportSelector::shutdown()
{
   std::function<void()> wake;
   bool posted = false;
   {
      std::lock_guard<std::mutex> lock(mChangeMutex);
      // Tested under mChangeMutex so that releaseStackThread cannot let go between this decision
      // and the setting of the flag, which would leave the request with nobody to apply it.
      if (!onStackThreadOrIdle())
      {
         // The maps belong to the running stack thread, which may be adding or removing a
         // transport right now: it shuts them down itself on its next pass.
         mShutdownPosted = true;
         posted = true;
         wake = mWakeUp;
      }
   }
   if (posted)
   {
      if (wake) wake();
      return;
   }
   // The direct shutdown below also covers a request posted earlier, so the flag is cleared to
   // keep it from running again.
   mShutdownPosted = false;
   shutdownTransports();
}

// Walks the indexes that tell ports apart; mAnyPortTransports can hold one entry for several ports
// on an address. The transports stay registered, and isFinished reports when they are done.
void
TransportSelector::shutdownTransports()
{
   for (auto& e : mExactTransports) e.second->shutdown();
   for (auto& e : mAnyInterfaceTransports) e.second->shutdown();
   for (auto& e : mTlsTransports) e.second->shutdown();
}

// True once each transport in the three indexes that shutdownTransports walks is finished, and
// therefore also when these are empty.
bool
TransportSelector::isFinished() const
{
   for (const auto& e : mExactTransports)
   {
      if (!e.second->isFinished()) return false;
   }
   for (const auto& e : mAnyInterfaceTransports)
   {
      if (!e.second->isFinished()) return false;
   }
   for (const auto& e : mTlsTransports)
   {
      if (!e.second->isFinished()) return false;
   }
   return true;
}

void
TransportSelector::registerMarkListener(MarkListener* listener)
{
   mDns.registerMarkListener(listener);
}

void
TransportSelector::unregisterMarkListener(MarkListener* listener)
{
   mDns.unregisterMarkListener(listener);
}

DnsResult*
TransportSelector::createDnsResult(DnsHandler* handler)
{
   return mDns.createDnsResult(handler);
}

}  // namespace resip
