// Capability exchange through the whole library over the real SIP stack with sipp (Debian
// sip-tester) on loopback: sipp's OPTIONS is answered at once, or once the host has answered
// it, with the features both sides have; our OPTIONS to sipp comes back to the host as the
// features of sipp's Contact. sipp ends with success only when its scenario was followed.
#include <sys/socket.h>

#include <fstream>
#include <sstream>

#include "tests/presence/PresenceFixture.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"

namespace subtest {
namespace {

using namespace std::chrono_literals;

class SippOptionsTest : public PresenceTest {
 protected:
  bool CapturesStack() const override { return false; }

  // The device on its own port, its P-CSCF sipp's port.
  void Device(const std::vector<std::string>& services) {
    zeltest::UaFields fields;
    fields.selfPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    selfPort = fields.selfPort;
    sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    ASSERT_GT(Ua(7, fields), 0);
    OnScheduler([&] {
      ImsUserProfile* p = Profile();
      p->mSServerPort = static_cast<unsigned>(sippPort);
      p->mLocalAddrByVersion["IPv4"] = "127.0.0.1";
      p->mServiceList = services;
      p->mFeatureList = {9, 19, 21};
      user = p->mImpu.substr(4, p->mImpu.find('@') - 4);
    });
  }

  std::unique_ptr<zeltest::PeerProcess> Sipp(const std::string& scenario,
                                             std::vector<std::string> extra) {
    std::vector<std::string> argv = {"sipp", "-sf",
                                     std::string(ZEL_TEST_DATA) + "/../peers/sipp/" + scenario,
                                     "-i", "127.0.0.1", "-p", std::to_string(sippPort), "-m", "1",
                                     "-timeout", "40s", "-timeout_error", "-nostdin", "-trace_err",
                                     "-error_file", dir.path() + "/errors.log"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<zeltest::PeerProcess>(argv, dir.path() + "/sipp.out");
  }
  std::string Errors() {
    std::ifstream errors(dir.path() + "/errors.log");
    std::stringstream text;
    text << errors.rdbuf();
    return text.str();
  }

  zeltest::TempDir dir;
  int selfPort = 0;
  int sippPort = 0;
  std::string user;
};

TEST_F(SippOptionsTest, APeersQueryIsAnsweredAtOnceOrByTheHost) {
  if (!zeltest::HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
  struct Row {
    const char* name;
    std::vector<std::string> services;
    bool hostAnswers;
  };
  const Row rows[] = {{"at once", {"mmtel"}, false}, {"by the host", {"mmtel", "options"}, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OnScheduler([&] {
      for (int handle : mHandles) Root()->GetUserAgentManager()->DeleteUa(handle);
    });
    Device(row.services);
    host.Clear();
    auto sipp = Sipp("options-uac.xml", {"127.0.0.1:" + std::to_string(selfPort), "-s", user});
    ASSERT_TRUE(sipp->Started());
    auto report = host.WaitNotify(15001, 10000ms);
    ASSERT_TRUE(report) << sipp->Output();
    EXPECT_EQ(report->Int("handle"), mHandle);
    EXPECT_EQ(report->Int("isResponse"), 0);
    EXPECT_EQ(report->Text("features"), "19");
    if (row.hostAnswers) {
      auto answer = Ask(new OptionsData(RequestId::REQUEST_OPTIONS_SEND_RESPONSE, mHandle, "",
                                        {19u, 9u}, report->Text("callId"), -1));
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->Int("result"), 0);
    }
    ASSERT_TRUE(zeltest::WaitUntil([&] { return !sipp->Running(); }, 60000ms)) << sipp->Output();
    EXPECT_EQ(sipp->ExitCode(), 0) << sipp->Output() << Errors();
  }
}

TEST_F(SippOptionsTest, OurQueryComesBackWithThePeersFeatures) {
  if (!zeltest::HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
  Device({"mmtel"});
  auto sipp = Sipp("options-uas.xml", {});
  ASSERT_TRUE(sipp->Started());
  ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::UdpPortBound(sippPort) || !sipp->Running(); },
                                 30000ms))
      << sipp->Output();
  host.Clear();
  auto accepted = Ask(new OptionsData(RequestId::REQUEST_OPTIONS_CAP_EXCHANGE, mHandle,
                                      "sip:friend@ims.example.net", {9u, 19u}));
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->Int("result"), 0);
  auto report = host.WaitNotify(15001, 10000ms);
  ASSERT_TRUE(report) << sipp->Output();
  EXPECT_EQ(report->Int("handle"), mHandle);
  EXPECT_EQ(report->Int("isResponse"), 1);
  EXPECT_EQ(report->Int("capable"), 1);
  EXPECT_EQ(report->Int("resultCode"), 0);
  EXPECT_EQ(report->Text("features"), "19,40,9");
  EXPECT_EQ(report->Int("lastSeen"), 120);
  EXPECT_EQ(report->Text("remote"), "sip:friend@ims.example.net");
  ASSERT_TRUE(zeltest::WaitUntil([&] { return !sipp->Running(); }, 60000ms)) << sipp->Output();
  EXPECT_EQ(sipp->ExitCode(), 0) << sipp->Output() << Errors();
}

}  // namespace
}  // namespace subtest
