/*
 * Runs a real SIP stack in the test process against a separate sipp process, and leaves the
 * verdict to sipp's exit code and to checks of the logged messages. SetUp starts the stack; a test
 * then calls UserAgent and StartSipp, drives the library with records through the host, and closes
 * with ExpectSippPassed and ExpectWireClean. UserAgent and StartSipp may come in either order,
 * since both read sippPort, which is fixed before SetUp runs.
 */
#pragma once
// The real stack with sipp (Debian sip-tester) as the peer on loopback: a user agent whose
// P-CSCF is sipp, sipp started on a free port and waited for, every message the library sent
// or received read back from its host log and checked in tshark.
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
#include "tests/support/RealStack.h"
#include "ua/DnsHelper.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"
#include "ua/ResipStackBackend.h"
#include "ua/SipStackInterface.h"
#include "ua/UserAgentManager.h"

namespace sipptest {

using namespace std::chrono_literals;
using platform::engines::WexService;
using zelhost::HarnessHost;
using zelhost::HostRecord;

// A file that cannot be opened gives an empty string, so a failure message can stream a log that
// was never written.
inline std::string FileText(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The binary's own local-socket names.
inline const char* SocketPrefix() { return "zeltest.servicessipp"; }

class SippFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps the socket names of test binaries running at the same time apart, as in
    // "zeltest.servicessipp.1234.".
    platform::localsocket::SetNamePrefix(std::string(SocketPrefix()) + "." + std::to_string(::getpid()) + ".");
  }

  void SetUp() override {
    if (!zeltest::HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
    SetLogLevel(2);
    zeltest::StartRealStack(host);
    // A fatal assertion inside a helper returns only from that helper, so SetUp has to check for
    // it and stop here itself.
    if (HasFatalFailure()) return;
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
    // uaCount is static, so profile ids and identities differ between tests in one process: the
    // first user agent gets 401 and sharer1, the next 402 and sharer2.
    fields.profileId = 400 + ++uaCount;
    fields.impu = "sip:sharer" + std::to_string(uaCount) + "@ims.example.net";
    fields.impi = "sharer" + std::to_string(uaCount) + "@ims.example.net";
    const unsigned int trans = ++transCount;
    host.Send(trans, zeltest::MakeRecord(fields).release());
    auto answer = host.WaitResponse(trans);
    if (!answer || answer->Int("result") != 0) return -1;
    const int handle = answer->Int("value");
    bool ok = false;
    // The job writes ok by reference and ok is read right after, which relies on OnScheduler
    // returning only once the job has run.
    zeltest::OnScheduler([&] {
      ImsUserProfile* p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(handle);
      if (!p) return;
      p->mPcscfAddrList = {"127.0.0.1"};
      // The port is read at this moment, so a test can put another peer's port in sippPort around
      // the call to make that peer the P-CSCF.
      p->mSServerPort = static_cast<unsigned>(sippPort);
      p->mLocalIpAddr = "127.0.0.1";
      p->mPrefId = p->mImpu;
      p->mDnsServerList = {"127.0.0.1"};
      ok = true;
    });
    if (!ok) return -1;
    // Only one transport is remembered for TearDown, so a test making a second user agent removes
    // the first one's transport beforehand.
    transport = Stack()->AddTransPort(resip::UDP, fields.selfPort, resip::V4, "127.0.0.1", 0);
    return transport ? handle : -1;
  }

  // extra: further sipp arguments (a UAC's remote address and service, for one).
  bool StartSipp(const std::string& scenario, const std::vector<std::string>& extra = {}) {
    // One call (-m 1) ends sipp, so its exit code judges the scenario. A stalled scenario fails
    // after 40 s, inside the 60 s that ExpectSippPassed waits.
    std::vector<std::string> argv = {
        "sipp", "-sf", std::string(ZEL_TEST_DATA) + "/../peers/sipp/" + scenario, "-i",
        "127.0.0.1", "-p", std::to_string(sippPort), "-m", "1", "-timeout", "40s",
        "-timeout_error", "-nostdin", "-trace_err", "-error_file", dir.path() + "/errors.log",
        "-trace_msg", "-message_file", dir.path() + "/messages.log"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // This replaces the previous process object, and the port and log paths are reused, so a test
    // running two scenarios waits for the first to pass before starting the second.
    sipp = std::make_unique<zeltest::PeerProcess>(argv, dir.path() + "/sipp.out");
    // The wait also ends when sipp dies early, so the last Running() tells a bound port from a
    // dead process.
    const bool up = sipp->Started() &&
                    zeltest::WaitUntil(
                        [&] { return zeltest::UdpPortBound(sippPort) || !sipp->Running(); },
                        10000ms) &&
                    sipp->Running();
    if (!up) ADD_FAILURE() << "sipp did not come up: " << sipp->Output();
    return up;
  }
  void ExpectSippPassed() {
    ASSERT_TRUE(zeltest::WaitUntil([&] { return !sipp->Running(); }, 60000ms)) << sipp->Output();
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
    // Both directions are returned together; callers tell messages apart by their first line, such
    // as "MESSAGE " or "SIP/2.0 480".
    for (auto& n : host.Notifications())
      if (n.id == 10003 && !n.Text("message").empty()) out.push_back(n.Text("message"));
    return out;
  }
  void ExpectWireClean() {
    const std::vector<std::string> wire = Logged();
    // Without this, an empty log would pass with nothing checked.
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
  // Declared after dir, so it is destroyed first and the directory holding its logs outlives it.
  std::unique_ptr<zeltest::PeerProcess> sipp;
  static inline int uaCount = 0;
  // UserAgent and Send draw from the same counter, so after one user agent took 401 the first Send
  // returns 402.
  unsigned int transCount = 400;
};

}  // namespace sipptest
