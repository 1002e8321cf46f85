// Video share over the real stack with sipp (Debian sip-tester) as the called party on
// loopback: the host's start, the INVITE on the wire, sipp's answer naming its media host by a
// domain name that the project's DNS server on loopback resolves, the video engine started
// towards that address, and the share ended by the host's stop or by sipp's 486. sipp passes
// only when every message came as its scenario says; every message decodes in tshark.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/android/localsocket.h"
#include "platform/android/log.h"
#include "platform/android/properties.h"
#include "platform/engines/WexClient.h"
#include "resip/stack/Security.h"
#include "resip/stack/Transport.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/RequestId.h"
#include "runtime/ZelIms.h"
#include "runtime/records/ShareRecords.h"
#include "runtime/records/SystemRecords.h"
#include "tests/host/HarnessHost.h"
#include "tests/msgcreator/SipLint.h"
#include "tests/services/ShareFixture.h"
#include "tests/support/FakeDnsServer.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/ua/ProfileRecord.h"
#include "ua/DnsHelper.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"
#include "ua/ResipStackBackend.h"
#include "ua/SipStackInterface.h"
#include "ua/UserAgentManager.h"

namespace {

using namespace std::chrono_literals;
using platform::engines::WexService;
using zelhost::HarnessHost;
using zelhost::HostRecord;

std::string FileText(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class VshSippTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::localsocket::SetNamePrefix("zeltest.vshsipp." + std::to_string(::getpid()) + ".");
  }

  void SetUp() override {
    if (!zeltest::HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
    SetLogLevel(2);
    platform::logring::Clear();
    platform::properties::ClearAll();
    ZelIms::GetInstance();
    auto* backend = dynamic_cast<ResipStackBackend*>(Stack()->GetStack());
    ASSERT_NE(backend, nullptr) << "the root installs the real stack";
    if (!GetEventScheduler()->IsStarted()) {
      ASSERT_EQ(host.Init(), 0);
    }
    if (backend->stopped()) {
      Stack()->InstallStack(std::make_unique<ResipStackBackend>(Stack()->TakeSecurity()));
      Stack()->Start();
    }
    ASSERT_TRUE(Stack()->IsStarted());
    sharetest::AddShareCopiers();
    host.Clear();
    engine = WexService::Instance();
    engine->Reset();
    ASSERT_NE(dns.port(), 0);
    DnsHelper::SetServerPortForTest(dns.port());
    dns.Add("media.vsh.test", fakedns::kA, fakedns::A("127.0.0.7"));
  }

  void TearDown() override {
    if (sipp && sipp->Running()) sipp->Stop();
    if (transport) Stack()->RemoveTransPort(transport);
    transport = nullptr;
    Stack()->Stop();
  }

  static SipStackInterface* Stack() { return SipStackInterface::GetInstance(); }

  // A user agent whose P-CSCF is sipp, listening on a port of its own; its handle, or -1.
  int UserAgent() {
    zeltest::UaFields fields;
    fields.precondition = false;
    fields.selfPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    fields.profileId = 400 + ++uaCount;
    fields.impu = "sip:sharer" + std::to_string(uaCount) + "@ims.example.net";
    fields.impi = "sharer" + std::to_string(uaCount) + "@ims.example.net";
    const unsigned int trans = ++transCount;
    host.Send(trans, zeltest::MakeRecord(fields).release());
    auto answer = host.WaitResponse(trans);
    if (!answer || answer->Int("result") != 0) return -1;
    const int handle = answer->Int("value");
    bool ok = false;
    zeltest::OnScheduler([&] {
      ImsUserProfile* p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(handle);
      if (!p) return;
      p->mPcscfAddrList = {"127.0.0.1"};
      p->mSServerPort = static_cast<unsigned>(sippPort);
      p->mLocalIpAddr = "127.0.0.1";
      p->mPrefId = p->mImpu;
      p->mDnsServerList = {"127.0.0.1"};
      ok = true;
    });
    if (!ok) return -1;
    transport = Stack()->AddTransPort(resip::UDP, fields.selfPort, resip::V4, "127.0.0.1", 0);
    return transport ? handle : -1;
  }

  bool StartSipp(const std::string& scenario) {
    std::vector<std::string> argv = {
        "sipp", "-sf", std::string(ZEL_TEST_DATA) + "/../peers/sipp/" + scenario, "-i",
        "127.0.0.1", "-p", std::to_string(sippPort), "-m", "1", "-timeout", "20s",
        "-timeout_error", "-nostdin", "-trace_err", "-error_file", dir.path() + "/errors.log",
        "-trace_msg", "-message_file", dir.path() + "/messages.log"};
    sipp = std::make_unique<zeltest::PeerProcess>(argv, dir.path() + "/sipp.out");
    const bool up = sipp->Started() &&
                    zeltest::WaitUntil(
                        [&] { return zeltest::UdpPortBound(sippPort) || !sipp->Running(); },
                        10000ms) &&
                    sipp->Running();
    if (!up) ADD_FAILURE() << "sipp did not come up: " << sipp->Output();
    return up;
  }
  void ExpectSippPassed() {
    ASSERT_TRUE(zeltest::WaitUntil([&] { return !sipp->Running(); }, 30000ms)) << sipp->Output();
    EXPECT_EQ(sipp->ExitCode(), 0) << FileText(dir.path() + "/errors.log")
                                   << FileText(dir.path() + "/messages.log");
  }

  unsigned int Send(ImsData* record) {
    const unsigned int trans = ++transCount;
    host.Send(trans, record);
    return trans;
  }
  // The share's end notice.
  std::optional<HostRecord> WaitEnd() {
    return host.WaitNotify(17003, 10000ms);
  }
  // Every SIP message the library sent or received, as it logged them to the host.
  std::vector<std::string> Logged() {
    std::vector<std::string> out;
    for (auto& n : host.Notifications())
      if (n.id == 10003 && !n.Text("message").empty()) out.push_back(n.Text("message"));
    return out;
  }
  void ExpectWireClean() {
    const std::vector<std::string> wire = Logged();
    ASSERT_FALSE(wire.empty());
    for (const std::string& text : wire) siplint::ExpectParsesBack(text);
    siplint::ExpectTsharkClean(wire);
  }

  HarnessHost& host = HarnessHost::Instance();
  WexService* engine = nullptr;
  fakedns::FakeDnsServer dns;
  resip::Transport* transport = nullptr;
  int sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  zeltest::TempDir dir;
  std::unique_ptr<zeltest::PeerProcess> sipp;
  static inline int uaCount = 0;
  unsigned int transCount = 400;
};

}  // namespace

TEST_F(VshSippTest, NamedMediaHostIsResolvedAndTheHostStopEndsTheShare) {
  ASSERT_TRUE(StartSipp("vsh-uas-named-host.xml"));
  const int handle = UserAgent();
  ASSERT_GT(handle, 0);
  const unsigned int start = Send(new StartVshSession(
      RequestId::REQUEST_VSH_START_SESSION, handle,
      "sip:viewer@127.0.0.1:" + std::to_string(sippPort)));
  auto answer = host.WaitResponse(start);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("code"), 0);
  const int id = answer->Int("session");
  // The engine runs towards the resolved address.
  ASSERT_TRUE(host.WaitNotify(17002, 10000ms)) << FileText(dir.path() + "/messages.log");
  ASSERT_TRUE(zeltest::WaitUntil([&] { return !engine->CallsOf("startChannel").empty(); }, 5000ms));
  EXPECT_EQ(engine->Last("setConnection").Text(1), "127.0.0.7");
  EXPECT_EQ(engine->Last("setConnection").Int(2), 40010);
  EXPECT_FALSE(engine->CallsOf("StartCamera").empty());
  const unsigned int stop =
      Send(new CshSessionRequest(RequestId::REQUEST_VSH_STOP_SESSION, id));
  auto stopped = host.WaitResponse(stop);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->Int("code"), 0);
  auto end = WaitEnd();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Int("session"), id);
  EXPECT_EQ(end->Int("code"), CSH_TERMINATED);
  EXPECT_FALSE(engine->CallsOf("stopChannel").empty());
  ExpectSippPassed();
  ExpectWireClean();
}

TEST_F(VshSippTest, BusyCalleeEndsTheShare) {
  ASSERT_TRUE(StartSipp("call-uas-busy.xml"));
  const int handle = UserAgent();
  ASSERT_GT(handle, 0);
  const unsigned int start = Send(new StartVshSession(
      RequestId::REQUEST_VSH_START_SESSION, handle,
      "sip:viewer@127.0.0.1:" + std::to_string(sippPort)));
  auto answer = host.WaitResponse(start);
  ASSERT_TRUE(answer);
  const int id = answer->Int("session");
  auto end = WaitEnd();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Int("session"), id);
  EXPECT_EQ(end->Int("code"), CSH_TERMINATED);
  EXPECT_TRUE(engine->CallsOf("startChannel").empty());
  ExpectSippPassed();
  ExpectWireClean();
}
