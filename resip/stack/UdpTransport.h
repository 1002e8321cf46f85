#pragma once

#include <memory>

#include "resip/stack/InternalTransport.h"
#include "resip/stack/MsgHeaderScanner.h"
#include "resip/stack/ReceiveAccount.h"
#include "resip/stack/ReservedSources.h"
#include "resip/stack/Tuple.h"
#include "rutil/Data.h"
#include "rutil/FdPoll.h"
#include "rutil/Lock.h"

namespace resip
{

class UdpTransport;

enum StunSetting
{
   StunDisabled,
   StunEnabled
};

// Told about datagrams the header scanner rejects.
class ExternalUnknownDatagramHandler
{
public:
   virtual ~ExternalUnknownDatagramHandler() = default;
   virtual void operator()(UdpTransport* transport, const Tuple& source,
                           std::unique_ptr<Data> unknownDatagram) = 0;
};

// SIP over one datagram socket: keep-alives dropped, STUN binding answered (IPv4), every
// other datagram handed up as a checked SipMessage. Every datagram leaves marked with the
// network id, or bound to its destination's interface.
class UdpTransport : public InternalTransport, public FdPollItemIf
{
public:
   // Size of the receive buffer; the longest datagram accepted is two bytes less.
   static constexpr int MaxBufferSize = 8192;
   static constexpr int SocketMarkBase = 0xd0000;
   // Datagrams are dropped unread while the messages this socket delivered and the library
   // has not yet consumed hold this many bytes (their senders retransmit); 0 = no bound.
   static std::size_t InFlightBytes;
   // While sources are reserved, datagrams from the others are dropped once 3/4 of that is
   // held: the rest is for the reserved ones, whatever the others send.
   void setReservedSources(std::shared_ptr<const ReservedSources> reserved)
   {
      mReserved = std::move(reserved);
   }
   // At most one line per this long about dropped datagrams; the rest are counted.
   static constexpr unsigned int DropLogIntervalMs = 1000;

   struct Stats
   {
      unsigned poll = 0;
      unsigned txTry = 0;
      unsigned txMsg = 0;
      unsigned txFail = 0;
      unsigned rxTry = 0;
      unsigned rxMsg = 0;
      unsigned rxKeepAlive = 0;
      unsigned rxTransactionMsg = 0;
      unsigned rxDropped = 0;
   };

   // Throws Transport::Exception when the socket cannot be made or bound. The STUN
   // setting is not used.
   UdpTransport(Fifo<TransactionMessage>& rxFifo, int port, IpVersion version,
                StunSetting stun, const Data& hostAddress,
                AfterSocketCreationFuncPtr socketFunc, Compression& compression,
                unsigned transportFlags = 0, int dscp = 0);
   ~UdpTransport() override;

   void buildFdSet(FdSet& fdset) override;
   void process(FdSet& fdset) override;
   void process() override;
   void setPollGrp(FdPollGrp* grp) override;
   bool isReliable() const override { return false; }
   bool isDatagram() const override { return true; }
   bool hasFixedContactHost() const override { return false; }
   bool hasDataToSend() override { return false; }
   void setRcvBufLen(int len) override;
   void processPollEvent(FdPollEventMask mask) override;

   // Queues a STUN binding request to dest.
   bool stunSendTest(const Tuple& dest);
   // The mapped address learnt since the last test, when there is one.
   bool stunResult(Tuple& mappedAddress);
   void setExternalUnknownDatagramHandler(ExternalUnknownDatagramHandler* handler)
   {
      mExternalUnknownDatagramHandler = handler;
   }

   // Stack thread only.
   const Stats& getStats() const { return mStats; }
   const std::shared_ptr<ReceiveAccount>& receiveAccount() const { return mReceiveAccount; }

private:
   void updateEvents();
   void processRxAll();
   int processRxRecv(char* buffer, Tuple& sender);
   // The message made from a datagram copies its bytes: the buffer stays for the next one.
   void processRxParse(const char* buffer, int len, Tuple& sender);
   // The work of processRxParse; `message` holds the message while it is made and checked.
   void processRxDatagram(const char* buffer, int len, Tuple& sender,
                          std::unique_ptr<SipMessage>& message);
   void processTxAll();
   void processTxOne(SendData* data);
   // Binds the socket to the datagram's network; false (errno set) when refused.
   bool bindToNetwork(const SendData& data);

   // False (counted, logged now and then) when the datagram is dropped for the bound.
   bool admitDatagram(const Tuple& sender);

   Stats mStats;
   std::shared_ptr<ReceiveAccount> mReceiveAccount = std::make_shared<ReceiveAccount>();
   uint64_t mDropLoggedAt = 0;
   std::shared_ptr<const ReservedSources> mReserved;
   unsigned mDropsUnlogged = 0;
   MsgHeaderScanner mMsgHeaderScanner;
   Mutex mStunMutex;
   Tuple mStunMappedAddress;
   bool mStunSuccess = false;
   ExternalUnknownDatagramHandler* mExternalUnknownDatagramHandler = nullptr;
   bool mInWritable = false;
   // The binding this transport last set on its socket: the same value again changes
   // nothing in the kernel, so it costs no system call. A device name is always set anew
   // (the kernel binds the interface's index, which a re-created interface changes).
   bool mDeviceCleared = false;
   int mMark = -1;
};

}  // namespace resip
