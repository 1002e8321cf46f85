/*
 * Tests DNS lookups from request to answer, first over an in-memory back end and then over c-ares
 * talking to a local responder. A lookup only queues work; answers reach the sink when
 * processTimers runs, and RecordingSink turns them into strings that the tests compare whole. The
 * c-ares tests drive the stub with runLoop, which selects on the poll group, dispatches ready
 * sockets and then processes timers. Poll groups and sinks are declared before the c-ares stubs
 * that use them where they must outlive them. A separate table covers the regular expressions of
 * NAPTR records.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <thread>

#include "rutil/AresDnsBackend.h"
#include "rutil/DnsStub.h"
#include "rutil/SelectInterruptor.h"
#include "tests/support/FakeDnsServer.h"
#include "tests/support/FdLimit.h"

using namespace resip;

namespace {

// Records every answer it gets, as text.
struct RecordingSink : DnsResultSink {
  std::vector<std::string> got;
  // Optional hook that runs once the answer is recorded, so it already sees that answer in got. An
  // exception from it passes through onDnsResult into the stub.
  std::function<void()> after;
  template <class T>
  void note(const char* kind, const DNSResult<T>& r, std::string items) {
    got.push_back(std::string(kind) + " " + r.domain.c_str() + " status=" +
                  std::to_string(r.status) + (r.msg.empty() ? "" : " msg=" + r.msg.str()) +
                  items);
    if (after) after();
  }
  void onDnsResult(const DNSResult<DnsHostRecord>& r) override {
    std::string s;
    for (auto& x : r.records) s += " " + x.host().str();
    note("A", r, s);
  }
  void onDnsResult(const DNSResult<DnsAAAARecord>& r) override {
    std::string s;
    for (auto& x : r.records) s += " " + x.host().str();
    note("AAAA", r, s);
  }
  // Items read priority/weight/target:port, so a change of rank made by a preference shows in the
  // text.
  void onDnsResult(const DNSResult<DnsSrvRecord>& r) override {
    std::string s;
    for (auto& x : r.records) {
      s += " " + std::to_string(x.priority) + "/" + std::to_string(x.weight) + "/" +
           x.target.str() + ":" + std::to_string(x.port);
    }
    note("SRV", r, s);
  }
  // Only order and replacement are printed; a change in preference, flags or service would not
  // show.
  void onDnsResult(const DNSResult<DnsNaptrRecord>& r) override {
    std::string s;
    for (auto& x : r.records) s += " " + std::to_string(x.order) + "/" + x.replacement.str();
    note("NAPTR", r, s);
  }
  // No records are printed. The tests ask for CNAME as the unsupported type, so this overload
  // receives its failure.
  void onDnsResult(const DNSResult<DnsCnameRecord>& r) override { note("OTHER", r, ""); }
};

DnsSrvRecord srv(int prio, int weight, const char* target, int port) {
  DnsSrvRecord r;
  r.priority = prio;
  r.weight = weight;
  r.target = target;
  r.port = port;
  return r;
}

// The flag is fixed to "s", meaning that the replacement names an SRV record to look up next. The
// default empty regexp gives a NaptrRegExp that is not valid.
DnsNaptrRecord naptr(int order, int pref, const char* service, const char* repl,
                     const char* regexp = "") {
  DnsNaptrRecord r;
  r.order = order;
  r.preference = pref;
  r.flags = "s";
  r.service = service;
  r.replacement = repl;
  r.regexp = NaptrRegExp(regexp);
  return r;
}

// The stub owns the back end, and fake is a plain pointer for setting it up, usable as long as the
// stub lives. fake must stay declared before stub, because members are initialized in that order
// and the stub's initializer reads it.
class FakeStubTest : public ::testing::Test {
 protected:
  FakeStubTest() : fake(new FakeDnsBackend), stub(std::unique_ptr<DnsBackend>(fake)) {}
  FakeDnsBackend* fake;
  DnsStub stub;
  RecordingSink sink;
};

TEST_F(FakeStubTest, AnswersComeFromProcessTimersNeverFromLookup) {
  fake->setA("pcscf.test", {"10.0.0.1", "10.0.0.2"});
  fake->setAAAA("pcscf.test", {"2001:db8::1"});
  fake->setSrv("_sip._udp.pcscf.test", {srv(10, 5, "a.pcscf.test", 5060)});
  fake->setNaptr("pcscf.test", {naptr(10, 50, "SIP+D2U", "_sip._udp.pcscf.test")});
  stub.lookup("pcscf.test", RR_A, &sink);
  stub.lookup("pcscf.test", RR_AAAA, &sink);
  stub.lookup("_sip._udp.pcscf.test", RR_SRV, &sink);
  // Stored as pcscf.test and asked for as PCSCF.test: names match without regard to case, and the
  // answer carries the spelling of the question.
  stub.lookup("PCSCF.test", RR_NAPTR, &sink);
  stub.lookup("unknown.test", RR_A, &sink);
  EXPECT_TRUE(sink.got.empty());
  EXPECT_EQ(stub.pendingQueries(), 5u);
  // Zero tells the loop not to wait, as answers are ready. Once they are delivered the value
  // becomes 4294967295, the largest 32-bit number, as nothing is left to wait for.
  EXPECT_EQ(stub.getTimeTillNextProcessMS(), 0u);

  stub.processTimers();
  EXPECT_EQ(sink.got, (std::vector<std::string>{
                          "A pcscf.test status=0 10.0.0.1 10.0.0.2",
                          "AAAA pcscf.test status=0 2001:db8::1",
                          "SRV _sip._udp.pcscf.test status=0 10/5/a.pcscf.test:5060",
                          "NAPTR PCSCF.test status=0 10/_sip._udp.pcscf.test",
                          "A unknown.test status=4 msg=Domain name not found",
                      }));
  EXPECT_EQ(stub.pendingQueries(), 0u);
  EXPECT_EQ(stub.getTimeTillNextProcessMS(), 4294967295u);
}

TEST_F(FakeStubTest, SupportedTypesAndFailures) {
  for (unsigned short t : {RR_A, RR_AAAA, RR_SRV, RR_NAPTR}) EXPECT_TRUE(stub.supportsType(t));
  EXPECT_FALSE(stub.supportsType(RR_CNAME));
  fake->setFailure("down.test", RR_SRV, DnsStatus::Timeout);
  stub.lookup("down.test", RR_SRV, &sink);
  stub.lookup("x.test", RR_CNAME, &sink);  // answered (as a failure) like any other
  stub.processTimers();
  ASSERT_EQ(sink.got.size(), 2u);
  // In completion order: the refused type completed at once.
  EXPECT_EQ(sink.got[0], "OTHER x.test status=4 msg=Unsupported query type");
  EXPECT_EQ(sink.got[1], "SRV down.test status=12 msg=Timeout while contacting DNS servers");
  EXPECT_EQ(fake->queries().size(), 1u);  // the unsupported type never reached the back end
}

// Unlike setFailure, which completes the query with a status, this leaves it without an answer, so
// it stays counted as pending however often the timers run.
TEST_F(FakeStubTest, UnresponsiveServerLeavesTheQueryOutstanding) {
  fake->setUnresponsive("silent.test", RR_NAPTR);
  stub.lookup("silent.test", RR_NAPTR, &sink);
  for (int i = 0; i < 3; ++i) stub.processTimers();
  EXPECT_TRUE(sink.got.empty());
  EXPECT_EQ(stub.pendingQueries(), 1u);
}

TEST_F(FakeStubTest, LookupFromASinkIsAnsweredInTheNextPass) {
  fake->setSrv("_sip._tcp.a.test", {srv(0, 0, "host.a.test", 5060)});
  fake->setA("host.a.test", {"192.0.2.7"});
  // The size check starts the follow-up query after the first answer only; without it the second
  // answer would start another lookup.
  sink.after = [&] {
    if (sink.got.size() == 1) stub.lookup("host.a.test", RR_A, &sink);
  };
  stub.lookup("_sip._tcp.a.test", RR_SRV, &sink);
  stub.processTimers();
  // The inner lookup was made during the pass, yet its answer waits, so a sink is not called again
  // from within its own callback. The zero wait below makes the loop come back at once.
  EXPECT_EQ(sink.got.size(), 1u);
  EXPECT_EQ(stub.getTimeTillNextProcessMS(), 0u);
  stub.processTimers();
  ASSERT_EQ(sink.got.size(), 2u);
  EXPECT_EQ(sink.got[1], "A host.a.test status=0 192.0.2.7");
}

// A requester that fails on its answer (out of memory) loses no other requester its own.
TEST_F(FakeStubTest, SinkThatThrowsLosesNoOtherSinkItsAnswer) {
  fake->setA("a.test", {"192.0.2.1"});
  fake->setA("b.test", {"192.0.2.2"});
  RecordingSink failing;
  failing.after = [] { throw std::bad_alloc(); };
  stub.lookup("a.test", RR_A, &failing);
  stub.lookup("b.test", RR_A, &sink);
  // The stub must catch what a sink throws and go on. The failing query still counts as finished:
  // its answer was recorded before the hook threw, and none stays pending.
  EXPECT_NO_THROW(stub.processTimers());
  EXPECT_EQ(failing.got.size(), 1u);
  EXPECT_EQ(sink.got, (std::vector<std::string>{"A b.test status=0 192.0.2.2"}));
  EXPECT_EQ(stub.pendingQueries(), 0u);
}

// Like a resolution given up while its query was out: it frees itself on the answer.
struct SelfDeletingSink : DnsResultSink {
  explicit SelfDeletingSink(int* deleted) : mDeleted(deleted) {}
  ~SelfDeletingSink() override { ++*mDeleted; }
  // The stub must not touch the sink after this call returns. The object has to come from new and
  // serve a single query, since a second answer would reach freed memory.
  void onDnsResult(const DNSResult<DnsSrvRecord>&) override { delete this; }
  int* mDeleted;
};

TEST_F(FakeStubTest, AnswerAfterTheOwnerGaveUpAndStubDestroyedWithQueriesOut) {
  int deleted = 0;
  // While held, the back end keeps its answers back even when the timers run, which stands for a
  // query that is still out.
  fake->hold(true);
  stub.lookup("_sip._udp.gone.test", RR_SRV, new SelfDeletingSink(&deleted));
  stub.processTimers();  // held: nothing yet
  EXPECT_EQ(deleted, 0);
  fake->hold(false);
  stub.processTimers();
  EXPECT_EQ(deleted, 1);

  // A stub destroyed with answers waiting calls no sink.
  RecordingSink late;
  {
    // late is declared outside the block, so it outlives the stub and can be examined after the
    // stub is gone.
    auto* f = new FakeDnsBackend;
    DnsStub shortLived{std::unique_ptr<DnsBackend>(f)};
    f->setA("a.test", {"192.0.2.1"});
    shortLived.lookup("a.test", RR_A, &late);
  }
  EXPECT_TRUE(late.got.empty());
}

TEST_F(FakeStubTest, VipPreferenceAfterWhiteListingAndRemoval) {
  fake->setA("pcscf.test", {"10.0.0.1", "10.0.0.2", "10.0.0.3"});
  fake->setSrv("_sip._udp.pcscf.test", {srv(10, 60, "a.pcscf.test", 5060),
                                         srv(10, 40, "b.pcscf.test", 5060),
                                         srv(20, 0, "c.pcscf.test", 5062)});
  fake->setNaptr("pcscf.test", {naptr(10, 10, "SIP+D2T", "_sip._tcp.pcscf.test"),
                                naptr(20, 10, "SIP+D2U", "_sip._udp.pcscf.test")});
  // A preference names a record by its value: the address for A, target:port for SRV, the
  // replacement for NAPTR. The chosen record takes the best rank and the others move down by one:
  // b stays at 10 while a goes from 10 to 11 and c from 20 to 21. For NAPTR the record of order 20
  // takes 10 and the other becomes 11. A records have no rank and are only reordered.
  RRVip& vip = stub.getVip();
  vip.vip("PCSCF.test", RR_A, "10.0.0.3");
  vip.vip("_sip._udp.pcscf.test", RR_SRV, "b.pcscf.test:5060");
  vip.vip("pcscf.test", RR_NAPTR, "_sip._udp.pcscf.test");
  stub.lookup("pcscf.test", RR_A, &sink);
  stub.lookup("_sip._udp.pcscf.test", RR_SRV, &sink);
  stub.lookup("pcscf.test", RR_NAPTR, &sink);
  stub.processTimers();
  // The preferred record leads, alone at the best rank; the others keep their order.
  EXPECT_EQ(sink.got, (std::vector<std::string>{
                          "A pcscf.test status=0 10.0.0.3 10.0.0.1 10.0.0.2",
                          "SRV _sip._udp.pcscf.test status=0 10/40/b.pcscf.test:5060 "
                          "11/60/a.pcscf.test:5060 21/0/c.pcscf.test:5062",
                          "NAPTR pcscf.test status=0 10/_sip._udp.pcscf.test 11/_sip._tcp.pcscf.test",
                      }));

  // A value no longer in the answer changes nothing; removal restores the plain answer.
  sink.got.clear();
  // This replaces the earlier choice of 10.0.0.3. As the new address is not among the records,
  // they come back in their original order.
  vip.vip("pcscf.test", RR_A, "10.9.9.9");
  vip.removeVip("_sip._udp.pcscf.test", RR_SRV);
  stub.lookup("pcscf.test", RR_A, &sink);
  stub.lookup("_sip._udp.pcscf.test", RR_SRV, &sink);
  stub.processTimers();
  EXPECT_EQ(sink.got[0], "A pcscf.test status=0 10.0.0.1 10.0.0.2 10.0.0.3");
  EXPECT_EQ(sink.got[1],
            "SRV _sip._udp.pcscf.test status=0 10/60/a.pcscf.test:5060 "
            "10/40/b.pcscf.test:5060 20/0/c.pcscf.test:5062");
}

TEST_F(FakeStubTest, EnumSettings) {
  EXPECT_TRUE(stub.getEnumSuffixes().empty());
  stub.setEnumSuffixes({"e164.arpa", "e164.test"});
  stub.setEnumDomains({{"ims.test", "ims.test"}});
  EXPECT_EQ(stub.getEnumSuffixes().size(), 2u);
  EXPECT_EQ(stub.getEnumDomains().count("ims.test"), 1u);
}

// The first character is the delimiter, and the text splits into expression, replacement and
// flags. In the third row the groups are "+44" and "1632960083", so "tel:0\2;x=\1" becomes
// "tel:01632960083;x=+44". Being valid covers only this split and the flags: an expression that
// does not match or compile still counts as valid and gives an empty result.
TEST(NaptrRegExpTest, ApplyTable) {
  struct Case {
    const char* regexp;
    const char* input;
    const char* out;  // "" for no result
    bool valid;
  } cases[] = {
      {"!^.*$!sip:info@example.com!", "+441632960083", "sip:info@example.com", true},
      {"!^\\+(.*)$!sip:\\1@ims.test!", "+441632960083", "sip:441632960083@ims.test", true},
      {"!^(\\+44)(.*)$!tel:0\\2;x=\\1!", "+441632960083", "tel:01632960083;x=+44", true},
      {"/^SIP:(.*)$/sips:\\1/i", "sip:bob@ims.test", "sips:bob@ims.test", true},
      {"/^SIP:(.*)$/sips:\\1/", "sip:bob@ims.test", "", true},  // no "i": no match
      {"#^a\\#b$#ok#", "a#b", "ok", true},                     // escaped delimiter
      {"!^(.*)$!\\\\\\1!", "x", "\\x", true},                   // "\\" is a backslash
      {"!^(.*)$!<\\5>!", "x", "<>", true},                     // missing group is empty
      {"!^x$!y!", "z", "", true},
      {"", "x", "", false},
      {"!^x$!y", "x", "", false},       // two parts only
      {"!^x$!y!g", "x", "", false},     // unknown flag
      {"1^x$1y1", "x", "", false},      // digit delimiter
      {"!(!y!", "(", "", true},         // bad expression: no result, no crash
  };
  for (const Case& c : cases) {
    NaptrRegExp re(c.regexp);
    EXPECT_EQ(re.valid(), c.valid) << c.regexp;
    EXPECT_EQ(re.apply(c.input), c.out) << c.regexp << " on " << c.input;
  }
  NaptrRegExp re("!^\\+(.*)$!sip:\\1@ims.test!");
  EXPECT_EQ(re.regexp(), "^\\+(.*)$");
  EXPECT_EQ(re.replacement(), "sip:\\1@ims.test");
  DnsNaptrRecord rec = naptr(100, 10, "E2U+sip", "", "!^\\+(.*)$!sip:\\1@ims.test!");
  // The name is the number 441632960083 with its digits reversed and dotted, the ENUM form. The
  // naptr helper leaves the name unset, so it is assigned here to appear after "key=".
  rec.name = "3.8.0.0.6.9.2.3.6.1.4.4.e164.arpa";
  std::ostringstream os;
  os << rec;
  EXPECT_EQ(os.str(),
            "key=3.8.0.0.6.9.2.3.6.1.4.4.e164.arpa order=100 pref=10 flags=s service=E2U+sip "
            "regex=^\\+(.*)$ -> sip:\\1@ims.test replacement=");
}

// ---- c-ares against a tiny responder on 127.0.0.1

// The test's DNS server with the two names these tests ask for: pcscf.test (A) and
// _sip._udp.pcscf.test (SRV). Silent, it answers nothing.
std::unique_ptr<fakedns::FakeDnsServer> PcscfServer(bool answer = true) {
  // The constructor's argument means silent, hence the negation.
  auto server = std::make_unique<fakedns::FakeDnsServer>(!answer);
  server->Add("pcscf.test", fakedns::kA, fakedns::A("192.0.2.5"));
  server->Add("_sip._udp.pcscf.test", fakedns::kSrv, fakedns::Srv(10, 20, 5060, "a.pcscf.test"));
  return server;
}

GenericIPAddress AddressOf(const fakedns::FakeDnsServer& server) {
  return GenericIPAddress(server.v4Address());
}

// The callback has no argument for a context, so the count is global; a test that reads it must
// reset it first.
std::atomic<int> gSocketsMade{0};
void countSocket(int, int transportType, const char*, int) {
  if (transportType == UDP) ++gSocketsMade;
}

// Runs the loop the stack thread runs, until done() or a deadline.
bool runLoop(FdPollGrp& grp, DnsStub& stub, const std::function<bool()>& done) {
  // The deadline turns a lookup that hangs into a failed assertion instead of a test that runs
  // forever.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // A new set for each pass: select overwrites the sets it is given, and the resolver's sockets
    // can change between passes.
    FdSet fds;
    grp.buildFdSet(fds);
    unsigned int ms = stub.getTimeTillNextProcessMS();
    // An idle stub reports 4294967295 ms. The cap makes the loop check done() and the deadline at
    // least about every 50 ms, and it also paces a back end that serves its own sockets, which
    // this select does not watch.
    if (ms > 50) ms = 50;
    if (fds.selectMilliSeconds(ms) > 0) grp.processFdSet(fds);
    // Runs even when select found nothing, since timeouts and finished answers are handled here.
    stub.processTimers();
  }
  return true;
}

TEST(AresDnsStubTest, AandSrvFromLocalResponderThroughThePollGroup) {
  auto server = PcscfServer();
  // Declared before the stub and so destroyed after it: the stub's sockets have to leave the group
  // while the group still exists.
  std::unique_ptr<FdPollGrp> grp(FdPollGrp::create());
  SelectInterruptor interruptor;
  gSocketsMade = 0;
  DnsStub stub({AddressOf(*server)}, &countSocket, &interruptor, grp.get());
  RecordingSink sink;
  stub.lookup("pcscf.test", RR_A, &sink);
  stub.lookup("_sip._udp.pcscf.test", RR_SRV, &sink);
  stub.lookup("nothing.test", RR_A, &sink);
  EXPECT_TRUE(sink.got.empty());
  EXPECT_GE(grp->size(), 1u);  // the resolver's socket is served by the group
  ASSERT_TRUE(runLoop(*grp, stub, [&] { return sink.got.size() == 3; }));
  // The three answers can arrive in any order, so they are sorted before the comparison.
  std::sort(sink.got.begin(), sink.got.end());
  EXPECT_EQ(sink.got, (std::vector<std::string>{
                          "A nothing.test status=4 msg=Domain name not found",
                          "A pcscf.test status=0 192.0.2.5",
                          "SRV _sip._udp.pcscf.test status=0 10/20/a.pcscf.test:5060",
                      }));
  // A lower bound only, since several queries may share one UDP socket.
  EXPECT_GE(gSocketsMade.load(), 1);
}

TEST(AresDnsStubTest, UnansweredQueryTimesOut) {
  auto silent = PcscfServer(false);
  std::unique_ptr<FdPollGrp> grp(FdPollGrp::create());
  DnsStub stub(std::unique_ptr<DnsBackend>(
      new AresDnsBackend({AddressOf(*silent)}, nullptr, grp.get(), 100, 1)));
  RecordingSink sink;
  stub.lookup("pcscf.test", RR_NAPTR, &sink);
  ASSERT_TRUE(runLoop(*grp, stub, [&] { return !sink.got.empty(); }));
  EXPECT_EQ(sink.got[0], "NAPTR pcscf.test status=12 msg=Timeout while contacting DNS servers");
  // The query did reach the server, so the failure comes from its silence and not from a send that
  // went wrong. Retries may add more.
  EXPECT_GE(silent->Queries().size(), 1u);
}

// Every number below select's limit taken, the resolver's socket gets one that neither loop
// serving it (the poll group's select, the backend's own) can wait on: it is refused at once,
// so the query fails now rather than after its timeout, and nothing stays open. With low
// numbers free again the next query is answered.
TEST(AresDnsStubTest, SocketBeyondTheSelectLimitIsRefusedAndItsQueryFailsAtOnce) {
  // Room above FD_SETSIZE lets the resolver's socket still be created once the low numbers are
  // taken, so the failure comes from refusing its number and not from running out of descriptors.
  // With FD_SETSIZE at 1024 this is 1088.
  const rlim_t needed = FD_SETSIZE + 64;
  if (zeltest::ScopedFdLimit::Hard() < needed) GTEST_SKIP() << "descriptor limit too low";
  // In the second round the group stays empty and the resolver's sockets are served from
  // processTimers alone.
  for (bool group : {true, false}) {
    SCOPED_TRACE(group ? "poll group" : "own sockets");
    auto server = PcscfServer();
    std::unique_ptr<FdPollGrp> grp(FdPollGrp::create());
    DnsStub stub(std::unique_ptr<DnsBackend>(new AresDnsBackend(
        {AddressOf(*server)}, nullptr, group ? grp.get() : nullptr, 2000, 2)));
    RecordingSink sink;
    // Taken after the server, group and stub exist, so a later difference means that the refused
    // query left a descriptor open.
    const int before = zeltest::OpenDescriptors();
    {
      // The larger of the two values is used, so a soft limit that is already higher is not
      // lowered.
      zeltest::ScopedFdLimit limit(std::max(zeltest::ScopedFdLimit::Soft(), needed));
      ASSERT_TRUE(limit.ok());
      // Declared after the limit, so the held descriptors are released first when the block ends.
      zeltest::HeldDescriptors low;
      ASSERT_TRUE(low.FillBelow(FD_SETSIZE));
      stub.lookup("pcscf.test", RR_A, &sink);
      ASSERT_TRUE(runLoop(*grp, stub, [&] { return !sink.got.empty(); }));
    }
    // Status 11 tells a refused socket apart from status 12, the timeout.
    EXPECT_EQ(sink.got[0], "A pcscf.test status=11 msg=Could not contact DNS servers");
    EXPECT_TRUE(server->Queries().empty());
    EXPECT_EQ(grp->size(), 0u);
    EXPECT_EQ(zeltest::OpenDescriptors(), before);

    // The same stub is used again, which shows that the refusal left no lasting failure in the
    // back end.
    stub.lookup("pcscf.test", RR_A, &sink);
    ASSERT_TRUE(runLoop(*grp, stub, [&] { return sink.got.size() == 2; }));
    EXPECT_EQ(sink.got[1], "A pcscf.test status=0 192.0.2.5");
  }
}

TEST(AresDnsStubTest, DestroyedWithQueryOutstandingCallsNoSink) {
  auto silent = PcscfServer(false);
  std::unique_ptr<FdPollGrp> grp(FdPollGrp::create());
  RecordingSink sink;
  {
    // The inner block destroys the stub while the query is out. c-ares ends open queries on
    // destruction by running their callbacks, so the back end must keep that from reaching the
    // sink.
    DnsStub stub({AddressOf(*silent)}, nullptr, nullptr, grp.get());
    stub.lookup("pcscf.test", RR_A, &sink);
  }
  EXPECT_TRUE(sink.got.empty());
  EXPECT_EQ(grp->size(), 0u);  // its sockets left the group
}

}  // namespace
