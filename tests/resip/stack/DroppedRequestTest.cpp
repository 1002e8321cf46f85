// Requests a user lets go of without answering hold nothing: their transaction ends as soon
// as the last copy of the request goes, their retransmissions are dropped before any
// transaction is made, and a copy the user keeps still answers. And the sources the user
// agents are registered through keep room in the server budget whatever any number of
// other addresses hold.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "resip/stack/Helper.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/TransactionController.h"
#include "resip/stack/Transport.h"
#include "rutil/Timer.h"
#include "tests/resip/stack/StackTestUtil.h"
#include "tests/resip/stack/TransportTestUtil.h"
#include "tests/support/Wait.h"

using namespace resip;
using transporttest::crlf;

namespace
{

std::string request(const std::string& method, const std::string& branch, const Tuple& from,
                    const std::string& callId = "")
{
   return crlf(method + " sip:bob@127.0.0.1 SIP/2.0\n"
               "Via: SIP/2.0/UDP " + Tuple::inet_ntop(from).c_str() + ":" +
               std::to_string(from.getPort()) + ";branch=" + branch + ";rport\n"
               "Max-Forwards: 70\n"
               "To: <sip:bob@127.0.0.1>\n"
               "From: <sip:alice@127.0.0.1>;tag=al1\n"
               "Call-ID: " + (callId.empty() ? branch : callId) + "\n"
               "CSeq: 1 " + method + "\n"
               "Content-Length: 0\n\n");
}

// What the user does with a request, by its Call-ID's first word.
//   drop-    lets it go unanswered
//   copy-    keeps a copy, lets the request go, then answers from the copy
//   hold-    keeps it unanswered
//   other    answers it: INVITE 180 (and keeps it), any other 200
class DroppingUser : public siptest::TakingUser
{
public:
   DroppingUser() : TakingUser("DroppingUser") {}
   bool dropsUnkeptRequests() const override { return true; }

   SipStack* stack = nullptr;
   std::atomic<int> requests{0};

private:
   void keep(Message* msg) override
   {
      std::unique_ptr<Message> owned(msg);
      auto* sip = dynamic_cast<SipMessage*>(msg);
      if (!sip || !sip->isRequest() || sip->method() == ACK) return;
      const std::string callId = sip->header(h_CallId).value().c_str();
      if (callId.rfind("drop-", 0) == 0)
      {
         ++requests;
         return;
      }
      if (callId.rfind("copy-", 0) == 0)
      {
         SipMessage copy(*sip);
         owned.reset();
         std::unique_ptr<SipMessage> rsp(Helper::makeResponse(copy, 200));
         stack->send(*rsp, this);
         ++requests;
         return;
      }
      if (callId.rfind("hold-", 0) == 0)
      {
         std::lock_guard<std::mutex> g(mMutex);
         mHeld.emplace_back(static_cast<SipMessage*>(owned.release()));
         ++requests;
         return;
      }
      const int code = sip->method() == INVITE ? 180 : 200;
      std::unique_ptr<SipMessage> rsp(Helper::makeResponse(*sip, code));
      stack->send(*rsp, this);
      if (sip->method() == INVITE)
      {
         std::lock_guard<std::mutex> g(mMutex);
         mHeld.emplace_back(static_cast<SipMessage*>(owned.release()));
      }
      ++requests;
   }

   std::mutex mMutex;
   std::vector<std::unique_ptr<SipMessage>> mHeld;
};

class Peer : public transporttest::RawUdp
{
public:
   explicit Peer(const char* address) : RawUdp(V4, address) {}
   // The first answer naming the branch whose status is not 100; everything read on the way
   // is kept in seen.
   std::optional<std::string> answerFor(const std::string& branch)
   {
      while (auto d = receive())
      {
         seen.push_back(*d);
         if (d->rfind("SIP/2.0 100 ", 0) != 0 && d->find(branch) != std::string::npos) return d;
      }
      return std::nullopt;
   }
   std::vector<std::string> seen;
};

class DroppedFixture : public ::testing::Test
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
   // The stack's own timers: what the user never answers would be held 32 s (180 s for an
   // INVITE), far past every wait here.
   void start() { run = std::make_unique<siptest::StackRun>(*stack, tu); }
   TransactionController::Load load() const { return stack->getTransactionController().getLoad(); }

   DroppingUser tu;
   std::unique_ptr<SipStack> stack;
   Transport* udp = nullptr;
   Tuple stackAddr;
   std::unique_ptr<siptest::StackRun> run;
};

class DroppedRequestTest : public DroppedFixture, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(DroppedRequestTest, DroppedRequestAndItsRetransmissionHoldNothing)
{
   const std::string method = GetParam();
   start();
   Peer stranger("127.0.0.7");
   const std::string branch = "z9hG4bK-drop-" + method;
   const std::string wire = request(method, branch, stranger.tuple(), "drop-" + method);
   stranger.sendTo(stackAddr, wire);
   ASSERT_TRUE(zeltest::WaitUntil([&] { return tu.requests == 1; }));
   // Ended once the user let go of it, with nothing of it counted.
   EXPECT_TRUE(zeltest::WaitUntil([&] {
      const TransactionController::Load l = load();
      return l.serverTransactions == 0 && l.serverBytes == 0 && l.dropped == 1;
   })) << load().serverTransactions << " server transactions, " << load().serverBytes << " bytes";

   // Its retransmission makes nothing and never reaches the user; the request after it,
   // from the same socket, is served.
   stranger.sendTo(stackAddr, wire);
   const std::string after = "z9hG4bK-after-" + method;
   stranger.sendTo(stackAddr, request("OPTIONS", after, stranger.tuple()));
   auto served = stranger.answerFor(after);
   ASSERT_TRUE(served);
   EXPECT_EQ(served->rfind("SIP/2.0 200 ", 0), 0u) << *served;
   EXPECT_EQ(tu.requests, 2);
   EXPECT_EQ(load().droppedAgain, 1u);
   EXPECT_EQ(load().droppedIds, 1u);
   // The peer never heard a final answer to the dropped request.
   for (const std::string& d : stranger.seen)
   {
      if (d.find(branch) != std::string::npos)
      {
         EXPECT_EQ(d.rfind("SIP/2.0 100 ", 0), 0u) << d;
      }
   }
   EXPECT_TRUE(zeltest::WaitUntil([&] { return load().serverTransactions <= 1; }));
}

INSTANTIATE_TEST_SUITE_P(Methods, DroppedRequestTest,
                         ::testing::Values("INVITE", "OPTIONS", "MESSAGE"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                            return std::string(info.param);
                         });

// A copy of the request keeps its transaction: the answer made from it goes out after the
// request itself is gone.
TEST_F(DroppedFixture, CopyOfTheRequestStillAnswers)
{
   start();
   Peer peer("127.0.0.8");
   const std::string branch = "z9hG4bK-copy-1";
   peer.sendTo(stackAddr, request("MESSAGE", branch, peer.tuple(), "copy-1"));
   auto answer = peer.answerFor(branch);
   ASSERT_TRUE(answer);
   EXPECT_EQ(answer->rfind("SIP/2.0 200 ", 0), 0u) << *answer;
   EXPECT_EQ(load().dropped, 0u);
}

// One id dropped from two sources: the second takes the first's entry, and both places in
// the order go at their time (the first without reading the entry the second removed), so
// the table empties.
// T1 is short from before the stack thread starts until after it has stopped (TearDown).
class ShortT1Fixture : public DroppedFixture
{
protected:
   struct ShortT1
   {
      unsigned long was = Timer::T1;
      ShortT1() { Timer::T1 = 5; }  // ids kept 320 ms
      ~ShortT1() { Timer::T1 = was; }
   } shortT1;
};

TEST_F(ShortT1Fixture, IdDroppedFromTwoSourcesLeavesTheTableAtItsTime)
{
   start();
   Peer first("127.0.0.9");
   Peer second("127.0.0.10");
   constexpr int kIds = 20;
   for (int i = 0; i < kIds; ++i)
   {
      const std::string branch = "z9hG4bK-twice-" + std::to_string(i);
      const std::string callId = "drop-twice-" + std::to_string(i);
      first.sendTo(stackAddr, request("MESSAGE", branch, first.tuple(), callId));
      ASSERT_TRUE(zeltest::WaitUntil([&] { return load().dropped == 2u * i + 1; })) << i;
      second.sendTo(stackAddr, request("MESSAGE", branch, second.tuple(), callId));
      ASSERT_TRUE(zeltest::WaitUntil([&] { return load().dropped == 2u * i + 2; })) << i;
   }
   EXPECT_EQ(tu.requests, 2 * kIds);
   // Each probe is a new request, which lets the stack expire what is due.
   int probe = 0;
   EXPECT_TRUE(zeltest::WaitUntil([&] {
      first.sendTo(stackAddr, request("OPTIONS", "z9hG4bK-probe-" + std::to_string(++probe),
                                      first.tuple()));
      return load().droppedIds == 0 && load().dropped == 2u * kIds;
   })) << load().droppedIds << " ids kept";
}

// Other sources fill the budget with requests the user holds; the reserved source (a
// P-CSCF) is still served. Without the reserve the same flood refuses it.
class ReservedSourceTest : public DroppedFixture, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ReservedSourceTest, ReservedSourceIsServedWhileOthersFillTheBudget)
{
   const bool reserve = GetParam();
   const size_t kBudget = 64000;
   stack->setServerTransactionBudget(kBudget);
   Peer pcscf("127.0.0.1");
   if (reserve) stack->setReservedSources({pcscf.tuple()});
   start();

   // Stranger after stranger, each until it is refused, until a fresh one is refused at once.
   int sent = 0;
   bool full = false;
   std::vector<std::unique_ptr<Peer>> strangers;
   for (int s = 0; s < 60 && !full; ++s)
   {
      const std::string address = "127.0.1." + std::to_string(s + 1);
      strangers.push_back(std::make_unique<Peer>(address.c_str()));
      Peer& peer = *strangers.back();
      for (int i = 0;; ++i)
      {
         const std::string branch = "z9hG4bK-fill-" + std::to_string(++sent);
         const std::string wire =
            request("OPTIONS", branch, peer.tuple(), "hold-" + std::to_string(sent));
         const uint64_t refusedBefore = load().refused;
         const int requestsBefore = tu.requests;
         peer.sendTo(stackAddr, wire);
         ASSERT_TRUE(zeltest::WaitUntil([&] {
            return load().refused > refusedBefore || tu.requests > requestsBefore;
         })) << branch;
         if (load().refused > refusedBefore)
         {
            full = i == 0;
            break;
         }
      }
   }
   ASSERT_TRUE(full) << "60 sources did not fill the budget";
   const size_t held = load().serverBytes;
   if (reserve)
   {
      EXPECT_LE(held, kBudget / 4 * TransactionController::OthersQuarters + 1024) << held;
   }

   // The P-CSCF's OPTIONS and INVITE.
   for (const char* method : {"OPTIONS", "INVITE"})
   {
      const std::string branch = std::string("z9hG4bK-pcscf-") + method;
      pcscf.sendTo(stackAddr, request(method, branch, pcscf.tuple()));
      auto answer = pcscf.answerFor(branch);
      ASSERT_TRUE(answer) << method;
      const char* expected = !reserve                          ? "SIP/2.0 503 "
                             : std::string(method) == "INVITE" ? "SIP/2.0 180 "
                                                               : "SIP/2.0 200 ";
      EXPECT_EQ(answer->rfind(expected, 0), 0u) << *answer;
   }
}

INSTANTIATE_TEST_SUITE_P(Reserve, ReservedSourceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                            return std::string(info.param ? "Reserved" : "NotReserved");
                         });

}  // namespace
