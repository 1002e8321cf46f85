/*
 * Runs DnsResult, DnsInterface and DnsStub against a FakeDnsBackend that the test fills with
 * records, then compares the targets handed out and the queries sent, both in order.
 * createDnsResult makes a result and lookup either decides at once or starts a query; answers
 * arrive only through the stub's processTimers. After that available and next yield the targets,
 * and destroy gives the result up. Marks are kept by the interface and preferences by the stub, so
 * one resolution can change the outcome of a later one. The tests at the end check transport
 * registration, default ports, record order and printed text.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "DnsTestSupport.h"
#include "resip/stack/DnsInterface.h"
#include "resip/stack/DnsResult.h"
#include "rutil/CaptureLogger.h"
#include "rutil/DnsStub.h"
#include "rutil/Log.h"
#include "rutil/ResipClock.h"
#include "tests/support/Wait.h"

namespace
{

using namespace resip;
using dnstest::naptr;
using dnstest::srv;
using Transports = std::vector<std::pair<TransportType, IpVersion>>;
using Strings = std::vector<std::string>;

// Holds one backend, stub, interface and handler for a test. The order of the members matters:
// fake is set first, the stub then takes ownership of that same object, and the interface is built
// on the stub. Destruction runs the other way round, so the interface goes before the stub it
// uses.
class Resolution : public ::testing::Test
{
protected:
   Resolution()
      : fake(new FakeDnsBackend),
        stub(std::unique_ptr<DnsBackend>(fake)),
        dns(stub)
   {
   }

   // Call this before start: lookup picks its queries and targets by the transports registered at
   // that time.
   void use(const Transports& transports)
   {
      for (const auto& t : transports) dns.addTransportType(t.first, t.second);
   }

   // The caller owes the result a destroy(). If the handler destroys it from its callback, a
   // numeric URI makes that happen inside lookup, and the pointer returned here is already dead;
   // such callers must ignore it.
   DnsResult* start(const char* uri)
   {
      DnsResult* r = dns.createDnsResult(&handler);
      dns.lookup(r, Uri(Data(uri)));
      return r;
   }

   // One pass of the stub; false when nothing can arrive (an unanswered query).
   bool pump()
   {
      // Zero means that something is ready to be delivered. Any other value ends the pass at once
      // instead of waiting, so a query that gets no answer stops the test's loop rather than
      // hanging it.
      if (stub.getTimeTillNextProcessMS() != 0) return false;
      stub.processTimers();
      return true;
   }

   // Collects the targets as printed strings. The result stays with the caller, who can still mark
   // its last target and has to destroy it.
   Strings take(DnsResult* r)
   {
      return dnstest::drain(r, [this] { return pump(); });
   }

   // Resolves the URI from start to end and releases the result.
   Strings resolve(const char* uri)
   {
      DnsResult* r = start(uri);
      Strings out = take(r);
      // A short list could also mean that an answer never came; Finished shows that the resolution
      // really ran to its end.
      EXPECT_EQ(r->available(), DnsResult::Finished) << uri;
      r->destroy();
      return out;
   }

   // Prints the backend's query log as "TYPE name", oldest first. It reads whatever backend fake
   // points to at the moment, which ResolutionTable relies on. A record type outside the map makes
   // at() throw, so an unexpected kind of query cannot go unnoticed.
   Strings queries() const
   {
      static const std::map<unsigned short, std::string> names = {
         {RR_A, "A"}, {RR_AAAA, "AAAA"}, {RR_SRV, "SRV"}, {RR_NAPTR, "NAPTR"}};
      Strings out;
      for (const auto& q : fake->queries()) out.push_back(names.at(q.second) + " " + q.first.str());
      return out;
   }

   // Not owned here: a stub holds the backend and frees it. The raw pointer is kept for changing
   // records and reading the query log, and may be used only while that stub lives.
   FakeDnsBackend* fake;
   DnsStub stub;
   DnsInterface dns;
   dnstest::RecordingHandler handler;
};

const Transports kUdp4Tcp4 = {{UDP, V4}, {TCP, V4}};

// One row of the resolution table. A null zone leaves the backend without records, as in the rows
// with numeric targets. Both lists are compared whole and in order, so a needless query fails a
// row just as a wrong target does.
struct Case
{
   const char* name;
   Transports transports;
   std::function<void(FakeDnsBackend&)> zone;
   const char* uri;
   Strings results;
   Strings queries;
};

TEST_F(Resolution, ResolutionTable)
{
   // Gives the host one address of each family, so the target returned tells whether the A or the
   // AAAA answer was used.
   const auto hostA = [](FakeDnsBackend& f) {
      f.setA("ims.test", {"192.0.2.9"});
      f.setAAAA("ims.test", {"2001:db8::9"});
   };
   const Case cases[] = {
      {"NAPTR to SRV to AAAA then A",
       {{UDP, V4}, {UDP, V6}, {TCP, V4}, {TCP, V6}},
       [](FakeDnsBackend& f) {
          // Order 10 beats order 20 although it is listed second, so only the TCP name is followed
          // and _sip._udp.ims.test is not asked for at all. The port 5070 comes from the SRV
          // record, and the IPv6 address precedes the IPv4 one.
          f.setNaptr("ims.test", {naptr(20, 10, "SIP+D2U", "_sip._udp.ims.test"),
                                  naptr(10, 10, "SIP+D2T", "_sip._tcp.ims.test")});
          f.setSrv("_sip._tcp.ims.test", {srv(10, 0, 5070, "p1.ims.test")});
          f.setAAAA("p1.ims.test", {"2001:db8::1"});
          f.setA("p1.ims.test", {"192.0.2.1"});
       },
       "sip:bob@ims.test",
       {"[2001:db8::1]:5070 TCP", "192.0.2.1:5070 TCP"},
       {"NAPTR ims.test", "SRV _sip._tcp.ims.test", "AAAA p1.ims.test", "A p1.ims.test"}},
      {"unsupported best NAPTR order gives way to the next order",
       kUdp4Tcp4,
       [](FakeDnsBackend& f) {
          // SIPS+D2T needs TLS, which this row does not register. The better order 10 is therefore
          // unusable and order 20 is taken.
          f.setNaptr("ims.test", {naptr(10, 10, "SIPS+D2T", "_sips._tcp.ims.test"),
                                  naptr(20, 10, "SIP+D2U", "_sip._udp.ims.test")});
          f.setSrv("_sip._udp.ims.test", {srv(10, 0, 5060, "p2.ims.test")});
          f.setA("p2.ims.test", {"192.0.2.2"});
       },
       "sip:ims.test",
       {"192.0.2.2:5060 UDP"},
       {"NAPTR ims.test", "SRV _sip._udp.ims.test", "A p2.ims.test"}},
      {"no NAPTR: SRV of every transport, TCP before UDP",
       kUdp4Tcp4,
       [](FakeDnsBackend& f) {
          // UDP is entered first to show that the preference for TCP does not come from the order
          // of the records. Both SRV names are asked before the first A query.
          f.setSrv("_sip._udp.ims.test", {srv(10, 0, 5060, "u.ims.test")});
          f.setSrv("_sip._tcp.ims.test", {srv(10, 0, 5060, "t.ims.test")});
          f.setA("u.ims.test", {"192.0.2.3"});
          f.setA("t.ims.test", {"192.0.2.4"});
       },
       "sip:ims.test",
       {"192.0.2.4:5060 TCP", "192.0.2.3:5060 UDP"},
       {"NAPTR ims.test", "SRV _sip._tcp.ims.test", "SRV _sip._udp.ims.test", "A t.ims.test",
        "A u.ims.test"}},
      {"SRV priorities in ascending order",
       {{UDP, V4}},
       [](FakeDnsBackend& f) {
          // Entered as 20, 10, 30 and expected as 10, 20, 30. The different ports 5060, 5062 and
          // 5064 show that each port stays with its own target.
          f.setSrv("_sip._udp.ims.test", {srv(20, 0, 5062, "c.ims.test"),
                                          srv(10, 0, 5060, "a.ims.test"),
                                          srv(30, 0, 5064, "d.ims.test")});
          f.setA("a.ims.test", {"192.0.2.31"});
          f.setA("c.ims.test", {"192.0.2.33"});
          f.setA("d.ims.test", {"192.0.2.34"});
       },
       "sip:ims.test",
       {"192.0.2.31:5060 UDP", "192.0.2.33:5062 UDP", "192.0.2.34:5064 UDP"},
       {"NAPTR ims.test", "SRV _sip._udp.ims.test", "A a.ims.test", "A c.ims.test",
        "A d.ims.test"}},
      {"SRV target without address is passed over",
       {{UDP, V4}},
       [](FakeDnsBackend& f) {
          // The best entry has no address record. Its A query comes back empty, nothing is
          // returned for it, and the entry with priority 20 follows.
          f.setSrv("_sip._udp.ims.test",
                   {srv(10, 0, 5060, "gone.ims.test"), srv(20, 0, 5060, "a.ims.test")});
          f.setA("a.ims.test", {"192.0.2.31"});
       },
       "sip:ims.test",
       {"192.0.2.31:5060 UDP"},
       {"NAPTR ims.test", "SRV _sip._udp.ims.test", "A gone.ims.test", "A a.ims.test"}},
      {"no SRV: A on the default port",
       kUdp4Tcp4, hostA, "sip:ims.test",
       {"192.0.2.9:5060 UDP"},
       {"NAPTR ims.test", "SRV _sip._tcp.ims.test", "SRV _sip._udp.ims.test", "A ims.test"}},
      {"SRV name naming no transport is skipped, then A",
       {{UDP, V4}},
       [&](FakeDnsBackend& f) {
          // The name sipserver.ims.test has no _sip._udp prefix from which a transport could be
          // read. Its SRV record is asked for but not used, so port 5099 does not appear and the
          // address of the host itself is returned with port 5060.
          hostA(f);
          f.setNaptr("ims.test", {naptr(10, 10, "SIP+D2U", "sipserver.ims.test")});
          f.setSrv("sipserver.ims.test", {srv(10, 0, 5099, "x.ims.test")});
       },
       "sip:ims.test",
       {"192.0.2.9:5060 UDP"},
       {"NAPTR ims.test", "SRV sipserver.ims.test", "A ims.test"}},
      {"transport parameter: only that SRV name, then A",
       kUdp4Tcp4, hostA, "sip:ims.test;transport=tcp",
       {"192.0.2.9:5060 TCP"},
       {"SRV _sip._tcp.ims.test", "A ims.test"}},
      {"transport parameter keeps SRV entries of that transport only",
       kUdp4Tcp4,
       [](FakeDnsBackend& f) {
          // With the transport given in the URI there is nothing for NAPTR to choose, so the SRV
          // query is the first one sent.
          f.setSrv("_sip._tcp.ims.test", {srv(10, 0, 5070, "t.ims.test")});
          f.setA("t.ims.test", {"192.0.2.4"});
       },
       "sip:ims.test;transport=tcp",
       {"192.0.2.4:5070 TCP"},
       {"SRV _sip._tcp.ims.test", "A t.ims.test"}},
      {"explicit port: no NAPTR, no SRV",
       kUdp4Tcp4, hostA, "sip:ims.test:5080",
       {"192.0.2.9:5080 UDP"},
       {"A ims.test"}},
      {"sips: only SIPS NAPTR services count",
       {{TLS, V4}, {UDP, V4}},
       [](FakeDnsBackend& f) {
          // The UDP record has the better order, 10 against 20, and UDP is registered, but a sips
          // URI must not end up on it. The TLS record is followed instead.
          f.setNaptr("ims.test", {naptr(10, 10, "SIP+D2U", "_sip._udp.ims.test"),
                                  naptr(20, 10, "SIPS+D2T", "_sips._tcp.ims.test")});
          f.setSrv("_sips._tcp.ims.test", {srv(10, 0, 5061, "s.ims.test")});
          f.setA("s.ims.test", {"192.0.2.5"});
       },
       "sips:bob@ims.test",
       {"192.0.2.5:5061 TLS"},
       {"NAPTR ims.test", "SRV _sips._tcp.ims.test", "A s.ims.test"}},
      {"sips without SRV: TLS on 5061",
       {{TLS, V4}, {UDP, V4}}, hostA, "sips:ims.test",
       {"192.0.2.9:5061 TLS"},
       {"NAPTR ims.test", "SRV _sips._tcp.ims.test", "A ims.test"}},
      {"sips with UDP transports only ends after the NAPTR answer",
       {{UDP, V4}},
       [](FakeDnsBackend& f) {
          // UDP is the only transport and sips cannot use it, so no SRV or A query follows. The
          // list stays empty rather than falling back to plain UDP.
          f.setNaptr("ims.test", {naptr(10, 10, "SIP+D2U", "_sip._udp.ims.test")});
       },
       "sips:ims.test", {}, {"NAPTR ims.test"}},
      {"numeric target with transport parameter", kUdp4Tcp4, nullptr,
       "sip:10.0.0.1;transport=tcp", {"10.0.0.1:5060 TCP"}, {}},
      {"numeric target", kUdp4Tcp4, nullptr, "sip:10.0.0.1", {"10.0.0.1:5060 UDP"}, {}},
      {"numeric target with port", kUdp4Tcp4, nullptr, "sip:10.0.0.1:5090",
       {"10.0.0.1:5090 UDP"}, {}},
      {"numeric sips target", {{UDP, V4}, {TLS, V4}}, nullptr, "sips:10.0.0.1",
       {"10.0.0.1:5061 TLS"}, {}},
      {"numeric sips target without TLS", {{UDP, V4}}, nullptr, "sips:10.0.0.1", {}, {}},
      {"numeric IPv6 target", {{UDP, V6}}, nullptr, "sip:[2001:db8::5]:5062;transport=udp",
       {"[2001:db8::5]:5062 UDP"}, {}},
      {"maddr wins over the host", kUdp4Tcp4, nullptr, "sip:bob@ims.test;maddr=192.0.2.77",
       {"192.0.2.77:5060 UDP"}, {}},
      {"IPv6 transports only, no SRV: AAAA, no A",
       {{UDP, V6}}, hostA, "sip:ims.test",
       {"[2001:db8::9]:5060 UDP"},
       {"NAPTR ims.test", "SRV _sip._udp.ims.test", "AAAA ims.test"}},
      {"IPv6 TCP only, no SRV",
       {{TCP, V6}}, hostA, "sip:ims.test",
       {"[2001:db8::9]:5060 TCP"},
       {"NAPTR ims.test", "SRV _sip._tcp.ims.test", "AAAA ims.test"}},
      {"dual stack, no SRV: AAAA then A",
       {{UDP, V4}, {UDP, V6}}, hostA, "sip:ims.test",
       {"[2001:db8::9]:5060 UDP", "192.0.2.9:5060 UDP"},
       {"NAPTR ims.test", "SRV _sip._udp.ims.test", "AAAA ims.test", "A ims.test"}},
      {"every query times out",
       {{UDP, V4}},
       [](FakeDnsBackend& f) {
          // A time-out counts as an empty answer at each stage: the resolution still goes from
          // NAPTR to SRV to A, and ends without a target.
          f.setFailure("ims.test", RR_NAPTR, DnsStatus::Timeout);
          f.setFailure("_sip._udp.ims.test", RR_SRV, DnsStatus::Timeout);
          f.setFailure("ims.test", RR_A, DnsStatus::Timeout);
       },
       "sip:ims.test", {}, {"NAPTR ims.test", "SRV _sip._udp.ims.test", "A ims.test"}},
      {"no transports at all", {}, hostA, "sip:ims.test", {}, {"NAPTR ims.test"}},
      {"transport parameter of a type we lack", {{UDP, V4}}, hostA,
       "sip:ims.test;transport=tcp", {}, {}},
      {"explicit port with a transport we lack", {{UDP, V4}}, hostA,
       "sip:ims.test:5080;transport=tcp", {}, {}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      // Each row has its own backend, stub and interface, so records, logged queries and
      // transports do not carry over. The member fake is redirected because queries() reads
      // through it; the fixture's stub still owns the first backend and frees it.
      fake = new FakeDnsBackend;
      DnsStub caseStub{std::unique_ptr<DnsBackend>(fake)};
      DnsInterface caseDns(caseStub);
      for (const auto& t : c.transports) caseDns.addTransportType(t.first, t.second);
      // Rows with a nullptr zone hold an empty std::function, and calling that would throw.
      if (c.zone) c.zone(*fake);
      dnstest::RecordingHandler h;
      DnsResult* r = caseDns.createDnsResult(&h);
      caseDns.lookup(r, Uri(Data(c.uri)));
      // Drives caseStub by hand: the fixture's pump() would serve the fixture's own stub, and no
      // answer would reach this result.
      const Strings got = dnstest::drain(r, [&] {
         if (caseStub.getTimeTillNextProcessMS() != 0) return false;
         caseStub.processTimers();
         return true;
      });
      EXPECT_EQ(got, c.results);
      // Has to happen inside the loop body, while caseStub still keeps the backend alive.
      EXPECT_EQ(queries(), c.queries);
      EXPECT_EQ(r->available(), DnsResult::Finished);
      EXPECT_GE(h.handled, 1);  // every resolution reports at least once
      r->destroy();
   }
}

TEST_F(Resolution, HandlerToldOnEveryLeaveOfPending)
{
   use({{UDP, V4}});
   fake->setSrv("_sip._udp.ims.test",
                {srv(10, 0, 5060, "a.ims.test"), srv(20, 0, 5060, "b.ims.test")});
   fake->setA("a.ims.test", {"192.0.2.1"});
   fake->setA("b.ims.test", {"192.0.2.2"});
   DnsResult* r = start("sip:ims.test");
   EXPECT_EQ(handler.handled, 0);  // answers only come from processTimers
   EXPECT_EQ(r->available(), DnsResult::Pending);
   while (r->available() == DnsResult::Pending && pump())
   {
   }
   // Three answers have come in by now, for NAPTR, SRV and A, but the handler was told once: it
   // hears of the result leaving Pending, not of each answer.
   EXPECT_EQ(handler.handled, 1);
   EXPECT_EQ(dnstest::show(r->next()), "192.0.2.1:5060 UDP");
   EXPECT_EQ(r->available(), DnsResult::Pending);  // primed the second SRV entry
   // One pass is enough, as the address of b.ims.test is all that is still being asked for.
   EXPECT_TRUE(pump());
   EXPECT_EQ(handler.handled, 2);
   EXPECT_EQ(r->available(), DnsResult::Available);
   EXPECT_EQ(dnstest::show(r->next()), "192.0.2.2:5060 UDP");
   EXPECT_EQ(r->available(), DnsResult::Finished);
   r->destroy();

   // A numeric target is decided inside lookup, and the handler hears of it there.
   handler.handled = 0;
   // The handler has been called before start returns, without a single pump().
   r = start("sip:192.0.2.40");
   EXPECT_EQ(handler.handled, 1);
   r->destroy();
}

// One answer with hundreds of records keeps a few targets (the best ones): a transaction
// is not made to try them one after the other, nor its result to hold them all.
TEST_F(Resolution, AnswerWithHundredsOfRecordsKeepsAFewTargets)
{
   use({{UDP, V4}});
   // How many targets are expected to survive from one answer, whether its records are SRV, A or
   // NAPTR.
   const size_t kKept = 32;
   auto address = [](int i) {
      return "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
   };
   // Counts the queries of one type; the comparison adds 1 when it holds and 0 otherwise.
   auto queriesOf = [](const FakeDnsBackend& f, unsigned short type) {
      size_t n = 0;
      for (const auto& q : f.queries()) n += q.second == type;
      return n;
   };
   struct Zone
   {
      const char* name;
      std::function<void(FakeDnsBackend&)> set;
      const char* uri;
   };
   std::vector<std::string> names;
   // The index is also the rank: names[i] resolves to address(i), and the SRV and NAPTR zones use
   // i as priority or preference. The best 32 are therefore indexes 0 to 31 in each zone.
   for (int i = 0; i < 300; ++i) names.push_back("t" + std::to_string(i) + ".ims.test");
   const Zone zones[] = {
      {"SRV records",
       [&](FakeDnsBackend& f) {
          std::vector<DnsSrvRecord> records;
          // Listed worst first: the best priorities must be what stays.
          for (int i = 299; i >= 0; --i) records.push_back(srv(i, 0, 5060, names[i].c_str()));
          f.setSrv("_sip._udp.ims.test", records);
          for (int i = 0; i < 300; ++i) f.setA(names[i].c_str(), {Data(address(i))});
       },
       "sip:ims.test;transport=udp"},
      {"A records",
       [&](FakeDnsBackend& f) {
          std::vector<Data> addresses;
          // A records carry no rank, so here the ones listed first are expected to stay.
          for (int i = 0; i < 300; ++i) addresses.push_back(Data(address(i)));
          f.setA("ims.test", addresses);
       },
       "sip:ims.test:5060;transport=udp"},
      {"NAPTR records",
       [&](FakeDnsBackend& f) {
          std::vector<DnsNaptrRecord> records;
          for (int i = 299; i >= 0; --i)
          {
             // The order is 10 throughout, which leaves the preference i to decide. Each record
             // leads to its own SRV name and host, so a record kept costs two more queries.
             records.push_back(naptr(10, i, "SIP+D2U", ("_sip._udp." + names[i]).c_str()));
             f.setSrv(("_sip._udp." + names[i]).c_str(), {srv(10, 0, 5060, names[i].c_str())});
             f.setA(names[i].c_str(), {Data(address(i))});
          }
          f.setNaptr("ims.test", records);
       },
       "sip:ims.test"},
   };
   for (const Zone& zone : zones)
   {
      SCOPED_TRACE(zone.name);
      auto* backend = new FakeDnsBackend;
      DnsStub zoneStub{std::unique_ptr<DnsBackend>(backend)};
      DnsInterface zoneDns(zoneStub);
      zoneDns.addTransportType(UDP, V4);
      zone.set(*backend);
      DnsResult* r = zoneDns.createDnsResult(&handler);
      zoneDns.lookup(r, Uri(Data(zone.uri)));
      // The step limit has to cover the longest case, the NAPTR zone, where each of the 32 targets
      // kept needs an SRV answer and an A answer.
      const Strings got = dnstest::drain(
         r,
         [&] {
            if (zoneStub.getTimeTillNextProcessMS() != 0) return false;
            zoneStub.processTimers();
            return true;
         },
         2000);
      EXPECT_EQ(r->available(), DnsResult::Finished);
      r->destroy();
      std::set<std::string> best;
      for (size_t i = 0; i < kKept; ++i) best.insert(address(static_cast<int>(i)) + ":5060 UDP");
      // The count is checked separately because the set comparison below would hide a target
      // returned twice. The set leaves the order open.
      EXPECT_EQ(got.size(), kKept);
      EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), best);
      // The cut has to come before the follow-up queries: 300 records must not cause 300 lookups,
      // even if only 32 targets were handed out in the end.
      EXPECT_LE(queriesOf(*backend, RR_SRV), kKept);
      EXPECT_LE(queriesOf(*backend, RR_A), kKept);
   }
}

TEST_F(Resolution, WeightZeroAndTen)
{
   use({{UDP, V4}});
   fake->setSrv("_sip._udp.ims.test",
                {srv(10, 0, 5060, "zero.ims.test"), srv(10, 10, 5060, "ten.ims.test")});
   fake->setA("zero.ims.test", {"192.0.2.10"});
   fake->setA("ten.ims.test", {"192.0.2.11"});
   // The choice within one priority is random, so a single run would prove little. Weight 0 must
   // lose to weight 10 in each run, and its target must still be returned, as the last one.
   for (int i = 0; i < 50; ++i)
   {
      EXPECT_EQ(resolve("sip:ims.test"), (Strings{"192.0.2.11:5060 UDP", "192.0.2.10:5060 UDP"}));
   }
}

TEST_F(Resolution, WeightedDrawFollowsTheWeights)
{
   use({{UDP, V4}});
   // The weights at priority 10 add up to 100, so each one is also the expected percentage of
   // first places: 10, 30 and 60. The weight 50 of late.ims.test must play no part, because its
   // priority is 20.
   fake->setSrv("_sip._udp.ims.test",
                {srv(10, 10, 5060, "w10.ims.test"), srv(10, 30, 5060, "w30.ims.test"),
                 srv(10, 60, 5060, "w60.ims.test"), srv(20, 50, 5060, "late.ims.test")});
   fake->setA("w10.ims.test", {"192.0.2.10"});
   fake->setA("w30.ims.test", {"192.0.2.30"});
   fake->setA("w60.ims.test", {"192.0.2.60"});
   fake->setA("late.ims.test", {"192.0.2.99"});

   const int draws = 3000;
   std::map<std::string, int> first;
   std::map<std::string, int> secondAfterW60;
   for (int i = 0; i < draws; ++i)
   {
      const Strings got = resolve("sip:ims.test");
      // Fatal, since the iterator range and the index below need four entries.
      ASSERT_EQ(got.size(), 4u);
      // Every entry once; the lower-priority group only after the whole first group.
      EXPECT_EQ(std::set<std::string>(got.begin(), got.begin() + 3),
                (std::set<std::string>{"192.0.2.10:5060 UDP", "192.0.2.30:5060 UDP",
                                       "192.0.2.60:5060 UDP"}));
      EXPECT_EQ(got[3], "192.0.2.99:5060 UDP");
      ++first[got[0]];
      // Counts second places only in runs that began with w60, to look at the draw among the two
      // entries that remain.
      if (got[0] == "192.0.2.60:5060 UDP") ++secondAfterW60[got[1]];
   }
   // Binomial spread at 3000 draws is under 1%: 4% is far outside chance.
   EXPECT_NEAR(first["192.0.2.10:5060 UDP"] / double(draws), 0.10, 0.04);
   // For a share of 0.30 the standard deviation is sqrt(0.3 * 0.7 / 3000), about 0.0084, so the
   // tolerance is more than four deviations wide.
   EXPECT_NEAR(first["192.0.2.30:5060 UDP"] / double(draws), 0.30, 0.04);
   EXPECT_NEAR(first["192.0.2.60:5060 UDP"] / double(draws), 0.60, 0.04);
   // With w60 gone the draw is over 10 + 30 only.
   const int n = first["192.0.2.60:5060 UDP"];
   // 10 / (10 + 30) is 0.25. About 1800 runs begin with w60, which makes the deviation about
   // 0.0102 and calls for the wider tolerance of 0.06.
   EXPECT_NEAR(secondAfterW60["192.0.2.10:5060 UDP"] / double(n), 0.25, 0.06);
}

TEST_F(Resolution, GreyAndBlackListedTargetsSkippedAndRestoredOnExpiry)
{
   use({{UDP, V4}});
   fake->setSrv("_sip._udp.ims.test",
                {srv(10, 0, 5060, "a.ims.test"), srv(20, 0, 5060, "b.ims.test")});
   fake->setA("a.ims.test", {"192.0.2.21"});
   fake->setA("b.ims.test", {"192.0.2.22"});
   const Strings both = {"192.0.2.21:5060 UDP", "192.0.2.22:5060 UDP"};
   ASSERT_EQ(resolve("sip:ims.test"), both);

   // Both marks share this expiry, so they end together. The checks of the marked state have to be
   // done within this second.
   const uint64_t expiry = ResipClock::getTimeMs() + 1000;
   DnsResult* r = start("sip:ims.test");
   EXPECT_FALSE(r->greylistLast(expiry));  // nothing returned yet
   EXPECT_FALSE(r->blacklistLast(expiry));
   // Both targets in their usual order also show that the two refused calls left no mark behind.
   EXPECT_EQ(take(r), both);
   r->destroy();

   r = start("sip:ims.test");
   // Stops at the first target instead of draining the result: greylistLast acts on the target
   // returned last, which after a full drain would be 192.0.2.22.
   while (r->available() == DnsResult::Pending && pump())
   {
   }
   ASSERT_EQ(dnstest::show(r->next()), "192.0.2.21:5060 UDP");
   EXPECT_TRUE(r->greylistLast(expiry));
   r->destroy();
   // Grey: still used, but only after everything else.
   EXPECT_EQ(resolve("sip:ims.test"), (Strings{"192.0.2.22:5060 UDP", "192.0.2.21:5060 UDP"}));

   r = start("sip:ims.test");
   while (r->available() == DnsResult::Pending && pump())
   {
   }
   ASSERT_EQ(dnstest::show(r->next()), "192.0.2.22:5060 UDP");
   EXPECT_TRUE(r->blacklistLast(expiry));
   r->destroy();
   // Black: never returned; the grey one is what is left.
   EXPECT_EQ(resolve("sip:ims.test"), (Strings{"192.0.2.21:5060 UDP"}));

   // Nothing removes the marks by hand; reaching the expiry time must be enough.
   ASSERT_TRUE(zeltest::WaitUntil([&] { return ResipClock::getTimeMs() >= expiry; }));
   EXPECT_EQ(resolve("sip:ims.test"), both);
}

TEST_F(Resolution, MarkedNumericTargets)
{
   use(kUdp4Tcp4);
   TupleMarkManager& marks = dns.getMarkManager();
   const uint64_t later = ResipClock::getTimeMs() + 60000;

   // The tuple has to match the one lookup will build: the same address, the default port 5060 and
   // the same transport.
   marks.mark(Tuple(Data("10.0.0.1"), 5060, TCP, Data("10.0.0.1")), later, TupleMarkManager::BLACK);
   DnsResult* r = start("sip:10.0.0.1;transport=tcp");
   // The only candidate is black, so the result is finished when lookup returns. The handler is
   // told even though there is no target.
   EXPECT_EQ(r->available(), DnsResult::Finished);
   EXPECT_EQ(handler.handled, 1);
   r->destroy();

   marks.mark(Tuple(Data("10.0.0.2"), 5060, UDP, Data("10.0.0.2")), later, TupleMarkManager::GREY);
   // UDP would be the choice for a numeric target, but its mark makes the lookup turn to TCP at
   // the same address.
   EXPECT_EQ(resolve("sip:10.0.0.2"), (Strings{"10.0.0.2:5060 TCP"}));

   // The last candidate tried decides: TCP BLACK leaves nothing, even with UDP only grey.
   marks.mark(Tuple(Data("10.0.0.2"), 5060, TCP, Data("10.0.0.2")), later, TupleMarkManager::BLACK);
   EXPECT_EQ(resolve("sip:10.0.0.2"), Strings{});

   // Marks are per transport: UDP to the black-listed TCP address is fine.
   EXPECT_EQ(resolve("sip:10.0.0.1;transport=udp"), (Strings{"10.0.0.1:5060 UDP"}));
}

TEST_F(Resolution, GreyNumericUdpWithoutTcpIsStillReturned)
{
   // Without TCP there is nothing to turn to. Grey only lowers the preference, so the target is
   // returned all the same, where BLACK would leave the list empty.
   use({{UDP, V4}});
   dns.getMarkManager().mark(Tuple(Data("10.0.0.3"), 5060, UDP, Data("10.0.0.3")),
                             ResipClock::getTimeMs() + 60000, TupleMarkManager::GREY);
   EXPECT_EQ(resolve("sip:10.0.0.3"), (Strings{"10.0.0.3:5060 UDP"}));
}

TEST_F(Resolution, WhiteListingPrefersThePathThatWorked)
{
   use({{UDP, V4}});
   fake->setNaptr("ims.test", {naptr(10, 10, "SIP+D2U", "_sip._udp.ims.test")});
   // Equal priority and equal weight make it a matter of chance which host comes first, hence the
   // loop below that waits for b's address.
   fake->setSrv("_sip._udp.ims.test",
                {srv(10, 50, 5060, "a.ims.test"), srv(10, 50, 5060, "b.ims.test")});
   fake->setA("a.ims.test", {"192.0.2.1", "192.0.2.2"});
   fake->setA("b.ims.test", {"192.0.2.3"});

   // Take results until b's address comes, and white-list that one.
   DnsResult* r = start("sip:ims.test");
   // The zone has three addresses, so ten rounds are more than enough; if b's never came, the
   // assertion on Available would end the test.
   for (int i = 0; i < 10; ++i)
   {
      while (r->available() == DnsResult::Pending && pump())
      {
      }
      ASSERT_EQ(r->available(), DnsResult::Available);
      // Leaves the loop straight after this target, because lastReturnedPath and whitelistLast
      // refer to the one returned last.
      if (dnstest::show(r->next()) == "192.0.2.3:5060 UDP") break;
   }
   // The path lists the records that led to the target, from NAPTR over SRV to A. Each value leads
   // to the next domain; the SRV value also carries the port, as in b.ims.test:5060.
   ASSERT_EQ(r->lastReturnedPath().size(), 3u);
   EXPECT_EQ(r->lastReturnedPath()[0].domain, "ims.test");
   EXPECT_EQ(r->lastReturnedPath()[0].rrType, RR_NAPTR);
   EXPECT_EQ(r->lastReturnedPath()[0].value, "_sip._udp.ims.test");
   EXPECT_EQ(r->lastReturnedPath()[1].domain, "_sip._udp.ims.test");
   EXPECT_EQ(r->lastReturnedPath()[1].value, "b.ims.test:5060");
   EXPECT_EQ(r->lastReturnedPath()[2].rrType, RR_A);
   EXPECT_EQ(r->lastReturnedPath()[2].value, "192.0.2.3");
   r->whitelistLast();
   r->destroy();

   Data value;
   // The preference is kept in the stub under name and record type, so it is still there after the
   // result was destroyed.
   ASSERT_TRUE(stub.getVip().getVip("_sip._udp.ims.test", RR_SRV, &value));
   EXPECT_EQ(value, "b.ims.test:5060");
   // By weight alone b would come first in about half the runs. Twenty times in a row by chance
   // would be roughly one in a million.
   for (int i = 0; i < 20; ++i)
   {
      EXPECT_EQ(resolve("sip:ims.test").front(), "192.0.2.3:5060 UDP");
   }

   // Grey-listing the address forgets the preference of its last record.
   fake->setA("host.ims.test", {"192.0.2.7", "192.0.2.8"});
   // The explicit port rules out NAPTR and SRV, so the path to white-list is a single A record.
   r = start("sip:host.ims.test:5070");
   take(r);  // .7 then .8
   r->whitelistLast();
   EXPECT_TRUE(stub.getVip().getVip("host.ims.test", RR_A, &value));
   EXPECT_EQ(value, "192.0.2.8");
   EXPECT_EQ(resolve("sip:host.ims.test:5070").front(), "192.0.2.8:5070 UDP");
   // The resolve() above used a result of its own, so the last target of r is still 192.0.2.8.
   // This call marks it grey and also drops the preference stored for it.
   EXPECT_TRUE(r->greylistLast(ResipClock::getTimeMs() + 60000));
   EXPECT_FALSE(stub.getVip().getVip("host.ims.test", RR_A, nullptr));
   r->destroy();
   EXPECT_EQ(resolve("sip:host.ims.test:5070"),
             (Strings{"192.0.2.7:5070 UDP", "192.0.2.8:5070 UDP"}));
}

class EnumResolution : public Resolution
{
protected:
   EnumResolution()
   {
      use({{UDP, V4}});
      fake->setA("enum.test", {"192.0.2.50"});
      fake->setA("alice.test", {"192.0.2.51"});
      fake->setA("ims.test", {"192.0.2.9"});
   }
   static constexpr const char* kUri = "sip:+441632960083@ims.test;user=phone";
   static constexpr const char* kName1 = "3.8.0.0.6.9.2.3.6.1.4.4.e164.arpa";
   static constexpr const char* kName2 = "3.8.0.0.6.9.2.3.6.1.4.4.e164.test";
};

TEST_F(EnumResolution, RewritesTheTargetAndResolvesIt)
{
   stub.setEnumSuffixes({"e164.arpa"});
   stub.setEnumDomains({{"ims.test", "ims.test"}});
   // Only the last record qualifies and wins. The first is for mail, the second has the best order
   // but carries a replacement name, and the third loses with preference 20 against 10. The winner
   // also shows that the service is accepted with its two parts swapped.
   fake->setNaptr(kName1,
                  {naptr(100, 10, "E2U+email", "", "!^.*$!mailto:bob@enum.test!"),
                   naptr(50, 10, "E2U+sip", "next.e164.arpa", "!^.*$!sip:skip@enum.test!"),
                   naptr(100, 20, "e2u+SIP", "", "!^.*$!sip:worse@enum.test!"),
                   naptr(100, 10, "sip+e2u", "", "!^sip:\\+44(.*)@ims.test.*$!sip:\\1@enum.test!")});
   EXPECT_EQ(resolve(kUri), (Strings{"192.0.2.50:5060 UDP"}));
   // The expression is applied to the request URI as a whole. Group 1 takes what stands between
   // +44 and the host, 1632960083, and the user=phone parameter does not survive the rewrite.
   EXPECT_EQ(handler.rewrites, (Strings{"sip:1632960083@enum.test"}));
   EXPECT_EQ(queries().front(), std::string("NAPTR ") + kName1);
}

TEST_F(EnumResolution, LowestSuffixWithAResultWins)
{
   stub.setEnumSuffixes({"e164.arpa", "e164.test"});
   stub.setEnumDomains({{"ims.test", "ims.test"}});
   // Only the second suffix has a record, so the empty answer for the first must not end the
   // search.
   fake->setNaptr(kName2, {naptr(10, 10, "E2U+sip", "", "!^.*$!sip:bob@enum.test!")});
   EXPECT_EQ(resolve(kUri), (Strings{"192.0.2.50:5060 UDP"}));
   EXPECT_EQ(handler.rewrites, (Strings{"sip:bob@enum.test"}));

   // The handler adds to this list with each rewrite, so the earlier one has to go before the next
   // comparison.
   handler.rewrites.clear();
   // Now both suffixes have a usable record, with the same order and preference, and the one
   // listed first decides.
   fake->setNaptr(kName1, {naptr(10, 10, "E2U+sip", "", "!^.*$!sip:alice@alice.test!")});
   EXPECT_EQ(resolve(kUri), (Strings{"192.0.2.51:5060 UDP"}));
   EXPECT_EQ(handler.rewrites, (Strings{"sip:alice@alice.test"}));
}

TEST_F(EnumResolution, FallsBackToTheRequestUri)
{
   // Rows in which ENUM gives no new target. enumQueried separates the two ways to get there: the
   // query was sent but its records were of no use, or the suffixes, the host or the user ruled it
   // out beforehand.
   struct Case
   {
      const char* name;
      std::vector<Data> suffixes;
      std::map<Data, Data> domains;
      const char* uri;
      std::vector<DnsNaptrRecord> records;
      bool enumQueried;
   } cases[] = {
      {"no usable service", {"e164.arpa"}, {{"ims.test", "ims.test"}}, kUri,
       {naptr(10, 10, "E2U+email", "", "!^.*$!mailto:bob@enum.test!")}, true},
      {"rewrite is no URI", {"e164.arpa"}, {{"ims.test", "ims.test"}}, kUri,
       {naptr(10, 10, "E2U+sip", "", "!^.*$!not a uri!")}, true},
      {"expression does not match", {"e164.arpa"}, {{"ims.test", "ims.test"}}, kUri,
       {naptr(10, 10, "E2U+sip", "", "!^tel:(.*)$!sip:\\1@enum.test!")}, true},
      {"host not an ENUM domain", {"e164.arpa"}, {{"other.test", "other.test"}}, kUri, {}, false},
      {"no suffixes", {}, {{"ims.test", "ims.test"}}, kUri, {}, false},
      {"not an E.164 user", {"e164.arpa"}, {{"ims.test", "ims.test"}}, "sip:bob@ims.test", {},
       false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      handler.rewrites.clear();
      stub.setEnumSuffixes(c.suffixes);
      stub.setEnumDomains(c.domains);
      fake->setNaptr(kName1, c.records);
      // The backend's log keeps growing over the rows, so this index marks the first query of the
      // current one.
      const size_t before = fake->queries().size();
      EXPECT_EQ(resolve(c.uri), (Strings{"192.0.2.9:5060 UDP"}));
      EXPECT_TRUE(handler.rewrites.empty());
      const auto q = fake->queries();
      // Fatal, because the next line reads the entry at index before.
      ASSERT_GT(q.size(), before);
      EXPECT_EQ(q[before].first == kName1, c.enumQueried);
   }
}

TEST_F(EnumResolution, GivenUpWhileEnumQueriesAreOut)
{
   stub.setEnumSuffixes({"e164.arpa", "e164.test"});
   stub.setEnumDomains({{"ims.test", "ims.test"}});
   // This record would give a valid rewrite, so the empty list below is due to the destroy() and
   // not to a lack of records.
   fake->setNaptr(kName1, {naptr(10, 10, "E2U+sip", "", "!^.*$!sip:bob@enum.test!")});
   DnsResult* r = start(kUri);
   r->destroy();
   stub.processTimers();  // both answers: the second frees the result
   EXPECT_EQ(handler.handled, 0);
   EXPECT_TRUE(handler.rewrites.empty());
   EXPECT_EQ(stub.pendingQueries(), 0u);
}

TEST_F(Resolution, DestroyWhileAnswersAreOut)
{
   use(kUdp4Tcp4);
   // The NAPTR fails, two SRV queries follow; the result is given up between them.
   DnsResult* r = start("sip:ims.test");
   // Delivers the failed NAPTR answer, upon which the SRV queries for TCP and UDP go out together.
   ASSERT_TRUE(pump());
   EXPECT_EQ(fake->waiting(), 2u);
   r->destroy();
   ASSERT_TRUE(pump());
   EXPECT_FALSE(pump());  // no query started after the owner gave up
   EXPECT_EQ(handler.handled, 0);
   // One NAPTR and two SRV queries; an A query for ims.test would have been the fourth.
   EXPECT_EQ(queries().size(), 3u);

   // Given up before the first answer.
   fake->hold(true);
   r = start("sip:other.test");
   r->destroy();
   fake->hold(false);
   ASSERT_TRUE(pump());
   // The late answer was taken in by the stub although the result had been given up before it
   // came.
   EXPECT_EQ(stub.pendingQueries(), 0u);
   EXPECT_EQ(handler.handled, 0);
}

TEST_F(Resolution, HandlerMayDestroyTheResultFromHandle)
{
   use({{UDP, V4}});
   fake->setA("ims.test", {"192.0.2.9"});
   // The result is destroyed while the code that called the handler is still running, so that code
   // must not touch the result afterwards. The three calls below reach the handler by different
   // routes, and the pointers from start are dropped because the handler disposes of the results.
   handler.onHandle = [](DnsResult* r) { r->destroy(); };
   start("sip:10.0.0.1");  // told inside lookup
   EXPECT_EQ(handler.handled, 1);
   start("sip:ims.test:5060");  // told from the A answer
   ASSERT_TRUE(pump());
   EXPECT_EQ(handler.handled, 2);
   start("sip:nowhere.test:5060");  // told when the resolution ends empty
   ASSERT_TRUE(pump());
   EXPECT_EQ(handler.handled, 3);
   EXPECT_FALSE(pump());
}

TEST(DnsInterfaceTest, TransportRegistration)
{
   auto* fake = new FakeDnsBackend;
   DnsStub stub{std::unique_ptr<DnsBackend>(fake)};
   DnsInterface dns(stub);
   EXPECT_EQ(dns.supportedProtocols(), 0);
   EXPECT_FALSE(dns.isSupported(Data("SIP+D2U")));

   dns.addTransportType(UDP, V4);
   dns.addTransportType(UDP, V6);
   dns.addTransportType(UDP, V4);  // duplicates are kept
   dns.addTransportType(TCP, V4);
   dns.addTransportType(SCTP, V4);  // no NAPTR service
   // Counts entries, not kinds: three for UDP, including the duplicate, one for TCP and one for
   // SCTP.
   EXPECT_EQ(dns.supportedProtocols(), 5);
   EXPECT_TRUE(dns.isSupported(UDP, V6));
   EXPECT_FALSE(dns.isSupported(TCP, V6));
   EXPECT_TRUE(dns.isSupportedProtocol(SCTP));
   EXPECT_FALSE(dns.isSupportedProtocol(TLS));
   EXPECT_TRUE(dns.isSupported(Data("SIP+D2U")));
   EXPECT_TRUE(dns.isSupported(Data("SIP+D2T")));
   EXPECT_FALSE(dns.isSupported(Data("SIPS+D2T")));

   // The service leaves with the last transport of its type, not the first.
   dns.removeTransportType(UDP, V4);
   // Each removal takes away one entry, so the duplicate still keeps UDP over IPv4 supported.
   EXPECT_TRUE(dns.isSupported(UDP, V4));
   EXPECT_TRUE(dns.isSupported(Data("SIP+D2U")));
   dns.removeTransportType(UDP, V4);
   EXPECT_FALSE(dns.isSupported(UDP, V4));
   // The NAPTR service does not depend on the IP version: the entry for IPv6 is enough to keep it.
   EXPECT_TRUE(dns.isSupported(Data("SIP+D2U")));
   dns.removeTransportType(UDP, V6);
   EXPECT_FALSE(dns.isSupportedProtocol(UDP));
   EXPECT_FALSE(dns.isSupported(Data("SIP+D2U")));
   dns.removeTransportType(UDP, V6);  // not there: nothing changes
   // TCP and SCTP remain.
   EXPECT_EQ(dns.supportedProtocols(), 2);
   EXPECT_TRUE(dns.isSupported(Data("SIP+D2T")));

   // Types without a service give an empty string rather than a null pointer.
   const std::pair<TransportType, const char*> services[] = {
      {UDP, "SIP+D2U"}, {TCP, "SIP+D2T"}, {TLS, "SIPS+D2T"}, {DTLS, "SIPS+D2U"},
      {WS, "SIP+D2W"},  {WSS, "SIPS+D2W"}, {SCTP, ""},       {UNKNOWN_TRANSPORT, ""}};
   for (const auto& s : services) EXPECT_STREQ(DnsInterface::naptrService(s.first), s.second);
}

TEST(DnsResultTest, DefaultPorts)
{
   CaptureLogger capture;
   Log::initialize(Log::OnlyExternal, Log::Info, "test", nullptr, &capture);
   // A port in the URI wins over any default, as with 5099 and 7000. Without one, the sips flag
   // raises TCP from 5060 to 5061, and SCTP, which has no default of its own, gets 5060.
   const struct
   {
      TransportType type;
      int uriPort;
      bool sips;
      int expected;
   } cases[] = {
      {UDP, 0, false, 5060}, {TCP, 0, false, 5060}, {TCP, 0, true, 5061}, {TLS, 0, false, 5061},
      {DTLS, 0, false, 5061}, {WS, 0, false, 80},   {WSS, 0, false, 443}, {UDP, 5099, false, 5099},
      {TLS, 7000, true, 7000}, {SCTP, 0, false, 5060},
   };
   for (const auto& c : cases)
   {
      EXPECT_EQ(DnsResult::getDefaultPort(c.type, c.uriPort, c.sips), c.expected) << c.type;
   }
   // Exactly one message: the SCTP row is the only one to reach the fallback.
   EXPECT_EQ(capture.count(Log::Err, "Should not get this - unknown transport"), 1u);
   // The logger is a local object, so the log has to be turned away from it before the test
   // returns.
   Log::initialize(Log::Cerr, Log::Err, "");
}

TEST(DnsResultTest, RecordsPrintAndOrder)
{
   // The expression is stored in two parts, split at its delimiter: !^(.*)$!sip:\1! is printed as
   // ^(.*)$ -> sip:\1.
   DnsResult::NAPTR n(naptr(10, 20, "SIP+D2U", "_sip._udp.ims.test", "!^(.*)$!sip:\\1!"));
   n.key = "ims.test";
   std::ostringstream os;
   os << n;
   EXPECT_EQ(os.str(), "key=ims.test order=10 pref=20 flags=s service=SIP+D2U regex=^(.*)$ -> "
                       "sip:\\1 replacement=_sip._udp.ims.test");
   DnsResult::NAPTR empty;
   // A record is not less than itself, as sorting requires, and an empty one ranks behind a filled
   // one.
   EXPECT_FALSE(empty < n);
   EXPECT_TRUE(n < empty);
   DnsResult::NAPTR later = n;
   // Both have order 10, so the preference decides, 20 before 30.
   later.pref = 30;
   EXPECT_TRUE(n < later);

   DnsResult::SRV s;
   s.key = "_sip._tcp.ims.test";
   s.transport = TCP;
   s.priority = 10;
   s.weight = 5;
   s.port = 5070;
   s.target = "p1.ims.test";
   os.str("");
   os << s;
   EXPECT_EQ(os.str(), "key=_sip._tcp.ims.test t=TCP p=10 w=5 port=5070 target=p1.ims.test");
   DnsResult::SRV udp = s;
   udp.transport = UDP;
   udp.priority = 1;
   EXPECT_TRUE(s < udp);  // transport before priority
   DnsResult::SRV preferred = udp;
   // This preference is compared before the transport: -1 puts the UDP record ahead of the TCP one
   // that beat it a moment ago.
   preferred.naptrpref = -1;
   EXPECT_TRUE(preferred < s);
}

TEST_F(Resolution, PrintsTargetAndQueuedResults)
{
   use(kUdp4Tcp4);
   // A numeric target is queued inside lookup, so there is something to print without any pump().
   DnsResult* r = start("sip:192.0.2.1");
   std::ostringstream os;
   os << *r;
   // rfind with start position 0 can match only at the beginning, which makes this a test for the
   // prefix.
   EXPECT_EQ(os.str().rfind("192.0.2.1 --> [ ", 0), 0u) << os.str();
   EXPECT_NE(os.str().find("192.0.2.1:5060"), std::string::npos) << os.str();
   r->destroy();
}

TEST_F(Resolution, UnsupportedTransportIsLoggedCritical)
{
   CaptureLogger capture;
   Log::initialize(Log::OnlyExternal, Log::Info, "test", nullptr, &capture);
   use({{UDP, V4}});
   // The lookup ends without a target, and the reason is found only in the log.
   EXPECT_EQ(resolve("sip:ims.test:5080;transport=tcp"), Strings{});
   EXPECT_TRUE(capture.contains(
      Log::Crit, "Cannot lookup target=ims.test because DnsInterface doesn't support transport=2"));
   fake->setA("ims.test", {"192.0.2.9"});
   // The targets do not matter here; this run is made for the two messages checked next.
   resolve("sip:ims.test");
   EXPECT_TRUE(capture.contains(Log::Info, "No SRV records for ims.test. Trying A records"));
   EXPECT_TRUE(capture.contains(Log::Info, "Returning next dns entry: "));
   Log::initialize(Log::Cerr, Log::Err, "");
}

}  // namespace
