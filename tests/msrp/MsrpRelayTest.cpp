// A session through Kamailio's MSRP relay (RFC 4976, config in tests/peers): the raw peer
// authenticates with the relay as its user and gets a Use-Path; the session's chunks, sent
// with the two-URI To-Path, reach the peer and the peer's answers come back; the peer's own
// message arrives with the relay's hop in its From-Path and is taken.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "MsrpSessionSupport.h"
#include "MsrpTestSupport.h"
#include "msrp/MsrpSession.h"
#include "runtime/StringUtil.h"
#include "tests/support/TempDir.h"

using namespace msrp;
using namespace msrptest;

namespace {

std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    snprintf(pair, sizeof(pair), "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

std::string Param(const std::string& header, const std::string& name) {
  std::smatch m;
  if (std::regex_search(header, m, std::regex(name + "=\"([^\"]*)\""))) return m[1];
  return std::string();
}

int LocalPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

}  // namespace

TEST(MsrpRelay, SessionThroughKamailioReachesThePeerAndBack) {
  if (!HaveTool("kamailio")) GTEST_SKIP() << "kamailio not installed";
  zeltest::TempDir dir;
  const int port = FreePort();
  const std::string user = "peer" + GenerateRandomString(4);
  const std::string password = GenerateRandomString(16);
  Child relay({"kamailio", "-f", std::string(ZEL_TEST_DATA) + "/../peers/kamailio-msrp-relay.cfg",
               "-l", "tcp:127.0.0.1:" + std::to_string(port), "-A",
               "RELAY_USER=\"" + user + "\"", "-A", "RELAY_PASSWORD=\"" + password + "\"", "-DD",
               "-E", "-Y", dir.path(), "-n", "1", "-m", "16", "-M", "4"},
              dir.path() + "/kamailio.log");
  ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::TcpPortListening(port); }, 15000ms))
      << relay.Output();

  // The peer authenticates: a challenge first, then the digest (method AUTH, uri the relay).
  auto peer = RawConnect(port);
  ASSERT_TRUE(peer);
  const std::string relayUri = "msrp://127.0.0.1:" + std::to_string(port) + ";tcp";
  const std::string peerUri = "msrp://127.0.0.1:" + std::to_string(LocalPort(peer->fd())) +
                              "/p33r5ession;tcp";
  peer->Write("MSRP au1 AUTH\r\nTo-Path: " + relayUri + "\r\nFrom-Path: " + peerUri +
              "\r\n-------au1$\r\n");
  auto challenge = NextFrame(*peer);
  ASSERT_TRUE(challenge) << relay.Output();
  ASSERT_EQ(challenge->method, "401") << challenge->raw;
  const std::string www = challenge->Header("WWW-Authenticate");
  const std::string realm = Param(www, "realm");
  const std::string nonce = Param(www, "nonce");
  const std::string ha1 = Md5Hex(user + ":" + realm + ":" + password);
  const std::string ha2 = Md5Hex("AUTH:" + relayUri);
  const std::string response = Md5Hex(ha1 + ":" + nonce + ":00000001:c0ffee:auth:" + ha2);
  peer->Write("MSRP au2 AUTH\r\nTo-Path: " + relayUri + "\r\nFrom-Path: " + peerUri +
              "\r\nAuthorization: Digest username=\"" + user + "\", realm=\"" + realm +
              "\", nonce=\"" + nonce + "\", uri=\"" + relayUri + "\", response=\"" + response +
              "\", qop=auth, nc=00000001, cnonce=\"c0ffee\"\r\n-------au2$\r\n");
  auto granted = NextFrame(*peer);
  ASSERT_TRUE(granted);
  ASSERT_EQ(granted->method, "200") << granted->raw;
  const std::string usePath = granted->Header("Use-Path");
  ASSERT_EQ(usePath.compare(0, relayUri.size() - 4, relayUri.substr(0, relayUri.size() - 4)), 0)
      << usePath;

  // Our session connects to the relay; its remote path is the relay hop, then the peer.
  SessionOwner owner;
  const int localPort = FreePort();
  const std::string localPath = "msrp://127.0.0.1:" + std::to_string(localPort) + "/0ur5;tcp";
  MsrpSession session("MSRP-relay", MsrpAddress{"127.0.0.1", localPort, localPath},
                      MsrpAddress{"127.0.0.1", port, usePath + " " + peerUri}, true, 1000, &owner,
                      "", 0, "");
  session.SetFailureReportOption(REPORT_OPTION_YES);
  MsrpSocketConfig config;
  config.mSendTimeout = 5;
  session.Open(config);
  auto connected = owner.NextOf(EVENT_MSRP_CONNECTED);
  ASSERT_TRUE(connected && connected->arg == 1);

  const std::string content = Pattern(2500);
  const std::string mid = session.SendMessage("text/plain", content);
  ASSERT_FALSE(mid.empty());
  std::string received;
  for (int i = 0; i < 3; ++i) {
    auto f = NextFrame(*peer);
    ASSERT_TRUE(f) << relay.Output();
    EXPECT_EQ(f->method, "SEND");
    // The relay took itself off the To-Path and put itself before us in the From-Path.
    EXPECT_EQ(f->Header("To-Path"), peerUri);
    EXPECT_EQ(f->Header("From-Path"), usePath + " " + localPath);
    EXPECT_EQ(f->Header("Message-ID"), mid);
    received += f->body;
    peer->Write(ResponseFrame(f->tid, 200, "OK", f->Header("From-Path"), f->Header("To-Path")));
  }
  EXPECT_EQ(received, content);
  std::vector<SessionEvent> events = owner.Until(EVENT_MSRP_SEND_COMPLETE);
  EXPECT_EQ(Whats(events), (std::vector<int>{202, 202, 202, 200})) << relay.Output();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().status, 200);
  EXPECT_EQ(events.back().messageId, mid);

  // The peer's own message comes through the relay with its hop in front of the peer.
  PeerChunk back{"bk1", "mBack", usePath + " " + localPath, peerUri, "1-8/8", "and back"};
  peer->Write(SendFrame(back));
  auto arrived = owner.NextOf(EVENT_MSRP_RECEIVE_COMPLETE);
  ASSERT_TRUE(arrived) << relay.Output();
  EXPECT_EQ(arrived->content, "and back");
  auto answer = NextFrame(*peer);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->method, "200");
  EXPECT_EQ(answer->tid, "bk1");
  EXPECT_EQ(answer->Header("To-Path"), peerUri);

  session.Close();
  relay.Stop();
}
