#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "resip/stack/Message.h"
#include "resip/stack/SecurityTypes.h"
#include "resip/stack/StatisticsManager.h"
#include "resip/stack/TuSelector.h"
#include "resip/stack/Tuple.h"
#include "resip/stack/UdpTransport.h"
#include "rutil/Data.h"
#include "rutil/DnsStub.h"
#include "rutil/FdSet.h"
#include "rutil/SharedPtr.h"
#include "rutil/TimeLimitFifo.h"
#include "rutil/TransportType.h"

namespace resip
{

class ApplicationMessage;
class AsyncProcessHandler;
class Compression;
class FdPollGrp;
class Security;
class SelectInterruptor;
class SipMessage;
class TransactionController;
class TransactionUser;
class Transport;
class WsConnectionValidator;
class WsCookieContextFactory;

// The SIP stack: transports, transactions, resolution and the fan-out to transaction
// users, driven by one stack thread (buildFdSet / getTimeTillNextProcessMS / process).
// Other threads only queue work.
class SipStack : public FdSetIOObserver
{
public:
   SipStack(Security* security = nullptr,
            const DnsStub::NameserverList& nameservers = DnsStub::EmptyNameserverList,
            AsyncProcessHandler* handler = nullptr, bool stateless = false,
            AfterSocketCreationFuncPtr socketFunc = nullptr, Compression* compression = nullptr,
            FdPollGrp* pollGrp = nullptr);
   ~SipStack() override;
   SipStack(const SipStack&) = delete;
   SipStack& operator=(const SipStack&) = delete;

   // Null when the transport cannot be made (logged); throws Transport::Exception for an
   // interface that is not an address of the version.
   Transport* addTransport(TransportType protocol, int port = 0, IpVersion version = V4,
                           StunSetting stun = StunDisabled, const Data& ipInterface = Data::Empty(),
                           const Data& sipDomain = Data::Empty(),
                           const Data& privateKeyPassPhrase = Data::Empty(),
                           SecurityTypes::SSLType sslType = SecurityTypes::SSLv23,
                           unsigned transportFlags = 0,
                           const Data& certificateFilename = Data::Empty(),
                           const Data& privateKeyFilename = Data::Empty(),
                           SecurityTypes::TlsClientVerificationMode cvm = SecurityTypes::None,
                           bool useEmailAsSip = false,
                           SharedPtr<WsConnectionValidator> wsConnectionValidator =
                              SharedPtr<WsConnectionValidator>(),
                           SharedPtr<WsCookieContextFactory> wsCookieContextFactory =
                              SharedPtr<WsCookieContextFactory>());
   // The transport addTransport would hand to the stack thread, not handed over yet: what
   // its caller sets on it before addTransport(std::move(it)) is in place when that thread
   // first reads it.
   std::unique_ptr<Transport> makeTransport(TransportType protocol, int port = 0, IpVersion version = V4,
                                            StunSetting stun = StunDisabled, const Data& ipInterface = Data::Empty(),
                                            const Data& sipDomain = Data::Empty(),
                                            const Data& privateKeyPassPhrase = Data::Empty(),
                                            SecurityTypes::SSLType sslType = SecurityTypes::SSLv23,
                                            unsigned transportFlags = 0,
                                            const Data& certificateFilename = Data::Empty(),
                                            const Data& privateKeyFilename = Data::Empty(),
                                            SecurityTypes::TlsClientVerificationMode cvm = SecurityTypes::None,
                                            bool useEmailAsSip = false,
                                            SharedPtr<WsConnectionValidator> wsConnectionValidator =
                                               SharedPtr<WsConnectionValidator>(),
                                            SharedPtr<WsCookieContextFactory> wsCookieContextFactory =
                                               SharedPtr<WsCookieContextFactory>());
   void addTransport(std::unique_ptr<Transport> transport);
   int removeTransport(Transport* transport);

   // Queue a copy for the stack thread; false (logged) when the message cannot be encoded.
   bool send(const SipMessage& msg, TransactionUser* tu = nullptr);
   bool sendTo(const SipMessage& msg, const Tuple& destination, TransactionUser* tu = nullptr);
   void post(const ApplicationMessage& message);

   void registerTransactionUser(TransactionUser& tu);
   void unregisterTransactionUser(TransactionUser& tu);
   // For a user that is going away: it leaves the selector at once, so the stack hands it
   // nothing more; the stack thread then drops its transactions and deletes it. Until then
   // nothing the stack holds names freed memory, nor a new user built at the same address.
   void releaseTransactionUser(std::unique_ptr<TransactionUser> tu);
   void abandonClientTransaction(TransactionUser& tu);
   void abandonServerTransaction(const Data& tid);
   void cancelClientInviteTransaction(const Data& tid);
   void resetTransactionStateMap(Tuple& peer);
   // What the server transactions that peers' requests make may hold at once, in bytes (0
   // keeps the default): past it a new request is answered 503. Any thread.
   void setServerTransactionBudget(size_t bytes);
   // The sources (P-CSCFs) whose requests keep room in that budget whatever other sources
   // send; empty: none. Any thread.
   void setReservedSources(const std::vector<Tuple>& sources);
   void checkAsyncProcessHandler();
   void setFallbackPostNotify(AsyncProcessHandler* handler);
   SipMessage* receive();
   bool& statisticsManagerEnabled() { return mStatisticsManagerEnabled; }
   bool statisticsManagerEnabled() const { return mStatisticsManagerEnabled; }
   void shutdown();
   bool isShuttingDown() const { return mShuttingDown.load(); }

   // What the loop driving the stack says of itself: Waiting from the moment it asks how
   // long it may wait until its wait ends, Busy while it works, Unknown when it does not
   // say (the start, and once the stack thread has ended). While the loop is Busy, a
   // message another thread queues for it needs no wake-up through the pipe: the loop
   // looks at its queue before it waits again.
   enum LoopState
   {
      LoopUnknown = 0,
      LoopWaiting = 1,
      LoopBusy = 2
   };
   void setLoopState(LoopState state) { mLoopState.store(state); }

   void buildFdSet(FdSet& fdset) override;
   unsigned int getTimeTillNextProcessMS() override;
   void process(FdSet& fdset) override;
   virtual void processTimers();

   TransactionController& getTransactionController() { return *mTransactionController; }
   TuSelector& getTuSelector() { return mTuSelector; }
   Security* getSecurity() { return mSecurity; }
   DnsStub& getDnsStub() { return *mDnsStub; }
   Compression& getCompression() { return *mCompression; }
   StatisticsManager& getStatisticsManager() { return *mStatsManager; }
   bool tuFifoEmpty() const { return mTUFifo.size() == 0; }

   // DSCP for the next UDP or TCP transport.
   int mTransportDscp = 0;

private:
   FdPollGrp* mPollGrp;
   bool mPollGrpIsMine;
   Security* mSecurity;
   DnsStub* mDnsStub;
   Compression* mCompression;
   AsyncProcessHandler* mAsyncProcessHandler;
   bool mInternalAsyncProcessHandler = false;
   TimeLimitFifo<Message> mTUFifo;
   TuSelector mTuSelector;
   std::unique_ptr<StatisticsManager> mStatsManager;
   TransactionController* mTransactionController = nullptr;
   std::atomic<bool> mShuttingDown{false};
   std::mutex mShutdownMutex;
   bool mStatisticsManagerEnabled = true;
   AfterSocketCreationFuncPtr mSocketFunc;
   FdPollItemHandle mInterruptorHandle = nullptr;
   std::atomic<int> mLoopState{LoopUnknown};
   // The wake-up of the transaction queue: the interruptor, unless the loop is Busy.
   std::unique_ptr<AsyncProcessHandler> mQueueWakeUp;
};

}  // namespace resip
