// What peers can make the transaction layer hold: the server transactions their requests
// make have a budget in bytes, past which a new request is answered 503 without a
// transaction; one source address may hold most of it but not what another needs, and a
// request outside a call leaves room for calls; an answered transaction holds little more
// than its answer; the user's own requests are never refused for it; requests the user never
// answers, or throws on, give their share back; and the timers of transactions that have
// ended do not stay queued.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Helper.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/TransactionController.h"
#include "resip/stack/TransactionUser.h"
#include "resip/stack/Transport.h"
#include "resip/stack/ValueHeaders.h"
#include "tests/resip/stack/StackTestUtil.h"
#include "tests/resip/stack/TransportTestUtil.h"
#include "tests/support/Wait.h"

using namespace resip;
using transporttest::crlf;

namespace
{

constexpr std::chrono::milliseconds kWait{5000};

// A UDP socket on a loopback address of its own: each one is another source.
class Peer : public transporttest::RawUdp
{
public:
   explicit Peer(const char* address) : RawUdp(V4, address) {}
   // The first final response that names the branch (retransmissions of earlier answers
   // and provisionals are skipped).
   std::optional<std::string> finalFor(const std::string& branch) const
   {
      while (auto d = receive())
      {
         if (d->rfind("SIP/2.0 ", 0) == 0 && d->compare(8, 1, "1") != 0 &&
             d->find(branch) != std::string::npos)
         {
            return d;
         }
      }
      return std::nullopt;
   }
};

// Where a user may throw on a request from the wire: while the stack picks it, or while
// the stack hands the request over (before it is taken).
enum class Fault
{
   None,
   WhilePicked,
   WhileHandedOver
};

// Answers every request at once: an INVITE with inviteAnswer (486: never acknowledged), any
// other with 200; or, while `answer` is off, none at all. Responses to the user's own
// requests are kept.
class AnsweringUser : public siptest::TakingUser
{
public:
   AnsweringUser() : TakingUser("AnsweringUser") {}
   bool isForMe(const SipMessage&) const override
   {
      if (fault == Fault::WhilePicked)
      {
         ++thrown;
         throw std::runtime_error("isForMe");
      }
      return true;
   }
   void postToTransactionUser(Message* msg, TimeLimitFifo<Message>::DepthUsage usage) override
   {
      if (fault == Fault::WhileHandedOver && dynamic_cast<SipMessage*>(msg))
      {
         delete msg;
         ++thrown;
         throw std::runtime_error("postToTransactionUser");
      }
      TakingUser::postToTransactionUser(msg, usage);
   }

   SipStack* stack = nullptr;
   std::atomic<bool> answer{true};
   std::atomic<int> inviteAnswer{486};
   // An INVITE gets a 180 only, as a call that rings.
   std::atomic<bool> ringOnly{false};
   std::atomic<Fault> fault{Fault::None};
   // Requests handed to the user (ACK aside).
   std::atomic<int> requests{0};
   mutable std::atomic<int> thrown{0};
   zeltest::WaitQueue<std::shared_ptr<SipMessage>> responses;

private:
   void keep(Message* msg) override
   {
      std::shared_ptr<Message> owned(msg);
      auto sip = std::dynamic_pointer_cast<SipMessage>(owned);
      if (!sip) return;
      if (sip->isResponse())
      {
         responses.Push(sip);
         return;
      }
      if (sip->method() == ACK) return;
      ++requests;
      if (!answer) return;
      const bool ring = ringOnly && sip->method() == INVITE;
      const int code = ring ? 180 : sip->method() == INVITE ? inviteAnswer.load() : 200;
      std::unique_ptr<SipMessage> rsp(Helper::makeResponse(*sip, code));
      stack->send(*rsp, this);
   }
};

std::string request(const std::string& method, const std::string& branch, const Tuple& from,
                    const std::string& fromName = "")
{
   return crlf(method + " sip:bob@127.0.0.1 SIP/2.0\n"
               "Via: SIP/2.0/UDP " + Tuple::inet_ntop(from).c_str() + ":" +
               std::to_string(from.getPort()) + ";branch=" + branch + ";rport\n"
               "Max-Forwards: 70\n"
               "To: <sip:bob@127.0.0.1>\n"
               "From: \"" + fromName + "\" <sip:alice@127.0.0.1>;tag=al1\n"
               "Call-ID: " + branch + "\n"
               "CSeq: 1 " + method + "\n"
               "Content-Length: 0\n\n");
}

class StackFixture : public ::testing::Test
{
protected:
   void SetUp() override
   {
      ASSERT_NO_FATAL_FAILURE(transporttest::loopbackStack(stack, udp, stackAddr));
      tu.stack = stack.get();
   }
   void TearDown() override
   {
      run.reset();
      stack.reset();
   }
   void start(const SipTimer& timers)
   {
      udp->setSipTimer(timers);
      run = std::make_unique<siptest::StackRun>(*stack, tu);
   }
   TransactionController::Load load() const { return stack->getTransactionController().getLoad(); }
   // The user's OPTIONS to the peer, answered 200 by it; true when the answer reached the user.
   bool userRequestServed(const Peer& peer, const std::string& branch, const SipTimer& timers)
   {
      std::unique_ptr<SipMessage> msg(
         SipMessage::make(Data(request("OPTIONS", branch, stackAddr)), false));
      msg->setSipTimer(timers);
      stack->sendTo(*msg, peer.tuple(), &tu);
      std::optional<std::string> wire;
      while ((wire = peer.receive()) && wire->rfind("OPTIONS", 0) != 0)
      {
      }
      if (!wire) return false;
      std::unique_ptr<SipMessage> got(SipMessage::make(Data(*wire), true));
      std::unique_ptr<SipMessage> ok(Helper::makeResponse(*got, 200));
      peer.sendTo(stackAddr, Data::from(*ok).c_str());
      auto rsp = tu.responses.Pop(kWait);
      return rsp && (*rsp)->header(h_StatusLine).statusCode() == 200;
   }

   AnsweringUser tu;
   std::unique_ptr<SipStack> stack;
   Transport* udp = nullptr;
   Tuple stackAddr;
   std::unique_ptr<siptest::StackRun> run;
};

struct Flood
{
   const char* name;
   const char* method;
   int inviteAnswer;
   size_t fromNameBytes;  // what the answer copies back, to weigh each transaction
   size_t budgetBytes;
   // What one source may hold of what the others leave: 7/8, and 3/4 of that outside a
   // call; its INVITEs that are not calls (a failure answer not acknowledged), 1/32 of the
   // budget.
   double share;
};

void PrintTo(const Flood& flood, std::ostream* os) { *os << flood.name; }

// The stack's bound on an INVITE its user never answered, shortened for a test.
struct ShortTimerC
{
   explicit ShortTimerC(unsigned long ms = 1500) : saved(Timer::TC) { Timer::TC = ms; }
   ~ShortTimerC() { Timer::TC = saved; }
   unsigned long saved;
};

class ServerTransactionBudgetTest : public StackFixture, public ::testing::WithParamInterface<Flood>
{
protected:
   ShortTimerC shortC{3000};
};

// Transactions live through the whole flood (Timers H and J, and the limits of unanswered
// ones: 64*T1 and Timer::TC, shortened by the test), then end, and every timer with them,
// within the wait.
SipTimer floodTimers()
{
   SipTimer t;
   t.mT1 = 46;  // 64*T1 about Timer J
   t.mTimerH = t.mTimerJ = t.mTimerF = 3000;
   t.mTimerK = 500;
   t.mTimerStale = 3000;
   return t;
}

TEST_P(ServerTransactionBudgetTest, RequestsPastTheBudgetAre503WithoutATransaction)
{
   const Flood& flood = GetParam();
   stack->setServerTransactionBudget(flood.budgetBytes);
   tu.inviteAnswer = flood.inviteAnswer;
   const SipTimer timers = floodTimers();
   start(timers);
   const std::string fromName(flood.fromNameBytes, 'x');
   Peer a("127.0.0.1"), b("127.0.0.2");

   // A peer's requests, one after the other's answer, until the first n or the first
   // refusal; the number served.
   int sent = 0;
   auto send = [&](const Peer& peer, int n, int* refused) {
      int served = 0;
      for (int i = 0; i < n; ++i)
      {
         const std::string branch = "z9hG4bK-" + std::to_string(++sent);
         peer.sendTo(stackAddr, request(flood.method, branch, peer.tuple(), fromName));
         auto answer = peer.finalFor(branch);
         EXPECT_TRUE(answer) << branch << " unanswered";
         if (!answer) break;
         if (answer->rfind("SIP/2.0 503 ", 0) == 0)
         {
            EXPECT_NE(answer->find("Retry-After: 32\r\n"), std::string::npos) << *answer;
            ++*refused;
            break;
         }
         ++served;
      }
      return served;
   };

   int refusedA = 0, refusedB = 0;
   const int kMost = 400;
   const int servedA = send(a, kMost, &refusedA);
   ASSERT_EQ(refusedA, 1) << "one source took the whole budget";
   ASSERT_GT(servedA, 0);
   const TransactionController::Load first = load();
   const size_t each = first.serverBytes / servedA;
   EXPECT_GT(each, flood.fromNameBytes);
   // One source alone holds its share, most of the budget, and no more (the last one
   // admitted may cross it).
   const size_t share = static_cast<size_t>(flood.budgetBytes * flood.share);
   EXPECT_GE(first.serverBytes + each, share);
   EXPECT_LE(first.serverBytes, share + each);
   // Another source still has room while the first holds its share...
   const int servedB = send(b, kMost, &refusedB);
   EXPECT_GT(servedB, 0) << "a flood from one source shut out another";
   EXPECT_EQ(refusedB, 1);
   // ...which the first cannot take.
   int refusedAgain = 0;
   EXPECT_EQ(send(a, 1, &refusedAgain), 0);
   EXPECT_EQ(refusedAgain, 1);

   ASSERT_TRUE(zeltest::WaitUntil(
      [&] { return load().serverTransactions == static_cast<size_t>(servedA + servedB); }))
      << load().serverTransactions;
   const TransactionController::Load held = load();
   EXPECT_EQ(held.refused, static_cast<uint64_t>(refusedA + refusedB + refusedAgain));
   EXPECT_LE(held.serverBytes, flood.budgetBytes + 2 * each);
   // The user's own requests are never refused for what peers hold.
   EXPECT_TRUE(userRequestServed(a, "z9hG4bK-user-1", timers));

   // Once their timers end, nothing is left.
   EXPECT_TRUE(zeltest::WaitUntil(
      [&] {
         const TransactionController::Load l = load();
         return l.serverTransactions == 0 && l.serverBytes == 0 && l.clientTransactions == 0 &&
                l.timers == 0;
      },
      std::chrono::seconds(15)))
      << load().serverTransactions << " server transactions, " << load().serverBytes
      << " bytes, " << load().timers << " timers";
   // And a source that was refused is served again.
   int refusedAfter = 0;
   EXPECT_EQ(send(a, 1, &refusedAfter), 1);
}

INSTANTIATE_TEST_SUITE_P(
   Floods, ServerTransactionBudgetTest,
   ::testing::Values(Flood{"InvitesNeverAcknowledged", "INVITE", 486, 0, 320000, 1.0 / 32},
                     Flood{"InvitesAccepted", "INVITE", 200, 0, 48000, 7.0 / 8},
                     Flood{"NonInvite", "MESSAGE", 200, 0, 16000, 7.0 / 8 * 3 / 4},
                     Flood{"HeavyInvitesAtTheByteBudget", "INVITE", 486, 3000, 800000, 1.0 / 32}),
   [](const ::testing::TestParamInfo<Flood>& info) { return std::string(info.param.name); });

// A source is limited by what its transactions hold, not by how many there are: answered
// ones keep little more than their answer, and a burst of requests outside a call leaves
// the source room for its calls.
class BudgetShareTest : public StackFixture
{
};

TEST_F(BudgetShareTest, AnsweredRequestsOfOneSourceDoNotFillTheBudget)
{
   start(SipTimer());  // each answered request is kept 32 s for its retransmissions
   Peer peer("127.0.0.1");
   const int kRequests = 6000, kBurst = 40;
   int ok = 0, other = 0;
   for (int first = 0; first < kRequests; first += kBurst)
   {
      for (int i = first; i < first + kBurst; ++i)
      {
         const std::string branch = "z9hG4bK-many-" + std::to_string(i);
         peer.sendTo(stackAddr, request("OPTIONS", branch, peer.tuple()));
      }
      for (int got = 0; got < kBurst; ++got)
      {
         auto d = peer.receive();
         ASSERT_TRUE(d) << ok << " answered 200, " << other << " otherwise";
         ++(d->rfind("SIP/2.0 200 ", 0) == 0 ? ok : other);
      }
   }
   EXPECT_EQ(ok, kRequests);
   EXPECT_EQ(other, 0);
   const TransactionController::Load held = load();
   EXPECT_EQ(held.refused, 0u);
   EXPECT_EQ(held.serverTransactions, static_cast<size_t>(kRequests));
   EXPECT_LT(held.serverBytes / held.serverTransactions, 1024u) << held.serverBytes;

   // What is kept still answers a retransmission, with the same answer, without the user.
   const std::string branch = "z9hG4bK-many-7";
   peer.sendTo(stackAddr, request("OPTIONS", branch, peer.tuple()));
   auto again = peer.finalFor(branch);
   ASSERT_TRUE(again);
   EXPECT_EQ(again->rfind("SIP/2.0 200 ", 0), 0u) << *again;
   EXPECT_EQ(tu.requests, kRequests);
}

TEST_F(BudgetShareTest, CallsAreAdmittedDuringABurstOfOtherRequests)
{
   stack->setServerTransactionBudget(32000);
   const SipTimer timers = floodTimers();
   start(timers);
   tu.inviteAnswer = 200;
   Peer peer("127.0.0.1");
   int served = 0;
   std::optional<std::string> answer;
   for (int i = 0; i < 400; ++i)
   {
      const std::string branch = "z9hG4bK-burst-" + std::to_string(i);
      peer.sendTo(stackAddr, request("MESSAGE", branch, peer.tuple()));
      answer = peer.finalFor(branch);
      ASSERT_TRUE(answer) << branch;
      if (answer->rfind("SIP/2.0 503 ", 0) == 0) break;
      ++served;
   }
   ASSERT_EQ(answer->rfind("SIP/2.0 503 ", 0), 0u) << served << " MESSAGEs served";
   // The source's burst is stopped, but its calls still come in, and end.
   for (const char* method : {"INVITE", "BYE"})
   {
      const std::string branch = std::string("z9hG4bK-call-") + method;
      peer.sendTo(stackAddr, request(method, branch, peer.tuple()));
      auto call = peer.finalFor(branch);
      ASSERT_TRUE(call) << method;
      EXPECT_EQ(call->rfind("SIP/2.0 200 ", 0), 0u) << *call;
   }
}

// Requests the user never answers (a MESSAGE nobody claims, a handler that threw) end
// after 64*T1 (an INVITE is answered 500 after Timer C): a source that filled its share
// with them is served again afterwards, not refused until restart.
struct Unanswered
{
   const char* name;
   const char* method;
   size_t budgetBytes;  // a share of a few dozen of them
};

void PrintTo(const Unanswered& u, std::ostream* os) { *os << u.name; }

class UnansweredTest : public StackFixture, public ::testing::WithParamInterface<Unanswered>
{
protected:
   // Set before the stack starts and put back after it stopped: an INVITE nobody answered
   // is answered after 1.5 s.
   ShortTimerC shortC;
};

TEST_P(UnansweredTest, UnansweredRequestsLeaveTheBudget)
{
   const std::string method = GetParam().method;
   const bool invite = method == "INVITE";
   stack->setServerTransactionBudget(GetParam().budgetBytes);
   SipTimer timers;
   timers.mT1 = 20;        // unanswered non-INVITE ends after 1.28 s
   timers.mT2 = 160;
   timers.mTimerG = 100;
   timers.mTimerH = 500;
   timers.mTimerJ = 500;
   start(timers);
   tu.answer = false;
   Peer peer("127.0.0.1");

   // The source's share fills with requests held unanswered; the rest are refused.
   const int kSent = 40;
   for (int i = 0; i < kSent; ++i)
   {
      peer.sendTo(stackAddr, request(method, "z9hG4bK-un-" + std::to_string(i), peer.tuple()));
   }
   ASSERT_TRUE(zeltest::WaitUntil([&] {
      return load().serverTransactions + load().refused == static_cast<uint64_t>(kSent);
   })) << load().serverTransactions << " held, " << load().refused << " refused";
   const size_t held = load().serverTransactions;
   const size_t refused = kSent - held;
   ASSERT_GT(held, 0u);
   ASSERT_GT(refused, 0u);

   // Each refused caller gets a 503 at once; each held INVITE's caller is told later, so
   // its dialog ends.
   size_t unavailable = 0;
   std::set<std::string> failed;
   while (unavailable < refused || (invite && failed.size() < held))
   {
      auto d = peer.receive();
      ASSERT_TRUE(d) << unavailable << " refused, " << failed.size() << " INVITEs failed";
      if (d->rfind("SIP/2.0 503 ", 0) == 0) ++unavailable;
      if (d->rfind("SIP/2.0 500 ", 0) != 0) continue;
      const size_t at = d->find("z9hG4bK-un-");
      ASSERT_NE(at, std::string::npos) << *d;
      failed.insert(d->substr(at, d->find_first_of(";\r", at) - at));
   }
   EXPECT_TRUE(zeltest::WaitUntil(
      [&] {
         const TransactionController::Load l = load();
         return l.serverTransactions == 0 && l.serverBytes == 0;
      },
      std::chrono::seconds(10)))
      << load().serverTransactions << " server transactions still held";

   tu.answer = true;
   const std::string branch = "z9hG4bK-un-after";
   peer.sendTo(stackAddr, request(method, branch, peer.tuple()));
   auto served = peer.finalFor(branch);
   ASSERT_TRUE(served);
   EXPECT_EQ(served->rfind(invite ? "SIP/2.0 486 " : "SIP/2.0 200 ", 0), 0u) << *served;
}

// INVITEs its user has not answered yet hold at most 1/32 of the budget for their source:
// past that what the source sends is refused at once, as it would only wait behind them,
// while another source is served.
TEST_F(UnansweredTest, RequestsDoNotQueueBehindInvitesTheUserHasNotAnswered)
{
   stack->setServerTransactionBudget(320000);
   start(SipTimer());
   tu.answer = false;
   Peer a("127.0.0.1"), b("127.0.0.2");
   const int kSent = 40;
   for (int i = 0; i < kSent; ++i)
   {
      a.sendTo(stackAddr, request("INVITE", "z9hG4bK-wait-" + std::to_string(i), a.tuple()));
   }
   ASSERT_TRUE(zeltest::WaitUntil([&] {
      return load().serverTransactions + load().refused == static_cast<uint64_t>(kSent);
   })) << load().serverTransactions << " held, " << load().refused << " refused";
   const size_t held = load().serverTransactions;
   EXPECT_GT(held, 0u);
   EXPECT_LE(load().serverBytes, 320000u / 32 + load().serverBytes / held);

   tu.answer = true;
   for (const Peer* peer : {&a, &b})
   {
      const std::string branch = "z9hG4bK-wait-options-" + std::to_string(peer == &a);
      peer->sendTo(stackAddr, request("OPTIONS", branch, peer->tuple()));
      auto answer = peer->finalFor(branch);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->rfind(peer == &a ? "SIP/2.0 503 " : "SIP/2.0 200 ", 0), 0u) << *answer;
   }
}

// A call that rings is the call layer's: the stack never ends it, whatever the profile's
// Timer C, and the user's final answer still goes out.
TEST_F(UnansweredTest, RingingInviteIsLeftToItsUser)
{
   SipTimer timers;
   timers.mTimerC = 200;  // a proxy's timer: the transactions do not read it
   start(timers);
   tu.ringOnly = true;
   Peer peer("127.0.0.1");
   const std::string branch = "z9hG4bK-ringing";
   peer.sendTo(stackAddr, request("INVITE", branch, peer.tuple()));
   bool rang = false;
   const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
   while (std::chrono::steady_clock::now() < end)
   {
      auto d = peer.receive(std::chrono::milliseconds(200));
      if (!d) continue;
      if (d->rfind("SIP/2.0 180 ", 0) == 0) rang = true;
      EXPECT_NE(d->rfind("SIP/2.0 5", 0), 0u) << *d;
   }
   EXPECT_TRUE(rang);
   EXPECT_EQ(load().serverTransactions, 1u);
}

INSTANTIATE_TEST_SUITE_P(Requests, UnansweredTest,
                         ::testing::Values(Unanswered{"NonInvite", "MESSAGE", 16000},
                                           Unanswered{"Invite", "INVITE", 320000}),
                         [](const ::testing::TestParamInfo<Unanswered>& info) {
                            return std::string(info.param.name);
                         });

// A user that throws on a request leaves no transaction behind: the request is answered
// 500 when the stack still holds it, and no share of the budget is kept.
struct Thrown
{
   const char* name;
   const char* method;
   Fault fault;
   bool answered500;
};

void PrintTo(const Thrown& t, std::ostream* os) { *os << t.name; }

class UserThrowsTest : public StackFixture, public ::testing::WithParamInterface<Thrown>
{
};

TEST_P(UserThrowsTest, NoTransactionIsLeftForARequestNobodyWasGiven)
{
   const Thrown& t = GetParam();
   start(SipTimer());
   Peer peer("127.0.0.1");
   tu.fault = t.fault;
   const int kRequests = 3;
   for (int i = 0; i < kRequests; ++i)
   {
      const std::string branch = "z9hG4bK-throws-" + std::to_string(i);
      peer.sendTo(stackAddr, request(t.method, branch, peer.tuple()));
      if (t.answered500)
      {
         auto answer = peer.finalFor(branch);
         ASSERT_TRUE(answer) << branch << " unanswered";
         EXPECT_EQ(answer->rfind("SIP/2.0 500 ", 0), 0u) << *answer;
      }
   }
   ASSERT_TRUE(zeltest::WaitUntil([&] { return tu.thrown == kRequests; })) << tu.thrown;
   tu.fault = Fault::None;
   const std::string branch = "z9hG4bK-after-throw";
   peer.sendTo(stackAddr, request(t.method, branch, peer.tuple()));
   auto served = peer.finalFor(branch);
   ASSERT_TRUE(served);
   EXPECT_EQ(served->rfind(t.method == std::string("INVITE") ? "SIP/2.0 486 " : "SIP/2.0 200 ", 0),
             0u)
      << *served;
   // Well before 64*T1 or Timer C, only the one answered is held: nothing waits for a user
   // that never had its request.
   EXPECT_TRUE(zeltest::WaitUntil([&] { return load().serverTransactions == 1; }))
      << load().serverTransactions << " server transactions held";
}

INSTANTIATE_TEST_SUITE_P(
   Faults, UserThrowsTest,
   ::testing::Values(Thrown{"MessageWhilePicked", "MESSAGE", Fault::WhilePicked, true},
                     Thrown{"InviteWhilePicked", "INVITE", Fault::WhilePicked, true},
                     Thrown{"MessageWhileHandedOver", "MESSAGE", Fault::WhileHandedOver, false},
                     Thrown{"InviteWhileHandedOver", "INVITE", Fault::WhileHandedOver, false}),
   [](const ::testing::TestParamInfo<Thrown>& info) { return std::string(info.param.name); });

// A transaction that ended leaves timers that were still to fall due (Timer H of an INVITE
// that was acknowledged, Timer F of a request that was answered): they must not stay
// queued, a table that grows with every transaction that ended in the last half minute.
struct Ended
{
   const char* name;
   bool server;
};

void PrintTo(const Ended& ended, std::ostream* os) { *os << ended.name; }

class EndedTimersTest : public StackFixture, public ::testing::WithParamInterface<Ended>
{
};

TEST_P(EndedTimersTest, TimersOfEndedTransactionsDoNotStayQueued)
{
   SipTimer timers;
   timers.mTimerH = 60000;
   timers.mTimerF = 60000;
   timers.mTimerI = 20;
   timers.mTimerK = 20;
   start(timers);
   Peer peer("127.0.0.1");
   const int kTransactions = 400;
   for (int i = 0; i < kTransactions; ++i)
   {
      const std::string branch = "z9hG4bK-end-" + std::to_string(i);
      if (GetParam().server)
      {
         const std::string invite = request("INVITE", branch, peer.tuple());
         peer.sendTo(stackAddr, invite);
         auto busy = peer.finalFor(branch);
         ASSERT_TRUE(busy) << i;
         std::unique_ptr<SipMessage> failure(SipMessage::make(Data(*busy), true));
         std::string ack = invite;
         ack.replace(0, 6, "ACK");
         ack.replace(ack.find("1 INVITE"), 8, "1 ACK");
         ack.replace(ack.find("To: <sip:bob@127.0.0.1>"), 23,
                     "To: <sip:bob@127.0.0.1>;tag=" +
                        std::string(failure->header(h_To).param(p_tag).c_str()));
         peer.sendTo(stackAddr, ack);
      }
      else
      {
         ASSERT_TRUE(userRequestServed(peer, branch, timers)) << i;
      }
   }
   // Every transaction ends on its short timer (I or K); what they left behind goes too.
   EXPECT_TRUE(zeltest::WaitUntil(
      [&] {
         const TransactionController::Load l = load();
         return l.serverTransactions == 0 && l.clientTransactions == 0 && l.timers <= 64;
      },
      std::chrono::seconds(20)))
      << load().serverTransactions << " server and " << load().clientTransactions
      << " client transactions, " << load().timers << " timers";
}

INSTANTIATE_TEST_SUITE_P(Transactions, EndedTimersTest,
                         ::testing::Values(Ended{"ServerInviteAcknowledged", true},
                                           Ended{"ClientRequestAnswered", false}),
                         [](const ::testing::TestParamInfo<Ended>& info) {
                            return std::string(info.param.name);
                         });

}  // namespace
