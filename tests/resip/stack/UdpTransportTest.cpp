/*
 * Exercises the UDP SIP transport over real loopback sockets, checking what it hands up, what it
 * drops or answers by itself, and how it reports datagrams it could not send. Most tests build
 * transports with makeUdp, let a raw peer socket or a second transport exchange datagrams with
 * them, and pump by hand. Received messages and send failures both come up through the fixture's
 * mRxFifo, while log lines gather in mCapture. Sending takes two steps: send() queues a record,
 * and a later pump puts it on the wire. Socket options go through a journalled seam that can also
 * be told to refuse them.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/KeepAliveMessage.h"
#include "resip/stack/ReservedSources.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/TransportFailure.h"
#include "resip/stack/UdpTransport.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/FdPoll.h"
#include "rutil/Stun.h"
#include "tests/resip/stack/TransportTestUtil.h"
#include "tests/support/Wait.h"

namespace
{

using namespace transporttest;
using resip::SipMessage;
using resip::TransportFailure;
using resip::Tuple;
using resip::UdpTransport;
namespace sockopt = platform::net::sockopt;

// Adds SIP-aware helpers to the shared transport fixture. They all read mRxFifo, so a message left
// there by one step of a test would be picked up by the next.
class UdpTransportTest : public TransportFixture
{
protected:
   // Pumps until something reaches the fifo and returns it if it is a SIP message. A null result
   // means either that nothing came or that something else did, such as a TransportFailure; that
   // other message is deleted here, so a test expecting a failure calls pumpForMessage itself.
   std::unique_ptr<SipMessage> receiveSip(UdpTransport& transport)
   {
      std::unique_ptr<resip::TransactionMessage> m = pumpForMessage(transport, mRxFifo);
      if (!m) return nullptr;
      auto* sip = dynamic_cast<SipMessage*>(m.get());
      if (sip == nullptr) return nullptr;
      // Ownership moves from the base pointer to the derived one. Without the release both
      // unique_ptrs would delete the same message.
      m.release();
      return std::unique_ptr<SipMessage>(sip);
   }

   // Pumps for a while and checks nothing reached the transaction fifo.
   void expectNothingHandedUp(UdpTransport& transport)
   {
      EXPECT_EQ(pumpForMessage(transport, mRxFifo, kQuiet), nullptr);
   }

   // Writes the message back to wire form, so tests can compare it with the bytes sent or look for
   // text that must not have been added.
   static std::string encoded(const SipMessage& msg)
   {
      std::ostringstream out;
      msg.encode(out);
      return out.str();
   }
};

// Two transports on loopback, each sending a request to the other.
class UdpRoundTrip : public UdpTransportTest, public ::testing::WithParamInterface<resip::IpVersion>
{
};

// Alice sends and bob receives. The sent-by carries alice's real address and port, so the test
// covers the case in which the Via is left as it was.
TEST_P(UdpRoundTrip, RequestSentByOneTransportArrivesAtTheOtherStamped)
{
   auto alice = makeUdp(GetParam());
   auto bob = makeUdp(GetParam());
   ASSERT_NE(alice->port(), 0);
   ASSERT_NE(alice->port(), bob->port());
   // The two keys differ so that the check on transportKey below can tell whose key ends up in the
   // source tuple: it is 4, the receiver's, and not alice's 3.
   alice->setKey(3);
   bob->setKey(4);
   bob->setInterfaceName("lo");

   const std::string sentBy = GetParam() == resip::V6 ? "[::1]:" : "127.0.0.1:";
   const std::string wire = invite(sentBy + std::to_string(alice->port()));
   Tuple dest = bob->getTuple();
   alice->send(resip::Transport::makeSendData(dest, wire, "tid-1", ""));
   // send() has merely queued the record; bob has nothing to read until alice has been pumped.
   ASSERT_TRUE(pumpUntilSent(*alice));

   std::unique_ptr<SipMessage> msg = receiveSip(*bob);
   ASSERT_NE(msg, nullptr);
   EXPECT_TRUE(msg->isRequest());
   EXPECT_TRUE(msg->isExternal());
   EXPECT_EQ(msg->getReceivedTransport(), bob.get());
   EXPECT_EQ(msg->header(resip::h_RequestLine).method(), resip::INVITE);
   EXPECT_EQ(msg->header(resip::h_CallID).value(), "a84b4c76e66710");
   EXPECT_EQ(msg->getInterfaceName(), "lo");

   const Tuple& source = msg->getSource();
   EXPECT_EQ(source.getPort(), alice->port());
   EXPECT_EQ(source.getType(), resip::UDP);
   // The source tuple mixes both ends: address and port are the sender's, while the transport, its
   // key and the flow key, which is the socket descriptor, are the receiver's.
   EXPECT_EQ(source.mTransport, bob.get());
   EXPECT_EQ(source.transportKey, 4u);
   EXPECT_EQ(source.mFlowKey, static_cast<uint32_t>(bob->getSocketDescriptor()));
   EXPECT_EQ(source.ipVersion(), GetParam());

   // The sent-by is the literal source address: nothing is stamped.
   const resip::Via& via = msg->header(resip::h_Vias).front();
   EXPECT_FALSE(via.exists(resip::p_received));
   EXPECT_EQ(bob->getStats().rxTransactionMsg, 1u);
   EXPECT_EQ(alice->getStats().txMsg, 1u);
   EXPECT_EQ(alice->getStats().txFail, 0u);
}

// The lambda gives each instance a readable suffix, V4 or V6, in place of gtest's running index.
INSTANTIATE_TEST_SUITE_P(Versions, UdpRoundTrip, ::testing::Values(resip::V4, resip::V6),
                         [](const auto& info) { return info.param == resip::V4 ? "V4" : "V6"; });

TEST_F(UdpTransportTest, ResponseTravelsBackAndIsNotStamped)
{
   auto bob = makeUdp();
   RawUdp peer;
   peer.sendTo(bob->getTuple(), response(180));
   std::unique_ptr<SipMessage> msg = receiveSip(*bob);
   ASSERT_NE(msg, nullptr);
   EXPECT_TRUE(msg->isResponse());
   EXPECT_EQ(msg->header(resip::h_StatusLine).statusCode(), 180);
   EXPECT_FALSE(msg->header(resip::h_Vias).front().exists(resip::p_received));
}

// One row of the sent-by table: the host text put into the Via, and whether a received parameter
// is expected to be added to it.
struct StampCase
{
   const char* name;
   std::string sentBy;
   bool stamped;
};

TEST_F(UdpTransportTest, ReceivedParameterFollowsTheSentByRule)
{
   const std::vector<StampCase> cases = {
      {"literal source address", "127.0.0.1:5070", false},
      {"literal source without port", "127.0.0.1", false},
      {"host name", "alice.example.com:5070", true},
      {"other address", "127.0.0.2:5070", true},
   };
   auto bob = makeUdp();
   RawUdp peer;
   for (const StampCase& c : cases)
   {
      // Names the row in the failure output, since all rows run through the same assertions.
      SCOPED_TRACE(c.name);
      peer.sendTo(bob->getTuple(), invite(c.sentBy));
      std::unique_ptr<SipMessage> msg = receiveSip(*bob);
      ASSERT_NE(msg, nullptr);
      resip::Via& via = msg->header(resip::h_Vias).front();
      ASSERT_EQ(via.exists(resip::p_received), c.stamped);
      if (c.stamped)
      {
         EXPECT_EQ(via.param(resip::p_received), "127.0.0.1");
      }
      // rport stays exactly as it arrived: present, without a value.
      ASSERT_TRUE(via.exists(resip::p_rport));
      EXPECT_FALSE(via.param(resip::p_rport).hasValue());
      EXPECT_EQ(encoded(*msg).find("rport="), std::string::npos);
   }
}

// The sent-by spells out in full what is usually written ::1. A plain text comparison with the
// source would see a difference and stamp it, so this pins down that addresses are compared by
// value.
TEST_F(UdpTransportTest, IPv6SentByWrittenDifferentlyButNamingTheSourceIsNotStamped)
{
   auto bob = makeUdp(resip::V6);
   RawUdp peer(resip::V6);
   peer.sendTo(bob->getTuple(), invite("[0:0:0:0:0:0:0:1]:5070"));
   std::unique_ptr<SipMessage> msg = receiveSip(*bob);
   ASSERT_NE(msg, nullptr);
   EXPECT_FALSE(msg->header(resip::h_Vias).front().exists(resip::p_received));
}

TEST_F(UdpTransportTest, KeepAliveDatagramIsCountedAndDropped)
{
   auto bob = makeUdp();
   RawUdp peer;
   peer.sendTo(bob->getTuple(), "\r\n\r\n");
   // A dropped keep-alive puts nothing in the fifo, so the receive counter is what shows that the
   // datagram has been read.
   ASSERT_TRUE(zeltest::WaitUntil([&] {
      pump(*bob);
      return bob->getStats().rxKeepAlive == 1;
   }));
   EXPECT_TRUE(mCapture.contains(resip::Log::Info, "Throwing away incoming firewall keep-alive"));
   expectNothingHandedUp(*bob);
   // Nothing is answered over UDP.
   EXPECT_FALSE(peer.receive(kQuiet).has_value());

   // Five bytes starting with a keep-alive are SIP to the scanner, which rejects them.
   peer.sendTo(bob->getTuple(), "\r\n\r\nx");
   expectNothingHandedUp(*bob);
   // Still 1 after the second datagram: the match is on the whole datagram and not on its first
   // four bytes.
   EXPECT_EQ(bob->getStats().rxKeepAlive, 1u);
   EXPECT_TRUE(
      mCapture.contains("Scanner rejecting datagram as unparsable / fragmented from "));
}

// Sends the encoded message to a raw socket, to see its exact bytes, and to another transport, to
// see that the receiving side recognises them as a keep-alive.
TEST_F(UdpTransportTest, KeepAliveMessageEncodesToExactlyTheFourBytesOnTheWire)
{
   auto alice = makeUdp();
   auto bob = makeUdp();
   RawUdp peer;
   // clone() returns a raw pointer that the caller owns, hence the unique_ptr. Encoding the clone
   // checks that the copy still writes a keep-alive.
   std::unique_ptr<resip::KeepAliveMessage> ping(resip::KeepAliveMessage().clone());
   std::ostringstream wire;
   ping->encode(wire);
   alice->send(resip::Transport::makeSendData(peer.tuple(), wire.str(), "", ""));
   alice->send(resip::Transport::makeSendData(bob->getTuple(), wire.str(), "", ""));
   ASSERT_TRUE(pumpUntilSent(*alice));
   EXPECT_EQ(peer.receive(), "\r\n\r\n");
   ASSERT_TRUE(zeltest::WaitUntil([&] {
      pump(*bob);
      return bob->getStats().rxKeepAlive == 1;
   }));
   expectNothingHandedUp(*bob);
}

TEST_F(UdpTransportTest, DatagramOfBufferSizeIsDroppedAndTwoBytesLessIsProcessed)
{
   auto bob = makeUdp();
   RawUdp peer;
   // Builds an INVITE of exactly total bytes by cutting off the empty-body ending and appending a
   // body of x characters. The fixed part is measured with a four-digit placeholder, so the result
   // is exact as long as the body is between 1000 and 9999 bytes. If the headers took 300 bytes, a
   // total of 8190 would leave 7890, which has four digits.
   auto padded = [](size_t total) {
      std::string head = invite("127.0.0.1:5070", ";rport", "Call-ID: big\n");
      // Replace the empty body announcement by a body filling the datagram.
      const std::string marker = "Content-Length: 0\r\n\r\n";
      head.erase(head.find(marker));
      const size_t fixed = head.size() + std::string("Content-Length: 0000\r\n\r\n").size();
      const size_t body = total - fixed;
      return head + "Content-Length: " + std::to_string(body) + "\r\n\r\n" +
             std::string(body, 'x');
   };
   const std::string tooLong = padded(8191);
   const std::string longest = padded(8190);
   // Guards the helper's four-digit assumption. The test is about a single byte of difference, so
   // a wrong size here would make the results below meaningless.
   ASSERT_EQ(tooLong.size(), 8191u);
   ASSERT_EQ(longest.size(), 8190u);

   peer.sendTo(bob->getTuple(), tooLong);
   expectNothingHandedUp(*bob);
   EXPECT_TRUE(mCapture.contains(resip::Log::Info, "Datagram exceeded max length 8192"));

   peer.sendTo(bob->getTuple(), longest);
   std::unique_ptr<SipMessage> msg = receiveSip(*bob);
   ASSERT_NE(msg, nullptr);
   EXPECT_EQ(msg->header(resip::h_CallID).value(), "big");
   // The body must be everything after the blank line: 8190 less the header block and the four
   // bytes that end it. A shorter length would mean that the datagram had been cut.
   EXPECT_EQ(msg->getRawBody().getLength(), 8190u - (longest.find("\r\n\r\n") + 4));
}

// Each message keeps its own bytes, short ones inside the message itself and longer ones
// in a buffer of their own; the datagrams after it, read into the same receive buffer, do
// not touch what it reads.
TEST_F(UdpTransportTest, MessagesKeepTheirBytesWhileLaterDatagramsArrive)
{
   // Like the padding helper above, but for bodies of one to four digits. Total must exceed the
   // header size, since the subtraction is unsigned and would wrap.
   auto sized = [](size_t total, const std::string& callId, char fill) {
      std::string head = invite("127.0.0.1:5070", ";rport", "Call-ID: " + callId + "\n");
      const std::string marker = "Content-Length: 0\r\n\r\n";
      head.erase(head.find(marker));
      // The body's length as its count of digits allows.
      const size_t fixed = head.size() + std::string("Content-Length: \r\n\r\n").size();
      size_t body = 0;
      // The digits of Content-Length count towards the total, so the loop looks for a length that
      // agrees with its own digit count. If 111 bytes were left, one digit gives 110 and two give
      // 109, neither matching; three give 108, which does. A few totals have no solution: with 11
      // left, one digit gives 10 and two give 9. The size assertion after the call catches such a
      // case.
      for (size_t digits = 1; digits <= 4; ++digits)
      {
         body = total - fixed - digits;
         if (std::to_string(body).size() == digits) break;
      }
      return head + "Content-Length: " + std::to_string(body) + "\r\n\r\n" +
             std::string(body, fill);
   };
   // The sizes fall just below, at and just above 512, with smaller and larger ones around them,
   // up to 8190, the longest datagram the transport accepts.
   const std::vector<size_t> sizes = {300, 511, 512, 513, 2000, 8190};
   auto bob = makeUdp();
   RawUdp peer;
   std::vector<std::string> sent;
   std::vector<std::unique_ptr<SipMessage>> received;
   for (size_t i = 0; i < sizes.size(); ++i)
   {
      // Each message has its own Call-ID and its own fill letter, from a to f, so bytes
      // overwritten by a later datagram show up as another message's content.
      sent.push_back(sized(sizes[i], "keep-" + std::to_string(i), static_cast<char>('a' + i)));
      ASSERT_EQ(sent.back().size(), sizes[i]);
      peer.sendTo(bob->getTuple(), sent.back());
      // The messages are kept until all six datagrams have been read. Checking each one straight
      // after its arrival would not reveal a message that still points into the shared receive
      // buffer.
      received.push_back(receiveSip(*bob));
      ASSERT_NE(received.back(), nullptr);
   }
   for (size_t i = 0; i < sizes.size(); ++i)
   {
      SCOPED_TRACE(sizes[i]);
      const SipMessage& msg = *received[i];
      EXPECT_EQ(msg.header(resip::h_CallID).value(), "keep-" + std::to_string(i));
      EXPECT_EQ(msg.header(resip::h_Vias).front().param(resip::p_branch).getTransactionId(),
                "776asdhds");
      EXPECT_EQ(msg.header(resip::h_From).param(resip::p_tag), "1928301774");
      const std::string body = sent[i].substr(sent[i].find("\r\n\r\n") + 4);
      EXPECT_EQ(std::string(msg.getRawBody().getBuffer(), msg.getRawBody().getLength()), body);
      // Compares the whole message byte for byte, which works because the sent-by matches the
      // source and so no received parameter is added.
      EXPECT_EQ(encoded(msg), sent[i]);
   }
}

// While a source is reserved (a P-CSCF), the others together fill at most 3/4 of the bound:
// its datagram is still taken however many they sent.
TEST_F(UdpTransportTest, ReservedSourceIsTakenWhileOthersFillTheInFlightBound)
{
   resip::Log::initialize(resip::Log::OnlyExternal, resip::Log::Info, "test", nullptr, &mCapture);
   auto bob = makeUdp();
   auto reserved = std::make_shared<resip::ReservedSources>();
   reserved->set({Tuple("127.0.0.1", 0, resip::V4, resip::UDP)}, 16);
   bob->setReservedSources(reserved);
   RawUdp stranger(resip::V4, "127.0.0.2");
   RawUdp pcscf(resip::V4, "127.0.0.1");
   const std::shared_ptr<resip::ReceiveAccount> account = bob->receiveAccount();
   // An estimate of what one waiting message costs: the message object plus its bytes on the wire.
   // The Call-IDs used below differ a little in length, so the checks built on it leave some
   // slack.
   const size_t charge = sizeof(SipMessage) + invite().size();
   // Twice as many messages as the bound can hold, plus one. If the bound were worth 100 charges,
   // this would be 201 datagrams, of which the stranger could have about 75 accepted.
   const int count = static_cast<int>(2 * UdpTransport::InFlightBytes / charge) + 1;
   for (int i = 0; i < count; ++i)
   {
      const std::string callId = "Call-ID: flood-" + std::to_string(i) + "\n";
      stranger.sendTo(bob->getTuple(), invite("127.0.0.2:5070", ";rport", callId));
      // Waits after every eighth datagram, and after the last, until all sent so far have been
      // read. Otherwise the kernel could discard some when its socket buffer filled, and rxMsg
      // would not reach the expected number.
      if (i % 8 == 7 || i + 1 == count)
      {
         ASSERT_TRUE(zeltest::WaitUntil([&] {
            pump(*bob, 1);
            // rxMsg counts datagrams read, including those then dropped for lack of room;
            // rxDropped counts the latter.
            return bob->getStats().rxMsg == static_cast<unsigned>(i + 1);
         }));
      }
   }
   // The stranger's share is three quarters of the bound, with one message of slack.
   EXPECT_LE(account->bytes(), UdpTransport::InFlightBytes / 4 * 3 + charge);
   const unsigned dropped = bob->getStats().rxDropped;
   // A cautious lower limit. In the example of 201 datagrams it asks for 67 drops, where about 126
   // would be expected.
   EXPECT_GE(dropped, static_cast<unsigned>(count / 3));
   const size_t waiting = account->messages();

   pcscf.sendTo(bob->getTuple(), invite("127.0.0.1:5070", ";rport", "Call-ID: pcscf\n"));
   ASSERT_TRUE(zeltest::WaitUntil([&] {
      pump(*bob, 1);
      return bob->getStats().rxMsg == static_cast<unsigned>(count + 1);
   }));
   EXPECT_EQ(bob->getStats().rxDropped, dropped);
   // Nothing has been taken from the fifo in between, so the reserved source's message must add
   // exactly one to those waiting.
   EXPECT_EQ(account->messages(), waiting + 1);
}

// With no reserved source set, a single sender may use the whole bound. The test fills it without
// consuming, checks the drops, then empties the fifo and sees that receiving starts again.
TEST_F(UdpTransportTest, DatagramsPastTheInFlightBoundAreDroppedUntilMessagesAreConsumed)
{
   // Debug lines for each datagram would dwarf what is measured.
   resip::Log::initialize(resip::Log::OnlyExternal, resip::Log::Info, "test", nullptr, &mCapture);
   auto bob = makeUdp();
   RawUdp peer;
   const std::shared_ptr<resip::ReceiveAccount> account = bob->receiveAccount();
   const size_t charge = sizeof(SipMessage) + invite().size();
   // Enough datagrams for twice the bound, nothing consumed; sent a few at a time so that
   // the socket's own buffer drops none.
   const int count = static_cast<int>(2 * UdpTransport::InFlightBytes / charge) + 1;
   for (int i = 0; i < count; ++i)
   {
      peer.sendTo(bob->getTuple(),
                  invite("127.0.0.1:5070", ";rport", "Call-ID: flood-" + std::to_string(i) + "\n"));
      if (i % 8 == 7)
      {
         ASSERT_TRUE(zeltest::WaitUntil([&] {
            pump(*bob, 1);
            return bob->getStats().rxMsg == static_cast<unsigned>(i + 1);
         }));
      }
   }
   // The loop waits only on full groups of eight, so up to seven datagrams may still be unread
   // here.
   ASSERT_TRUE(zeltest::WaitUntil([&] {
      pump(*bob, 1);
      return bob->getStats().rxMsg == static_cast<unsigned>(count);
   }));
   EXPECT_LE(account->bytes(), UdpTransport::InFlightBytes + charge);
   EXPECT_GE(bob->getStats().rxDropped, static_cast<unsigned>(count / 3));
   // Each accepted message is charged once and sits in the fifo; dropped ones leave no trace in
   // either number.
   EXPECT_EQ(account->messages(), mRxFifo.size());
   // Logged now and then, not once per datagram.
   const size_t lines = mCapture.count(resip::Log::Warning, "before it unread");
   EXPECT_GE(lines, 1u);
   EXPECT_LT(lines, 10u);

   // Once the library has consumed them, datagrams are taken again.
   while (resip::TransactionMessage* m = mRxFifo.getNext(-1)) delete m;
   // Deleting a message gives its charge back, so the account returns to zero once the last one is
   // gone. A charge that was not returned would shrink the room for later datagrams for good.
   EXPECT_EQ(0u, account->bytes());
   EXPECT_EQ(0u, account->messages());
   peer.sendTo(bob->getTuple(), invite("127.0.0.1:5070", ";rport", "Call-ID: after\n"));
   std::unique_ptr<SipMessage> after = receiveSip(*bob);
   ASSERT_NE(after, nullptr);
   EXPECT_EQ(after->header(resip::h_CallID).value(), "after");
   // The message has left the fifo but is still held here, and it still counts: the charge follows
   // the life of the message and not its time in the queue.
   EXPECT_EQ(1u, account->messages());
}

// Feeds in a range of broken input, one datagram at a time, to a single transport. What becomes of
// each one is left open; the firm demands are that anything handed up is a SIP message with a Via
// and that a good request still gets through at the end.
TEST_F(UdpTransportTest, MalformedDatagramsAreDroppedAndTheTransportKeepsWorking)
{
   // Rows that contain NUL bytes pass an explicit length, because a std::string built from a plain
   // literal stops at the first NUL. In the last row Content-Length announces 99999 bytes while
   // three follow.
   const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"one NUL", std::string(1, '\0')},
      {"bare CRLF", "\r\n"},
      {"text", "hello there"},
      {"start line only", "INVITE sip:bob@example.com SIP/2.0\r\n"},
      {"headers without end", crlf("INVITE sip:b@h SIP/2.0\nVia: SIP/2.0/UDP h\n")},
      {"binary", std::string("\x7f\x00\xff\x10\x80\x01\x02", 7)},
      {"truncated STUN request", std::string("\x00\x01\x00\x08\x21\x12", 6)},
      {"truncated STUN response", std::string("\x01\x01\x00\x0c", 4)},
      {"STUN request with bad length", std::string("\x00\x01\xff\xff", 4) + std::string(16, 'a')},
      {"SigComp", std::string("\xf8\x01\x02\x03", 4)},
      {"bad start line", crlf("INVITE\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\nTo: <sip:b@h>\n"
                              "From: <sip:a@h>;tag=1\nCall-ID: x\nCSeq: 1 INVITE\n\n")},
      {"garbage Via", crlf("INVITE sip:b@h SIP/2.0\nVia: ][\nTo: <sip:b@h>\n"
                           "From: <sip:a@h>;tag=1\nCall-ID: x\nCSeq: 1 INVITE\n\n")},
      {"no Via", crlf("INVITE sip:b@h SIP/2.0\nTo: <sip:b@h>\n"
                      "From: <sip:a@h>;tag=1\nCall-ID: x\nCSeq: 1 INVITE\n\n")},
      {"bad CSeq", crlf("INVITE sip:b@h SIP/2.0\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\n"
                        "To: <sip:b@h>\nFrom: <sip:a@h>;tag=1\nCall-ID: x\nCSeq: one\n\n")},
      {"method mismatch", crlf("INVITE sip:b@h SIP/2.0\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\n"
                               "To: <sip:b@h>\nFrom: <sip:a@h>;tag=1\nCall-ID: x\n"
                               "CSeq: 1 BYE\n\n")},
      {"bad status line", crlf("SIP/2.0 abc Bad\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\n"
                               "To: <sip:b@h>\nFrom: <sip:a@h>;tag=1\nCall-ID: x\n"
                               "CSeq: 1 INVITE\n\n")},
      {"body longer than Content-Length",
       crlf("OPTIONS sip:b@h SIP/2.0\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\nTo: <sip:b@h>\n"
            "From: <sip:a@h>;tag=1\nCall-ID: cl\nCSeq: 1 OPTIONS\nContent-Length: 99999\n\n"
            "abc")},
   };
   auto bob = makeUdp();
   RawUdp peer;
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.first);
      peer.sendTo(bob->getTuple(), c.second);
      // The short quiet time bounds the wait for rows that yield nothing, and a null result is
      // acceptable here.
      std::unique_ptr<resip::TransactionMessage> m = pumpForMessage(*bob, mRxFifo, kQuiet);
      // Whatever came up must be a message that passed the checks; nothing may crash.
      if (m)
      {
         auto* sip = dynamic_cast<SipMessage*>(m.get());
         ASSERT_NE(sip, nullptr);
         EXPECT_FALSE(sip->empty(resip::h_Vias));
      }
   }
   // Drain any stateless answers and check the transport still delivers.
   pumpUntilSent(*bob);
   while (peer.receive(std::chrono::milliseconds(20))) {}
   peer.sendTo(bob->getTuple(), invite("127.0.0.1:5070", ";rport", "Call-ID: after\n"));
   std::unique_ptr<SipMessage> msg = receiveSip(*bob);
   ASSERT_NE(msg, nullptr);
   EXPECT_EQ(msg->header(resip::h_CallID).value(), "after");
}

// The request line says INVITE and the CSeq says BYE. The message still has all the headers a
// response needs, so the transport answers it itself instead of passing it on.
TEST_F(UdpTransportTest, InvalidRequestIsAnswered400WithTheReasonAndNotHandedUp)
{
   auto bob = makeUdp();
   RawUdp peer;
   peer.sendTo(bob->getTuple(),
               crlf("INVITE sip:b@h SIP/2.0\nVia: SIP/2.0/UDP h;branch=z9hG4bKmm1\n"
                    "To: <sip:b@h>\nFrom: <sip:a@h>;tag=1\nCall-ID: mm\nCSeq: 17 BYE\n\n"));
   // This pump does double duty: it shows that nothing came up, and it is also what makes the
   // transport read the request and queue its answer.
   expectNothingHandedUp(*bob);
   ASSERT_TRUE(pumpUntilSent(*bob));
   std::optional<std::string> answer = peer.receive();
   ASSERT_TRUE(answer.has_value());
   // rfind with position 0 can match only at the start, so this is a prefix test; the answer
   // printed on failure shows what came instead.
   EXPECT_EQ(answer->rfind("SIP/2.0 400 Method mismatch btw Request Line and CSeq\r\n", 0), 0u)
      << *answer;
   EXPECT_NE(answer->find("branch=z9hG4bKmm1"), std::string::npos);
   EXPECT_NE(answer->find("CSeq: 17 BYE"), std::string::npos);
   // The request's To had no tag; the answer must carry one.
   EXPECT_NE(answer->find("To: <sip:b@h>;tag="), std::string::npos);
   EXPECT_TRUE(mCapture.contains("Message Failed basicCheck :"));
}

TEST_F(UdpTransportTest, RequestTooBrokenToAnswerIsDroppedSilently)
{
   auto bob = makeUdp();
   RawUdp peer;
   // No Call-ID: nothing to build an answer from.
   peer.sendTo(bob->getTuple(), invite("127.0.0.1:5070", ";rport", ""));
   expectNothingHandedUp(*bob);
   // Finished means that nothing is queued for sending, so the silence seen by the peer is not
   // just an answer still waiting for a pump.
   EXPECT_TRUE(bob->isFinished());
   EXPECT_FALSE(peer.receive(kQuiet).has_value());
   EXPECT_TRUE(mCapture.contains("Missing mandatory header fields (To, From, CSeq, Call-Id or Via)"));
   EXPECT_TRUE(mCapture.contains("Cannot make failure response to badly constructed message: "));
}

// Both messages lack a Call-ID and fail the check, but SIP does not answer an ACK or a response,
// so a logged rejection is all that may happen.
TEST_F(UdpTransportTest, InvalidAckAndInvalidResponseGetNoAnswer)
{
   auto bob = makeUdp();
   RawUdp peer;
   peer.sendTo(bob->getTuple(), invite("127.0.0.1:5070", ";rport", "", "ACK"));
   peer.sendTo(bob->getTuple(), response(200, ""));
   expectNothingHandedUp(*bob);
   expectNothingHandedUp(*bob);
   EXPECT_TRUE(bob->isFinished());
   EXPECT_FALSE(peer.receive(kQuiet).has_value());
   // One line for each of the two datagrams, which also proves that both were read and that the
   // silence is not due to a lost one.
   EXPECT_EQ(mCapture.count("Message Failed basicCheck :"), 2u);
}

// After shutdown() the transport still reads. New requests are turned away with a 503, while ACKs,
// which cannot be answered, and responses, which may belong to transactions under way, are still
// handed up.
TEST_F(UdpTransportTest, AfterShutdownRequestsAreAnswered503AndAcksAndResponsesPass)
{
   auto bob = makeUdp();
   RawUdp peer;
   bob->shutdown();
   peer.sendTo(bob->getTuple(), invite());
   expectNothingHandedUp(*bob);
   ASSERT_TRUE(pumpUntilSent(*bob));
   std::optional<std::string> answer = peer.receive();
   ASSERT_TRUE(answer.has_value());
   EXPECT_EQ(answer->rfind("SIP/2.0 503 Server has been shutdown\r\n", 0), 0u) << *answer;
   EXPECT_TRUE(mCapture.contains("Server has been shutdown, reject message with 503"));

   peer.sendTo(bob->getTuple(), invite("127.0.0.1:5070", ";rport", "Call-ID: ack\n", "ACK"));
   std::unique_ptr<SipMessage> ack = receiveSip(*bob);
   ASSERT_NE(ack, nullptr);
   EXPECT_EQ(ack->method(), resip::ACK);
   peer.sendTo(bob->getTuple(), response(486));
   std::unique_ptr<SipMessage> resp = receiveSip(*bob);
   ASSERT_NE(resp, nullptr);
   EXPECT_TRUE(resp->isResponse());
}

TEST_F(UdpTransportTest, StunBindingRequestIsAnsweredWithTheSendersAddress)
{
   auto bob = makeUdp();
   RawUdp peer;
   resip::StunMessage request;
   // The structure is zeroed first so that no attribute flag holds a stray value when the message
   // is encoded.
   std::memset(&request, 0, sizeof(request));
   resip::StunAtrString noUser;
   std::memset(&noUser, 0, sizeof(noUser));
   resip::stunBuildReqSimple(&request, noUser, false, false, 7);
   char buf[resip::STUN_MAX_MESSAGE_SIZE];
   const unsigned len = resip::stunEncodeMessage(request, buf, sizeof(buf));
   ASSERT_GT(len, 0u);
   peer.sendTo(bob->getTuple(), std::string(buf, len));

   expectNothingHandedUp(*bob);
   ASSERT_TRUE(pumpUntilSent(*bob));
   std::optional<std::string> answer = peer.receive();
   ASSERT_TRUE(answer.has_value());
   resip::StunMessage parsed;
   std::memset(&parsed, 0, sizeof(parsed));
   ASSERT_TRUE(resip::stunParseMessage(answer->data(), static_cast<unsigned>(answer->size()),
                                       parsed));
   EXPECT_EQ(parsed.msgHdr.msgType, resip::BindResponseMsg);
   // The response must repeat the request's 16-byte id, by which a STUN client matches the two.
   EXPECT_EQ(std::memcmp(parsed.msgHdr.id.octet, request.msgHdr.id.octet, 16), 0);
   ASSERT_TRUE(parsed.hasXorMappedAddress);
   const resip::StunAddress4 mapped =
      resip::stunXorAddress(parsed.xorMappedAddress.ipv4, parsed.msgHdr.id);
   EXPECT_EQ(mapped.port, peer.tuple().getPort());
   EXPECT_EQ(mapped.addr, 0x7f000001u);
   EXPECT_TRUE(mCapture.contains("Got UDP STUN keepalive. Sending response..."));
}

// Plays the STUN server by hand: takes the transport's request off a raw socket, builds the reply
// with the library's server code, and sends it back.
TEST_F(UdpTransportTest, StunTestLearnsTheMappedAddressFromTheResponse)
{
   auto bob = makeUdp();
   RawUdp server;
   Tuple learnt;
   // There is no result before a response has come in, so the later success must come from the
   // reply sent here.
   EXPECT_FALSE(bob->stunResult(learnt));
   ASSERT_TRUE(bob->stunSendTest(server.tuple()));
   ASSERT_TRUE(pumpUntilSent(*bob));
   std::optional<std::string> req = server.receive();
   ASSERT_TRUE(req.has_value());
   // A STUN header takes 20 bytes: two for the type, two for the length and 16 for the id. The two
   // bytes checked next are the type, 0x0001, a binding request.
   ASSERT_GE(req->size(), 20u);
   EXPECT_EQ(static_cast<unsigned char>((*req)[0]), 0x00);
   EXPECT_EQ(static_cast<unsigned char>((*req)[1]), 0x01);

   // The server answers with the transport's address as it saw it.
   const resip::StunAddress4 from{static_cast<uint16_t>(bob->port()), 0x7f000001u};
   const resip::StunAddress4 self{static_cast<uint16_t>(server.tuple().getPort()), 0x7f000001u};
   resip::StunMessage resp;
   std::memset(&resp, 0, sizeof(resp));
   ASSERT_TRUE(resip::stunServerProcessMsg(req->data(), static_cast<unsigned>(req->size()), from,
                                           self, self, &resp));
   char out[resip::STUN_MAX_MESSAGE_SIZE];
   const unsigned outLen = resip::stunEncodeMessage(resp, out, sizeof(out));
   server.sendTo(bob->getTuple(), std::string(out, outLen));

   // The response is consumed by the transport and does not reach the fifo, so the test polls
   // stunResult after each pump.
   ASSERT_TRUE(zeltest::WaitUntil([&] {
      pump(*bob);
      return bob->stunResult(learnt);
   }));
   EXPECT_EQ(learnt.getPort(), bob->port());
   EXPECT_EQ(Tuple::inet_ntop(learnt), "127.0.0.1");
   EXPECT_EQ(learnt.getType(), resip::UDP);
   expectNothingHandedUp(*bob);
}

// Over IPv6 the same kind of binding request is not picked out as STUN. It goes to the SIP
// scanner, which rejects it, and the sender gets no answer.
TEST_F(UdpTransportTest, StunOnIPv6IsTreatedAsUnparsableSip)
{
   auto bob = makeUdp(resip::V6);
   RawUdp peer(resip::V6);
   resip::StunMessage request;
   std::memset(&request, 0, sizeof(request));
   resip::StunAtrString noUser;
   std::memset(&noUser, 0, sizeof(noUser));
   resip::stunBuildReqSimple(&request, noUser, false, false, 1);
   char buf[resip::STUN_MAX_MESSAGE_SIZE];
   const unsigned len = resip::stunEncodeMessage(request, buf, sizeof(buf));
   peer.sendTo(bob->getTuple(), std::string(buf, len));
   expectNothingHandedUp(*bob);
   EXPECT_TRUE(bob->isFinished());
   EXPECT_FALSE(peer.receive(kQuiet).has_value());
   EXPECT_TRUE(
      mCapture.contains("Scanner rejecting datagram as unparsable / fragmented from "));
}

TEST_F(UdpTransportTest, UnknownDatagramHandlerGetsTheRejectedBytes)
{
   struct Handler : resip::ExternalUnknownDatagramHandler
   {
      void operator()(UdpTransport*, const Tuple& source,
                      std::unique_ptr<resip::Data> datagram) override
      {
         // The handler owns the datagram, which is freed when the call returns, so what the test
         // needs is copied out here.
         port = source.getPort();
         bytes = datagram->c_str();
      }
      int port = 0;
      std::string bytes;
   } handler;
   // Created after the handler and so destroyed before it. The transport is given the handler's
   // plain address, which therefore stays valid for as long as the transport exists.
   auto bob = makeUdp();
   bob->setExternalUnknownDatagramHandler(&handler);
   RawUdp peer;
   peer.sendTo(bob->getTuple(), "not sip at all");
   ASSERT_TRUE(zeltest::WaitUntil([&] {
      pump(*bob);
      return !handler.bytes.empty();
   }));
   EXPECT_EQ(handler.bytes, "not sip at all");
   EXPECT_EQ(handler.port, peer.tuple().getPort());
}

// Per-datagram network binding through the socket-option seam.

TEST_F(UdpTransportTest, NetIdZeroBindsToTheDestinationInterfaceBeforeEachDatagram)
{
   if (::geteuid() != 0) GTEST_SKIP() << "SO_BINDTODEVICE needs root";
   auto alice = makeUdp();
   RawUdp peer;
   sockopt::EnableJournal(true);
   Tuple dest = peer.tuple();
   alice->send(resip::Transport::makeSendData(dest, "one", "t1", ""));
   dest.mInterface = "lo";
   alice->send(resip::Transport::makeSendData(dest, "two", "t2", ""));
   ASSERT_TRUE(pumpUntilSent(*alice));
   EXPECT_EQ(peer.receive(), "one");
   EXPECT_EQ(peer.receive(), "two");

   std::vector<std::string> names;
   for (const auto& e : sockopt::Journal())
   {
      if (e.fd != alice->getSocketDescriptor()) continue;
      EXPECT_NE(e.name, SO_MARK);
      if (e.name == SO_BINDTODEVICE)
      {
         // The option is passed as a 32-byte buffer padded after the name, so c_str() below is
         // needed to compare just the name.
         EXPECT_EQ(e.value.size(), 32u);
         EXPECT_EQ(e.result, 0);
         names.push_back(e.value.c_str());
      }
   }
   // An empty interface is also set, as an empty name, which unbinds the socket; the order of the
   // entries follows the order of the datagrams.
   EXPECT_EQ(names, (std::vector<std::string>{"", "lo"}));
   char bound[32] = {};
   socklen_t len = sizeof(bound);
   ASSERT_EQ(::getsockopt(alice->getSocketDescriptor(), SOL_SOCKET, SO_BINDTODEVICE, bound, &len),
             0);
   EXPECT_STREQ(bound, "lo");
}

// With a net id other than 0 the socket mark is used and no device binding is made. The mark is
// 0xd0000 plus the net id: 851968 + 5 = 851973.
TEST_F(UdpTransportTest, NetIdSetsTheSocketMarkBeforeTheDatagramLeaves)
{
   if (::geteuid() != 0) GTEST_SKIP() << "SO_MARK needs root";
   auto alice = makeUdp();
   RawUdp peer;
   alice->setNetId(5);
   sockopt::EnableJournal(true);
   alice->send(resip::Transport::makeSendData(peer.tuple(), "marked", "t1", ""));
   ASSERT_TRUE(pumpUntilSent(*alice));
   EXPECT_EQ(peer.receive(), "marked");

   bool sawMark = false;
   for (const auto& e : sockopt::Journal())
   {
      if (e.fd != alice->getSocketDescriptor()) continue;
      EXPECT_NE(e.name, SO_BINDTODEVICE);
      if (e.name == SO_MARK)
      {
         sawMark = true;
         EXPECT_EQ(e.intValue(), 851973);
      }
   }
   EXPECT_TRUE(sawMark);
   // Reads the mark back from the kernel, as the journal alone shows just what was asked for.
   int mark = 0;
   socklen_t len = sizeof(mark);
   ASSERT_EQ(::getsockopt(alice->getSocketDescriptor(), SOL_SOCKET, SO_MARK, &mark, &len), 0);
   EXPECT_EQ(mark, 0xd0000 + 5);
}

// The kernel keeps what was set: the same binding again costs no system call per
// datagram, while a device name is set anew each time (its interface may have been made
// again under the same name).
TEST_F(UdpTransportTest, BindingIsSetWhenItChangesAndADeviceNameEveryTime)
{
   if (::geteuid() != 0) GTEST_SKIP() << "SO_MARK and SO_BINDTODEVICE need root";
   auto alice = makeUdp();
   RawUdp peer;
   sockopt::EnableJournal(true);
   struct Step
   {
      int netId;
      const char* interface;
   };
   // Traced through, the steps give: set the empty name, nothing, lo, lo again, empty again,
   // nothing, mark 5, nothing, mark 6, nothing. The step with net id 5 and lo makes no call
   // because the mark is unchanged and the name is not used with a net id. The last makes none
   // because the device name last set was already empty.
   const std::vector<Step> steps = {{0, ""}, {0, ""}, {0, "lo"}, {0, "lo"}, {0, ""},
                                    {0, ""},  {5, ""}, {5, "lo"}, {6, ""},  {0, ""}};
   for (const Step& step : steps)
   {
      alice->setNetId(step.netId);
      Tuple dest = peer.tuple();
      dest.mInterface = step.interface;
      alice->send(resip::Transport::makeSendData(dest, "d", "t", ""));
      ASSERT_TRUE(pumpUntilSent(*alice));
      ASSERT_EQ(peer.receive(), "d");
   }
   std::vector<std::string> calls;
   for (const auto& e : sockopt::Journal())
   {
      if (e.fd != alice->getSocketDescriptor()) continue;
      EXPECT_EQ(e.result, 0);
      if (e.name == SO_BINDTODEVICE) calls.push_back(std::string("dev:") + e.value.c_str());
      // Takes the base off the mark, so the expected list can show plain net ids.
      if (e.name == SO_MARK) calls.push_back("mark:" + std::to_string(e.intValue() - 0xd0000));
   }
   EXPECT_EQ(calls, (std::vector<std::string>{"dev:", "dev:lo", "dev:lo", "dev:", "mark:5",
                                              "mark:6"}));
}

// One way for the binding to be refused. The net id selects the path: non-zero goes through the
// mark, zero through the device name.
struct RefusedOption
{
   const char* name;
   int netId;
   int option;
   const char* logLine;
};

TEST_F(UdpTransportTest, RefusedMarkOrDeviceBindingDropsTheDatagramAndReportsASendError)
{
   const std::vector<RefusedOption> cases = {
      {"mark", 7, SO_MARK, "failed to set mark. "},
      {"device binding", 0, SO_BINDTODEVICE, "failed to set socket bind. "},
   };
   for (const RefusedOption& c : cases)
   {
      SCOPED_TRACE(c.name);
      // Both resets are needed on every round: a refusal left from the previous row would still
      // apply, and an old log line could satisfy the check at the end.
      sockopt::ClearFailures();
      mCapture.clear();
      auto alice = makeUdp();
      RawUdp peer;
      alice->setNetId(c.netId);
      // The refusal comes from the seam and not from the kernel, so unlike the binding tests above
      // this one needs no root. It is set after makeUdp, so it cannot touch the creation of the
      // socket.
      sockopt::FailOption(SOL_SOCKET, c.option, EPERM);
      alice->send(resip::Transport::makeSendData(peer.tuple(), "never", "tid-refused", ""));
      // Succeeds although nothing reached the wire: a refused datagram is taken off the queue and
      // not tried again.
      ASSERT_TRUE(pumpUntilSent(*alice));

      EXPECT_FALSE(peer.receive(kQuiet).has_value());
      std::unique_ptr<resip::TransactionMessage> m = pumpForMessage(*alice, mRxFifo);
      ASSERT_NE(m, nullptr);
      auto* failure = dynamic_cast<TransportFailure*>(m.get());
      ASSERT_NE(failure, nullptr);
      EXPECT_EQ(failure->getTransactionId(), "tid-refused");
      EXPECT_EQ(failure->getFailureReason(), TransportFailure::FailureSendError);
      // The sub-code carries the errno of the refused call, so the layer above can tell a missing
      // permission from other send errors.
      EXPECT_EQ(failure->getFailureSubCode(), EPERM);
      EXPECT_TRUE(failure->isClientTransaction());
      EXPECT_EQ(alice->getStats().txFail, 1u);
      EXPECT_TRUE(mCapture.contains(resip::Log::Info, c.logLine));
   }
}

TEST_F(UdpTransportTest, InterfaceNameTooLongForTheKernelBufferIsRefused)
{
   auto alice = makeUdp();
   RawUdp peer;
   Tuple dest = peer.tuple();
   // 32 characters and the closing NUL need 33 bytes, one more than the 32-byte buffer passed to
   // the kernel. Such a name is refused with ENAMETOOLONG and not cut short, as a shortened name
   // could mean another interface.
   dest.mInterface = resip::Data(std::string(32, 'i'));
   alice->send(resip::Transport::makeSendData(dest, "never", "tid-long", ""));
   ASSERT_TRUE(pumpUntilSent(*alice));
   EXPECT_FALSE(peer.receive(kQuiet).has_value());
   std::unique_ptr<resip::TransactionMessage> m = pumpForMessage(*alice, mRxFifo);
   auto* failure = dynamic_cast<TransportFailure*>(m.get());
   ASSERT_NE(failure, nullptr);
   EXPECT_EQ(failure->getFailureSubCode(), ENAMETOOLONG);
}

// The record has an empty transaction id, so there is no transaction to tell. The failure shows in
// the txFail counter and nothing is posted to the fifo.
TEST_F(UdpTransportTest, KeepAliveOrHandshakeSendFailureWithoutTransactionPostsNothing)
{
   auto alice = makeUdp();
   RawUdp peer;
   alice->setNetId(2);
   sockopt::FailOption(SOL_SOCKET, SO_MARK, EPERM);
   alice->send(resip::Transport::makeSendData(peer.tuple(), "\r\n\r\n", "", ""));
   ASSERT_TRUE(pumpUntilSent(*alice));
   EXPECT_EQ(pumpForMessage(*alice, mRxFifo, kQuiet), nullptr);
   EXPECT_EQ(alice->getStats().txFail, 1u);
}

// When sendto itself fails, the transport also runs commands to dump the state of the IP layer.
// The interface name comes from the destination tuple and may appear in the log, but must not
// appear in any argument of those commands.
TEST_F(UdpTransportTest, FailedSendtoReportsSendErrorAndDumpsTheIpLayerWithoutTheInterfaceName)
{
   if (::geteuid() != 0) GTEST_SKIP() << "SO_MARK needs root";
   // The canned output stands in for the ip program, so no real command has to run and the
   // runner's journal records the arguments.
   mRunner.SetOutput(platform::net::LocateProgram("ip"), "ok\n");
   auto alice = makeUdp();
   alice->setNetId(3);
   // An IPv6 destination on an IPv4 socket: sendto refuses it.
   Tuple dest("::1", 5060, resip::V6, resip::UDP);
   dest.mInterface = "rmnet_data7";
   alice->send(resip::Transport::makeSendData(dest, "x", "tid-sendto", ""));
   ASSERT_TRUE(pumpUntilSent(*alice));
   std::unique_ptr<resip::TransactionMessage> m = pumpForMessage(*alice, mRxFifo);
   auto* failure = dynamic_cast<TransportFailure*>(m.get());
   ASSERT_NE(failure, nullptr);
   EXPECT_EQ(failure->getTransactionId(), "tid-sendto");
   EXPECT_EQ(failure->getFailureReason(), TransportFailure::FailureSendError);
   EXPECT_EQ(alice->getStats().txFail, 1u);
   EXPECT_TRUE(mCapture.contains(resip::Log::Info, "sending to "));
   EXPECT_TRUE(mCapture.contains(resip::Log::Info, "UDP MARK: 851971"));
   EXPECT_TRUE(mCapture.contains("Interface to destination is [rmnet_data7]"));
   const auto journal = mRunner.Journal();
   // Without this check the loop below would pass with no commands recorded at all.
   EXPECT_FALSE(journal.empty());
   for (const auto& argv : journal)
   {
      for (const auto& arg : argv) EXPECT_EQ(arg.find("rmnet"), std::string::npos) << arg;
   }
}

// Three datagrams are queued and one process() call is made. By default it sends one and leaves
// two for later passes; with the send-all flag it sends all three.
TEST_F(UdpTransportTest, OneDatagramPerPassUnlessSendAllIsSet)
{
   RawUdp peer;
   for (unsigned flags : {0u, resip::RESIP_TRANSPORT_FLAG_TXALL})
   {
      SCOPED_TRACE(flags);
      auto alice = makeUdp(resip::V4, flags);
      for (int i = 0; i < 3; ++i)
      {
         alice->send(resip::Transport::makeSendData(peer.tuple(), "d", "", ""));
      }
      resip::FdSet fds;
      alice->buildFdSet(fds);
      EXPECT_TRUE(FD_ISSET(alice->getSocketDescriptor(), &fds.write));
      fds.selectMilliSeconds(1000);
      alice->process(fds);
      EXPECT_EQ(alice->getStats().txMsg, flags ? 3u : 1u);
      ASSERT_TRUE(pumpUntilSent(*alice));
      for (int i = 0; i < 3; ++i) EXPECT_EQ(peer.receive(), "d");
      resip::FdSet idle;
      alice->buildFdSet(idle);
      // An empty queue must not ask for writability. A UDP socket is nearly always writable, so
      // select would return at once on every turn and the loop would spin.
      EXPECT_FALSE(FD_ISSET(alice->getSocketDescriptor(), &idle.write));
   }
}

// The stack thread drives the transport through a poll group while another thread queues
// datagrams and flips the settings the set-up layer writes.
TEST_F(UdpTransportTest, PollGroupModeOnAStackThreadWithSettingsWrittenFromAnotherThread)
{
   auto alice = makeUdp(resip::V4, resip::RESIP_TRANSPORT_FLAG_TXNOW);
   auto bob = makeUdp();
   std::unique_ptr<resip::FdPollGrp> group(resip::FdPollGrp::create());
   alice->setPollGrp(group.get());
   bob->setPollGrp(group.get());
   EXPECT_EQ(group->size(), 2u);

   std::atomic<bool> stop{false};
   // This thread alone calls process() on both transports, while the other one touches just send()
   // and the settings. From here until both threads are joined no fatal assertion may be added:
   // leaving the test with a joinable std::thread ends the whole program.
   std::thread stack([&] {
      while (!stop.load())
      {
         group->waitAndProcess(5);
         alice->process();
         bob->process();
      }
   });

   constexpr int kCount = 20;
   std::thread setup([&] {
      for (int i = 0; i < kCount; ++i)
      {
         // Even rounds resume and odd ones suspend. The last round is 19, so alice ends up
         // suspended with a default port of 5060 + 19 = 5079, which is what the final checks
         // expect.
         i % 2 ? alice->suspend() : alice->resume();
         alice->mDefaultServerPort = 5060 + i;
         alice->send(resip::Transport::makeSendData(
            bob->getTuple(),
            invite("127.0.0.1:" + std::to_string(alice->port()), ";rport",
                   "Call-ID: c" + std::to_string(i) + "\n"),
            "", ""));
      }
   });
   setup.join();

   // Suspension is for the selector to honour; the transport drains what was queued.
   int received = 0;
   const auto end = Clock::now() + kDeadline;
   while (received < kCount && Clock::now() < end)
   {
      // Waits up to 50 ms for a message that the stack thread puts into the fifo, so the outer
      // deadline is looked at again even when nothing arrives.
      if (resip::TransactionMessage* m = mRxFifo.getNext(50))
      {
         delete m;
         ++received;
      }
   }
   // The order matters: stop and join the stack thread first, then detach the transports, so that
   // the group is not changed while that thread is waiting on it.
   stop = true;
   stack.join();
   EXPECT_EQ(received, kCount);
   EXPECT_TRUE(alice->isSuspended());
   EXPECT_EQ(alice->mDefaultServerPort.load(), 5060 + kCount - 1);
   // The group was declared after the transports and is destroyed before them, so they must leave
   // it while it still exists.
   alice->setPollGrp(nullptr);
   bob->setPollGrp(nullptr);
   EXPECT_EQ(group->size(), 0u);
}

TEST_F(UdpTransportTest, DestructionLogsStatisticsAndWarnsAboutUnsentRecords)
{
   // The peer lives outside the inner block, whose end destroys the transport with its record
   // still queued. As it was not pumped, every counter in the statistics line is expected to be 0.
   RawUdp peer;
   {
      auto alice = makeUdp();
      alice->send(resip::Transport::makeSendData(peer.tuple(), "left", "", ""));
   }
   EXPECT_TRUE(mCapture.contains(resip::Log::Warning,
                                 "TX Fifo non-empty in ~InternalTransport! Has 1 messages."));
   EXPECT_TRUE(mCapture.contains(" stats: poll=0 txtry=0 txmsg=0 txfail=0 rxtry=0 rxmsg=0 "
                                 "rxka=0 rxtr=0"));
}

}  // namespace
