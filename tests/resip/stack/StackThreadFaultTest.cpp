// What throws while the stack thread works on one received message, not being one of the
// stack's own exceptions (out of memory, a length past a container's limit), drops that
// message alone: a request is answered 500, and the thread, the socket and the connection
// go on serving the next one.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "resip/stack/Helper.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/Transport.h"
#include "resip/stack/ValueHeaders.h"
#include "tests/resip/stack/StackTestUtil.h"
#include "tests/resip/stack/TransportTestUtil.h"

using namespace resip;
using siptest::QueueUser;
using siptest::StackRun;
using transporttest::Clock;
using transporttest::crlf;

namespace
{

constexpr std::chrono::milliseconds kWait{5000};

// The peer's socket, connected to the stack's port (a datagram socket is connected too, so
// that it reads the answers).
class Peer
{
public:
   Peer(TransportType type, int port)
   {
      mFd = ::socket(AF_INET, type == UDP ? SOCK_DGRAM : SOCK_STREAM, 0);
      const sockaddr_in a = transporttest::loopbackAddress(port);
      mConnected = ::connect(mFd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0;
   }
   ~Peer() { ::close(mFd); }
   bool ready() const { return mConnected; }
   bool send(const std::string& text)
   {
      return ::send(mFd, text.data(), text.size(), MSG_NOSIGNAL) ==
             static_cast<ssize_t>(text.size());
   }
   // The first line of the next answer, or "" when none came before the deadline.
   std::string statusLine()
   {
      const auto end = Clock::now() + kWait;
      while (mIn.find("\r\n") == std::string::npos && Clock::now() < end)
      {
         pollfd p{mFd, POLLIN, 0};
         if (::poll(&p, 1, 100) <= 0) continue;
         char buf[4096];
         const ssize_t n = ::recv(mFd, buf, sizeof(buf), 0);
         if (n <= 0) break;
         mIn.append(buf, static_cast<size_t>(n));
      }
      const size_t eol = mIn.find("\r\n");
      if (eol == std::string::npos) return std::string();
      const std::string line = mIn.substr(0, eol);
      mIn.clear();
      return line;
   }

private:
   int mFd = -1;
   bool mConnected = false;
   std::string mIn;
};

std::string options(const char* via, const std::string& callId)
{
   return crlf("OPTIONS sip:bob@127.0.0.1 SIP/2.0\n"
               "Via: SIP/2.0/" + std::string(via) + " 127.0.0.1;branch=z9hG4bK-" + callId +
               ";rport\n"
               "Max-Forwards: 70\n"
               "To: <sip:bob@127.0.0.1>\n"
               "From: <sip:alice@127.0.0.1>;tag=al1\n"
               "Call-ID: " + callId + "\n"
               "CSeq: 1 OPTIONS\n"
               "Content-Length: 0\n\n");
}

struct Case
{
   const char* name;
   TransportType type;
   const char* via;
   bool noMemory;  // std::bad_alloc, else std::length_error
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class StackThreadFaultTest : public ::testing::TestWithParam<Case>
{
protected:
   void SetUp() override
   {
      stack = std::make_unique<SipStack>();
      stack->statisticsManagerEnabled() = false;
   }
   void TearDown() override
   {
      run.reset();
      stack.reset();
   }

   QueueUser tu{"FaultUser"};
   std::unique_ptr<SipStack> stack;
   std::unique_ptr<StackRun> run;
};

TEST_P(StackThreadFaultTest, MessageWhoseProcessingThrowsIsAnswered500AndTheNextIsServed)
{
   const Case& c = GetParam();
   std::unique_ptr<siptest::ReceiveFault<std::bad_alloc>> noMemory;
   std::unique_ptr<siptest::ReceiveFault<siptest::LengthError>> tooLong;
   if (c.noMemory) noMemory = std::make_unique<siptest::ReceiveFault<std::bad_alloc>>();
   else tooLong = std::make_unique<siptest::ReceiveFault<siptest::LengthError>>();
   Transport* transport = stack->addTransport(c.type, transporttest::ownPort(), V4, StunDisabled, "127.0.0.1");
   ASSERT_NE(transport, nullptr);
   run = std::make_unique<StackRun>(*stack, tu);

   Peer peer(c.type, transport->port());
   ASSERT_TRUE(peer.ready());
   ASSERT_TRUE(peer.send(options(c.via, std::string("throws-") + c.name)));
   EXPECT_EQ(peer.statusLine(), "SIP/2.0 500 Server Internal Error");

   // The same socket, and for TCP the same connection.
   ASSERT_TRUE(peer.send(options(c.via, std::string("fine-") + c.name)));
   auto got = tu.next(kWait);
   ASSERT_TRUE(got);
   EXPECT_EQ(got->header(h_CallId).value(), Data("fine-") + c.name);
   std::unique_ptr<SipMessage> ok(Helper::makeResponse(*got, 200));
   stack->send(*ok, &tu);
   EXPECT_EQ(peer.statusLine(), "SIP/2.0 200 OK");
}

INSTANTIATE_TEST_SUITE_P(Transports, StackThreadFaultTest,
                         ::testing::Values(Case{"udp", UDP, "UDP", false},
                                           Case{"tcp", TCP, "TCP", true}),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// A user that fails on the first response it is handed.
class FailingUser : public QueueUser
{
public:
   FailingUser() : QueueUser("FailingUser") {}
   void postToTransactionUser(Message* msg, TimeLimitFifo<Message>::DepthUsage usage) override
   {
      auto* sip = dynamic_cast<SipMessage*>(msg);
      if (sip && sip->isResponse() && !failed)
      {
         failed = true;
         delete msg;
         throw std::bad_alloc();
      }
      QueueUser::postToTransactionUser(msg, usage);
   }
   std::atomic<bool> failed{false};
};

// The throw comes up out of the transaction layer, past every catch of the stack's own
// exceptions, to the stack thread's loop.
TEST(StackThreadFault, UserThatThrowsOnAResponseLeavesTheThreadServing)
{
   SipStack stack;
   stack.statisticsManagerEnabled() = false;
   Transport* transport = stack.addTransport(UDP, transporttest::ownPort(), V4, StunDisabled, "127.0.0.1");
   ASSERT_NE(transport, nullptr);
   FailingUser tu;
   StackRun run(stack, tu);

   transporttest::RawUdp peer;
   std::unique_ptr<SipMessage> request(SipMessage::make(Data(options("UDP", "client-1")), false));
   ASSERT_TRUE(request);
   ASSERT_TRUE(stack.sendTo(*request, peer.tuple(), &tu));

   auto sent = peer.receive(kWait);
   ASSERT_TRUE(sent);
   std::unique_ptr<SipMessage> received(SipMessage::make(Data(*sent), true));
   ASSERT_TRUE(received);
   std::unique_ptr<SipMessage> answer(Helper::makeResponse(*received, 200));
   Data wire;
   answer->encode(wire);
   peer.sendTo(transport->getTuple(), std::string(wire.data(), wire.size()));
   ASSERT_TRUE(zeltest::WaitUntil([&] { return tu.failed.load(); }, kWait));

   peer.sendTo(transport->getTuple(), options("UDP", "after-the-throw"));
   auto got = tu.next(kWait);
   ASSERT_TRUE(got);
   EXPECT_TRUE(got->isRequest());
   EXPECT_EQ(got->header(h_CallId).value(), "after-the-throw");
}

}  // namespace
