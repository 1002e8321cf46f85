// The XCAP HTTP client on loopback: transfers that end without an answer, what a request
// carries, abort from another thread, the socket mark, Kamailio's xhttp for GET, PUT, DELETE
// and a redirect that is not followed (decoded by tshark), and TLS against openssl s_server
// with a CA made for the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/sockopt.h"
#include "runtime/ZelIms.h"
#include "tests/host/HarnessHost.h"
#include "tests/support/TempDir.h"
#include "tests/xcap/LoopbackHttp.h"
#include "tests/xcap/PeerProcess.h"
#include "tests/xcap/XcapSessionSupport.h"
#include "xcap/HttpClient.h"
#include "xcap/SSManager.h"
#include "xcap/SupplementSession.h"

using xcaptest::LoopbackHttp;
using xcaptest::PeerProcess;

namespace {

constexpr const char* kKamailio = "/usr/sbin/kamailio";
constexpr const char* kOpenssl = "/usr/bin/openssl";
constexpr const char* kTshark = "/usr/bin/tshark";

std::string Local(unsigned short port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(HttpClientTest, TransfersWithoutAnAnswerEndWithTheirCurlCode) {
  LoopbackHttp closing(LoopbackHttp::CLOSE_AT_ONCE);
  LoopbackHttp silent(LoopbackHttp::SILENT);
  ASSERT_NE(closing.port(), 0);
  ASSERT_NE(silent.port(), 0);
  struct {
    const char* name;
    unsigned short port;
    int code;
  } cases[] = {
      {"closed at once", closing.port(), 52},
      {"never answers", silent.port(), 28},
      {"nobody listening", xcaptest::FreePort(), 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient client;
    client.setTimeout(1);
    EXPECT_EQ(client.fetchPage(Local(c.port, "/doc"), 0), "");
    EXPECT_EQ(client.getCurlCode(), c.code);
    EXPECT_EQ(client.getStatusCode(), 0);
    EXPECT_FALSE(client.lastError().empty());
  }
}

// A body past the client's budget ends the transfer there, as a transfer error, and the
// client keeps none of it: an announced one before any of it is read, one that keeps coming
// (chunked) when it passes the budget. The peer would send 32 MB and end properly.
TEST(HttpClientTest, ABodyPastTheBudgetFailsTheTransferAndIsDropped) {
  constexpr size_t kPeerBytes = 32u << 20;
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
  struct {
    const char* name;
    std::string head;
    std::string filler;
    std::string tail;
    int code;
  } cases[] = {
      {"announced", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPeerBytes) + "\r\n\r\n",
       std::string(0x10000, 'x'), "", 63},
      {"chunked without end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", chunk,
       "0\r\n\r\n", 23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttp peer(c.head, c.filler, kPeerBytes, c.tail);
    HttpClient client;
    client.setTimeout(60);
    EXPECT_EQ(client.fetchPage(Local(peer.port(), "/doc"), 0).size(), 0u);
    EXPECT_EQ(client.getCurlCode(), c.code);
    EXPECT_EQ(client.getStatusCode(), 200);
    EXPECT_EQ(client.getContents().size(), 0u) << "what came of the body is dropped";
    EXPECT_TRUE(zeltest::WaitUntil([&] { return peer.ClientClosed(); }));
    EXPECT_FALSE(peer.StreamEnded()) << "the body was read to its end";
    EXPECT_LT(peer.Streamed(), kPeerBytes);
  }
  // Up to the budget a body is taken whole.
  const std::string whole(HttpClient::kMaxBodyBytes, 'y');
  LoopbackHttp fits("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(whole.size()) + "\r\n\r\n",
                    whole, whole.size(), "");
  HttpClient client;
  EXPECT_EQ(client.fetchPage(Local(fits.port(), "/doc"), 0).size(), whole.size());
  EXPECT_EQ(client.getCurlCode(), 0);
}

TEST(HttpClientTest, RequestCarriesTheHeadersOfEveryCallAndAnEmptyPut) {
  LoopbackHttp peer(LoopbackHttp::ANSWER_ON_RELEASE,
                    "HTTP/1.1 409 Conflict\r\nContent-Length: 5\r\n\r\nerror");
  peer.Release();
  HttpClient client;
  client.addHeaders({"X-A: 1"});
  client.addHeaders({"X-B: 2", "Expect:"});
  client.addHeaders({});
  client.addPut("");
  // An HTTP error status is an answer like any other.
  EXPECT_EQ(client.fetchPage(Local(peer.port(), "/p"), 0), "error");
  EXPECT_EQ(client.getCurlCode(), 0);
  EXPECT_EQ(client.getStatusCode(), 409);
  EXPECT_EQ(client.getHeader().front(), "HTTP/1.1 409 Conflict\r\n");
  std::string request = peer.Received();
  EXPECT_EQ(request.rfind("PUT /p HTTP/1.1\r\n", 0), 0u) << request;
  for (const char* line : {"\r\nX-A: 1\r\n", "\r\nX-B: 2\r\n", "\r\nContent-Length: 0\r\n"}) {
    EXPECT_NE(request.find(line), std::string::npos) << line << " in " << request;
  }
  EXPECT_EQ(request.find("Expect"), std::string::npos);
  EXPECT_EQ(request.substr(request.size() - 4), "\r\n\r\n") << "no body after the headers";
}

TEST(HttpClientTest, AbortFromAnotherThreadEndsATransferAtOnce) {
  LoopbackHttp silent(LoopbackHttp::SILENT);
  HttpClient client;
  client.setTimeout(60);
  zeltest::Latch done(1);
  std::thread worker([&] {
    client.fetchPage(Local(silent.port(), "/doc"), 0);
    done.CountDown();
  });
  EXPECT_TRUE(zeltest::WaitUntil([&] { return !silent.Received().empty(); }));
  client.abort();
  EXPECT_TRUE(done.Wait(std::chrono::milliseconds(2000))) << "the transfer did not end";
  worker.join();
  EXPECT_EQ(client.getCurlCode(), 42);
  EXPECT_TRUE(zeltest::WaitUntil([&] { return silent.ClientClosed(); }));

  HttpClient early;
  early.abort();
  EXPECT_EQ(early.fetchPage(Local(silent.port(), "/doc"), 0), "");
  EXPECT_EQ(early.getCurlCode(), 42);
}

TEST(HttpClientTest, SocketsCarryTheClientsOwnNetworkMark) {
  if (::geteuid() != 0) GTEST_SKIP() << "setting SO_MARK needs CAP_NET_ADMIN";
  LoopbackHttp peer(LoopbackHttp::ANSWER_ON_RELEASE, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  peer.Release();
  HttpClient marked;
  HttpClient plain;
  marked.setNetId(5);
  marked.setSocketOpt();
  plain.setSocketOpt();
  marked.fetchPage(Local(peer.port(), "/a"), 0);
  plain.fetchPage(Local(peer.port(), "/b"), 0);
  EXPECT_EQ(marked.getStatusCode(), 200);
  EXPECT_EQ(marked.getSocketMark(), 0xd0005);
  EXPECT_EQ(plain.getStatusCode(), 200);
  EXPECT_EQ(plain.getSocketMark(), -1) << "network 0 leaves the socket unmarked";

  // A mark that cannot be set fails the connection.
  int accepted = peer.Accepted();
  platform::net::sockopt::FailOption(SOL_SOCKET, SO_MARK, EPERM);
  HttpClient failing;
  failing.setNetId(5);
  failing.setSocketOpt();
  EXPECT_EQ(failing.fetchPage(Local(peer.port(), "/c"), 0), "");
  platform::net::sockopt::ClearFailures();
  EXPECT_NE(failing.getCurlCode(), 0);
  EXPECT_EQ(failing.getStatusCode(), 0);
  EXPECT_EQ(peer.Accepted(), accepted);
}

class KamailioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xcaptest::HaveProgram(kKamailio)) GTEST_SKIP() << "kamailio is not installed";
    port = xcaptest::FreePort();
    log = dir.path() + "/kamailio.log";
    peer = std::make_unique<PeerProcess>(
        std::vector<std::string>{kKamailio, "-f", std::string(ZEL_TEST_DATA) + "/../peers/kamailio-xhttp.cfg",
                                 "-l", "tcp:127.0.0.1:" + std::to_string(port), "-Y", dir.path(),
                                 "-L", "/usr/lib/x86_64-linux-gnu/kamailio/modules", "-DD", "-E",
                                 "-m", "32", "-M", "8"},
        dir.path(), log);
    ASSERT_TRUE(peer->WaitListening(port, std::chrono::milliseconds(10000)))
        << xcaptest::Run("cat " + log, nullptr);
  }
  void TearDown() override {
    if (peer) peer->Stop();
  }
  std::string Log() { return xcaptest::Run("cat " + log, nullptr); }

  zeltest::TempDir dir;
  unsigned short port = 0;
  std::string log;
  std::unique_ptr<PeerProcess> peer;
};

TEST_F(KamailioTest, GetPutDeleteAndARedirectThatIsNotFollowed) {
  struct {
    const char* name;
    std::string method;
    std::string path;
    std::vector<std::string> headers;
    std::string put;
    long status;
    std::string body;
    std::string header;
  } cases[] = {
      {"get", "GET", "/simservs.xml", {"X-Test: hi"}, "", 200, "<simservs>hi</simservs>",
       "ETag: \"kam-1\""},
      {"put", "PUT", "/simservs.xml", {"X-A: 1", "X-B: 2", "Expect:"}, "<cw active=\"true\"/>", 200,
       "put 19 [<cw active=\"true\"/>] 1 2", "Content-Type: text/plain"},
      {"delete", "DELETE", "/node", {}, "", 200, "deleted /node", "Content-Length: 13"},
      {"redirect", "GET", "/redirect", {"Authorization: Digest username=\"u\", response=\"r\""}, "",
       302, "moved", "Location: /target"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient client;
    client.setTimeout(9);
    client.addHeaders(c.headers);
    if (!c.put.empty()) client.addPut(c.put.c_str());
    std::string url = Local(port, c.path);
    std::string body = c.method == "DELETE" ? client.deletePage(url) : client.fetchPage(url, 0);
    EXPECT_EQ(client.getCurlCode(), 0) << client.lastError();
    EXPECT_EQ(client.getStatusCode(), c.status);
    EXPECT_EQ(body, c.body);
    EXPECT_TRUE(Contains(client.getHeader(), c.header)) << c.header;
  }
  std::string seen = Log();
  EXPECT_NE(seen.find("xhttp GET /redirect"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("/target"), std::string::npos) << "the redirect was followed: " << seen;
}

TEST_F(KamailioTest, PlainExchangesDecodeInTsharkWithoutWarnings) {
  if (!xcaptest::HaveProgram(kTshark)) GTEST_SKIP() << "tshark is not installed";
  struct {
    const char* name;
    std::string put;
    bool del;
    const char* method;
  } cases[] = {{"get", "", false, "GET"}, {"put", "<simservs/>", false, "PUT"}, {"delete", "", true, "DELETE"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xcaptest::RecordingRelay relay(port);
    {
      // The client's connection closes with it.
      HttpClient client;
      client.setTimeout(9);
      client.addHeaders({"Host: xcap.example.net", "X-3GPP-Intended-Identity: \"sip:a@b\"", "Expect:"});
      if (!c.put.empty()) client.addPut(c.put.c_str());
      std::string url =
          Local(relay.port(), "/xcap-root/simservs.ngn.etsi.org/users/sip:a@b/simservs.xml");
      if (c.del) {
        client.deletePage(url);
      } else {
        client.fetchPage(url, 0);
      }
      ASSERT_EQ(client.getStatusCode(), 200);
    }
    ASSERT_TRUE(relay.WaitDone());
    std::string capture = dir.path() + "/" + c.name + ".pcap";
    {
      FILE* f = std::fopen(capture.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::string pcap = xcaptest::TcpPcap(relay.ClientBytes(), relay.ServerBytes(), 40000, 8080);
      std::fwrite(pcap.data(), 1, pcap.size(), f);
      std::fclose(f);
    }
    int status = 0;
    std::string decoded = xcaptest::Run("timeout 60 " + std::string(kTshark) + " -n -r '" + capture +
                                            "' -o tcp.check_checksum:TRUE -d tcp.port==8080,http -V",
                                        &status);
    ASSERT_EQ(status, 0) << decoded;
    EXPECT_NE(decoded.find("Hypertext Transfer Protocol"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find(std::string(c.method) + " /xcap-root/"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("HTTP/1.1 200 OK"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("Expert Info (Warning"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("Expert Info (Error"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("Malformed"), std::string::npos) << decoded;
  }
}

class TlsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xcaptest::HaveProgram(kOpenssl)) GTEST_SKIP() << "openssl is not installed";
    int status = 0;
    std::string out = xcaptest::Run(
        "sh " + std::string(ZEL_TEST_DATA) + "/../peers/xcap-tls-certs.sh '" + dir.path() + "'", &status);
    ASSERT_EQ(status, 0) << out;
    dir.Write("simservs.xml", "<simservs/>");
    HttpClient::SetTrustFile(dir.path() + "/ca.pem");
  }
  void TearDown() override {
    if (server) server->Stop();
    HttpClient::SetTrustFile("");
  }
  // s_server with the named certificate; false when it did not come up.
  bool Serve(const std::string& cert) {
    if (server) server->Stop();
    port = xcaptest::FreePort();
    server = std::make_unique<PeerProcess>(
        std::vector<std::string>{kOpenssl, "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                                 "-cert", cert + ".pem", "-key", cert + ".key", "-WWW", "-naccept", "20"},
        dir.path(), dir.path() + "/s_server-" + cert + ".log");
    return server->WaitListening(port, std::chrono::milliseconds(10000));
  }

  zeltest::TempDir dir;
  unsigned short port = 0;
  std::unique_ptr<PeerProcess> server;
};

TEST_F(TlsServerTest, TheConfiguredNameAndTheTestCaPassAndNothingElse) {
  struct {
    const char* name;
    std::string cert;
    std::string serverName;
    bool schemeless;
    int code;
  } cases[] = {
      {"name pinned to the address", "naf", "naf.test", false, 0},
      {"schemeless URL with TLS on", "naf", "naf.test", true, 0},
      {"certificate for another name", "other", "naf.test", false, 60},
      {"certificate from an untrusted CA", "roguenaf", "naf.test", false, 60},
      {"address only, not in the certificate", "naf", "", false, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Serve(c.cert));
    HttpClient client;
    client.setTimeout(9);
    client.supportTLS();
    client.setServerName(c.serverName);
    std::string url = (c.schemeless ? "" : "https://") + std::string("127.0.0.1:") +
                      std::to_string(port) + "/simservs.xml";
    std::string body = client.fetchPage(url, 0);
    EXPECT_EQ(client.getCurlCode(), c.code) << client.lastError();
    if (c.code == 0) {
      EXPECT_EQ(client.getStatusCode(), 200);
      EXPECT_EQ(body, "<simservs/>");
    } else {
      EXPECT_EQ(client.getStatusCode(), 0);
      EXPECT_EQ(body, "");
    }
  }
}

TEST_F(TlsServerTest, StateSendsOverTlsWheneverTheFlagIsSetAndCopiesTheUrlItUsed) {
  xcaptest::StartHost();
  zelhost::HarnessHost::Instance().Clear();
  ASSERT_TRUE(Serve("naf"));
  SupplementSession* session = xcaptest::Session();
  xcaptest::ProbeState* probe = nullptr;
  ASSERT_TRUE(xcaptest::OnScheduler([&] { probe = xcaptest::InstallProbe(session); }));
  auto outcome = std::make_shared<zeltest::WaitQueue<std::string>>();
  const std::string url = "127.0.0.1:" + std::to_string(port) + "/simservs.xml";
  probe->action = [url, outcome](xcaptest::ProbeState& state, EventMessage& m) {
    if (m.GetWhat() == SSManager::EVENT_REACTION_XCAP) return state.FetchPage({}, url, "", m.GetArg() == 1);
    if (m.GetWhat() == SupplementSession::EVENT_HTTP_DONE) {
      std::string body;
      int status = state.TakeFetchResult(m, nullptr, &body);
      outcome->Push(std::to_string(status) + " " + std::to_string(state.GetLastCurlCode()) + " " + body);
    }
    return 0;
  };
  struct {
    const char* name;
    std::string naf;
    std::string bsf;
    int toBsf;
    std::string result;
  } cases[] = {
      {"XCAP server name", "naf.test", "bsf.test", 0, "200 0 <simservs/>"},
      {"BSF name", "other.test", "naf.test", 1, "200 0 <simservs/>"},
      {"wrong configured name", "other.test", "naf.test", 0, "0 60 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xcaptest::Xdm xdm;
    xdm.port = port;
    xdm.nafHost = c.naf;
    xdm.bsfHost = c.bsf;
    xcaptest::SetXdm(xdm, 2, true);
    zelhost::HarnessHost::Instance().Clear();
    SendEventMessage(CreateEventMessage(session, SSManager::EVENT_REACTION_XCAP, nullptr, c.toBsf));
    auto result = outcome->Pop(std::chrono::milliseconds(15000));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, c.result);
    auto copy = zelhost::HarnessHost::Instance().WaitNotify(10018);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Text("message"), "GET https://" + url + "\r\n");
  }
  xcaptest::SetXdm(xcaptest::Xdm());
}

}  // namespace
