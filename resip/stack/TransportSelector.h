#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "resip/stack/DnsInterface.h"
#include "resip/stack/SendData.h"
#include "resip/stack/TransactionMessage.h"
#include "resip/stack/Transport.h"
#include "resip/stack/Tuple.h"
#include "rutil/Data.h"
#include "rutil/FdPoll.h"
#include "rutil/FdSet.h"
#include "rutil/Fifo.h"
#include "rutil/TransportType.h"

namespace resip
{

class Compression;
class ReservedSources;
class DnsHandler;
class DnsResult;
class DnsStub;
class MarkListener;
class Security;
class SelectInterruptor;
class SipMessage;

// Key of the TLS index; entries with an empty domain (default transports) sort first.
class TlsTransportKey
{
public:
   TlsTransportKey(const Data& domain, TransportType type, IpVersion version)
      : mDomain(domain), mType(type), mVersion(version)
   {
   }
   bool operator<(const TlsTransportKey& rhs) const;

   Data mDomain;
   TransportType mType;
   IpVersion mVersion;
};

// Owns every transport of the stack and finds the one for each outgoing message.
// The indexes are used on the stack thread only; changes asked for from another thread
// are posted to it (see addTransport).
class TransportSelector
{
public:
   TransportSelector(Fifo<TransactionMessage>& fifo, Security* security, DnsStub& dnsStub,
                     Compression& compression);
   TransportSelector(const TransportSelector&) = delete;
   TransportSelector& operator=(const TransportSelector&) = delete;
   ~TransportSelector();

   // Registry. immediate: added at once when called on the stack thread (or before the
   // stack thread has processed), otherwise posted to it in order with removals; not
   // immediate: queued for the next process call.
   void addTransport(std::unique_ptr<Transport> transport, bool immediate);
   // The transport is one the selector owns; it is removed and deleted on the stack thread.
   void removeTransport(std::unique_ptr<Transport> transport);
   // Applies the posted additions and removals; stack thread. Also run by every process.
   void processPendingChanges();
   // The thread that drives the selector; noted by process calls as well.
   void setStackThread(std::thread::id id) { mStackThread.store(id); }
   // Whether the caller is the thread that drives the selector.
   bool onStackThread() const
   {
      const std::thread::id stack = mStackThread.load();
      return stack != std::thread::id() && stack == std::this_thread::get_id();
   }
   // A stack thread is starting (claim) or has ended (release). Between run() and the
   // thread's first pass, changes from other threads are posted: applying them directly
   // would race with the thread's first select and dispatch.
   void claimForStackThread();
   void releaseStackThread();
   // Called after a change was posted, so that the stack thread runs its next pass.
   void setWakeUp(std::function<void()> wake);
   // Given to every stream transport added after: whether a transaction still has a peer,
   // so that its connection is not closed as idle. Set before any transport is added.
   void setConnectionInUse(std::function<bool(const Tuple&)> inUse)
   {
      mConnectionInUse = std::move(inUse);
   }
   // Given to every datagram transport added after: the sources that keep room in what
   // may wait for the user. Set before any transport is added.
   void setReservedSources(std::shared_ptr<const ReservedSources> reserved)
   {
      mReservedSources = std::move(reserved);
   }

   Transport* findTransportByDest(const Tuple& target);
   // The transport a received message came in on, while it is still there: one removed since
   // is gone, and it is found by its key (never given again), not by its address.
   const Transport* receivedOn(const Tuple& source) const;
   Transport* findTransportBySource(Tuple& source, const SipMessage* msg);
   Transport* findLoopbackTransportBySource(bool ignorePort, Tuple& source);
   Transport* findTlsTransport(const Data& domain, TransportType type, IpVersion version);
   // ipsec: 0 or 1, or -1 for any.
   Transport* findTransportByInterface(const Tuple& target, int ipsec);

   // Transmission (stack thread).
   bool transmit(SipMessage* msg, Tuple& target, SendData* sendDataOut = nullptr,
                 Tuple* receivedFrom = nullptr);
   void retransmit(const SendData& data);
   void closeConnection(const Tuple& flow);
   void terminateFlow(const Tuple& flow);
   void enableFlowTimer(const Tuple& flow);
   DnsResult* createDnsResult(DnsHandler* handler);
   // Resolves the request's target: its forced target, else its first Route, else its
   // Request-URI. False when none was started (a response, or a target that does not parse).
   bool dnsResolve(DnsResult* result, SipMessage* msg);

   Transport* findTransportByVia(SipMessage* msg, const Tuple& target, Tuple& source);
   Tuple determineSourceInterface(SipMessage* msg, const Tuple& target);
   Tuple getFirstInterface(bool isV4, TransportType type);

   // Processing.
   void setPollGrp(FdPollGrp* group);
   void createSelectInterruptor();
   void buildFdSet(FdSet& fdset);
   void process(FdSet& fdset);
   void process();
   void poke();
   bool hasDataToSend();
   unsigned int getTimeTillNextProcessMS();
   int sumTransportFifoSizes() const;
   void shutdown();
   bool isFinished() const;

   void registerMarkListener(MarkListener* listener);
   void unregisterMarkListener(MarkListener* listener);

   DnsInterface& getDnsInterface() { return mDns; }
   unsigned int averageEncodedSize() const { return mAvgBufferSize; }
   std::size_t numTransports() const { return mTransports.size(); }
   const std::vector<Transport*>& transports() const { return mTransports; }

private:
   using ExactMap = std::map<Tuple, Transport*>;
   using AnyInterfaceMap = std::map<Tuple, Transport*, Tuple::AnyInterfaceCompare>;
   using AnyPortMap = std::map<Tuple, Transport*, Tuple::AnyPortCompare>;
   using AnyPortAnyInterfaceMap =
      std::multimap<Tuple, Transport*, Tuple::AnyPortAnyInterfaceCompare>;
   using TypeMap = std::multimap<Tuple, Transport*, Tuple::AnyPortAnyInterfaceCompare>;
   using TlsMap = std::map<TlsTransportKey, Transport*>;

   struct Change
   {
      bool add;
      Transport* transport;  // owned by the queue until applied
   };

   static Tuple addressKey(const Transport& transport);
   bool onStackThreadOrIdle() const;
   void post(bool add, Transport* transport);
   void shutdownTransports();
   void addTransportInternal(std::unique_ptr<Transport> transport);
   void removeTransportInternal(Transport* transport);
   void indexByAddress(Transport* transport, const Tuple& key);
   void noteStackThread();
   void sendCommand(const Tuple& flow, int command);
   void failed(const Data& tid, TransportFailure::FailureReason reason, const Tuple& target);
   int routeSocket(IpVersion version);

   DnsInterface mDns;
   Fifo<TransactionMessage>& mStateMacFifo;
   Security* mSecurity;
   ExactMap mExactTransports;
   AnyInterfaceMap mAnyInterfaceTransports;
   AnyPortMap mAnyPortTransports;
   AnyPortAnyInterfaceMap mAnyPortAnyInterfaceTransports;
   std::vector<Transport*> mTransports;
   uint32_t mTransportCount = 0;
   TlsMap mTlsTransports;
   std::vector<Transport*> mSharedProcessTransports;
   std::vector<Transport*> mHasOwnProcessTransports;
   TypeMap mTypeToTransportMap;
   int mSocket = -1;
   int mSocket6 = -1;
   sockaddr_in mUnspecified{};
   sockaddr_in6 mUnspecified6{};
   Compression& mCompression;
   unsigned int mAvgBufferSize = 1024;
   FdPollGrp* mPollGrp = nullptr;
   std::unique_ptr<SelectInterruptor> mSelectInterruptor;
   FdPollItemHandle mInterruptorHandle = nullptr;
   std::mutex mSharedProcessMutex;

   std::mutex mChangeMutex;
   std::deque<Change> mChanges;
   // Set with a change queued and cleared when the queue is found empty, both under the
   // lock: the stack thread's passes look at it instead of taking the lock.
   std::atomic<bool> mChangesPosted{false};
   std::function<void()> mWakeUp;
   std::function<bool(const Tuple&)> mConnectionInUse;
   std::shared_ptr<const ReservedSources> mReservedSources;
   std::atomic<std::thread::id> mStackThread{};
   std::atomic<bool> mClaimed{false};
   // A shutdown asked from another thread while the stack thread runs; applied by that thread.
   std::atomic<bool> mShutdownPosted{false};
};

}  // namespace resip
