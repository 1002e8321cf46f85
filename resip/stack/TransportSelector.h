#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "resip/stack/DnsInterface.h"
#include "resip/stack/SendData.h"
#include "resip/stack/TransactionMessage.h"
#include "resip/stack/Tuple.h"
#include "rutil/Fifo.h"

namespace resip
{

class Compression;
class DnsHandler;
class DnsResult;
class DnsStub;
class FdPollGrp;
class FdSet;
class MarkListener;
class Security;
class SipMessage;
class Transport;

// Owns the stack's transports and sends each outgoing message through one of them.
class TransportSelector
{
public:
   TransportSelector(Fifo<TransactionMessage>& fifo, Security* security, DnsStub& dnsStub,
                     Compression& compression);
   ~TransportSelector();
   TransportSelector(const TransportSelector&) = delete;
   TransportSelector& operator=(const TransportSelector&) = delete;

   void addTransport(std::unique_ptr<Transport> transport, bool immediate);
   void removeTransport(std::unique_ptr<Transport> transport);

   Transport* findTransportByDest(const Tuple& target);

   // Completes target and the top Via, encodes and queues msg; false (and a
   // TransportFailure in the fifo for a message with a transaction) when no transport fits.
   bool transmit(SipMessage* msg, Tuple& target, SendData* sendDataOut = nullptr,
                 Tuple* receivedFrom = nullptr);
   void retransmit(const SendData& data);
   void closeConnection(const Tuple& flow);
   void terminateFlow(const Tuple& flow) { closeConnection(flow); }
   void enableFlowTimer(const Tuple& flow);

   DnsResult* createDnsResult(DnsHandler* handler);
   void dnsResolve(DnsResult* result, SipMessage* msg);

   void setPollGrp(FdPollGrp* group);
   void buildFdSet(FdSet& fdset);
   void process(FdSet& fdset);
   void process();
   void poke();
   bool hasDataToSend();
   unsigned int getTimeTillNextProcessMS();
   int sumTransportFifoSizes();
   void shutdown();
   bool isFinished();

   void registerMarkListener(MarkListener* listener);
   void unregisterMarkListener(MarkListener* listener);

private:
   DnsInterface mDns;
   Fifo<TransactionMessage>& mStateMacFifo;
   Security* mSecurity;
   Compression& mCompression;
   FdPollGrp* mPollGrp = nullptr;
   std::vector<std::unique_ptr<Transport>> mTransports;
   uint32_t mKeyCounter = 0;
   std::recursive_mutex mMutex;
};

}  // namespace resip
