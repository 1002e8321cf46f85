#include "resip/stack/TcpBaseTransport.h"

#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>

#include "platform/net/sockopt.h"
#include "resip/stack/Connection.h"
#include "resip/stack/NetDiagnostics.h"
#include "resip/stack/SocketHelpers.h"
#include "rutil/FdReserve.h"
#include "rutil/Logger.h"
#include "rutil/ResipClock.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

namespace
{
constexpr int MarkBase = 0xd0000;
constexpr size_t InterfaceNameBytes = 32;

// How often idle inbound connections are looked for: a quarter of the idle time, so one
// goes between that time and a quarter more.
uint64_t idleCheckPeriodMs()
{
   return std::max<uint64_t>(ConnectionManager::InboundIdleMs / 4, 50);
}
}  // namespace

struct TcpBaseTransport::PostedCall
{
   enum State
   {
      Pending,
      Running,
      Done,
      Dropped
   };

   explicit PostedCall(const std::function<void(ConnectionManager&)>& c) : call(c) {}

   std::function<void(ConnectionManager&)> call;
   std::mutex mutex;
   std::condition_variable cond;
   State state = Pending;
};

TcpBaseTransport::TcpBaseTransport(Fifo<TransactionMessage>& rxFifo, int port,
                                   IpVersion version, const Data& hostAddress,
                                   AfterSocketCreationFuncPtr socketFunc,
                                   Compression& compression, unsigned transportFlags, int dscp)
   : InternalTransport(rxFifo, port, version, hostAddress, socketFunc, compression,
                       transportFlags)
{
   setDscp(dscp);
   if ((mTransportFlags & RESIP_TRANSPORT_FLAG_NOBIND) == 0)
   {
      mFd = InternalTransport::socket(TCP, version, getDscp());
   }
}

TcpBaseTransport::~TcpBaseTransport()
{
   while (SendData* raw = mTxFifoOutBuffer.getNext(-1))
   {
      std::unique_ptr<SendData> data(raw);
      InfoLog(<< "Throwing away queued data for " << data->destination);
      fail(data->transactionId, TransportFailure::FailureShutdown, 0);
   }
   InfoLog(<< "Shutting down " << mTuple);

   if (mPollGrp != nullptr)
   {
      if (mPollItemHandle != nullptr)
      {
         mPollGrp->delPollItem(mPollItemHandle);
         mPollItemHandle = nullptr;
      }
      if (mPostedHandle != nullptr)
      {
         mPollGrp->delPollItem(mPostedHandle);
         mPostedHandle = nullptr;
      }
   }
   mConnectionManager.closeConnections();

   // Nobody may still be waiting here; release anyone who is, without running anything.
   std::deque<std::shared_ptr<PostedCall>> calls;
   {
      std::lock_guard<std::mutex> g(mPostedMutex);
      calls.swap(mPostedCalls);
   }
   for (auto& c : calls)
   {
      std::lock_guard<std::mutex> g(c->mutex);
      c->state = PostedCall::Dropped;
      c->cond.notify_all();
   }
}

void TcpBaseTransport::init()
{
   if (mTransportFlags & RESIP_TRANSPORT_FLAG_NOBIND)
   {
      return;
   }
   bind();
   makeSocketNonBlocking(mFd);
   if (::listen(mFd, ListenBacklog) != 0)
   {
      const int e = errno;
      InfoLog(<< "Failed listen " << std::strerror(e));
      error(e);
      throw Transport::Exception("Address already in use", __FILE__, __LINE__);
   }
}

void TcpBaseTransport::setTcpMss(int mss)
{
   InfoLog(<< "Listen Tcp Mss is: " << mss);
   if (mss >= 1)
   {
      InfoLog(<< "Custom Tcp MSS set to: " << mss);
      if (platform::net::setSocketOption(mFd, IPPROTO_TCP, TCP_MAXSEG, mss) == 0)
      {
         InfoLog(<< "TCP_MAXSEG: " << mss);
      }
      else
      {
         InfoLog(<< "Failed to set TCP_MAXSEG for socket. Reason: " << std::strerror(errno));
      }
   }
}

void TcpBaseTransport::buildFdSet(FdSet& fdset)
{
   mConnectionManager.buildFdSet(fdset);
   if (mFd >= 0 && !isAcceptPaused())
   {
      fdset.setRead(mFd);
   }
   if (!sharesStackLoop())
   {
      mSelectInterruptor.buildFdSet(fdset);
   }
   mPostedInterruptor.buildFdSet(fdset);
}

void TcpBaseTransport::process(FdSet& fdset)
{
   noteStackThread();
   runTimers();
   mPostedInterruptor.process(fdset);
   if (!sharesStackLoop())
   {
      mSelectInterruptor.process(fdset);
   }
   runPostedCalls();
   processAllWriteRequests();
   mConnectionManager.process(fdset);
   mConnectionManager.processDeferred();
   mStateMachineFifo.flush();
   if (mFd >= 0 && !isAcceptPaused() && fdset.readyToRead(mFd))
   {
      processListen();
   }
}

void TcpBaseTransport::process()
{
   noteStackThread();
   runTimers();
   runPostedCalls();
   if (mPollGrp != nullptr)
   {
      processAllWriteRequests();
      mConnectionManager.processDeferred();
   }
   mStateMachineFifo.flush();
}

void TcpBaseTransport::setPollGrp(FdPollGrp* grp)
{
   if (mPollGrp != nullptr)
   {
      if (mPollItemHandle != nullptr)
      {
         mPollGrp->delPollItem(mPollItemHandle);
         mPollItemHandle = nullptr;
      }
      if (mPostedHandle != nullptr)
      {
         mPollGrp->delPollItem(mPostedHandle);
         mPostedHandle = nullptr;
      }
   }
   if (grp != nullptr)
   {
      if (mFd >= 0)
      {
         mPollItemHandle =
            grp->addPollItem(mFd, isAcceptPaused() ? 0 : FPEM_Read | FPEM_Edge, this);
      }
      mPostedHandle =
         grp->addPollItem(mPostedInterruptor.getReadSocket(), FPEM_Read, &mPostedWaker);
   }
   mConnectionManager.setPollGrp(grp);
   InternalTransport::setPollGrp(grp);
}

bool TcpBaseTransport::hasDataToSend()
{
   if (mHasPostedCalls.load())
   {
      return true;
   }
   return InternalTransport::hasDataToSend();
}

void TcpBaseTransport::processPollEvent(FdPollEventMask mask)
{
   noteStackThread();
   if (mask & FPEM_Read)
   {
      while (processListen() > 0)
      {
      }
   }
}

void TcpBaseTransport::PostedCallWaker::processPollEvent(FdPollEventMask mask)
{
   mOwner.noteStackThread();
   mOwner.mPostedInterruptor.processPollEvent(mask);
   mOwner.runPostedCalls();
}

int TcpBaseTransport::processListen()
{
   if (isAcceptPaused())
   {
      return 0;
   }
   Tuple tuple(mTuple);
   socklen_t len = sizeof(sockaddr_in6);
   const int sock = ::accept(mFd, &tuple.getMutableSockaddr(), &len);
   if (sock < 0)
   {
      const int e = errno;
      if (e == EAGAIN || e == EWOULDBLOCK)
      {
         return 0;
      }
      if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM)
      {
         // The connection stays queued and the socket readable: retried after a pause,
         // not on every pass.
         pauseAccepting(e);
         return -1;
      }
      error(e);
      return -1;
   }
   mAcceptBackoffMs = 0;
   if (!FdSet::valid(sock))
   {
      refuseConnection(sock, tuple, "its descriptor is beyond what select can watch");
      return 1;
   }
   if (mConnectionManager.inboundCount() >= ConnectionManager::MaxInboundConnections)
   {
      refuseConnection(sock, tuple, "the transport holds as many inbound connections as it keeps");
      return 1;
   }
   makeSocketNonBlocking(sock);
   mConnSockAvail = true;
   InfoLog(<< "Received TCP connection from: " << tuple << " as fd=" << sock
           << "mConnSockAvail=" << mConnSockAvail);
   callSocketFunc(sock);

   if (mConnectionManager.findConnection(tuple) != nullptr)
   {
      InfoLog(<< "Someone probably sent a reciprocal SYN at us.");
      closeSocket(sock);
   }
   else if (Connection* connection = createConnection(tuple, sock, true))
   {
      mConnectionManager.markInbound(connection);
      if (mNextTimedPass == 0 && ConnectionManager::InboundIdleMs != 0)
      {
         mNextTimedPass = ResipClock::getTimeMs() + idleCheckPeriodMs();
      }
   }
   return 1;
}

void TcpBaseTransport::refuseConnection(int sock, const Tuple& who, const char* why)
{
   linger abortive{};
   abortive.l_onoff = 1;
   abortive.l_linger = 0;
   platform::net::setSocketOption(sock, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
   closeSocket(sock);
   const uint64_t now = ResipClock::getTimeMs();
   if (mRefusalLoggedAt == 0 || now >= mRefusalLoggedAt + RefusalLogIntervalMs)
   {
      logRefusals(now);
      WarningLog(<< "Closed the TCP connection from " << who << " as it was accepted: " << why);
   }
   else
   {
      // Counted, and logged by the next timed pass.
      mLastRefusal = why;
      ++mRefusalsUnlogged;
      const uint64_t due = mRefusalLoggedAt + RefusalLogIntervalMs;
      if (mNextTimedPass == 0 || due < mNextTimedPass)
      {
         mNextTimedPass = due;
      }
   }
}

void TcpBaseTransport::logRefusals(uint64_t now)
{
   if (mRefusalsUnlogged != 0)
   {
      WarningLog(<< "Closed " << mRefusalsUnlogged << " more TCP connections on " << mTuple
                 << " as they were accepted (the last: " << mLastRefusal << ")");
      mRefusalsUnlogged = 0;
   }
   mRefusalLoggedAt = now;
}

void TcpBaseTransport::pauseAccepting(int err)
{
   mAcceptBackoffMs = mAcceptBackoffMs == 0 ? AcceptBackoffMs
                                            : std::min(mAcceptBackoffMs * 2, AcceptBackoffMaxMs);
   mAcceptPausedUntil = ResipClock::getTimeMs() + mAcceptBackoffMs;
   WarningLog(<< "Cannot accept on " << mTuple << ": " << std::strerror(err)
              << "; not accepting for " << mAcceptBackoffMs << " ms");
   setListening(false);
}

void TcpBaseTransport::setListening(bool on)
{
   if (mPollGrp != nullptr && mPollItemHandle != nullptr)
   {
      mPollGrp->modPollItem(mPollItemHandle, on ? FPEM_Read | FPEM_Edge : 0);
   }
}

void TcpBaseTransport::runTimers()
{
   if (mAcceptPausedUntil == 0 && mNextTimedPass == 0)
   {
      return;
   }
   const uint64_t now = ResipClock::getTimeMs();
   if (mAcceptPausedUntil != 0 && now >= mAcceptPausedUntil)
   {
      mAcceptPausedUntil = 0;
      setListening(true);
   }
   if (mNextTimedPass != 0 && now >= mNextTimedPass)
   {
      if (mRefusalsUnlogged != 0 && now >= mRefusalLoggedAt + RefusalLogIntervalMs)
      {
         logRefusals(now);
      }
      if (ConnectionManager::InboundIdleMs != 0)
      {
         mConnectionManager.gcIdleInbound(ConnectionManager::InboundIdleMs);
      }
      // Numbers below the select limit freed since are held back again.
      FdReserve::fill();
      mNextTimedPass = 0;
      if (mRefusalsUnlogged != 0)
      {
         mNextTimedPass = mRefusalLoggedAt + RefusalLogIntervalMs;
      }
      if (mConnectionManager.inboundCount() != 0 && ConnectionManager::InboundIdleMs != 0)
      {
         const uint64_t next = now + idleCheckPeriodMs();
         mNextTimedPass = mNextTimedPass == 0 ? next : std::min(mNextTimedPass, next);
      }
   }
}

unsigned int TcpBaseTransport::getTimeTillNextProcessMS()
{
   if (mConnectionManager.hasDeferredWork())
   {
      return 0;
   }
   uint64_t due = 0;
   if (mConnectionManager.hasHeldConnections())
   {
      due = ResipClock::getTimeMs() + ConnectionManager::HoldBackRecheckMs;
   }
   if (mAcceptPausedUntil != 0 && (due == 0 || mAcceptPausedUntil < due))
   {
      due = mAcceptPausedUntil;
   }
   if (mNextTimedPass != 0 && (due == 0 || mNextTimedPass < due))
   {
      due = mNextTimedPass;
   }
   if (due == 0)
   {
      return InternalTransport::getTimeTillNextProcessMS();
   }
   const uint64_t now = ResipClock::getTimeMs();
   return due > now ? static_cast<unsigned int>(due - now) : 0u;
}

void TcpBaseTransport::setConnectionInUse(std::function<bool(const Tuple&)> inUse)
{
   mConnectionManager.setInUse(std::move(inUse));
}

void TcpBaseTransport::processAllWriteRequests()
{
   while (mTxFifoOutBuffer.messageAvailable())
   {
      std::unique_ptr<SendData> data(mTxFifoOutBuffer.getNext(-1));
      if (!data)
      {
         break;
      }
      InfoLog(<< "Processing write for " << data->destination);

      Connection* connection = mConnectionManager.findConnection(data->destination);
      if (connection == nullptr && !data->destination.mExistingConnectionOnly &&
          data->command == SendData::NoCommand)
      {
         TransportFailure::FailureReason reason = TransportFailure::FailureSendError;
         int subCode = 0;
         connection = makeOutgoingConnection(data->destination, reason, subCode);
         if (connection == nullptr)
         {
            reason = TransportFailure::FailureSendError;
            subCode = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(ConnectRetryDelayMs));
            connection = makeOutgoingConnection(data->destination, reason, subCode);
         }
         if (connection == nullptr)
         {
            fail(data->transactionId, reason, subCode);
            // The records behind this one wait for the next pass.
            return;
         }
         data->destination.mFlowKey = static_cast<uint32_t>(connection->getSocket());
      }
      else if (connection == nullptr)
      {
         InfoLog(<< "Failed to create/get connection: " << data->destination);
         fail(data->transactionId, TransportFailure::FailureGeneric, 0);
         continue;
      }
      connection->requestWrite(data.release());
      if (connection->sendQueueOverflowed())
      {
         // Its peer does not read what it is sent.
         connection->finalizeConnection();
      }
   }
}

Connection* TcpBaseTransport::makeOutgoingConnection(Tuple& dest,
                                                     TransportFailure::FailureReason& reason,
                                                     int& subCode)
{
   int sock = -1;
   try
   {
      sock = InternalTransport::socket(TCP, ipVersion(), getDscp());
   }
   catch (const Transport::Exception&)
   {
      const int e = errno;
      InfoLog(<< "Failed to create a socket " << std::strerror(e));
      error(e);
      // Out of descriptors: recycle an idle inbound connection nothing uses and try once
      // more. Connections the stack opened, or in use, are kept.
      mConnectionManager.gcIdleInbound(ConnectionManager::MinimumGcAge, 1);
      try
      {
         sock = InternalTransport::socket(TCP, ipVersion(), getDscp());
      }
      catch (const Transport::Exception&)
      {
         const int e2 = errno;
         WarningLog(<< "Error in finding free filedescriptor to use. " << std::strerror(e2));
         error(e2);
         reason = TransportFailure::FailureNoSocket;
         subCode = e2;
         return nullptr;
      }
   }

   InfoLog(<< "Opening new connection to " << dest);

   sockaddr_in6 localStorage{};
   sockaddr* local = reinterpret_cast<sockaddr*>(&localStorage);
   if (mTuple.copySockaddrSpecificPort(local, dest) != 0)
   {
      mTuple.copySockaddrAnyPort(local);
   }

   if (platform::net::setSocketOption(sock, SOL_SOCKET, SO_REUSEADDR, 1) != 0)
   {
      // The socket and the record are given up here rather than leaked by a throw.
      const int e = errno;
      InfoLog(<< "Couldn't set sockoptions SO_REUSEPORT | SO_REUSEADDR: " << std::strerror(e));
      error(e);
      closeSocket(sock);
      reason = TransportFailure::FailureSendError;
      subCode = e;
      return nullptr;
   }
   // The client port is often the transport's own listening port (a profile's self port):
   // Linux binds beside a listening socket only when both allow port reuse.
   if (platform::net::setSocketOption(sock, SOL_SOCKET, SO_REUSEPORT, 1) != 0)
   {
      InfoLog(<< "Couldn't set sockoptions SO_REUSEPORT: " << std::strerror(errno));
   }

   const int netId = getNetId();
   InfoLog(<< "NetId is " << netId);
   if (netId < 1)
   {
      char device[InterfaceNameBytes] = {};
      int rc = -1;
      if (dest.mInterface.size() < InterfaceNameBytes)
      {
         std::memcpy(device, dest.mInterface.data(), dest.mInterface.size());
         rc = platform::net::setSocketOption(sock, SOL_SOCKET, SO_BINDTODEVICE, device,
                                             static_cast<socklen_t>(InterfaceNameBytes));
      }
      else
      {
         // A name this long cannot be an interface: refused like a failed binding.
         errno = ENODEV;
      }
      if (rc != 0)
      {
         const int e = errno;
         InfoLog(<< "failed to set socket bind. " << std::strerror(e));
         closeSocket(sock);
         reason = TransportFailure::FailureSendError;
         subCode = e;
         return nullptr;
      }
   }
   else
   {
      if (platform::net::setSocketOption(sock, SOL_SOCKET, SO_MARK, netId + MarkBase) != 0)
      {
         const int e = errno;
         InfoLog(<< "failed to set mark. " << std::strerror(e));
         closeSocket(sock);
         reason = TransportFailure::FailureSendError;
         subCode = e;
         return nullptr;
      }
   }

   if (dest.mTcpMss >= 1)
   {
      InfoLog(<< "Custom Tcp MSS set to: " << dest.mTcpMss);
      if (platform::net::setSocketOption(sock, IPPROTO_TCP, TCP_MAXSEG, dest.mTcpMss) == 0)
      {
         InfoLog(<< "TCP_MAXSEG: " << dest.mTcpMss);
      }
      else
      {
         InfoLog(<< "Failed to set TCP_MAXSEG for socket. Reason: " << std::strerror(errno));
      }
   }

   if (platform::net::setSocketOption(sock, IPPROTO_TCP, TCP_NODELAY, 1) != 0)
   {
      InfoLog(<< "Failed to set TCP_NODELAY for socket. Reason: " << std::strerror(errno));
   }

   if (::bind(sock, local, mTuple.length()) != 0)
   {
      const int e = errno;
      WarningLog(<< "Error in binding to source interface address. " << std::strerror(e));
      dumpIpLayerInfo(dest.mInterface.c_str());
      closeSocket(sock);
      reason = TransportFailure::FailureSendError;
      subCode = e;
      return nullptr;
   }

   makeSocketNonBlocking(sock);
   callSocketFunc(sock);

   if (::connect(sock, &dest.getSockaddr(), dest.length()) != 0)
   {
      const int e = errno;
      if (e != EAGAIN && e != EINPROGRESS)
      {
         int mark = 0;
         socklen_t len = sizeof(mark);
         if (platform::net::getSocketOption(sock, SOL_SOCKET, SO_MARK, &mark, &len) == 0)
         {
            InfoLog(<< "TCP MARK: " << mark);
         }
         else
         {
            InfoLog(<< "failed to get mark. " << std::strerror(errno));
         }
         dumpIpLayerInfo(dest.mInterface.c_str());
         InfoLog(<< "Error on TCP connect to " << dest << ", err=" << e << ": "
                 << std::strerror(e));
         error(e);
         closeSocket(sock);
         reason = TransportFailure::FailureConnect;
         subCode = e;
         return nullptr;
      }
   }

   Connection* connection = createConnection(dest, sock, false);
   connection->mRequestPostConnectSocketFuncCall = true;
   // A reserved number this socket may have taken is held back again where one is free.
   FdReserve::fill();
   return connection;
}

void TcpBaseTransport::runPostedCalls()
{
   if (!mHasPostedCalls.load())
   {
      return;
   }
   std::deque<std::shared_ptr<PostedCall>> calls;
   {
      std::lock_guard<std::mutex> g(mPostedMutex);
      calls.swap(mPostedCalls);
      mHasPostedCalls.store(false);
   }
   for (auto& c : calls)
   {
      {
         std::lock_guard<std::mutex> g(c->mutex);
         if (c->state != PostedCall::Pending)
         {
            continue;
         }
         c->state = PostedCall::Running;
      }
      try
      {
         c->call(mConnectionManager);
      }
      catch (const std::exception& e)
      {
         ErrLog(<< "Posted connection call failed: " << e.what());
      }
      std::lock_guard<std::mutex> g(c->mutex);
      c->state = PostedCall::Done;
      c->cond.notify_all();
   }
}

bool TcpBaseTransport::runOnStackThread(const std::function<void(ConnectionManager&)>& call,
                                        std::chrono::milliseconds wait)
{
   if (mStackThread.load() == std::this_thread::get_id())
   {
      call(mConnectionManager);
      return true;
   }

   auto posted = std::make_shared<PostedCall>(call);
   {
      std::lock_guard<std::mutex> g(mPostedMutex);
      mPostedCalls.push_back(posted);
      mHasPostedCalls.store(true);
   }
   mPostedInterruptor.handleProcessNotification();

   std::unique_lock<std::mutex> g(posted->mutex);
   if (posted->cond.wait_for(g, wait, [&] {
          return posted->state == PostedCall::Done || posted->state == PostedCall::Dropped;
       }))
   {
      return posted->state == PostedCall::Done;
   }
   if (posted->state == PostedCall::Pending)
   {
      posted->state = PostedCall::Dropped;
      WarningLog(<< "Stack thread did not take the connection call in time; dropped");
      return false;
   }
   // Already running on the stack thread: it finishes without waiting on anyone.
   posted->cond.wait(g, [&] { return posted->state == PostedCall::Done; });
   return true;
}

bool TcpBaseTransport::hasConnection(const Tuple& target, std::chrono::milliseconds wait)
{
   bool found = false;
   runOnStackThread(
      [&found, &target](ConnectionManager& manager) {
         Tuple lookup(target);
         found = manager.findConnection(lookup) != nullptr;
      },
      wait);
   return found;
}

bool TcpBaseTransport::resetConnection(const Tuple& target, bool destroy,
                                       std::chrono::milliseconds wait)
{
   bool found = false;
   runOnStackThread(
      [&found, &target, destroy](ConnectionManager& manager) {
         Tuple lookup(target);
         Connection* connection = manager.findConnection(lookup);
         if (connection == nullptr)
         {
            return;
         }
         found = true;
         connection->setNeedSocketReset(true);
         if (destroy)
         {
            delete connection;
         }
      },
      wait);
   return found;
}

}  // namespace resip
