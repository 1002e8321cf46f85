// The DNS service against a loopback DNS server: host queries through the test host (success
// answer first, then notification 20007), session queries answered by event, the IPv4 retry of
// dual-stack queries, names not found and servers that never answer.
#include <gtest/gtest.h>
#include <sys/select.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Handler.h"
#include "runtime/Log.h"
#include "runtime/RequestId.h"
#include "runtime/RequestPool.h"
#include "runtime/ZelIms.h"
#include "runtime/records/SystemRecords.h"
#include "tests/host/HarnessHost.h"
#include "tests/support/FakeDnsServer.h"
#include "tests/support/FdLimit.h"
#include "tests/support/Wait.h"
#include "ua/DnsHelper.h"
#include "ua/DnsManager.h"

namespace {

using namespace fakedns;
using zelhost::HarnessHost;
using zelhost::HostRecord;
using Strings = std::vector<std::string>;

constexpr int kNotify = DnsManager::kDnsResponseNotifyId;

struct Answer {
  int what = 0;
  int handle = -1;
  std::string host;
  Strings addresses;
  int port = -1;
};

// A session waiting for its answer.
class Probe : public Handler {
 public:
  bool HandleEvent(EventMessage& message) override {
    Answer a;
    a.what = message.GetWhat();
    if (auto* r = dynamic_cast<DnsResponse*>(message.GetPayload())) {
      a.handle = r->mHandle;
      a.host = r->mHost;
      a.addresses.assign(r->mAddresses.begin(), r->mAddresses.end());
      a.port = r->mPort;
    }
    answers.Push(a);
    return true;
  }
  const char* GetName() override { return "DNS-PROBE"; }
  zeltest::WaitQueue<Answer> answers;
};

// A UDP port that takes queries and never answers.
class SilentServer {
 public:
  SilentServer() {
    mFd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len);
    mPort = ntohs(a.sin_port);
  }
  ~SilentServer() { ::close(mFd); }
  unsigned short port() const { return mPort; }

 private:
  int mFd = -1;
  unsigned short mPort = 0;
};

DnsQueryData* Query(int handle, const std::string& host, const std::string& type,
                    const std::string& family, Strings servers, Handler* replyTo) {
  auto* q = new DnsQueryData(RequestId::REQUEST_DNS_QUERY, handle, "", host, type, "UDP", family,
                             replyTo);
  q->mDnsServers.assign(servers.begin(), servers.end());
  return q;
}

// How many log lines hold the text.
size_t LineCount(const std::string& needle) {
  size_t n = 0;
  for (const auto& line : platform::logring::Snapshot())
    if (line.text.find(needle) != std::string::npos) ++n;
  return n;
}

// Index of the first log line holding the text, or -1.
long LineIndex(const std::string& needle) {
  auto lines = platform::logring::Snapshot();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].text.find(needle) != std::string::npos) return long(i);
  return -1;
}

class DnsManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GetEventScheduler()->IsStarted()) {
      ASSERT_EQ(host.Init(), 0);
    }
    ASSERT_NE(server.port(), 0);
    DnsHelper::SetServerPortForTest(server.port());
    SetLogLevel(4);
    host.Clear();
    platform::logring::Clear();
    GetEventScheduler()->AddHandler(&probe);
    dns = ZelIms::GetInstance()->GetDnsManager();
    // One short try, so a silent server times out quickly.
    DnsHelper::SetTimeoutForTest(300, 1);
  }
  void TearDown() override {
    GetEventScheduler()->RemoveHandler(&probe);
    DnsHelper::SetServerPortForTest(0);
    DnsHelper::SetTimeoutForTest(0, 0);
    DnsHelper::SetAnswerHookForTest(nullptr);
  }

  // A query from a session, posted as the video-share sessions do.
  void Ask(DnsQueryData* query) {
    SendEventMessage(CreateEventMessageUptr(dns, DnsManager::EVENT_DNS_INTERNAL_QUERY,
                                            std::unique_ptr<Object>(query)));
  }

  HarnessHost& host = HarnessHost::Instance();
  FakeDnsServer server;
  Probe probe;
  DnsManager* dns = nullptr;
};

TEST_F(DnsManagerTest, HostQueryIsAnsweredThenNotified) {
  server.Add("pcscf.test", kA, A("192.0.2.7"));
  host.Send(501, Query(4, "pcscf.test", "HOST", "IPV4", {"127.0.0.1"}, nullptr));

  auto response = host.WaitResponse(501);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->type, "GeneralRespData");
  EXPECT_EQ(response->Int("value"), 4);
  EXPECT_EQ(response->Int("result"), 0);
  EXPECT_EQ(response->Int("reason"), 0);

  auto notify = host.WaitNotify(kNotify);
  ASSERT_TRUE(notify);
  EXPECT_EQ(notify->type, "DnsResponse");
  EXPECT_EQ(notify->Int("handle"), 4);
  EXPECT_EQ(notify->Text("host"), "pcscf.test");
  EXPECT_NE(notify->Text("addresses").find("192.0.2.7"), std::string::npos);
  EXPECT_EQ(notify->Int("port"), 0);
  EXPECT_EQ(host.ResponseCount(501), 1u);

  const long answered = LineIndex("OnResponse() transId:501");
  const long notified = LineIndex("OnNotify() notifyId:20007");
  ASSERT_GE(answered, 0);
  ASSERT_GE(notified, 0);
  EXPECT_LT(answered, notified);
  EXPECT_EQ(server.Queries(), Strings{"A pcscf.test"});
}

TEST_F(DnsManagerTest, HostQueryThatCannotStartFailsWithReasonThree) {
  // No usable server: the helper has nothing to ask, so no channel comes back.
  host.Send(502, Query(5, "", "HOST", "IPV4", {"127.0.0.1"}, nullptr));
  auto response = host.WaitResponse(502);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->Int("value"), 5);
  EXPECT_EQ(response->Int("result"), 1);
  EXPECT_EQ(response->Int("reason"), 3);
  EXPECT_TRUE(platform::logring::Contains("Ares Channel is empty!"));
  // The empty answer goes to the registered handlers only.
  EXPECT_FALSE(host.WaitNotify(kNotify, std::chrono::milliseconds(200)));
}

TEST_F(DnsManagerTest, RegisteredHandlersHearHostAnswers) {
  ASSERT_EQ(dns->RegisterForDnsResponse(&probe, 77), 0);
  EXPECT_EQ(dns->RegisterForDnsResponse(nullptr, 77), -1);
  server.Add("reg.test", kA, A("192.0.2.8"));
  host.Send(503, Query(6, "reg.test", "HOST", "IPV4", {"127.0.0.1"}, nullptr));
  auto a = probe.answers.Pop();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->what, 77);
  EXPECT_EQ(a->host, "reg.test");
  EXPECT_EQ(a->addresses, Strings{"192.0.2.8"});
  ASSERT_TRUE(host.WaitNotify(kNotify));
}

TEST_F(DnsManagerTest, SessionQueriesAreAnsweredByEventOnly) {
  server.Add("xcap.test", kA, A("192.0.2.9"));
  server.Add("_sip._udp.srv.test", kSrv, Srv(10, 0, 5070, "xcap.test"));
  struct Case {
    const char* host;
    const char* type;
    const char* family;
    Strings want;
    int port;
  };
  const Case cases[] = {
      {"xcap.test", "HOST", "IPV4", {"192.0.2.9"}, 0},
      {"_sip._udp.srv.test", "SRV", "IPV4", {"192.0.2.9"}, 5070},
      {"missing.test", "HOST", "IPV4", {}, 0},  // not found: an empty answer
      {"missing.test", "HOST", "IPV6", {}, 0},  // IPv6 only: never repeated for IPv4
  };
  int handle = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.host + " " + c.family);
    const size_t before = server.Queries().size();
    Ask(Query(++handle, c.host, c.type, c.family, {"127.0.0.1"}, &probe));
    auto a = probe.answers.Pop();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->what, DnsManager::EVENT_DNS_INTERNAL_RESPONSE);
    EXPECT_EQ(a->handle, handle);
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->addresses, c.want);
    EXPECT_EQ(a->port, c.port);
    if (std::string(c.family) == "IPV6") {
      Strings q = server.Queries();
      EXPECT_EQ(Strings(q.begin() + long(before), q.end()), Strings{"AAAA missing.test"});
    }
  }
  EXPECT_TRUE(host.Responses().empty());
  EXPECT_FALSE(host.WaitNotify(kNotify, std::chrono::milliseconds(200)));
}

std::atomic<int> gAnswerFailures{0};

// The handling of the next gAnswerFailures answers runs out of memory.
void FailAnswer() {
  if (gAnswerFailures.fetch_sub(1) > 0) throw std::bad_alloc();
}

// An answer whose handling throws ends its query, answered to the session with no address,
// and nothing unwinds through the resolver library: the next query is served.
TEST_F(DnsManagerTest, AnswerWhoseHandlingThrowsFailsItsQueryAndTheNextIsServed) {
  server.Add("xcap.test", kA, A("192.0.2.9"));
  server.Add("_sip._udp.srv.test", kSrv, Srv(10, 0, 5070, "xcap.test"));
  DnsHelper::SetAnswerHookForTest(&FailAnswer);
  struct Case {
    const char* host;
    const char* type;
    Strings asked;  // by the failed query
    int port;       // of the query that succeeds
  };
  const Case cases[] = {
      {"xcap.test", "HOST", {"A xcap.test"}, 0},
      {"_sip._udp.srv.test", "SRV", {"SRV _sip._udp.srv.test"}, 5070},
  };
  int handle = 40;
  platform::logring::Clear();
  size_t ended = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const size_t before = server.Queries().size();
    gAnswerFailures = 1;
    Ask(Query(++handle, c.host, c.type, "IPV4", {"127.0.0.1"}, &probe));
    auto failed = probe.answers.Pop();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->handle, handle);
    EXPECT_EQ(failed->addresses, Strings{});
    EXPECT_EQ(failed->port, 0);
    Strings q = server.Queries();
    EXPECT_EQ(Strings(q.begin() + long(before), q.end()), c.asked) << "the chain stopped";
    EXPECT_TRUE(platform::logring::Contains("not read: std::bad_alloc"));
    EXPECT_EQ(LineCount("destroy channel"), ++ended) << "the worker ended its channel";

    Ask(Query(++handle, c.host, c.type, "IPV4", {"127.0.0.1"}, &probe));
    auto served = probe.answers.Pop();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->handle, handle);
    EXPECT_EQ(served->addresses, Strings{"192.0.2.9"});
    EXPECT_EQ(served->port, c.port);
    ++ended;
  }
}

TEST_F(DnsManagerTest, RequestWithAReplyHandlerGoesToTheSessionAndFreesItsSlot) {
  // Supplementary-service sessions send the host request themselves, naming a reply handler.
  server.Add("ss.test", kA, A("192.0.2.12"));
  RequestPool* pool = ZelIms::GetInstance()->GetRequestPool();
  const int inUse = pool->InUseCount();
  host.Send(504, Query(70, "ss.test", "HOST", "IPV4", {"127.0.0.1"}, &probe));
  auto a = probe.answers.Pop();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->what, DnsManager::EVENT_DNS_INTERNAL_RESPONSE);
  EXPECT_EQ(a->addresses, Strings{"192.0.2.12"});
  EXPECT_EQ(host.ResponseCount(504), 0u);
  EXPECT_FALSE(host.WaitNotify(kNotify, std::chrono::milliseconds(200)));
  EXPECT_EQ(pool->InUseCount(), inUse);
}

TEST_F(DnsManagerTest, DualStackQueryWithoutIpv6AnswerIsRepeatedForIpv4) {
  if (!server.hasV6()) GTEST_SKIP() << "no IPv6 loopback";
  server.Add("dual.test", kA, A("192.0.2.10"));
  const char* families[] = {"IPV4V6", ""};
  for (const char* family : families) {
    SCOPED_TRACE(std::string("family=") + family);
    const size_t before = server.Queries().size();
    Ask(Query(30, "dual.test", "HOST", family, {"::1"}, &probe));
    auto a = probe.answers.Pop();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->addresses, Strings{"192.0.2.10"});
    Strings q = server.Queries();
    EXPECT_EQ(Strings(q.begin() + long(before), q.end()),
              (Strings{"AAAA dual.test", "A dual.test"}));
  }
  EXPECT_TRUE(platform::logring::Contains("perform IPv4 fallback"));
  // The repeat's empty answer is delivered, not repeated again.
  Ask(Query(31, "nowhere.test", "HOST", "IPV4V6", {"::1"}, &probe));
  auto a = probe.answers.Pop();
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->addresses.empty());
  EXPECT_FALSE(probe.answers.Pop(std::chrono::milliseconds(200)));
}

TEST_F(DnsManagerTest, QueryIdsCountStartedQueriesAndRepeats) {
  if (!server.hasV6()) GTEST_SKIP() << "no IPv6 loopback";
  // Cannot start (no host): answered at once, takes no id. The answer's queue orders the
  // counter's reads after the manager's writes.
  Ask(Query(40, "", "HOST", "IPV4", {"127.0.0.1"}, &probe));
  auto empty = probe.answers.Pop();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->addresses.empty());
  const int first = dns->GetNextQueryId();
  server.Add("count.test", kA, A("192.0.2.11"));
  Ask(Query(41, "count.test", "HOST", "IPV4V6", {"::1"}, &probe));
  ASSERT_TRUE(probe.answers.Pop());
  EXPECT_EQ(dns->GetNextQueryId(), first + 2);
  EXPECT_TRUE(platform::logring::Contains("ProcessDnsQueryDone queryId=" + std::to_string(first)));
  EXPECT_TRUE(
      platform::logring::Contains("ProcessDnsQueryDone queryId=" + std::to_string(first + 1)));
}

TEST_F(DnsManagerTest, SilentServerTimesOutWithAnEmptyAnswer) {
  SilentServer silent;
  DnsHelper::SetServerPortForTest(silent.port());
  Ask(Query(50, "slow.test", "HOST", "IPV4", {"127.0.0.1"}, &probe));
  auto a = probe.answers.Pop(std::chrono::seconds(20));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->host, "slow.test");
  EXPECT_TRUE(a->addresses.empty());
}

// Every number below select's limit taken: the query's socket gets a higher one, which the
// worker still waits on.
TEST_F(DnsManagerTest, QueryOnADescriptorAboveTheSelectLimitIsAnswered) {
  const rlim_t needed = FD_SETSIZE + 64;
  if (zeltest::ScopedFdLimit::Hard() < needed) GTEST_SKIP() << "descriptor limit too low";
  zeltest::ScopedFdLimit limit(std::max(zeltest::ScopedFdLimit::Soft(), needed));
  ASSERT_TRUE(limit.ok());
  server.Add("high.test", kA, A("192.0.2.9"));
  zeltest::HeldDescriptors low;
  ASSERT_TRUE(low.FillBelow(FD_SETSIZE));
  Ask(Query(70, "high.test", "HOST", "IPV4", {"127.0.0.1"}, &probe));
  auto a = probe.answers.Pop(std::chrono::seconds(10));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->host, "high.test");
  EXPECT_EQ(a->addresses, Strings{"192.0.2.9"});
  EXPECT_EQ(server.Queries(), Strings{"A high.test"});
}

TEST_F(DnsManagerTest, AnswerToAHandlerGoneMeanwhileIsDropped) {
  SilentServer silent;
  DnsHelper::SetServerPortForTest(silent.port());
  auto gone = std::make_unique<Probe>();
  GetEventScheduler()->AddHandler(gone.get());
  Ask(Query(60, "late.test", "HOST", "IPV4", {"127.0.0.1"}, gone.get()));
  ASSERT_TRUE(platform::logring::WaitForLine("mType:HOST", std::chrono::seconds(10)));
  gone.reset();  // leaves the scheduler
  // Another handler built now must not receive it either.
  Probe other;
  GetEventScheduler()->AddHandler(&other);
  ASSERT_TRUE(platform::logring::WaitForLine("ProcessDnsQueryDone queryId",
                                             std::chrono::seconds(20)));
  EXPECT_TRUE(platform::logring::WaitForLine("Message is dropped(invalid message)",
                                             std::chrono::seconds(10)));
  EXPECT_FALSE(other.answers.Pop(std::chrono::milliseconds(300)));
  GetEventScheduler()->RemoveHandler(&other);
}

TEST_F(DnsManagerTest, UnknownEventIsIgnored) {
  SendEventMessage(CreateEventMessage(dns, 555));
  EXPECT_TRUE(platform::logring::WaitForLine("DNS-MGR: Unknown event ignored",
                                             std::chrono::seconds(10)));
}

}  // namespace
