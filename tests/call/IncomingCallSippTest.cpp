// Incoming calls against sipp (Debian sip-tester) as the P-CSCF on loopback, over the real
// stack on UDP and TCP: a call reported to the host, rung, answered, acknowledged and ended by
// either side; a caller that cancels; a call the host rejects with its own code and phrase; a
// caller that never acknowledges; and our own call cancelled while it rings. sipp ends with
// success only when every message came as its scenario expects; what we sent is linted with
// tshark.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "call/CallManager.h"
#include "call/CallSession.h"
#include "call/CallUasSession.h"
#include "media/AudioEventData.h"
#include "platform/android/localsocket.h"
#include "platform/android/log.h"
#include "platform/android/properties.h"
#include "resip/stack/Security.h"
#include "resip/stack/Transport.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/ZelIms.h"
#include "runtime/records/CallRecords.h"
#include "tests/host/HarnessHost.h"
#include "tests/msgcreator/SipLint.h"
#include "tests/support/LogLevel.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/SchedulerJobs.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/ua/ProfileRecord.h"
#include "tests/support/RealStack.h"
#include "ua/ImsUserProfile.h"
#include "ua/ResipStackBackend.h"
#include "ua/SipStackInterface.h"
#include "ua/UserAgentManager.h"

namespace {

using namespace std::chrono_literals;

// The wait for what must come (a status, a leg state, a log line): a sanitizer build on a
// loaded machine can be slow by seconds.
constexpr std::chrono::milliseconds kArrives{30000};

using zelhost::HarnessHost;
using zelhost::HostRecord;

std::string FileText(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The messages sipp's message log says it received, as they came on the wire.
std::vector<std::string> Received(const std::string& log) {
  std::vector<std::string> out;
  for (size_t at = log.find("message received"); at != std::string::npos;
       at = log.find("message received", at + 1)) {
    size_t start = log.find("\n\n", at);
    if (start == std::string::npos) break;
    start += 2;
    while (start < log.size() && (log[start] == '\r' || log[start] == '\n')) ++start;
    const size_t end = log.find("\r\n\r\n", start);
    if (end == std::string::npos) break;
    size_t length = 0;
    const std::string headers = log.substr(start, end - start);
    for (const char* name : {"\r\nContent-Length: ", "\r\nl: "}) {
      const size_t h = headers.find(name);
      if (h != std::string::npos) length = std::stoul(headers.substr(h + std::strlen(name)));
    }
    out.push_back(log.substr(start, end + 4 - start + length));
  }
  return out;
}

std::string StartLine(const std::string& msg) { return msg.substr(0, msg.find("\r\n")); }

std::string HeaderValue(const std::string& msg, const std::string& name) {
  const size_t at = msg.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const size_t start = at + 4 + name.size();
  return msg.substr(start, msg.find("\r\n", start) - start);
}

struct Param {
  const char* name;
  resip::TransportType type;
  const char* sippTransport;
};

class IncomingCallSippTest : public ::testing::TestWithParam<Param> {
 protected:
  static void SetUpTestSuite() {
    platform::localsocket::SetNamePrefix("zeltest.callsipp." + std::to_string(::getpid()) + ".");
  }

  void SetUp() override {
    if (!zeltest::HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
    zeltest::SetTestLogLevel(2);
    zeltest::StartRealStack(host);
    if (HasFatalFailure()) return;
    transport = Stack()->AddTransPort(GetParam().type, zeltest::FreeLoopbackPort(), resip::V4, "127.0.0.1", 0);
    ASSERT_NE(transport, nullptr);
    static bool copiers = false;
    if (!copiers) {
      copiers = true;
      host.AddCopier([](ImsData& record, HostRecord& out) {
        auto* r = dynamic_cast<CallStatus*>(&record);
        if (!r) return false;
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["status"] = std::to_string(r->mCallStatus);
        out.fields["code"] = std::to_string(r->mStatusCode);
        return true;
      });
      host.AddCopier([](ImsData& record, HostRecord& out) {
        auto* r = dynamic_cast<IncomingCall*>(&record);
        if (!r) return false;
        out.fields["session"] = std::to_string(r->mSessionId);
        return true;
      });
      host.AddCopier([](ImsData& record, HostRecord& out) {
        auto* r = dynamic_cast<CallRespData*>(&record);
        if (!r) return false;
        out.fields["result"] = std::to_string(r->mResult);
        return true;
      });
    }
    host.Clear();
  }

  void TearDown() override {
    if (transport) Stack()->RemoveTransPort(transport);
    Stack()->Stop();
  }

  static SipStackInterface* Stack() { return SipStackInterface::GetInstance(); }

  // A user agent whose P-CSCF is sipp on its port; short SIP timers.
  ImsUserProfile* UserAgent(int pcscfPort) {
    zeltest::UaFields fields;
    fields.mno = 12;
    fields.selfPort = transport->port();
    fields.transType = GetParam().type == resip::TCP ? "tcp" : "udp";
    host.Send(92, zeltest::MakeRecord(fields).release());
    auto answer = host.WaitResponse(92);
    if (!answer || answer->Int("result") != 0) return nullptr;
    mHandle = answer->Int("value");
    // The profile is the scheduler thread's: looked up and changed there.
    ImsUserProfile* p = nullptr;
    const bool ran = zeltest::OnScheduler([&] {
      p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(mHandle);
      if (!p) return;
      p->mPcscfAddrList = {"127.0.0.1"};
      p->mSClientPort = static_cast<unsigned>(pcscfPort);
      p->mSServerPort = static_cast<unsigned>(pcscfPort);
      p->mLocalIpAddr = "127.0.0.1";
      p->mPrefId = p->mImpu;
      p->mGlobalConfig->mScreenOn = 1;
      p->mTimer1 = 200;
      p->mTimer2 = 4000;
      // Without a bearer the progress would take the precondition 183 route.
      p->mSupport183ForIr92v9Precondition = false;
    });
    return ran ? p : nullptr;
  }

  // A free port for sipp on the test's transport.
  int SippPort() {
    return zeltest::FreeLoopbackPort(GetParam().type == resip::TCP ? SOCK_STREAM : SOCK_DGRAM);
  }
  // The rows' one user agent, its P-CSCF moved to this row's sipp.
  ImsUserProfile* RowUserAgent(ImsUserProfile* p, int sippPort) {
    if (!p) return UserAgent(sippPort);
    const bool ran = zeltest::OnScheduler(
        [&] { p->mSClientPort = p->mSServerPort = static_cast<unsigned>(sippPort); });
    return ran ? p : nullptr;
  }

  // sipp as the caller with the scenario, on its own port; started, and its files kept.
  std::unique_ptr<zeltest::PeerProcess> Caller(const std::string& scenario, int sippPort,
                                               const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {
        "sipp", "127.0.0.1:" + std::to_string(transport->port()), "-sf",
        std::string(ZEL_TEST_DATA) + "/../peers/sipp/" + scenario, "-i", "127.0.0.1", "-p",
        std::to_string(sippPort), "-t", GetParam().sippTransport, "-m", "1", "-l", "1",
        "-timeout", "40s", "-timeout_error", "-nostdin", "-trace_err", "-error_file", Errors(),
        "-trace_msg", "-message_file", Messages()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto sipp = std::make_unique<zeltest::PeerProcess>(argv, dir.path() + "/sipp.out");
    return sipp;
  }
  std::string Errors() { return dir.path() + "/errors.log"; }
  std::string Messages() { return dir.path() + "/messages.log"; }

  // The host's view.
  int IncomingSession() {
    for (auto& n : host.Notifications())
      if (n.id == 10005) return n.Int("session");
    return -1;
  }
  bool HasStatus(int status) {
    for (auto& n : host.Notifications())
      if (n.id == 10004 && n.Int("status") == status) return true;
    return false;
  }
  int Ask(ImsData* record) {
    const unsigned int trans = ++mTrans;
    host.Send(trans, record);
    auto answer = host.WaitResponse(trans);
    return answer ? answer->Int("result") : -1;
  }

  // The session of the call sipp places, once the host heard of it; -1 (and a failure that
  // shows what sipp said) when it did not come.
  int WaitIncoming(zeltest::PeerProcess& sipp) {
    if (!zeltest::WaitUntil([&] { return IncomingSession() > 0; }, kArrives)) {
      ADD_FAILURE() << "no incoming call: " << sipp.Output() << FileText(Errors());
      return -1;
    }
    return IncomingSession();
  }

  // The incoming leg of the session, read on the scheduler thread: its state (-1 without a
  // leg) and what it did.
  int LegState(int id) {
    int state = -1;
    zeltest::OnScheduler([&] {
      CallSession* s = ZelIms::GetInstance()->GetCallManager()->GetCallSession(id);
      if (s && s->mUas) state = s->mUas->GetState();
    });
    return state;
  }
  std::vector<std::string> LegJournal(int id) {
    std::vector<std::string> journal;
    zeltest::OnScheduler([&] {
      CallSession* s = ZelIms::GetInstance()->GetCallManager()->GetCallSession(id);
      if (s && s->mUas) journal = s->mUas->mJournal;
    });
    return journal;
  }
  int SessionState(int id) {
    int state = -1;
    zeltest::OnScheduler([&] {
      CallSession* s = ZelIms::GetInstance()->GetCallManager()->GetCallSession(id);
      if (s) state = s->GetState();
    });
    return state;
  }
  // The library's last log lines, for a failure's message.
  static std::string LogTail(size_t lines = 400) {
    std::vector<std::string> kept;
    for (const auto& line : platform::logring::Snapshot())
      // Not the test's own polling.
      if (line.text.rfind("TEST-RUNNER", 0) != 0 && line.text.rfind("UAS GetState()", 0) != 0)
        kept.push_back(line.text);
    std::string out;
    for (size_t i = kept.size() > lines ? kept.size() - lines : 0; i < kept.size(); ++i)
      out += kept[i] + "\n";
    return out;
  }
  // sipp has logged a response it received, by its status and CSeq.
  bool SippGot(const std::string& status, const std::string& cseq) {
    for (const std::string& msg : Received(FileText(Messages())))
      if (StartLine(msg).rfind("SIP/2.0 " + status, 0) == 0 && HeaderValue(msg, "CSeq") == cseq)
        return true;
    return false;
  }
  // The network reports a dedicated bearer of the call up: QCI 1 carries voice, 2 video.
  void ReportBearer(int id, int qci) {
    zeltest::OnScheduler([&] {
      ImsUserProfile* p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(mHandle);
      ASSERT_NE(p, nullptr);
      CallSession* session = ZelIms::GetInstance()->GetCallManager()->GetCallSession(id);
      ASSERT_NE(session, nullptr);
      DedicatedBearerData bearer;
      bearer.mBearerId = 4 + qci;
      bearer.mPdnType = p->mPdn;
      bearer.mQci = qci;
      bearer.mState = 1;
      session->OnDedicatedBearer(&bearer);
    });
  }
  int StatusCount(int status) {
    int n = 0;
    for (auto& c : host.Notifications())
      if (c.id == 10004 && c.Int("status") == status) ++n;
    return n;
  }

  void ExpectSippPassed(zeltest::PeerProcess& sipp) {
    ASSERT_TRUE(zeltest::WaitUntil([&] { return !sipp.Running(); }, 60000ms)) << sipp.Output();
    EXPECT_EQ(sipp.ExitCode(), 0) << FileText(Errors()) << FileText(Messages());
    const auto ours = Received(FileText(Messages()));
    EXPECT_FALSE(ours.empty());
    for (const std::string& text : ours) siplint::ExpectParsesBack(text);
    siplint::ExpectTsharkClean(ours);
  }

  HarnessHost& host = HarnessHost::Instance();
  resip::Transport* transport = nullptr;
  zeltest::TempDir dir;
  int mHandle = -1;
  unsigned int mTrans = 1000;
};

TEST_P(IncomingCallSippTest, AnsweredAndEndedByTheCaller) {
  const int sippPort = SippPort();
  ASSERT_NE(UserAgent(sippPort), nullptr);
  auto sipp = Caller("call-uac-incoming.xml", sippPort);
  ASSERT_TRUE(sipp->Started());
  ASSERT_TRUE(zeltest::WaitUntil([&] { return IncomingSession() > 0; }, kArrives));
  const int id = IncomingSession();
  EXPECT_EQ(Ask(new CallSessionId(218, id)), 0);
  EXPECT_EQ(Ask(new CallAcceptData(205, id, 1)), 0);
  EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(8); }, kArrives)) << "connected";
  EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(11); }, kArrives)) << "ended";
  ExpectSippPassed(*sipp);
}

// A caller without an offer: ours goes in the 183 and, that being unreliable, again in the 200;
// the caller's answer comes in its ACK.
TEST_P(IncomingCallSippTest, OfferlessCallerGetsOurOfferInTheTwoHundred) {
  const int sippPort = SippPort();
  ImsUserProfile* p = UserAgent(sippPort);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(zeltest::OnScheduler([&] {
    // No bearer to wait for.
    p->mSupportPrecondition = false;
  }));
  auto sipp = Caller("call-uac-delayed-offer.xml", sippPort);
  ASSERT_TRUE(sipp->Started());
  ASSERT_TRUE(zeltest::WaitUntil([&] { return IncomingSession() > 0; }, kArrives));
  const int id = IncomingSession();
  EXPECT_EQ(Ask(new CallSessionId(218, id)), 0);
  EXPECT_EQ(Ask(new CallAcceptData(205, id, 1)), 0);
  EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(8); }, kArrives)) << "connected";
  EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(11); }, kArrives)) << "ended";
  ExpectSippPassed(*sipp);
  std::string offer183;
  std::string offer200;
  for (const std::string& msg : Received(FileText(Messages()))) {
    const std::string start = StartLine(msg);
    const std::string body = msg.substr(msg.find("\r\n\r\n") + 4);
    if (start.rfind("SIP/2.0 183", 0) == 0) offer183 = body;
    if (start.rfind("SIP/2.0 200", 0) == 0 && msg.find("CSeq: 1 INVITE") != std::string::npos)
      offer200 = body;
  }
  EXPECT_FALSE(offer183.empty());
  EXPECT_EQ(offer200, offer183) << "the same offer";
}

TEST_P(IncomingCallSippTest, AnsweredAndEndedByUs) {
  const int sippPort = SippPort();
  ASSERT_NE(UserAgent(sippPort), nullptr);
  auto sipp = Caller("call-uac-incoming-ended.xml", sippPort);
  ASSERT_TRUE(sipp->Started());
  ASSERT_TRUE(zeltest::WaitUntil([&] { return IncomingSession() > 0; }, kArrives));
  const int id = IncomingSession();
  EXPECT_EQ(Ask(new CallSessionId(218, id)), 0);
  EXPECT_EQ(Ask(new CallAcceptData(205, id, 1)), 0);
  ASSERT_TRUE(zeltest::WaitUntil([&] { return HasStatus(8); }, kArrives)) << "connected";
  EXPECT_EQ(Ask(new CallEndData(202, id)), 0);
  ExpectSippPassed(*sipp);
}

// A CANCEL that crosses our 200 is answered 200 and nothing more: no 487 after the 200; the
// caller's ACK connects the call and its BYE ends it.
TEST_P(IncomingCallSippTest, CancelCrossingOurTwoHundredLeavesTheCallUp) {
  const int sippPort = SippPort();
  ASSERT_NE(UserAgent(sippPort), nullptr);
  auto sipp = Caller("call-uac-cancel-crossed.xml", sippPort);
  ASSERT_TRUE(sipp->Started());
  ASSERT_TRUE(zeltest::WaitUntil([&] { return IncomingSession() > 0; }, kArrives));
  const int id = IncomingSession();
  EXPECT_EQ(Ask(new CallSessionId(218, id)), 0);
  EXPECT_EQ(Ask(new CallAcceptData(205, id, 1)), 0);
  EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(8); }, kArrives)) << "connected";
  EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(11); }, kArrives)) << "ended";
  ExpectSippPassed(*sipp);
  for (const std::string& msg : Received(FileText(Messages())))
    EXPECT_NE(StartLine(msg).rfind("SIP/2.0 487", 0), 0u) << msg;
}

TEST_P(IncomingCallSippTest, CallerCancelsWhileItRings) {
  const int sippPort = SippPort();
  ASSERT_NE(UserAgent(sippPort), nullptr);
  auto sipp = Caller("call-uac-cancel.xml", sippPort);
  ASSERT_TRUE(sipp->Started());
  ASSERT_TRUE(zeltest::WaitUntil([&] { return IncomingSession() > 0; }, kArrives));
  const int id = IncomingSession();
  EXPECT_EQ(Ask(new CallSessionId(218, id)), 0);
  EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(11); }, kArrives)) << "ended";
  ExpectSippPassed(*sipp);
  // The host's late answer meets an idle session.
  EXPECT_EQ(Ask(new CallAcceptData(205, id, 1)), 1);
}

TEST_P(IncomingCallSippTest, RejectedWithTheHostsCodeAndPhrase) {
  const int sippPort = SippPort();
  ASSERT_NE(UserAgent(sippPort), nullptr);
  auto sipp = Caller("call-uac-rejected.xml", sippPort);
  ASSERT_TRUE(sipp->Started());
  ASSERT_TRUE(zeltest::WaitUntil([&] { return IncomingSession() > 0; }, kArrives));
  const int id = IncomingSession();
  EXPECT_EQ(Ask(new CallRejectData(214, id, 603, "Not Now Thanks")), 0);
  // Reported right after the answer, on the scheduler thread.
  EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(11); }, kArrives));
  ExpectSippPassed(*sipp);
}

TEST_P(IncomingCallSippTest, CallerWithoutAckSeesTheSameTwoHundredThenOurBye) {
  const int sippPort = SippPort();
  ASSERT_NE(UserAgent(sippPort), nullptr);
  auto sipp = Caller("call-uac-noack.xml", sippPort);
  ASSERT_TRUE(sipp->Started());
  ASSERT_TRUE(zeltest::WaitUntil([&] { return IncomingSession() > 0; }, kArrives));
  const int id = IncomingSession();
  EXPECT_EQ(Ask(new CallSessionId(218, id)), 0);
  EXPECT_EQ(Ask(new CallAcceptData(205, id, 1)), 0);
  ExpectSippPassed(*sipp);
  std::vector<std::string> oks;
  for (const std::string& msg : Received(FileText(Messages())))
    if (StartLine(msg).rfind("SIP/2.0 200", 0) == 0) oks.push_back(msg);
  ASSERT_GE(oks.size(), 3u);
  for (const std::string& again : oks) EXPECT_EQ(again, oks.front()) << "resent unchanged";
}

TEST_P(IncomingCallSippTest, OurCallCancelledWhileItRings) {
  const int sippPort = SippPort();
  ASSERT_NE(UserAgent(sippPort), nullptr);
  // sipp listens as the P-CSCF and called party.
  std::vector<std::string> argv = {
      "sipp", "-sf", std::string(ZEL_TEST_DATA) + "/../peers/sipp/call-uas-cancelled.xml", "-i",
      "127.0.0.1", "-p", std::to_string(sippPort), "-t", GetParam().sippTransport, "-m", "1",
      "-timeout", "40s", "-timeout_error", "-nostdin", "-trace_err", "-error_file", Errors(),
      "-trace_msg", "-message_file", Messages()};
  zeltest::PeerProcess sipp(argv, dir.path() + "/sipp.out");
  ASSERT_TRUE(sipp.Started());
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] {
        return GetParam().type == resip::UDP ? zeltest::UdpPortBound(sippPort)
                                             : zeltest::TcpPortListening(sippPort);
      },
      kArrives));
  EXPECT_EQ(Ask(new CallSetupData(201, mHandle, "sip:callee@ims.example.net", "", "", "", "", 1,
                                  0, 0, 0, nullptr, "", "", {}, "", "", false)),
            0);
  ASSERT_TRUE(zeltest::WaitUntil([&] { return HasStatus(4); }, kArrives)) << "ringing";
  int id = -1;
  for (auto& n : host.Notifications())
    if (n.id == 10004) id = n.Int("session");
  ASSERT_GT(id, 0);
  EXPECT_EQ(Ask(new CallEndData(202, id)), 0);
  ExpectSippPassed(sipp);
}

// A caller that requires 100rel and uses preconditions: our 183 goes reliably with the answer
// and is PRACKed; the caller's UPDATE reports its resources and is answered; once our bearer
// is up the 180 goes, reliably again, and is PRACKed; then the 200, the ACK and the caller's
// BYE. Every request sipp sent got its final response (sipp checks each).
TEST_P(IncomingCallSippTest, PreconditionCallerGetsReliableProgressThenRinging) {
  const int sippPort = SippPort();
  ImsUserProfile* p = UserAgent(sippPort);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(zeltest::OnScheduler([&] {
    p->mSupportPrecondition = true;
    // The bearer wait outlasts the test's bearer report, however loaded the machine.
    p->mDbrTimer = 60000;
  }));
  auto sipp = Caller("call-uac-precondition.xml", sippPort);
  ASSERT_TRUE(sipp->Started());
  const int id = WaitIncoming(*sipp);
  ASSERT_GT(id, 0);
  EXPECT_EQ(Ask(new CallSessionId(218, id)), 0);
  // The caller's UPDATE is answered while our own resources are still awaited.
  auto updateAnswered = [&] {
    for (const std::string& step : LegJournal(id))
      if (step.rfind("UPDATE 200", 0) == 0) return true;
    return false;
  };
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] { return LegState(id) == UAS_WAIT_QOS && updateAnswered(); }, kArrives))
      << "leg state " << LegState(id) << " " << ::testing::PrintToString(LegJournal(id))
      << sipp->Output() << FileText(Messages());
  ReportBearer(id, 1);
  // Rung, and the reliable 180 acknowledged, before the answer: the 180 has no SDP, so the
  // 200 could go before its PRACK, but the caller's script wants them in this order.
  auto pracksAnswered = [&] {
    int n = 0;
    for (const std::string& step : LegJournal(id)) n += step == "PRACK 200";
    return n;
  };
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] { return LegState(id) == UAS_WAIT_USER_ACCEPT && pracksAnswered() == 2; }, kArrives))
      << "leg state " << LegState(id) << " " << ::testing::PrintToString(LegJournal(id))
      << sipp->Output() << FileText(Messages());
  EXPECT_EQ(Ask(new CallAcceptData(205, id, 1)), 0);
  EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(8); }, kArrives)) << "connected";
  EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(11); }, kArrives)) << "ended";
  ExpectSippPassed(*sipp);
  // Our provisional responses carried RSeq 1 and 2, each once but for retransmissions.
  std::vector<std::string> rseqs;
  for (const std::string& msg : Received(FileText(Messages())))
    if (StartLine(msg).rfind("SIP/2.0 18", 0) == 0) {
      const std::string rseq = HeaderValue(msg, "RSeq");
      if (rseqs.empty() || rseqs.back() != rseq) rseqs.push_back(rseq);
    }
  EXPECT_EQ(rseqs, (std::vector<std::string>{"1", "2"}));
}

// An offerless caller that requires 100rel: our offer goes in the reliable 183; a PRACK for a
// response we never sent gets 481 and changes nothing; the PRACK of the 183 carries the answer;
// the operator rings only once its voice bearer is up; the 180 goes reliably and is PRACKed;
// the 200 follows with no new offer.
TEST_P(IncomingCallSippTest, OfferlessCallerAnswersOurReliableOfferInItsPrack) {
  const int sippPort = SippPort();
  ImsUserProfile* p = UserAgent(sippPort);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(zeltest::OnScheduler([&] {
    p->mSupportPrecondition = false;
    // The voice bearer's wait outlasts the test's bearer report, however loaded the machine.
    p->mDbrTimer = 60000;
  }));
  auto sipp = Caller("call-uac-delayed-offer-100rel.xml", sippPort);
  ASSERT_TRUE(sipp->Started());
  const int id = WaitIncoming(*sipp);
  ASSERT_GT(id, 0);
  EXPECT_EQ(Ask(new CallSessionId(218, id)), 0);
  auto pracksAnswered = [&] {
    int n = 0;
    for (const std::string& step : LegJournal(id)) n += step == "PRACK 200";
    return n;
  };
  // The PRACK with the answer is taken; no 180 before the bearer.
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] { return LegState(id) == UAS_WAIT_QOS && pracksAnswered() == 1; }, kArrives))
      << "leg state " << LegState(id) << " " << ::testing::PrintToString(LegJournal(id))
      << FileText(Messages()) << LogTail();
  for (const std::string& step : LegJournal(id)) EXPECT_NE(step.rfind("180", 0), 0u) << step;
  ReportBearer(id, 1);
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] { return LegState(id) == UAS_WAIT_USER_ACCEPT && pracksAnswered() == 2; }, kArrives))
      << "leg state " << LegState(id) << " " << ::testing::PrintToString(LegJournal(id))
      << FileText(Messages()) << LogTail();
  // The caller's script wants our 200 after the PRACK's, which has its own transaction.
  ASSERT_TRUE(zeltest::WaitUntil([&] { return SippGot("200", "4 PRACK"); }, kArrives))
      << FileText(Messages());
  EXPECT_EQ(Ask(new CallAcceptData(205, id, 1)), 0);
  EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(8); }, kArrives)) << "connected";
  EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(11); }, kArrives)) << "ended";
  ExpectSippPassed(*sipp);
  // The offer/answer ended with the PRACK: the 200 brings no second offer.
  for (const std::string& msg : Received(FileText(Messages())))
    if (StartLine(msg).rfind("SIP/2.0 200", 0) == 0 && HeaderValue(msg, "CSeq") == "1 INVITE") {
      EXPECT_EQ(msg.find("\r\nm=audio"), std::string::npos) << msg;
    }
}

// A caller that requires 100rel without preconditions, our own 100rel setting off: the 180 goes
// reliably all the same and is PRACKed; then the 200, the ACK and the caller's BYE.
TEST_P(IncomingCallSippTest, CallerRequiring100relGetsAReliableRinging) {
  const int sippPort = SippPort();
  ImsUserProfile* p = UserAgent(sippPort);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(zeltest::OnScheduler([&] {
    p->mSupportPrecondition = false;
    p->mUseProvisionalResponse100rel = false;
  }));
  auto sipp = Caller("call-uac-require-100rel.xml", sippPort);
  ASSERT_TRUE(sipp->Started());
  const int id = WaitIncoming(*sipp);
  ASSERT_GT(id, 0);
  EXPECT_EQ(Ask(new CallSessionId(218, id)), 0);
  // The caller's script wants our 200 after the PRACK's, which has its own transaction.
  ASSERT_TRUE(zeltest::WaitUntil([&] { return SippGot("200", "2 PRACK"); }, kArrives))
      << "leg state " << LegState(id) << " " << ::testing::PrintToString(LegJournal(id))
      << FileText(Messages()) << LogTail();
  EXPECT_EQ(LegState(id), UAS_WAIT_USER_ACCEPT);
  EXPECT_EQ(Ask(new CallAcceptData(205, id, 1)), 0);
  EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(8); }, kArrives)) << "connected";
  EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(11); }, kArrives)) << "ended";
  ExpectSippPassed(*sipp);
  int ringing = 0;
  for (const std::string& msg : Received(FileText(Messages())))
    if (StartLine(msg).rfind("SIP/2.0 180", 0) == 0) {
      ++ringing;
      EXPECT_EQ(HeaderValue(msg, "RSeq"), "1") << msg;
    }
  EXPECT_GE(ringing, 1);
}

// Requests of the caller before the answer that end the call: an UPDATE or a PRACK whose offer
// we cannot answer gets its own 488 before the INVITE fails with 488, and a CANCEL before the
// PRACK of our reliable 183 gets 200 with the INVITE's 487. Each request gets exactly one final
// response (sipp checks each), and the host hears the call end once.
TEST_P(IncomingCallSippTest, RequestsThatEndTheCallBeforeTheAnswer) {
  struct Row {
    const char* scenario;
    bool reliable;  // our progress is a reliable 183
  } rows[] = {{"call-uac-update-unusable.xml", false},
              {"call-uac-prack-unusable.xml", true},
              {"call-uac-cancel-reliable.xml", true}};
  ImsUserProfile* p = nullptr;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scenario);
    host.Clear();
    const int sippPort = SippPort();
    p = RowUserAgent(p, sippPort);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(zeltest::OnScheduler([&] {
      p->mSupportPrecondition = false;
      p->mUse183OnProgressIncoming = row.reliable;
    }));
    auto sipp = Caller(row.scenario, sippPort);
    ASSERT_TRUE(sipp->Started());
    const int id = WaitIncoming(*sipp);
    ASSERT_GT(id, 0);
    EXPECT_EQ(Ask(new CallSessionId(218, id)), 0);
    EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(11); }, kArrives))
        << "ended " << FileText(Messages()) << LogTail();
    ExpectSippPassed(*sipp);
    EXPECT_EQ(StatusCount(11), 1);
  }
}

// UPDATEs of the caller before the call is up are answered in place: a refresh without an
// offer while it rings gets 200 with the session timer, and an offer between our 200 and the
// caller's ACK gets 200 with an answer; the call then goes on to the caller's BYE.
TEST_P(IncomingCallSippTest, UpdatesBeforeTheCallIsUpAreAnswered) {
  const int sippPort = SippPort();
  ImsUserProfile* p = UserAgent(sippPort);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(zeltest::OnScheduler([&] {
    p->mSupportPrecondition = false;
  }));
  auto sipp = Caller("call-uac-early-updates.xml", sippPort);
  ASSERT_TRUE(sipp->Started());
  const int id = WaitIncoming(*sipp);
  ASSERT_GT(id, 0);
  EXPECT_EQ(Ask(new CallSessionId(218, id)), 0);
  // The caller's script wants our 200 after the refresh's.
  ASSERT_TRUE(zeltest::WaitUntil([&] { return SippGot("200", "2 UPDATE"); }, kArrives))
      << FileText(Messages()) << LogTail();
  EXPECT_EQ(Ask(new CallAcceptData(205, id, 1)), 0);
  EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(8); }, kArrives)) << "connected";
  EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(11); }, kArrives)) << "ended";
  ExpectSippPassed(*sipp);
  EXPECT_EQ(StatusCount(11), 1);
}

// Re-INVITEs on an answered call, each answered and acknowledged while the call stays up:
// one without an offer (our offer goes in the 200 and the ACK answers it), a hold then
// resume (sendonly answered recvonly, then sendrecv), and the activation of a call whose
// first offer was inactive. The caller's BYE ends the call.
TEST_P(IncomingCallSippTest, ReinvitesOnAnAnsweredCallKeepItUp) {
  struct Row {
    const char* scenario;
    int reinvites;
    const char* step;  // a step of the leg the call must take, or null
  } rows[] = {{"call-uac-reinvite-offerless.xml", 1, nullptr},
              {"call-uac-hold-resume.xml", 2, nullptr},
              {"call-uac-inactive-activated.xml", 1,
               "UAS_WAIT_ACK to UAS_WAIT_ACTIVATION_INVITE_REQ"}};
  ImsUserProfile* p = nullptr;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scenario);
    host.Clear();
    platform::logring::Clear();
    const int sippPort = SippPort();
    p = RowUserAgent(p, sippPort);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(zeltest::OnScheduler([&] {
      p->mSupportPrecondition = false;
    }));
    auto sipp = Caller(row.scenario, sippPort);
    ASSERT_TRUE(sipp->Started());
    const int id = WaitIncoming(*sipp);
    ASSERT_GT(id, 0);
    EXPECT_EQ(Ask(new CallSessionId(218, id)), 0);
    EXPECT_EQ(Ask(new CallAcceptData(205, id, 1)), 0);
    // Looked for while the call is young, long before the log ring wraps.
    if (row.step) {
      EXPECT_TRUE(platform::logring::WaitForLine(row.step, kArrives)) << row.step;
    }
    EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(11); }, 15000ms)) << "ended";
    ExpectSippPassed(*sipp);
    EXPECT_EQ(StatusCount(11), 1);
    // Each re-INVITE's 200 carried our SDP.
    int answered = 0;
    for (const std::string& msg : Received(FileText(Messages())))
      if (StartLine(msg).rfind("SIP/2.0 200", 0) == 0 &&
          HeaderValue(msg, "CSeq").find("INVITE") != std::string::npos &&
          HeaderValue(msg, "CSeq") != "1 INVITE" &&
          msg.find("\r\nm=audio ") != std::string::npos)
        ++answered;
    EXPECT_GE(answered, row.reinvites);
  }
}

// A re-INVITE we refuse leaves the call as it was: the refusal is acknowledged, the host hears
// no end of the call, and the caller's later BYE is answered 200. Refused by the leg for an
// unusable codec or a CSeq below the dialog's, and by the host for a video upgrade.
TEST_P(IncomingCallSippTest, RefusedReinviteLeavesTheCallUp) {
  struct Row {
    const char* scenario;
    bool hostRefuses;
  } rows[] = {{"call-uac-reinvite-unusable.xml", false},
              {"call-uac-reinvite-lower-cseq.xml", false},
              {"call-uac-reinvite-video-refused.xml", true}};
  ImsUserProfile* p = nullptr;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scenario);
    host.Clear();
    const int sippPort = SippPort();
    p = RowUserAgent(p, sippPort);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(zeltest::OnScheduler([&] {
      p->mSupportPrecondition = false;
      // An operator whose refused upgrade is a refusal, not a 200 that keeps the old type.
      p->mMno = static_cast<ImsUserProfile::MNO>(7);
      // Video calls are a feature of the device, so the upgrade offer has a video answer.
      if (row.hostRefuses) p->mFeatureList.push_back(6);
    }));
    auto sipp = Caller(row.scenario, sippPort);
    ASSERT_TRUE(sipp->Started());
    const int id = WaitIncoming(*sipp);
    ASSERT_GT(id, 0);
    EXPECT_EQ(Ask(new CallSessionId(218, id)), 0);
    EXPECT_EQ(Ask(new CallAcceptData(205, id, 1)), 0);
    ASSERT_TRUE(zeltest::WaitUntil([&] { return HasStatus(8); }, kArrives)) << "connected";
    if (row.hostRefuses) {
      ASSERT_TRUE(zeltest::WaitUntil([&] { return LegState(id) == UAS_WAIT_USER_CONF; },
                                     kArrives))
          << "leg state " << LegState(id) << " " << ::testing::PrintToString(LegJournal(id))
          << FileText(Messages()) << LogTail();
      EXPECT_EQ(Ask(new RejectModifyCallType(221, id, 1)), 0);
    }
    // Still up after the refusal: the leg is gone and the session connected, until the BYE.
    ASSERT_TRUE(zeltest::WaitUntil([&] { return HasStatus(11) || LegState(id) == -1; },
                                   kArrives));
    EXPECT_EQ(StatusCount(11), 0) << "the refusal did not end the call";
    ExpectSippPassed(*sipp);
    EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(11); }, kArrives)) << "ended by BYE";
    EXPECT_EQ(StatusCount(11), 1);
  }
}

// A second INVITE before the ACK of our 200 gets 491 and changes nothing: the caller's ACK
// then connects the call and its BYE ends it.
TEST_P(IncomingCallSippTest, SecondInviteBeforeTheAckGets491) {
  const int sippPort = SippPort();
  ImsUserProfile* p = UserAgent(sippPort);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(zeltest::OnScheduler([&] {
    p->mSupportPrecondition = false;
  }));
  auto sipp = Caller("call-uac-invite-before-ack.xml", sippPort);
  ASSERT_TRUE(sipp->Started());
  const int id = WaitIncoming(*sipp);
  ASSERT_GT(id, 0);
  EXPECT_EQ(Ask(new CallSessionId(218, id)), 0);
  EXPECT_EQ(Ask(new CallAcceptData(205, id, 1)), 0);
  EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(8); }, kArrives)) << "connected";
  EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(11); }, kArrives)) << "ended";
  ExpectSippPassed(*sipp);
  EXPECT_EQ(StatusCount(11), 1);
}

// A video caller answered with voice. While the INVITE's offer is still open (the 180 had no
// SDP) the 200 answers it with the video declined. Once our reliable 183 has answered it (and
// the bearers are up, which the operator waits for before ringing), our UPDATE without video
// goes before the 200: the caller's own UPDATE offer, sent while ours is
// open, is refused 491; the caller refuses ours with 491 too, and after the back-off ours goes
// again as the same voice offer. Its answer lets the 200 go; the caller's ACK and BYE follow.
TEST_P(IncomingCallSippTest, VideoCallerAnsweredWithVoice) {
  struct Row {
    const char* scenario;
    bool reliable;
    size_t updates;
  } rows[] = {{"call-uac-video-as-voice.xml", false, 0},
              {"call-uac-update-glare.xml", true, 2}};
  ImsUserProfile* p = nullptr;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scenario);
    host.Clear();
    const int sippPort = SippPort();
    p = RowUserAgent(p, sippPort);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(zeltest::OnScheduler([&] {
      p->mSupportPrecondition = false;
      p->mFeatureList.push_back(6);
      // The voice bearer's wait outlasts the test's bearer report, however loaded the machine.
      p->mDbrTimer = 60000;
      // The answer goes in a 183, reliable when the caller requires it.
      p->mUse183OnProgressIncoming = row.reliable;
    }));
    auto sipp = Caller(row.scenario, sippPort);
    ASSERT_TRUE(sipp->Started());
    const int id = WaitIncoming(*sipp);
    ASSERT_GT(id, 0);
    EXPECT_EQ(Ask(new CallSessionId(218, id)), 0);
    // Rung, and every reliable response acknowledged, before the user answers.
    auto pracksAnswered = [&] {
      int n = 0;
      for (const std::string& step : LegJournal(id)) n += step == "PRACK 200";
      return n;
    };
    if (row.reliable) {
      // After the PRACK of the 183 the operator rings only once the bearers of the video call
      // are up.
      ASSERT_TRUE(zeltest::WaitUntil(
          [&] { return LegState(id) == UAS_WAIT_QOS && pracksAnswered() == 1; }, kArrives))
          << "leg state " << LegState(id) << ::testing::PrintToString(LegJournal(id))
          << LogTail();
      for (const std::string& step : LegJournal(id)) EXPECT_NE(step.rfind("180", 0), 0u) << step;
      ReportBearer(id, 1);
      ReportBearer(id, 2);
    }
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] {
          return LegState(id) == UAS_WAIT_USER_ACCEPT && pracksAnswered() == (row.reliable ? 2 : 0);
        },
        kArrives))
        << "leg state " << LegState(id) << ::testing::PrintToString(LegJournal(id)) << LogTail();
    // The caller's script wants our UPDATE after the PRACK's 200, which has its own transaction.
    if (row.reliable) {
      ASSERT_TRUE(zeltest::WaitUntil([&] { return SippGot("200", "3 PRACK"); }, kArrives))
          << FileText(Messages());
    }
    EXPECT_EQ(Ask(new CallAcceptData(205, id, 1)), 0);
    EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(8); }, 15000ms))
        << "connected " << ::testing::PrintToString(LegJournal(id)) << FileText(Messages())
        << LogTail();
    EXPECT_TRUE(zeltest::WaitUntil([&] { return HasStatus(11); }, kArrives)) << "ended";
    ExpectSippPassed(*sipp);
    std::vector<std::string> offers;
    for (const std::string& msg : Received(FileText(Messages())))
      if (StartLine(msg).rfind("UPDATE ", 0) == 0) {
        const std::string body = msg.substr(msg.find("\r\n\r\n") + 4);
        // The o= version moves on; the media are the same.
        offers.push_back(body.substr(body.find("\r\nm=")));
      }
    // Retransmissions aside.
    offers.erase(std::unique(offers.begin(), offers.end()), offers.end());
    if (row.updates == 0) {
      EXPECT_TRUE(offers.empty());
    } else {
      ASSERT_EQ(offers.size(), 1u) << "the retry repeats the first offer";
    }
  }
}

// A P-CSCF of the test's own over TCP that takes each connection, reads one request and resets
// the connection (SO_LINGER 0).
class ResettingPcscf {
 public:
  ResettingPcscf() {
    mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (mFd >= 0 && ::bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::listen(mFd, 4) == 0 &&
        ::getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      mPort = ntohs(a.sin_port);
  }
  ~ResettingPcscf() {
    if (mFd >= 0) ::close(mFd);
  }
  int port() const { return mPort; }

  // The next request that comes on a new connection; the connection is reset after it.
  std::string TakeAndReset() {
    pollfd p = {mFd, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return "";
    const int conn = ::accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return "";
    std::string wire;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (wire.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd q = {conn, POLLIN, 0};
      if (::poll(&q, 1, 100) != 1) continue;
      char buffer[8192];
      const ssize_t n = ::read(conn, buffer, sizeof buffer);
      if (n <= 0) break;
      wire.append(buffer, static_cast<size_t>(n));
    }
    linger reset{1, 0};
    ::setsockopt(conn, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(conn);
    return wire;
  }

 private:
  int mFd = -1;
  int mPort = -1;
};

TEST_P(IncomingCallSippTest, ResetConnectionSendsTheInviteOnceMoreThenEndsTheCall) {
  if (GetParam().type != resip::TCP) GTEST_SKIP() << "a reset is a TCP matter";
  ResettingPcscf pcscf;
  ASSERT_GT(pcscf.port(), 0);
  ImsUserProfile* profile = UserAgent(pcscf.port());
  ASSERT_NE(profile, nullptr);
  ASSERT_TRUE(zeltest::OnScheduler([&] {
    profile->mMno = static_cast<ImsUserProfile::MNO>(41);
    profile->mTcpRstUacErrorcode = 503;
  }));
  EXPECT_EQ(Ask(new CallSetupData(201, mHandle, "sip:callee@ims.example.net", "", "", "", "", 1,
                                  0, 0, 0, nullptr, "", "", {}, "", "", false)),
            0);
  const std::string first = pcscf.TakeAndReset();
  ASSERT_EQ(first.rfind("INVITE ", 0), 0u) << first;
  // Sent again as a new transaction of the same call.
  const std::string second = pcscf.TakeAndReset();
  ASSERT_EQ(second.rfind("INVITE ", 0), 0u) << second;
  EXPECT_EQ(HeaderValue(second, "Call-ID"), HeaderValue(first, "Call-ID"));
  EXPECT_EQ(HeaderValue(second, "From"), HeaderValue(first, "From"));
  EXPECT_NE(HeaderValue(second, "Via"), HeaderValue(first, "Via"));
  const std::string cseq = HeaderValue(first, "CSeq");
  EXPECT_EQ(HeaderValue(second, "CSeq"),
            std::to_string(std::stoul(cseq) + 1) + " INVITE");
  // The second reset ends the call with the profile's reason.
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] {
        for (auto& n : host.Notifications())
          if (n.id == 10004 && n.Int("status") == 11) return true;
        return false;
      },
      kArrives));
  for (auto& n : host.Notifications()) {
    if (n.id == 10004 && n.Int("status") == 11) {
      EXPECT_EQ(n.Int("code"), 503);
    }
  }
  siplint::ExpectTsharkClean({first, second});
}

INSTANTIATE_TEST_SUITE_P(Transports, IncomingCallSippTest,
                         ::testing::Values(Param{"udp", resip::UDP, "u1"},
                                           Param{"tcp", resip::TCP, "t1"}),
                         [](const ::testing::TestParamInfo<Param>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
