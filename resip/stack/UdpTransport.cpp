#include "resip/stack/UdpTransport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/net/sockopt.h"
#include "resip/stack/NetDiagnostics.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SocketHelpers.h"
#include "rutil/CongestionManager.h"
#include "rutil/Logger.h"
#include "rutil/ResipClock.h"
#include "rutil/Stun.h"
#include "rutil/Symbols.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

namespace
{

StunAddress4 toStunAddress(const Tuple& tuple)
{
   StunAddress4 out{};
   if (tuple.isV4())
   {
      const auto& sin = reinterpret_cast<const sockaddr_in&>(tuple.getSockaddr());
      out.addr = ntohl(sin.sin_addr.s_addr);
      out.port = ntohs(sin.sin_port);
   }
   return out;
}

Tuple fromStunAddress(const StunAddress4& address)
{
   in_addr addr{};
   addr.s_addr = htonl(address.addr);
   return Tuple(addr, address.port, UDP);
}

}  // namespace

std::size_t UdpTransport::InFlightBytes = 2 * 1024 * 1024;

UdpTransport::UdpTransport(Fifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
                           StunSetting /*stun*/, const Data& hostAddress,
                           AfterSocketCreationFuncPtr socketFunc, Compression& compression,
                           unsigned transportFlags, int dscp)
   : InternalTransport(rxFifo, portNum, version, hostAddress, socketFunc, compression,
                       transportFlags)
{
   mTuple.setType(UDP);
   setDscp(dscp);
   mFd = InternalTransport::socket(UDP, version, getDscp());
   mTuple.mFlowKey = static_cast<uint32_t>(mFd);
   bind();
   InfoLog(<< "Creating UDP transport host=" << hostAddress << " port=" << port()
           << " ipv4=" << (version == V4));
   InfoLog(<< "No compression library available: " << *this);
   mTxFifo.setDescription("UdpTransport::mTxFifo");
}

UdpTransport::~UdpTransport()
{
   InfoLog(<< "Shutting down " << mTuple << " tf=" << mTransportFlags
           << " evt=" << (mPollGrp != nullptr) << " stats:"
           << " poll=" << mStats.poll << " txtry=" << mStats.txTry << " txmsg=" << mStats.txMsg
           << " txfail=" << mStats.txFail << " rxtry=" << mStats.rxTry
           << " rxmsg=" << mStats.rxMsg << " rxka=" << mStats.rxKeepAlive
           << " rxtr=" << mStats.rxTransactionMsg);
   setPollGrp(nullptr);
}

void UdpTransport::buildFdSet(FdSet& fdset)
{
   fdset.setRead(mFd);
   if (mTxFifoOutBuffer.messageAvailable())
   {
      fdset.setWrite(mFd);
   }
}

void UdpTransport::process(FdSet& fdset)
{
   if (fdset.readyToWrite(mFd))
   {
      processTxAll();
   }
   if (fdset.readyToRead(mFd))
   {
      processRxAll();
   }
   mStateMachineFifo.flush();
}

void UdpTransport::process()
{
   mStateMachineFifo.flush();
   if (mTransportFlags & RESIP_TRANSPORT_FLAG_TXNOW)
   {
      processTxAll();
   }
   if (mPollGrp != nullptr)
   {
      updateEvents();
   }
}

void UdpTransport::setPollGrp(FdPollGrp* grp)
{
   if (mPollGrp != nullptr && mPollItemHandle != nullptr)
   {
      mPollGrp->delPollItem(mPollItemHandle);
      mPollItemHandle = nullptr;
   }
   mInWritable = false;
   if (grp != nullptr && mFd >= 0)
   {
      mPollItemHandle = grp->addPollItem(mFd, FPEM_Read, this);
   }
   InternalTransport::setPollGrp(grp);
}

void UdpTransport::setRcvBufLen(int len)
{
   setSocketRcvBufLen(mFd, len);
}

void UdpTransport::processPollEvent(FdPollEventMask mask)
{
   ++mStats.poll;
   if (mask & FPEM_Write)
   {
      processTxAll();
      updateEvents();
   }
   if (mask & FPEM_Read)
   {
      processRxAll();
   }
}

void UdpTransport::updateEvents()
{
   if (mPollGrp == nullptr || mPollItemHandle == nullptr)
   {
      return;
   }
   const bool waiting = mTxFifoOutBuffer.messageAvailable();
   if (waiting && !mInWritable)
   {
      mPollGrp->modPollItem(mPollItemHandle, FPEM_Read | FPEM_Write);
      mInWritable = true;
   }
   else if (!waiting && mInWritable)
   {
      mPollGrp->modPollItem(mPollItemHandle, FPEM_Read);
      mInWritable = false;
   }
}

bool UdpTransport::stunSendTest(const Tuple& dest)
{
   StunMessage request;
   std::memset(&request, 0, sizeof(request));
   StunAtrString username;
   std::memset(&username, 0, sizeof(username));
   stunBuildReqSimple(&request, username, false, false, 1);
   char buffer[STUN_MAX_MESSAGE_SIZE];
   const unsigned len = stunEncodeMessage(request, buffer, sizeof(buffer));
   send(makeSendData(dest, Data(buffer, len), Data::Empty(), Data::Empty()));
   Lock lock(mStunMutex);
   mStunSuccess = false;
   return true;
}

bool UdpTransport::stunResult(Tuple& mappedAddress)
{
   Lock lock(mStunMutex);
   if (mStunSuccess)
   {
      mappedAddress = mStunMappedAddress;
   }
   return mStunSuccess;
}

// Receiving.

void UdpTransport::processRxAll()
{
   // Datagrams are read into the stack and each message copies out its own bytes, so no
   // receive buffer is allocated or kept between calls (whatever KEEP_BUFFER says).
   char receiveBuffer[MaxBufferSize + MsgHeaderScanner::MaxNumCharsChunkOverflow];
   char* buffer = receiveBuffer;
   ++mStats.rxTry;
   for (;;)
   {
      // A copy of our own tuple, so the sender carries type, client port and network.
      Tuple sender(mTuple);
      const int len = processRxRecv(buffer, sender);
      if (len <= 0)
      {
         break;
      }
      ++mStats.rxMsg;
      processRxParse(buffer, len, sender);
      if ((mTransportFlags & RESIP_TRANSPORT_FLAG_RXALL) == 0)
      {
         break;
      }
   }
}

int UdpTransport::processRxRecv(char* buffer, Tuple& sender)
{
   for (;;)
   {
      socklen_t slen = sizeof(sockaddr_in6);
      const ssize_t len =
         ::recvfrom(mFd, buffer, MaxBufferSize, 0, &sender.getMutableSockaddr(), &slen);
      if (len < 0)
      {
         const int e = errno;
         if (e != EAGAIN && e != EWOULDBLOCK)
         {
            error(e);
         }
         return 0;
      }
      // A datagram that fills the buffer may have been cut: not SIP we can trust.
      if (len >= MaxBufferSize - 1)
      {
         InfoLog(<< "Datagram exceeded max length " << MaxBufferSize);
         continue;
      }
      return static_cast<int>(len);
   }
}

void UdpTransport::processRxParse(const char* buffer, int len, Tuple& sender)
{
   // One datagram is one unit of work: whatever throws drops it alone.
   std::unique_ptr<SipMessage> message;
   try
   {
      processRxDatagram(buffer, len, sender, message);
   }
   catch (const std::exception& e)
   {
      receiveFailed(message.get(), e);
   }
}

void UdpTransport::processRxDatagram(const char* buffer, int len, Tuple& sender,
                                     std::unique_ptr<SipMessage>& message)
{
   if (len == 4 && std::memcmp(buffer, Symbols::CRLFCRLF, 4) == 0)
   {
      InfoLog(<< "Throwing away incoming firewall keep-alive");
      ++mStats.rxKeepAlive;
      return;
   }
   const unsigned char first = static_cast<unsigned char>(buffer[0]);
   const unsigned char second = len > 1 ? static_cast<unsigned char>(buffer[1]) : 0;
   if (len >= 2 && ipVersion() == V4)
   {
      if (first == 0x01 && second == 0x01)
      {
         Lock lock(mStunMutex);
         StunMessage response;
         std::memset(&response, 0, sizeof(response));
         if (stunParseMessage(buffer, static_cast<unsigned>(len), response))
         {
            if (response.hasXorMappedAddress)
            {
               mStunMappedAddress = fromStunAddress(
                  stunXorAddress(response.xorMappedAddress.ipv4, response.msgHdr.id));
               mStunSuccess = true;
            }
            else if (response.hasMappedAddress)
            {
               mStunMappedAddress = fromStunAddress(response.mappedAddress.ipv4);
               mStunSuccess = true;
            }
         }
         return;
      }
      if (first == 0x00 && second == 0x01)
      {
         StunMessage response;
         std::memset(&response, 0, sizeof(response));
         const StunAddress4 own = toStunAddress(mTuple);
         if (stunServerProcessMsg(buffer, static_cast<unsigned>(len), toStunAddress(sender), own,
                                  own, &response))
         {
            InfoLog(<< "Got UDP STUN keepalive. Sending response...");
            char out[STUN_MAX_MESSAGE_SIZE];
            const unsigned outLen = stunEncodeMessage(response, out, sizeof(out));
            if (outLen > 0)
            {
               send(makeSendData(sender, Data(out, outLen), Data::Empty(), Data::Empty()));
            }
         }
         return;
      }
   }
   if (first >= 0xF8 && !mCompression.isEnabled())
   {
      InfoLog(<< "Discarding unexpected SigComp Message");
      return;
   }

   if (!admitDatagram(sender))
   {
      return;
   }

   // The message keeps a copy of just its bytes (its fields borrow them), inside its own
   // block when they fit; the receive buffer stays ours for the next datagram.
   message.reset(new SipMessage(this));
   char* bytes = message->receiveBuffer(static_cast<size_t>(len));
   std::memcpy(bytes, buffer, static_cast<size_t>(len));
   sender.mTransport = this;
   sender.transportKey = mKey;
   sender.mFlowKey = static_cast<uint32_t>(mFd);
   message->setSource(sender);
   message->setInterfaceName(interfaceName());

   mMsgHeaderScanner.prepareForMessage(message.get());
   char* unprocessed = nullptr;
   if (mMsgHeaderScanner.scanChunk(bytes, static_cast<unsigned>(len), &unprocessed) !=
       MsgHeaderScanner::HeadersComplete)
   {
      InfoLog(<< "Scanner rejecting datagram as unparsable / fragmented from " << sender);
      InfoLog(<< Data(bytes, static_cast<Data::size_type>(len)));
      if (mExternalUnknownDatagramHandler != nullptr)
      {
         (*mExternalUnknownDatagramHandler)(
            this, sender, std::make_unique<Data>(bytes, static_cast<Data::size_type>(len)));
      }
      return;
   }
   const int used = static_cast<int>(unprocessed - bytes);
   if (used < len)
   {
      message->setBody(unprocessed, static_cast<unsigned>(len - used));
   }

   if (mCongestionManager != nullptr)
   {
      const CongestionManager::RejectionBehavior behavior =
         mCongestionManager->getRejectionBehavior(&mStateMachineFifo.getFifo());
      if (behavior == CongestionManager::REJECTING_NON_ESSENTIAL ||
          (behavior == CongestionManager::REJECTING_NEW_WORK && message->isRequest()))
      {
         const uint64_t waitSeconds = mStateMachineFifo.getFifo().expectedWaitTimeMilliSec() / 1000;
         std::unique_ptr<SendData> busy =
            make503(*message, static_cast<unsigned short>(waitSeconds > 65535 ? 65535 : waitSeconds));
         if (busy)
         {
            send(std::move(busy));
         }
         return;
      }
   }

   if (!basicCheck(*message))
   {
      return;
   }
   stampReceived(message.get());
   message->chargeReceive(mReceiveAccount, sizeof(SipMessage) + static_cast<std::size_t>(len));
   mStateMachineFifo.add(message.release());
   ++mStats.rxTransactionMsg;
}

bool UdpTransport::admitDatagram(const Tuple& sender)
{
   const std::size_t held = mReceiveAccount->bytes();
   if (InFlightBytes == 0 ||
       (held < InFlightBytes &&
        (held < InFlightBytes / 4 * 3 || !mReserved || !mReserved->any() ||
         mReserved->contains(sender))))
   {
      return true;
   }
   ++mStats.rxDropped;
   const uint64_t now = ResipClock::getTimeMs();
   if (mDropLoggedAt == 0 || now >= mDropLoggedAt + DropLogIntervalMs)
   {
      WarningLog(<< "Dropped a datagram from " << sender << " and " << mDropsUnlogged
                 << " before it unread: " << mReceiveAccount->messages() << " messages ("
                 << mReceiveAccount->bytes() << " bytes) of " << mTuple
                 << " wait to be consumed");
      mDropLoggedAt = now;
      mDropsUnlogged = 0;
   }
   else
   {
      ++mDropsUnlogged;
   }
   return false;
}

// Sending.

void UdpTransport::processTxAll()
{
   ++mStats.txTry;
   while (SendData* data = mTxFifoOutBuffer.getNext(-1))
   {
      processTxOne(data);
      if ((mTransportFlags & RESIP_TRANSPORT_FLAG_TXALL) == 0)
      {
         break;
      }
   }
}

bool UdpTransport::bindToNetwork(const SendData& data)
{
   const int netId = getNetId();
   InfoLog(<< "NetId is " << netId);
   if (netId < 1)
   {
      // The kernel reads a fixed 32-byte name; an empty one removes a previous binding.
      char name[32];
      std::memset(name, 0, sizeof(name));
      const Data& interface = data.destination.mInterface;
      if (interface.size() >= sizeof(name))
      {
         errno = ENAMETOOLONG;
         InfoLog(<< "failed to set socket bind. " << std::strerror(errno));
         return false;
      }
      if (interface.empty() && mDeviceCleared)
      {
         return true;
      }
      std::memcpy(name, interface.data(), interface.size());
      mDeviceCleared = false;
      if (platform::net::setSocketOption(mFd, SOL_SOCKET, SO_BINDTODEVICE, name,
                                         sizeof(name)) != 0)
      {
         InfoLog(<< "failed to set socket bind. " << std::strerror(errno));
         return false;
      }
      mDeviceCleared = interface.empty();
      return true;
   }
   const int mark = netId + SocketMarkBase;
   if (mark == mMark)
   {
      return true;
   }
   mMark = -1;
   if (platform::net::setSocketOption(mFd, SOL_SOCKET, SO_MARK, mark) != 0)
   {
      InfoLog(<< "failed to set mark. " << std::strerror(errno));
      return false;
   }
   mMark = mark;
   return true;
}

void UdpTransport::processTxOne(SendData* raw)
{
   std::unique_ptr<SendData> data(raw);
   ++mStats.txMsg;
   if (!bindToNetwork(*data))
   {
      // Not sent: tell the transaction now rather than leave it to its timers.
      const int e = errno;
      fail(data->transactionId, TransportFailure::FailureSendError, e);
      ++mStats.txFail;
      return;
   }
   const Tuple& dest = data->destination;
   const ssize_t count = ::sendto(mFd, data->data.data(), data->data.size(), 0,
                                  &dest.getSockaddr(), dest.length());
   if (count < 0)
   {
      const int e = errno;
      error(e);
      InfoLog(<< "Failed (" << e << ") sending to " << dest);
      int mark = 0;
      socklen_t markLen = sizeof(mark);
      if (platform::net::getSocketOption(mFd, SOL_SOCKET, SO_MARK, &mark, &markLen) == 0)
      {
         InfoLog(<< "UDP MARK: " << mark);
      }
      else
      {
         InfoLog(<< "failed to get mark. " << std::strerror(errno));
      }
      dumpIpLayerInfo(dest.mInterface.c_str());
      fail(data->transactionId, TransportFailure::FailureSendError, 0);
      ++mStats.txFail;
   }
   else if (static_cast<size_t>(count) < data->data.size())
   {
      ErrLog(<< "UDPTransport - send buffer full");
      fail(data->transactionId, TransportFailure::FailureSendError, 0);
   }
}

}  // namespace resip
