/*
 * Resolves a URI to a queue of addresses through optional ENUM, then NAPTR, SRV and AAAA/A
 * queries, where one step's answer starts the next. SRV targets wait in mSRVResults and are turned
 * into addresses one at a time; addresses go to mResults, or to mGreylistedTuples as a last
 * resort. The owner calls lookup(), is told through its handler, alternates available() and
 * next(), and ends with destroy(). mType holds the stage, mInFlight the unanswered queries and
 * mSRVCount the SRV ones among them. lookup(), the answer callbacks and available() hold a Busy,
 * so the object outlives them.
 */
#include "resip/stack/DnsResult.h"

#include <algorithm>
#include <ostream>

#include "resip/stack/DnsHandler.h"
#include "resip/stack/DnsInterface.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/TupleMarkManager.h"
#include "rutil/BaseException.h"
#include "rutil/DnsUtil.h"
#include "rutil/Log.h"
#include "rutil/Logger.h"
#include "rutil/RRVip.h"
#include "rutil/Random.h"
#include "rutil/Symbols.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::DNS

namespace resip
{

namespace
{

// Carries one ENUM query's answer back with the index of its suffix; frees itself.
class EnumResult : public DnsResultSink
{
public:
   EnumResult(EnumResultSink& sink, int index) : mSink(sink), mIndex(index) {}
   // The sink is not touched after the call, since the DnsResult behind it may have deleted itself
   // there. The object serves one query, so it must come from new and get exactly one answer.
   void onDnsResult(const DNSResult<DnsNaptrRecord>& result) override
   {
      mSink.onEnumResult(result, mIndex);
      delete this;
   }

private:
   EnumResultSink& mSink;
   int mIndex;
};

bool
isEnumService(const Data& service)
{
   return isEqualNoCase(service, Data("e2u+sip")) || isEqualNoCase(service, Data("sip+e2u"));
}

// What one answer may add to the targets tried one after the other: a zone with hundreds
// of records must not keep a transaction trying them (and this result holding them).
const size_t kMaxTargetsPerAnswer = 32;

// Transport of an SRV name; the first match wins.
TransportType
srvTransport(const Data& name)
{
   // The longer names are tested first because the short ones match inside them:
   // "_sips._tcp.example.com" also contains "_tcp" but must give TLS. A name with none of the
   // labels gives UNKNOWN_TRANSPORT, and the SRV handler skips its record.
   Data n(name);
   n.lowercase();
   if (n.find("_sips._udp") != Data::npos) return DTLS;
   if (n.find("_sips._tcp") != Data::npos) return TLS;
   if (n.find("_udp") != Data::npos) return UDP;
   if (n.find("_dtls") != Data::npos) return DTLS;
   if (n.find("_tls") != Data::npos) return TLS;
   if (n.find("_tcp") != Data::npos) return TCP;
   return UNKNOWN_TRANSPORT;
}

template <class T>
void
printList(std::ostream& strm, const T& items)
{
   // An empty list prints as "[ ]", two items as "[ a, b ]".
   strm << "[";
   bool first = true;
   for (const auto& i : items)
   {
      strm << (first ? " " : ", ") << i;
      first = false;
   }
   strm << " ]";
}

// Makes the SRV list streamable in log statements. It holds a reference, so it must not outlive
// the statement that creates it.
struct PrintSrvs
{
   const std::vector<DnsResult::SRV>& list;
};

std::ostream&
operator<<(std::ostream& strm, const PrintSrvs& p)
{
   printList(strm, p.list);
   return strm;
}

}  // namespace

// Keeps the result alive while one of its own methods is on the stack. The handler may call
// destroy() from inside a callback; with no query out and mBusy above 0 that sets mDeleteWhenIdle,
// and the outermost Busy does the delete. Guards nest, hence a count and not a flag. Nothing may
// use the object once the last guard is gone.
class DnsResult::Busy
{
public:
   explicit Busy(DnsResult& r) : mResult(r) { ++mResult.mBusy; }
   ~Busy()
   {
      if (--mResult.mBusy == 0 && mResult.shouldDelete()) delete &mResult;
   }

private:
   DnsResult& mResult;
};

// ---- records

DnsResult::NAPTR::NAPTR(const DnsNaptrRecord& record)
   : key(record.name),
     order(record.order),
     pref(record.preference),
     flags(record.flags),
     service(record.service),
     regex(record.regexp),
     replacement(record.replacement)
{
}

// Lower order first, then lower preference, with the replacement breaking ties. A record with an
// empty key sorts behind those that have one, and two such records compare as equal.
bool
DnsResult::NAPTR::operator<(const NAPTR& rhs) const
{
   if (key.empty()) return false;
   if (rhs.key.empty()) return true;
   if (order != rhs.order) return order < rhs.order;
   if (pref != rhs.pref) return pref < rhs.pref;
   return replacement < rhs.replacement;
}

// Brings targets of one NAPTR preference, transport and priority next to each other, which
// retrieveSRV() needs to take a group from the front. Lower priority values come first; the weight
// fixes only a position here, and the weighted draw happens in retrieveSRV().
bool
DnsResult::SRV::operator<(const SRV& rhs) const
{
   if (naptrpref != rhs.naptrpref) return naptrpref < rhs.naptrpref;
   if (transport != rhs.transport) return transport < rhs.transport;
   if (priority != rhs.priority) return priority < rhs.priority;
   if (weight != rhs.weight) return weight < rhs.weight;
   return target < rhs.target;
}

std::ostream&
operator<<(std::ostream& strm, const DnsResult::NAPTR& n)
{
   return strm << "key=" << n.key << " order=" << n.order << " pref=" << n.pref
               << " flags=" << n.flags << " service=" << n.service << " regex=" << n.regex.regexp()
               << " -> " << n.regex.replacement() << " replacement=" << n.replacement;
}

std::ostream&
operator<<(std::ostream& strm, const DnsResult::SRV& s)
{
   return strm << "key=" << s.key << " t=" << toData(s.transport) << " p=" << s.priority
               << " w=" << s.weight << " port=" << s.port << " target=" << s.target;
}

std::ostream&
operator<<(std::ostream& strm, const DnsResult::Item& i)
{
   return strm << i.domain << "(" << i.rrType << "): " << i.value;
}

std::ostream&
operator<<(std::ostream& strm, const DnsResult& result)
{
   strm << result.mTarget << " --> ";
   printList(strm, result.mResults);
   return strm;
}

// ---- life

DnsResult::DnsResult(DnsInterface& interfaceObj, DnsStub& dns, RRVip& vip, DnsHandler* handler)
   : mInterface(interfaceObj),
     mDns(dns),
     mVip(vip),
     mHandler(handler)
{
}

// Takes the pointer out of the interface's set, so that ~DnsInterface() does not delete the object
// a second time.
DnsResult::~DnsResult()
{
   mInterface.forget(this);
}

bool
DnsResult::shouldDelete() const
{
   return mDeleteWhenIdle;
}

// The owner must not use the object after this call. With queries out it is parked as Destroyed;
// with none out but one of its methods on the stack, the outermost Busy deletes it; otherwise it
// goes at once.
void
DnsResult::destroy()
{
   if (mInFlight > 0)
   {
      // The stub still holds this object as a sink: the last answer frees it, or the
      // interface when it goes first.
      mType = Destroyed;
      mInterface.keepUntilAnswered(this);
      return;
   }
   mType = Finished;
   if (mBusy > 0)
   {
      mDeleteWhenIdle = true;
   }
   else
   {
      delete this;
   }
}

// Books one answer and tells whether the callback must drop it. Say destroy() came with two
// queries out: the first answer brings mInFlight to 1 and returns true; the second brings it to 0,
// sets mDeleteWhenIdle and returns true, and the caller's Busy deletes the object. So the caller
// must hold a Busy and return at once on true.
bool
DnsResult::answered()
{
   if (mInFlight > 0) --mInFlight;
   if (mType != Destroyed) return false;
   if (mInFlight == 0)
   {
      mType = Finished;
      mDeleteWhenIdle = true;
   }
   return true;
}

// Callers set mType before this, because the handler may ask available() from inside handle(). An
// owner that has given the result up is not called any more.
void
DnsResult::tellHandler()
{
   if (mHandler && mType != Destroyed && !mDeleteWhenIdle) mHandler->handle(this);
}

void
DnsResult::query(const Data& name, unsigned short rrType)
{
   // Counted before the lookup, so that an answer arriving from within the call finds its query
   // booked.
   ++mInFlight;
   mDns.lookup(name, rrType, this);
}

void
DnsResult::querySrv(const Data& prefix)
{
   // This count lets the SRV handler wait for the last of several parallel queries before it picks
   // a target.
   ++mSRVCount;
   InfoLog(<< "Doing SRV lookup of " << prefix << mTarget);
   query(prefix + mTarget, RR_SRV);
}

bool
DnsResult::supportsNow(TransportType type) const
{
   return mInterface.isSupportedProtocol(type);
}

int
DnsResult::getDefaultPort(TransportType transport, int uriPort, bool sips)
{
   // A port in the URI wins; 0 or less counts as not given. TCP is the one type whose default
   // depends on sips: DefaultSipsPort for a sips URI, DefaultSipPort otherwise.
   if (uriPort > 0) return uriPort;
   switch (transport)
   {
      case UDP:
         return Symbols::DefaultSipPort;
      case TCP:
         return sips ? Symbols::DefaultSipsPort : Symbols::DefaultSipPort;
      case TLS:
      case DTLS:
         return Symbols::DefaultSipsPort;
      case WS:
         return 80;
      case WSS:
         return 443;
      default:
         ErrLog(<< "Should not get this - unknown transport");
         return Symbols::DefaultSipPort;
   }
}

// ---- lookup

void
DnsResult::lookup(const Uri& uri, const std::vector<Data>& enumSuffixes,
                  const std::map<Data, Data>& enumDomains)
{
   Busy busy(*this);
   InfoLog(<< "DnsResult::lookup " << uri);
   mInputUri = uri;

   // ENUM needs configured suffixes, a URI that can be searched that way and a host that is a key
   // of enumDomains. If one is lacking, or no names come out, the resolution starts with the URI
   // itself.
   if (!enumSuffixes.empty() && uri.isEnumSearchable() && enumDomains.count(uri.host()))
   {
      const std::vector<Data> names = uri.getEnumLookups(enumSuffixes);
      if (!names.empty())
      {
         {
            std::lock_guard<std::mutex> g(mEnumMutex);
            // Set to the full number before the first query goes out. Counting up query by query
            // would let an early answer bring it to 0 and end the ENUM step with names still to
            // ask.
            mDoingEnum = static_cast<int>(names.size());
         }
         for (size_t i = 0; i < names.size(); ++i)
         {
            InfoLog(<< "Doing ENUM lookup on " << names[i]);
            // Not sent through query(), because the sink is a fresh EnumResult that carries the
            // index. The answer is still taken off mInFlight by answered().
            ++mInFlight;
            mDns.lookup(names[i], RR_NAPTR, new EnumResult(*this, static_cast<int>(i)));
         }
         return;
      }
   }
   {
      std::lock_guard<std::mutex> g(mEnumMutex);
      mDoingEnum = 0;
   }
   lookupInternal(uri);
}

void
DnsResult::onEnumResult(const DNSResult<DnsNaptrRecord>& result, int index)
{
   Busy busy(*this);
   if (answered()) return;

   bool allDone = false;
   bool haveDestination = false;
   int destinationIndex = 0;
   Uri destination;
   {
      // The lock covers the counter and the destinations. The outcome is copied into locals, so
      // that the handler and the next lookup run after the lock is released.
      std::lock_guard<std::mutex> g(mEnumMutex);
      --mDoingEnum;
      InfoLog(<< "checking result of ENUM query, remaining queries outstanding = " << mDoingEnum);
      if (result.status == DnsStatus::Success)
      {
         const DnsNaptrRecord* best = nullptr;
         for (const DnsNaptrRecord& r : result.records)
         {
            InfoLog(<< "service=" << r.service << " order=" << r.order << " flags=" << r.flags
                    << " regexp substitution=" << r.regexp.replacement()
                    << " replacement=" << r.replacement);
            // A record is of use here through its regexp, so one with a replacement name is
            // skipped. Among the rest the lowest order wins, then the lowest preference: order 10
            // preference 20 beats 10/50 and also 20/5. On a full tie the earlier record stays.
            if (!isEnumService(r.service) || !r.replacement.empty()) continue;
            if (!best || r.order < best->order ||
                (r.order == best->order && r.preference < best->preference))
            {
               best = &r;
            }
         }
         if (best)
         {
            InfoLog(<< "Found an enum result: " << best->regexp.replacement());
            const Data rewritten = best->regexp.apply(mInputUri.toString());
            if (rewritten.empty())
            {
               InfoLog(<< "ENUM expression gave nothing for " << mInputUri);
            }
            else
            {
               // A rewrite that does not parse as a URI counts as no result for this query. The
               // exception is caught here because the check for the last outstanding query below
               // must still run.
               try
               {
                  Uri rewrittenUri(rewritten);
                  InfoLog(<< "Rewrote uri " << mInputUri << " -> " << rewrittenUri);
                  mEnumDestinations[index] = rewrittenUri;
               }
               catch (const BaseException& e)
               {
                  InfoLog(<< "ENUM rewrite is no URI: " << rewritten << ": " << e);
               }
            }
         }
      }
      // The choice waits for the last answer, so a quick reply for one name does not decide before
      // the others are in.
      if (mDoingEnum <= 0)
      {
         allDone = true;
         InfoLog(<< "All ENUM DNS queries done, checking for results...");
         if (!mEnumDestinations.empty())
         {
            haveDestination = true;
            destinationIndex = mEnumDestinations.begin()->first;
            destination = mEnumDestinations.begin()->second;
         }
      }
   }
   if (!allDone) return;

   if (!haveDestination)
   {
      InfoLog(<< "No valid ENUM query result, falling back to request URI");
      lookupInternal(mInputUri);
      return;
   }
   InfoLog(<< "Using result for suffix " << (destinationIndex + 1));
   if (mHandler) mHandler->rewriteRequest(destination);
   // The handler may have called destroy() from rewriteRequest(). A lookup started now would send
   // queries for a result that is about to be deleted.
   if (mDeleteWhenIdle || mType == Destroyed) return;
   lookupInternal(destination);
}

void
DnsResult::lookupInternal(const Uri& uri)
{
   // A sips URI ignores maddr and is resolved by its host.
   mSips = isEqualNoCase(uri.scheme(), Data(Symbols::Sips));
   if (!mSips && uri.exists(p_maddr) && !uri.param(p_maddr).empty())
   {
      mTarget = uri.param(p_maddr);
      // Strips the brackets of an IPv6 literal: "[::1]" has 5 characters, and substr(1, 3) leaves
      // "::1".
      if (mTarget.size() > 2 && mTarget[0] == '[' && mTarget[mTarget.size() - 1] == ']')
      {
         mTarget = mTarget.substr(1, mTarget.size() - 2);
      }
   }
   else
   {
      mTarget = uri.host();
   }

   if (mTarget.empty())
   {
      // A tel: rewrite, say, leaves nothing to resolve.
      InfoLog(<< "No host to resolve in " << uri);
      mType = Finished;
      tellHandler();
      return;
   }

   const bool isNumeric = DnsUtil::isIpAddress(mTarget);
   TupleMarkManager& marks = mInterface.getMarkManager();

   if (uri.exists(p_transport))
   {
      mTransport = toTransportType(uri.param(p_transport));
      mHaveChosenTransport = true;

      if (isNumeric)
      {
         // An address with a named transport needs no query. A greylisted tuple is still used, as
         // there is no alternative to prefer. A blacklisted one leaves mResults empty under
         // Available; available() then finds nothing to prime and turns the state into Finished.
         mPort = getDefaultPort(mTransport, uri.port(), mSips);
         const Tuple tuple(mTarget, mPort, mTransport, mTarget);
         if (marks.getMarkType(tuple) == TupleMarkManager::BLACK)
         {
            InfoLog(<< "Immediate result is currently blacklisted: " << tuple);
         }
         else
         {
            InfoLog(<< "Found immediate result: " << tuple);
            mResults.push_back(tuple);
         }
         mType = Available;
         tellHandler();
         return;
      }

      // With the transport named but no port, SRV is asked under the name for that transport and
      // supplies both port and host.
      if (uri.port() == 0)
      {
         Data prefix;
         if (!mSips)
         {
            switch (mTransport)
            {
               case DTLS:
                  prefix = "_sip._dtls.";
                  break;
               case TLS:
                  prefix = "_sips._tcp.";
                  break;
               case TCP:
                  prefix = "_sip._tcp.";
                  break;
               default:
                  prefix = "_sip._udp.";
                  break;
            }
         }
         else if (mTransport == UDP)
         {
            // A sips URI needs a secure transport, so UDP becomes DTLS and anything else TLS.
            // mTransport has to change along with the prefix, since the SRV handler drops records
            // whose name maps to a different transport.
            mTransport = DTLS;
            prefix = "_sips._udp.";
         }
         else
         {
            mTransport = TLS;
            prefix = "_sips._tcp.";
         }

         if (!supportsNow(mTransport))
         {
            InfoLog(<< "No transport of type " << toData(mTransport) << " for " << mTarget);
            mType = Finished;
            tellHandler();
            return;
         }
         if (mDns.supportsType(RR_SRV))
         {
            querySrv(prefix);
            return;
         }
         mPort = getDefaultPort(mTransport, 0, mSips);
         lookupHost(mTarget);
         return;
      }

      // An explicit port rules out SRV, which would bring its own port, so the host's addresses
      // are asked for directly.
      mPort = uri.port();
      lookupHost(mTarget);
      return;
   }

   if (isNumeric)
   {
      bool haveCandidate = false;
      Tuple candidate;
      TupleMarkManager::MarkType markType = TupleMarkManager::OK;
      // Builds the candidate for one transport and tells whether it is unmarked. A further try
      // overwrites candidate, markType, mTransport and mPort, so afterwards they describe the last
      // one tried. With UDP blacklisted and TCP unmarked, the candidate is the TCP tuple and TLS
      // is not tried.
      auto tryTransport = [&](TransportType type, int defaultPort) {
         const int port = uri.port() > 0 ? uri.port() : defaultPort;
         candidate = Tuple(mTarget, port, type, mTarget);
         markType = marks.getMarkType(candidate);
         haveCandidate = true;
         mTransport = type;
         mPort = port;
         return markType == TupleMarkManager::OK;
      };
      if (!mSips)
      {
         bool taken = supportsNow(UDP) && tryTransport(UDP, Symbols::DefaultSipPort);
         if (!taken) taken = supportsNow(TCP) && tryTransport(TCP, Symbols::DefaultSipPort);
         if (!taken && supportsNow(TLS)) tryTransport(TLS, Symbols::DefaultSipsPort);
      }
      else if (supportsNow(TLS))
      {
         tryTransport(TLS, Symbols::DefaultSipsPort);
      }

      mType = Available;
      // A greylisted candidate is good enough here too, and an empty mResults again ends as
      // Finished in available().
      if (haveCandidate && markType != TupleMarkManager::BLACK)
      {
         mHaveChosenTransport = true;
         mResults.push_back(candidate);
         InfoLog(<< "Numeric result so return immediately: " << candidate);
      }
      else
      {
         InfoLog(<< "Numeric result, but this result is currently blacklisted: "
                 << (haveCandidate ? candidate : Tuple()));
      }
      tellHandler();
      return;
   }

   // NAPTR is there to choose the transport, so it is asked when the URI fixes neither transport
   // nor port.
   if (uri.port() == 0 && mDns.supportsType(RR_NAPTR))
   {
      query(mTarget, RR_NAPTR);
      return;
   }

   // With a port but no transport, or a stub without NAPTR, the transport is picked here: TLS for
   // sips, otherwise the first supported one of UDP, TCP and TLS.
   if (mSips)
   {
      if (supportsNow(TLS)) mTransport = TLS;
   }
   else if (supportsNow(UDP))
   {
      mTransport = UDP;
   }
   else if (supportsNow(TCP))
   {
      mTransport = TCP;
   }
   else if (supportsNow(TLS))
   {
      mTransport = TLS;
   }
   if (mTransport == UNKNOWN_TRANSPORT)
   {
      InfoLog(<< "No transport to reach " << mTarget);
      mType = Finished;
      tellHandler();
      return;
   }
   mHaveChosenTransport = true;
   mPort = getDefaultPort(mTransport, uri.port(), mSips);
   lookupHost(mTarget);
}

void
DnsResult::lookupHost(const Data& target)
{
   // AAAA goes first and its handler sends the A query, so a host with both families has its IPv6
   // addresses queued ahead of its IPv4 ones. The name is kept for that second query because it
   // can be an SRV target, which differs from mTarget.
   if (mInterface.isSupported(mTransport, V6))
   {
      InfoLog(<< "Doing host (AAAA) lookup: " << target);
      mPassHostFromAAAAtoA = target;
      query(target, RR_AAAA);
   }
   else if (mInterface.isSupported(mTransport, V4))
   {
      query(target, RR_A);
   }
   else
   {
      CritLog(<< "Cannot lookup target=" << target
              << " because DnsInterface doesn't support transport=" << int(mTransport));
      mType = Finished;
      tellHandler();
   }
}

// ---- answers

void
DnsResult::onDnsResult(const DNSResult<DnsNaptrRecord>& result)
{
   Busy busy(*this);
   InfoLog(<< "Received NAPTR result for: " << mInputUri << " target=" << mTarget);
   InfoLog(<< "DnsResult::onDnsResult() " << result.status);
   if (answered()) return;

   std::vector<NAPTR> counted;
   // One above 65535, the largest order a NAPTR record can carry, so the first usable record
   // lowers it.
   int lowestOrder = 65536;
   if (result.status == DnsStatus::Success)
   {
      for (const DnsNaptrRecord& r : result.records)
      {
         NAPTR naptr(r);
         if (naptr.key.empty()) naptr.key = result.domain;
         InfoLog(<< "Received NAPTR record: " << naptr);
         // Unusable records drop out before the lowest order is taken. If order 10 offers a
         // service without a transport and order 20 a supported one, the order 20 record is used.
         if (!mInterface.isSupported(naptr.service)) continue;
         if (mSips && !naptr.service.prefix("SIPS")) continue;
         lowestOrder = std::min(lowestOrder, naptr.order);
         counted.push_back(naptr);
      }
   }
   else
   {
      InfoLog(<< "NAPTR lookup failed: " << result.domain << " " << result.msg);
   }

   if (!counted.empty())
   {
      mType = Pending;
      const size_t top = static_cast<size_t>(std::count_if(
         counted.begin(), counted.end(), [&](const NAPTR& n) { return n.order == lowestOrder; }));
      if (top > kMaxTargetsPerAnswer)
      {
         // Each is one more SRV query and its targets: the most preferred stay.
         WarningLog(<< "NAPTR answer for " << result.domain << " names " << top
                    << " SRV domains, " << kMaxTargetsPerAnswer << " queried");
         // Puts the lowest order and preference in front, so that the cut in the loop below drops
         // the least preferred.
         std::stable_sort(counted.begin(), counted.end());
      }
      size_t queried = 0;
      for (const NAPTR& naptr : counted)
      {
         if (naptr.order != lowestOrder) continue;
         // The first 32 matches see queried at 0 to 31; the 33rd sees 32 and ends the loop.
         if (queried++ == kMaxTargetsPerAnswer) break;
         InfoLog(<< "NAPTR record is supported and matches highes priority order. doing SRV query: "
                 << naptr);
         // The SRV handler looks this entry up by the name of the SRV record to get the
         // preference, and primeResults() does so to record the NAPTR step of the path.
         mTopOrderedNAPTRs[naptr.replacement] = naptr;
         ++mSRVCount;
         query(naptr.replacement, RR_SRV);
      }
      return;
   }

   // No usable NAPTR: try the SRV names of the transports we have (RFC 3263 4.1).
   bool queried = false;
   // A sip URI may also be served over a secure transport, so up to four names are asked in
   // parallel, and the transport is later read off the name in the SRV answer. A sips URI is
   // limited to TLS here.
   if (!mSips)
   {
      if (supportsNow(TLS))
      {
         querySrv("_sips._tcp.");
         queried = true;
      }
      if (supportsNow(DTLS))
      {
         querySrv("_sips._udp.");
         queried = true;
      }
      if (supportsNow(TCP))
      {
         querySrv("_sip._tcp.");
         queried = true;
      }
      if (supportsNow(UDP))
      {
         querySrv("_sip._udp.");
         queried = true;
      }
   }
   else if (supportsNow(TLS))
   {
      querySrv("_sips._tcp.");
      queried = true;
   }
   // With no query sent no answer would come, so the resolution has to end here.
   if (!queried)
   {
      mType = Finished;
      tellHandler();
   }
}

void
DnsResult::onDnsResult(const DNSResult<DnsSrvRecord>& result)
{
   Busy busy(*this);
   InfoLog(<< "Received SRV result for: " << mTarget);
   if (mSRVCount > 0) --mSRVCount;
   InfoLog(<< "DnsResult::onDnsResult() " << mSRVCount << " status=" << result.status);
   if (answered()) return;

   if (result.status == DnsStatus::Success)
   {
      for (const DnsSrvRecord& r : result.records)
      {
         SRV srv;
         srv.key = r.name.empty() ? result.domain : r.name;
         auto naptr = mTopOrderedNAPTRs.find(srv.key);
         // Records found without NAPTR get preference 0, which leaves their order to transport and
         // priority.
         srv.naptrpref = naptr != mTopOrderedNAPTRs.end() ? naptr->second.pref : 0;
         srv.priority = r.priority;
         srv.weight = r.weight;
         srv.port = r.port;
         srv.target = r.target;
         srv.transport = srvTransport(srv.key);
         if (srv.transport == UNKNOWN_TRANSPORT)
         {
            InfoLog(<< "Skipping SRV " << srv.key);
            continue;
         }
         // Once the transport is settled, targets of another transport are of no use.
         if (!mHaveChosenTransport || srv.transport == mTransport) mSRVResults.push_back(srv);
      }
      // The limit covers the targets of the SRV answers so far taken together: 20 from one answer
      // and 20 from the next are cut to 32.
      if (mSRVResults.size() > kMaxTargetsPerAnswer)
      {
         // The best ones stay: the order they are tried in starts with them.
         WarningLog(<< "SRV answer for " << result.domain << " leaves " << mSRVResults.size()
                    << " targets, " << kMaxTargetsPerAnswer << " kept");
         std::stable_sort(mSRVResults.begin(), mSRVResults.end());
         mSRVResults.resize(kMaxTargetsPerAnswer);
      }
   }
   else
   {
      InfoLog(<< "SRV lookup failed: " << result.domain << " " << result.status);
   }

   // An outstanding answer may hold better targets, so nothing is tried until the last one is in,
   // whether it succeeds or fails.
   if (mSRVCount > 0) return;

   // Without SRV targets the host's own addresses are tried at the default port, over the
   // transport settled earlier or the one picked here.
   if (mSRVResults.empty())
   {
      if (!mHaveChosenTransport)
      {
         if (mSips)
         {
            mTransport = TLS;
            mHaveChosenTransport = true;
         }
         else
         {
            // IPv4 first; a stack with IPv6 transports only still gets a transport.
            const std::pair<TransportType, IpVersion> order[] = {
               {UDP, V4}, {TCP, V4}, {UDP, V6}, {TCP, V6}};
            for (const auto& o : order)
            {
               if (mInterface.isSupported(o.first, o.second))
               {
                  mTransport = o.first;
                  mHaveChosenTransport = true;
                  break;
               }
            }
         }
      }
      if (mTransport != UNKNOWN_TRANSPORT) mPort = getDefaultPort(mTransport, 0, mSips);
      InfoLog(<< "No SRV records for " << mTarget << ". Trying A records");
      if (mTransport != UNKNOWN_TRANSPORT && supportsNow(mTransport))
      {
         lookupHost(mTarget);
      }
      else
      {
         // There are no targets left, so this call just settles the final state.
         primeResults();
      }
      return;
   }

   // retrieveSRV() takes its group from the front and relies on this order.
   std::stable_sort(mSRVResults.begin(), mSRVResults.end());
   primeResults();
}

// True for records past the limit: indexes 0 to 31 pass, 32 is refused with a warning, and higher
// ones are refused silently. Callers count per answer, so one host can add 32 IPv6 and 32 IPv4
// addresses.
bool
DnsResult::cutAt(size_t index, const Data& domain, size_t records)
{
   if (index < kMaxTargetsPerAnswer) return false;
   if (index == kMaxTargetsPerAnswer)
   {
      WarningLog(<< "Address answer for " << domain << " holds " << records << " records, "
                 << kMaxTargetsPerAnswer << " kept");
   }
   return true;
}

// Files an address by its mark. Greylisted ones are held back until the other addresses and SRV
// targets are used up.
void
DnsResult::classify(const Tuple& tuple)
{
   switch (mInterface.getMarkManager().getMarkType(tuple))
   {
      case TupleMarkManager::OK:
         InfoLog(<< "Adding " << tuple << " to result set");
         mResults.push_back(tuple);
         break;
      case TupleMarkManager::GREY:
         InfoLog(<< "Adding greylisted tuple " << tuple);
         mGreylistedTuples.push_back(tuple);
         break;
      case TupleMarkManager::BLACK:
         InfoLog(<< "Dropping blacklisted tuple " << tuple);
         break;
   }
}

void
DnsResult::onDnsResult(const DNSResult<DnsAAAARecord>& result)
{
   Busy busy(*this);
   InfoLog(<< "Received AAAA result for: " << mTarget);
   InfoLog(<< "DnsResult::onDnsResult() " << result.status);
   if (answered()) return;

   // The transport may have gone since the query; go on without the answer then, so
   // the resolution still ends.
   const bool usable = mInterface.isSupported(mTransport, V6);
   if (result.status == DnsStatus::Success)
   {
      size_t kept = 0;
      for (const DnsAAAARecord& r : result.records)
      {
         if (usable && !cutAt(kept++, result.domain, result.records.size()))
         {
            classify(Tuple(r.addr, mPort, mTransport, mTarget));
         }
      }
   }
   else
   {
      InfoLog(<< "Failed async AAAA query: " << result.msg);
   }

   // The A query follows even when the AAAA query failed, and the handler is not told until both
   // are done.
   if (mInterface.isSupported(mTransport, V4))
   {
      query(mPassHostFromAAAAtoA, RR_A);
   }
   else
   {
      // IPv4 addresses could not be sent to: no A query.
      addressesDone();
   }
}

void
DnsResult::onDnsResult(const DNSResult<DnsHostRecord>& result)
{
   Busy busy(*this);
   InfoLog(<< "Received dns result for: " << mTarget);
   InfoLog(<< "DnsResult::onDnsResult() " << result.status);
   if (answered()) return;

   // An answer for a transport that has gone meanwhile adds nothing, but it still has to reach
   // addressesDone() so that the resolution moves on.
   const bool usable = supportsNow(mTransport);
   if (result.status == DnsStatus::Success)
   {
      size_t kept = 0;
      for (const DnsHostRecord& r : result.records)
      {
         if (usable && !cutAt(kept++, result.domain, result.records.size()))
         {
            classify(Tuple(r.addr, mPort, mTransport, mTarget));
         }
      }
   }
   else
   {
      InfoLog(<< "Failed async A query: " << result.msg);
   }
   addressesDone();
}

// Settles mType after the last address answer for a host. Addresses or further SRV targets make it
// Available; if there are just targets, mResults is empty and available() primes the next one.
// With neither, the greylisted addresses are moved in, and without those the state is Finished.
void
DnsResult::addressesDone()
{
   if (mSRVCount > 0) return;
   // Remembered because mType is overwritten below: the handler is told if the result was Pending
   // until now.
   const Type before = mType;
   if (mResults.empty() && mSRVResults.empty())
   {
      if (!mGreylistedTuples.empty())
      {
         mResults.insert(mResults.end(), mGreylistedTuples.begin(), mGreylistedTuples.end());
         mGreylistedTuples.clear();
         mType = Available;
      }
      else
      {
         mType = Finished;
         mCurrentPath.clear();
      }
   }
   else
   {
      mType = Available;
   }
   if (before == Pending) tellHandler();
}

// ---- taking results

DnsResult::Type
DnsResult::available()
{
   // Moves on to the next SRV target when the addresses of the last one are used up. The loop ends
   // because a pass takes at least one target off the list, moves the greylist into mResults or
   // sets Finished. On Pending the caller has to wait for handle().
   Busy busy(*this);
   while (mType == Available && mResults.empty()) primeResults();
   const Type type = mType;
   return type;
}

void
DnsResult::primeResults()
{
   InfoLog(<< "Priming " << PrintSrvs{mSRVResults});
   // The state on entry decides how the owner learns the outcome. Coming from available() it reads
   // the return value; if the result was Pending it is waiting for the handler call at the end.
   const Type entry = mType;
   while (!mSRVResults.empty())
   {
      const SRV srv = retrieveSRV();
      InfoLog(<< "Primed with SRV=" << srv);
      mType = Pending;
      mPort = srv.port;
      mTransport = srv.transport;
      InfoLog(<< "No A or AAAA record for " << srv.target << " in additional records");
      if (supportsNow(mTransport))
      {
         // The path records how the coming addresses were found: a NAPTR item if there was one,
         // then the SRV item. next() adds the address, and whitelistLast() later reports the whole
         // chain.
         mCurrentPath.clear();
         auto naptr = mTopOrderedNAPTRs.find(srv.key);
         if (naptr != mTopOrderedNAPTRs.end())
         {
            mCurrentPath.push_back(Item{naptr->second.key, RR_NAPTR, naptr->second.replacement});
         }
         mCurrentPath.push_back(Item{srv.key, RR_SRV, srv.target + ":" + Data(srv.port)});
         lookupHost(srv.target);
         return;
      }
      // Nothing to send to it with; the next entry may do.
      InfoLog(<< "No transport for SRV " << srv);
   }

   if (!mGreylistedTuples.empty())
   {
      mResults.insert(mResults.end(), mGreylistedTuples.begin(), mGreylistedTuples.end());
      mGreylistedTuples.clear();
      mType = Available;
   }
   else
   {
      mType = Finished;
   }
   if (entry == Pending) tellHandler();
}

// Takes one target out of the front group by a weighted random draw. The list must be sorted and
// not empty. With weights 10, 30 and 60 the sum is 100; a draw of 35 passes the running sum 10 and
// stops at 40, the second target. The other two then share a sum of 70.
DnsResult::SRV
DnsResult::retrieveSRV()
{
   const SRV& first = mSRVResults.front();
   const TransportType transport = mHaveChosenTransport ? mTransport : first.transport;
   size_t groupEnd = 0;
   while (groupEnd < mSRVResults.size() && mSRVResults[groupEnd].priority == first.priority &&
          mSRVResults[groupEnd].transport == transport)
   {
      ++groupEnd;
   }

   // A sum of 0 means a new group, or one whose remaining weights are all 0, so it is made afresh.
   // Within a group it carries over, less the weights already taken.
   if (mCumulativeWeight == 0)
   {
      for (size_t i = 0; i < groupEnd; ++i) mCumulativeWeight += mSRVResults[i].weight;
   }
   // For a group without weights -1 avoids a modulo by zero, and as the first running sum, 0, is
   // already greater, the first target is taken.
   const int selected = mCumulativeWeight == 0 ? -1 : Random::getRandom() % mCumulativeWeight;
   InfoLog(<< "cumulative weight = " << mCumulativeWeight << " selected=" << selected);

   size_t chosen = groupEnd;
   int runningSum = 0;
   for (size_t i = 0; i < groupEnd; ++i)
   {
      runningSum += mSRVResults[i].weight;
      if (runningSum > selected)
      {
         chosen = i;
         break;
      }
   }
   if (chosen == groupEnd)
   {
      InfoLog(<< "SRV Results problem selected=" << selected << " cum=" << mCumulativeWeight);
      chosen = 0;
   }

   // Copied before the erase, which invalidates the chosen element and the reference first.
   const SRV next = mSRVResults[chosen];
   mSRVResults.erase(mSRVResults.begin() + static_cast<std::ptrdiff_t>(chosen));
   mCumulativeWeight = std::max(0, mCumulativeWeight - next.weight);
   // The new front belongs to another group, so the rest of the old sum must not carry over into
   // it.
   if (mSRVResults.empty() || mSRVResults.front().priority != next.priority ||
       mSRVResults.front().transport != next.transport)
   {
      mCumulativeWeight = 0;
   }
   InfoLog(<< "SRV: " << PrintSrvs{mSRVResults});
   return next;
}

Tuple
DnsResult::next()
{
   // Meant to be called once available() has returned Available. On an empty list mLastResult and
   // the path stay as they were.
   if (mResults.empty())
   {
      ErrLog(<< "DnsResult::next() with no result available for " << mTarget);
      return Tuple();
   }
   mLastResult = mResults.front();
   mResults.pop_front();
   // If the previous address came from the same target, the path still ends with it. It is
   // replaced, so that the path holds one address.
   if (!mCurrentPath.empty() &&
       (mCurrentPath.back().rrType == RR_A || mCurrentPath.back().rrType == RR_AAAA))
   {
      mCurrentPath.pop_back();
   }
   mCurrentPath.push_back(Item{mLastResult.getTargetDomain(), mLastResult.isV4() ? RR_A : RR_AAAA,
                               Tuple::inet_ntop(mLastResult)});
   InfoLog(<< "Returning next dns entry: " << mLastResult);
   // A copy, because primeResults() clears mCurrentPath for the next target while the caller may
   // still have to report on this result.
   mLastReturnedPath = mCurrentPath;
   mReturnedResult = true;
   return mLastResult;
}

// ---- lists

void
DnsResult::mark(uint64_t expiry, int type)
{
   // Marks the tuple next() returned last, then withdraws the address step of its path from mVip;
   // the NAPTR and SRV steps are left as they are.
   mInterface.getMarkManager().mark(mLastResult, expiry,
                                    static_cast<TupleMarkManager::MarkType>(type));
   if (mLastReturnedPath.empty()) return;
   const Item& last = mLastReturnedPath.back();
   InfoLog(<< "Remove vip " << last.domain << "(" << last.rrType << ")");
   mVip.removeVip(last.domain, last.rrType);
}

bool
DnsResult::blacklistLast(uint64_t expiry)
{
   // Before the first next() there is no address to mark.
   if (!mReturnedResult) return false;
   mark(expiry, TupleMarkManager::BLACK);
   return true;
}

bool
DnsResult::greylistLast(uint64_t expiry)
{
   // A grey mark holds the address back as a last resort, where a black one drops it; see
   // classify().
   if (!mReturnedResult) return false;
   mark(expiry, TupleMarkManager::GREY);
   return true;
}

void
DnsResult::whitelistLast()
{
   // The whole path goes to mVip, NAPTR and SRV steps included. Before the first next() it is
   // empty and nothing happens.
   for (const Item& item : mLastReturnedPath)
   {
      InfoLog(<< "Whitelisting " << item.domain << "(" << item.rrType << "): " << item.value);
      mVip.vip(item.domain, item.rrType, item.value);
   }
}

}  // namespace resip
