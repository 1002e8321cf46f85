#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "resip/stack/ConnectionTerminated.h"
#include "resip/stack/InternalTransport.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/TransportFailure.h"
#include "resip/stack/UdpTransport.h"
#include "rutil/FdPoll.h"
#include "tests/resip/stack/TransportTestUtil.h"

namespace
{

using namespace transporttest;
using resip::InternalTransport;
using resip::Transport;
using resip::TransportFailure;
using resip::Tuple;
using resip::UdpTransport;
namespace sockopt = platform::net::sockopt;

std::string brief(const resip::Message& msg)
{
   std::ostringstream out;
   msg.encodeBrief(out);
   return out.str();
}

int intOption(int fd, int level, int name)
{
   int value = -1;
   socklen_t len = sizeof(value);
   EXPECT_EQ(::getsockopt(fd, level, name, &value, &len), 0);
   return value;
}

// Exposes the accepted-connection signal a stream transport would set.
class AcceptingTransport : public UdpTransport
{
public:
   using UdpTransport::UdpTransport;
   void connectionAccepted() { mConnSockAvail = true; }
   const resip::Data& txFifoName() const { return mTxFifo.getDescription(); }
};

class TransportBase : public TransportFixture
{
};

// Socket factory.

TEST_F(TransportBase, SocketFactoryMakesDatagramAndStreamSocketsAndRefusesOtherTypes)
{
   struct Case
   {
      resip::TransportType type;
      resip::IpVersion version;
      int sockType;
   };
   for (const Case& c : {Case{resip::UDP, resip::V4, SOCK_DGRAM}, Case{resip::UDP, resip::V6, SOCK_DGRAM},
                         Case{resip::TCP, resip::V4, SOCK_STREAM}, Case{resip::TLS, resip::V6, SOCK_STREAM}})
   {
      const int fd = InternalTransport::socket(c.type, c.version, 0);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_TYPE), c.sockType);
      if (c.version == resip::V6)
      {
         EXPECT_EQ(intOption(fd, IPPROTO_IPV6, IPV6_V6ONLY), 1);
      }
      ::close(fd);
   }
   EXPECT_TRUE(mCapture.contains(resip::Log::Info, " V6/UDP"));
   EXPECT_TRUE(mCapture.contains(resip::Log::Info, " V6/TCP"));

   for (resip::TransportType type : {resip::SCTP, resip::DTLS, resip::WS, resip::UNKNOWN_TRANSPORT})
   {
      try
      {
         InternalTransport::socket(type, resip::V4, 0);
         ADD_FAILURE() << "no exception for " << type;
      }
      catch (const Transport::Exception& e)
      {
         EXPECT_EQ(e.getMessage(), "Unsupported transport");
         EXPECT_STREQ(e.name(), "TransportException");
         EXPECT_GT(e.getLine(), 0);
         EXPECT_FALSE(e.getFile().empty());
      }
   }
   EXPECT_TRUE(mCapture.contains("Try to create an unsupported socket type: SCTP"));
}

TEST_F(TransportBase, DscpIsWrittenUnshiftedAsTheWholeTrafficClassByte)
{
   sockopt::EnableJournal(true);
   const int plain = InternalTransport::socket(resip::UDP, resip::V4, 0);
   for (const auto& e : sockopt::Journal())
   {
      EXPECT_FALSE(e.fd == plain && (e.name == IP_TOS || e.name == IPV6_TCLASS));
   }
   ::close(plain);

   const int v4 = InternalTransport::socket(resip::UDP, resip::V4, 184);
   EXPECT_EQ(intOption(v4, IPPROTO_IP, IP_TOS), 184);
   ::close(v4);
   const int v6 = InternalTransport::socket(resip::TCP, resip::V6, 184);
   EXPECT_EQ(intOption(v6, IPPROTO_IPV6, IPV6_TCLASS), 184);
   ::close(v6);
   EXPECT_TRUE(mCapture.contains(resip::Log::Info, "set DSCP as 184"));

   // A refused traffic class is logged and the socket still made.
   sockopt::FailOption(IPPROTO_IP, IP_TOS, EPERM);
   const int refused = InternalTransport::socket(resip::UDP, resip::V4, 46);
   EXPECT_GE(refused, 0);
   ::close(refused);
   EXPECT_TRUE(mCapture.contains(resip::Log::Err, "Couldn't set sockoptions for DSCP:( 46) "));
}

TEST_F(TransportBase, RefusedV6OnlyFailsTheSocket)
{
   sockopt::FailOption(IPPROTO_IPV6, IPV6_V6ONLY, EINVAL);
   EXPECT_THROW(InternalTransport::socket(resip::UDP, resip::V6, 0), Transport::Exception);
   EXPECT_TRUE(mCapture.contains("Couldn't set sockoptions IPV6_V6ONLY: "));
}

// Bind sequence.

int gSocketFuncFd = -1;
int gSocketFuncType = -1;
void recordSocket(int fd, int type, const char*, int)
{
   gSocketFuncFd = fd;
   gSocketFuncType = type;
}

TEST_F(TransportBase, BindOnPortZeroLearnsThePortAndLeavesANonBlockingSocket)
{
   sockopt::EnableJournal(true);
   gSocketFuncFd = -1;
   UdpTransport t(mRxFifo, 0, resip::V4, resip::StunDisabled, "127.0.0.1", recordSocket,
                  mCompression, 0, 0);
   EXPECT_GT(t.port(), 0);
   EXPECT_EQ(t.getTuple().getType(), resip::UDP);
   EXPECT_EQ(t.getTuple().mFlowKey, static_cast<uint32_t>(t.getSocketDescriptor()));
   EXPECT_TRUE(::fcntl(t.getSocketDescriptor(), F_GETFL) & O_NONBLOCK);
   EXPECT_EQ(gSocketFuncFd, t.getSocketDescriptor());
   EXPECT_EQ(gSocketFuncType, resip::UDP);
   EXPECT_EQ(intOption(t.getSocketDescriptor(), SOL_SOCKET, SO_REUSEADDR), 1);
   EXPECT_EQ(intOption(t.getSocketDescriptor(), SOL_SOCKET, SO_REUSEPORT), 1);
   EXPECT_TRUE(mCapture.contains(resip::Log::Info, "Binding to 127.0.0.1"));
   EXPECT_TRUE(mCapture.contains("Creating UDP transport host=127.0.0.1 port="));

   // No host address: the any address of the version.
   UdpTransport any(mRxFifo, 0, resip::V6, resip::StunDisabled, "", nullptr, mCompression, 0, 0);
   EXPECT_TRUE(any.getTuple().isAnyInterface());
   EXPECT_EQ(any.getTuple().ipVersion(), resip::V6);
   EXPECT_GT(any.port(), 0);
}

TEST_F(TransportBase, RefusedReusePortIsNotFatalButRefusedReuseAddrIs)
{
   sockopt::FailOption(SOL_SOCKET, SO_REUSEPORT, ENOPROTOOPT);
   auto t = makeUdp();
   EXPECT_GT(t->port(), 0);
   EXPECT_TRUE(mCapture.contains(
      "ckeck kernel version. SO_REUSEPORT socket option available on Linux 3.9+"));
   t.reset();

   sockopt::ClearFailures();
   sockopt::FailOption(SOL_SOCKET, SO_REUSEADDR, EPERM);
   try
   {
      makeUdp();
      ADD_FAILURE() << "bind went ahead without SO_REUSEADDR";
   }
   catch (const Transport::Exception& e)
   {
      EXPECT_EQ(e.getMessage(), "Failed setsockopt");
   }
   EXPECT_TRUE(mCapture.contains("Couldn't set sockoptions SO_REUSEPORT | SO_REUSEADDR: "));
}

TEST_F(TransportBase, BindingAPortInUseThrows)
{
   // A socket without SO_REUSEPORT holds the port.
   const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
   Tuple any("127.0.0.1", 0, resip::V4, resip::UDP);
   ASSERT_EQ(::bind(holder, &any.getSockaddr(), any.length()), 0);
   sockaddr_in local{};
   socklen_t len = sizeof(local);
   ::getsockname(holder, reinterpret_cast<sockaddr*>(&local), &len);
   const int port = ntohs(local.sin_port);
   try
   {
      UdpTransport t(mRxFifo, port, resip::V4, resip::StunDisabled, "127.0.0.1", nullptr,
                     mCompression, 0, 0);
      ADD_FAILURE() << "bound a port in use";
   }
   catch (const Transport::Exception& e)
   {
      EXPECT_EQ(e.getMessage(), "port already in use");
   }
   EXPECT_TRUE(mCapture.contains(resip::Log::Err, " already in use "));
   ::close(holder);

   // An address that is not ours cannot be used at all.
   EXPECT_THROW(UdpTransport(mRxFifo, 0, resip::V4, resip::StunDisabled, "192.0.2.1", nullptr,
                             mCompression, 0, 0),
                Transport::Exception);
   EXPECT_TRUE(mCapture.contains(resip::Log::Err, "Could not bind to "));
}

// Transport settings and interface.

TEST_F(TransportBase, SettingsStartAtTheirDefaultsAndAreStored)
{
   auto t = makeUdp(resip::V4, 0, 46);
   EXPECT_FALSE(t->isSuspended());
   EXPECT_EQ(t->getNetId(), 0);
   EXPECT_TRUE(t->interfaceName().empty());
   EXPECT_FALSE(t->isIPSecEnabled());
   EXPECT_EQ(t->getDscp(), 46);
   EXPECT_TRUE(t->isGracefulClose());
   EXPECT_EQ(t->mDefaultServerPort.load(), 0);
   EXPECT_EQ(t->getClientPort(), 0);
   EXPECT_EQ(t->getSipTimer().T1(), resip::SipTimer().T1());
   EXPECT_FALSE(t->hasRouteAddress());
   EXPECT_EQ(t->getTimeTillNextProcessMS(), 4294967295u);
   EXPECT_FALSE(t->isReliable());
   EXPECT_TRUE(t->isDatagram());
   EXPECT_FALSE(t->hasFixedContactHost());
   EXPECT_TRUE(t->sharesStackLoop());

   t->suspend();
   EXPECT_TRUE(t->isSuspended());
   t->resume();
   EXPECT_FALSE(t->isSuspended());
   t->setNetId(12);
   t->setInterfaceName("rmnet_data1");
   t->setIPSecEnabled(true);
   t->setClientPort(5080);
   t->setGracefulClose(false);
   t->mDefaultServerPort = 5061;
   const resip::SipTimer timers(2000, 4000, 5000, 500, 32000, 180000, 32000, 500, 32000, 500,
                                32000, 5000, 32000, 5000, 32000, 80);
   t->setSipTimer(timers);
   EXPECT_EQ(t->getNetId(), 12);
   EXPECT_EQ(t->interfaceName(), "rmnet_data1");
   EXPECT_TRUE(t->isIPSecEnabled());
   EXPECT_TRUE(t->isIpsec());
   EXPECT_EQ(t->getClientPort(), 5080);
   EXPECT_EQ(t->getTuple().cport, 5080);
   EXPECT_FALSE(t->isGracefulClose());
   EXPECT_EQ(t->mDefaultServerPort.load(), 5061);
   EXPECT_EQ(t->getSipTimer().T1(), 2000u);

   resip::NameAddr route;
   EXPECT_TRUE(t->setRouteAddress(route));
   EXPECT_TRUE(t->hasRouteAddress());
}

TEST_F(TransportBase, PrintedFormAndEquality)
{
   auto a = makeUdp();
   auto b = makeUdp();
   a->setKey(2);
   std::ostringstream printed;
   printed << *a;
   std::ostringstream tuple;
   tuple << a->getTuple();
   EXPECT_EQ(printed.str(), "Transport: " + tuple.str() + " on 127.0.0.1 mKey: 2");
   EXPECT_TRUE(*a == *a);
   EXPECT_FALSE(*a == *b);
}

TEST_F(TransportBase, AcceptedConnectionIsReportedOnceThenTheSendQueueCounts)
{
   AcceptingTransport t(mRxFifo, 0, resip::V4, resip::StunDisabled, "127.0.0.1", nullptr,
                        mCompression, 0, 0);
   EXPECT_EQ(t.txFifoName(), "UdpTransport::mTxFifo");
   EXPECT_FALSE(t.InternalTransport::hasDataToSend());
   t.connectionAccepted();
   EXPECT_TRUE(t.InternalTransport::hasDataToSend());
   EXPECT_FALSE(t.InternalTransport::hasDataToSend());
   EXPECT_TRUE(mCapture.contains("TCP Connection From Server Accepted:mConnSockAvail"));
   t.send(Transport::makeSendData(t.getTuple(), "x", "", ""));
   EXPECT_TRUE(t.InternalTransport::hasDataToSend());
   EXPECT_FALSE(t.isFinished());
   EXPECT_EQ(t.getFifoSize(), 1u);
   // The UDP transport never asks for an immediate pass.
   EXPECT_FALSE(t.hasDataToSend());
}

TEST_F(TransportBase, OwnLoopTransportRegistersItsInterruptorWhichPokeWakes)
{
   auto t = makeUdp(resip::V4, resip::RESIP_TRANSPORT_FLAG_OWNTHREAD);
   EXPECT_FALSE(t->sharesStackLoop());
   std::unique_ptr<resip::FdPollGrp> group(resip::FdPollGrp::create());
   t->setPollGrp(group.get());
   EXPECT_EQ(group->size(), 2u);

   // Nothing queued: poke does not wake the wait.
   t->poke();
   EXPECT_FALSE(group->waitAndProcess(50));
   RawUdp peer;
   t->send(Transport::makeSendData(peer.tuple(), "x", "", ""));
   t->poke();
   EXPECT_TRUE(group->waitAndProcess(static_cast<int>(kDeadline.count())));
   t->setPollGrp(nullptr);
   EXPECT_EQ(group->size(), 0u);
}

// Reports and stateless answers.

TEST_F(TransportBase, ReportsReachTheTransactionFifoWithTheirBriefForms)
{
   auto t = makeUdp();
   t->fail("", TransportFailure::FailureSendError, 5);
   t->process();
   EXPECT_EQ(mRxFifo.size(), 0u);

   Tuple flow("127.0.0.1", 5060, resip::V4, resip::TCP);
   t->fail("z9hG4bK1", TransportFailure::FailureConnect, 111);
   t->flowTerminated(flow, 104);
   t->keepAlivePong(flow);
   t->process();
   ASSERT_EQ(mRxFifo.size(), 3u);

   std::unique_ptr<resip::TransactionMessage> m(mRxFifo.getNext(-1));
   auto* failure = dynamic_cast<TransportFailure*>(m.get());
   ASSERT_NE(failure, nullptr);
   EXPECT_EQ(failure->getTransactionId(), "z9hG4bK1");
   EXPECT_EQ(failure->getFailureReason(), TransportFailure::FailureConnect);
   EXPECT_EQ(failure->getFailureSubCode(), 111);
   EXPECT_TRUE(failure->isClientTransaction());
   EXPECT_EQ(failure->clone(), nullptr);
   EXPECT_EQ(brief(*failure), "TransportFailure: z9hG4bK1");

   std::ostringstream flowText;
   flowText << flow;
   m.reset(mRxFifo.getNext(-1));
   auto* terminated = dynamic_cast<resip::ConnectionTerminated*>(m.get());
   ASSERT_NE(terminated, nullptr);
   EXPECT_EQ(terminated->getFailureSubCode(), 104);
   EXPECT_TRUE(terminated->getTransactionId().empty());
   EXPECT_FALSE(terminated->isClientTransaction());
   EXPECT_EQ(brief(*terminated), "ConnectionTerminated " + flowText.str());
   std::unique_ptr<resip::Message> copy(terminated->clone());
   ASSERT_NE(copy, nullptr);
   EXPECT_EQ(brief(*copy), brief(*terminated));

   m.reset(mRxFifo.getNext(-1));
   auto* pong = dynamic_cast<resip::KeepAlivePong*>(m.get());
   ASSERT_NE(pong, nullptr);
   EXPECT_EQ(brief(*pong), "KeepAlivePong " + flowText.str());
   EXPECT_FALSE(pong->isClientTransaction());
   std::unique_ptr<resip::Message> pongCopy(pong->clone());
   EXPECT_NE(pongCopy, nullptr);
}

TEST_F(TransportBase, Make503AnswersRequestsOnlyWithRetryAfter)
{
   auto t = makeUdp();
   const Tuple source("127.0.0.1", 6000, resip::V4, resip::UDP);
   auto parse = [&](const std::string& wire) {
      std::unique_ptr<resip::SipMessage> msg(resip::SipMessage::make(wire, true));
      msg->setSource(source);
      return msg;
   };

   auto request = parse(invite());
   std::unique_ptr<resip::SendData> busy = t->make503(*request, 30);
   ASSERT_NE(busy, nullptr);
   EXPECT_EQ(busy->destination, source);
   EXPECT_EQ(busy->destination.getPort(), 6000);
   EXPECT_TRUE(busy->transactionId.empty());
   const std::string text = busy->data.c_str();
   EXPECT_EQ(text,
             crlf("SIP/2.0 503 Service Unavailable\n"
                  "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK776asdhds;rport\n"
                  "To: <sip:bob@example.com>\n"
                  "From: <sip:alice@example.com>;tag=1928301774\n"
                  "Call-ID: a84b4c76e66710\n"
                  "CSeq: 314159 INVITE\n"
                  "Retry-After: 30\n"
                  "Content-Length: 0\n\n"));

   std::unique_ptr<resip::SendData> trying = t->make100(*request);
   ASSERT_NE(trying, nullptr);
   EXPECT_EQ(std::string(trying->data.c_str()).rfind("SIP/2.0 100 Trying\r\n", 0), 0u);
   EXPECT_EQ(std::string(trying->data.c_str()).find("Retry-After"), std::string::npos);

   auto ack = parse(invite("127.0.0.1:5070", ";rport", "Call-ID: a\n", "ACK"));
   EXPECT_EQ(t->make503(*ack, 30), nullptr);
   auto resp = parse(response(200));
   EXPECT_EQ(t->make503(*resp, 30), nullptr);
}

TEST_F(TransportBase, ChecksPassMessagesNotFromTheWire)
{
   auto t = makeUdp();
   resip::SipMessage local;
   EXPECT_TRUE(t->basicCheck(local));
   EXPECT_TRUE(t->isFinished());
}

TEST_F(TransportBase, ErrorLinesDescribeTheErrno)
{
   Transport::error(EAGAIN);
   EXPECT_TRUE(mCapture.entries().empty());
   Transport::error(104);
   EXPECT_TRUE(mCapture.contains(resip::Log::Info,
                                 "Some other error (104): Connection reset by peer"));
   Transport::error(EBADF);
   EXPECT_TRUE(mCapture.contains("fd is not a valid file descriptor or is not open for reading : "));
}

}  // namespace
