// Outgoing calls through the whole library over the real stack, with sipp (Debian sip-tester)
// as the called party on loopback: the host's make-call request, the INVITE on the wire, sipp's
// answers and requests, and what the host hears. sipp ends with success only when every
// message it expects came as its scenario says; every message our side sent or received is
// read back by our parser and decoded by tshark with no malformed packet or expert warning.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/android/localsocket.h"
#include "platform/android/log.h"
#include "platform/android/properties.h"
#include "platform/clock.h"
#include "resip/stack/Security.h"
#include "resip/stack/Transport.h"
#include "rutil/Random.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/RequestId.h"
#include "runtime/ZelIms.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "call/CallUacSession.h"
#include "media/AudioEventData.h"
#include "runtime/records/CallRecords.h"
#include "runtime/records/SystemRecords.h"
#include "platform/engines/DromoAudioEngineClient.h"
#include "tests/host/HarnessHost.h"
#include "tests/msgcreator/SipLint.h"
#include "tests/sdp/PeerUtil.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/SchedulerJobs.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/ua/ProfileRecord.h"
#include "tests/support/RealStack.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"
#include "ua/ResipStackBackend.h"
#include "ua/SipStackInterface.h"
#include "ua/UserAgentManager.h"

namespace {

using namespace std::chrono_literals;
using zelhost::HarnessHost;
using zelhost::HostRecord;

// The wait for what must come (a status, a log line, a peer up), and for sipp to end past its
// own 40 s timeout: a sanitizer build on a loaded machine can be slow by seconds.
constexpr std::chrono::milliseconds kArrives{30000};
constexpr std::chrono::milliseconds kSippEnds{60000};

std::string FileText(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class OutgoingCallSippTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::localsocket::SetNamePrefix("zeltest.callsipp." + std::to_string(::getpid()) + ".");
  }

  void SetUp() override {
    if (!zeltest::HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
    SetLogLevel(2);
    zeltest::StartRealStack(host);
    if (HasFatalFailure()) return;
    AddCopiers();
    host.Clear();
  }

  void TearDown() override {
    for (auto* peer : {&sipp, &second, &proxy})
      if (*peer && (*peer)->Running()) (*peer)->Stop();
    RemoveTransports();
    Stack()->Stop();
  }

  void RemoveTransports() {
    if (transport) Stack()->RemoveTransPort(transport);
    if (tcpTransport) Stack()->RemoveTransPort(tcpTransport);
    transport = nullptr;
    tcpTransport = nullptr;
  }

  static SipStackInterface* Stack() { return SipStackInterface::GetInstance(); }

  // A user agent of the operator whose P-CSCF is sipp on sippPort, listening on a port of its
  // own; its handle, or -1.
  int UserAgent(unsigned mno, const std::string& transType = "udp") {
    zeltest::UaFields fields;
    fields.mno = mno;
    fields.transType = transType;
    fields.precondition = false;
    fields.selfPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    fields.profileId = 200 + ++uaCount;
    fields.impu = "sip:caller" + std::to_string(uaCount) + "@ims.example.net";
    fields.impi = "caller" + std::to_string(uaCount) + "@ims.example.net";
    const unsigned int trans = ++transCount;
    host.Send(trans, zeltest::MakeRecord(fields).release());
    auto answer = host.WaitResponse(trans);
    if (!answer || answer->Int("result") != 0) return -1;
    const int handle = answer->Int("value");
    transport = Stack()->AddTransPort(resip::UDP, fields.selfPort, resip::V4, "127.0.0.1", 0);
    if (!transport) return -1;
    if (transType == "tcp") {
      tcpTransport =
          Stack()->AddTransPort(resip::TCP, fields.selfPort, resip::V4, "127.0.0.1", 0);
      if (!tcpTransport) return -1;
    }
    const bool changed = OnProfile(handle, [&](ImsUserProfile& p) {
      p.mPcscfAddrList = {"127.0.0.1"};
      p.mSServerPort = static_cast<unsigned>(sippPort);
      p.mLocalIpAddr = "127.0.0.1";
      p.mPrefId = p.mImpu;
      p.mGlobalConfig->mScreenOn = 1;
    });
    return changed ? handle : -1;
  }

  // Changes the user agent's profile on the scheduler thread, whose it is; false when there
  // is no such user agent.
  static bool OnProfile(int handle, const std::function<void(ImsUserProfile&)>& change) {
    bool found = false;
    zeltest::OnScheduler([&] {
      ImsUserProfile* p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(handle);
      found = p != nullptr;
      if (p) change(*p);
    });
    return found;
  }

  // sipp as the called party with the scenario on the port, its logs named by name in the
  // test's directory; null when it did not come up.
  std::unique_ptr<zeltest::PeerProcess> RunSipp(const std::string& scenario, int port,
                                                const std::string& name, bool tcp = false,
                                                int pauseMs = 300,
                                                const std::vector<std::string>& keys = {}) {
    std::vector<std::string> argv = {
        "sipp", "-sf", std::string(ZEL_TEST_DATA) + "/../peers/sipp/" + scenario, "-i",
        "127.0.0.1", "-p", std::to_string(port), "-m", "1", "-d", std::to_string(pauseMs),
        "-timeout", "40s", "-timeout_error", "-nostdin", "-trace_err", "-error_file",
        dir.path() + "/" + name + "-errors.log", "-trace_msg", "-message_file",
        dir.path() + "/" + name + "-messages.log"};
    if (tcp) {
      argv.push_back("-t");
      argv.push_back("t1");
    }
    argv.insert(argv.end(), keys.begin(), keys.end());
    auto peer = std::make_unique<zeltest::PeerProcess>(argv, dir.path() + "/" + name + ".out");
    const bool up =
        peer->Started() &&
        zeltest::WaitUntil(
            [&] {
              return (tcp ? zeltest::TcpPortListening(port) : zeltest::UdpPortBound(port)) ||
                     !peer->Running();
            },
            kArrives) &&
        peer->Running();
    if (!up) ADD_FAILURE() << "sipp did not come up: " << peer->Output();
    return up ? std::move(peer) : nullptr;
  }
  bool StartSipp(const std::string& scenario, bool tcp = false) {
    sipp = RunSipp(scenario, sippPort, "sipp", tcp);
    return sipp != nullptr;
  }

  // Kamailio as a record-routing proxy on proxyPort towards the targets (two: a fork).
  bool StartProxy(const std::vector<std::string>& targets) {
    proxyPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    std::vector<std::string> argv = {"kamailio", "-f",
                                     std::string(ZEL_TEST_DATA) + "/../peers/kamailio-call-proxy.cfg",
                                     "-l", "udp:127.0.0.1:" + std::to_string(proxyPort), "-DD",
                                     "-E", "-Y", dir.path(), "-n", "1", "-m", "16", "-M", "4"};
    const char* const names[] = {"TARGET_A", "TARGET_B"};
    for (size_t i = 0; i < targets.size() && i < 2; ++i) {
      argv.push_back("-A");
      argv.push_back(std::string(names[i]) + "=\"" + targets[i] + "\"");
    }
    proxy = std::make_unique<zeltest::PeerProcess>(argv, dir.path() + "/kamailio.log");
    return zeltest::WaitUntil(
               [&] { return zeltest::UdpPortBound(proxyPort) || !proxy->Running(); },
               kArrives) &&
           proxy->Running();
  }

  // The host's make-call request towards sipp; the answer's result.
  int MakeCall(int handle, std::string target = "") {
    if (target.empty()) target = "sip:callee@127.0.0.1:" + std::to_string(sippPort);
    const unsigned int trans = ++transCount;
    host.Send(trans, new CallSetupData(201, handle, target, "", "", "", "", 1, 0, 0, 0, nullptr,
                                       "", "", {}, "", "", false));
    auto answer = host.WaitResponse(trans);
    return answer ? answer->Int("result") : -1;
  }

  // sipp ended on its own, with success.
  void ExpectPassed(zeltest::PeerProcess& peer, const std::string& name) {
    ASSERT_TRUE(zeltest::WaitUntil([&] { return !peer.Running(); }, kSippEnds)) << peer.Output();
    EXPECT_EQ(peer.ExitCode(), 0) << FileText(dir.path() + "/" + name + "-errors.log")
                                  << FileText(dir.path() + "/" + name + "-messages.log");
  }
  void ExpectSippPassed() { ExpectPassed(*sipp, "sipp"); }

  std::vector<HostRecord> Statuses() {
    std::vector<HostRecord> out;
    for (auto& n : host.Notifications())
      if (n.id == 10004) out.push_back(n);
    return out;
  }
  std::vector<int> StatusNumbers() {
    std::vector<int> out;
    for (auto& s : Statuses()) out.push_back(s.Int("status"));
    return out;
  }
  // The host heard the call end.
  std::optional<HostRecord> WaitEnded() {
    std::optional<HostRecord> found;
    zeltest::WaitUntil(
        [&] {
          for (auto& s : Statuses())
            if (s.Int("status") == 11) {
              found = s;
              return true;
            }
          return false;
        },
        kArrives);
    return found;
  }

  // The requests of a method the library logged to the host as it sent them.
  std::vector<std::string> Logged(const std::string& method) {
    std::vector<std::string> out;
    for (auto& n : host.Notifications()) {
      const std::string text = n.Text("message");
      if (n.id == 10003 && n.Int("direction") == SipMessageData::SIP_SENT &&
          text.rfind(method + " ", 0) == 0)
        out.push_back(text);
    }
    return out;
  }

  // Every SIP message on the wire between us and sipp, in order, as sipp's message log holds
  // them byte for byte.
  std::vector<std::string> Wire(const std::string& name = "sipp") {
    const std::string log = FileText(dir.path() + "/" + name + "-messages.log");
    static const std::regex kEntry(
        "(UDP|TCP) message (received \\[([0-9]+)\\] bytes :|sent \\(([0-9]+) bytes\\):)\n\n");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), kEntry);
         it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      const size_t length = std::stoul(m[3].matched ? m[3].str() : m[4].str());
      const size_t at = static_cast<size_t>(m.position(0) + m.length(0));
      if (at + length <= log.size()) out.push_back(log.substr(at, length));
    }
    return out;
  }
  // The start lines of the messages sipp received, that is of what we sent.
  std::vector<std::string> SentStartLines() {
    std::vector<std::string> out;
    const std::string log = FileText(dir.path() + "/sipp-messages.log");
    static const std::regex kReceived("message received \\[[0-9]+\\] bytes :\n\n([^\r\n]*)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), kReceived);
         it != std::sregex_iterator(); ++it)
      out.push_back((*it)[1].str());
    return out;
  }
  void ExpectWireClean(const std::string& name = "sipp") {
    const std::vector<std::string> wire = Wire(name);
    ASSERT_FALSE(wire.empty());
    for (const std::string& text : wire) siplint::ExpectParsesBack(text);
    siplint::ExpectTsharkClean(wire);
  }

  void AddCopiers() {
    static bool added = false;
    if (added) return;
    added = true;
    host.AddCopier([](ImsData& record, HostRecord& out) {
      auto* r = dynamic_cast<CallStatus*>(&record);
      if (!r) return false;
      out.fields["session"] = std::to_string(r->mSessionId);
      out.fields["status"] = std::to_string(r->mCallStatus);
      out.fields["code"] = std::to_string(r->mStatusCode);
      out.fields["reasonText"] = r->mReasonText;
      out.fields["retryAfter"] = std::to_string(r->mExtra);
      out.fields["contentType"] = r->mAdditionalContents ? r->mAdditionalContents->mContentType : "";
      out.fields["content"] = r->mAdditionalContents ? r->mAdditionalContents->mContent : "";
      return true;
    });
    host.AddCopier([](ImsData& record, HostRecord& out) {
      auto* r = dynamic_cast<PairData<int, int>*>(&record);
      if (!r) return false;
      out.fields["session"] = std::to_string(r->GetValue().first);
      out.fields["code"] = std::to_string(r->GetValue().second);
      return true;
    });
  }

  HarnessHost& host = HarnessHost::Instance();
  resip::Transport* transport = nullptr;
  resip::Transport* tcpTransport = nullptr;
  int sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  zeltest::TempDir dir;
  std::unique_ptr<zeltest::PeerProcess> sipp;
  std::unique_ptr<zeltest::PeerProcess> second;
  std::unique_ptr<zeltest::PeerProcess> proxy;
  int proxyPort = 0;
  int uaCount = 0;
  unsigned int transCount = 90;
};

bool InOrder(const std::vector<int>& seen, const std::vector<int>& wanted) {
  size_t at = 0;
  for (int s : seen)
    if (at < wanted.size() && s == wanted[at]) ++at;
  return at == wanted.size();
}

// Rung, answered and acknowledged; sipp ends the call with a BYE whose Reason reaches the host.
TEST_F(OutgoingCallSippTest, CallIsRungAnsweredAndEndedByThePeerWithItsReason) {
  for (const std::string transType : {"udp", "tcp"}) {
    SCOPED_TRACE(transType);
    RemoveTransports();
    host.Clear();
    sippPort = zeltest::FreeLoopbackPort(SOCK_STREAM);
    ASSERT_GT(sippPort, 0);
    ASSERT_TRUE(StartSipp("call-uas-peer-bye.xml", transType == "tcp")) << sipp->Output();
    const int handle = UserAgent(12, transType);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(MakeCall(handle), 0);
    ExpectSippPassed();
    auto ended = WaitEnded();
    ASSERT_TRUE(ended) << ::testing::PrintToString(StatusNumbers());
    EXPECT_EQ(ended->Int("code"), 5480);
    EXPECT_EQ(ended->Text("reasonText"), "Callee gone");
    EXPECT_TRUE(InOrder(StatusNumbers(), {2, 4, 8, 11}))
        << ::testing::PrintToString(StatusNumbers());
    const std::vector<std::string> lines = SentStartLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("INVITE sip:callee@127.0.0.1:", 0), 0u) << lines.front();
    EXPECT_EQ(lines.back(), "SIP/2.0 200 OK") << "the answer to sipp's BYE";
    const std::string upper = transType == "tcp" ? "TCP" : "UDP";
    for (const std::string& text : Wire())
      if (text.rfind("INVITE ", 0) == 0) {
        EXPECT_NE(text.find("Via: SIP/2.0/" + upper + " "), std::string::npos) << text;
      }
    ExpectWireClean();
  }
}

// Final refusals: acknowledged by the transaction, reported with their status and, for an
// operator that passes it on, the Retry-After.
TEST_F(OutgoingCallSippTest, RefusedCallsAreReportedWithTheirStatusAndRetryAfter) {
  struct Row {
    unsigned mno;
    const char* scenario;
    int status;
    int retryAfter;
  } rows[] = {
      {12, "call-uas-busy.xml", 486, 0},
      {34, "call-uas-unavailable.xml", 503, 30},
      {12, "call-uas-unavailable.xml", 503, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.scenario) + " " + std::to_string(row.mno));
    RemoveTransports();
    host.Clear();
    sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    ASSERT_TRUE(StartSipp(row.scenario)) << sipp->Output();
    const int handle = UserAgent(row.mno);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(MakeCall(handle), 0);
    ExpectSippPassed();
    auto ended = WaitEnded();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->Int("code"), row.status);
    EXPECT_EQ(ended->Int("retryAfter"), row.retryAfter);
    ExpectWireClean();
  }
}

// 422 with a Min-SE above the profile's interval: the call is tried again in the same dialog
// with that interval, answered, and ended by sipp.
TEST_F(OutgoingCallSippTest, IntervalTooBriefIsRedialledWithTheMinimumAndAnswered) {
  ASSERT_GT(sippPort, 0);
  ASSERT_TRUE(StartSipp("call-uas-interval.xml")) << sipp->Output();
  const int handle = UserAgent(12);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(MakeCall(handle), 0);
  ExpectSippPassed();
  auto ended = WaitEnded();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(InOrder(StatusNumbers(), {2, 8, 11})) << ::testing::PrintToString(StatusNumbers());
  int invites = 0;
  for (const std::string& line : SentStartLines()) invites += line.rfind("INVITE ", 0) == 0;
  EXPECT_EQ(invites, 2);
  ExpectWireClean();
}

// Through Kamailio as a record-routing proxy: the call keeps the proxy in its route set for
// the ACK, and the peer's BYE reaches us through it.
TEST_F(OutgoingCallSippTest, CallThroughARecordRoutingProxyKeepsItsRouteSet) {
  if (!zeltest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
  ASSERT_GT(sippPort, 0);
  ASSERT_TRUE(StartSipp("call-uas-peer-bye.xml"));
  ASSERT_TRUE(StartProxy({"sip:callee@127.0.0.1:" + std::to_string(sippPort)}))
      << proxy->Output();
  const int callee = sippPort;
  sippPort = proxyPort;
  const int handle = UserAgent(12);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(MakeCall(handle), 0);
  sippPort = callee;
  ExpectSippPassed();
  auto ended = WaitEnded();
  ASSERT_TRUE(ended) << proxy->Output();
  EXPECT_EQ(ended->Int("code"), 5480);
  EXPECT_TRUE(InOrder(StatusNumbers(), {2, 4, 8, 11})) << ::testing::PrintToString(StatusNumbers());
  const std::string route = "Route: <sip:127.0.0.1:" + std::to_string(proxyPort) + ";lr";
  const auto acks = Logged("ACK");
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_NE(acks[0].find(route), std::string::npos) << acks[0];
  // What reached sipp went through the proxy: its Via is on top.
  for (const std::string& text : Wire())
    if (text.rfind("ACK ", 0) == 0) {
      EXPECT_NE(text.find("Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(proxyPort)),
                std::string::npos)
          << text;
    }
  ExpectWireClean();
}

// The answer's audio cannot start, so we end the call at once: our BYE, like the ACK before
// it, names the proxy's route and reaches the called party through it.
TEST_F(OutgoingCallSippTest, OurByeThroughTheProxyKeepsTheRouteSet) {
  if (!zeltest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
  ASSERT_GT(sippPort, 0);
  ASSERT_TRUE(StartSipp("call-uas-no-audio.xml"));
  ASSERT_TRUE(StartProxy({"sip:callee@127.0.0.1:" + std::to_string(sippPort)}))
      << proxy->Output();
  const int callee = sippPort;
  sippPort = proxyPort;
  const int handle = UserAgent(12);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(MakeCall(handle), 0);
  sippPort = callee;
  ExpectSippPassed();
  const std::string route = "Route: <sip:127.0.0.1:" + std::to_string(proxyPort) + ";lr";
  for (const std::string method : {"ACK", "BYE"}) {
    SCOPED_TRACE(method);
    const auto sent = Logged(method);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(route), std::string::npos) << sent[0];
    int relayed = 0;
    for (const std::string& text : Wire())
      if (text.rfind(method + " ", 0) == 0 &&
          text.find("Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(proxyPort)) != std::string::npos)
        ++relayed;
    EXPECT_EQ(relayed, 1);
  }
  ExpectWireClean();
}

// A fork to two called parties that both answer: the first answer is the call; the second,
// sent as the proxy's CANCEL crossed it, is acknowledged and its dialog ended with BYE, while
// the call goes on until the first party ends it.
TEST_F(OutgoingCallSippTest, ForkedInviteAnsweredTwiceEndsTheLaterDialog) {
  if (!zeltest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
  const int late = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  ASSERT_GT(sippPort, 0);
  ASSERT_GT(late, 0);
  sipp = RunSipp("call-uas-peer-bye.xml", sippPort, "sipp", false, 2000);
  ASSERT_TRUE(sipp);
  second = RunSipp("call-uas-late-fork.xml", late, "late");
  ASSERT_TRUE(second);
  ASSERT_TRUE(StartProxy({"sip:callee@127.0.0.1:" + std::to_string(sippPort),
                          "sip:late@127.0.0.1:" + std::to_string(late)}))
      << proxy->Output();
  const int callee = sippPort;
  sippPort = proxyPort;
  const int handle = UserAgent(12);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(MakeCall(handle), 0);
  sippPort = callee;
  ExpectPassed(*second, "late");
  ExpectSippPassed();
  auto ended = WaitEnded();
  ASSERT_TRUE(ended) << proxy->Output();
  EXPECT_EQ(ended->Int("code"), 5480);
  int connected = 0;
  for (int s : StatusNumbers()) connected += s == 8;
  EXPECT_EQ(connected, 1) << ::testing::PrintToString(StatusNumbers());
  const auto byes = Logged("BYE");
  ASSERT_EQ(byes.size(), 1u);
  EXPECT_NE(byes[0].find("late"), std::string::npos) << byes[0];
  EXPECT_NE(byes[0].find("Route: <sip:127.0.0.1:" + std::to_string(proxyPort) + ";lr"),
            std::string::npos)
      << byes[0];
  ExpectWireClean("sipp");
  ExpectWireClean("late");
}

// A 302 through the proxy: the call follows the Contact to a second called party, which
// answers and ends it.
TEST_F(OutgoingCallSippTest, RedirectIsFollowedToASecondCalledParty) {
  if (!zeltest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
  const int other = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  ASSERT_GT(sippPort, 0);
  ASSERT_GT(other, 0);
  second = RunSipp("call-uas-redirect.xml", sippPort, "moved", false, 300,
                   {"-key", "other_port", std::to_string(other)});
  ASSERT_TRUE(second);
  sipp = RunSipp("call-uas-peer-bye.xml", other, "sipp");
  ASSERT_TRUE(sipp);
  ASSERT_TRUE(StartProxy({})) << proxy->Output();
  const int moved = sippPort;
  sippPort = proxyPort;
  const int handle = UserAgent(12);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(MakeCall(handle, "sip:callee@127.0.0.1:" + std::to_string(moved)), 0);
  ExpectPassed(*second, "moved");
  ExpectSippPassed();
  auto ended = WaitEnded();
  ASSERT_TRUE(ended) << proxy->Output();
  EXPECT_EQ(ended->Int("code"), 5480);
  EXPECT_TRUE(InOrder(StatusNumbers(), {2, 8, 11})) << ::testing::PrintToString(StatusNumbers());
  const auto invites = Logged("INVITE");
  ASSERT_EQ(invites.size(), 2u);
  EXPECT_EQ(invites[1].rfind("INVITE sip:other@127.0.0.1:" + std::to_string(other), 0), 0u)
      << invites[1];
  ExpectWireClean("moved");
  ExpectWireClean("sipp");
}

}  // namespace

// Connected calls against sipp: what the peer does inside the call, the session timer by
// UPDATE with either side refreshing, and our CANCEL crossing the peer's 200. The refresh
// timer runs on the scheduler's clock, which the test moves forward instead of waiting.
class ConnectedCallSippTest : public OutgoingCallSippTest {
 protected:
  void TearDown() override {
    platform::clock::SetTestOffsetMs(0);
    OutgoingCallSippTest::TearDown();
  }

  // What the scheduler has in hand finishes first: a timer armed after the move would count
  // from the new "now" and never fall due.
  static void AdvanceClock(int64_t ms) {
    ASSERT_TRUE(zeltest::Drain());
    platform::clock::SetTestOffsetMs(platform::clock::TestOffsetMs() + ms);
    // Any event wakes the scheduler, which then runs what fell due.
    zeltest::OnScheduler([] {});
  }

  // The session of the call in progress; -1 when none.
  static int ActiveSession() {
    int id = -1;
    zeltest::OnScheduler([&] {
      CallManager* manager = ZelIms::GetInstance()->GetCallManager();
      for (int s = CallManager::kFirstSessionId; s <= CallManager::kLastSessionId; ++s)
        if (manager->GetCallSession(s) && !manager->GetCallSession(s)->isSessionIdle()) id = s;
    });
    return id;
  }

  int EndCall(int session) {
    const unsigned int trans = ++transCount;
    host.Send(trans, new CallEndData(RequestId::REQUEST_END_CALL, session));
    auto answer = host.WaitResponse(trans);
    return answer ? answer->Int("result") : -1;
  }
};

// sipp's UPDATE without and with an offer and an INFO with a DTMF relay body in mixed case,
// each answered 200 in the dialog (with an answer only to the offer); sipp's BYE ends
// the call.
TEST_F(ConnectedCallSippTest, PeerRequestsInTheCallAreAnswered) {
  ASSERT_GT(sippPort, 0);
  ASSERT_TRUE(StartSipp("call-uas-in-call.xml")) << sipp->Output();
  const int handle = UserAgent(12);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(MakeCall(handle), 0);
  ExpectSippPassed();
  auto ended = WaitEnded();
  ASSERT_TRUE(ended) << ::testing::PrintToString(StatusNumbers());
  EXPECT_TRUE(platform::logring::Contains("duration=160"));
  EXPECT_FALSE(platform::logring::Contains("Signal= 5"));
  int answers = 0;
  for (const std::string& line : SentStartLines()) answers += line == "SIP/2.0 200 OK";
  EXPECT_EQ(answers, 4) << "UPDATE, UPDATE, INFO and BYE";
  ExpectWireClean();
}

// The peer's UPDATE makes us the refresher of a 90 s session: half of it later our UPDATE
// refresh reaches sipp, then the host ends the call with BYE.
TEST_F(ConnectedCallSippTest, DeviceRefreshesTheSessionByUpdate) {
  ASSERT_GT(sippPort, 0);
  ASSERT_TRUE(StartSipp("call-uas-refreshed-by-device.xml")) << sipp->Output();
  const int handle = UserAgent(12);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(MakeCall(handle), 0);
  // The 200 without Session-Expires keeps our own interval; the peer's UPDATE then sets 90 s
  // with us refreshing. Its timer is logged once posted: the clock moves after that.
  ASSERT_TRUE(platform::logring::WaitForLine("sessionInterval(90) isRefresher(true)", kArrives));
  ASSERT_TRUE(platform::logring::WaitForLine(") in 45 s", kArrives));
  AdvanceClock(46000);
  ASSERT_TRUE(platform::logring::WaitForLine("REFRESHING to CONNECTED", kArrives));
  const int session = ActiveSession();
  ASSERT_GT(session, 0);
  EXPECT_EQ(EndCall(session), 0);
  ExpectSippPassed();
  ASSERT_TRUE(WaitEnded());
  ExpectWireClean();
}

// The peer takes the refresher role and never refreshes: when the margin runs out we end the
// call with BYE and the operator's Reason.
TEST_F(ConnectedCallSippTest, PeerThatStopsRefreshingIsReleasedWithTheOperatorsReason) {
  ASSERT_GT(sippPort, 0);
  ASSERT_TRUE(StartSipp("call-uas-stops-refreshing.xml")) << sipp->Output();
  const int handle = UserAgent(54);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(MakeCall(handle), 0);
  ASSERT_TRUE(platform::logring::WaitForLine(") in 60 s", kArrives));
  ASSERT_TRUE(platform::logring::Contains("sessionInterval(90) isRefresher(false)"));
  AdvanceClock(61000);
  ExpectSippPassed();
  auto ended = WaitEnded();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->Int("code"), 0);
  ExpectWireClean();
}

// The host ends the ringing call while sipp's 200 is on its way: the 200 is acknowledged and
// the call it opened ended with BYE; the host hears the end once the BYE is answered.
TEST_F(ConnectedCallSippTest, OurCancelCrossingThePeersAnswerIsFollowedByBye) {
  ASSERT_GT(sippPort, 0);
  ASSERT_TRUE(StartSipp("call-uas-cancel-crossed.xml")) << sipp->Output();
  const int handle = UserAgent(12);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(MakeCall(handle), 0);
  ASSERT_TRUE(zeltest::WaitUntil([&] { return InOrder(StatusNumbers(), {4}); }, kArrives))
      << "ringing";
  const int session = ActiveSession();
  ASSERT_GT(session, 0);
  EXPECT_EQ(EndCall(session), 0);
  ExpectSippPassed();
  ASSERT_TRUE(WaitEnded());
  std::vector<std::string> methods;
  for (const std::string& line : SentStartLines()) methods.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(methods, (std::vector<std::string>{"INVITE", "CANCEL", "ACK", "BYE"}));
  ExpectWireClean();
}

// A connected call with baresip (auto-answering) through Kamailio: answered, refreshed by our
// re-INVITE, and ended by us, then a second call ended by baresip as it quits. What reached us
// through the proxy decodes in tshark without warnings (our own side's bytes are checked in the
// sipp runs above: the host's copy of a sent message precedes the Via the stack completes).
TEST_F(ConnectedCallSippTest, CallWithBaresipThroughKamailioIsRefreshedAndEndedFromEachSide) {
  if (!zeltest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
  if (!zeltest::HaveProgram("baresip")) GTEST_SKIP() << "baresip is not installed";
  const int peerPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  ASSERT_GT(peerPort, 0);
  const std::string target = "sip:peer@127.0.0.1:" + std::to_string(peerPort);
  ASSERT_TRUE(StartProxy({target})) << proxy->Output();
  sippPort = proxyPort;
  const int handle = UserAgent(12);
  ASSERT_GT(handle, 0);
  for (const bool weEnd : {true, false}) {
    SCOPED_TRACE(weEnd ? "we end the call" : "baresip ends the call");
    host.Clear();
    platform::logring::Clear();
    auto baresip = std::make_unique<sdptest::BaresipPeer>();
    ASSERT_TRUE(baresip->Start(peerPort)) << baresip->Log();
    ASSERT_EQ(MakeCall(handle, target), 0);
    ASSERT_TRUE(zeltest::WaitUntil([&] { return InOrder(StatusNumbers(), {8}); }, kArrives))
        << ::testing::PrintToString(StatusNumbers()) << baresip->Log();
    const int session = ActiveSession();
    ASSERT_GT(session, 0);
    // Our refresh by re-INVITE, 45 s into a 90 s session (the clock moves instead).
    bool armed = false;
    ASSERT_TRUE(zeltest::OnScheduler([&] {
      CallSession* s = ZelIms::GetInstance()->GetCallManager()->GetCallSession(session);
      if (!s || s->isSessionIdle()) return;
      s->mRefreshUpdate = false;
      s->StartRefreshTimer(90, true);
      armed = true;
    }));
    ASSERT_TRUE(armed) << "the call ended before its refresh";
    AdvanceClock(46000);
    ASSERT_TRUE(platform::logring::WaitForLine("WAIT_UAC_MODIFY to CONNECTED", kArrives))
        << baresip->Log();
    if (weEnd) {
      EXPECT_EQ(EndCall(session), 0);
    } else {
      baresip.reset();  // quitting, baresip ends its call with BYE
    }
    auto ended = WaitEnded();
    ASSERT_TRUE(ended) << ::testing::PrintToString(StatusNumbers());
    baresip.reset();
    std::vector<std::string> methods;
    std::vector<std::string> wire;
    for (auto& n : host.Notifications()) {
      if (n.id != 10003) continue;
      const std::string text = n.Text("message");
      if (n.Int("direction") == SipMessageData::SIP_RECEIVED) wire.push_back(text);
      if (n.Int("direction") == SipMessageData::SIP_SENT && text.rfind("SIP/2.0", 0) != 0)
        methods.push_back(text.substr(0, text.find(' ')));
    }
    const std::vector<std::string> expected =
        weEnd ? std::vector<std::string>{"INVITE", "ACK", "INVITE", "ACK", "BYE"}
              : std::vector<std::string>{"INVITE", "ACK", "INVITE", "ACK"};
    EXPECT_EQ(methods, expected);
    ASSERT_FALSE(wire.empty());
    for (const std::string& text : wire) siplint::ExpectParsesBack(text);
    siplint::ExpectTsharkClean(wire);
    platform::clock::SetTestOffsetMs(0);
  }
}

// baresip dials the device through Kamailio, which record-routes the call: the host rings
// and answers it, and the call ends once by our BYE along the route set and once by
// baresip's as it quits. Every request reached us through the proxy and got its answer; what
// the proxy relayed to us decodes in tshark without warnings.
TEST_F(ConnectedCallSippTest, BaresipCallsInThroughKamailioAndEitherSideHangsUp) {
  if (!zeltest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
  if (!zeltest::HaveProgram("baresip")) GTEST_SKIP() << "baresip is not installed";
  const int handle = UserAgent(12);
  ASSERT_GT(handle, 0);
  ASSERT_NE(transport, nullptr);
  const std::string device = "sip:user@127.0.0.1:" + std::to_string(transport->port());
  ASSERT_TRUE(StartProxy({device})) << proxy->Output();
  ASSERT_TRUE(OnProfile(handle, [&](ImsUserProfile& p) {
    p.mSServerPort = static_cast<unsigned>(proxyPort);
    p.mSupport183ForIr92v9Precondition = false;
  }));
  for (const bool weEnd : {true, false}) {
    SCOPED_TRACE(weEnd ? "we end the call" : "baresip ends the call");
    host.Clear();
    auto baresip = std::make_unique<sdptest::BaresipPeer>();
    // Media addresses on loopback too.
    ASSERT_TRUE(baresip->Start(0, {"net_interface\t\t127.0.0.1"}, "",
                               {"/dial sip:user@127.0.0.1:" + std::to_string(proxyPort)}))
        << baresip->Log();
    int session = -1;
    ASSERT_TRUE(zeltest::WaitUntil([&] { return (session = ActiveSession()) > 0; }, kArrives))
        << baresip->Log();
    for (ImsData* request :
         {static_cast<ImsData*>(new CallSessionId(218, session)),
          static_cast<ImsData*>(new CallAcceptData(205, session, 1))}) {
      const unsigned int trans = ++transCount;
      host.Send(trans, request);
      auto answer = host.WaitResponse(trans);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->Int("result"), 0);
    }
    ASSERT_TRUE(zeltest::WaitUntil([&] { return InOrder(StatusNumbers(), {8}); }, kArrives))
        << ::testing::PrintToString(StatusNumbers()) << baresip->Log();
    // baresip heard the answer too.
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] { return baresip->Log().find("established") != std::string::npos; }, kArrives))
        << baresip->Log();
    if (weEnd) {
      EXPECT_EQ(EndCall(session), 0);
    } else {
      baresip.reset();  // quitting, baresip ends its call with BYE
    }
    auto ended = WaitEnded();
    ASSERT_TRUE(ended) << ::testing::PrintToString(StatusNumbers());
    if (baresip) {
      EXPECT_TRUE(zeltest::WaitUntil(
          [&] { return baresip->Log().find("session closed") != std::string::npos; }, kArrives))
          << baresip->Log();
    }
    baresip.reset();
    std::vector<std::string> received;
    std::vector<std::string> wire;
    for (auto& n : host.Notifications()) {
      if (n.id != 10003 || n.Int("direction") != SipMessageData::SIP_RECEIVED) continue;
      const std::string text = n.Text("message");
      wire.push_back(text);
      if (text.rfind("SIP/2.0", 0) != 0) received.push_back(text.substr(0, text.find(' ')));
      if (text.rfind("INVITE ", 0) == 0) {
        EXPECT_NE(text.find("\r\nc=IN IP4 127.0.0.1\r\n"), std::string::npos) << text;
      }
    }
    const std::vector<std::string> expected =
        weEnd ? std::vector<std::string>{"INVITE", "ACK"}
              : std::vector<std::string>{"INVITE", "ACK", "BYE"};
    EXPECT_EQ(received, expected);
    // Our BYE went through the proxy: its Record-Route became our route set.
    if (weEnd) {
      bool routed = false;
      for (const std::string& bye : Logged("BYE"))
        routed = routed || bye.find("Route: <sip:127.0.0.1:" + std::to_string(proxyPort)) !=
                               std::string::npos;
      EXPECT_TRUE(routed) << ::testing::PrintToString(Logged("BYE"));
    }
    ASSERT_FALSE(wire.empty());
    for (const std::string& text : wire) siplint::ExpectParsesBack(text);
    siplint::ExpectTsharkClean(wire);
  }
}

// A call with preconditions: reliable 183 with RSeq, PRACK with RAck; the leg waits for its
// voice bearer, which the modem then reports up, and the UPDATE reports our resources; 180
// and a 200 without SDP that the 183's answer covers. With a 491 to the first UPDATE it is
// sent again after the back-off. sipp ends the call.
TEST_F(OutgoingCallSippTest, PreconditionCallWithPrackUpdateAndGlareRetry) {
  for (const std::string scenario : {"call-uas-precondition.xml", "call-uas-update-glare.xml"}) {
    SCOPED_TRACE(scenario);
    RemoveTransports();
    host.Clear();
    sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    ASSERT_TRUE(StartSipp(scenario)) << sipp->Output();
    const int handle = UserAgent(12);
    ASSERT_GT(handle, 0);
    std::string pdn;
    ASSERT_TRUE(OnProfile(handle, [&](ImsUserProfile& p) {
      p.mSupportPrecondition = true;
      p.mPrecondInitialSendrecv = true;
      // The bearer wait outlasts the test's bearer report, however loaded the machine.
      p.mDbrTimer = 60000;
      pdn = p.mPdn;
    }));
    ASSERT_EQ(MakeCall(handle), 0);
    // The leg waits for local resources once the PRACK is answered.
    CallSession* session = nullptr;
    auto waitingQos = [&] {
      bool waiting = false;
      zeltest::OnScheduler([&] {
        CallManager* manager = ZelIms::GetInstance()->GetCallManager();
        for (int id : {7, 8, 9}) {
          CallSession* s = manager->GetCallSession(id);
          if (s && !s->mUacList.empty() && s->mUacList.front()->mState == UAC_WAIT_QOS) {
            session = s;
            waiting = true;
          }
        }
      });
      return waiting;
    };
    ASSERT_TRUE(zeltest::WaitUntil(waitingQos, kArrives));
    zeltest::OnScheduler([&] {
      DedicatedBearerData bearer;
      bearer.mBearerId = 5;
      bearer.mPdnType = pdn;
      bearer.mQci = 1;
      bearer.mState = 1;
      session->OnDedicatedBearer(&bearer);
    });
    ExpectSippPassed();
    auto ended = WaitEnded();
    ASSERT_TRUE(ended) << ::testing::PrintToString(StatusNumbers());
    EXPECT_TRUE(InOrder(StatusNumbers(), {2, 8, 11})) << ::testing::PrintToString(StatusNumbers());
    std::vector<std::string> methods;
    for (const std::string& line : SentStartLines()) methods.push_back(line.substr(0, line.find(' ')));
    const bool glare = std::string(scenario).find("glare") != std::string::npos;
    std::vector<std::string> wanted = {"INVITE", "PRACK", "UPDATE"};
    if (glare) wanted.push_back("UPDATE");
    for (const char* m : {"ACK", "SIP/2.0"}) wanted.push_back(m);
    EXPECT_EQ(methods, wanted);
    ExpectWireClean();
  }
}

// A 200 without SDP and no earlier answer: acknowledged, then ended by our BYE; the host hears
// the call end.
TEST_F(OutgoingCallSippTest, TwoHundredWithoutAnAnswerIsAcknowledgedAndEnded) {
  ASSERT_TRUE(StartSipp("call-uas-no-answer.xml")) << sipp->Output();
  const int handle = UserAgent(12);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(MakeCall(handle), 0);
  ExpectSippPassed();
  auto ended = WaitEnded();
  ASSERT_TRUE(ended) << ::testing::PrintToString(StatusNumbers());
  EXPECT_EQ(ended->Int("code"), 0);
  int byes = 0;
  for (const std::string& text : Wire()) {
    if (text.rfind("BYE ", 0) != 0) continue;
    ++byes;
    EXPECT_EQ(text.find("Reason:"), std::string::npos) << text;
  }
  EXPECT_GE(byes, 1);
  ExpectWireClean();
}

// 380 and 504 with IMS XML from the P-CSCF: the host hears the failure with the body; a 504
// whose P-Asserted-Identity is not the registration's Path is a plain 504.
TEST_F(OutgoingCallSippTest, RefusalsWithImsXmlReachTheHostWithTheirBody) {
  struct Row {
    const char* code;
    const char* pai;
    bool body;
  } rows[] = {{"380", "sip:pcscf.ims.example.net", true},
              {"504", "sip:pcscf.ims.example.net", true},
              {"504", "sip:other.example.org", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.code) + " " + row.pai);
    RemoveTransports();
    host.Clear();
    sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    sipp = RunSipp(std::string("call-uas-ims-") + row.code + ".xml", sippPort, "sipp", false, 300,
                   {"-key", "pai", row.pai});
    ASSERT_TRUE(sipp);
    const int handle = UserAgent(12);
    ASSERT_GT(handle, 0);
    ASSERT_TRUE(OnProfile(handle, [](ImsUserProfile& p) {
      p.mPath.clear();
      p.mPath.push_back(resip::NameAddr("<sip:pcscf.ims.example.net;lr>"));
    }));
    ASSERT_EQ(MakeCall(handle), 0);
    ExpectSippPassed();
    auto ended = WaitEnded();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->Int("code"), std::stoi(row.code));
    EXPECT_EQ(ended->Text("contentType"), row.body ? "application/3gpp-ims+xml" : "");
    EXPECT_EQ(ended->Text("content").find("alternative-service") != std::string::npos, row.body);
    ExpectWireClean();
  }
}

// baresip auto-answers a plain call: answered, acknowledged and connected, then ended by the
// host with our BYE in the dialog baresip's 200 opened.
TEST_F(OutgoingCallSippTest, BaresipAnswersAPlainCallThatTheHostEnds) {
  if (!zeltest::HaveProgram("baresip")) GTEST_SKIP() << "baresip is not installed";
  sdptest::BaresipPeer peer;
  ASSERT_TRUE(peer.Start(0)) << peer.Log();
  sippPort = peer.Port();
  const int handle = UserAgent(12);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(MakeCall(handle, "sip:peer@127.0.0.1:" + std::to_string(peer.Port())), 0);
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] {
        for (int s : StatusNumbers())
          if (s == 8) return true;
        return false;
      },
      kArrives))
      << ::testing::PrintToString(StatusNumbers()) << peer.Log();
  int sessionId = -1;
  zeltest::OnScheduler([&] {
    CallManager* manager = ZelIms::GetInstance()->GetCallManager();
    for (int id : {7, 8, 9})
      if (manager->GetCallSession(id) && manager->GetCallSession(id)->GetState() == CONNECTED)
        sessionId = id;
  });
  ASSERT_NE(sessionId, -1);
  const unsigned int trans = ++transCount;
  host.Send(trans, new CallEndData(202, sessionId));
  ASSERT_TRUE(host.WaitResponse(trans));
  // Our BYE goes to the Contact of baresip's 200 and is answered.
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] {
        const std::string log = peer.Log();
        return log.find("SIP/2.0 200 OK") != std::string::npos &&
               log.find("CSeq: 2 BYE") != std::string::npos;
      },
      kArrives))
      << peer.Log();
  EXPECT_EQ(Logged("ACK").size(), 1u);
  const auto byes = Logged("BYE");
  ASSERT_EQ(byes.size(), 1u);
  EXPECT_EQ(byes[0].rfind("BYE sip:peer-", 0), 0u) << byes[0];
}

// Two early dialogs of one INVITE for operator 3: the ringing dialog A is closed with a BYE
// (Reason USER 108) when dialog B's 183 arrives; B's 200 is acknowledged in B, and B ends the
// call.
TEST_F(OutgoingCallSippTest, SecondEarlyDialogClosesTheFirstForOperatorThree) {
  ASSERT_TRUE(StartSipp("call-uas-two-early-dialogs.xml")) << sipp->Output();
  const int handle = UserAgent(3);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(MakeCall(handle), 0);
  ExpectSippPassed();
  ASSERT_TRUE(WaitEnded()) << ::testing::PrintToString(StatusNumbers());
  EXPECT_TRUE(InOrder(StatusNumbers(), {2, 4, 2, 8, 11}))
      << ::testing::PrintToString(StatusNumbers());
  const auto byes = Logged("BYE");
  ASSERT_EQ(byes.size(), 1u);
  EXPECT_EQ(byes[0].rfind("BYE sip:forka@", 0), 0u) << byes[0];
  EXPECT_NE(byes[0].find("New Dialog Established"), std::string::npos) << byes[0];
  const auto acks = Logged("ACK");
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].rfind("ACK sip:callee@", 0), 0u) << acks[0];
  ExpectWireClean();
}

// Modifications of a connected call against sipp: our hold and resume re-INVITEs and their
// answers, the retry after 491, crossing re-INVITEs, the peer's hold and an INFO of a USSD
// session. The 491 retry timer runs on the scheduler's clock, moved forward by the test.
class ModifyCallSippTest : public ConnectedCallSippTest {
 protected:
  void SetUp() override {
    ConnectedCallSippTest::SetUp();
    zeltest::OnScheduler([&] { mRandom = CallSession::sReinviteRandom; });
  }
  void TearDown() override {
    if (mRandom) zeltest::OnScheduler([&] { CallSession::sReinviteRandom = mRandom; });
    ConnectedCallSippTest::TearDown();
  }
  int (*mRandom)() = nullptr;

  // The call to sipp up to its connection; its session, or -1.
  int ConnectedSession(unsigned mno = 12) {
    const int handle = UserAgent(mno);
    if (handle <= 0 || MakeCall(handle) != 0) return -1;
    if (!zeltest::WaitUntil([&] { return InOrder(StatusNumbers(), {8}); }, kArrives)) return -1;
    return ActiveSession();
  }

  // A host request and its one answer's result (-1: none in time).
  int AskResult(ImsData* record) {
    const unsigned int trans = ++transCount;
    host.Send(trans, record);
    auto answer = host.WaitResponse(trans, kArrives);
    zeltest::Drain();
    EXPECT_LE(host.ResponseCount(trans), 1u) << "answered more than once";
    return answer ? answer->Int("result") : -1;
  }

  std::vector<HostRecord> Reports(int status) {
    std::vector<HostRecord> out;
    for (auto& s : Statuses())
      if (s.Int("status") == status) out.push_back(s);
    return out;
  }
};

// Hold answered recvonly and resume answered sendrecv: each request answered success once.
TEST_F(ModifyCallSippTest, HoldAndResumeAreAnsweredByThePeer) {
  ASSERT_GT(sippPort, 0);
  ASSERT_TRUE(StartSipp("call-uas-hold.xml"));
  const int session = ConnectedSession();
  ASSERT_GT(session, 0);
  EXPECT_EQ(AskResult(new CallHold(RequestId::REQUEST_HOLD_CALL, session)), 0);
  EXPECT_EQ(AskResult(new CallResume(RequestId::REQUEST_RESUME_CALL, session)), 0);
  ExpectSippPassed();
  ASSERT_TRUE(WaitEnded());
  EXPECT_EQ(Logged("ACK").size(), 3u) << "the call's and each re-INVITE's";
  ExpectWireClean();
}

// A refused hold and a refused resume: each host request fails once and each refusal is
// reported with its code; the call stays up until sipp ends it.
TEST_F(ModifyCallSippTest, RefusedHoldAndResumeAreReportedAndTheCallStays) {
  ASSERT_GT(sippPort, 0);
  ASSERT_TRUE(StartSipp("call-uas-hold-refused.xml"));
  const int session = ConnectedSession();
  ASSERT_GT(session, 0);
  EXPECT_EQ(AskResult(new CallHold(RequestId::REQUEST_HOLD_CALL, session)), 1);
  EXPECT_EQ(AskResult(new CallResume(RequestId::REQUEST_RESUME_CALL, session)), 1);
  const auto reports = Reports(14);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].Int("code"), 408);
  EXPECT_EQ(reports[1].Int("code"), 486);
  ExpectSippPassed();
  ASSERT_TRUE(WaitEnded());
  ExpectWireClean();
}

// 481 to the hold: the dialog is gone, the call ends with our BYE.
TEST_F(ModifyCallSippTest, HoldAnswered481EndsTheCall) {
  ASSERT_GT(sippPort, 0);
  ASSERT_TRUE(StartSipp("call-uas-hold-481.xml"));
  const int session = ConnectedSession();
  ASSERT_GT(session, 0);
  EXPECT_EQ(AskResult(new CallHold(RequestId::REQUEST_HOLD_CALL, session)), 1);
  ExpectSippPassed();
  ASSERT_TRUE(WaitEnded());
  EXPECT_EQ(Logged("BYE").size(), 1u);
  ExpectWireClean();
}

// 491 to the hold: the retry goes out when its delay (2.1 s to 4 s on our own call) has run on
// the scheduler's clock, and its 2xx answers the host once.
TEST_F(ModifyCallSippTest, HoldAnswered491IsRetriedAfterItsDelay) {
  ASSERT_GT(sippPort, 0);
  zeltest::OnScheduler([] { CallSession::sReinviteRandom = [] { return 190; }; });
  ASSERT_TRUE(StartSipp("call-uas-hold-491.xml"));
  const int session = ConnectedSession();
  ASSERT_GT(session, 0);
  const unsigned int trans = ++transCount;
  host.Send(trans, new CallHold(RequestId::REQUEST_HOLD_CALL, session));
  ASSERT_TRUE(platform::logring::WaitForLine("REINVITE interval: 4000(ms)", kArrives));
  EXPECT_EQ(Logged("INVITE").size(), 2u) << "the call's and the hold's, no retry yet";
  EXPECT_EQ(host.ResponseCount(trans), 0u);
  AdvanceClock(3990);
  EXPECT_EQ(Logged("INVITE").size(), 2u) << "not before its delay";
  AdvanceClock(20);
  auto answer = host.WaitResponse(trans, kArrives);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("result"), 0);
  EXPECT_EQ(Logged("INVITE").size(), 3u);
  ExpectSippPassed();
  ASSERT_TRUE(WaitEnded());
  EXPECT_EQ(host.ResponseCount(trans), 1u);
  ExpectWireClean();
}

// sipp's re-INVITE crossing our hold is refused 491; our hold then completes.
TEST_F(ModifyCallSippTest, CrossingReInviteIsRefused491) {
  ASSERT_GT(sippPort, 0);
  ASSERT_TRUE(StartSipp("call-uas-reinvite-glare.xml"));
  const int session = ConnectedSession();
  ASSERT_GT(session, 0);
  EXPECT_EQ(AskResult(new CallHold(RequestId::REQUEST_HOLD_CALL, session)), 0);
  ExpectSippPassed();
  ASSERT_TRUE(WaitEnded());
  int refusals = 0;
  for (const std::string& line : SentStartLines()) refusals += line.rfind("SIP/2.0 491", 0) == 0;
  EXPECT_EQ(refusals, 1);
  ExpectWireClean();
}

// sipp holds the call: its re-INVITE is answered recvonly, acknowledged, and the call is
// connected again.
TEST_F(ModifyCallSippTest, PeerHoldIsAnsweredAndTheCallConnectedAgain) {
  ASSERT_GT(sippPort, 0);
  ASSERT_TRUE(StartSipp("call-uas-peer-hold.xml"));
  const int session = ConnectedSession();
  ASSERT_GT(session, 0);
  ASSERT_TRUE(platform::logring::WaitForLine("WAIT_UAS_MODIFY to CONNECTED", kArrives));
  ExpectSippPassed();
  ASSERT_TRUE(WaitEnded());
  ExpectWireClean();
}

// An INFO with a USSD body in the call: sipp answers it and the host's request is answered once.
TEST_F(ModifyCallSippTest, UssdInfoIsAnsweredOnce) {
  ASSERT_GT(sippPort, 0);
  ASSERT_TRUE(StartSipp("call-uas-ussd-info.xml"));
  const int session = ConnectedSession();
  ASSERT_GT(session, 0);
  auto body = std::make_unique<AdditionalContents>(
      "application/vnd.3gpp.ussd+xml",
      "<?xml version=\"1.0\"?><ussd-data><language>en</language><ussd-string>*100#</ussd-string>"
      "</ussd-data>");
  EXPECT_EQ(AskResult(new CallSendInfo(RequestId::REQUEST_SEND_INFO, 0, session, 12, 0,
                                       std::move(body))),
            0);
  ExpectSippPassed();
  ASSERT_TRUE(WaitEnded());
  ExpectWireClean();
}

namespace {

// What the modem engine's stand-in was asked for the call's voice channel, in order.
std::vector<std::string> ModemSteps() {
  std::vector<std::string> out;
  for (const auto& call : GetDromoAudioEngineClient()->Calls()) {
    if (call.op == "KVO_StartFDSR") out.push_back("start " + std::to_string(call.Int(1)));
    if (call.op == "KVO_DeleteChannel") out.push_back("delete");
  }
  return out;
}

// The network plays early media on one early dialog, then on a second one (another To tag),
// which rings and answers: the early channel follows the second dialog and gives way to the
// answered call's media; the host hears 183, early media, again for the second dialog, then
// the active call and its end.
TEST_F(OutgoingCallSippTest, EarlyMediaFollowsTheSecondEarlyDialogUntilTheAnswer) {
  ASSERT_TRUE(StartSipp("call-uas-early-media.xml")) << sipp->Output();
  const int handle = UserAgent(7);
  ASSERT_GT(handle, 0);
  ASSERT_TRUE(OnProfile(handle, [](ImsUserProfile& p) { p.mUsePemHeader = true; }));
  GetDromoAudioEngineClient()->ClearCalls();
  ASSERT_EQ(MakeCall(handle), 0);
  ExpectSippPassed();
  ASSERT_TRUE(WaitEnded()) << ::testing::PrintToString(StatusNumbers());
  EXPECT_TRUE(InOrder(StatusNumbers(), {15, 12, 15, 12, 8, 11}))
      << ::testing::PrintToString(StatusNumbers());
  const auto steps = ModemSteps();
  EXPECT_TRUE(steps.size() >= 4 && steps[0] == "start 3" && steps[1] == "delete" &&
              steps[2] == "start 3")
      << ::testing::PrintToString(steps);
  const auto acks = Logged("ACK");
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_NE(acks[0].find("calleeb"), std::string::npos) << acks[0];
  ExpectWireClean();
}

// A connected call whose voice engine reports RTP inactivity: the BYE that ends it carries
// the carrier's Reason, which sipp checks and tshark decodes.
TEST_F(OutgoingCallSippTest, RtpInactivityEndsTheCallWithTheCarriersReason) {
  struct Row {
    unsigned mno;
    const char* reason;
  } rows[] = {
      {2, "Reason: SIP;cause=408;text=\"RTP Timeout\""},
      {4, "Reason: RTP;cause=102;text=\"RTP timeout\";fc=9563"},
      {7, "Reason: SIP;text=\"RTP timeout\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mno);
    sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    host.Clear();
    const std::string name = "timeout" + std::to_string(row.mno);
    sipp = RunSipp("call-uas-rtp-timeout.xml", sippPort, name);
    ASSERT_TRUE(sipp);
    const int handle = UserAgent(row.mno);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(MakeCall(handle), 0);
    int channel = -1;
    ASSERT_TRUE(zeltest::WaitUntil([&] {
      zeltest::OnScheduler([&] {
        CallManager* manager = ZelIms::GetInstance()->GetCallManager();
        for (int s = CallManager::kFirstSessionId; s <= CallManager::kLastSessionId; ++s) {
          CallSession* session = manager->GetCallSession(s);
          if (session && session->GetState() == CONNECTED) {
            channel = session->GetAudioChannel();
            // The answered call's window in which inactivity is ignored ends now.
            RemoveEventMessage(session, CallSession::EVENT_IGNORE_RTP_TIMEOUT_TIMER);
            session->mIgnoreRtpTimeout = false;
            session->mRcvingMedia = 0x01;
          }
        }
      });
      return channel >= 0;
    }));
    ASSERT_TRUE(GetDromoAudioEngineClient()->RaiseMediaEvent(channel, 28, {}));
    ExpectPassed(*sipp, name);
    auto ended = WaitEnded();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->Text("reasonText"), "RTP Timeout");
    const auto byes = Logged("BYE");
    ASSERT_EQ(byes.size(), 1u);
    EXPECT_NE(byes[0].find(row.reason), std::string::npos) << byes[0];
    ExpectWireClean(name);
    sipp.reset();
    RemoveTransports();
  }
}

}  // namespace

// The device transfers its connected call: sipp as the transferee takes the REFER, accepts it
// and reports the referred call's progress in sipfrag NOTIFYs, each answered 200 and told to the
// host; the final one returns the call to CONNECTED, and sipp's BYE ends it.
TEST_F(ConnectedCallSippTest, TransfereeAcceptsOurReferAndReportsItsProgress) {
  ASSERT_TRUE(StartSipp("call-uas-transferee.xml")) << sipp->Output();
  const int handle = UserAgent(12);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(MakeCall(handle), 0);
  int session = -1;
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] {
        for (auto& s : Statuses())
          if (s.Int("status") == 8) session = s.Int("session");  // connected
        return session > 0;
      },
      kArrives))
      << ::testing::PrintToString(StatusNumbers());
  const unsigned int trans = ++transCount;
  host.Send(trans, new CallTransferData(RequestId::REQUEST_TRANSFER_CALL, handle, session, "",
                                        "sip:target@ims.example.net"));
  auto answer = host.WaitResponse(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("result"), 0);
  ExpectSippPassed();
  ASSERT_TRUE(WaitEnded());
  std::vector<int> codes;
  for (auto& n : host.Notifications())
    if (n.id == 10009) codes.push_back(n.Int("code"));
  EXPECT_EQ(codes, (std::vector<int>{100, 180, 200}));
  int answers = 0;
  for (const std::string& line : SentStartLines()) answers += line == "SIP/2.0 200 OK";
  EXPECT_EQ(answers, 4) << "three NOTIFYs and the BYE";
  const std::vector<std::string> refers = Logged("REFER");
  ASSERT_EQ(refers.size(), 1u);
  EXPECT_NE(refers[0].find("Referred-By: <sip:caller"), std::string::npos) << refers[0];
  ExpectWireClean();
}

// The pull: the host names a dialog of another device and the INVITE that takes it over
// reaches sipp with Replaces; sipp answers it as any call and ends it.
TEST_F(OutgoingCallSippTest, PullInviteCarriesReplacesToThePeer) {
  ASSERT_TRUE(StartSipp("call-uas-peer-bye.xml")) << sipp->Output();
  const int handle = UserAgent(12);
  ASSERT_GT(handle, 0);
  const std::string target = "sip:callee@127.0.0.1:" + std::to_string(sippPort);
  const unsigned int trans = ++transCount;
  host.Send(trans, new CallPullingRequest(RequestId::REQUEST_PULLING_CALL, handle, target, target,
                                          "", 1, 4, 0, false, "pulled-call@10.0.0.7", "ft77",
                                          "tt88", ""));
  auto answer = host.WaitResponse(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("result"), 0);
  ExpectSippPassed();
  ASSERT_TRUE(WaitEnded());
  const std::vector<std::string> invites = Logged("INVITE");
  ASSERT_EQ(invites.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(invites[0], m, std::regex("\r\nReplaces: ([^\r]*)")))
      << invites[0];
  EXPECT_NE(m[1].str().find("pulled-call@10.0.0.7"), std::string::npos) << m[1];
  EXPECT_NE(m[1].str().find("to-tag=tt88"), std::string::npos) << m[1];
  EXPECT_NE(m[1].str().find("from-tag=ft77"), std::string::npos) << m[1];
  ExpectWireClean();
}

// Conferences with sipp as the focus: the INVITE to the factory, the conference subscription
// in the call's dialog and the REFER that brings a party in, and the host's conference reports.
class ConferenceSippTest : public OutgoingCallSippTest {
 protected:
  void SetUp() override {
    OutgoingCallSippTest::SetUp();
    static bool added = false;
    if (added) return;
    added = true;
    host.AddCopier([](ImsData& record, HostRecord& out) {
      auto* r = dynamic_cast<ConfCallStatus*>(&record);
      if (!r) return false;
      out.fields["session"] = std::to_string(r->mSessionId);
      std::string text = std::to_string(r->mEvent) + ":";
      for (const ConfParticipant& p : r->mParticipants)
        text += p.mUri + "|" + std::to_string(p.mStatus) + ";";
      out.fields["report"] = text;
      return true;
    });
  }

  // The host asks the factory for a list conference with bob, subscribing to its state.
  int MakeConference(int handle, std::string factory = "") {
    if (factory.empty()) factory = "sip:conf-factory@127.0.0.1:" + std::to_string(sippPort);
    const unsigned int trans = ++transCount;
    host.Send(trans, new ConfCallSetupData(209, handle, factory, 1, 1, "only_subscribe", "", "",
                                           "", "", "", {}, {"sip:bob@127.0.0.1"}, {}));
    auto answer = host.WaitResponse(trans);
    return answer ? answer->Int("result") : -1;
  }

  // The conference reports in order, every one counted: a party is reported added once.
  std::vector<std::string> Reports() {
    std::vector<std::string> out;
    for (auto& n : host.Notifications())
      if (n.id == 10006) out.push_back(n.Text("session") + " " + n.Text("report"));
    return out;
  }
  int SentCount(const std::string& method) {
    int n = 0;
    for (const std::string& line : SentStartLines()) n += line.rfind(method + " ", 0) == 0;
    return n;
  }

  void TearDown() override {
    if (third && third->Running()) third->Stop();
    OutgoingCallSippTest::TearDown();
  }

  // A third sipp, for a second merged call beside the focus.
  std::unique_ptr<zeltest::PeerProcess> third;
};

// The focus answers with isfocus, accepts the subscription and the REFER, and reports bob
// joined, on hold, and the conference deleted: the host hears bob added, then updated twice;
// the deleted document is followed by our un-SUBSCRIBE, and the focus's BYE ends the call.
// Once straight to the focus, once through Kamailio as a record-routing proxy, which every
// request of the conference's dialog then passes both ways.
TEST_F(ConferenceSippTest, FocusReportsTheParticipantsInConferenceInfo) {
  for (bool proxied : {false, true}) {
    SCOPED_TRACE(proxied ? "through the proxy" : "straight");
    if (proxied && !zeltest::HaveProgram("kamailio")) {
      std::printf("kamailio is not installed: the proxied run is skipped\n");
      continue;
    }
    RemoveTransports();
    host.Clear();
    sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    ASSERT_TRUE(StartSipp("conf-focus.xml")) << sipp->Output();
    const int focus = sippPort;
    if (proxied) {
      ASSERT_TRUE(StartProxy({"sip:conf-factory@127.0.0.1:" + std::to_string(focus)}))
          << proxy->Output();
      sippPort = proxyPort;
    }
    const int handle = UserAgent(12);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(MakeConference(handle, "sip:conf-factory@127.0.0.1:" + std::to_string(focus)), 0);
    sippPort = focus;
    ExpectSippPassed();
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(Reports(), (std::vector<std::string>{"20 0:sip:bob@127.0.0.1|2;",
                                                   "20 2:sip:bob@127.0.0.1|2;",
                                                   "20 2:sip:bob@127.0.0.1|6;"}));
    EXPECT_EQ(SentCount("SUBSCRIBE"), 2) << "the subscription and its end";
    int answers = 0;
    for (const std::string& line : SentStartLines()) answers += line == "SIP/2.0 200 OK";
    EXPECT_EQ(answers, 6) << "five NOTIFYs, each answered once, and the BYE";
    const std::string proxyVia = "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(proxyPort);
    for (const std::string& text : Wire()) {
      if (text.rfind("INVITE ", 0) == 0) {
        EXPECT_EQ(text.rfind("INVITE sip:conf-factory@127.0.0.1:", 0), 0u) << text;
      }
      if (proxied && text.rfind("SUBSCRIBE ", 0) == 0) {
        EXPECT_NE(text.find(proxyVia), std::string::npos) << text;
      }
    }
    ExpectWireClean();
    if (proxy && proxy->Running()) proxy->Stop();
  }
}

// A focus that refuses every SUBSCRIBE gets exactly two; the conference goes on without the
// event package and bob is brought in by REFER all the same.
TEST_F(ConferenceSippTest, RefusingFocusGetsTwoSubscribesAndTheConferenceGoesOn) {
  ASSERT_TRUE(StartSipp("conf-focus-refuses.xml")) << sipp->Output();
  const int handle = UserAgent(12);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(MakeConference(handle), 0);
  ExpectSippPassed();
  ASSERT_TRUE(WaitEnded());
  EXPECT_EQ(SentCount("SUBSCRIBE"), 2);
  EXPECT_EQ(SentCount("REFER"), 1);
  EXPECT_EQ(Reports(), std::vector<std::string>{"20 0:sip:bob@127.0.0.1|2;"});
  ExpectWireClean();
}

// Two calls merged into a conference through Kamailio, which routes each INVITE by its request
// URI: the calls to alice and carol (each a sipp of its own) are set up, the host asks for a
// merge, the focus answers the factory's INVITE with isfocus and takes one REFER per call,
// each reported done by a sipfrag NOTIFY 200. Each party is reported added once it joined, its
// own call ended by our BYE, and the focus's conference-info documents follow.
TEST_F(ConferenceSippTest, TwoMergedCallsJoinTheFocusAndAreReportedAdded) {
  if (!zeltest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
  const int alicePort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  const int carolPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  second = RunSipp("conf-merged-callee.xml", alicePort, "alice");
  ASSERT_TRUE(second);
  third = RunSipp("conf-merged-callee.xml", carolPort, "carol");
  ASSERT_TRUE(third);
  ASSERT_TRUE(StartSipp("conf-focus-merge.xml")) << sipp->Output();
  const int focus = sippPort;
  ASSERT_TRUE(StartProxy({})) << proxy->Output();
  sippPort = proxyPort;
  const int handle = UserAgent(12);
  ASSERT_GT(handle, 0);

  std::vector<int> calls;
  for (const std::string& target : {"sip:alice@127.0.0.1:" + std::to_string(alicePort),
                                    "sip:carol@127.0.0.1:" + std::to_string(carolPort)}) {
    SCOPED_TRACE(target);
    const size_t before = calls.size();
    ASSERT_EQ(MakeCall(handle, target), 0);
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] {
          for (auto& s : Statuses()) {
            const int id = s.Int("session");
            if (s.Int("status") == 8 && std::find(calls.begin(), calls.end(), id) == calls.end())
              calls.push_back(id);
          }
          return calls.size() > before;
        },
        kArrives))
        << ::testing::PrintToString(StatusNumbers());
  }
  ASSERT_EQ(calls.size(), 2u);

  const unsigned int trans = ++transCount;
  host.Send(trans, new ConfCallSetupData(209, handle, "sip:conf-factory@127.0.0.1:" +
                                                          std::to_string(focus),
                                         1, 0, "only_subscribe", "", "", "", "", "", calls, {},
                                         {}));
  auto answer = host.WaitResponse(trans);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->Int("result"), 0);
  sippPort = focus;
  ExpectPassed(*second, "alice");
  ExpectPassed(*third, "carol");
  ExpectSippPassed();

  const std::string alice = "sip:alice@127.0.0.1:" + std::to_string(alicePort);
  const std::string carol = "sip:carol@127.0.0.1:" + std::to_string(carolPort);
  // Each party reported added once, as it joined; then the focus's document with both
  // connected updates each.
  const std::string both = alice + "|2;" + carol + "|2;";
  EXPECT_EQ(Reports(), (std::vector<std::string>{"20 0:" + alice + "|2;", "20 0:" + both,
                                                 "20 2:" + both, "20 2:" + both}));
  EXPECT_EQ(SentCount("REFER"), 2);
  int answers = 0;
  for (const std::string& line : SentStartLines()) answers += line == "SIP/2.0 200 OK";
  EXPECT_EQ(answers, 5) << "four NOTIFYs, each answered once, and the BYE";
  // Both merged calls and the conference ended.
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] {
        const std::vector<int> s = StatusNumbers();
        return std::count(s.begin(), s.end(), 11) == 3;
      },
      kArrives))
      << ::testing::PrintToString(StatusNumbers());
  for (const std::string& text : Wire()) {
    if (text.rfind("INVITE ", 0) == 0) {
      EXPECT_EQ(text.rfind("INVITE sip:conf-factory@127.0.0.1:", 0), 0u) << text;
      EXPECT_NE(text.find("Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(proxyPort)),
                std::string::npos)
          << text;
    }
  }
  for (const char* name : {"sipp", "alice", "carol"}) {
    SCOPED_TRACE(name);
    ExpectWireClean(name);
  }
}
