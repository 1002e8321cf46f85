// Publication through the whole library over the real SIP stack against Kamailio's presence
// server on loopback (config in tests/peers): the host's publish is accepted with an entity
// tag, refreshed with it once its time has come (clock seam), seen by a watcher of the same
// presentity, and removed with Expires 0. Every PUBLISH decodes in tshark without a warning.
#include <sys/socket.h>

#include <cstdlib>

#include "platform/android/log.h"
#include "runtime/records/PresenceInfoRecords.h"
#include "tests/msgcreator/SipLint.h"
#include "tests/presence/PresenceFixture.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"

namespace subtest {
namespace {

using namespace std::chrono_literals;

class KamailioPresenceTest : public PresenceTest {
 protected:
  bool CapturesStack() const override { return false; }

  void TearDown() override {
    if (HasFailure() && server) printf("%s\n", server->Output().c_str());
    PresenceTest::TearDown();
  }

  // The messages of the host's SIP log (sent and received) that start with `start`.
  std::vector<std::string> Logged(const std::string& start) {
    std::vector<std::string> out;
    for (const HostRecord& m : host.NotificationsOf(10003)) {
      const std::string text = m.Text("message");
      if (text.rfind(start, 0) == 0) out.push_back(text);
    }
    return out;
  }

  // What the publication did, for a failure's message: its log lines and the SIP messages.
  std::string PublishTrail() {
    std::string out;
    for (const platform::logring::Line& l : platform::logring::Snapshot())
      if (l.text.find("Publish") != std::string::npos || l.text.find("republish") != std::string::npos)
        out += l.text + "\n";
    for (const HostRecord& m : host.NotificationsOf(10003)) out += m.Text("message") + "\n";
    return out;
  }

  zeltest::TempDir dir;
  std::unique_ptr<zeltest::PeerProcess> server;
};

TEST_F(KamailioPresenceTest, PublishRefreshWatchAndRemoval) {
  if (!zeltest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
  const std::string tables = "/usr/share/kamailio/dbtext/kamailio";
  if (std::system(("test -f /usr/lib/x86_64-linux-gnu/kamailio/modules/presence.so -a -d " + tables)
                      .c_str()) != 0) {
    GTEST_SKIP() << "kamailio's presence modules are not installed";
  }
  ASSERT_EQ(std::system(("cp -r " + tables + " '" + dir.path() + "/db'").c_str()), 0);
  const int port = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  ASSERT_GT(port, 0);
  server = std::make_unique<zeltest::PeerProcess>(
      std::vector<std::string>{"kamailio", "-f",
                               std::string(ZEL_TEST_DATA) + "/../peers/kamailio-presence.cfg", "-l",
                               "udp:127.0.0.1:" + std::to_string(port), "-A",
                               "DB_URL=\"text://" + dir.path() + "/db\"", "-DD", "-E", "-Y",
                               dir.path(), "-n", "1", "-m", "16", "-M", "4"},
      dir.path() + "/kamailio.log");
  ASSERT_TRUE(server->Started());
  ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::UdpPortBound(port) || !server->Running(); },
                                 15000ms) &&
              server->Running());

  zeltest::UaFields fields;
  fields.selfPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  ASSERT_GT(Ua(7, fields), 0);
  OnScheduler([&] {
    ImsUserProfile* p = Profile();
    p->mSServerPort = static_cast<unsigned>(port);
    p->mLocalAddrByVersion["IPv4"] = "127.0.0.1";
    // Expires goes on the wire outside UP_1.0.
    p->mRcsProfileVersion = "UP_2.0";
  });

  // The publication: 200 with an entity tag.
  auto accepted = Publish(120);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->Int("result"), 0);
  auto status = host.WaitNotify(13002, 10000ms);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Int("code"), 200);
  EXPECT_EQ(status->Int("result"), 1);
  const std::string etag = status->Text("etag");
  EXPECT_FALSE(etag.empty());
  EXPECT_EQ(status->Int("refresh"), 84);  // 0.7 of the 120 s granted
  EXPECT_EQ(status->Int("isRefresh"), 0);
  const auto initial = Logged("PUBLISH ");
  ASSERT_EQ(initial.size(), 1u);
  EXPECT_EQ(HeaderOf(initial[0], "Content-Type"), "application/pidf+xml");

  // Its refresh, once its time has come, carries the tag and is accepted with a new one.
  host.Clear();
  Advance(84000);
  ASSERT_TRUE(zeltest::WaitUntil([&] { return !host.NotificationsOf(13002).empty(); }, 10000ms))
      << PublishTrail();
  auto refreshed = host.NotificationsOf(13002).front();
  EXPECT_EQ(refreshed.Int("code"), 200);
  EXPECT_EQ(refreshed.Int("isRefresh"), 1);
  const std::string etag2 = refreshed.Text("etag");
  EXPECT_FALSE(etag2.empty());
  auto refreshes = Logged("PUBLISH ");
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(HeaderOf(refreshes[0], "SIP-If-Match"), etag);
  EXPECT_EQ(HeaderOf(refreshes[0], "Content-Length"), "0");

  // Watchers of the same presentity are told the published tuple: sipp, then the device's own
  // presence subscription.
  std::string impu;
  OnScheduler([&] { impu = Profile()->mImpu; });
  if (zeltest::HaveProgram("sipp")) {
    const int sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    zeltest::PeerProcess watcher(
        {"sipp", "-sf", std::string(ZEL_TEST_DATA) + "/../peers/sipp/presence-watcher.xml",
         "127.0.0.1:" + std::to_string(port), "-i", "127.0.0.1", "-p", std::to_string(sippPort),
         "-s", impu.substr(4, impu.find('@') - 4), "-m", "1",
         "-timeout", "40s", "-timeout_error", "-nostdin"},
        dir.path() + "/sipp.out");
    ASSERT_TRUE(watcher.Started());
    ASSERT_TRUE(zeltest::WaitUntil([&] { return !watcher.Running(); }, 60000ms)) << watcher.Output();
    EXPECT_EQ(watcher.ExitCode(), 0) << watcher.Output();
  }
  host.Clear();
  auto watching = Ask(new PresenceSubscribeData(RequestId::REQUEST_PRESENCE_SUBSCRIBE, mHandle,
                                                "self", {impu}, false, false, false, 600));
  ASSERT_TRUE(watching);
  EXPECT_EQ(watching->Int("result"), 0);
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] {
        for (const std::string& notify : Logged("NOTIFY "))
          if (notify.find("tuple-zel-1") != std::string::npos) return true;
        return false;
      },
      10000ms));
  // The device's own subscription reads the published tuple into a presence record.
  auto info = host.WaitNotify(NewPresenceInfo::ID, 10000ms);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Int("count"), 1);
  EXPECT_EQ(info->Text("c0.uri"), impu);
  EXPECT_GE(info->Int("c0.services"), 1);
  // Every NOTIFY is answered.
  EXPECT_TRUE(zeltest::WaitUntil([&] {
    size_t answered = 0;
    for (const std::string& ok : Logged("SIP/2.0 200"))
      if (ok.find(" NOTIFY\r\n") != std::string::npos) ++answered;
    return answered == Logged("NOTIFY ").size();
  }));

  // The removal: Expires 0 with the last tag, answered 200, reported as 13003.
  host.Clear();
  auto removed = Unpublish();
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->Int("result"), 0);
  auto gone = host.WaitNotify(13003, 10000ms);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->Int("code"), 200);
  EXPECT_EQ(gone->Int("result"), 1);
  auto removal = Logged("PUBLISH ");
  ASSERT_EQ(removal.size(), 1u);
  EXPECT_EQ(HeaderOf(removal[0], "Expires"), "0");
  EXPECT_EQ(HeaderOf(removal[0], "SIP-If-Match"), etag2);
  EXPECT_EQ(PubState(PubSession()), PublishSession::STATE_INITIAL);

  // Every PUBLISH of the run decodes cleanly.
  std::vector<std::string> publishes = initial;
  publishes.insert(publishes.end(), refreshes.begin(), refreshes.end());
  publishes.insert(publishes.end(), removal.begin(), removal.end());
  for (const std::string& text : publishes) siplint::ExpectParsesBack(text);
  siplint::ExpectTsharkClean(publishes);
}

}  // namespace
}  // namespace subtest
