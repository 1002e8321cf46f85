/*
 * Opens and binds a transport's socket, queues outgoing records and ties the transport to a poll
 * group. The static socket() only returns a descriptor, while bind() works on mFd, so mFd must
 * hold one before bind() is called. send() puts records into mTxFifo, and isFinished(), poke() and
 * hasDataToSend() look at that queue through mTxFifoOutBuffer. The destructor withdraws the poll
 * registrations before it closes the socket.
 */
#include "resip/stack/InternalTransport.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/net/sockopt.h"
#include "resip/stack/SocketHelpers.h"
#include "rutil/CongestionManager.h"
#include "rutil/FdReserve.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

// Opens no socket: mFd stays -1 here. mTxFifo is declared before mTxFifoOutBuffer, so the queue
// already exists when the buffer is attached to it.
InternalTransport::InternalTransport(Fifo<TransactionMessage>& rxFifo, int port,
                                     IpVersion version, const Data& hostAddress,
                                     AfterSocketCreationFuncPtr socketFunc,
                                     Compression& compression, unsigned transportFlags)
   : Transport(rxFifo, port, version, hostAddress, Data::Empty(), socketFunc, compression,
               transportFlags),
     mTxFifoOutBuffer(mTxFifo, 8)
{
}

InternalTransport::~InternalTransport()
{
   // Both registrations go while the descriptors behind them are still open. The interruptor is a
   // member and is destroyed after this body, so its item must not stay in the group. The group
   // itself is not deleted here.
   if (mPollGrp != nullptr)
   {
      if (mPollItemHandle != nullptr)
      {
         mPollGrp->delPollItem(mPollItemHandle);
         mPollItemHandle = nullptr;
      }
      if (mInterruptorHandle != nullptr)
      {
         mPollGrp->delPollItem(mInterruptorHandle);
         mInterruptorHandle = nullptr;
      }
   }
   InfoLog(<< "Before Closing " << mFd);
   if (mFd >= 0)
   {
      InfoLog(<< "Closing " << mFd);
      closeSocket(mFd);
   }
   mFd = -2;
   if (!mTxFifo.empty())
   {
      WarningLog(<< "TX Fifo non-empty in ~InternalTransport! Has " << mTxFifo.size()
                 << " messages.");
   }
}

// The caller owns the returned descriptor and must close it; mFd is not touched. Protocol 0 for
// streams lets the system pick the default, which is TCP.
int InternalTransport::socket(TransportType type, IpVersion ipVer, int dscp)
{
   const int domain = ipVer == V6 ? AF_INET6 : AF_INET;
   int kind = 0;
   int protocol = 0;
   switch (type)
   {
      case TLS:
      case TCP:
         kind = SOCK_STREAM;
         break;
      case UDP:
         kind = SOCK_DGRAM;
         protocol = IPPROTO_UDP;
         break;
      default:
         InfoLog(<< "Try to create an unsupported socket type: " << Tuple::toData(type));
         throw Transport::Exception("Unsupported transport", __FILE__, __LINE__);
   }
   int fd = ::socket(domain, kind, protocol);
   // The retry happens once, and only when the process (EMFILE) or the system (ENFILE) has no
   // descriptors left and the reserve could give one up. Other errors go straight to the failure
   // check below.
   if (fd < 0 && (errno == EMFILE || errno == ENFILE) && FdReserve::release())
   {
      // Out of descriptors: a reserved number makes room for the stack's own socket.
      WarningLog(<< "Out of descriptors; a reserved one is used for a socket");
      fd = ::socket(domain, kind, protocol);
   }
   // Every socket of a transport is watched by the stack's select loop.
   fd = FdReserve::keepSelectable(fd);
   if (fd < 0)
   {
      ErrLog(<< "Failed to create socket: " << std::strerror(errno));
      throw Transport::Exception("Can't create TcpBaseTransport", __FILE__, __LINE__);
   }
   // Keeps IPv4 traffic off the IPv6 socket, so that separate V4 and V6 transports can use the
   // same port. A failure here is fatal, unlike one with the DSCP option below.
   if (ipVer == V6)
   {
      if (platform::net::setSocketOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1) != 0)
      {
         const int e = errno;
         InfoLog(<< "Couldn't set sockoptions IPV6_V6ONLY: " << std::strerror(e));
         error(e);
         ::close(fd);  // the caller never sees this descriptor
         throw Transport::Exception("Failed setsockopt", __FILE__, __LINE__);
      }
   }
   // The value goes to the kernel unshifted, and the code point fills the upper six bits of that
   // byte: code point 46 has to be passed as 46 * 4 = 184. If the option fails, the socket is
   // still returned, just without the marking.
   if (dscp != 0)
   {
      const int rc = ipVer == V6
                        ? platform::net::setSocketOption(fd, IPPROTO_IPV6, IPV6_TCLASS, dscp)
                        : platform::net::setSocketOption(fd, IPPROTO_IP, IP_TOS, dscp);
      if (rc != 0)
      {
         ErrLog(<< "Couldn't set sockoptions for DSCP:( " << dscp << ") "
                << std::strerror(errno));
      }
      else
      {
         InfoLog(<< "set DSCP as " << dscp);
      }
   }
   InfoLog(<< "Creating fd=" << fd << (ipVer == V6 ? " V6/" : " V4/")
           << (type == UDP ? "UDP" : "TCP"));
   return fd;
}

void InternalTransport::bind()
{
   InfoLog(<< "Binding to " << Tuple::inet_ntop(mTuple));
   if (platform::net::setSocketOption(mFd, SOL_SOCKET, SO_REUSEADDR, 1) != 0)
   {
      // errno is saved first because the logging calls may overwrite it.
      const int e = errno;
      InfoLog(<< "Couldn't set sockoptions SO_REUSEPORT | SO_REUSEADDR: " << std::strerror(e));
      error(e);
      throw Exception("Failed setsockopt", __FILE__, __LINE__);
   }
   // Optional, unlike SO_REUSEADDR above: a failure is recorded and logged, and binding goes on.
   // Both options have to be set before ::bind to affect it.
   if (platform::net::setSocketOption(mFd, SOL_SOCKET, SO_REUSEPORT, 1) != 0)
   {
      const int e = errno;
      error(e);
      InfoLog(<< "Couldn't set sockoptions SO_REUSEPORT" << std::strerror(e));
      InfoLog(<< "ckeck kernel version. SO_REUSEPORT socket option available on Linux 3.9+");
   }
   if (::bind(mFd, &mTuple.getSockaddr(), mTuple.length()) != 0)
   {
      const int e = errno;
      error(e);
      if (e == EADDRINUSE)
      {
         ErrLog(<< mTuple << " already in use ");
         throw Exception("port already in use", __FILE__, __LINE__);
      }
      ErrLog(<< "Could not bind to " << mTuple);
      throw Exception("Could not use port", __FILE__, __LINE__);
   }
   // With port 0 the kernel picks a free port during ::bind. Reading the address back puts the
   // real port, say 49152, into mTuple in place of 0. The length given is that of the larger
   // sockaddr_in6, so either family fits.
   if (mTuple.getPort() == 0)
   {
      socklen_t len = sizeof(sockaddr_in6);
      if (::getsockname(mFd, &mTuple.getMutableSockaddr(), &len) != 0)
      {
         ErrLog(<< "getsockname failed, error=" << errno);
         throw Exception("Could not query port", __FILE__, __LINE__);
      }
   }
   if (!makeSocketNonBlocking(mFd))
   {
      ErrLog(<< "Could not make socket non-blocking " << port());
      throw Exception("Failed making socket non-blocking", __FILE__, __LINE__);
   }
   // Runs last, so the callback gets a socket that is already bound and non-blocking.
   callSocketFunc(mFd);
}

bool InternalTransport::isFinished() const
{
   return !mTxFifoOutBuffer.messageAvailable();
}

// Ownership passes to the queue. Nothing is written to the socket here and the loop is not woken;
// poke() does the waking.
void InternalTransport::send(std::unique_ptr<SendData> data)
{
   mTxFifo.add(data.release());
}

void InternalTransport::poke()
{
   if (mTxFifoOutBuffer.messageAvailable())
   {
      mSelectInterruptor.handleProcessNotification();
   }
}

// Only a transport outside the stack's loop registers its interruptor here. The old registration
// is removed while mPollGrp still names the old group, and a null grp simply detaches.
void InternalTransport::setPollGrp(FdPollGrp* grp)
{
   if (!sharesStackLoop())
   {
      if (mPollGrp != nullptr && mInterruptorHandle != nullptr)
      {
         mPollGrp->delPollItem(mInterruptorHandle);
         mInterruptorHandle = nullptr;
      }
      if (grp != nullptr)
      {
         mInterruptorHandle =
            grp->addPollItem(mSelectInterruptor.getReadSocket(), FPEM_Read, &mSelectInterruptor);
      }
   }
   mPollGrp = grp;
}

// Asking changes state: the accepted-connection flag is cleared when reported. With the flag set
// and an empty queue, the first call returns true and the second false.
bool InternalTransport::hasDataToSend()
{
   if (mConnSockAvail)
   {
      mConnSockAvail = false;
      InfoLog(<< "TCP Connection From Server Accepted:mConnSockAvail");
      return true;
   }
   return mTxFifoOutBuffer.messageAvailable();
}

// The queue leaves the old manager before the base call replaces the pointer, then joins the new
// one. Null is accepted and leaves the queue unregistered.
void InternalTransport::setCongestionManager(CongestionManager* manager)
{
   if (mCongestionManager != nullptr)
   {
      mCongestionManager->unregisterFifo(&mTxFifo);
   }
   Transport::setCongestionManager(manager);
   if (mCongestionManager != nullptr)
   {
      mCongestionManager->registerFifo(&mTxFifo);
   }
}

}  // namespace resip
