// The XCAP session against Kamailio on loopback (xhttp with digest authentication by auth_db
// over db_text, tests/peers/kamailio-xcap.cfg): a get under MD5 with qop, a set that reads and
// then puts under If-Match of the read's ETag, a 412 that reads the whole document again, a
// 404 retried as the whole document, an XCAP error document whose phrase reaches the host,
// and the exchange copies for the host with their credentials masked.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "runtime/RequestId.h"
#include "runtime/records/SsRecords.h"
#include "tests/support/TempDir.h"
#include "tests/xcap/ExchangeFixture.h"
#include "tests/xcap/PeerProcess.h"
#include "tests/xcap/XcapTestSupport.h"
#include "xcap/HttpClient.h"

using xcaptest::OnScheduler;
using xcaptest::PeerProcess;
using zelhost::HarnessHost;
using zelhost::HostRecord;

namespace {

constexpr const char* kKamailio = "/usr/sbin/kamailio";

class KamailioXcapTest : public xcaptest::ExchangeFixture {
 protected:
  void SetUp() override {
    if (!xcaptest::HaveProgram(kKamailio)) GTEST_SKIP() << "kamailio is not installed";
    ExchangeFixture::SetUp();
    dir.Write("db/version", "table_name(string) table_version(int) \nsubscriber:7\n");
    dir.Write("db/subscriber",
              "id(int,auto) username(string) domain(string) password(string) ha1(string,null) "
              "ha1b(string,null) \n1:alice:xcap.example.net:s3cret-Xcap::\n");
    port = xcaptest::FreePort();
    log = dir.path() + "/kamailio.log";
    peer = std::make_unique<PeerProcess>(
        std::vector<std::string>{kKamailio, "-f", std::string(ZEL_TEST_DATA) + "/../peers/kamailio-xcap.cfg",
                                 "-l", "tcp:127.0.0.1:" + std::to_string(port), "-A",
                                 "DBURL=\"text://" + dir.path() + "/db\"", "-Y", dir.path(), "-L",
                                 "/usr/lib/x86_64-linux-gnu/kamailio/modules", "-DD", "-E", "-m", "32", "-M", "8"},
        dir.path(), log);
    ASSERT_TRUE(peer->WaitListening(port, std::chrono::milliseconds(10000))) << Log();
    Configure(61, port, false);
    Global()->mXdmConfig.mXdmStr2 = "s3cret-Xcap";
  }
  void TearDown() override {
    if (peer) peer->Stop();
    ExchangeFixture::TearDown();
  }
  std::string Log() { return xcaptest::Run("cat " + log, nullptr); }
  // The peer's own lines ("xcap ...") since the last call.
  std::vector<std::string> NewLines() {
    std::ifstream in(log);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) {
      size_t at = line.find("<script>: xcap ");
      if (at != std::string::npos) all.push_back(line.substr(at + 15));
    }
    std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
    seen = all.size();
    return fresh;
  }
  void Seed(const std::string& document) {
    HttpClient client;
    client.setTimeout(5);
    client.addPut(document.c_str());
    client.fetchPage("http://127.0.0.1:" + std::to_string(port) + "/seed", 0);
    ASSERT_EQ(client.getStatusCode(), 200);
    NewLines();
  }

  zeltest::TempDir dir;
  unsigned short port = 0;
  std::string log;
  size_t seen = 0;
  std::unique_ptr<PeerProcess> peer;
};

std::string Path(const std::string& user, bool node) {
  return "/xcap-root/simservs.ngn.etsi.org/users/sip:" + user + "@example.net/simservs.xml" +
         (node ? "/~~/" : "");
}

TEST_F(KamailioXcapTest, DigestGetsAndSetsWithETagsRereadsAndErrorPhrases) {
  const std::string barring = xcaptest::Fixture("barring-incoming.xml");
  const std::string waiting =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><simservs xmlns=\"http://uri.etsi.org/ngn/params/xml/simservs/"
      "xcap\"><communication-waiting active=\"true\"/></simservs>";
  struct Case {
    const char* name;
    std::string user;
    bool set;
    bool wholeDocumentFlag;
    std::string document;
    std::vector<std::string> lines;  // the peer's, each a prefix
    std::string result;              // the host's answer
    std::string text;
  } cases[] = {
      {"get under MD5 and qop", "alice", false, false, waiting,
       {"GET " + Path("alice", true), "challenge", "GET " + Path("alice", true), "authorized alice"}, "200", ""},
      {"set reads, then puts under the read's ETag", "alice", true, false, barring,
       {"GET " + Path("alice", true), "authorized alice", "PUT " + Path("alice", true), "authorized alice",
        "put accepted"},
       "0", ""},
      {"412: the whole document read again, then put", "race", true, false, barring,
       {"GET " + Path("race", true), "authorized alice", "PUT " + Path("race", true), "authorized alice",
        "stale if-match", "GET " + Path("race", false) + " ", "authorized alice", "PUT " + Path("race", true),
        "authorized alice", "put accepted"},
       "0", ""},
      {"404 to a node: the whole document", "fresh", false, true, waiting,
       {"GET " + Path("fresh", true), "authorized alice", "GET " + Path("fresh", false) + " ",
        "authorized alice"},
       "200", ""},
      {"XCAP error document: its phrase", "conflict", true, false, barring,
       {"GET " + Path("conflict", true), "authorized alice", "PUT " + Path("conflict", true), "authorized alice"},
       "1", "Too many rules"},
  };
  unsigned int transId = 9040;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seed(c.document);
    Global()->mSsConfig.mSsFlag9 = c.wholeDocumentFlag;
    const std::string xui = "sip:" + c.user + "@example.net";
    ImsData* record = c.set ? static_cast<ImsData*>(new SSSetBarrInfo(RequestId::REQUEST_SS_SET_ICBINFO, true, "", 5,
                                                                      SS_MEDIA_NONE, false, "", xui))
                            : new SSInfo(RequestId::REQUEST_SS_GET_CWINFO, xui);
    HarnessHost::Instance().Clear();
    HarnessHost::Instance().Send(++transId, record);
    auto answer = HarnessHost::Instance().WaitResponse(transId, std::chrono::milliseconds(20000));
    ASSERT_TRUE(answer) << Log();
    EXPECT_EQ(answer->Text("result"), c.result) << answer->ToLine();
    if (!c.text.empty()) {
      EXPECT_EQ(answer->Text("text"), c.text) << answer->ToLine();
    }
    if (!c.set) {
      EXPECT_EQ(answer->Text("active"), "1") << answer->ToLine();
    }
    std::vector<std::string> lines = NewLines();
    ASSERT_EQ(lines.size(), c.lines.size()) << Log();
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].compare(0, c.lines[i].size(), c.lines[i]), 0) << lines[i] << " / " << c.lines[i];
    }
    if (c.set && c.result == "0") {
      // Every PUT went under If-Match of the ETag its read answered.
      for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].compare(0, 4, "PUT ") == 0) {
          EXPECT_NE(lines[i].find("if-match=[\""), std::string::npos) << lines[i];
        }
      }
    }
    // The copies for the host: the digest's secrets and nonces masked, no password.
    size_t withCredentials = 0;
    for (const HostRecord& n : HarnessHost::Instance().Notifications()) {
      if (n.id != 10018) continue;
      std::string message = n.Text("message");
      EXPECT_EQ(message.find("s3cret-Xcap"), std::string::npos);
      size_t at = message.find("Authorization: Digest ");
      if (at == std::string::npos) continue;
      ++withCredentials;
      std::string auth = message.substr(at, message.find("\r\n", at) - at);
      EXPECT_NE(auth.find("response=\"xxxxx\""), std::string::npos) << auth;
      EXPECT_NE(auth.find("nonce=\"xxxxx\""), std::string::npos) << auth;
      EXPECT_NE(auth.find("cnonce=\"xxxxx\""), std::string::npos) << auth;
    }
    EXPECT_GT(withCredentials, 0u);
  }
}

}  // namespace
