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
#include "ua/DnsHelper.h"

namespace {

constexpr unsigned kA = 1, kSrv = 33, kAaaa = 28, kNaptr = 35;

void Put16(std::string& s, unsigned v) {
  s += char((v >> 8) & 0xff);
  s += char(v & 0xff);
}

std::string EncodeName(const std::string& name) {
  std::string out;
  size_t start = 0;
  while (start < name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    out += char(dot - start);
    out += name.substr(start, dot - start);
    start = dot + 1;
  }
  return out + '\0';
}

std::string CharString(const std::string& s) { return char(s.size()) + s; }

std::string A(const char* text) {
  unsigned char b[4];
  inet_pton(AF_INET, text, b);
  return std::string(reinterpret_cast<char*>(b), 4);
}

std::string Aaaa(const char* text) {
  unsigned char b[16];
  inet_pton(AF_INET6, text, b);
  return std::string(reinterpret_cast<char*>(b), 16);
}

std::string Srv(unsigned priority, unsigned weight, unsigned port, const std::string& target) {
  std::string r;
  Put16(r, priority);
  Put16(r, weight);
  Put16(r, port);
  return r + EncodeName(target);
}

std::string Naptr(unsigned order, unsigned pref, const std::string& service,
                  const std::string& replacement) {
  std::string r;
  Put16(r, order);
  Put16(r, pref);
  return r + CharString("s") + CharString(service) + CharString("") + EncodeName(replacement);
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A DNS responder on loopback answering from a table; unknown names get NXDOMAIN. It listens
// on 127.0.0.1 and, when the host allows, on ::1 at the same port.
class FakeDnsServer {
 public:
  FakeDnsServer() {
    for (int attempt = 0; attempt < 20 && mPort == 0; ++attempt) {
      int v4 = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(v4, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(v4);
        continue;
      }
      socklen_t len = sizeof(a);
      ::getsockname(v4, reinterpret_cast<sockaddr*>(&a), &len);
      int v6 = ::socket(AF_INET6, SOCK_DGRAM, 0);
      sockaddr_in6 b{};
      b.sin6_family = AF_INET6;
      b.sin6_addr = in6addr_loopback;
      b.sin6_port = a.sin_port;
      int on = 1;
      if (v6 >= 0) ::setsockopt(v6, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
      if (v6 < 0 || ::bind(v6, reinterpret_cast<sockaddr*>(&b), sizeof(b)) != 0) {
        if (v6 >= 0) ::close(v6);
        v6 = -1;
        if (attempt < 19) {  // try another port that is free in both families
          ::close(v4);
          continue;
        }
      }
      mV4 = v4;
      mV6 = v6;
      mPort = ntohs(a.sin_port);
    }
    mThread = std::thread([this] { Loop(); });
  }
  ~FakeDnsServer() {
    mStop = true;
    mThread.join();
    if (mV4 >= 0) ::close(mV4);
    if (mV6 >= 0) ::close(mV6);
  }

  unsigned short port() const { return mPort; }
  bool hasV6() const { return mV6 >= 0; }

  void Add(const std::string& name, unsigned type, std::string rdata) {
    std::lock_guard<std::mutex> g(mMutex);
    mTable[{Lower(name), type}].push_back(std::move(rdata));
  }
  // Queries received, as "TYPE name", in arrival order.
  std::vector<std::string> Queries() {
    std::lock_guard<std::mutex> g(mMutex);
    return mQueries;
  }

 private:
  static const char* TypeName(unsigned t) {
    switch (t) {
      case kA: return "A";
      case kAaaa: return "AAAA";
      case kSrv: return "SRV";
      case kNaptr: return "NAPTR";
      default: return "?";
    }
  }

  void Loop() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!mStop && std::chrono::steady_clock::now() < end) {
      pollfd p[2] = {{mV4, POLLIN, 0}, {mV6, POLLIN, 0}};
      if (::poll(p, mV6 >= 0 ? 2 : 1, 20) <= 0) continue;
      for (auto& one : p) {
        if (one.fd >= 0 && (one.revents & POLLIN)) Answer(one.fd);
      }
    }
  }

  void Answer(int fd) {
    unsigned char q[512];
    sockaddr_storage from{};
    socklen_t fl = sizeof(from);
    ssize_t n = ::recvfrom(fd, q, sizeof(q), 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 12) return;
    size_t pos = 12;
    std::string name;
    while (pos < size_t(n) && q[pos]) {
      const size_t l = q[pos++];
      if (pos + l > size_t(n)) return;
      if (!name.empty()) name += '.';
      name.append(reinterpret_cast<char*>(q + pos), l);
      pos += l;
    }
    ++pos;
    if (pos + 4 > size_t(n)) return;
    const unsigned type = (q[pos] << 8) | q[pos + 1];
    const size_t qend = pos + 4;
    std::vector<std::string> answers;
    {
      std::lock_guard<std::mutex> g(mMutex);
      mQueries.push_back(std::string(TypeName(type)) + " " + name);
      auto it = mTable.find({Lower(name), type});
      if (it != mTable.end()) answers = it->second;
    }
    std::string r(reinterpret_cast<char*>(q), 2);
    Put16(r, answers.empty() ? 0x8183 : 0x8180);
    Put16(r, 1);
    Put16(r, unsigned(answers.size()));
    Put16(r, 0);
    Put16(r, 0);
    r.append(reinterpret_cast<char*>(q + 12), qend - 12);
    for (const std::string& rdata : answers) {
      Put16(r, 0xc00c);
      Put16(r, type);
      Put16(r, 1);
      Put16(r, 0);
      Put16(r, 60);
      Put16(r, unsigned(rdata.size()));
      r += rdata;
    }
    ::sendto(fd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
  }

  int mV4 = -1;
  int mV6 = -1;
  unsigned short mPort = 0;
  std::atomic<bool> mStop{false};
  std::mutex mMutex;
  std::map<std::pair<std::string, unsigned>, std::vector<std::string>> mTable;
  std::vector<std::string> mQueries;
  std::thread mThread;
};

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
