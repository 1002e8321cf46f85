// The stack against sipp (Debian sip-tester) on loopback; skipped when sipp is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/resip/stack/TransportTestUtil.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Helper.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/TransactionUser.h"
#include "resip/stack/Transport.h"
#include "resip/stack/ValueHeaders.h"
#include "tests/resip/stack/StackTestUtil.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

using namespace resip;

namespace
{

const char* kSipp = "/usr/bin/sipp";

// Answers every request 200 on the stack thread's behalf; keeps the responses it gets.
class AnsweringUser : public TransactionUser
{
public:
   explicit AnsweringUser(SipStack& stack) : mStack(stack) {}
   const Data& name() const override { return mName; }
   bool isForMe(const SipMessage&) const override { return true; }
   void post(Message* msg) override { handle(msg); }
   void postToTransactionUser(Message* msg, TimeLimitFifo<Message>::DepthUsage) override { handle(msg); }

   zeltest::WaitQueue<int> responses;
   Data toTag() const
   {
      std::lock_guard<std::mutex> g(mMutex);
      return mToTag;
   }

private:
   void handle(Message* msg)
   {
      std::unique_ptr<Message> owned(msg);
      auto* sip = dynamic_cast<SipMessage*>(msg);
      if (!sip) return;
      if (sip->isRequest() && sip->method() != ACK)
      {
         std::unique_ptr<SipMessage> ok(Helper::makeResponse(*sip, 200));
         mStack.send(*ok, this);
      }
      else if (sip->isResponse())
      {
         {
            std::lock_guard<std::mutex> g(mMutex);
            if (sip->header(h_To).exists(p_tag)) mToTag = sip->header(h_To).param(p_tag);
         }
         responses.Push(sip->header(h_StatusLine).statusCode());
      }
   }
   SipStack& mStack;
   Data mName{"AnsweringUser"};
   mutable std::mutex mMutex;
   Data mToTag;
};

// sipp's own timeout, and the wait for it to end past that: generous, as a sanitizer build
// on a loaded machine answers slowly.
const char* const kSippTimeout = "30s";
constexpr std::chrono::milliseconds kSippEnds{60000};

// sipp with a bounded count and time, its output kept for a failure's message.
class SippRun
{
public:
   explicit SippRun(const std::vector<std::string>& args)
   {
      std::vector<std::string> argv{kSipp};
      argv.insert(argv.end(), args.begin(), args.end());
      mPeer = std::make_unique<zeltest::PeerProcess>(argv, mDir.path() + "/sipp.out");
   }
   // Its exit status, or -1 when it did not end by the deadline (it is killed then).
   int wait(std::chrono::milliseconds deadline = kSippEnds)
   {
      if (!mPeer->Started() || !zeltest::WaitUntil([&] { return !mPeer->Running(); }, deadline))
      {
         return -1;
      }
      return mPeer->ExitCode();
   }
   std::string output() const { return mPeer->Output(); }

private:
   zeltest::TempDir mDir;
   std::unique_ptr<zeltest::PeerProcess> mPeer;
};

// A loopback port for sipp from the blocks claimed for test peers: free for UDP and TCP, and
// out of reach of port-0 binds and of other test processes until sipp binds it.
int sippPort()
{
   const int port = zeltest::FreeLoopbackPort();
   EXPECT_GT(port, 0) << "no loopback port for sipp";
   return port;
}

std::string scenario(const char* name) { return std::string(ZEL_TEST_DATA) + "/sipstack/" + name; }

class SippTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      if (::access(kSipp, X_OK) != 0) GTEST_SKIP() << "sipp is not installed";
      stack = std::make_unique<SipStack>();
      stack->statisticsManagerEnabled() = false;
      udp = stack->addTransport(UDP, transporttest::ownPort(), V4, StunDisabled, "127.0.0.1");
      ASSERT_NE(udp, nullptr);
      user = std::make_unique<AnsweringUser>(*stack);
      run = std::make_unique<siptest::StackRun>(*stack, *user);
   }
   void TearDown() override
   {
      run.reset();
      stack.reset();
   }
   std::unique_ptr<SipStack> stack;
   Transport* udp = nullptr;
   std::unique_ptr<AnsweringUser> user;
   std::unique_ptr<siptest::StackRun> run;
};

TEST_F(SippTest, OptionsFromSippAreAnswered200)
{
   const std::string target = "127.0.0.1:" + std::to_string(udp->port());
   SippRun run({target, "-sf", scenario("sipp_options_uac.xml"), "-i", "127.0.0.1", "-p",
                std::to_string(sippPort()), "-m", "3", "-l", "1", "-timeout", kSippTimeout,
                "-timeout_error", "-nostdin"});
   EXPECT_EQ(run.wait(), 0) << run.output();
}

// sipp over one TCP connection: a request with a bracket left open in a header is answered
// 400 and the request after it on the same connection is answered too.
TEST_F(SippTest, BadValueOverTcpIsAnswered400AndTheConnectionStays)
{
   Transport* tcp = stack->addTransport(TCP, transporttest::ownPort(), V4, StunDisabled, "127.0.0.1");
   ASSERT_NE(tcp, nullptr);
   const std::string target = "127.0.0.1:" + std::to_string(tcp->port());
   SippRun run({target, "-sf", scenario("sipp_bad_value_tcp.xml"), "-t", "t1", "-i",
                "127.0.0.1", "-p", std::to_string(sippPort()), "-m", "1", "-timeout", kSippTimeout,
                "-timeout_error", "-nostdin"});
   EXPECT_EQ(run.wait(), 0) << run.output();
}

TEST_F(SippTest, InviteFromTheStackIsAnsweredBySipp)
{
   const int port = sippPort();
   SippRun run({"-sf", scenario("sipp_invite_uas.xml"), "-i", "127.0.0.1", "-p",
                std::to_string(port), "-m", "1", "-timeout", kSippTimeout, "-timeout_error", "-nostdin"});
   const Tuple sipp("127.0.0.1", port, V4, UDP);
   // sipp binds its socket after start-up: the INVITE is retransmitted until it listens.
   const std::string text =
      "INVITE sip:sipp@127.0.0.1:" + std::to_string(port) + " SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(udp->port()) + ";branch=z9hG4bKsippinv1;rport\r\n"
      "Max-Forwards: 70\r\n"
      "To: <sip:sipp@127.0.0.1>\r\n"
      "From: <sip:stack@127.0.0.1>;tag=st1\r\n"
      "Call-ID: sipp-invite-1\r\n"
      "CSeq: 1 INVITE\r\n"
      "Contact: <sip:stack@127.0.0.1:" + std::to_string(udp->port()) + ">\r\n"
      "Content-Length: 0\r\n\r\n";
   std::unique_ptr<SipMessage> invite(SipMessage::make(Data(text), false));
   stack->sendTo(*invite, sipp, user.get());
   std::optional<int> code;
   while ((code = user->responses.Pop(kSippEnds)) && *code < 200)
   {
   }
   ASSERT_TRUE(code);
   ASSERT_EQ(*code, 200);
   // The ACK of the 2xx belongs to the user: a new transaction.
   std::string ack = text;
   ack.replace(0, 6, "ACK");
   ack.replace(ack.find("z9hG4bKsippinv1"), 15, "z9hG4bKsippack1");
   ack.replace(ack.find("CSeq: 1 INVITE"), 14, "CSeq: 1 ACK");
   std::unique_ptr<SipMessage> ackMsg(SipMessage::make(Data(ack), false));
   ackMsg->header(h_To).param(p_tag) = user->toTag();
   stack->sendTo(*ackMsg, sipp, user.get());
   EXPECT_EQ(run.wait(), 0) << run.output();
}

}  // namespace
