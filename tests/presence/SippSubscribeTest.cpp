// A reg subscription over the real SIP stack against sipp (Debian sip-tester) on loopback: the
// notifier answers the SUBSCRIBEs 423, 503, 504 (initial-registration hint) and 200 in turn,
// then sends a shortened-contact NOTIFY, a NOTIFY of the package "refer" and a
// terminated-contact NOTIFY. sipp's scenario fails on any missing or wrong answer.
#include <fstream>
#include <sstream>
#include <sys/socket.h>

#include "tests/presence/SubscribeFixture.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"

namespace subtest {
namespace {

using namespace std::chrono_literals;

class SippSubscribeTest : public SubscribeTest {
 protected:
  bool CapturesStack() const override { return false; }

  std::vector<HostRecord> Statuses() { return Notified(10013); }

  zeltest::TempDir dir;
};

TEST_F(SippSubscribeTest, RetriesHintAndNotifiesAreEachHandledAndAnswered) {
  if (!zeltest::HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
  const int sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  zeltest::UaFields fields;
  fields.selfPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  ASSERT_GT(CreateUa(1, fields), 0);
  std::string impu, impi;
  OnScheduler([&] {
    ImsUserProfile* p = Profile();
    p->mSServerPort = static_cast<unsigned>(sippPort);
    p->mLocalAddrByVersion["IPv4"] = "127.0.0.1";
    impu = p->mImpu;
    impi = p->mImpi;
  });
  mRegistration = ListRegistration(mHandle);
  MakeSession(SubscribeSession::TYPE_REG);

  std::vector<std::string> argv = {
      "sipp", "-sf", std::string(ZEL_TEST_DATA) + "/../peers/sipp/reg-subscribe-uas.xml", "-i",
      "127.0.0.1", "-p", std::to_string(sippPort), "-m", "4", "-key", "aor", impu, "-key", "impi",
      impi, "-key", "contact", "127.0.0.1:" + std::to_string(fields.selfPort), "-timeout", "40s",
      "-timeout_error", "-nostdin", "-trace_err", "-error_file", dir.path() + "/errors.log"};
  zeltest::PeerProcess sipp(argv, dir.path() + "/sipp.out");
  ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::UdpPortBound(sippPort) || !sipp.Running(); },
                                 30000ms))
      << sipp.Output();

  Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION);
  // 423 retried at once, 503 after its Retry-After, 504 with the hint only reported.
  ASSERT_TRUE(zeltest::WaitUntil([&] { return Statuses().size() >= 3; }, 10000ms)) << sipp.Output();
  auto statuses = Statuses();
  EXPECT_EQ(statuses[0].Int("code"), 423);
  EXPECT_EQ(statuses[1].Int("code"), 503);
  EXPECT_EQ(statuses[2].Int("code"), 504);
  EXPECT_EQ(statuses[2].Text("reason"), "Subscribe 504 with init-regi");
  EXPECT_EQ(StateKey(), SubscribeSession::STATE_CONNECTING);
  EXPECT_FALSE(Pending(mRegistration, RegistrationSession::EVENT_REG_SUBSCRIPTION_TERMINATED));

  // The registration asks again (as it does after re-registering): the fourth SUBSCRIBE is
  // accepted and the NOTIFYs follow.
  Post(SubscribeSession::EVENT_TRY_RESUBSCRIPTION);
  ASSERT_TRUE(zeltest::WaitUntil([&] { return !sipp.Running(); }, 60000ms)) << sipp.Output();
  std::ifstream errors(dir.path() + "/errors.log");
  std::stringstream text;
  text << errors.rdbuf();
  EXPECT_EQ(sipp.ExitCode(), 0) << sipp.Output() << text.str();
  EXPECT_EQ(StateKey(), SubscribeSession::STATE_CONNECTED);

  // The shortened contact re-registers after half its 600 s; the terminated one ends the
  // registration at once.
  EXPECT_TRUE(Pending(mRegistration, RegistrationSession::EVENT_TRY_RE_REGISTER));
  auto alarms = AlarmDelays();
  EXPECT_NE(std::find(alarms.begin(), alarms.end(), 300000), alarms.end());
  auto heard = mRegistration->heard.PopMatching(
      [](const Heard& h) { return h.what == RegistrationSession::EVENT_DEREGISTERED_BY_NETWORK; });
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->state, RegContact::TERMINATED);
  EXPECT_EQ(heard->event, RegContact::DEACTIVATED);
}

}  // namespace
}  // namespace subtest
