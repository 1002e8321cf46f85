// sipp (Debian sip-tester) as the P-CSCF of a user agent on loopback, over the real stack:
// MESSAGE of unsupported types, BYE and re-INVITE of unknown dialogs, a new INVITE, OPTIONS and
// an SMS. sipp ends with success only when every answer came as its scenario expects and
// nothing answered what must stay unanswered; the deliveries to the managers are read from the
// scheduler's log.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/android/localsocket.h"
#include "platform/android/log.h"
#include "platform/android/properties.h"
#include "resip/stack/Security.h"
#include "resip/stack/Transport.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/ZelIms.h"
#include "tests/host/HarnessHost.h"
#include "tests/support/LogLevel.h"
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

std::string FileText(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class RoutingSippTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::localsocket::SetNamePrefix("zeltest.uasipp." + std::to_string(::getpid()) + ".");
  }

  void SetUp() override {
    if (!zeltest::HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
    zeltest::SetTestLogLevel(2);
    zeltest::StartRealStack(host);
    if (HasFatalFailure()) return;
    transport = Stack()->AddTransPort(resip::UDP, zeltest::FreeLoopbackPort(), resip::V4, "127.0.0.1", 0);
    ASSERT_NE(transport, nullptr);
  }

  void TearDown() override {
    if (transport) Stack()->RemoveTransPort(transport);
    Stack()->Stop();
  }

  static SipStackInterface* Stack() { return SipStackInterface::GetInstance(); }

  // A user agent whose P-CSCF is sipp on its port.
  ImsUserProfile* UserAgent(int pcscfPort) {
    zeltest::UaFields fields;
    // The profile opens its own transports in the real stack: on a port of a held block.
    fields.selfPort = zeltest::DevicePorts::Instance().Take(1);
    if (fields.selfPort <= 0) return nullptr;
    host.Send(92, zeltest::MakeRecord(fields).release());
    auto answer = host.WaitResponse(92);
    if (!answer || answer->Int("result") != 0) return nullptr;
    // The profile is the scheduler thread's: looked up and changed there.
    ImsUserProfile* p = nullptr;
    zeltest::OnScheduler([&] {
      p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(answer->Int("value"));
      if (!p) return;
      p->mPcscfAddrList = {"127.0.0.1"};
      p->mSClientPort = static_cast<unsigned>(pcscfPort);
      p->mGlobalConfig->mScreenOn = 1;
    });
    return p;
  }

  // sipp runs the scenario as the P-CSCF of a new user agent; it must pass and have received
  // that many answers.
  void RunScenario(const std::string& scenario, size_t answersExpected) {
    const int sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    ASSERT_GT(sippPort, 0);
    ASSERT_NE(UserAgent(sippPort), nullptr);
    zeltest::TempDir dir;
    const std::string errors = dir.path() + "/errors.log";
    const std::string messages = dir.path() + "/messages.log";
    zeltest::PeerProcess sipp(
        {"sipp", "127.0.0.1:" + std::to_string(transport->port()), "-sf",
         std::string(ZEL_TEST_DATA) + "/../peers/sipp/" + scenario, "-i", "127.0.0.1", "-p",
         std::to_string(sippPort), "-m", "1", "-l", "1", "-timeout", "40s", "-timeout_error",
         "-nostdin", "-trace_err", "-error_file", errors, "-trace_msg", "-message_file",
         messages},
        dir.path() + "/sipp.out");
    ASSERT_TRUE(sipp.Started());
    ASSERT_TRUE(zeltest::WaitUntil([&] { return !sipp.Running(); }, 60000ms)) << sipp.Output();
    EXPECT_EQ(sipp.ExitCode(), 0) << FileText(errors) << FileText(messages);
    const std::string wire = FileText(messages);
    size_t answers = 0;
    for (size_t at = wire.find("message received"); at != std::string::npos;
         at = wire.find("message received", at + 1)) {
      ++answers;
    }
    EXPECT_EQ(answers, answersExpected) << wire;
  }

  static bool Delivered(const std::string& line) {
    for (const auto& entry : platform::logring::Snapshot()) {
      if (entry.text == line) return true;
    }
    return false;
  }

  HarnessHost& host = HarnessHost::Instance();
  resip::Transport* transport = nullptr;
};

TEST_F(RoutingSippTest, PcscfSeesEveryAnswerAndNothingElse) {
  // Each answer came once: a failure answer whose ACK missed its transaction would come again.
  RunScenario("ua-routing-uac.xml", 7);
  if (HasFailure()) return;

  // The requests reached their managers (the capability manager answered its OPTIONS).
  EXPECT_TRUE(zeltest::WaitUntil([] {
    return Delivered("CALL-MGR: evt(100)") && Delivered("OPTIONS-MGR: evt(100)") &&
           Delivered("IMSSMS-MGR: evt(1000)");
  }));
}

// Requests in no dialog of the user agent, whatever their method and whether they name a To tag
// or not, are answered 481 by the router; once a call has that Call-ID and From tag, the same
// requests with a To tag none of its dialogs has are still answered 481 (by the call), and
// leave the call to its CANCEL.
TEST_F(RoutingSippTest, RequestsOutsideAnyDialogAreAnswered481) {
  RunScenario("ua-out-of-dialog-uac.xml", 28);
}

}  // namespace
