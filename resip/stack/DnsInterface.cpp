/*
 * Keeps the list of transports in place, derives from it the NAPTR services a resolution may use,
 * and creates the DnsResult objects that resolve over the shared stub. addTransportType() and
 * removeTransportType() change the list and the service set together under mMutex, and the support
 * queries read them under the same lock. A result given up with queries still out is parked in
 * mGivenUp until its destructor calls forget().
 */
#include "resip/stack/DnsInterface.h"

#include <algorithm>

#include "resip/stack/DnsResult.h"
#include "resip/stack/Uri.h"
#include "rutil/DnsStub.h"
#include "rutil/Log.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::DNS

namespace resip
{

DnsInterface::DnsInterface(DnsStub& stub)
   : mStub(stub),
     mVip(stub.getVip())
{
}

const char*
DnsInterface::naptrService(TransportType type)
{
   switch (type)
   {
      case UDP:
         return "SIP+D2U";
      case TCP:
         return "SIP+D2T";
      case TLS:
         return "SIPS+D2T";
      case DTLS:
         return "SIPS+D2U";
      case WS:
         return "SIP+D2W";
      case WSS:
         return "SIPS+D2W";
      default:
         return "";
   }
}

void
DnsInterface::addTransportType(TransportType type, IpVersion version)
{
   std::lock_guard<std::mutex> g(mMutex);
   // The list may hold a pair more than once: two UDP transports on V4 give two entries, and
   // removing one of them leaves the pair supported.
   mSupportedTransports.emplace_back(type, version);
   const Data service(naptrService(type));
   if (!service.empty()) mSupportedNaptrs.insert(service);
}

void
DnsInterface::removeTransportType(TransportType type, IpVersion version)
{
   std::lock_guard<std::mutex> g(mMutex);
   auto it = std::find(mSupportedTransports.begin(), mSupportedTransports.end(),
                       std::make_pair(type, version));
   if (it != mSupportedTransports.end()) mSupportedTransports.erase(it);

   // The service stays while another transport of the type (either IP version) remains.
   for (const auto& p : mSupportedTransports)
   {
      if (p.first == type) return;
   }
   const Data service(naptrService(type));
   if (!service.empty()) mSupportedNaptrs.erase(service);
}

bool
DnsInterface::isSupported(const Data& service) const
{
   std::lock_guard<std::mutex> g(mMutex);
   return mSupportedNaptrs.count(service) > 0;
}

bool
DnsInterface::isSupported(TransportType type, IpVersion version) const
{
   std::lock_guard<std::mutex> g(mMutex);
   return std::find(mSupportedTransports.begin(), mSupportedTransports.end(),
                    std::make_pair(type, version)) != mSupportedTransports.end();
}

bool
DnsInterface::isSupportedProtocol(TransportType type) const
{
   std::lock_guard<std::mutex> g(mMutex);
   for (const auto& p : mSupportedTransports)
   {
      if (p.first == type) return true;
   }
   return false;
}

int
DnsInterface::supportedProtocols() const
{
   // Counts transports, not distinct types: UDP on V4 and on V6 gives 2.
   std::lock_guard<std::mutex> g(mMutex);
   return static_cast<int>(mSupportedTransports.size());
}

DnsResult*
DnsInterface::createDnsResult(DnsHandler* handler)
{
   return new DnsResult(*this, mStub, mVip, handler);
}

DnsInterface::~DnsInterface()
{
   // The set is emptied before the deletes because the DnsResult destructor calls forget(), which
   // erases from mGivenUp; looping over mGivenUp itself would invalidate the iterator in use.
   std::set<DnsResult*> left;
   left.swap(mGivenUp);
   for (DnsResult* result : left)
   {
      delete result;
   }
}

void
DnsInterface::keepUntilAnswered(DnsResult* result)
{
   mGivenUp.insert(result);
}

// Called from the DnsResult destructor, also for results that were not parked; erasing an absent
// pointer does nothing.
void
DnsInterface::forget(DnsResult* result)
{
   mGivenUp.erase(result);
}

void
DnsInterface::lookup(DnsResult* result, const Uri& uri)
{
   result->lookup(uri, mStub.getEnumSuffixes(), mStub.getEnumDomains());
}

void
DnsInterface::registerMarkListener(MarkListener* listener)
{
   mMarkManager.registerMarkListener(listener);
}

void
DnsInterface::unregisterMarkListener(MarkListener* listener)
{
   mMarkManager.unregisterMarkListener(listener);
}

}  // namespace resip
