// Transmission over real loopback UDP and TCP transports: transport choice for requests
// and responses, Via/Contact completion, the lost-TCP-connection port rule, failures.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/Security.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/TcpTransport.h"
#include "resip/stack/TransportFailure.h"
#include "resip/stack/TransportSelector.h"
#include "resip/stack/ValueHeaders.h"
#include "resip/stack/Via.h"
#include "rutil/DataStream.h"
#include "rutil/DnsStub.h"
#include "DnsTestSupport.h"
#include "TransportTestUtil.h"
#include "tests/support/TempDir.h"

using namespace resip;
using namespace transporttest;

namespace
{

class TransportSelectorTest : public TransportFixture
{
protected:
   void SetUp() override
   {
      TransportFixture::SetUp();
      // The stub has to exist before the selector, which is constructed on it. The fake backend
      // stands in for real DNS queries.
      mStub = std::make_unique<DnsStub>(std::unique_ptr<DnsBackend>(new FakeDnsBackend));
      mSel = std::make_unique<TransportSelector>(mStateFifo, nullptr, *mStub, mCompression);
   }
   void TearDown() override
   {
      // The selector goes first, so that anything its destruction leaves in the state fifo is
      // freed by the drain after it.
      mSel.reset();
      drainFailures();
      TransportFixture::TearDown();
   }

   Transport* addUdp(const char* ifname = "lo")
   {
      auto t = makeUdp();
      t->setInterfaceName(ifname);
      Transport* raw = t.get();
      mSel->addTransport(std::move(t), true);
      return raw;
   }
   Transport* addTcp(const char* ifname = "lo", bool ipsec = false)
   {
      // Port 0 lets the system pick a free port, so tests learn the number from port() afterwards.
      auto t = std::make_unique<TcpTransport>(mRxFifo, 0, V4, "127.0.0.1", nullptr, mCompression);
      // Interface name and IPsec flag are set before registration, so the selector never holds the
      // transport without them. The flag only marks the transport; no security association is set
      // up here.
      t->setInterfaceName(ifname);
      t->setIPSecEnabled(ipsec);
      Transport* raw = t.get();
      mSel->addTransport(std::move(t), true);
      return raw;
   }

   static std::unique_ptr<SipMessage> parse(const std::string& text)
   {
      std::unique_ptr<SipMessage> msg(SipMessage::make(Data(text)));
      // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns a
      // value.
      EXPECT_TRUE(msg);
      return msg;
   }
   static std::unique_ptr<SipMessage> request(const std::string& via,
                                              const std::string& extra = "")
   {
      return parse(crlf("REGISTER sip:ims.test SIP/2.0\n"
                        "Via: SIP/2.0/" + via + ";branch=z9hG4bKsel1\n"
                        "Max-Forwards: 70\n"
                        "To: <sip:alice@ims.test>\n"
                        "From: <sip:alice@ims.test>;tag=f1\n"
                        "Call-ID: sel-1\n"
                        "CSeq: 1 REGISTER\n" + extra + "Content-Length: 0\n\n"));
   }
   static std::unique_ptr<SipMessage> response(const std::string& via,
                                               const std::string& extra = "")
   {
      return parse(crlf("SIP/2.0 200 OK\n"
                        "Via: SIP/2.0/" + via + ";branch=z9hG4bKsel2\n"
                        "To: <sip:alice@ims.test>;tag=t1\n"
                        "From: <sip:bob@ims.test>;tag=f2\n"
                        "Call-ID: sel-2\n"
                        "CSeq: 1 INVITE\n" + extra + "Content-Length: 0\n\n"));
   }
   // A Via whose sent-by host and transport the stack is to fill in.
   static void blankVia(SipMessage& msg, int port = 0)
   {
      // The fields are cleared on the parsed header, because the SIP grammar requires a transport
      // and a host in the text. Port 0 stands for no port.
      Via& via = msg.header(h_Vias).front();
      via.sentHost() = "";
      via.transport() = "";
      via.sentPort() = port;
   }
   static std::string topVia(SipMessage& msg)
   {
      Data out;
      {
         // The inner block ends the stream before out is read, since a DataStream flushes into its
         // Data when it is destroyed.
         DataStream ds(out);
         msg.header(h_Vias).front().encode(ds);
      }
      return out.str();
   }
   static std::string contact(SipMessage& msg, size_t i = 0)
   {
      auto it = msg.header(h_Contacts).begin();
      // The index has to be below the number of Contacts; the advance does not check it.
      std::advance(it, i);
      return it->uri().toString().str();
   }

   // The reason of the one failure posted, or -1 when none was.
   int failureReason()
   {
      // The negative wait makes an empty fifo return null at once instead of blocking. The message
      // is taken off and freed here, so a second call sees the next one, and a message of another
      // type gives -2.
      std::unique_ptr<TransactionMessage> m(mStateFifo.getNext(-1));
      if (!m) return -1;
      auto* f = dynamic_cast<TransportFailure*>(m.get());
      return f ? static_cast<int>(f->getFailureReason()) : -2;
   }
   void drainFailures()
   {
      while (TransactionMessage* m = mStateFifo.getNext(-1)) delete m;
   }

   static std::string port(const Transport* t) { return std::to_string(t->port()); }

   // Members are destroyed in reverse order, so the fifo and the stub outlive the selector built
   // on them.
   Fifo<TransactionMessage> mStateFifo;
   std::unique_ptr<DnsStub> mStub;
   std::unique_ptr<TransportSelector> mSel;
};

// Two transports of one address on different ports (the protected client and server ports of
// a security agreement): removing them in either order leaves no transport behind in the
// address lookups, and the one that stays is still found by its address.
TEST_F(TransportSelectorTest, RemovedTransportsOfOneAddressLeaveNothingBehind)
{
   // Both rounds use the fixture's selector, so the second one also depends on the first having
   // emptied it.
   for (const bool laterFirst : {true, false})
   {
      SCOPED_TRACE(laterFirst ? "later one removed first" : "first one removed first");
      Transport* first = addUdp();
      Transport* later = addUdp();
      mSel->processPendingChanges();
      ASSERT_NE(first->port(), later->port());
      Transport* gone = laterFirst ? later : first;
      Transport* kept = laterFirst ? first : later;
      // Saved beforehand, so that the comparison after the removal shows the surviving object is
      // intact.
      const int keptPort = kept->port();

      mSel->removeTransport(std::unique_ptr<Transport>(gone));
      mSel->processPendingChanges();
      // Port 0 makes the lookup ignore the port, the case in which two transports of one address
      // fall under the same key.
      Tuple anyPort("127.0.0.1", 0, UDP);
      EXPECT_EQ(mSel->findTransportBySource(anyPort, nullptr), kept);
      EXPECT_EQ(kept->port(), keptPort);
      // The sum is taken over the registered transports, so a pointer left behind by the removal
      // would be followed here.
      EXPECT_EQ(mSel->sumTransportFifoSizes(), 0);

      mSel->removeTransport(std::unique_ptr<Transport>(kept));
      mSel->processPendingChanges();
      Tuple none("127.0.0.1", 0, UDP);
      EXPECT_EQ(mSel->findTransportBySource(none, nullptr), nullptr);
      EXPECT_EQ(mSel->sumTransportFifoSizes(), 0);
   }
}

TEST_F(TransportSelectorTest, RequestTransportChoice)
{
   // The order of registration matters: udp2 comes after udp, and the last case expects the later
   // of the two when only their common address is known.
   Transport* udp = addUdp();
   Transport* tcp = addTcp();
   Transport* udp2 = addUdp();

   struct Case
   {
      const char* name;
      // A function rather than a message, so that each case builds its own and can edit it after
      // parsing.
      std::function<std::unique_ptr<SipMessage>()> msg;
      Tuple target;
      Transport* expected;
      std::string via;  // expected top Via prefix
   };
   const Tuple udpPeer("127.0.0.1", 5999, UDP);
   const Tuple tcpPeer("127.0.0.1", 5999, TCP);
   Tuple keyed = udpPeer;
   // Two UDP transports make a bare UDP destination ambiguous; the key singles out udp2.
   keyed.transportKey = udp2->getKey();
   std::vector<Case> cases = {
      {"top Via names the transport",
       [&] { return request("UDP 127.0.0.1:" + port(udp)); }, udpPeer, udp,
       "SIP/2.0/UDP 127.0.0.1:" + port(udp)},
      {"client port overrides the Via port for UDP",
       [&] {
          auto m = request("UDP 127.0.0.1:5060");
          // Only the choice of transport follows the client port. The Via keeps 5060, as the
          // expected prefix shows.
          m->setClientPort(udp2->port());
          return m;
       },
       udpPeer, udp2, "SIP/2.0/UDP 127.0.0.1:5060"},
      {"blank Via: found by destination, Via completed",
       [&] {
          auto m = request("UDP 127.0.0.1:5060");
          blankVia(*m);
          // The target is TCP although the text said UDP. With the Via blank, the only TCP
          // transport is found from the destination, and its type, address and port are written
          // into the Via.
          return m;
       },
       tcpPeer, tcp, "SIP/2.0/TCP 127.0.0.1:" + port(tcp)},
      {"blank Via: destination with a transport key",
       [&] {
          auto m = request("UDP 127.0.0.1:5060");
          blankVia(*m);
          return m;
       },
       keyed, udp2, "SIP/2.0/UDP 127.0.0.1:" + port(udp2)},
      {"blank Via, two UDP transports: the kernel's route picks the source",
       [&] {
          auto m = request("UDP 127.0.0.1:5060");
          blankVia(*m);
          return m;
       },
       udpPeer, udp2, "SIP/2.0/UDP 127.0.0.1:" + port(udp2)},
   };
   for (Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      auto msg = c.msg();
      // A copy, because transmit writes the chosen transport and key into the tuple.
      Tuple target = c.target;
      SendData copy;
      ASSERT_TRUE(mSel->transmit(msg.get(), target, &copy));
      EXPECT_EQ(target.mTransport, c.expected);
      EXPECT_EQ(target.transportKey, c.expected->getKey());
      EXPECT_EQ(target.mInterface, Data());
      // Searching backwards from position 0 can match only at the start, so this is a prefix test
      // that ignores the branch and other parameters.
      EXPECT_EQ(topVia(*msg).rfind(c.via, 0), 0u) << topVia(*msg);
      // The copy handed back carries the key too, which lets a later retransmission find the same
      // transport.
      EXPECT_EQ(copy.destination.transportKey, c.expected->getKey());
      EXPECT_NE(copy.data.find("REGISTER sip:ims.test"), Data::npos);
      EXPECT_EQ(failureReason(), -1);
   }
}

// Only a TCP transport is registered, so the UDP targets cannot be placed. Each failed send must
// return false and post one reason; where the key is checked it must end up as 0.
TEST_F(TransportSelectorTest, RequestFailures)
{
   Transport* tcp = addTcp();
   (void)tcp;
   {
      SCOPED_TRACE("flow must use an existing connection");
      auto msg = request("UDP 127.0.0.1:5060");
      blankVia(*msg);
      Tuple target("127.0.0.1", 5999, UDP);
      // The target insists on an existing connection for flow 42, and key 77 belongs to no
      // transport. The stale key is cleared and the reason is the generic one, which keeps a lost
      // flow distinct from having no transport of the type.
      target.mFlowKey = 42;
      target.mExistingConnectionOnly = true;
      target.transportKey = 77;
      EXPECT_FALSE(mSel->transmit(msg.get(), target));
      EXPECT_EQ(target.transportKey, 0u);
      EXPECT_EQ(failureReason(), TransportFailure::FailureGeneric);
   }
   {
      SCOPED_TRACE("no transport of the type");
      auto msg = request("UDP 127.0.0.1:5060");
      blankVia(*msg);
      Tuple target("127.0.0.1", 5999, UDP);
      EXPECT_FALSE(mSel->transmit(msg.get(), target));
      EXPECT_EQ(target.transportKey, 0u);
      EXPECT_EQ(failureReason(), TransportFailure::FailureNoTransport);
   }
   {
      SCOPED_TRACE("neither request nor response");
      SipMessage empty;
      Tuple target("127.0.0.1", 5999, UDP);
      EXPECT_FALSE(mSel->transmit(&empty, target));
      EXPECT_EQ(failureReason(), TransportFailure::FailureNoTransport);
   }
}

// A suspended transport makes transmit return false without posting a failure, so a caller cannot
// count on a message in the fifo after every false. Nothing may be left queued either, which
// isFinished confirms.
TEST_F(TransportSelectorTest, SuspendedTransportSendsNothingAndReportsNothing)
{
   Transport* udp = addUdp();
   udp->suspend();
   auto msg = request("UDP 127.0.0.1:" + port(udp));
   Tuple target("127.0.0.1", 5999, UDP);
   EXPECT_FALSE(mSel->transmit(msg.get(), target));
   EXPECT_EQ(failureReason(), -1);
   EXPECT_TRUE(udp->isFinished());
}

// Responses fall back on the interface name in the message. Two transports share rmnet0 and differ
// only in IPsec, so the transport that received the request decides between them.
TEST_F(TransportSelectorTest, ResponseTransportChoiceByInterfaceAndIpsec)
{
   Transport* plain = addTcp("rmnet0", false);
   Transport* secure = addTcp("rmnet0", true);
   addTcp("wlan0", false);
   // Neither the Via (the peer's) nor the destination (three TCP transports) places these.
   struct Case
   {
      const char* name;
      Transport* receivedOn;  // null: no received-from tuple
      Transport* expected;
   } cases[] = {
      {"request came in on the IPsec transport", secure, secure},
      {"request came in on the plain transport", plain, plain},
      {"no received-from: any IPsec state", nullptr, plain},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      auto msg = response("TCP 192.0.2.77:5070");
      msg->setInterfaceName("rmnet0");
      Tuple target("127.0.0.1", 5999, TCP);
      Tuple received("127.0.0.1", 5999, TCP);
      // The key is how the received-from tuple leads to the receiving transport and so to its
      // IPsec state; address and port are the same in every case.
      if (c.receivedOn) received.transportKey = c.receivedOn->getKey();
      ASSERT_TRUE(mSel->transmit(msg.get(), target, nullptr, c.receivedOn ? &received : nullptr));
      EXPECT_EQ(target.mTransport, c.expected);
      EXPECT_EQ(target.mInterface, Data("rmnet0"));
   }
   auto msg = response("TCP 192.0.2.77:5070");
   // No transport has this interface name, so even with three TCP transports registered the
   // response fails instead of leaving on another interface.
   msg->setInterfaceName("rmnet9");
   Tuple target("127.0.0.1", 5999, TCP);
   EXPECT_FALSE(mSel->transmit(msg.get(), target));
   EXPECT_EQ(failureReason(), TransportFailure::FailureNoTransport);
}

// No connection to port 4000 exists, so a new one would have to go to a port the peer listens on.
// The order is the Via port, then the transport's default server port, then 5060: 5070 wins over
// 5064, and 5064 is used once the Via port is 0. An IPsec transport leaves 4000 as it is.
TEST_F(TransportSelectorTest, ResponseToALostTcpConnection)
{
   Transport* tcp = addTcp();
   Transport* ipsec = addTcp("lo", true);
   struct Case
   {
      const char* name;
      Transport* transport;
      int viaPort;
      int pcscfPort;
      int expectedPort;
   } cases[] = {
      {"Via port", tcp, 5070, 5064, 5070},
      {"P-CSCF port when the Via has none", tcp, 0, 5064, 5064},
      {"RFC default", tcp, 0, 0, 5060},
      {"IPsec transport keeps the target port", ipsec, 5070, 5064, 4000},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      // Stored in every round because the cases share the transports and would otherwise see the
      // port of the round before.
      c.transport->mDefaultServerPort.store(c.pcscfPort);
      auto msg = response("TCP 192.0.2.77:5070");
      msg->header(h_Vias).front().sentPort() = c.viaPort;
      Tuple target("127.0.0.1", 4000, TCP);
      // The key picks the transport directly, as two TCP transports of the same address would
      // leave the destination ambiguous.
      target.transportKey = c.transport->getKey();
      ASSERT_TRUE(mSel->transmit(msg.get(), target));
      EXPECT_EQ(target.mTransport, c.transport);
      EXPECT_EQ(target.getPort(), c.expectedPort);
   }
}

// An rport without a value is filled from the target port, giving 5071, while one that already has
// a value, here 6000, must not be overwritten.
TEST_F(TransportSelectorTest, ResponseFillsRport)
{
   Transport* udp = addUdp();
   auto msg = response("UDP 127.0.0.1:5070;rport");
   Tuple target("127.0.0.1", 5071, UDP);
   ASSERT_TRUE(mSel->transmit(msg.get(), target));
   EXPECT_EQ(target.mTransport, udp);
   EXPECT_NE(topVia(*msg).find("rport=5071"), std::string::npos) << topVia(*msg);

   auto kept = response("UDP 127.0.0.1:5070;rport=6000");
   Tuple target2("127.0.0.1", 5071, UDP);
   ASSERT_TRUE(mSel->transmit(kept.get(), target2));
   EXPECT_NE(topVia(*kept).find("rport=6000"), std::string::npos) << topVia(*kept);
}

// An empty host is filled with the source address and port of the sending transport. Contact also
// gains a transport parameter over TCP, but not over UDP and not when it carries gr. This applies
// to a single Contact; with two, even addTransport stays as written.
TEST_F(TransportSelectorTest, ContactAndOtherAddressHeadersCompleted)
{
   Transport* udp = addUdp();
   Transport* tcp = addTcp();
   struct Case
   {
      const char* name;
      Transport* via;  // transport the top Via names
      std::string contacts;
      // May be empty. The loop tests it first, because calling an empty std::function throws.
      std::function<void(SipMessage&)> edit;
      std::string expectedFirst;
   };
   std::vector<Case> cases = {
      {"empty host over TCP gains address, port and transport", tcp,
       "Contact: <sip:alice@placeholder>\n",
       [](SipMessage& m) { m.header(h_Contacts).front().uri().host() = ""; },
       "sip:alice@127.0.0.1:" + port(tcp) + ";transport=tcp"},
      {"empty host with gr keeps without transport", tcp,
       "Contact: <sip:alice@placeholder;gr>\n",
       [](SipMessage& m) { m.header(h_Contacts).front().uri().host() = ""; },
       "sip:alice@127.0.0.1:" + port(tcp) + ";gr"},
      {"empty host over UDP: no transport parameter", udp,
       "Contact: <sip:alice@placeholder>\n",
       [](SipMessage& m) { m.header(h_Contacts).front().uri().host() = ""; },
       "sip:alice@127.0.0.1:" + port(udp)},
      {"addTransport becomes the target's transport", tcp,
       "Contact: <sip:alice@192.0.2.1:5060;addTransport>\n", nullptr,
       "sip:alice@192.0.2.1:5060;transport=tcp"},
      {"two Contacts stay as they are", tcp,
       "Contact: <sip:alice@192.0.2.1;addTransport>, <sip:alice@192.0.2.2>\n", nullptr,
       "sip:alice@192.0.2.1;addTransport"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      const char* type = c.via == tcp ? "TCP" : "UDP";
      auto msg = request(std::string(type) + " 127.0.0.1:" + port(c.via), c.contacts);
      if (c.edit) c.edit(*msg);
      Tuple target("127.0.0.1", 5999, c.via->transport());
      ASSERT_TRUE(mSel->transmit(msg.get(), target));
      EXPECT_EQ(contact(*msg), c.expectedFirst);
   }

   // Record-Route and Referred-By with an empty host take the source as well.
   auto msg = request("TCP 127.0.0.1:" + port(tcp),
                      "Record-Route: <sip:placeholder;lr>\nReferred-By: <sip:bob@placeholder>\n");
   // Record-Route ends up with address, port and transport=tcp, whereas Referred-By gets address
   // and port only.
   msg->header(h_RecordRoutes).front().uri().host() = "";
   msg->header(h_ReferredBy).uri().host() = "";
   Tuple target("127.0.0.1", 5999, TCP);
   ASSERT_TRUE(mSel->transmit(msg.get(), target));
   EXPECT_EQ(msg->header(h_RecordRoutes).front().uri().toString(),
             Data("sip:127.0.0.1:" + port(tcp) + ";lr;transport=tcp"));
   EXPECT_EQ(msg->header(h_ReferredBy).uri().toString(), Data("sip:bob@127.0.0.1:" + port(tcp)));
}

TEST_F(TransportSelectorTest, UdpRequestReachesThePeerAndAverageSizeMoves)
{
   Transport* udp = addUdp();
   RawUdp peer;
   auto msg = request("UDP 127.0.0.1:5060");
   blankVia(*msg);
   Tuple target = peer.tuple();
   SendData copy;
   ASSERT_TRUE(mSel->transmit(msg.get(), target, &copy));
   // The average starts at 1024 and each message counts for 1/256, with 128 added for rounding. A
   // message of 500 bytes gives (261120 + 500 + 128) / 256, which is 1022 in integer division.
   EXPECT_EQ(mSel->averageEncodedSize(), (1024u * 255 + copy.data.size() + 128) / 256);
   // transmit only queues the bytes; the transport has to be pumped before the peer can receive
   // them.
   ASSERT_TRUE(pumpUntilSent(*udp));
   auto got = peer.receive();
   ASSERT_TRUE(got);
   EXPECT_EQ(*got, copy.data.str());
   EXPECT_NE(got->find("Via: SIP/2.0/UDP 127.0.0.1:" + port(udp) + ";branch=z9hG4bKsel1"),
             std::string::npos)
      << *got;

   // A retransmission goes out through the same transport.
   mSel->retransmit(copy);
   ASSERT_TRUE(pumpUntilSent(*udp));
   auto again = peer.receive();
   ASSERT_TRUE(again);
   EXPECT_EQ(*again, *got);
}

// Starting above the message size, the average may only fall. While it exceeds size plus 128,
// integer division lowers it by at least one per message, so 2000 rounds are more than enough from
// 1024. For 400 bytes, 529 gives 135423 / 256 = 528, and 528 gives exactly 528 again.
TEST_F(TransportSelectorTest, AverageEncodedSizeSettlesAboveTheMessageSize)
{
   Transport* udp = addUdp();
   unsigned int previous = mSel->averageEncodedSize();
   size_t size = 0;
   for (int i = 0; i < 2000; ++i)
   {
      auto msg = request("UDP 127.0.0.1:" + port(udp));
      Tuple target("127.0.0.1", 5999, UDP);
      SendData copy;
      ASSERT_TRUE(mSel->transmit(msg.get(), target, &copy));
      size = copy.data.size();
      EXPECT_LE(mSel->averageEncodedSize(), previous);
      previous = mSel->averageEncodedSize();
   }
   // The integer formula stops where the average is the size plus 128.
   EXPECT_EQ(mSel->averageEncodedSize(), size + 128);
}

TEST_F(TransportSelectorTest, FlowCommandsGoToTheTransportOfTheFlow)
{
   Transport* tcp = addTcp();
   // The flow carries no key, so it is matched by type and version, which works because only one
   // TCP transport exists. Each of the two commands is queued there as one fifo entry.
   Tuple flow("127.0.0.1", 5999, TCP);
   mSel->closeConnection(flow);
   mSel->enableFlowTimer(flow);
   EXPECT_EQ(tcp->getFifoSize(), 2u);
   Tuple none("127.0.0.1", 5999, UDP);
   mSel->terminateFlow(none);  // no transport: nothing happens
}

}  // namespace

namespace
{

// The URI to resolve is taken in this order: a forced target, the first Route, the Request-URI.
// The hosts are numeric, so the results follow from the URI itself, with 5060 supplied where it
// gives no port.
TEST_F(TransportSelectorTest, DnsResolveUsesForcedTargetRouteOrRequestUri)
{
   addUdp();
   struct Case
   {
      const char* name;
      const char* extra;
      bool forced;
      const char* first;  // first resolved target
   } cases[] = {
      {"Request-URI", "", false, "192.0.2.1:5060 UDP"},
      {"first Route becomes the forced target", "Route: <sip:192.0.2.9:5080;lr>\n", false,
       "192.0.2.9:5080 UDP"},
      {"forced target", "", true, "192.0.2.7:5090 UDP"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      auto msg = parse(crlf(std::string("OPTIONS sip:192.0.2.1 SIP/2.0\n"
                                        "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKdns\n"
                                        "To: <sip:a@ims.test>\nFrom: <sip:b@ims.test>;tag=1\n"
                                        "Call-ID: dns-1\nCSeq: 1 OPTIONS\n") +
                            c.extra + "Content-Length: 0\n\n"));
      if (c.forced) msg->setForceTarget(Uri(Data("sip:192.0.2.7:5090")));
      dnstest::RecordingHandler handler;
      DnsResult* result = mSel->createDnsResult(&handler);
      mSel->dnsResolve(result, msg.get());
      if (std::string(c.extra).find("Route") != std::string::npos)
      {
         // The Route is also recorded in the message as its forced target, with its parameters
         // kept.
         EXPECT_EQ(msg->getForceTarget().toString(), Data("sip:192.0.2.9:5080;lr"));
      }
      // The callback runs the stub's timers only if one is due now, and its result tells drain
      // whether it did any work.
      const auto got = dnstest::drain(result, [this] {
         if (mStub->getTimeTillNextProcessMS() != 0) return false;
         mStub->processTimers();
         return true;
      });
      // Must stop the test on an empty list, since front() on an empty vector is undefined.
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got.front(), c.first);
      result->destroy();
   }

   // Responses are not resolved.
   auto rsp = response("UDP 127.0.0.1:5070");
   dnstest::RecordingHandler handler;
   DnsResult* result = mSel->createDnsResult(&handler);
   // For a response the call only logs an error, but the result object was still created and has
   // to be destroyed.
   mSel->dnsResolve(result, rsp.get());
   EXPECT_TRUE(mCapture.contains(Log::Err, "unimplemented response dns"));
   result->destroy();
}

}  // namespace

namespace
{

TEST_F(TransportSelectorTest, IdentityThatCannotBeComputedIsDroppedAndTheMessageSent)
{
   // Declared before the Security object that uses it, so the directory is removed only after that
   // object is gone.
   zeltest::TempDir dir;
   Security security{Data(dir.path())};
   // A separate selector, since the fixture's is built with a null Security.
   TransportSelector sel(mStateFifo, &security, *mStub, mCompression);
   auto udp = makeUdp();
   Transport* raw = udp.get();
   sel.addTransport(std::move(udp), true);
   auto msg = request("UDP 127.0.0.1:" + port(raw),
                      "Identity: \"\"\nIdentity-Info: <https://ims.test/cert>;alg=rsa-sha1\n");
   msg->header(h_Identity).value() = "";
   Tuple target("127.0.0.1", 5999, UDP);
   EXPECT_TRUE(sel.transmit(msg.get(), target));
   // The failure is logged, and both Identity and Identity-Info are dropped together. The request
   // still goes out, and no failure is posted that would end its transaction.
   EXPECT_TRUE(mCapture.contains("Couldn't add identity header: "));
   EXPECT_FALSE(msg->exists(h_Identity));
   EXPECT_FALSE(msg->exists(h_IdentityInfo));
   EXPECT_EQ(failureReason(), -1);
}

// Transports of one address on several ports, removed in any order: the source lookup that
// ignores the port never returns a removed one.
TEST_F(TransportSelectorTest, RemovedTransportLeavesNoEntryUnderItsAddress)
{
   // Each row lists indexes in order of removal: newest first, oldest first, and starting from the
   // middle.
   const int orders[][3] = {{2, 1, 0}, {0, 1, 2}, {1, 2, 0}};
   for (const auto& order : orders)
   {
      SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
      Transport* udp[3] = {addUdp(), addUdp(), addUdp()};
      // Holds pointers only for comparison. Erasing udp[i] after its removal uses the pointer's
      // value and never touches the deleted object.
      std::set<Transport*> live(std::begin(udp), std::end(udp));
      for (int i : order)
      {
         mSel->removeTransport(std::unique_ptr<Transport>(udp[i]));
         live.erase(udp[i]);
         Tuple source("127.0.0.1", 0, UDP);
         Transport* found = mSel->findTransportBySource(source, nullptr);
         // Null is accepted here; the rule tested is only that a result must still be registered.
         // After the third removal the set is empty, so any result at all would fail.
         if (found)
         {
            EXPECT_EQ(live.count(found), 1u) << "a removed transport was found";
         }
      }
   }
}

}  // namespace
