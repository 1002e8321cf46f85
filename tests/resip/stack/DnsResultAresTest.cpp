// Server resolution end to end over c-ares, against a small DNS server of the test's own
// on 127.0.0.1: never the machine's resolver, never the network.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DnsTestSupport.h"
#include "resip/stack/DnsInterface.h"
#include "resip/stack/DnsResult.h"
#include "rutil/AresDnsBackend.h"
#include "rutil/DnsStub.h"
#include "rutil/FdPoll.h"
#include "rutil/FdSet.h"
#include "tests/support/FakeDnsServer.h"
#include "tests/support/Wait.h"

namespace
{

using namespace resip;
using Strings = std::vector<std::string>;
// The loop waits in short slices; the deadline, not the step count, bounds each test.
constexpr int kSteps = 1000000;

using fakedns::FakeDnsServer;

// The stack thread's loop: wait on the poll group at most until the stub's next timer,
// dispatch, process the stub. Bounded by a deadline.
class AresResolution : public ::testing::Test
{
protected:
   void makeStub(const FakeDnsServer& server, int timeoutMs = 0, int tries = 0)
   {
      grp.reset(FdPollGrp::create());
      stub = std::make_unique<DnsStub>(std::unique_ptr<DnsBackend>(
         new AresDnsBackend({GenericIPAddress(server.v4Address())}, nullptr, grp.get(),
                            timeoutMs, tries)));
      dns = std::make_unique<DnsInterface>(*stub);
   }

   bool pumpOnce()
   {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (stub->pendingQueries() == 0 && stub->getTimeTillNextProcessMS() != 0) return false;
      FdSet fds;
      grp->buildFdSet(fds);
      unsigned int ms = stub->getTimeTillNextProcessMS();
      if (ms > 50) ms = 50;
      if (fds.selectMilliSeconds(ms) > 0) grp->processFdSet(fds);
      stub->processTimers();
      return true;
   }

   std::chrono::steady_clock::time_point deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(15);
   std::unique_ptr<FdPollGrp> grp;
   std::unique_ptr<DnsStub> stub;
   std::unique_ptr<DnsInterface> dns;
   dnstest::RecordingHandler handler;
};

TEST_F(AresResolution, NaptrSrvAaaaAndAFromTheLocalServer)
{
   FakeDnsServer server;
   server.Add("ims.test", fakedns::kNaptr, fakedns::Naptr(20, 10, "SIP+D2U", "_sip._udp.ims.test"));
   server.Add("ims.test", fakedns::kNaptr, fakedns::Naptr(10, 10, "SIP+D2T", "_sip._tcp.ims.test"));
   server.Add("_sip._tcp.ims.test", fakedns::kSrv, fakedns::Srv(10, 0, 5070, "p1.ims.test"));
   server.Add("_sip._tcp.ims.test", fakedns::kSrv, fakedns::Srv(20, 0, 5071, "p2.ims.test"));
   server.Add("p1.ims.test", fakedns::kAaaa, fakedns::Aaaa("2001:db8::1"));
   server.Add("p1.ims.test", fakedns::kA, fakedns::A("192.0.2.1"));
   server.Add("p2.ims.test", fakedns::kA, fakedns::A("192.0.2.2"));
   makeStub(server);
   for (auto t : {UDP, TCP})
   {
      dns->addTransportType(t, V4);
      dns->addTransportType(t, V6);
   }

   DnsResult* r = dns->createDnsResult(&handler);
   dns->lookup(r, Uri(Data("sip:bob@ims.test")));
   const Strings got = dnstest::drain(r, [this] { return pumpOnce(); }, kSteps);
   EXPECT_EQ(got, (Strings{"[2001:db8::1]:5070 TCP", "192.0.2.1:5070 TCP", "192.0.2.2:5071 TCP"}));
   EXPECT_EQ(r->available(), DnsResult::Finished);
   EXPECT_EQ(handler.handled, 2);  // once per SRV target's addresses
   r->destroy();
   EXPECT_EQ(server.Queries(),
             (Strings{"NAPTR ims.test", "SRV _sip._tcp.ims.test", "AAAA p1.ims.test",
                      "A p1.ims.test", "AAAA p2.ims.test", "A p2.ims.test"}));
}

TEST_F(AresResolution, UnresponsiveServerEndsTheResolution)
{
   FakeDnsServer server(true);
   makeStub(server, 100, 1);
   dns->addTransportType(UDP, V4);

   DnsResult* r = dns->createDnsResult(&handler);
   dns->lookup(r, Uri(Data("sip:ims.test")));
   const Strings got = dnstest::drain(r, [this] { return pumpOnce(); }, kSteps);
   EXPECT_TRUE(got.empty());
   // Each timed-out query is taken as an empty answer: NAPTR, then SRV, then A; the
   // resolution ends with nothing and the handler hears of it.
   EXPECT_EQ(r->available(), DnsResult::Finished);
   EXPECT_EQ(handler.handled, 1);
   r->destroy();
   const Strings q = server.Queries();
   ASSERT_FALSE(q.empty());
   EXPECT_EQ(q.front(), "NAPTR ims.test");
   EXPECT_NE(std::find(q.begin(), q.end(), "SRV _sip._udp.ims.test"), q.end());
   EXPECT_NE(std::find(q.begin(), q.end(), "A ims.test"), q.end());
}

TEST_F(AresResolution, DestroyedWhileTheServerIsSilent)
{
   FakeDnsServer server(true);
   makeStub(server, 100, 1);
   dns->addTransportType(UDP, V4);
   DnsResult* r = dns->createDnsResult(&handler);
   dns->lookup(r, Uri(Data("sip:ims.test")));
   r->destroy();  // freed by the time-out answer of its NAPTR query
   while (stub->pendingQueries() > 0 && pumpOnce())
   {
   }
   EXPECT_EQ(stub->pendingQueries(), 0u);
   EXPECT_EQ(handler.handled, 0);
   EXPECT_EQ(server.Queries(), (Strings{"NAPTR ims.test"}));
}

}  // namespace

namespace
{

// A result given up while its query is out waits for the answer; when the resolver goes
// first (the stack being taken down) the result goes with it instead of being lost (the
// sanitizer build's leak check is what sees it).
TEST_F(AresResolution, ResultGivenUpWhileAskingGoesWithTheResolver)
{
   FakeDnsServer server(true);
   makeStub(server, 10000, 1);
   dns->addTransportType(UDP, V4);
   DnsResult* r = dns->createDnsResult(&handler);
   dns->lookup(r, Uri(Data("sip:ims.test")));
   ASSERT_TRUE(zeltest::WaitUntil([&] {
      pumpOnce();
      return !server.Queries().empty();
   }));
   r->destroy();
   EXPECT_EQ(stub->pendingQueries(), 1u);
   dns.reset();
   stub.reset();
   EXPECT_EQ(handler.handled, 0);
}

}  // namespace
