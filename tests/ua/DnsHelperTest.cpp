#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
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
#include "tests/support/LogLevel.h"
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
    mOldLevel = CurrentLogLevel();
    zeltest::SetTestLogLevel(2);
    platform::logring::Clear();
  }
  void TearDown() override {
    DnsHelper::SetServerPortForTest(0);
    zeltest::SetTestLogLevel(mOldLevel);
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

TEST_F(DnsHelperTest, NaptrThenSrvInPriorityOrderThenAddressesWithTheirOwnPorts) {
  mServer.Add("ims.test", kNaptr, Naptr(10, 10, "SIP+D2U", "_sip._udp.ims.test"));
  mServer.Add("ims.test", kNaptr, Naptr(20, 10, "SIPS+D2T", "_sips._tcp.ims.test"));
  mServer.Add("ims.test", kNaptr, Naptr(30, 10, "SIP+D2T", "_sip._tcp.ims.test"));
  mServer.Add("_sips._tcp.ims.test", kSrv, Srv(20, 0, 5063, "c.ims.test"));
  mServer.Add("_sips._tcp.ims.test", kSrv, Srv(10, 0, 5061, "a.ims.test"));
  mServer.Add("_sips._tcp.ims.test", kSrv, Srv(10, 0, 5062, "b.ims.test"));
  mServer.Add("a.ims.test", kA, A("192.0.2.1"));
  mServer.Add("a.ims.test", kA, A("192.0.2.11"));
  mServer.Add("b.ims.test", kA, A("192.0.2.2"));
  mServer.Add("c.ims.test", kA, A("192.0.2.3"));

  DnsHelper h(3, {"127.0.0.1"}, "lo", "NAPTR", "TLS", "IPV4", "ims.test", nullptr);
  Run(h);
  EXPECT_EQ(mServer.Queries(), (Strings{"NAPTR ims.test", "SRV _sips._tcp.ims.test",
                                        "A a.ims.test", "A b.ims.test", "A c.ims.test"}));
  EXPECT_EQ(Addresses(h), (Strings{"192.0.2.1", "192.0.2.11", "192.0.2.2", "192.0.2.3"}));
  // Every address with the port of its own target, and the one port is the best target's.
  EXPECT_EQ(h.GetPortList(), (std::list<int>{5061, 5061, 5062, 5063}));
  EXPECT_EQ(h.GetPort(), 5061);
  EXPECT_EQ(h.GetQueryStep(), DnsHelper::QUERY_HOST);
  EXPECT_TRUE(platform::logring::Contains("SRV:port num for hostname a.ims.test is 5061"));
}

TEST_F(DnsHelperTest, NaptrRecordsTakenInOrderThenPreference) {
  struct Record {
    unsigned order;
    unsigned preference;
    const char* service;
  };
  struct Case {
    std::vector<Record> records;  // in the answer's order; replacement "_<index>.srv.test"
    const char* srvQuery;
  };
  const Case cases[] = {
      // The lowest order wins over the answer's order.
      {{{30, 10, "SIP+D2U"}, {20, 10, "SIP+D2U"}, {10, 90, "SIP+D2U"}}, "SRV _3.srv.test"},
      // Within one order the lowest preference.
      {{{10, 50, "SIP+D2U"}, {10, 20, "SIP+D2U"}, {20, 10, "SIP+D2U"}}, "SRV _2.srv.test"},
      // A better record of another service is passed over.
      {{{10, 10, "SIP+D2T"}, {20, 10, "SIP+D2U"}, {30, 10, "SIP+D2U"}}, "SRV _2.srv.test"},
      // Equal order and preference keep the answer's order.
      {{{10, 10, "SIP+D2U"}, {10, 10, "SIP+D2U"}}, "SRV _1.srv.test"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string domain = "order" + std::to_string(++n) + ".test";
    SCOPED_TRACE(domain);
    int i = 0;
    for (const Record& r : c.records) {
      mServer.Add(domain, kNaptr,
                  Naptr(r.order, r.preference, r.service, "_" + std::to_string(++i) + ".srv.test"));
    }
    const size_t before = mServer.Queries().size();
    DnsHelper h(1, {"127.0.0.1"}, "lo", "NAPTR", "UDP", "IPV4", domain, nullptr);
    Run(h);
    Strings q = mServer.Queries();
    EXPECT_EQ(Strings(q.begin() + long(before), q.end()), (Strings{"NAPTR " + domain, c.srvQuery}));
  }
}

// A worse target whose answer comes first still ranks behind the better ones.
TEST(DnsHelperResults, AddressesRankBySrvOrderNotByArrival) {
  DnsHelper h(1, {"127.0.0.1"}, "lo", "SRV", "UDP", "IPV4", "_sip._udp.x.test", nullptr);
  struct Answer {
    int rank;
    int port;
    std::vector<const char*> addresses;
    const char* name;
  };
  const Answer arrivals[] = {{2, 5072, {"198.51.100.3"}, "c.x.test"},
                             {0, 5070, {"198.51.100.1", "198.51.100.11"}, "a.x.test"},
                             {1, 5071, {}, "b.x.test"},
                             {1, 5071, {"198.51.100.2"}, "b.x.test"}};
  for (const Answer& a : arrivals) {
    std::vector<in_addr> bytes(a.addresses.size());
    std::vector<char*> list;
    for (size_t i = 0; i < a.addresses.size(); ++i) {
      inet_pton(AF_INET, a.addresses[i], &bytes[i]);
      list.push_back(reinterpret_cast<char*>(&bytes[i]));
    }
    list.push_back(nullptr);
    hostent host{};
    host.h_name = const_cast<char*>(a.name);
    host.h_addrtype = AF_INET;
    host.h_length = 4;
    host.h_addr_list = list.data();
    h.HandleHOSTAnswer(ARES_SUCCESS, &host, DnsHelper::HostQuery{&h, a.rank, a.port});
  }
  EXPECT_EQ(std::vector<std::string>(h.GetIpAddrList().begin(), h.GetIpAddrList().end()),
            (std::vector<std::string>{"198.51.100.1", "198.51.100.11", "198.51.100.2",
                                      "198.51.100.3"}));
  EXPECT_EQ(h.GetPortList(), (std::list<int>{5070, 5070, 5071, 5072}));
  EXPECT_EQ(h.GetPort(), 5070);
  EXPECT_EQ(h.GetResolvedName(), "b.x.test");  // the last answer's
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
    EXPECT_EQ(h.GetPortList(), std::list<int>{5070});
    EXPECT_EQ(h.GetPort(), 5070);
  }
  // A target without address leaves the best target's port and no address.
  mServer.Add("_sip._udp.noaddr.test", kSrv, Srv(5, 0, 5080, "none.srv.test"));
  mServer.Add("_sip._udp.noaddr.test", kSrv, Srv(9, 0, 5090, "none2.srv.test"));
  {
    DnsHelper h(2, {"127.0.0.1"}, "lo", "SRV", "UDP", "IPV4", "_sip._udp.noaddr.test", nullptr);
    Run(h);
    EXPECT_TRUE(h.GetIpAddrList().empty());
    EXPECT_TRUE(h.GetPortList().empty());
    EXPECT_EQ(h.GetPort(), 5080);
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

// Servers that refuse (nothing listens) or never answer are passed over at every step of the
// chain; the last server answers them all.
TEST_F(DnsHelperTest, DeadServersSkippedAtEveryStep) {
  // A silent server on another loopback address at the responder's port.
  const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(mServer.port());
  inet_pton(AF_INET, "127.0.0.3", &a.sin_addr);
  if (::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    ::close(silent);
    GTEST_SKIP() << "cannot bind 127.0.0.3";
  }
  DnsHelper::SetTimeoutForTest(300, 1);
  mServer.Add("dead.test", kNaptr, Naptr(10, 10, "SIP+D2T", "_sip._tcp.dead.test"));
  mServer.Add("_sip._tcp.dead.test", kSrv, Srv(1, 0, 5066, "p1.dead.test"));
  mServer.Add("_sip._tcp.dead.test", kSrv, Srv(2, 0, 5067, "p2.dead.test"));
  mServer.Add("p1.dead.test", kA, A("203.0.113.1"));
  mServer.Add("p2.dead.test", kA, A("203.0.113.2"));
  DnsHelper h(4, {"127.0.0.2", "127.0.0.3", "127.0.0.1"}, "lo", "NAPTR", "TCP", "IPV4",
              "dead.test", nullptr);
  Run(h);
  DnsHelper::SetTimeoutForTest(0, 0);
  ::close(silent);
  Strings q = mServer.Queries();
  ASSERT_EQ(q.size(), 4u) << "each query reached the live server once";
  // Both address queries wait out the dead servers together, so they may arrive either way
  // round; the addresses still come in SRV order.
  std::sort(q.begin() + 2, q.end());
  EXPECT_EQ(q, (Strings{"NAPTR dead.test", "SRV _sip._tcp.dead.test", "A p1.dead.test",
                        "A p2.dead.test"}));
  EXPECT_EQ(Addresses(h), (Strings{"203.0.113.1", "203.0.113.2"}));
  EXPECT_EQ(h.GetPortList(), (std::list<int>{5066, 5067}));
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
