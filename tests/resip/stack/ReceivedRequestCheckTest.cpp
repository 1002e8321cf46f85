// What the stack does with a received request before any transaction user sees it: an
// unsupported version gets 505, a To, From or Via that does not parse gets 400, and what
// the user answers goes out even when a header holds quoted-pair escapes. A message the
// encoder refuses is refused by send on the caller's thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Helper.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/TransactionUser.h"
#include "resip/stack/Transport.h"
#include "rutil/CaptureLogger.h"
#include "rutil/Log.h"
#include "tests/resip/stack/TransportTestUtil.h"
#include "tests/resip/stack/StackTestUtil.h"
#include "tests/support/Wait.h"

using namespace resip;
using transporttest::RawUdp;

namespace
{

using siptest::QueueUser;
using siptest::StackRun;

// Without a carriage return, find gives npos and the whole text is returned, so a truncated answer
// shows up in the comparison.
std::string firstLine(const std::string& wire) { return wire.substr(0, wire.find('\r')); }

// The defaults make a valid request, so a test that changes one field knows which header caused
// the result. The text of moreVias is inserted as it stands and has to end each line with its own
// line break.
struct Headers
{
   std::string version = "SIP/2.0";
   std::string to = "<sip:bob@127.0.0.1>";
   std::string from = "<sip:alice@127.0.0.1>;tag=rc1";
   std::string moreVias;
};

// The Call-ID also forms the branch, so each distinct id opens a new transaction; a repeated one
// would look like a retransmission. The rport parameter asks for the answer to come back to the
// port the peer sent from. Extra Vias go below the good one, which stays on top to route the
// answer.
std::string options(const std::string& callId, const Headers& h)
{
   return "OPTIONS sip:bob@127.0.0.1 " + h.version + "\r\n"
          "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK" + callId + ";rport\r\n" + h.moreVias +
          "Max-Forwards: 70\r\n"
          "To: " + h.to + "\r\n"
          "From: " + h.from + "\r\n"
          "Call-ID: " + callId + "\r\n"
          "CSeq: 1 OPTIONS\r\n"
          "Content-Length: 0\r\n\r\n";
}

// Each test gets its own fixture object, and with it a fresh stack, an empty queue and a new peer.
class ReceivedRequestCheckTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      stack = std::make_unique<SipStack>();
      stack->statisticsManagerEnabled() = false;
      Transport* udp = stack->addTransport(UDP, transporttest::ownPort(), V4, StunDisabled, "127.0.0.1");
      ASSERT_NE(udp, nullptr);
      // Uses the port the transport reports, so the peer sends to the address that is really open.
      stackAddr = Tuple("127.0.0.1", udp->port(), V4, UDP);
      run = std::make_unique<StackRun>(*stack, tu);
   }
   void TearDown() override
   {
      // The runner refers to the stack and the user, so it has to end before the stack is
      // destroyed. Both resets do nothing on a null pointer, which covers a SetUp that stopped
      // early.
      run.reset();
      stack.reset();
   }

   RawUdp peer;
   QueueUser tu;
   std::unique_ptr<SipStack> stack;
   Tuple stackAddr;
   std::unique_ptr<StackRun> run;
};

TEST_F(ReceivedRequestCheckTest, RequestsUsersCannotReadAreAnsweredByTheStack)
{
   struct Case
   {
      const char* label;
      Headers headers;
      const char* statusLine;
   };
   Headers badVersion;
   badVersion.version = "SIP/7.0";
   Headers badTo;
   badTo.to = "bob";
   Headers badFrom;
   // A display name needs angle brackets around the URI, and this value has none.
   badFrom.from = "\"Alice\" sip:alice@127.0.0.1;tag=rc1";
   Headers badVia;
   // The version and transport are there but no host follows. The top Via still parses, so the
   // stack knows where to send its 400.
   badVia.moreVias = "Via: SIP/2.0/UDP\r\n";
   const Case cases[] = {
      {"version 7.0", badVersion, "SIP/2.0 505 Version Not Supported"},
      {"To without a URI", badTo, "SIP/2.0 400 Malformed To header"},
      {"From with a quoted name and no brackets", badFrom, "SIP/2.0 400 Malformed From header"},
      {"second Via without a host", badVia, "SIP/2.0 400 Malformed Via header"},
   };
   int n = 0;
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.label);
      // Runs from rc-bad-1 to rc-bad-4. A new id per case keeps the transactions apart and lets
      // the answer be matched to its request.
      const std::string callId = "rc-bad-" + std::to_string(++n);
      peer.sendTo(stackAddr, options(callId, c.headers));
      auto answer = peer.receive();
      ASSERT_TRUE(answer) << "no answer";
      EXPECT_EQ(firstLine(*answer), c.statusLine) << *answer;
      EXPECT_NE(answer->find("Call-ID: " + callId), std::string::npos) << *answer;
      // Checked after the answer has arrived, with another 100 ms for a late delivery to the user.
      EXPECT_FALSE(tu.queue.Pop(std::chrono::milliseconds(100))) << "the user saw it";
   }
}

TEST_F(ReceivedRequestCheckTest, AnswerToAToWithEscapedControlCharactersGoesOut)
{
   // The display name of the RFC 4475 tortuous INVITE: BEL, NUL and DEL as quoted-pairs.
   const std::string escaped("\"BEL:\\\x07 NUL:\\\0 DEL:\\\x7f\"", 22);
   // The length of 22 given for escaped carries the string past its NUL. Built from the pointer
   // alone, it would end after 13 characters, at the backslash before the NUL.
   Headers h;
   h.to = escaped + " <sip:bob@127.0.0.1>";
   peer.sendTo(stackAddr, options("rc-esc", h));
   auto request = tu.queue.Pop();
   ASSERT_TRUE(request);
   std::unique_ptr<SipMessage> ok(Helper::makeResponse(**request, 200));
   // The request's To had no tag, so this one was added while the response was made. The header is
   // therefore written from its fields, not copied from the received bytes.
   ASSERT_TRUE(ok->header(h_To).exists(p_tag));
   EXPECT_TRUE(stack->send(*ok, &tu));
   auto answer = peer.receive();
   ASSERT_TRUE(answer) << "the 200 was lost";
   EXPECT_EQ(firstLine(*answer), "SIP/2.0 200 OK");
   // The escapes must come back byte for byte, while the space before the angle bracket is not
   // kept.
   EXPECT_NE(answer->find("To: " + escaped + "<sip:bob@127.0.0.1>;tag="), std::string::npos)
       << *answer;
}

TEST_F(ReceivedRequestCheckTest, ThreeColonIpv6ReferenceIsToleratedAndAnsweredInTheRightForm)
{
   // RFC 5118 section 4.10: RFC 3261's grammar admits "2001:db8:::192.0.2.1".
   const std::string text = "OPTIONS sip:user@[2001:db8:::192.0.2.1] SIP/2.0\r\n"
                            "To: sip:user@[2001:db8:::192.0.2.1]\r\n"
                            "From: sip:user@example.com;tag=810x2\r\n"
                            "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKas3-111;rport\r\n"
                            "Call-ID: G9559905523997077@hlau_4100\r\n"
                            "CSeq: 689 OPTIONS\r\n"
                            "Max-Forwards: 70\r\n"
                            "Content-Length: 0\r\n\r\n";
   peer.sendTo(stackAddr, text);
   auto request = tu.queue.Pop();
   ASSERT_TRUE(request) << "the request did not reach the user";
   // One of the three colons is dropped while parsing, so the user sees a valid address with a
   // double colon.
   EXPECT_EQ((*request)->header(h_RequestLine).uri().host(), "2001:db8::192.0.2.1");
   std::unique_ptr<SipMessage> ok(Helper::makeResponse(**request, 200));
   EXPECT_TRUE(stack->send(*ok, &tu));
   auto answer = peer.receive();
   ASSERT_TRUE(answer);
   EXPECT_EQ(firstLine(*answer), "SIP/2.0 200 OK");
   // The To arrived without angle brackets and leaves with them, so the added tag belongs to the
   // header and not to the URI.
   EXPECT_NE(answer->find("To: <sip:user@[2001:db8::192.0.2.1]>;tag="), std::string::npos)
       << *answer;
}

TEST_F(ReceivedRequestCheckTest, MessageTheEncoderRefusesIsRefusedBySendAndLogged)
{
   const Log::Type oldType = Log::type();
   const Log::Level oldLevel = Log::level();
   const Data oldName = Log::appName();
   CaptureLogger capture;
   // The logger is process-wide; the settings saved above are put back once the result of send has
   // been recorded.
   Log::initialize(Log::OnlyExternal, Log::Info, "ReceivedRequestCheckTest", nullptr, &capture);

   peer.sendTo(stackAddr, options("rc-enc", Headers()));
   auto request = tu.queue.Pop();
   ASSERT_TRUE(request);
   std::unique_ptr<SipMessage> ok(Helper::makeResponse(**request, 200));
   // A host's text with a line break cannot become a header value.
   ok->header(h_To).displayName() = "Bob\r\nX-Injected: 1";
   // Both results are kept in locals, so the old logger is back in place before they are checked.
   const bool sent = stack->send(*ok, &tu);
   const bool logged = capture.contains("cannot encode") || capture.contains("Cannot encode");
   Log::initialize(oldType, oldLevel, oldName);

   EXPECT_FALSE(sent);
   EXPECT_TRUE(logged);
   // Waits for a quiet period, because a message sent in spite of the refusal could arrive a
   // little later.
   EXPECT_FALSE(peer.receive(transporttest::kQuiet)) << "something went out";
   // The transaction is still there for a good answer.
   ok->header(h_To).displayName() = "Bob";
   // The same response object is sent again with only the display name changed, so the earlier
   // refusal can be traced to that name.
   EXPECT_TRUE(stack->send(*ok, &tu));
   auto answer = peer.receive();
   ASSERT_TRUE(answer);
   EXPECT_EQ(firstLine(*answer), "SIP/2.0 200 OK");
   EXPECT_EQ(answer->find("X-Injected"), std::string::npos);
}

}  // namespace
