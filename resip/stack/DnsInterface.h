#pragma once

#include <list>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "resip/stack/TupleMarkManager.h"
#include "rutil/Data.h"
#include "rutil/TransportType.h"

namespace resip
{

class DnsHandler;
class DnsResult;
class DnsStub;
class MarkListener;
class RRVip;
class Uri;

// Resolver front of the transport selector: knows which transports exist (and so which
// NAPTR services can be used) and starts one DnsResult per resolution over the stub.
class DnsInterface
{
public:
   // The stub must outlive this object and every result it creates.
   explicit DnsInterface(DnsStub& stub);
   DnsInterface(const DnsInterface&) = delete;
   DnsInterface& operator=(const DnsInterface&) = delete;

   // Called by the transport registry for every transport added or removed.
   void addTransportType(TransportType type, IpVersion version);
   void removeTransportType(TransportType type, IpVersion version);

   bool isSupported(const Data& service) const;
   bool isSupported(TransportType type, IpVersion version) const;
   bool isSupportedProtocol(TransportType type) const;
   int supportedProtocols() const;

   // A new resolution; its owner gives it up with DnsResult::destroy().
   DnsResult* createDnsResult(DnsHandler* handler);
   // A result given up while its queries are out waits here for their answers; those still
   // waiting when this object goes (the stub will not answer them any more) go with it.
   ~DnsInterface();
   void keepUntilAnswered(DnsResult* result);
   void forget(DnsResult* result);
   void lookup(DnsResult* result, const Uri& uri);

   TupleMarkManager& getMarkManager() { return mMarkManager; }
   void registerMarkListener(MarkListener* listener);
   void unregisterMarkListener(MarkListener* listener);

   DnsStub& getStub() { return mStub; }

   // The NAPTR service of a transport type; empty for types without one.
   static const char* naptrService(TransportType type);

private:
   std::set<Data> mSupportedNaptrs;
   std::list<std::pair<TransportType, IpVersion>> mSupportedTransports;
   // The registry serializes its changes with the stack thread; the lock only keeps a
   // stray reader from another thread safe.
   mutable std::mutex mMutex;
   DnsStub& mStub;
   RRVip& mVip;
   TupleMarkManager mMarkManager;
   std::set<DnsResult*> mGivenUp;
};

}  // namespace resip
