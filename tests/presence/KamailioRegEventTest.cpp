// The reg subscription of a registration against a real registrar with the registration event
// package: Kamailio's registrar, pua_reginfo publishing every binding change and the presence
// module answering the SUBSCRIBE (config in tests/peers). The NOTIFY lists the device's
// contact; removing the binding at the registrar ends the registration at the host.
#include <cstdlib>

#include "tests/registration/ConnectingFixture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace regitest;

class KamailioRegEventTest : public ConnectingTest {
 protected:
  bool StartRegistrar() {
    ctl = "unix:" + dir.path() + "/ctl";
    port = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    const std::string self = "sip:127.0.0.1:" + std::to_string(port);
    peer = std::make_unique<zeltest::PeerProcess>(
        std::vector<std::string>{"kamailio", "-f",
                                 std::string(ZEL_TEST_DATA) + "/../peers/kamailio-reginfo.cfg", "-l",
                                 "udp:127.0.0.1:" + std::to_string(port), "-A",
                                 "DB_URL=\"text://" + dir.path() + "/db\"", "-A",
                                 "SELF_URI=\"" + self + "\"", "-A", "CTL_SOCKET=\"" + ctl + "\"",
                                 "-DD", "-E", "-Y", dir.path(), "-n", "1", "-m", "16", "-M", "4"},
        dir.path() + "/kamailio.log");
    return zeltest::WaitUntil([&] { return zeltest::UdpPortBound(port) || !peer->Running(); }) &&
           peer->Running();
  }

  void TearDown() override {
    if (HasFailure()) {
      for (const auto& m : NotificationsOf(10003)) printf("---\n%s\n", m.Text("message").c_str());
    }
    ConnectingTest::TearDown();
  }

  // The received messages the host was shown.
  std::vector<std::string> Received(const std::string& start) {
    std::vector<std::string> out;
    for (const auto& m : NotificationsOf(10003)) {
      const std::string text = m.Text("message");
      if (text.rfind(start, 0) == 0) out.push_back(text);
    }
    return out;
  }

  zeltest::TempDir dir;
  std::string ctl;
  int port = 0;
  std::unique_ptr<zeltest::PeerProcess> peer;
};

TEST_F(KamailioRegEventTest, NotifyListsTheContactAndRemovalEndsTheRegistration) {
  if (!zeltest::HaveProgram("kamailio") || !zeltest::HaveProgram("kamcmd")) {
    GTEST_SKIP() << "kamailio is not installed";
  }
  const std::string tables = "/usr/share/kamailio/dbtext/kamailio";
  if (std::system(("test -f /usr/lib/x86_64-linux-gnu/kamailio/modules/pua_reginfo.so -a -d " +
                   tables).c_str()) != 0) {
    GTEST_SKIP() << "kamailio's presence modules are not installed";
  }
  ASSERT_EQ(std::system(("cp -r " + tables + " '" + dir.path() + "/db'").c_str()), 0);
  ASSERT_TRUE(StartRegistrar()) << peer->Output();

  zeltest::UaFields fields;
  fields.impu = "sip:regev1@ims.example.net";
  fields.impi = "regev1@ims.example.net";
  fields.digestAlgo = "MD5";
  fields.regEvent = true;
  const int handle = CreateUa(fields);
  ASSERT_GT(handle, 0);
  auto setup = Setup(handle, 600);
  setup->mPcscfPort = port;
  auto answer = Ask(setup.release());
  ASSERT_TRUE(answer && answer->Int("result") == 0);
  auto registered = WaitStatus(200);
  ASSERT_TRUE(registered.has_value()) << peer->Output();
  EXPECT_EQ(registered->Int("regiType"), 0);
  // The host names the identity to use: the registration then subscribes to its reg events.
  auto preferred = Ask(new UpdatePreferredImpu(RequestId::REQUEST_SET_PREFERRED_IMPU, handle,
                                               fields.impu));
  ASSERT_TRUE(preferred && preferred->Int("result") == 0);

  // The reg NOTIFY: it lists this device's binding, and the device reports its identity.
  ASSERT_TRUE(zeltest::WaitUntil([&] { return !NotificationsOf(10025).empty(); }, 10000ms))
      << peer->Output();
  bool listed = false;
  for (const std::string& notify : Received("NOTIFY ")) {
    if (notify.find("reginfo") != std::string::npos &&
        notify.find("sip:regev1@127.0.0.1:") != std::string::npos &&
        notify.find("state=\"active\"") != std::string::npos) {
      listed = true;
    }
  }
  EXPECT_TRUE(listed) << peer->Output();
  // Every NOTIFY is answered.
  auto answered = [&] {
    size_t n = 0;
    for (const auto& m : NotificationsOf(10003)) {
      const std::string text = m.Text("message");
      if (text.rfind("SIP/2.0 200", 0) == 0 && text.find(" NOTIFY\r\n") != std::string::npos) ++n;
    }
    return n;
  };
  EXPECT_TRUE(zeltest::WaitUntil([&] { return answered() == Received("NOTIFY ").size(); }));

  // The operator removes the binding: the network's NOTIFY ends the registration.
  host.Clear();
  ASSERT_EQ(std::system(("kamcmd -s " + ctl + " ul.rm location regev1 >/dev/null").c_str()), 0);
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] {
        for (const auto& s : Statuses())
          if (s.Int("regiType") == 1) return true;
        return false;
      },
      10000ms))
      << peer->Output();
  bool terminated = false;
  for (const std::string& notify : Received("NOTIFY ")) {
    if (notify.find("state=\"terminated\"") != std::string::npos) terminated = true;
  }
  EXPECT_TRUE(terminated);
}

}  // namespace
