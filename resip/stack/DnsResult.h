#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <map>
#include <mutex>
#include <vector>

#include "resip/stack/Tuple.h"
#include "resip/stack/Uri.h"
#include "rutil/Data.h"
#include "rutil/DnsRecords.h"
#include "rutil/DnsStub.h"

namespace resip
{

class DnsHandler;
class DnsInterface;
class RRVip;

// One RFC 3263 server location: from a target URI through ENUM, NAPTR, SRV and AAAA/A
// to the address tuples handed out one by one. Answers arrive from the stub on the stack
// thread. Owned by whoever asked for it, released with destroy(), never deleted directly.
class DnsResult : public DnsResultSink, public EnumResultSink
{
public:
   enum Type
   {
      Available = 0,  // a result can be taken with next()
      Pending = 1,    // answers awaited
      Finished = 2,   // nothing more
      Destroyed = 3   // given up while a query was out; the last answer deletes it
   };

   // One record on the way to an address.
   struct Item
   {
      Data domain;
      int rrType = 0;
      Data value;
   };

   class NAPTR
   {
   public:
      NAPTR() = default;
      explicit NAPTR(const DnsNaptrRecord& record);
      bool operator<(const NAPTR& rhs) const;

      Data key;
      int order = 0;
      int pref = 0;
      Data flags;
      Data service;
      NaptrRegExp regex;
      Data replacement;
   };

   class SRV
   {
   public:
      bool operator<(const SRV& rhs) const;

      Data key;
      int naptrpref = 0;
      TransportType transport = UNKNOWN_TRANSPORT;
      int priority = 0;
      int weight = 0;
      int port = 0;
      Data target;
   };

   DnsResult(DnsInterface& interfaceObj, DnsStub& dns, RRVip& vip, DnsHandler* handler);
   DnsResult(const DnsResult&) = delete;
   DnsResult& operator=(const DnsResult&) = delete;

   void lookup(const Uri& uri, const std::vector<Data>& enumSuffixes,
               const std::map<Data, Data>& enumDomains);

   // Available when next() may be called (priming the next SRV entry when the queue ran
   // dry), Pending while answers are awaited, Finished when nothing is left.
   Type available();
   Tuple next();

   // Marks the tuple last returned until expiry (absolute ms of the stack's clock); false
   // when nothing was returned yet.
   bool blacklistLast(uint64_t expiry);
   bool greylistLast(uint64_t expiry);
   // Prefers every record that led to the last tuple in later answers.
   void whitelistLast();

   void destroy();
   void transition(Type type) { mType = type; }

   const Data& target() const { return mTarget; }
   TransportType transport() const { return mTransport; }
   int port() const { return mPort; }
   const std::vector<Item>& lastReturnedPath() const { return mLastReturnedPath; }

   // Port for a transport when the URI names none (uriPort 0).
   static int getDefaultPort(TransportType transport, int uriPort, bool sips);

   void onDnsResult(const DNSResult<DnsHostRecord>& result) override;
   void onDnsResult(const DNSResult<DnsAAAARecord>& result) override;
   void onDnsResult(const DNSResult<DnsSrvRecord>& result) override;
   void onDnsResult(const DNSResult<DnsNaptrRecord>& result) override;
   void onDnsResult(const DNSResult<DnsCnameRecord>&) override {}
   void onEnumResult(const DNSResult<DnsNaptrRecord>& result, int index) override;

private:
   friend std::ostream& operator<<(std::ostream& strm, const DnsResult& result);
   friend class DnsInterface;  // frees what was given up and never answered
   // Keeps the object alive across a sink or lookup call: a handler may destroy() it
   // from handle(), and the deletion waits until the call unwinds.
   class Busy;

   ~DnsResult() override;

   void lookupInternal(const Uri& uri);
   void lookupHost(const Data& target);
   void query(const Data& name, unsigned short rrType);
   void querySrv(const Data& prefix);
   void addressesDone();
   // True when the owner gave this object up; the caller must return at once.
   bool answered();
   void primeResults();
   SRV retrieveSRV();
   void classify(const Tuple& tuple);
   // Whether the record at index of an address answer is past what one answer may add
   // (told once per answer).
   static bool cutAt(size_t index, const Data& domain, size_t records);
   void tellHandler();
   void mark(uint64_t expiry, int type);
   bool supportsNow(TransportType type) const;
   bool shouldDelete() const;

   DnsInterface& mInterface;
   DnsStub& mDns;
   RRVip& mVip;
   DnsHandler* mHandler;

   int mSRVCount = 0;
   Uri mInputUri;
   int mDoingEnum = 0;
   std::map<int, Uri> mEnumDestinations;
   std::mutex mEnumMutex;

   bool mSips = false;
   Data mTarget;
   TransportType mTransport = UNKNOWN_TRANSPORT;
   int mPort = 0;
   bool mHaveChosenTransport = false;

   Type mType = Pending;
   Data mPassHostFromAAAAtoA;

   std::deque<Tuple> mResults;
   std::vector<Tuple> mGreylistedTuples;
   std::map<Data, NAPTR> mTopOrderedNAPTRs;
   int mCumulativeWeight = 0;
   std::vector<SRV> mSRVResults;

   std::vector<Item> mLastReturnedPath;
   std::vector<Item> mCurrentPath;
   bool mReturnedResult = false;
   Tuple mLastResult;

   // Queries sent to the stub and not yet answered.
   int mInFlight = 0;
   int mBusy = 0;
   bool mDeleteWhenIdle = false;
};

std::ostream& operator<<(std::ostream& strm, const DnsResult& result);
std::ostream& operator<<(std::ostream& strm, const DnsResult::NAPTR& naptr);
std::ostream& operator<<(std::ostream& strm, const DnsResult::SRV& srv);
std::ostream& operator<<(std::ostream& strm, const DnsResult::Item& item);

}  // namespace resip
