// A transaction user that goes away while the stack still holds transactions of it: it hears
// nothing more from the moment it is released, and it is deleted on the stack thread only
// once the stack has dropped those transactions, so nothing the stack holds ever names
// freed memory or a new user built at the same address.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/StackThread.h"
#include "resip/stack/TransactionTerminated.h"
#include "tests/resip/stack/StackTestUtil.h"
#include "tests/resip/stack/TransportTestUtil.h"
#include "tests/support/Wait.h"

using namespace resip;
using transporttest::crlf;
using transporttest::RawUdp;

namespace
{

// What outlives the user.
struct Trace
{
   std::atomic<bool> released{false};
   std::atomic<int> heardAfterRelease{0};
   std::atomic<bool> deleted{false};
   std::atomic<bool> deletedOnCallersThread{false};
   std::thread::id caller = std::this_thread::get_id();
};

class GoingUser : public siptest::TakingUser
{
public:
   explicit GoingUser(std::shared_ptr<Trace> trace)
      : TakingUser("GoingUser", RegisterForTransactionTermination), mTrace(std::move(trace))
   {
   }
   ~GoingUser() override
   {
      mTrace->deletedOnCallersThread = std::this_thread::get_id() == mTrace->caller;
      mTrace->deleted = true;
   }

private:
   void keep(Message* msg) override
   {
      if (mTrace->released) ++mTrace->heardAfterRelease;
      delete msg;
   }
   std::shared_ptr<Trace> mTrace;
};

std::string message(const Tuple& peer, const std::string& branch, const std::string& callId)
{
   return crlf("MESSAGE sip:bob@127.0.0.1:" + std::to_string(peer.getPort()) + " SIP/2.0\n"
               "Via: SIP/2.0/UDP 127.0.0.1;branch=" + branch + "\n"
               "Max-Forwards: 70\n"
               "To: <sip:bob@127.0.0.1>\n"
               "From: <sip:alice@127.0.0.1>;tag=al1\n"
               "Call-ID: " + callId + "\n"
               "CSeq: 1 MESSAGE\n"
               "Content-Length: 0\n\n");
}

TEST(ReleasedUserTest, HearsNothingAfterItsReleaseAndIsDeletedByTheStackOnceItsTransactionsAreDropped)
{
   auto stack = std::make_unique<SipStack>();
   stack->statisticsManagerEnabled() = false;
   Transport* udp = stack->addTransport(UDP, transporttest::ownPort(), V4, StunDisabled, "127.0.0.1");
   ASSERT_NE(udp, nullptr);
   const Tuple stackAddress("127.0.0.1", udp->port(), V4, UDP);
   StackThread thread(*stack);
   thread.run();

   RawUdp peer;
   auto trace = std::make_shared<Trace>();
   auto user = std::make_unique<GoingUser>(trace);
   stack->registerTransactionUser(*user);
   // Two MESSAGEs the peer has not answered yet: one is answered after the release, the
   // other never is.
   for (const char* branch : {"z9hG4bKgoing1", "z9hG4bKgoing2"})
   {
      std::unique_ptr<SipMessage> msg(
         SipMessage::make(Data(message(peer.tuple(), branch, branch)), false));
      ASSERT_TRUE(msg);
      ASSERT_TRUE(stack->send(*msg, user.get()));
   }
   auto first = peer.receive();
   auto second = peer.receive();
   ASSERT_TRUE(first && second);

   trace->released = true;
   stack->releaseTransactionUser(std::move(user));
   peer.sendTo(stackAddress, "SIP/2.0 200 OK\r\n" + first->substr(first->find("\r\n") + 2));

   EXPECT_TRUE(zeltest::WaitUntil([&] { return trace->deleted.load(); }, std::chrono::seconds(5)))
      << "the released user was never deleted";
   EXPECT_FALSE(trace->deletedOnCallersThread) << "deleted before the stack thread let go of it";
   EXPECT_EQ(trace->heardAfterRelease, 0);

   thread.shutdown();
   thread.join();
}

}  // namespace
