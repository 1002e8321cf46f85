#pragma once

#include <memory>

#include "resip/stack/SendData.h"
#include "resip/stack/Transport.h"
#include "rutil/FdPoll.h"
#include "rutil/Fifo.h"
#include "rutil/SelectInterruptor.h"

namespace resip
{

// Transport flag bits (the constructor's transportFlags).
constexpr unsigned RESIP_TRANSPORT_FLAG_NOBIND = 0x01;       // no listening socket
constexpr unsigned RESIP_TRANSPORT_FLAG_RXALL = 0x02;        // UDP: read all per pass
constexpr unsigned RESIP_TRANSPORT_FLAG_TXALL = 0x04;        // UDP: send all per pass
// UDP: keep an unused buffer. UDP now reads into the stack and keeps none, so it has no
// effect there.
constexpr unsigned RESIP_TRANSPORT_FLAG_KEEP_BUFFER = 0x08;
constexpr unsigned RESIP_TRANSPORT_FLAG_TXNOW = 0x10;        // UDP: process() also sends
constexpr unsigned RESIP_TRANSPORT_FLAG_OWNTHREAD = 0x20;    // not in the stack's loop

// Base of the socket transports: the socket, its send queue and the interruptor that
// wakes the loop when sends are queued.
class InternalTransport : public Transport
{
public:
   InternalTransport(Fifo<TransactionMessage>& rxFifo, int port, IpVersion version,
                     const Data& hostAddress, AfterSocketCreationFuncPtr socketFunc,
                     Compression& compression, unsigned transportFlags = 0);
   ~InternalTransport() override;

   // A socket of the type's kind (UDP: datagram, TCP and TLS: stream); throws
   // Transport::Exception. A non-zero dscp is the whole TOS / traffic-class byte.
   static int socket(TransportType type, IpVersion ipVer, int dscp = 0);
   // Binds the transport's socket to mTuple (learning the port when it is 0) and makes it
   // non-blocking; throws Transport::Exception.
   void bind();

   bool isFinished() const override;
   void send(std::unique_ptr<SendData> data) override;
   // Stack thread: wakes the loop's wait when a send record waits.
   void poke() override;
   void setPollGrp(FdPollGrp* grp) override;
   bool sharesStackLoop() const override
   {
      return (mTransportFlags & RESIP_TRANSPORT_FLAG_OWNTHREAD) == 0;
   }
   // An accepted connection is reported once, then whether a send record waits.
   bool hasDataToSend() override;
   size_t getFifoSize() const override { return mTxFifo.size(); }
   void setCongestionManager(CongestionManager* manager) override;

   int getSocketDescriptor() const { return mFd; }

protected:
   bool mConnSockAvail = false;
   int mFd = -1;
   SelectInterruptor mSelectInterruptor;
   FdPollItemHandle mInterruptorHandle = nullptr;
   Fifo<SendData> mTxFifo;
   ConsumerFifoBuffer<SendData> mTxFifoOutBuffer;
   FdPollGrp* mPollGrp = nullptr;
   FdPollItemHandle mPollItemHandle = nullptr;
};

}  // namespace resip
