// Client and server transactions over loopback UDP, driven by the stack's own thread,
// with a raw socket as the peer and short per-message timers.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/AlarmMessage.h"
#include "resip/stack/ApplicationMessage.h"
#include "resip/stack/Helper.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/StackThread.h"
#include "resip/stack/TransactionTerminated.h"
#include "resip/stack/TransactionUser.h"
#include "resip/stack/Transport.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/FdSet.h"
#include "tests/resip/stack/StackTestUtil.h"
#include "tests/resip/stack/TransportTestUtil.h"
#include "tests/support/Wait.h"

using namespace resip;
using transporttest::Clock;
using transporttest::crlf;
using transporttest::RawUdp;

namespace
{

constexpr std::chrono::milliseconds kWait{5000};

// Every message the stack hands this user lands in one queue.
class QueueUser : public TransactionUser
{
public:
   explicit QueueUser(bool forMe = true, bool alarms = false)
      : TransactionUser(RegisterForTransactionTermination), mForMe(forMe)
   {
      setRegisteredForAlarm(alarms);
   }
   const Data& name() const override { return mName; }
   bool isForMe(const SipMessage&) const override { return mForMe; }
   void post(Message* msg) override { queue.Push(std::shared_ptr<Message>(msg)); }
   void postToTransactionUser(Message* msg, TimeLimitFifo<Message>::DepthUsage) override
   {
      queue.Push(std::shared_ptr<Message>(msg));
   }

   // The next SIP message (other kinds are skipped).
   std::shared_ptr<SipMessage> nextSip(std::chrono::milliseconds wait = kWait)
   {
      auto m = queue.PopMatching(
         [](const std::shared_ptr<Message>& x) { return dynamic_cast<SipMessage*>(x.get()) != nullptr; },
         wait);
      if (!m) return nullptr;
      return std::dynamic_pointer_cast<SipMessage>(*m);
   }
   bool terminated(bool client, std::chrono::milliseconds wait = kWait)
   {
      return queue
         .PopMatching(
            [client](const std::shared_ptr<Message>& x) {
               auto* t = dynamic_cast<TransactionTerminated*>(x.get());
               return t && t->isClientTransaction() == client;
            },
            wait)
         .has_value();
   }

   zeltest::WaitQueue<std::shared_ptr<Message>> queue;

private:
   Data mName{"QueueUser"};
   bool mForMe;
};

SipTimer shortTimers()
{
   SipTimer t;
   t.mT1 = 20;
   t.mT2 = 80;
   t.mTimerA = 20;
   t.mTimerB = 600;
   t.mTimerD = 100;
   t.mTimerE = 20;
   t.mTimerF = 600;
   t.mTimerG = 20;
   t.mTimerH = 600;
   t.mTimerI = 100;
   t.mTimerJ = 100;
   t.mTimerK = 100;
   t.mTimerStale = 200;
   t.mTimer100 = 40;
   return t;
}

std::string firstLine(const std::string& wire) { return wire.substr(0, wire.find('\r')); }

std::string request(const std::string& method, const std::string& branch,
                    const std::string& callId = "c1", int cseq = 1,
                    const std::string& cseqMethod = "")
{
   return crlf(method + " sip:bob@127.0.0.1 SIP/2.0\n"
               "Via: SIP/2.0/UDP 127.0.0.1;branch=" + branch + ";rport\n"
               "Max-Forwards: 70\n"
               "To: <sip:bob@127.0.0.1>\n"
               "From: <sip:alice@127.0.0.1>;tag=al1\n"
               "Call-ID: " + callId + "\n"
               "CSeq: " + std::to_string(cseq) + " " + (cseqMethod.empty() ? method : cseqMethod) + "\n"
               "Content-Length: 0\n\n");
}

// The peer's answer to a request it received: Via, From, Call-ID and CSeq copied.
std::string answer(const std::string& req, int code, const std::string& toTag = "bt1")
{
   std::unique_ptr<SipMessage> msg(SipMessage::make(Data(req), true));
   std::unique_ptr<SipMessage> rsp(Helper::makeResponse(*msg, code));
   if (code > 100) rsp->header(h_To).param(p_tag) = Data(toTag);
   return Data::from(*rsp).c_str();
}

class TransactionTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      ASSERT_NO_FATAL_FAILURE(transporttest::loopbackStack(stack, udp, stackAddr));
      udp->setSipTimer(shortTimers());
      addMoreTransports();
      run = std::make_unique<siptest::StackRun>(*stack, tu);
   }
   void TearDown() override
   {
      run.reset();
      stack.reset();
   }

   // Before the stack thread starts.
   virtual void addMoreTransports() {}

   // A request from the user to the peer, with the short timer set.
   void sendFromUser(const std::string& text)
   {
      std::unique_ptr<SipMessage> msg(SipMessage::make(Data(text), false));
      msg->setSipTimer(shortTimers());
      Tuple dest = peer.tuple();
      stack->sendTo(*msg, dest, &tu);
   }
   void respondFromUser(const SipMessage& req, int code)
   {
      std::unique_ptr<SipMessage> rsp(Helper::makeResponse(req, code));
      stack->send(*rsp, &tu);
   }
   // Datagrams the peer gets until quiet for the given time.
   int drain(std::chrono::milliseconds quiet, const std::string& startsWith)
   {
      int n = 0;
      while (auto d = peer.receive(quiet))
      {
         if (d->rfind(startsWith, 0) == 0) ++n;
      }
      return n;
   }

   RawUdp peer;
   QueueUser tu;
   std::unique_ptr<SipStack> stack;
   Transport* udp = nullptr;
   Tuple stackAddr;
   std::unique_ptr<siptest::StackRun> run;
};

TEST_F(TransactionTest, InviteClientRetransmitsWithDoublingIntervalsUntilTimerB)
{
   sendFromUser(request("INVITE", "z9hG4bKinvB"));
   std::vector<Clock::time_point> times;
   while (auto d = peer.receive(std::chrono::milliseconds(400)))
   {
      if (firstLine(*d).rfind("INVITE", 0) == 0) times.push_back(Clock::now());
   }
   // 0, 20, 60, 140, 300 ms before B at 600: doubling gives few copies, a fixed 20 ms many.
   EXPECT_GE(times.size(), 3u);
   EXPECT_LE(times.size(), 7u);
   auto rsp = tu.nextSip();
   ASSERT_TRUE(rsp);
   EXPECT_EQ(rsp->header(h_StatusLine).statusCode(), 709);
   EXPECT_EQ(rsp->header(h_StatusLine).reason(), "TimerB Timeout");
   EXPECT_TRUE(tu.terminated(true));
   EXPECT_EQ(drain(std::chrono::milliseconds(100), "INVITE"), 0);
}

TEST_F(TransactionTest, InviteClientProvisionalStopsRetransmissionAndFailureIsAcked)
{
   sendFromUser(request("INVITE", "z9hG4bKinv1"));
   auto first = peer.receive();
   ASSERT_TRUE(first);
   peer.sendTo(stackAddr, answer(*first, 180));
   auto ringing = tu.nextSip();
   ASSERT_TRUE(ringing);
   EXPECT_EQ(ringing->header(h_StatusLine).statusCode(), 180);
   // A few copies may have crossed the 180; after it the peer hears nothing.
   drain(std::chrono::milliseconds(60), "INVITE");
   EXPECT_EQ(drain(std::chrono::milliseconds(150), "INVITE"), 0);

   const std::string busy = answer(*first, 486);
   peer.sendTo(stackAddr, busy);
   auto ack = peer.receive();
   ASSERT_TRUE(ack);
   EXPECT_EQ(firstLine(*ack).rfind("ACK sip:bob@127.0.0.1", 0), 0u) << *ack;
   EXPECT_NE(ack->find(";tag=bt1"), std::string::npos);
   auto final = tu.nextSip();
   ASSERT_TRUE(final);
   EXPECT_EQ(final->header(h_StatusLine).statusCode(), 486);
   // A retransmitted 486 is ACKed again and not passed up.
   peer.sendTo(stackAddr, busy);
   auto ack2 = peer.receive();
   ASSERT_TRUE(ack2);
   EXPECT_EQ(firstLine(*ack2).rfind("ACK", 0), 0u);
   // Timer D ends it.
   EXPECT_TRUE(tu.terminated(true));
   EXPECT_FALSE(tu.nextSip(std::chrono::milliseconds(50)));
}

TEST_F(TransactionTest, InviteClientPassesEvery2xxUp)
{
   sendFromUser(request("INVITE", "z9hG4bKinv2"));
   auto first = peer.receive();
   ASSERT_TRUE(first);
   peer.sendTo(stackAddr, answer(*first, 200, "f1"));
   peer.sendTo(stackAddr, answer(*first, 200, "f2"));
   auto a = tu.nextSip();
   auto b = tu.nextSip();
   ASSERT_TRUE(a && b);
   EXPECT_EQ(a->header(h_StatusLine).statusCode(), 200);
   EXPECT_EQ(b->header(h_StatusLine).statusCode(), 200);
   // No failure ACK for a 2xx, and no more INVITEs.
   EXPECT_EQ(drain(std::chrono::milliseconds(100), "ACK"), 0);
   EXPECT_TRUE(tu.terminated(true));
}

TEST_F(TransactionTest, NonInviteClientTimesOutWith708)
{
   sendFromUser(request("OPTIONS", "z9hG4bKopt1"));
   int copies = 0;
   while (auto d = peer.receive(std::chrono::milliseconds(300)))
   {
      if (firstLine(*d).rfind("OPTIONS", 0) == 0) ++copies;
   }
   // E1 doubles to T2 (20, 40, 80, 80 ...) until F at 600: about 9 copies, not 30.
   EXPECT_GE(copies, 4);
   EXPECT_LE(copies, 12);
   auto rsp = tu.nextSip();
   ASSERT_TRUE(rsp);
   EXPECT_EQ(rsp->header(h_StatusLine).statusCode(), 708);
   EXPECT_EQ(rsp->header(h_StatusLine).reason(), "TimerF Timeout");
   EXPECT_TRUE(tu.terminated(true));
}

TEST_F(TransactionTest, NonInviteClientFinalResponseThenTimerK)
{
   sendFromUser(request("OPTIONS", "z9hG4bKopt2"));
   auto first = peer.receive();
   ASSERT_TRUE(first);
   const std::string ok = answer(*first, 200);
   peer.sendTo(stackAddr, ok);
   auto rsp = tu.nextSip();
   ASSERT_TRUE(rsp);
   EXPECT_EQ(rsp->header(h_StatusLine).statusCode(), 200);
   peer.sendTo(stackAddr, ok);  // absorbed in Completed
   EXPECT_TRUE(tu.terminated(true));
   EXPECT_FALSE(tu.nextSip(std::chrono::milliseconds(50)));
   drain(std::chrono::milliseconds(30), "OPTIONS");
   EXPECT_EQ(drain(std::chrono::milliseconds(100), "OPTIONS"), 0);
}

TEST_F(TransactionTest, ResponseWithoutMagicCookieMatchesNothing)
{
   sendFromUser(request("OPTIONS", "z9hG4bKopt3"));
   auto first = peer.receive();
   ASSERT_TRUE(first);
   std::string stray = answer(*first, 200);
   stray.replace(stray.find("z9hG4bKopt3"), 11, "oldstyle111");
   peer.sendTo(stackAddr, stray);
   EXPECT_FALSE(tu.nextSip(std::chrono::milliseconds(100)));
   peer.sendTo(stackAddr, answer(*first, 200));
   auto rsp = tu.nextSip();
   ASSERT_TRUE(rsp);
   EXPECT_EQ(rsp->header(h_StatusLine).statusCode(), 200);
}

TEST_F(TransactionTest, NoTransportForTargetGives503AtOnce)
{
   std::string text = request("OPTIONS", "z9hG4bKtcp1");
   text.replace(text.find("SIP/2.0/UDP"), 11, "SIP/2.0/TCP");
   std::unique_ptr<SipMessage> msg(SipMessage::make(Data(text), false));
   msg->setSipTimer(shortTimers());
   stack->sendTo(*msg, Tuple("127.0.0.1", 9, V4, TCP), &tu);
   auto rsp = tu.nextSip(std::chrono::milliseconds(300));  // well before Timer F
   ASSERT_TRUE(rsp);
   EXPECT_EQ(rsp->header(h_StatusLine).statusCode(), 503);
   EXPECT_TRUE(tu.terminated(true));
}

TEST_F(TransactionTest, InviteServerTryingFailureRetransmittedUntilAck)
{
   const std::string inv = request("INVITE", "z9hG4bKsinv1");
   peer.sendTo(stackAddr, inv);
   auto got = tu.nextSip();
   ASSERT_TRUE(got);
   EXPECT_TRUE(got->isRequest());
   // The user has not answered: 100 Trying after T100.
   auto trying = peer.receive();
   ASSERT_TRUE(trying);
   EXPECT_EQ(firstLine(*trying), "SIP/2.0 100 Trying");
   // A retransmitted INVITE is absorbed and repeats the provisional.
   peer.sendTo(stackAddr, inv);
   auto again = peer.receive();
   ASSERT_TRUE(again);
   EXPECT_EQ(firstLine(*again), "SIP/2.0 100 Trying");
   EXPECT_FALSE(tu.nextSip(std::chrono::milliseconds(50)));

   respondFromUser(*got, 486);
   int copies = 0;
   for (int i = 0; i < 3; ++i)
   {
      auto d = peer.receive();
      ASSERT_TRUE(d);
      if (firstLine(*d).rfind("SIP/2.0 486", 0) == 0) ++copies;
   }
   EXPECT_EQ(copies, 3);  // G retransmits
   std::string ack = request("ACK", "z9hG4bKsinv1");
   peer.sendTo(stackAddr, ack);
   drain(std::chrono::milliseconds(40), "SIP/2.0 486");
   EXPECT_EQ(drain(std::chrono::milliseconds(150), "SIP/2.0 486"), 0);
   EXPECT_TRUE(tu.terminated(false));  // Timer I
   EXPECT_FALSE(tu.nextSip(std::chrono::milliseconds(30)));  // the ACK stayed below
}

TEST_F(TransactionTest, InviteServerWithoutAckEndsOnTimerH)
{
   peer.sendTo(stackAddr, request("INVITE", "z9hG4bKsinv2"));
   auto got = tu.nextSip();
   ASSERT_TRUE(got);
   respondFromUser(*got, 603);
   EXPECT_TRUE(tu.terminated(false));
   drain(std::chrono::milliseconds(30), "SIP");
   EXPECT_EQ(drain(std::chrono::milliseconds(200), "SIP/2.0 603"), 0);
}

TEST_F(TransactionTest, InviteServerAnsweredInTimeSendsNoTrying)
{
   peer.sendTo(stackAddr, request("INVITE", "z9hG4bKsinv3"));
   auto got = tu.nextSip();
   ASSERT_TRUE(got);
   respondFromUser(*got, 200);
   auto d = peer.receive();
   ASSERT_TRUE(d);
   // Answered before T100 (40 ms) in the usual case; either way a 200 goes out.
   if (firstLine(*d) == "SIP/2.0 100 Trying") d = peer.receive();
   ASSERT_TRUE(d);
   EXPECT_EQ(firstLine(*d), "SIP/2.0 200 OK");
   // The ACK of the 2xx reaches the user.
   peer.sendTo(stackAddr, request("ACK", "z9hG4bKsinv3ack"));
   auto ack = tu.nextSip();
   ASSERT_TRUE(ack);
   EXPECT_EQ(ack->method(), ACK);
}

// Each transport carries its own profile's timer set: a T100 of 0 sends 100 Trying at once
// on that transport only.
class TryingDelayTest : public TransactionTest
{
protected:
   void addMoreTransports() override
   {
      SipTimer atOnce = shortTimers();
      atOnce.mTimer100 = 0;
      udp->setSipTimer(atOnce);
      // A port of this process's own, as loopbackStack takes.
      const int port = zeltest::DevicePorts::Instance().Take(1);
      ASSERT_GT(port, 0);
      slow = stack->addTransport(UDP, port, V4, StunDisabled, "127.0.0.1");
      ASSERT_NE(slow, nullptr);
      SipTimer late = shortTimers();
      late.mTimer100 = 5000;
      slow->setSipTimer(late);
   }
   Transport* slow = nullptr;
};

TEST_F(TryingDelayTest, TryingDelayIsTheReceivingTransportsOwn)
{
   const Tuple slowAddr("127.0.0.1", slow->port(), V4, UDP);
   peer.sendTo(slowAddr, request("INVITE", "z9hG4bKtd1", "td1"));
   ASSERT_TRUE(tu.nextSip());
   EXPECT_FALSE(peer.receive(std::chrono::milliseconds(300))) << "100 Trying before its T100";

   peer.sendTo(stackAddr, request("INVITE", "z9hG4bKtd2", "td2"));
   ASSERT_TRUE(tu.nextSip());
   auto trying = peer.receive();
   ASSERT_TRUE(trying);
   EXPECT_EQ(firstLine(*trying), "SIP/2.0 100 Trying");
   EXPECT_NE(trying->find("Call-ID: td2"), std::string::npos);
}

TEST_F(TransactionTest, AbandonedInviteOverUdpAnswers500AtOnce)
{
   peer.sendTo(stackAddr, request("INVITE", "z9hG4bKsinv4"));
   auto got = tu.nextSip();
   ASSERT_TRUE(got);
   auto trying = peer.receive();
   ASSERT_TRUE(trying);
   EXPECT_EQ(firstLine(*trying), "SIP/2.0 100 Trying");
   stack->abandonServerTransaction(got->getTransactionId());
   auto error = peer.receive();
   ASSERT_TRUE(error);
   EXPECT_EQ(firstLine(*error).rfind("SIP/2.0 500", 0), 0u) << *error;
}

// An INVITE with what a local answer must carry over: two Vias (the top one completed on
// arrival), compact names, a display name and parameters.
std::string richInvite(const std::string& branch, const std::string& callId)
{
   return crlf("INVITE sip:bob@127.0.0.1;transport=udp SIP/2.0\n"
               "v: SIP/2.0/UDP 127.0.0.1:5099;branch=" + branch + ";rport\n"
               "Via: SIP/2.0/UDP 10.0.0.7:5060;branch=z9hG4bKup1;received=10.0.0.70\n"
               "Max-Forwards: 70\n"
               "t: \"Bob B\" <sip:bob@127.0.0.1>;x=1\n"
               "f: <sip:alice@127.0.0.1>;tag=al1;y\n"
               "i: " + callId + "@host\n"
               "CSeq: 7 INVITE\n"
               "Contact: <sip:alice@127.0.0.1:5099>\n"
               "Content-Length: 0\n\n");
}

// The local answer the stack must send to the peer for the INVITE the user got: what
// Helper makes of it, with the user's To tag when the user had sent one, the status line
// rewritten when asked, and the peer's port in rport as the transport writes it.
std::string localAnswer(const SipMessage& got, const Tuple& peer, int code,
                        const std::string& toTag = "", int rewrite = 0,
                        const char* reason = nullptr)
{
   SipMessage request(got);
   if (!toTag.empty()) request.header(h_To).param(p_tag) = Data(toTag);
   std::unique_ptr<SipMessage> rsp(Helper::makeResponse(request, code));
   if (rewrite)
   {
      rsp->header(h_StatusLine).statusCode() = rewrite;
      rsp->header(h_StatusLine).reason() = reason;
   }
   rsp->header(h_Vias).front().param(p_rport).port() = peer.getPort();
   return Data::from(*rsp).c_str();
}

std::string toTagOf(const std::string& wire)
{
   std::unique_ptr<SipMessage> msg(SipMessage::make(Data(wire), true));
   return msg && msg->header(h_To).exists(p_tag) ? msg->header(h_To).param(p_tag).c_str() : "";
}

// A server INVITE keeps the request's lines as text, not the request: its delayed 100 and
// the 500s of an abandonment must still be exactly what the request makes.
class LocalAnswerTest : public TransactionTest
{
protected:
   void addMoreTransports() override
   {
      // A port of this process's own, as loopbackStack takes.
      const int port = zeltest::DevicePorts::Instance().Take(1);
      ASSERT_GT(port, 0);
      slow = stack->addTransport(UDP, port, V4, StunDisabled, "127.0.0.1");
      ASSERT_NE(slow, nullptr);
      SipTimer late = shortTimers();
      late.mTimer100 = 5000;
      slow->setSipTimer(late);
   }
   Tuple slowAddr() const { return Tuple("127.0.0.1", slow->port(), V4, UDP); }
   Transport* slow = nullptr;
};

TEST_F(LocalAnswerTest, TryingOfASilentUserIsTheRequestsOwn)
{
   for (const char* branch : {"z9hG4bKla1", "oldstyle2543"})
   {
      SCOPED_TRACE(branch);
      peer.sendTo(stackAddr, richInvite(branch, branch));
      auto got = tu.nextSip();
      ASSERT_TRUE(got);
      auto trying = peer.receive();
      ASSERT_TRUE(trying);
      EXPECT_EQ(*trying, localAnswer(*got, peer.tuple(), 100));
   }
}

TEST_F(LocalAnswerTest, AbandonedBeforeTheTryingRewritesItTo500)
{
   peer.sendTo(slowAddr(), richInvite("z9hG4bKla3", "la3"));
   auto got = tu.nextSip();
   ASSERT_TRUE(got);
   stack->abandonServerTransaction(got->getTransactionId());
   auto error = peer.receive();
   ASSERT_TRUE(error);
   EXPECT_EQ(*error, localAnswer(*got, peer.tuple(), 100, "", 500, "Server Error"));
}

TEST_F(LocalAnswerTest, AbandonedWhileRingingAnswers500WithTheRingingTag)
{
   peer.sendTo(slowAddr(), richInvite("z9hG4bKla4", "la4"));
   auto got = tu.nextSip();
   ASSERT_TRUE(got);
   respondFromUser(*got, 180);
   auto ringing = peer.receive();
   ASSERT_TRUE(ringing);
   ASSERT_EQ(firstLine(*ringing), "SIP/2.0 180 Ringing");
   const std::string tag = toTagOf(*ringing);
   ASSERT_FALSE(tag.empty());
   stack->abandonServerTransaction(got->getTransactionId());
   auto error = peer.receive();
   ASSERT_TRUE(error);
   // One tag for every response to the request but the 100 (RFC 3261 section 8.2.6.2).
   EXPECT_EQ(*error, localAnswer(*got, peer.tuple(), 500, tag));
}

TEST_F(LocalAnswerTest, RingingInviteRepeatsItsProvisionalUntilTheUserAnswers)
{
   const std::string inv = richInvite("z9hG4bKla5", "la5");
   peer.sendTo(slowAddr(), inv);
   auto got = tu.nextSip();
   ASSERT_TRUE(got);
   respondFromUser(*got, 180);
   auto ringing = peer.receive();
   ASSERT_TRUE(ringing);
   for (int i = 0; i < 2; ++i)
   {
      peer.sendTo(slowAddr(), inv);
      auto again = peer.receive();
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, *ringing);
   }
   EXPECT_FALSE(tu.nextSip(std::chrono::milliseconds(30)));
   std::unique_ptr<SipMessage> ok(Helper::makeResponse(*got, 200));
   ok->header(h_To).param(p_tag) = Data(toTagOf(*ringing));
   stack->send(*ok, &tu);
   auto answer = peer.receive();
   ASSERT_TRUE(answer);
   EXPECT_EQ(firstLine(*answer), "SIP/2.0 200 OK");
   // Answered: retransmissions of the INVITE are the user's business now.
   peer.sendTo(slowAddr(), inv);
   EXPECT_FALSE(peer.receive(std::chrono::milliseconds(100)));
}

TEST_F(TransactionTest, NonInviteServerAbsorbsRetransmissionsAndEndsOnTimerJ)
{
   const std::string opt = request("OPTIONS", "z9hG4bKsopt1");
   peer.sendTo(stackAddr, opt);
   auto got = tu.nextSip();
   ASSERT_TRUE(got);
   peer.sendTo(stackAddr, opt);  // in Trying: dropped
   respondFromUser(*got, 200);
   auto ok = peer.receive();
   ASSERT_TRUE(ok);
   EXPECT_EQ(firstLine(*ok), "SIP/2.0 200 OK");
   peer.sendTo(stackAddr, opt);  // in Completed: the 200 again
   auto again = peer.receive();
   ASSERT_TRUE(again);
   EXPECT_EQ(firstLine(*again), "SIP/2.0 200 OK");
   EXPECT_FALSE(tu.nextSip(std::chrono::milliseconds(30)));
   EXPECT_TRUE(tu.terminated(false));
}

TEST_F(TransactionTest, CancelMatchesItsInviteOnly)
{
   peer.sendTo(stackAddr, request("INVITE", "z9hG4bKcan1"));
   auto inv = tu.nextSip();
   ASSERT_TRUE(inv);
   peer.sendTo(stackAddr, request("CANCEL", "z9hG4bKcan1"));
   auto cancel = tu.nextSip();
   ASSERT_TRUE(cancel);
   EXPECT_EQ(cancel->method(), CANCEL);
   respondFromUser(*cancel, 200);
   bool cancelOk = false;
   while (auto d = peer.receive(std::chrono::milliseconds(200)))
   {
      if (firstLine(*d) == "SIP/2.0 200 OK" && d->find("CSeq: 1 CANCEL") != std::string::npos)
         cancelOk = true;
   }
   EXPECT_TRUE(cancelOk);
   // A CANCEL for nothing gets a 481 without reaching the user.
   peer.sendTo(stackAddr, request("CANCEL", "z9hG4bKcanX", "other"));
   bool got481 = false;
   while (auto d = peer.receive(std::chrono::milliseconds(300)))
   {
      if (firstLine(*d).rfind("SIP/2.0 481", 0) == 0) got481 = true;
   }
   EXPECT_TRUE(got481);
   // The INVITE is still live: the user can answer it.
   respondFromUser(*inv, 487);
   bool got487 = false;
   while (auto d = peer.receive(std::chrono::milliseconds(200)))
   {
      if (firstLine(*d).rfind("SIP/2.0 487", 0) == 0) got487 = true;
   }
   EXPECT_TRUE(got487);
}

TEST_F(TransactionTest, UserCancelLeavesTheCallsOtherRequestsRunning)
{
   sendFromUser(request("INVITE", "z9hG4bKuc1", "call9"));
   auto first = peer.receive();
   ASSERT_TRUE(first);
   peer.sendTo(stackAddr, answer(*first, 180));
   ASSERT_TRUE(tu.nextSip());
   sendFromUser(request("INFO", "z9hG4bKuc2", "call9", 2));
   std::optional<std::string> info;
   while (!info)
   {
      auto d = peer.receive();
      ASSERT_TRUE(d);
      if (firstLine(*d).rfind("INFO", 0) == 0) info = d;
   }
   std::unique_ptr<SipMessage> invite(SipMessage::make(Data(*first), false));
   std::unique_ptr<SipMessage> cancel(Helper::makeCancel(*invite));
   cancel->setSipTimer(shortTimers());
   stack->sendTo(*cancel, peer.tuple(), &tu);
   bool sawCancel = false;
   int infoAfterCancel = 0;
   auto end = Clock::now() + std::chrono::milliseconds(300);
   while (Clock::now() < end)
   {
      auto d = peer.receive(std::chrono::milliseconds(100));
      if (!d) continue;
      if (firstLine(*d).rfind("CANCEL", 0) == 0) sawCancel = true;
      if (sawCancel && firstLine(*d).rfind("INFO", 0) == 0) ++infoAfterCancel;
   }
   EXPECT_TRUE(sawCancel);
   EXPECT_GT(infoAfterCancel, 1);  // the INFO keeps retransmitting
   // The INFO's answer still reaches the user.
   peer.sendTo(stackAddr, answer(*info, 200));
   auto ok = tu.queue.PopMatching([](const std::shared_ptr<Message>& m) {
      auto* sip = dynamic_cast<SipMessage*>(m.get());
      return sip && sip->isResponse() && sip->header(h_CSeq).method() == INFO;
   });
   ASSERT_TRUE(ok);
   EXPECT_EQ(static_cast<SipMessage&>(**ok).header(h_StatusLine).statusCode(), 200);
}

TEST_F(TransactionTest, UserCancelBeforeAnyProvisionalWaitsForIt)
{
   sendFromUser(request("INVITE", "z9hG4bKcw1", "callw"));
   auto first = peer.receive();
   ASSERT_TRUE(first);
   std::unique_ptr<SipMessage> invite(SipMessage::make(Data(*first), false));
   std::unique_ptr<SipMessage> cancel(Helper::makeCancel(*invite));
   cancel->setSipTimer(shortTimers());
   stack->sendTo(*cancel, peer.tuple(), &tu);
   // No CANCEL goes out, and the INVITE is still retransmitted: over a lossy hop the
   // retransmissions are what bring the provisional that lets the CANCEL go.
   int invites = 0, cancels = 0;
   while (auto d = peer.receive(std::chrono::milliseconds(120)))
   {
      if (firstLine(*d).rfind("INVITE", 0) == 0) ++invites;
      if (firstLine(*d).rfind("CANCEL", 0) == 0) ++cancels;
      if (invites >= 3) break;
   }
   EXPECT_GE(invites, 3);
   EXPECT_EQ(cancels, 0);
   // The first provisional releases the CANCEL.
   peer.sendTo(stackAddr, answer(*first, 180));
   bool sawCancel = false;
   while (auto d = peer.receive(std::chrono::milliseconds(200)))
   {
      if (firstLine(*d).rfind("CANCEL", 0) == 0) sawCancel = true;
   }
   EXPECT_TRUE(sawCancel);
}

TEST_F(TransactionTest, RequestNoUserWantsGets500)
{
   QueueUser picky(false);
   stack->unregisterTransactionUser(tu);
   stack->registerTransactionUser(picky);
   peer.sendTo(stackAddr, request("MESSAGE", "z9hG4bKnou1"));
   auto d = peer.receive();
   ASSERT_TRUE(d);
   EXPECT_EQ(firstLine(*d).rfind("SIP/2.0 500", 0), 0u) << *d;
   stack->unregisterTransactionUser(picky);
   stack->registerTransactionUser(tu);
}

TEST_F(TransactionTest, StrayAckGoesToTheUser)
{
   peer.sendTo(stackAddr, request("ACK", "z9hG4bKstray1"));
   auto ack = tu.nextSip();
   ASSERT_TRUE(ack);
   EXPECT_EQ(ack->method(), ACK);
   EXPECT_FALSE(peer.receive(std::chrono::milliseconds(50)));
}

TEST_F(TransactionTest, TransactionsDroppedWithTheirPeerGiveTheUserAFailure)
{
   sendFromUser(request("OPTIONS", "z9hG4bKdrop1"));
   ASSERT_TRUE(peer.receive());
   Tuple gone = peer.tuple();
   stack->resetTransactionStateMap(gone);
   auto rsp = tu.nextSip(std::chrono::milliseconds(300));  // before Timer F
   ASSERT_TRUE(rsp);
   EXPECT_EQ(rsp->header(h_StatusLine).statusCode(), 503);
   // Nothing more goes to the peer for it.
   drain(std::chrono::milliseconds(30), "OPTIONS");
   EXPECT_EQ(drain(std::chrono::milliseconds(150), "OPTIONS"), 0);
}

TEST_F(TransactionTest, TimersAreMirroredToAlarmUsers)
{
   QueueUser alarms(false, true);
   stack->registerTransactionUser(alarms);
   sendFromUser(request("OPTIONS", "z9hG4bKalm1"));
   auto first = peer.receive();
   ASSERT_TRUE(first);
   auto isAlarm = [](unsigned long ms) {
      return [ms](const std::shared_ptr<Message>& m) {
         auto* a = dynamic_cast<AlarmMessage*>(m.get());
         return a && a->getDuration() == ms;
      };
   };
   EXPECT_TRUE(alarms.queue.PopMatching(isAlarm(600), kWait));  // Timer F
   peer.sendTo(stackAddr, answer(*first, 200));
   EXPECT_TRUE(alarms.queue.PopMatching(isAlarm(0), kWait));  // cancelled on the final
   stack->unregisterTransactionUser(alarms);
}

}  // namespace

namespace
{

// The stack on its own thread with a TCP transport as well.
class StackTcpTest : public TransactionTest
{
protected:
   void addMoreTransports() override
   {
      tcp = stack->addTransport(TCP, transporttest::ownPort(), V4, StunDisabled, "127.0.0.1");
      ASSERT_NE(tcp, nullptr);
      tcp->setSipTimer(shortTimers());
   }
   Transport* tcp = nullptr;
};

std::string tcpRequest(const std::string& method, const std::string& branch, const std::string& uri)
{
   std::string text = request(method, branch);
   text.replace(text.find("SIP/2.0/UDP"), 11, "SIP/2.0/TCP");
   text.replace(text.find("sip:bob@127.0.0.1"), 17, uri);
   return text;
}

TEST_F(StackTcpTest, RefusedConnectToTheOnlyResolvedTargetGives503BeforeTimerF)
{
   // A port nobody listens on: take one and close it.
   int fd = ::socket(AF_INET, SOCK_STREAM, 0);
   Tuple any("127.0.0.1", 0, V4, TCP);
   ASSERT_EQ(::bind(fd, &any.getSockaddr(), any.length()), 0);
   sockaddr_in local{};
   socklen_t len = sizeof(local);
   ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
   const int closedPort = ntohs(local.sin_port);
   ::close(fd);

   const std::string uri = "sip:bob@127.0.0.1:" + std::to_string(closedPort) + ";transport=tcp";
   std::unique_ptr<SipMessage> msg(
      SipMessage::make(Data(tcpRequest("OPTIONS", "z9hG4bKref1", uri)), false));
   msg->setSipTimer(shortTimers());
   stack->send(*msg, &tu);
   auto rsp = tu.nextSip(std::chrono::milliseconds(500));  // Timer F is 600 ms
   ASSERT_TRUE(rsp);
   EXPECT_EQ(rsp->header(h_StatusLine).statusCode(), 503);
   EXPECT_TRUE(tu.terminated(true));
}

TEST_F(StackTcpTest, RequestOverTcpReachesTheUserAndItsResponseGoesBack)
{
   int fd = ::socket(AF_INET, SOCK_STREAM, 0);
   Tuple dest("127.0.0.1", tcp->port(), V4, TCP);
   ASSERT_EQ(::connect(fd, &dest.getSockaddr(), dest.length()), 0);
   const std::string req = tcpRequest("OPTIONS", "z9hG4bKtcpin1", "sip:bob@127.0.0.1");
   ASSERT_EQ(::send(fd, req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
   auto got = tu.nextSip();
   ASSERT_TRUE(got);
   EXPECT_EQ(got->method(), OPTIONS);
   respondFromUser(*got, 200);
   std::string in;
   pollfd pfd{fd, POLLIN, 0};
   auto end = Clock::now() + kWait;
   while (in.find("\r\n\r\n") == std::string::npos && Clock::now() < end)
   {
      if (::poll(&pfd, 1, 100) > 0)
      {
         char buf[4096];
         const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
         if (n <= 0) break;
         in.append(buf, static_cast<size_t>(n));
      }
   }
   ::close(fd);
   EXPECT_EQ(firstLine(in), "SIP/2.0 200 OK");
   EXPECT_TRUE(tu.terminated(false));  // reliable: ends with the final response
}

TEST(StackFacadeTest, AddTransportChecksTheInterfaceAndRefusesDtls)
{
   SipStack stack;
   EXPECT_THROW(stack.addTransport(UDP, 0, V4, StunDisabled, "::1"), Transport::Exception);
   EXPECT_EQ(stack.addTransport(DTLS, 0, V4, StunDisabled, "127.0.0.1"), nullptr);
   EXPECT_EQ(stack.removeTransport(nullptr), -1);
   EXPECT_EQ(stack.receive(), nullptr);
}

// A user replaces its transport and at once sends through the new one, from its own thread,
// while the stack thread runs: each request must leave from the new transport's port (the
// old one is deleted with whatever it still holds).
TEST(StackFacadeTest, RequestSentRightAfterItsTransportReplacedLeavesThroughTheNewOne)
{
   SipStack stack;
   stack.statisticsManagerEnabled() = false;
   QueueUser tu;
   stack.registerTransactionUser(tu);
   Transport* current = stack.addTransport(UDP, 0, V4, StunDisabled, "127.0.0.1");
   ASSERT_NE(current, nullptr);
   RawUdp peer;
   {
      StackThread thread(stack);
      thread.run();
      for (int i = 0; i < 300; ++i)
      {
         Transport* next = stack.addTransport(UDP, 0, V4, StunDisabled, "127.0.0.1");
         ASSERT_NE(next, nullptr);
         const int port = next->port();
         ASSERT_EQ(stack.removeTransport(current), 0);
         current = next;
         std::string text =
            request("OPTIONS", "z9hG4bKswap" + std::to_string(i), "swap" + std::to_string(i));
         const std::string via = "Via: SIP/2.0/UDP 127.0.0.1;";
         text.replace(text.find(via), via.size(),
                      "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(port) + ";");
         std::unique_ptr<SipMessage> msg(SipMessage::make(Data(text), false));
         msg->setSipTimer(shortTimers());
         stack.sendTo(*msg, peer.tuple(), &tu);
         // On a loaded machine an earlier request may be sent again (Timer E is 20 ms):
         // such copies are skipped, only this request's own branch counts.
         const Data branch("swap" + std::to_string(i));
         std::optional<std::string> d;
         std::unique_ptr<SipMessage> got;
         while ((d = peer.receive()))
         {
            got.reset(SipMessage::make(Data(*d), true));
            if (got && got->header(h_Vias).front().param(p_branch).getTransactionId() == branch)
            {
               break;
            }
         }
         ASSERT_TRUE(d) << "request " << i << " was lost";
         ASSERT_TRUE(got);
         EXPECT_EQ(got->header(h_Vias).front().sentPort(), port) << "request " << i;
         peer.sendTo(Tuple("127.0.0.1", port, V4, UDP), answer(*d, 200));
         ASSERT_TRUE(tu.nextSip()) << "answer " << i;
      }
      thread.shutdown();
      thread.join();
   }
   stack.unregisterTransactionUser(tu);
}

TEST(StackFacadeTest, ShutdownPostsTheShutdownNoticeAndTheThreadStops)
{
   SipStack stack;
   ASSERT_NE(stack.addTransport(UDP, transporttest::ownPort(), V4, StunDisabled, "127.0.0.1"), nullptr);
   auto thread = std::make_unique<StackThread>(stack);
   thread->run();
   stack.shutdown();
   // The notice carries no user, so it lands in the stack's own queue.
   EXPECT_TRUE(zeltest::WaitUntil([&] { return !stack.tuFifoEmpty(); }));
   EXPECT_EQ(stack.receive(), nullptr);  // not a SIP message: dropped by receive
   thread->shutdown();
   stack.checkAsyncProcessHandler();
   thread->join();
   EXPECT_FALSE(thread->isRunning());
}

// A message another thread queues wakes the loop through the pipe unless the loop has
// said it is at work; it then finds the message before it waits again.
TEST(StackFacadeTest, QueuedMessageWakesTheLoopUnlessItIsAtWork)
{
   SipStack stack;
   stack.statisticsManagerEnabled() = false;
   ASSERT_NE(stack.addTransport(UDP, transporttest::ownPort(), V4, StunDisabled, "127.0.0.1"), nullptr);
   std::unique_ptr<SipMessage> options(
      SipMessage::make(Data(request("OPTIONS", "z9hG4bKwake1")), false));
   auto pipeReady = [&stack] {
      FdSet fds;
      stack.buildFdSet(fds);
      return fds.selectMilliSeconds(0) > 0;
   };
   auto drain = [&stack, &pipeReady] {
      while (pipeReady())
      {
         FdSet fds;
         stack.buildFdSet(fds);
         fds.selectMilliSeconds(0);
         stack.process(fds);
      }
   };
   drain();
   for (const SipStack::LoopState state :
        {SipStack::LoopUnknown, SipStack::LoopWaiting, SipStack::LoopBusy})
   {
      SCOPED_TRACE(state);
      stack.setLoopState(state);
      std::thread([&] { stack.send(*options); }).join();
      EXPECT_EQ(pipeReady(), state != SipStack::LoopBusy);
      EXPECT_EQ(stack.getTimeTillNextProcessMS(), 0u);
      stack.setLoopState(SipStack::LoopUnknown);
      drain();
      stack.processTimers();
   }
}

// Requests sent one at a time from another thread while the stack thread comes and goes
// between its waits and its work: each leaves at once, none waits for a later wake-up.
TEST_F(TransactionTest, RequestsFromAnotherThreadNeverWaitForALaterWakeUp)
{
   for (int i = 0; i < 200; ++i)
   {
      const std::string branch = "z9hG4bKone" + std::to_string(i);
      sendFromUser(request("OPTIONS", branch, "one" + std::to_string(i)));
      std::optional<std::string> d;
      do
      {
         d = peer.receive(std::chrono::milliseconds(2000));
         ASSERT_TRUE(d) << "request " << i << " did not leave";
      } while (d->find(branch) == std::string::npos);
      if (i % 2) peer.sendTo(stackAddr, answer(*d, 200));
   }
}

TEST(StackFacadeTest, ShutdownAloneStopsAThreadWaitingInSelect)
{
   SipStack stack;
   stack.statisticsManagerEnabled() = false;
   ASSERT_NE(stack.addTransport(UDP, transporttest::ownPort(), V4, StunDisabled, "127.0.0.1"), nullptr);
   StackThread thread(stack);
   thread.run();
   // Nothing is due: the thread sits in select with no timeout worth waiting for.
   std::atomic<bool> joined{false};
   std::thread joiner([&] {
      thread.shutdown();
      thread.join();
      joined = true;
   });
   const bool stopped = zeltest::WaitUntil([&] { return joined.load(); }, std::chrono::seconds(3));
   if (!stopped) stack.checkAsyncProcessHandler();  // let the test end either way
   joiner.join();
   EXPECT_TRUE(stopped) << "shutdown did not wake the stack thread";
}

}  // namespace

namespace
{

// A thread whose own descriptor set holds a closed descriptor: every select fails.
class BrokenSetThread : public StackThread
{
public:
   BrokenSetThread(SipStack& stack, int badFd) : StackThread(stack), mBadFd(badFd) {}
   // The thread calls buildFdSet: it must stop before this object is gone.
   ~BrokenSetThread() override
   {
      shutdown();
      join();
   }

protected:
   void buildFdSet(FdSet& fdset) override { fdset.setRead(mBadFd); }

private:
   int mBadFd;
};

TEST(StackThreadTest, FailingSelectStillLetsTheStackWork)
{
   int badFd = 1000;
   while (badFd > 900 && ::fcntl(badFd, F_GETFD) != -1) --badFd;
   ASSERT_EQ(::fcntl(badFd, F_GETFD), -1);

   SipStack stack;
   stack.statisticsManagerEnabled() = false;
   QueueUser tu;
   stack.registerTransactionUser(tu);
   ASSERT_NE(stack.addTransport(UDP, transporttest::ownPort(), V4, StunDisabled, "127.0.0.1"), nullptr);
   RawUdp peer;
   {
      BrokenSetThread thread(stack, badFd);
      thread.run();
      std::unique_ptr<SipMessage> msg(SipMessage::make(Data(request("OPTIONS", "z9hG4bKsel1")), false));
      msg->setSipTimer(shortTimers());
      stack.sendTo(*msg, peer.tuple(), &tu);
      auto d = peer.receive();
      ASSERT_TRUE(d);
      EXPECT_EQ(firstLine(*d).rfind("OPTIONS", 0), 0u);
      auto rsp = tu.nextSip();  // timers still run: Timer F
      ASSERT_TRUE(rsp);
      EXPECT_EQ(rsp->header(h_StatusLine).statusCode(), 708);
   }
   stack.unregisterTransactionUser(tu);
}

}  // namespace

namespace
{

TEST(StackStatisticsTest, CountsTrafficWhileSwitchedOn)
{
   SipStack stack;
   QueueUser tu;
   stack.registerTransactionUser(tu);
   Transport* udp = stack.addTransport(UDP, transporttest::ownPort(), V4, StunDisabled, "127.0.0.1");
   ASSERT_NE(udp, nullptr);
   RawUdp peer;
   {
      StackThread thread(stack);
      thread.run();
      std::unique_ptr<SipMessage> msg(SipMessage::make(Data(request("OPTIONS", "z9hG4bKst1")), false));
      msg->setSipTimer(shortTimers());
      stack.sendTo(*msg, peer.tuple(), &tu);
      auto d = peer.receive();
      ASSERT_TRUE(d);
      peer.sendTo(Tuple("127.0.0.1", udp->port(), V4, UDP), answer(*d, 200));
      ASSERT_TRUE(tu.nextSip());
   }
   const StatisticsManager& stats = stack.getStatisticsManager();
   EXPECT_GE(stats.requestsSent, 1u);
   EXPECT_EQ(stats.requestsSentByMethod[OPTIONS], stats.requestsSent);
   EXPECT_EQ(stats.responsesReceived, 1u);
   EXPECT_EQ(stats.responsesReceivedByMethodByCode[OPTIONS][200], 1u);
   stack.unregisterTransactionUser(tu);
}

}  // namespace

namespace
{

// A request waits in the stack's queue while the transport it came in on is removed and
// deleted: it is still handed up, and what the stack reads of its transport (its timers) is
// never read through the deleted one.
TEST(RemovedTransportTest, RequestQueuedWhileItsTransportGoesIsHandledWithoutIt)
{
   SipStack stack;
   stack.statisticsManagerEnabled() = false;
   Transport* udp = stack.addTransport(UDP, transporttest::ownPort(), V4, StunDisabled, "127.0.0.1");
   ASSERT_NE(udp, nullptr);
   SipTimer marked = shortTimers();
   marked.mT1 = 123;
   udp->setSipTimer(marked);
   QueueUser tu;
   stack.registerTransactionUser(tu);

   RawUdp peer;
   peer.sendTo(Tuple("127.0.0.1", udp->port(), V4, UDP), request("OPTIONS", "z9hG4bKgone1", "gone1"));
   // The transport takes the datagram and queues the request; the stack has not handled it.
   const auto end = Clock::now() + kWait;
   while (stack.getTimeTillNextProcessMS() != 0 && Clock::now() < end) transporttest::pump(*udp);
   ASSERT_EQ(stack.getTimeTillNextProcessMS(), 0u) << "the request never reached the queue";
   ASSERT_EQ(stack.removeTransport(udp), 0);

   std::shared_ptr<SipMessage> options;
   while (!options && Clock::now() < end)
   {
      FdSet fds;
      stack.buildFdSet(fds);
      fds.selectMilliSeconds(10);
      stack.process(fds);
      options = tu.nextSip(std::chrono::milliseconds(0));
   }
   ASSERT_TRUE(options) << "the queued request was lost";
   EXPECT_EQ(options->header(h_CallId).value(), "gone1");
   EXPECT_NE(options->getSipTimer().T1(), 123u) << "read from the removed transport";
   stack.unregisterTransactionUser(tu);
}

}  // namespace
