#pragma once

#include <atomic>
#include <exception>
#include <iosfwd>
#include <memory>

#include "resip/stack/Compression.h"
#include "resip/stack/NameAddr.h"
#include "resip/stack/SendData.h"
#include "resip/stack/SipTimer.h"
#include "resip/stack/TransactionMessage.h"
#include "resip/stack/TransportFailure.h"
#include "resip/stack/Tuple.h"
#include "rutil/BaseException.h"
#include "rutil/Data.h"
#include "rutil/FdSet.h"
#include "rutil/Fifo.h"
#include "rutil/TransportType.h"

namespace resip
{

class CongestionManager;
class FdPollGrp;
class SipMessage;

// Base of every SIP transport. Runs on the stack thread; the settings below are also
// written by the transport set-up from the event-loop thread.
class Transport : public FdSetIOObserver
{
public:
   class Exception : public BaseException
   {
   public:
      Exception(const Data& msg, const Data& file, int line) : BaseException(msg, file, line) {}
      const char* name() const noexcept override { return "TransportException"; }
   };

   Transport(Fifo<TransactionMessage>& rxFifo, const GenericIPAddress& address,
             const Data& tlsDomain, AfterSocketCreationFuncPtr socketFunc,
             Compression& compression);
   // An empty hostAddress means the any address of that version.
   Transport(Fifo<TransactionMessage>& rxFifo, int port, IpVersion version,
             const Data& hostAddress, const Data& tlsDomain,
             AfterSocketCreationFuncPtr socketFunc, Compression& compression,
             unsigned transportFlags = 0);
   Transport(const Transport&) = delete;
   Transport& operator=(const Transport&) = delete;
   ~Transport() override;

   void buildFdSet(FdSet& fdset) override = 0;
   unsigned int getTimeTillNextProcessMS() override { return 4294967295u; }
   void process(FdSet& fdset) override = 0;

   virtual bool isFinished() const = 0;
   // Takes the record and queues it for sending; callable from any thread.
   virtual void send(std::unique_ptr<SendData> data) = 0;
   virtual void poke() = 0;
   // Processing pass when the stack drives transports through a poll group.
   virtual void process() = 0;
   virtual void setPollGrp(FdPollGrp* grp) = 0;
   virtual bool isReliable() const = 0;
   virtual bool isDatagram() const = 0;
   virtual bool hasFixedContactHost() const { return false; }
   virtual bool sharesStackLoop() const = 0;
   virtual void startOwnProcessing() {}
   virtual bool hasDataToSend() = 0;
   // From now on basicCheck answers new requests with 503.
   virtual void shutdown() { mShuttingDown = true; }

   virtual void suspend() { mSuspended.store(true); }
   virtual void resume() { mSuspended.store(false); }
   virtual bool isSuspended() const { return mSuspended.load(); }
   virtual void setSipTimer(const SipTimer& timer) { mSipTimer = timer; }
   virtual const SipTimer& getSipTimer() const { return mSipTimer; }
   virtual void setNetId(int netId) { mNetId.store(netId); }
   virtual int getNetId() const { return mNetId.load(); }
   virtual void setInterfaceName(const Data& name) { mInterfaceName = name; }
   virtual const Data& interfaceName() const { return mInterfaceName; }
   virtual void setIPSecEnabled(bool on) { mIPSecEnabled = on; }
   virtual bool isIPSecEnabled() const { return mIPSecEnabled; }
   virtual int getClientPort() const { return mTuple.cport; }
   virtual void setClientPort(int port) { mTuple.cport = port; }
   virtual void setDscp(int dscp) { mDscp = dscp; }
   virtual int getDscp() const { return mDscp; }
   virtual void setGracefulClose(bool on) { mGracefulClose = on; }
   virtual bool isGracefulClose() const { return mGracefulClose; }
   virtual size_t getFifoSize() const = 0;
   virtual void setCongestionManager(CongestionManager* manager)
   {
      mCongestionManager = manager;
   }
   virtual void pushRxMsgUp(TransactionMessage* msg);
   virtual void setRcvBufLen(int /*len*/) {}
   virtual bool setRouteAddress(const NameAddr& address);
   virtual bool hasRouteAddress() const { return mHasRouteAddress; }
   virtual const NameAddr& routeAddress() const { return mRouteAddress; }

   // The IPsec flag under the name the message layer knows it by.
   bool isIpsec() const { return isIPSecEnabled(); }

   const Tuple& getTuple() const { return mTuple; }
   TransportType transport() const { return mTuple.getType(); }
   IpVersion ipVersion() const { return mTuple.ipVersion(); }
   int port() const { return mTuple.getPort(); }
   const Data& hostAddress() const { return mHostAddress; }
   const Data& tlsDomain() const { return mTlsDomain; }
   unsigned getTransportFlags() const { return mTransportFlags; }
   // Given by the transport selector when the transport is added.
   unsigned getKey() const { return mKey; }
   void setKey(unsigned key) { mKey = key; }
   bool isShuttingDown() const { return mShuttingDown; }

   // Reports to the layers above (through the state-machine fifo).
   void fail(const Data& transactionId, TransportFailure::FailureReason reason,
             int subCode = 0);
   void flowTerminated(const Tuple& flow, int subCode = 0);
   void keepAlivePong(const Tuple& flow);

   static std::unique_ptr<SendData> makeSendData(const Tuple& dest, const Data& data,
                                                 const Data& tid, const Data& sigcompId);
   // Answers a received request statelessly through this transport's send queue.
   void makeFailedResponse(const SipMessage& request, int responseCode = 400,
                           const char* reason = nullptr);
   // Null for responses, ACK, or a request whose method cannot be read.
   std::unique_ptr<SendData> make503(SipMessage& request, unsigned short retryAfterSeconds);
   std::unique_ptr<SendData> make100(SipMessage& request);
   void setRemoteSigcompId(SipMessage& msg, Data& id);

   // Adds "received" to the top Via of a request whose sent-by is not its source; logs
   // the message's arrival.
   static void stampReceived(SipMessage* message);
   // Validation of a received message; false (after any stateless answer) drops it.
   bool basicCheck(const SipMessage& msg);
   // A received message whose processing threw (null when it was not made yet): logged and
   // left to be dropped by the caller; a request other than ACK is answered 500 where an
   // answer can still be made.
   void receiveFailed(const SipMessage* msg, const std::exception& e);
   // Tests only: runs at the start of basicCheck on every received message, so a test can
   // make the processing of one message throw. Null (nothing runs) otherwise.
   static std::atomic<void (*)(const SipMessage&)> ReceiveHookForTest;
   void callSocketFunc(int socket);

   // One Info line of the transport log describing the system error number; nothing for
   // "try again".
   static void error(int e);

   bool operator==(const Transport& rhs) const;

   // Default server (P-CSCF) port used as destination port when positive; written by the
   // transport set-up at any time.
   std::atomic<int> mDefaultServerPort{0};

protected:
   Data mHostAddress;
   Tuple mTuple;
   NameAddr mRouteAddress;
   bool mHasRouteAddress = false;
   unsigned mKey = 0;
   CongestionManager* mCongestionManager = nullptr;
   FifoProducerBuffer<TransactionMessage> mStateMachineFifo;
   bool mShuttingDown = false;

private:
   // Read on every send and written by the set-up thread: atomic.
   std::atomic<bool> mSuspended{false};
   SipTimer mSipTimer;
   std::atomic<int> mNetId{0};
   Data mInterfaceName;
   bool mIPSecEnabled = false;
   int mDscp = 0;
   bool mGracefulClose = true;

protected:
   Data mTlsDomain;
   AfterSocketCreationFuncPtr mSocketFunc;
   Compression& mCompression;
   unsigned mTransportFlags;
};

std::ostream& operator<<(std::ostream& strm, const Transport& transport);

}  // namespace resip
