// A client transaction whose TCP connect is refused grey-lists that target and sends to the
// next address the name resolved to: "multi.test" has A records 127.0.0.2 (refused) then
// 127.0.0.1 (a listener of the test), both on the port in the request URI.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/resip/stack/TransportTestUtil.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/TransactionUser.h"
#include "resip/stack/Transport.h"
#include "rutil/Log.h"
#include "tests/resip/stack/StackTestUtil.h"
#include "tests/support/Wait.h"
#include "tests/support/FakeDnsServer.h"

using namespace resip;

namespace
{

using Clock = std::chrono::steady_clock;
// One deadline of five seconds covers both accepting and reading in readRequest, so a request that
// never comes fails the test instead of hanging it.
constexpr std::chrono::milliseconds kWait{5000};

using siptest::QueueUser;

// Keeps every log line so the test can see which target failed.
class LineKeeper : public ExternalLogger
{
public:
   // Log calls can come from a different thread than the one calling lines(), so the text is
   // copied into a std::string under the lock.
   bool operator()(Log::Level, const Subsystem&, const Data&, const char*, int,
                   const Data& message) override
   {
      std::lock_guard<std::mutex> g(mMutex);
      mLines.push_back(message.c_str());
      return false;
   }
   // Returns a copy, which the caller can walk without holding the lock while logging goes on.
   std::vector<std::string> lines()
   {
      std::lock_guard<std::mutex> g(mMutex);
      return mLines;
   }

private:
   std::mutex mMutex;
   std::vector<std::string> mLines;
};

// A TCP listener on 127.0.0.1 at a kernel-chosen port.
class Listener
{
public:
   // Leaves mPort at 0 when bind or listen fails. ADD_FAILURE does not stop the test, so the
   // caller has to check port() before using it.
   Listener()
   {
      mFd = ::socket(AF_INET, SOCK_STREAM, 0);
      int on = 1;
      ::setsockopt(mFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(mFd, 4) != 0)
      {
         ADD_FAILURE() << "cannot listen on 127.0.0.1";
         return;
      }
      socklen_t len = sizeof(a);
      ::getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len);
      mPort = ntohs(a.sin_port);
   }
   ~Listener()
   {
      if (mConn >= 0) ::close(mConn);
      if (mFd >= 0) ::close(mFd);
   }
   int port() const { return mPort; }

   // Accepts one connection and reads until a header block has arrived or the deadline passes.
   std::string readRequest()
   {
      const auto end = Clock::now() + kWait;
      // Polling in slices of 50 ms lets the loop look at the deadline again. The accepted
      // connection stays in mConn, so a later call would go on reading from it.
      while (mConn < 0 && Clock::now() < end)
      {
         pollfd p{mFd, POLLIN, 0};
         if (::poll(&p, 1, 50) > 0) mConn = ::accept(mFd, nullptr, nullptr);
      }
      std::string in;
      while (mConn >= 0 && in.find("\r\n\r\n") == std::string::npos && Clock::now() < end)
      {
         pollfd p{mConn, POLLIN, 0};
         // A timeout or an interrupted poll only leads back to the loop condition, where the
         // deadline decides.
         if (::poll(&p, 1, 50) <= 0) continue;
         char buf[4096];
         const ssize_t n = ::recv(mConn, buf, sizeof(buf), 0);
         // Zero means the peer closed and a negative value is an error; either way the caller gets
         // whatever arrived so far.
         if (n <= 0) break;
         in.append(buf, static_cast<size_t>(n));
      }
      return in;
   }

private:
   int mFd = -1;
   int mConn = -1;
   int mPort = 0;
};

// True when nothing accepts TCP at 127.0.0.2:port (the host routes all of 127/8 to loopback).
bool refusedAt127002(int port)
{
   const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
   sockaddr_in a{};
   a.sin_family = AF_INET;
   a.sin_port = htons(static_cast<uint16_t>(port));
   ::inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
   const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 &&
                        errno == ECONNREFUSED;
   ::close(fd);
   return refused;
}

TEST(NextTargetTest, RefusedConnectGreyListsTheTargetAndTheNextAddressGetsTheRequest)
{
   Listener listener;
   ASSERT_GT(listener.port(), 0);
   ASSERT_TRUE(refusedAt127002(listener.port()));

   fakedns::FakeDnsServer dns;
   ASSERT_GT(dns.port(), 0);
   dns.Add("multi.test", fakedns::kA, fakedns::A("127.0.0.2"));
   dns.Add("multi.test", fakedns::kA, fakedns::A("127.0.0.1"));

   // The log settings are process-wide, so the current ones are saved for the tests that run
   // afterwards.
   const Log::Type oldType = Log::type();
   const Log::Level oldLevel = Log::level();
   const Data oldName = Log::appName();
   LineKeeper keeper;
   Log::initialize(Log::OnlyExternal, Log::Info, "NextTargetTest", nullptr, &keeper);

   sockaddr_in ns{};
   ns.sin_family = AF_INET;
   ns.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   ns.sin_port = htons(dns.port());
   // Passing this list to the stack sends its lookups to the fake server instead of the system's
   // resolver.
   DnsStub::NameserverList servers{GenericIPAddress(ns)};

   std::vector<std::string> lines;
   std::string got;
   std::shared_ptr<SipMessage> final;
   {
      // Declared before the stack and therefore destroyed after it, since the stack delivers to
      // this user.
      QueueUser tu;
      auto stack = std::make_unique<SipStack>(nullptr, servers);
      stack->statisticsManagerEnabled() = false;
      ASSERT_NE(stack->addTransport(TCP, transporttest::ownPort(), V4, StunDisabled, "127.0.0.1"), nullptr);
      auto run = std::make_unique<siptest::StackRun>(*stack, tu);

      // By the rules of RFC 3263 an explicit port rules out SRV lookups and the transport
      // parameter rules out NAPTR. Only address records remain, and both addresses are tried on
      // the listener's port.
      const std::string uri = "sip:bob@multi.test:" + std::to_string(listener.port()) +
                              ";transport=tcp";
      const std::string text = "OPTIONS " + uri + " SIP/2.0\r\n"
                               "Via: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bKnext1\r\n"
                               "Max-Forwards: 70\r\n"
                               "To: <" + uri + ">\r\n"
                               "From: <sip:alice@127.0.0.1>;tag=nt1\r\n"
                               "Call-ID: next-target-1\r\n"
                               "CSeq: 1 OPTIONS\r\n"
                               "Content-Length: 0\r\n\r\n";
      std::unique_ptr<SipMessage> msg(SipMessage::make(Data(text), false));
      ASSERT_TRUE(msg);
      stack->send(*msg, &tu);

      // Blocks until the second target holds the request. The listener never answers, so a
      // response in the user's queue could only come from the stack itself.
      got = listener.readRequest();
      // No final response (503, 408) may have reached the user before the second target.
      auto early = tu.queue.Pop(std::chrono::milliseconds(0));
      if (early) final = *early;

      // The runner refers to the stack and has to go first. The lines are copied last, so they
      // include what was logged during shutdown.
      run.reset();
      stack.reset();
      lines = keeper.lines();
   }
   Log::initialize(oldType, oldLevel, oldName);

   // If nothing arrived, got is empty, find returns npos and substr yields an empty string, so
   // this comparison fails without throwing.
   EXPECT_EQ(got.substr(0, got.find('\r')), "OPTIONS sip:bob@multi.test:" +
                                                std::to_string(listener.port()) +
                                                ";transport=tcp SIP/2.0")
       << got;
   EXPECT_NE(got.find("Call-ID: next-target-1"), std::string::npos) << got;
   EXPECT_FALSE(final) << "user got a response before the next target";

   const auto queries = dns.Queries();
   EXPECT_NE(std::find(queries.begin(), queries.end(), "A multi.test"), queries.end());
   bool failedFirst = false;
   for (const auto& l : lines)
   {
      // Both phrases must stand in the same line, so two unrelated messages cannot satisfy the
      // check together.
      if (l.find("Transport failure for") != std::string::npos &&
          l.find("trying the next target") != std::string::npos)
      {
         failedFirst = true;
      }
   }
   EXPECT_TRUE(failedFirst) << "127.0.0.2 was not tried and failed first";
}

}  // namespace
