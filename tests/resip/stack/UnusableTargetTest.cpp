// Requests a user hands the stack that cannot go out as they are. One whose target does not
// parse (the first Route, or the Request-URI) is a send failure the user hears of at once,
// for every kind of client transaction, and the stack goes on sending what it can; one
// without a transaction id is refused by send. A transaction whose messages do not parse
// where it reads them still ends and keeps what it is owed.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Helper.h"
#include "resip/stack/KeepAliveMessage.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/TransactionTerminated.h"
#include "resip/stack/TransactionUser.h"
#include "resip/stack/Transport.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/CaptureLogger.h"
#include "rutil/Log.h"
#include "tests/resip/stack/StackTestUtil.h"
#include "tests/resip/stack/TransportTestUtil.h"
#include "tests/support/Wait.h"

using namespace resip;
using transporttest::crlf;
using transporttest::RawUdp;

namespace
{

constexpr std::chrono::milliseconds kWait{5000};

// Short timers: a transaction the failure did not end would end on Timer F or B (708,
// 709) well within the wait.
SipTimer shortTimers()
{
   SipTimer t;
   t.mT1 = 20;
   t.mT2 = 80;
   t.mTimerA = 20;
   t.mTimerB = 600;
   t.mTimerE = 20;
   t.mTimerF = 600;
   t.mTimerK = 100;
   t.mTimerD = 100;
   t.mTimerStale = 200;
   return t;
}

struct BadTarget
{
   const char* name;
   const char* requestUri;
   const char* route;  // none when null
};

const BadTarget kBadTargets[] = {
   {"RoutePortOutOfRange", "sip:bob@127.0.0.1", "<sip:proxy.example.com:99999;lr>"},
   {"RouteAddressPortOneTooHigh", "sip:bob@127.0.0.1", "<sip:127.0.0.1:65536;lr>"},
   {"RoutePortNotANumber", "sip:bob@127.0.0.1", "<sip:127.0.0.1:5x;lr>"},
   {"RouteWithoutAnglesPortOutOfRange", "sip:bob@127.0.0.1", "sip:127.0.0.1:99999"},
   {"RouteOpenIpv6Reference", "sip:bob@127.0.0.1", "<sip:[::1;lr>"},
   {"RouteBadIpv6Address", "sip:bob@127.0.0.1", "<sip:[1::2::3];lr>"},
   {"RouteWithoutScheme", "sip:bob@127.0.0.1", "<127.0.0.1;lr>"},
   {"RouteOfSeparatorsOnly", "sip:bob@127.0.0.1", ";;"},
   {"RouteEmptyTransport", "sip:bob@127.0.0.1", "<sip:127.0.0.1;transport=>"},
   {"FirstOfTwoRoutes", "sip:bob@127.0.0.1", "<sip:127.0.0.1:99999;lr>, <sip:127.0.0.1;lr>"},
   {"RequestUriPortOutOfRange", "sip:bob@127.0.0.1:99999", nullptr},
   {"RequestUriPortOneTooHigh", "sip:bob@127.0.0.1:65536", nullptr},
   {"RequestUriOpenIpv6Reference", "sip:bob@[::1", nullptr},
   {"RequestUriBehindAGoodRoute", "sip:bob@127.0.0.1:99999", "<sip:127.0.0.1;lr>"},
};

const char* const kMethods[] = {"OPTIONS", "INVITE", "MESSAGE"};

std::string requestText(const std::string& method, const BadTarget& target, int n)
{
   const std::string id = std::to_string(n);
   std::string text = method + " " + target.requestUri + " SIP/2.0\n"
                      "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKbad" + id + "\n"
                      "Max-Forwards: 70\n";
   if (target.route) text += std::string("Route: ") + target.route + "\n";
   text += "To: <sip:bob@127.0.0.1>\n"
           "From: <sip:alice@127.0.0.1>;tag=al1\n"
           "Call-ID: bad-target-" + id + "\n"
           "CSeq: 1 " + method + "\n"
           "Content-Length: 0\n\n";
   return crlf(text);
}

class UnusableTargetTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      stack = std::make_unique<SipStack>();
      stack->statisticsManagerEnabled() = false;
      udp = stack->addTransport(UDP, transporttest::ownPort(), V4, StunDisabled, "127.0.0.1");
      ASSERT_NE(udp, nullptr);
      run = std::make_unique<siptest::StackRun>(*stack, tu);
   }
   void TearDown() override
   {
      run.reset();
      stack.reset();
   }

   void sendFromUser(const std::string& text)
   {
      std::unique_ptr<SipMessage> msg(SipMessage::make(Data(text), false));
      ASSERT_TRUE(msg);
      msg->setSipTimer(shortTimers());
      ASSERT_TRUE(stack->send(*msg, &tu));
   }

   void expect503ForEachMethodAndTarget()
   {
      for (const char* method : kMethods)
      {
         for (const BadTarget& target : kBadTargets)
         {
            SCOPED_TRACE(std::string(method) + " " + target.name);
            const int n = ++mSent;
            sendFromUser(requestText(method, target, n));
            auto rsp = tu.next(kWait);
            ASSERT_TRUE(rsp);
            ASSERT_TRUE(rsp->isResponse());
            EXPECT_EQ(rsp->header(h_StatusLine).statusCode(), 503);
            EXPECT_EQ(rsp->header(h_CSeq).unknownMethodName(), Data(method));
            EXPECT_EQ(rsp->header(h_CallId).value(), Data("bad-target-" + std::to_string(n)));
         }
      }
   }

   siptest::QueueUser tu;
   std::unique_ptr<SipStack> stack;
   Transport* udp = nullptr;
   int mSent = 0;
   std::unique_ptr<siptest::StackRun> run;
};

TEST_F(UnusableTargetTest, EachMethodAndTargetGivesTheUserA503)
{
   expect503ForEachMethodAndTarget();
}

// The summaries the Info level writes read the request line as well: they must not change
// what happens to the request.
TEST_F(UnusableTargetTest, SameAtTheInfoLogLevel)
{
   const Log::Type oldType = Log::type();
   const Log::Level oldLevel = Log::level();
   const Data oldName = Log::appName();
   CaptureLogger capture;
   Log::initialize(Log::OnlyExternal, Log::Info, "UnusableTargetTest", nullptr, &capture);
   expect503ForEachMethodAndTarget();
   // The stack thread stops before the logger it writes to goes.
   run.reset();
   Log::initialize(oldType, oldLevel, oldName);
}

TEST_F(UnusableTargetTest, AckToAnUnusableTargetIsDroppedAndTheStackGoesOn)
{
   int n = 100;
   for (const BadTarget& target : kBadTargets)
   {
      SCOPED_TRACE(target.name);
      sendFromUser(requestText("ACK", target, ++n));
   }
   // A request to a peer that listens still leaves, and its answer is the first thing the
   // user hears: it comes after all the ACKs' work, and nothing came up for them.
   RawUdp peer;
   const std::string uri = "sip:bob@127.0.0.1:" + std::to_string(peer.tuple().getPort());
   sendFromUser(requestText("OPTIONS", BadTarget{"Peer", uri.c_str(), nullptr}, ++n));
   auto wire = peer.receive(kWait);
   ASSERT_TRUE(wire);
   std::unique_ptr<SipMessage> request(SipMessage::make(Data(*wire), true));
   ASSERT_TRUE(request);
   EXPECT_EQ(request->method(), OPTIONS);
   std::unique_ptr<SipMessage> ok(Helper::makeResponse(*request, 200));
   peer.sendTo(Tuple("127.0.0.1", udp->port(), V4, UDP), Data::from(*ok).c_str());
   auto first = tu.next(kWait);
   ASSERT_TRUE(first);
   ASSERT_TRUE(first->isResponse());
   EXPECT_EQ(first->header(h_StatusLine).statusCode(), 200);
}

// Without a transaction id (a top Via that parses) nothing on the stack thread could take
// the request, nor answer it: send refuses it.
TEST_F(UnusableTargetTest, SendRefusesARequestWithoutATransactionId)
{
   const char* const vias[] = {
      "",
      "Via: nonsense\n",
      "Via: SIP/2.0/UDP [::1;branch=z9hG4bKnotid\n",
   };
   for (const char* via : vias)
   {
      SCOPED_TRACE(via);
      std::string text = requestText("OPTIONS", kBadTargets[0], 900);
      const size_t at = text.find("Via: ");
      text.replace(at, text.find("\r\n", at) + 2 - at, crlf(via));
      std::unique_ptr<SipMessage> msg(SipMessage::make(Data(text), false));
      ASSERT_TRUE(msg);
      EXPECT_FALSE(stack->send(*msg, &tu));
   }
   // The stack's own control messages are for no transaction: a connection close, which
   // has no Via at all, is taken, and a keep-alive still goes out.
   RawUdp peer;
   EXPECT_TRUE(stack->sendTo(KeepAliveMessage(), peer.tuple(), &tu));
   EXPECT_EQ(peer.receive(kWait), std::optional<std::string>("\r\n\r\n"));
   EXPECT_TRUE(stack->sendTo(CloseConnection(), peer.tuple(), &tu));
}

// A user's text with a value left open (a bracket, a quote, an empty list element) makes a
// message marked malformed: send refuses it, so the user hears of it at once.
TEST_F(UnusableTargetTest, SendRefusesARequestWithAMalformedValue)
{
   const char* const lines[] = {
      "Route: <sip:proxy.example.com;lr\n",
      "P-Asserted-Identity: garbage <<\n",
      "Contact: \"open <sip:alice@127.0.0.1>\n",
      "Accept: ,text/plain\n",
   };
   for (const char* line : lines)
   {
      SCOPED_TRACE(line);
      std::string text =
         requestText("MESSAGE", BadTarget{"Usable", "sip:bob@127.0.0.1", nullptr}, 901);
      const size_t at = text.find("Max-Forwards: ");
      text.insert(at, crlf(line));
      std::unique_ptr<SipMessage> msg(SipMessage::make(Data(text), false));
      ASSERT_TRUE(msg);
      ASSERT_TRUE(msg->isInvalid());
      EXPECT_FALSE(stack->send(*msg, &tu));
      EXPECT_FALSE(stack->sendTo(*msg, Tuple("127.0.0.1", 9, V4, UDP), &tu));
   }
}

// A user registered for the end of its transactions.
class EndingUser : public siptest::TakingUser
{
public:
   EndingUser() : TakingUser("EndingUser", RegisterForTransactionTermination) {}
   zeltest::WaitQueue<std::shared_ptr<Message>> queue;

private:
   void keep(Message* msg) override { queue.Push(std::shared_ptr<Message>(msg)); }
};

class TransactionEndTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      stack = std::make_unique<SipStack>();
      stack->statisticsManagerEnabled() = false;
      udp = stack->addTransport(UDP, transporttest::ownPort(), V4, StunDisabled, "127.0.0.1");
      ASSERT_NE(udp, nullptr);
      // The server side's timers: Timer H and I well before any wait of the tests.
      SipTimer server = shortTimers();
      server.mT1 = 100;
      server.mTimerG = 100;
      server.mTimerH = 400;
      server.mTimerI = 300;
      udp->setSipTimer(server);
      run = std::make_unique<siptest::StackRun>(*stack, tu);
   }
   void TearDown() override
   {
      run.reset();
      stack.reset();
   }
   std::string toPeer(const std::string& method, const std::string& cseq,
                      const std::string& branch = "end1", const std::string& callId = "end-1")
   {
      return crlf(method + " sip:bob@127.0.0.1:" + std::to_string(peer.tuple().getPort()) +
                  " SIP/2.0\n"
                  "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK" + branch + "\n"
                  "Max-Forwards: 70\n"
                  "To: <sip:bob@127.0.0.1>\n"
                  "From: <sip:alice@127.0.0.1>;tag=al1\n"
                  "Call-ID: " + callId + "\n"
                  "CSeq: " + cseq + "\n"
                  "Content-Length: 0\n\n");
   }
   // Timers of a request that is not retransmitted within a test, and ends on Timer F or B
   // only when a test sets them.
   static SipTimer quietTimers()
   {
      SipTimer t = shortTimers();
      t.mT1 = 5000;
      t.mT2 = 5000;
      t.mTimerA = 5000;
      t.mTimerB = t.mTimerF = 60000;
      return t;
   }
   // The peer's next datagram that starts with the text and carries the Call-ID (others
   // are skipped).
   std::optional<std::string> await(const std::string& start, const std::string& callId)
   {
      while (auto d = peer.receive(kWait))
      {
         if (d->rfind(start, 0) == 0 && d->find("Call-ID: " + callId + "\r\n") != std::string::npos)
         {
            return d;
         }
      }
      return std::nullopt;
   }
   void sendFromUser(const std::string& text, const SipTimer& timers = shortTimers())
   {
      std::unique_ptr<SipMessage> msg(SipMessage::make(Data(text), false));
      ASSERT_TRUE(msg);
      msg->setSipTimer(timers);
      ASSERT_TRUE(stack->send(*msg, &tu));
   }
   std::shared_ptr<SipMessage> nextSip()
   {
      auto m = tu.queue.PopMatching(
         [](const std::shared_ptr<Message>& x) { return dynamic_cast<SipMessage*>(x.get()); },
         kWait);
      return m ? std::dynamic_pointer_cast<SipMessage>(*m) : nullptr;
   }
   bool ended()
   {
      return tu.queue
         .PopMatching(
            [](const std::shared_ptr<Message>& x) {
               return dynamic_cast<TransactionTerminated*>(x.get()) != nullptr;
            },
            kWait)
         .has_value();
   }

   RawUdp peer;
   EndingUser tu;
   std::unique_ptr<SipStack> stack;
   Transport* udp = nullptr;
   std::unique_ptr<siptest::StackRun> run;
};

// The 200 of a REGISTER whose user the carrier's check applies to is kept only when one of
// its Contacts is the one registered: one before it that does not parse is passed over,
// not a reason to lose the answer.
TEST_F(TransactionEndTest, RegisterAnswerWithAContactThatDoesNotParseStillMatches)
{
   std::string text = toPeer("REGISTER", "1 REGISTER");
   text.insert(text.find("Content-Length"),
               "Contact: <sip:alice@127.0.0.1:5062>\r\n"
               "Authorization: Digest username=\"311480000000001\", realm=\"ims\", "
               "nonce=\"n\", uri=\"sip:ims\", response=\"r\"\r\n");
   sendFromUser(text);
   auto wire = peer.receive(kWait);
   ASSERT_TRUE(wire);
   std::unique_ptr<SipMessage> reg(SipMessage::make(Data(*wire), true));
   ASSERT_TRUE(reg);
   std::unique_ptr<SipMessage> ok(Helper::makeResponse(*reg, 200));
   std::string answer = Data::from(*ok).c_str();
   answer.insert(answer.find("Content-Length"),
                 "Contact: <sip:alice@[::1;expires=600>\r\n"
                 "Contact: <sip:alice@127.0.0.1:5062>;expires=600\r\n");
   peer.sendTo(Tuple("127.0.0.1", udp->port(), V4, UDP), answer);
   auto rsp = nextSip();
   ASSERT_TRUE(rsp);
   EXPECT_EQ(rsp->header(h_StatusLine).statusCode(), 200);
}

// A request a local response cannot be made from (its CSeq does not parse) is never sent;
// its transaction still ends, with nothing to tell the user: when Timer F runs out, or at
// once when its target has no host to resolve.
TEST_F(TransactionEndTest, RequestWithoutAnAnswerableCSeqStillEnds)
{
   struct Case
   {
      const char* branch;
      const char* route;
      unsigned long timerF;  // beyond the wait where it must end without it
   } cases[] = {{"cseq1", "", 600}, {"cseq2", "Route: <sip:proxy@;lr>\r\n", 60000}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.route);
      std::string text = toPeer("OPTIONS", "one OPTIONS", c.branch, c.branch);
      text.insert(text.find("To: "), c.route);
      SipTimer timers = shortTimers();
      timers.mTimerF = c.timerF;
      sendFromUser(text, timers);
      EXPECT_TRUE(ended());
   }
   EXPECT_FALSE(peer.receive(std::chrono::milliseconds(0)));
}

// Timers go by transaction id: one left by a transaction that ended early must not end,
// unanswered, a later transaction of the same id (a user or peer that uses the branch
// again). Each timer acts only in the state that starts it.
TEST_F(TransactionEndTest, TimerLeftByAnAbandonedClientTransactionSparesTheNextOfItsId)
{
   struct Case
   {
      const char* method;
      int answer;     // the peer's, which leaves the first transaction in Completed
      int ownFinal;   // the second one's own timeout, Timer F or B
   } cases[] = {{"OPTIONS", 200, 708}, {"INVITE", 486, 709}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.method);
      const std::string cseq = std::string("1 ") + c.method;
      const std::string branch = std::string("stale") + c.method;
      SipTimer first = quietTimers();
      first.mTimerK = 300;
      first.mTimerD = 300;
      sendFromUser(toPeer(c.method, cseq, branch, "first-" + branch), first);
      auto wire = await(c.method, "first-" + branch);
      ASSERT_TRUE(wire);
      std::unique_ptr<SipMessage> request(SipMessage::make(Data(*wire), true));
      ASSERT_TRUE(request);
      std::unique_ptr<SipMessage> answer(Helper::makeResponse(*request, c.answer));
      answer->header(h_To).param(p_tag) = "bt1";
      peer.sendTo(Tuple("127.0.0.1", udp->port(), V4, UDP), Data::from(*answer).c_str());
      ASSERT_TRUE(nextSip());
      // Abandoned in Completed: its Timer K or D is still to come.
      stack->abandonClientTransaction(tu);

      SipTimer second = quietTimers();
      second.mTimerB = second.mTimerF = 1500;
      sendFromUser(toPeer(c.method, cseq, branch, "again-" + branch), second);
      auto rsp = nextSip();
      ASSERT_TRUE(rsp);
      EXPECT_EQ(rsp->header(h_StatusLine).statusCode(), c.ownFinal);
      EXPECT_EQ(rsp->header(h_CallId).value(), Data("again-" + branch));
   }
}

// The server INVITE's Timer H (no ACK came) and Timer I (one did) likewise: after the peer's
// transactions were dropped, its new INVITE with the same branch is still answered.
TEST_F(TransactionEndTest, TimerLeftByADroppedServerInviteSparesTheNextOfItsId)
{
   const Tuple stackAddr("127.0.0.1", udp->port(), V4, UDP);
   auto invite = [&](const std::string& branch, const std::string& callId) {
      return crlf("INVITE sip:bob@127.0.0.1 SIP/2.0\n"
                  "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.tuple().getPort()) +
                  ";branch=z9hG4bK" + branch + "\n"
                  "Max-Forwards: 70\n"
                  "To: <sip:bob@127.0.0.1>\n"
                  "From: <sip:carol@127.0.0.1>;tag=c1\n"
                  "Call-ID: " + callId + "\n"
                  "CSeq: 1 INVITE\n"
                  "Contact: <sip:carol@127.0.0.1>\n"
                  "Content-Length: 0\n\n");
   };
   for (const bool acked : {false, true})
   {
      SCOPED_TRACE(acked ? "Timer I" : "Timer H");
      const std::string branch = acked ? "srvi" : "srvh";
      const std::string first = invite(branch, "srv-first-" + branch);
      peer.sendTo(stackAddr, first);
      auto got = nextSip();
      ASSERT_TRUE(got);
      std::unique_ptr<SipMessage> busy(Helper::makeResponse(*got, 486));
      stack->send(*busy, &tu);
      auto wire = await("SIP/2.0 486", "srv-first-" + branch);
      ASSERT_TRUE(wire);
      if (acked)
      {
         std::unique_ptr<SipMessage> failure(SipMessage::make(Data(*wire), true));
         ASSERT_TRUE(failure);
         std::string ack = first;
         ack.replace(0, 6, "ACK");
         ack.replace(ack.find("1 INVITE"), 8, "1 ACK");
         const Data tag = failure->header(h_To).param(p_tag);
         ack.replace(ack.find("To: <sip:bob@127.0.0.1>"), 23,
                     "To: <sip:bob@127.0.0.1>;tag=" + std::string(tag.c_str()));
         peer.sendTo(stackAddr, ack);
         // A request after it from the same socket reaches the user once the ACK was taken.
         std::string probe = invite(branch + "probe", "srv-probe-" + branch);
         probe.replace(0, 6, "OPTIONS");
         probe.replace(probe.find("1 INVITE"), 8, "1 OPTIONS");
         peer.sendTo(stackAddr, probe);
         auto after = nextSip();
         ASSERT_TRUE(after);
         ASSERT_EQ(after->header(h_CallId).value(), Data("srv-probe-" + branch));
      }
      Tuple gone = peer.tuple();
      stack->resetTransactionStateMap(gone);

      peer.sendTo(stackAddr, invite(branch, "srv-again-" + branch));
      auto again = nextSip();
      ASSERT_TRUE(again);
      ASSERT_TRUE(again->isRequest());
      // A request of the user's that times out after the first INVITE's Timer H or I was due.
      SipTimer wait = quietTimers();
      wait.mTimerF = 900;
      sendFromUser(toPeer("OPTIONS", "1 OPTIONS", "wait" + branch), wait);
      auto timedOut = nextSip();
      ASSERT_TRUE(timedOut);
      EXPECT_EQ(timedOut->header(h_StatusLine).statusCode(), 708);
      std::unique_ptr<SipMessage> ok(Helper::makeResponse(*again, 200));
      stack->send(*ok, &tu);
      EXPECT_TRUE(await("SIP/2.0 200", "srv-again-" + branch))
         << "the second INVITE's transaction was ended by the first's timer";
   }
}

}  // namespace
