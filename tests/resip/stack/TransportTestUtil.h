#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/PeerProcess.h"
#include "platform/net/diag.h"
#include "platform/net/sockopt.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/TransactionMessage.h"
#include "resip/stack/Tuple.h"
#include "resip/stack/UdpTransport.h"
#include "rutil/CaptureLogger.h"
#include "rutil/FdSet.h"
#include "rutil/Fifo.h"
#include "rutil/Log.h"
#include "tests/resip/stack/SipTestUtil.h"

namespace transporttest
{

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kDeadline{5000};
// Long enough for a loopback datagram to have arrived when nothing is expected.
constexpr std::chrono::milliseconds kQuiet{150};

// A plain UDP socket on loopback (or the loopback address given) playing the peer.
class RawUdp
{
public:
   explicit RawUdp(resip::IpVersion version = resip::V4, const char* address = nullptr)
   {
      mFamily = version == resip::V6 ? AF_INET6 : AF_INET;
      mFd = ::socket(mFamily, SOCK_DGRAM, 0);
      EXPECT_GE(mFd, 0);
      if (!address) address = version == resip::V6 ? "::1" : "127.0.0.1";
      const resip::Tuple any(address, 0, version, resip::UDP);
      EXPECT_EQ(::bind(mFd, &any.getSockaddr(), any.length()), 0) << address;
      sockaddr_in6 local{};
      socklen_t len = sizeof(local);
      ::getsockname(mFd, reinterpret_cast<sockaddr*>(&local), &len);
      mTuple = resip::Tuple(*reinterpret_cast<sockaddr*>(&local), resip::UDP);
   }
   ~RawUdp()
   {
      if (mFd >= 0) ::close(mFd);
   }
   RawUdp(const RawUdp&) = delete;
   RawUdp& operator=(const RawUdp&) = delete;

   void sendTo(const resip::Tuple& dest, const std::string& bytes) const
   {
      ASSERT_EQ(::sendto(mFd, bytes.data(), bytes.size(), 0, &dest.getSockaddr(), dest.length()),
                static_cast<ssize_t>(bytes.size()));
   }

   // The next datagram, when one arrives within the wait.
   std::optional<std::string> receive(std::chrono::milliseconds wait = kDeadline) const
   {
      pollfd pfd{mFd, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
      char buf[70000];
      const ssize_t n = ::recv(mFd, buf, sizeof(buf), 0);
      if (n < 0) return std::nullopt;
      return std::string(buf, static_cast<size_t>(n));
   }

   const resip::Tuple& tuple() const { return mTuple; }
   int fd() const { return mFd; }

private:
   int mFamily;
   int mFd = -1;
   resip::Tuple mTuple;
};

// The IPv4 loopback address with the port.
inline sockaddr_in loopbackAddress(int port)
{
   sockaddr_in a{};
   a.sin_family = AF_INET;
   a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   a.sin_port = htons(static_cast<uint16_t>(port));
   return a;
}

// A TCP socket connected to the loopback port, or -1; a receive buffer of the size asked for
// is set before the connect, so that the handshake offers its window. The socket's own port
// goes to localPort when asked for.
inline int tcpConnect(int port, int receiveBuffer = 0, int* localPort = nullptr)
{
   const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
   if (receiveBuffer > 0)
   {
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
   }
   sockaddr_in a = loopbackAddress(port);
   if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
   {
      ::close(fd);
      return -1;
   }
   if (localPort)
   {
      socklen_t len = sizeof(a);
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      *localPort = ntohs(a.sin_port);
   }
   return fd;
}

// One select-driven processing pass of the transport.
inline void pump(resip::Transport& transport, unsigned long ms = 10)
{
   resip::FdSet fds;
   transport.buildFdSet(fds);
   fds.selectMilliSeconds(ms);
   transport.process(fds);
}

// Pumps until the transport hands a message up, or the wait passes.
inline std::unique_ptr<resip::TransactionMessage> pumpForMessage(
   resip::Transport& transport, resip::Fifo<resip::TransactionMessage>& fifo,
   std::chrono::milliseconds wait = kDeadline)
{
   const auto end = Clock::now() + wait;
   do
   {
      pump(transport);
      if (resip::TransactionMessage* m = fifo.getNext(-1))
      {
         return std::unique_ptr<resip::TransactionMessage>(m);
      }
   } while (Clock::now() < end);
   return nullptr;
}

// Pumps until nothing is queued for sending, or the wait passes.
inline bool pumpUntilSent(resip::Transport& transport, std::chrono::milliseconds wait = kDeadline)
{
   const auto end = Clock::now() + wait;
   while (!transport.isFinished())
   {
      if (Clock::now() >= end) return false;
      pump(transport);
   }
   return true;
}

using siptest::crlf;

// A stack (statistics off) with one UDP transport on 127.0.0.1, and the address it listens on.
// A port of this process's own for a stack transport a peer sends to. Not port 0: the stack
// binds with SO_REUSEPORT, and the kernel may then hand the socket a port another test
// process's stack has, which takes part of its datagrams or connections. 0 when none is free.
inline int ownPort()
{
   const int port = zeltest::DevicePorts::Instance().Take(1);
   return port > 0 ? port : 0;
}

inline void loopbackStack(std::unique_ptr<resip::SipStack>& stack, resip::Transport*& udp,
                          resip::Tuple& address)
{
   stack = std::make_unique<resip::SipStack>();
   stack->statisticsManagerEnabled() = false;
   const int port = ownPort();
   ASSERT_GT(port, 0);
   udp = stack->addTransport(resip::UDP, port, resip::V4, resip::StunDisabled, "127.0.0.1");
   ASSERT_NE(udp, nullptr);
   address = resip::Tuple("127.0.0.1", udp->port(), resip::V4, resip::UDP);
}

inline std::string invite(const std::string& sentBy = "127.0.0.1:5070",
                          const std::string& viaParams = ";rport",
                          const std::string& callId = "Call-ID: a84b4c76e66710\n",
                          const std::string& method = "INVITE")
{
   return crlf(method + " sip:bob@example.com SIP/2.0\n"
               "Via: SIP/2.0/UDP " + sentBy + ";branch=z9hG4bK776asdhds" + viaParams + "\n"
               "Max-Forwards: 70\n"
               "To: <sip:bob@example.com>\n"
               "From: <sip:alice@example.com>;tag=1928301774\n" +
               callId + "CSeq: 314159 " + method + "\n"
               "Content-Length: 0\n\n");
}

inline std::string response(int code = 200, const std::string& callId = "Call-ID: r5\n")
{
   return crlf("SIP/2.0 " + std::to_string(code) + " Whatever\n"
               "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKresp1\n"
               "To: <sip:bob@example.com>;tag=b1\n"
               "From: <sip:alice@example.com>;tag=a1\n" +
               callId + "CSeq: 1 INVITE\n"
               "Content-Length: 0\n\n");
}

// Logging captured at Debug, socket-option failures and the command runner reset.
class TransportFixture : public ::testing::Test
{
protected:
   void SetUp() override
   {
      resip::Log::initialize(resip::Log::OnlyExternal, resip::Log::Debug, "test", nullptr,
                             &mCapture);
      platform::net::sockopt::ClearFailures();
      platform::net::sockopt::ClearJournal();
      platform::net::SetCommandRunner(&mRunner);
   }
   void TearDown() override
   {
      platform::net::sockopt::ClearFailures();
      platform::net::sockopt::EnableJournal(false);
      platform::net::sockopt::ClearJournal();
      platform::net::SetCommandRunner(nullptr);
      resip::Log::initialize(resip::Log::Cerr, resip::Log::Err, "test");
   }

   std::unique_ptr<resip::UdpTransport> makeUdp(resip::IpVersion version = resip::V4,
                                                unsigned flags = 0, int dscp = 0)
   {
      return std::make_unique<resip::UdpTransport>(
         mRxFifo, 0, version, resip::StunDisabled, version == resip::V6 ? "::1" : "127.0.0.1",
         nullptr, mCompression, flags, dscp);
   }

   resip::Fifo<resip::TransactionMessage> mRxFifo;
   resip::Compression mCompression;
   resip::CaptureLogger mCapture;
   platform::net::FakeCommandRunner mRunner;
};

}  // namespace transporttest
