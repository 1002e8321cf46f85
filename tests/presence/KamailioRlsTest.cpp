// A presence list subscription against Kamailio's resource list server on loopback (presence,
// presence_xml, rls and xcap_server; config in tests/peers): the list is the subscriber's
// rls-services document in the server's integrated XCAP table, two buddies publish their
// presence with sipp, and the list NOTIFY (multipart/related with RLMI and one PIDF per
// buddy) becomes one host record with both contacts and their services.
#include <sys/socket.h>

#include <cstdlib>
#include <fstream>

#include "tests/presence/SubscribeFixture.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"

namespace subtest {
namespace {

using namespace std::chrono_literals;

// Runs the server, the two publishers and the device as separate parties on loopback. The test
// brings them up in order: server, stored list, published presence, then the subscription that
// reads both.
class KamailioRlsTest : public SubscribeTest {
 protected:
  bool CapturesStack() const override { return false; }

  void TearDown() override {
    if (HasFailure()) {
      // On a failure the host's SIP messages and the server's log are printed before the base
      // class takes the fixture down. The pointer is null when the test was skipped before the
      // server started.
      for (const auto& m : Notified(10003)) printf("---\n%s\n", m.Text("message").c_str());
      if (kamailio) printf("%s\n", kamailio->Output().c_str());
    }
    SubscribeTest::TearDown();
  }

  // PUTs an XCAP document into the server's table; the HTTP status.
  int Put(const std::string& path, const std::string& type, const std::string& doc) {
    const std::string file = dir.Write("put.xml", doc);
    // std::system gives back only curl's exit status, so curl writes the HTTP status to a file. An
    // HTTP error such as 404 still lets curl exit with 0 and is returned as 404; -1 means curl
    // itself failed or left no number.
    const std::string out = dir.path() + "/put.status";
    const std::string cmd = "curl -s -o /dev/null -w '%{http_code}' -X PUT --data-binary @'" +
                            file + "' -H 'Content-Type: " + type + "' 'http://127.0.0.1:" +
                            std::to_string(httpPort) + path + "' >'" + out + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return -1;
    std::ifstream in(out);
    int code = -1;
    in >> code;
    return code;
  }

  // The last 13001 whose contacts all carry a service.
  std::optional<HostRecord> FullList() {
    std::optional<HostRecord> found;
    // A list record can arrive before the buddies' presence is in it, with two contacts but no
    // services. Such records are passed over, and a later full one replaces an earlier one.
    for (const HostRecord& r : Notified(NewPresenceInfo::ID)) {
      if (r.Int("count") == 2 && r.Int("c0.services") > 0 && r.Int("c1.services") > 0) found = r;
    }
    return found;
  }

  // Declared before `kamailio`, so it is destroyed after it: the server object goes first, then
  // the directory with its database and log.
  zeltest::TempDir dir;
  int sipPort = 0;
  int httpPort = 0;
  std::unique_ptr<zeltest::PeerProcess> kamailio;
};

TEST_F(KamailioRlsTest, ListNotifyBecomesOneRecordWithBothBuddies) {
  if (!zeltest::HaveProgram("kamailio") || !zeltest::HaveProgram("sipp") ||
      !zeltest::HaveProgram("curl")) {
    GTEST_SKIP() << "kamailio, sipp or curl is not installed";
  }
  const std::string tables = "/usr/share/kamailio/dbtext/kamailio";
  // One shell test covers both modules and the table directory, so any one of them missing skips
  // the test.
  if (std::system(("test -f /usr/lib/x86_64-linux-gnu/kamailio/modules/rls.so -a -f "
                   "/usr/lib/x86_64-linux-gnu/kamailio/modules/xcap_server.so -a -d " +
                   tables).c_str()) != 0) {
    GTEST_SKIP() << "kamailio's presence modules are not installed";
  }
  // The server gets a private copy of the tables, so the list and presence stored here do not
  // touch the installed ones. "db" does not exist yet, so cp makes it the copy itself and not a
  // directory around it.
  ASSERT_EQ(std::system(("cp -r " + tables + " '" + dir.path() + "/db'").c_str()), 0);
  sipPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  // XCAP goes over HTTP and so needs a TCP port; SIP uses the UDP port above. The same server
  // process listens on both.
  httpPort = zeltest::FreeLoopbackPort(SOCK_STREAM);
  const std::string self = "sip:127.0.0.1:" + std::to_string(sipPort);
  kamailio = std::make_unique<zeltest::PeerProcess>(
      std::vector<std::string>{
          "kamailio", "-f", std::string(ZEL_TEST_DATA) + "/../peers/kamailio-rls.cfg", "-l",
          "udp:127.0.0.1:" + std::to_string(sipPort), "-l",
          "tcp:127.0.0.1:" + std::to_string(httpPort), "-A",
          "DB_URL=\"text://" + dir.path() + "/db\"", "-A", "SELF_URI=\"" + self + "\"", "-A",
          "RLS_URI=\"sip:rls@127.0.0.1:" + std::to_string(sipPort) + "\"", "-DD", "-E", "-Y",
          dir.path(), "-n", "1", "-m", "16", "-M", "4"},
      dir.path() + "/kamailio.log");
  // The wait also ends when the process dies, so a bad start does not use up the 30 seconds. The
  // next assertion tells the two outcomes apart.
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] { return zeltest::UdpPortBound(sipPort) || !kamailio->Running(); }, 30000ms))
      << kamailio->Output();
  ASSERT_TRUE(kamailio->Running()) << kamailio->Output();

  zeltest::UaFields fields;
  fields.selfPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  ASSERT_GT(CreateUa(1, fields), 0);
  std::string impu;
  OnScheduler([&] {
    ImsUserProfile* p = Profile();
    p->mSServerPort = static_cast<unsigned>(sipPort);
    p->mLocalAddrByVersion["IPv4"] = "127.0.0.1";
    impu = p->mImpu;
  });

  // The subscriber's list, served for its own address.
  const std::string services =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<rls-services xmlns=\"urn:ietf:params:xml:ns:rls-services\" "
      "xmlns:rl=\"urn:ietf:params:xml:ns:resource-lists\">\n"
      "  <service uri=\"" + impu + "\">\n"
      "    <list name=\"buddies\">\n"
      "      <rl:entry uri=\"sip:bob@ims.example.net\"/>\n"
      "      <rl:entry uri=\"sip:carol@ims.example.net\"/>\n"
      "    </list>\n"
      "    <packages><package>presence</package></packages>\n"
      "  </service>\n"
      "</rls-services>\n";
  // Only the UDP port was waited for, so the HTTP listener may not accept yet. Put() then gives -1
  // and is tried again; repeating it writes the same document to the same path.
  ASSERT_TRUE(zeltest::WaitUntil([&] {
    return Put("/xcap-root/rls-services/users/" + impu + "/index", "application/rls-services+xml",
               services) == 200;
  })) << kamailio->Output();

  const int sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  // sipp publishes for both buddies in a single call and then exits by itself. The test waits for
  // that exit, so the presence is at the server before the device subscribes.
  zeltest::PeerProcess sipp(
      {"sipp", "-sf", std::string(ZEL_TEST_DATA) + "/../peers/sipp/presence-publish-two.xml",
       "127.0.0.1:" + std::to_string(sipPort), "-i", "127.0.0.1", "-p", std::to_string(sippPort),
       "-m", "1", "-timeout", "40s", "-timeout_error", "-nostdin"},
      dir.path() + "/sipp.out");
  ASSERT_TRUE(zeltest::WaitUntil([&] { return !sipp.Running(); }, 60000ms)) << sipp.Output();
  ASSERT_EQ(sipp.ExitCode(), 0) << sipp.Output();

  MakeSession(SubscribeSession::TYPE_PRESENCE, "buddies");
  // "buddies" is the session's id, which comes back as the record's "id". It happens to match the
  // list name in the stored document.
  Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION,
       new PresenceSubscribeData({"sip:bob@ims.example.net", "sip:carol@ims.example.net"}, false,
                                 true, false, 600));
  ASSERT_TRUE(zeltest::WaitUntil([&] { return FullList().has_value(); }, 20000ms));
  const HostRecord list = *FullList();
  EXPECT_EQ(list.Text("id"), "buddies");
  // Keyed by URI, because the order of the two contacts in the record is not part of what is
  // tested.
  std::map<std::string, std::string> byUri;
  for (const char* c : {"c0", "c1"}) {
    const std::string k = c;
    EXPECT_EQ(list.Text(k + ".state"), "active");
    EXPECT_EQ(list.Text(k + ".services"), "1");
    EXPECT_EQ(list.Text(k + ".s0.basic"), "open");
    byUri[list.Text(k + ".uri")] = list.Text(k + ".s0.caps");
  }
  // Each contact ends as its tuple's contact, with its own services.
  const std::map<std::string, std::string> expected = {{"sip:bob@10.0.0.5", "audio,video"},
                                                       {"sip:carol@10.0.0.6", "duplex"}};
  EXPECT_EQ(byUri, expected);
  // Every NOTIFY was answered 200.
  size_t notifies = 0, answered = 0;
  bool related = false;
  for (const auto& m : Notified(10003)) {
    const std::string text = m.Text("message");
    if (text.rfind("NOTIFY ", 0) == 0) {
      ++notifies;
      // Both types must occur in the same NOTIFY: the multipart wrapper and the RLMI part inside
      // it.
      if (text.find("multipart/related") != std::string::npos &&
          text.find("application/rlmi+xml") != std::string::npos) {
        related = true;
      }
    }
    if (text.rfind("SIP/2.0 200", 0) == 0 && text.find(" NOTIFY\r\n") != std::string::npos) {
      ++answered;
    }
  }
  EXPECT_TRUE(related) << "the list came as RLMI and PIDF parts";
  // Without this check, zero answers to zero NOTIFYs would pass the comparison below.
  EXPECT_GT(notifies, 0u);
  EXPECT_EQ(answered, notifies);
}

}  // namespace
}  // namespace subtest
