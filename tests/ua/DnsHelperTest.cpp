#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/android/log.h"
#include "runtime/Log.h"
#include "tests/support/Wait.h"
#include "tests/support/FakeDnsServer.h"
#include "ua/DnsHelper.h"

namespace {

using namespace fakedns;

// Runs a channel the way the DNS service's worker does: until c-ares has no descriptor left,
// then destroys it. False when the deadline passed first.
bool RunChannel(ares_channel channel, std::chrono::seconds deadline = std::chrono::seconds(15)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  bool done = false;
  while (std::chrono::steady_clock::now() < end) {
    fd_set readers, writers;
    FD_ZERO(&readers);
    FD_ZERO(&writers);
    const int nfds = ares_fds(channel, &readers, &writers);
    if (nfds == 0) {
      done = true;
      break;
    }
    timeval tv{};
    timeval* wait = ares_timeout(channel, nullptr, &tv);
    ::select(nfds, &readers, &writers, nullptr, wait);
    ares_process(channel, &readers, &writers);
  }
  ares_destroy(channel);
  return done;
}

class DnsHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(mServer.port(), 0);
    DnsHelper::SetServerPortForTest(mServer.port());
    mOldLevel = logLevel;
    logLevel = 2;
    platform::logring::Clear();
  }
  void TearDown() override {
    DnsHelper::SetServerPortForTest(0);
    logLevel = mOldLevel;
  }

  // Runs one helper's chain to its end.
  void Run(DnsHelper& helper) {
    ares_channel channel = helper.QueryDns();
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(RunChannel(channel));
  }

  std::vector<std::string> Addresses(DnsHelper& h) {
    return std::vector<std::string>(h.GetIpAddrList().begin(), h.GetIpAddrList().end());
  }

  FakeDnsServer mServer;
  int mOldLevel = 0;
};

using Strings = std::vector<std::string>;

TEST_F(DnsHelperTest, HostLookupPerFamily) {
  mServer.Add("pcscf.test", kA, A("192.0.2.5"));
  mServer.Add("pcscf.test", kA, A("192.0.2.6"));
  mServer.Add("pcscf.test", kAaaa, Aaaa("2001:db8::5"));
  struct Case {
    const char* family;
    Strings servers;
    int addressFamily;
    Strings want;
    const char* query;
  };
  const Case cases[] = {
      {"IPV4", {"127.0.0.1"}, AF_INET, {"192.0.2.5", "192.0.2.6"}, "A pcscf.test"},
      {"", {"127.0.0.1"}, AF_INET, {"192.0.2.5", "192.0.2.6"}, "A pcscf.test"},
      {"IPV4V6", {"127.0.0.1"}, AF_INET, {"192.0.2.5", "192.0.2.6"}, "A pcscf.test"},
      // The wanted family decides the record; the server is still reached over IPv4.
      {"IPV6", {"127.0.0.1"}, AF_INET6, {"2001:db8::5"}, "AAAA pcscf.test"},
      // A server text that is no address is left out; the next one answers.
      {"IPV4", {"not-an-address", "127.0.0.1"}, AF_INET, {"192.0.2.5", "192.0.2.6"},
       "A pcscf.test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("family=") + c.family + " first server=" + c.servers.front());
    std::list<std::string> servers(c.servers.begin(), c.servers.end());
    DnsHelper h(7, servers, "lo", "HOST", "UDP", c.family, "pcscf.test", nullptr);
    EXPECT_EQ(h.GetAddressFamily(), c.addressFamily);
    const size_t before = mServer.Queries().size();
    Run(h);
    EXPECT_EQ(Addresses(h), c.want);
    EXPECT_EQ(h.GetPort(), 0);
    EXPECT_EQ(h.GetResolvedName(), "pcscf.test");
    EXPECT_EQ(h.GetHandle(), 7);
    EXPECT_EQ(h.GetHost(), "pcscf.test");
    Strings q = mServer.Queries();
    EXPECT_EQ(Strings(q.begin() + long(before), q.end()), Strings{c.query});
  }
}

TEST_F(DnsHelperTest, NaptrThenSrvInPriorityOrderThenAddresses) {
  mServer.Add("ims.test", kNaptr, Naptr(10, 10, "SIP+D2U", "_sip._udp.ims.test"));
  mServer.Add("ims.test", kNaptr, Naptr(20, 10, "SIPS+D2T", "_sips._tcp.ims.test"));
  mServer.Add("ims.test", kNaptr, Naptr(30, 10, "SIP+D2T", "_sip._tcp.ims.test"));
  mServer.Add("_sips._tcp.ims.test", kSrv, Srv(20, 0, 5063, "c.ims.test"));
  mServer.Add("_sips._tcp.ims.test", kSrv, Srv(10, 0, 5061, "a.ims.test"));
  mServer.Add("_sips._tcp.ims.test", kSrv, Srv(10, 0, 5062, "b.ims.test"));
  mServer.Add("a.ims.test", kA, A("192.0.2.1"));
  mServer.Add("b.ims.test", kA, A("192.0.2.2"));
  mServer.Add("c.ims.test", kA, A("192.0.2.3"));

  DnsHelper h(3, {"127.0.0.1"}, "lo", "NAPTR", "TLS", "IPV4", "ims.test", nullptr);
  Run(h);
  EXPECT_EQ(mServer.Queries(), (Strings{"NAPTR ims.test", "SRV _sips._tcp.ims.test",
                                        "A a.ims.test", "A b.ims.test", "A c.ims.test"}));
  EXPECT_EQ(Addresses(h), (Strings{"192.0.2.1", "192.0.2.2", "192.0.2.3"}));
  EXPECT_EQ(h.GetPort(), 5063);  // the port of the last target asked
  EXPECT_EQ(h.GetQueryStep(), DnsHelper::QUERY_HOST);
  EXPECT_TRUE(platform::logring::Contains("SRV:port num for hostname a.ims.test is 5061"));
}

TEST_F(DnsHelperTest, NaptrServiceChoice) {
  struct Case {
    const char* transport;
    Strings services;
    const char* srvQuery;  // null: the chain ends at NAPTR
  };
  const Case cases[] = {
      {"TLS", {"SIP+D2U", "https+d2t"}, "SRV _2.srv.test"},
      {"UDP", {"SIP+D2T", "sip+d2u", "SIP+D2U"}, "SRV _2.srv.test"},
      {"TCP", {"HTTP+D2T"}, "SRV _1.srv.test"},
      {"SCTP", {"SIP+D2T", "SIPS+D2T"}, "SRV _2.srv.test"},  // any other text means TLS
      {"UDP", {"SIP+D2T", "SIPS+D2T"}, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string domain = "naptr" + std::to_string(++n) + ".test";
    SCOPED_TRACE(domain + " " + c.transport);
    int i = 0;
    for (const std::string& s : c.services)
      mServer.Add(domain, kNaptr, Naptr(10, 10, s, "_" + std::to_string(++i) + ".srv.test"));
    platform::logring::Clear();
    const size_t before = mServer.Queries().size();
    DnsHelper h(1, {"127.0.0.1"}, "lo", "NAPTR", c.transport, "IPV4", domain, nullptr);
    Run(h);
    Strings q = mServer.Queries();
    Strings got(q.begin() + long(before), q.end());
    Strings want{"NAPTR " + domain};
    if (c.srvQuery) want.push_back(c.srvQuery);
    EXPECT_EQ(got, want);
    EXPECT_TRUE(h.GetIpAddrList().empty());
    if (!c.srvQuery) {
      EXPECT_TRUE(platform::logring::Contains("No NAPTR query results."));
    }
  }
}

TEST_F(DnsHelperTest, SrvStartAndFailures) {
  mServer.Add("_sip._udp.srv.test", kSrv, Srv(0, 0, 5070, "host.srv.test"));
  mServer.Add("host.srv.test", kA, A("198.51.100.4"));
  {
    DnsHelper h(2, {"127.0.0.1"}, "lo", "SRV", "UDP", "IPV4", "_sip._udp.srv.test", nullptr);
    Run(h);
    EXPECT_EQ(Addresses(h), Strings{"198.51.100.4"});
    EXPECT_EQ(h.GetPort(), 5070);
  }
  // Not found at each step: the chain stops with nothing.
  struct Case {
    const char* type;
    const char* host;
  };
  for (const Case& c : {Case{"NAPTR", "missing.test"}, Case{"SRV", "_sip._udp.missing.test"},
                        Case{"HOST", "missing.test"}}) {
    SCOPED_TRACE(c.type);
    DnsHelper h(2, {"127.0.0.1"}, "lo", c.type, "UDP", "IPV4", c.host, nullptr);
    Run(h);
    EXPECT_TRUE(h.GetIpAddrList().empty());
    EXPECT_EQ(h.GetPort(), 0);
  }
  // Without any server nothing is asked and the run ends at once.
  const size_t before = mServer.Queries().size();
  for (const Strings& servers : {Strings{}, Strings{"bad", "999.1.1.1"}}) {
    DnsHelper none(2, std::list<std::string>(servers.begin(), servers.end()), "lo", "HOST", "UDP",
                   "IPV4", "pcscf.test", nullptr);
    Run(none);
    EXPECT_TRUE(none.GetIpAddrList().empty());
    EXPECT_EQ(mServer.Queries().size(), before);
  }
}

TEST_F(DnsHelperTest, WhatDoesNotStart) {
  // An unknown type sends nothing, but the channel is handed out and runs to its end.
  {
    DnsHelper h(1, {"127.0.0.1"}, "lo", "A", "UDP", "IPV4", "pcscf.test", nullptr);
    Run(h);
    EXPECT_TRUE(h.GetIpAddrList().empty());
    EXPECT_TRUE(mServer.Queries().empty());
    EXPECT_EQ(h.QueryDns(), nullptr);  // its channel is gone: never handed out twice
  }
  // Missing host or transport: nothing starts (and the unused channel is released).
  for (auto [host, transport] : {std::pair<const char*, const char*>{"", "UDP"}, {"x.test", ""}}) {
    DnsHelper h(1, {"127.0.0.1"}, "lo", "HOST", transport, "IPV4", host, nullptr);
    EXPECT_NE(h.GetChannel(), nullptr);
    EXPECT_EQ(h.QueryDns(), nullptr);
    EXPECT_EQ(h.GetQueryStep(), DnsHelper::QUERY_IDLE);
  }
  // A helper runs one chain only.
  mServer.Add("pcscf.test", kA, A("192.0.2.5"));
  DnsHelper h(1, {"127.0.0.1"}, "lo", "HOST", "UDP", "IPV4", "pcscf.test", nullptr);
  ares_channel channel = h.QueryDns();
  ASSERT_NE(channel, nullptr);
  platform::logring::Clear();
  EXPECT_EQ(h.QueryDns(), nullptr);
  EXPECT_TRUE(platform::logring::Contains("Helper is not in IDLE!!"));
  ASSERT_TRUE(RunChannel(channel));
  EXPECT_EQ(Addresses(h), Strings{"192.0.2.5"});
}

TEST_F(DnsHelperTest, IPv6ServerAndIPv4RetryOnAWorkerThread) {
  if (!mServer.hasV6()) GTEST_SKIP() << "no IPv6 loopback";
  mServer.Add("v4only.test", kA, A("203.0.113.9"));
  int replyTo = 0;
  Handler* handler = reinterpret_cast<Handler*>(&replyTo);  // only passed back, never used
  DnsHelper first(9, {"::1"}, "lo", "HOST", "TCP", "", "v4only.test", handler);
  EXPECT_EQ(first.GetAddressFamily(), AF_INET6);
  ares_channel channel = first.QueryDns();
  ASSERT_NE(channel, nullptr);

  // Like the DNS service: the channel runs on a detached worker, read back after it reports.
  struct Report {
    zeltest::Latch done{1};
    std::atomic<bool> finished{false};
  };
  auto report = std::make_shared<Report>();
  std::thread([report, channel] {
    report->finished = RunChannel(channel);
    report->done.CountDown();
  }).detach();
  ASSERT_TRUE(report->done.Wait(std::chrono::seconds(20)));
  EXPECT_TRUE(report->finished);
  EXPECT_TRUE(first.GetIpAddrList().empty());
  EXPECT_EQ(mServer.Queries(), Strings{"AAAA v4only.test"});

  DnsHelper retry(&first, "IPV4");
  EXPECT_EQ(retry.GetAddressFamily(), AF_INET);
  EXPECT_EQ(retry.GetHandle(), 9);
  EXPECT_EQ(retry.GetHost(), "v4only.test");
  EXPECT_EQ(retry.GetFamily(), "IPV4");
  EXPECT_EQ(retry.GetReplyTo(), handler);
  EXPECT_NE(retry.GetChannel(), nullptr);
  Run(retry);  // the IPv6 server is read in its own family
  EXPECT_EQ(Addresses(retry), Strings{"203.0.113.9"});
  EXPECT_EQ(mServer.Queries(), (Strings{"AAAA v4only.test", "A v4only.test"}));
}

}  // namespace
