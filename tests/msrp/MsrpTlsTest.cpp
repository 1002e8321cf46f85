// MSRP over TLS against openssl s_server and s_client with self-signed certificates, and
// between two of our own connections. A peer is taken only when its certificate matches
// the expected SDP fingerprint.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "MsrpTestSupport.h"
#include "msrp/MsrpConnection.h"
#include "msrp/MsrpServerConnection.h"
#include "msrp/MsrpTlsSocket.h"
#include "platform/android/log.h"
#include "tests/support/TempDir.h"
#include "ua/SslContext.h"

using namespace msrp;
using namespace msrptest;

namespace {

// "sha-256 AB:CD:..." as an SDP fingerprint attribute carries it.
std::string Fingerprint(const std::string& cert, const std::string& opensslName,
                        const std::string& sdpName) {
  // openssl prints one line of the form "sha256 Fingerprint=AB:CD:...", so the hex is what follows
  // the '='. When the command fails there is no '=', and the empty result is what SetUp asserts
  // against.
  std::string out = Shell("openssl x509 -in " + cert + " -noout -fingerprint -" + opensslName);
  size_t eq = out.find('=');
  if (eq == std::string::npos) return std::string();
  std::string hex = out.substr(eq + 1);
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  return sdpName + " " + hex;
}

// Gives the same "name AB:CD:..." form as Fingerprint, but from a certificate in memory, for a
// context whose certificate is in no file that openssl could read.
std::string DigestOf(X509* cert, const EVP_MD* md, const std::string& name) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  X509_digest(cert, md, digest, &n);
  std::string out = name + " ";
  char pair[4];
  for (unsigned int i = 0; i < n; ++i) {
    // Each byte but the last brings its colon along, so pair holds two digits, a colon and the
    // terminating null. A SHA-256 digest of 32 bytes gives 64 digits and 31 colons.
    snprintf(pair, sizeof(pair), i + 1 < n ? "%02X:" : "%02X", digest[i]);
    out += pair;
  }
  return out;
}

// One hex digit changed, so the value is well formed but names another certificate.
std::string Flip(std::string fingerprint) {
  // The string must not be empty, or size() - 1 wraps around. The last character has to be a hex
  // digit, which holds because Fingerprint strips the line end.
  char& c = fingerprint[fingerprint.size() - 1];
  c = c == '0' ? '1' : '0';
  return fingerprint;
}

std::string Lower(std::string s) {
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF, which a plain char may hold.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// A receiveTimeout of 0 leaves the socket without a receive timeout, which
// LocalCloseWhileHandshaking relies on.
MsrpSocketConfig TlsConfig(SslContext* context, int receiveTimeout = 5) {
  MsrpSocketConfig c;
  c.mReceiveTimeout = receiveTimeout;
  c.mSendTimeout = 5;
  c.mTlsContext = context;
  return c;
}

// A complete message in a single chunk: for "from s_server" the range is 1-13/13. The end line
// must repeat the tid of the first line, and its '$' marks the last chunk.
std::string SendText(const std::string& tid, const std::string& body) {
  return "MSRP " + tid + " SEND\r\nTo-Path: msrp://127.0.0.1:1/l;tcp\r\nFrom-Path: "
         "msrp://127.0.0.1:2/r;tcp\r\nMessage-ID: m1\r\nByte-Range: 1-" +
         std::to_string(body.size()) + "/" + std::to_string(body.size()) +
         "\r\nContent-Type: text/plain\r\n\r\n" + body + "\r\n-------" + tid + "$\r\n";
}

// Reads the trace that -msg makes openssl print, where "<<<" starts a line for a received message
// and ">>>" one for a sent message. Only alerts that reached the openssl side are counted.
size_t ReceivedCloseNotifies(const std::string& output) {
  size_t count = 0;
  size_t at = 0;
  while ((at = output.find("<<< ", at)) != std::string::npos) {
    size_t end = output.find('\n', at);
    if (output.substr(at, end - at).find("close_notify") != std::string::npos) ++count;
    // Goes on from the line end. For a last line without a newline, end is npos, and the next find
    // from there returns npos and ends the loop.
    at = end;
  }
  return count;
}

// Fixture whose certificate files and SslContext are made once and shared by the tests: the files
// belong to the openssl peer, the context is our side's identity. The server port belongs to a
// single test.
class MsrpTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without openssl the static pointers stay null. SetUp then skips each test before it uses
    // them, and deleting null in TearDownTestSuite does nothing.
    if (!HaveTool("openssl")) return;
    sDir = new zeltest::TempDir();
    sCert = sDir->path() + "/peer.pem";
    sKey = sDir->path() + "/peer.key";
    // -nodes leaves the key unencrypted, so s_server and s_client can load it without asking for a
    // passphrase.
    Shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
        sKey + " -out " + sCert + " -subj /CN=msrp-peer -days 2 2>/dev/null");
    sContext = new SslContext();
    sContext->CreateCertificate("zel msrp test", "127.0.0.1");
  }
  static void TearDownTestSuite() {
    delete sContext;
    delete sDir;
    sContext = nullptr;
    sDir = nullptr;
  }
  void SetUp() override {
    if (!HaveTool("openssl")) GTEST_SKIP() << "openssl not installed";
    // Catches a failed certificate generation here. With an empty fingerprint the tests would fail
    // later with misleading results.
    ASSERT_FALSE(Fingerprint(sCert, "sha256", "sha-256").empty());
    platform::logring::Clear();
  }

  // Starts s_server on a port of the kernel's choice and learns it from the ACCEPT line, so no
  // port has to be reserved beforehand. Returns null when the line does not come in time. "-verify
  // 1" asks the client for a certificate without insisting on one, and -msg writes the trace that
  // ReceivedCloseNotifies reads.
  std::unique_ptr<Child> StartServer(const std::string& name) {
    auto server = std::make_unique<Child>(
        std::vector<std::string>{"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", sCert,
                                 "-key", sKey, "-msg", "-verify", "1"},
        sDir->path() + "/" + name + ".out");
    if (!server->WaitOutput("ACCEPT 127.0.0.1:")) return nullptr;
    std::string out = server->Output();
    mServerPort = std::stoi(out.substr(out.find("ACCEPT 127.0.0.1:") + 17));
    return server;
  }

  // Connects to the s_server with the fingerprint; true when the connection came up.
  bool ConnectTo(Recorder& recorder, std::unique_ptr<MsrpConnection>& connection,
                 const std::string& fingerprint, SslContext* context) {
    // StartServer must have run, since it sets mServerPort. The connection keeps reporting to the
    // recorder, so callers declare the recorder first and it is destroyed last.
    connection = std::make_unique<MsrpConnection>(
        "", MsrpAddress{"127.0.0.1", 0, "l"}, MsrpAddress{"127.0.0.1", mServerPort, "r"},
        &recorder);
    // Set before Open, because the handshake that Open starts checks the peer against it.
    connection->setFingerprint(fingerprint);
    connection->Open(TlsConfig(context));
    // NextEvent gives "" after its deadline, so a connection that reports nothing counts as not
    // connected too.
    return recorder.NextEvent() == "connected";
  }

  static zeltest::TempDir* sDir;
  static std::string sCert;
  static std::string sKey;
  static SslContext* sContext;
  // Starts at 0 for each test, as gtest builds a new fixture object per test; StartServer fills it
  // and ConnectTo reads it.
  int mServerPort = 0;
};

zeltest::TempDir* MsrpTls::sDir = nullptr;
std::string MsrpTls::sCert;
std::string MsrpTls::sKey;
SslContext* MsrpTls::sContext = nullptr;

}  // namespace

TEST_F(MsrpTls, ServerIsTakenOnlyWithItsFingerprint) {
  auto server = StartServer("fingerprints");
  ASSERT_TRUE(server);
  const std::string sha256 = Fingerprint(sCert, "sha256", "sha-256");
  const std::string sha1 = Fingerprint(sCert, "sha1", "sha-1");
  const std::string sha512 = Fingerprint(sCert, "sha512", "sha-512");
  const std::string md5 = Fingerprint(sCert, "md5", "md5");
  // "sha-256 " is 8 characters, so this is the bare hex, from which the rows build misnamed and
  // misshapen values.
  const std::string hex256 = sha256.substr(8);

  // A context that trusts the peer's certificate, so its chain verifies.
  SslContext trusting;
  trusting.CreateCertificate("zel msrp test", "127.0.0.1");
  {
    FILE* f = fopen(sCert.c_str(), "r");
    X509* peer = PEM_read_X509(f, nullptr, nullptr, nullptr);
    fclose(f);
    // The store takes its own reference to the certificate, so the X509_free below gives up only
    // ours.
    X509_STORE_add_cert(SSL_CTX_get_cert_store(trusting.GetSslCtx()), peer);
    X509_free(peer);
  }

  // trusted picks the context whose store holds the peer's certificate. log is the message that
  // shows why a row ended as it did, since refusals all look alike as events. "sha-1 name with
  // sha-256 hex" offers 32 pairs where SHA-1 has 20, and "odd pair" drops one digit, so its first
  // pair has a single one.
  struct Row {
    const char* name;
    std::string fingerprint;
    bool trusted;
    bool accepted;
    const char* log;
  } rows[] = {
      {"sha-256", sha256, false, true, "Fingerprint matched!"},
      {"sha-1", sha1, false, true, "Fingerprint matched!"},
      {"sha-512", sha512, false, true, "Fingerprint matched!"},
      {"name in capitals, lower-case hex", "SHA-256 " + Lower(hex256),
       false, true, "Fingerprint matched!"},
      {"wrong sha-256", Flip(sha256), false, false, "Fingerprint match failed!"},
      {"sha-1 name with sha-256 hex", "sha-1 " + hex256, false, false, "malformed fingerprint"},
      {"md5 refused", md5, false, false, "Unknown algo [md5]"},
      {"md4 refused", "md4 " + md5.substr(4), false, false, "Unknown algo [md4]"},
      {"sha-384 unknown", "sha-384 " + hex256, false, false, "Invalid DigestAlgo"},
      {"no blank", "sha-256" + hex256, false, false, "Unknown algo"},
      {"odd pair", "sha-256 A" + hex256.substr(2), false, false, "malformed fingerprint"},
      {"not hex", "sha-256 ZZ" + hex256.substr(2), false, false, "malformed fingerprint"},
      {"one pair more", sha256 + ":00", false, false, "malformed fingerprint"},
      {"no fingerprint", "", false, false, "no fingerprint to match the peer against"},
      {"verified chain, wrong fingerprint", Flip(sha256), true, false,
       "Fingerprint match failed!"},
      {"verified chain, no fingerprint", "", true, false,
       "no fingerprint to match the peer against"},
      {"verified chain, right fingerprint", sha256, true, true, "Fingerprint matched!"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The ring would otherwise still hold the "Fingerprint matched!" of an earlier row, and that
    // would satisfy the check of a later one.
    platform::logring::Clear();
    Recorder recorder;
    std::unique_ptr<MsrpConnection> connection;
    EXPECT_EQ(ConnectTo(recorder, connection, r.fingerprint, r.trusted ? &trusting : sContext),
              r.accepted);
    EXPECT_TRUE(platform::logring::Contains(r.log));
    // Shows that the chain really did verify in these rows, so the refusals among them come from
    // the fingerprint alone: a valid chain does not stand in for a match.
    if (r.trusted) {
      EXPECT_TRUE(platform::logring::Contains("CA verification: ok"));
    }
    // s_server serves one client at a time, so this connection has to end before the next row's
    // can be answered.
    connection->Close();
  }
}

TEST_F(MsrpTls, ChunksCrossAndGracefulCloseSendsCloseNotify) {
  auto server = StartServer("data");
  ASSERT_TRUE(server);
  Recorder recorder;
  std::unique_ptr<MsrpConnection> connection;
  ASSERT_TRUE(ConnectTo(recorder, connection, Fingerprint(sCert, "sha256", "sha-256"), sContext));

  // Larger than one TLS record: all of it must go out.
  std::string chunk = SendText("tls1", std::string(40000, 'z') + "END-OF-BODY");
  // The body is 40011 bytes and a TLS record carries at most 16384, so the chunk needs at least
  // three records. The return value must still be the whole size, not that of the first record.
  EXPECT_EQ(connection->SendChunk(reinterpret_cast<unsigned char*>(&chunk[0]),
                                  static_cast<int>(chunk.size())),
            static_cast<int>(chunk.size()));
  EXPECT_TRUE(server->WaitOutput("END-OF-BODY\r\n-------tls1$"));

  // s_server sends what it reads on its stdin to the client, so this arrives at our side as an
  // incoming message.
  ASSERT_TRUE(server->WriteStdin(SendText("srv1", "from s_server")));
  auto m = recorder.messages.Pop();
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)->GetContent()->str(), "from s_server");

  // Zero before Close, so the one counted afterwards can only come from it. That count is polled
  // because another process writes the output.
  EXPECT_EQ(ReceivedCloseNotifies(server->Output()), 0u);
  connection->Close();
  EXPECT_TRUE(zeltest::WaitUntil([&] { return ReceivedCloseNotifies(server->Output()) == 1; }));
  // The listener hears of the end of the connection as "failure" even when the close was our own.
  EXPECT_EQ(recorder.NextEvent(), "failure");
}

TEST_F(MsrpTls, NoCloseNotifyWithoutAGracefulClose) {
  auto server = StartServer("refused");
  ASSERT_TRUE(server);
  Recorder recorder;
  std::unique_ptr<MsrpConnection> connection;
  EXPECT_FALSE(ConnectTo(recorder, connection, Flip(Fingerprint(sCert, "sha256", "sha-256")),
                         sContext));
  connection->Close();
  // The refused handshake ends the server's connection; the next one still works.
  Recorder second;
  std::unique_ptr<MsrpConnection> next;
  EXPECT_TRUE(ConnectTo(second, next, Fingerprint(sCert, "sha256", "sha-256"), sContext));
  next->Close();
  EXPECT_TRUE(zeltest::WaitUntil([&] { return ReceivedCloseNotifies(server->Output()) == 1; }));
  // Both connections went to the same server and share its output, so a total of one, from the
  // second's Close, means that the refused one sent none.
  EXPECT_EQ(ReceivedCloseNotifies(server->Output()), 1u);
}

TEST_F(MsrpTls, ClientIsTakenOnlyWithItsFingerprint) {
  const std::string sha256 = Fingerprint(sCert, "sha256", "sha-256");
  struct Row {
    const char* name;
    bool clientCertificate;
    std::string fingerprint;
    bool accepted;
    const char* log;
  } rows[] = {
      {"right fingerprint", true, sha256, true, "Fingerprint matched!"},
      {"wrong fingerprint", true, Flip(sha256), false, "Fingerprint match failed!"},
      {"no client certificate", false, sha256, false, "PEER did not provide certificate fail"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    platform::logring::Clear();
    Recorder recorder;
    const int port = FreePort();
    auto connection = std::make_unique<MsrpServerConnection>(
        "", MsrpAddress{"127.0.0.1", port, "l"}, MsrpAddress{"127.0.0.1", 0, "r"}, &recorder);
    connection->setFingerprint(r.fingerprint);
    connection->Open(TlsConfig(sContext));
    // Open returns before the listener is up, as the connection listens on its own thread;
    // s_client tries only once and would be refused.
    ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::TcpPortListening(port); }));
    std::vector<std::string> args = {"openssl", "s_client", "-connect",
                                     "127.0.0.1:" + std::to_string(port), "-msg"};
    // Without these arguments s_client completes its part with an empty certificate list, which
    // leaves our side nothing to match.
    if (r.clientCertificate) args.insert(args.end(), {"-cert", sCert, "-key", sKey});
    // Child truncates the output file, so each row counts its alerts from zero though the rows
    // share one name.
    Child client(args, sDir->path() + "/client.out");
    EXPECT_EQ(recorder.NextEvent(), r.accepted ? "connected" : "connect-failed");
    EXPECT_TRUE(platform::logring::Contains(r.log));
    if (r.accepted) {
      std::string chunk = SendText("c1", "to s_client");
      connection->SendChunk(reinterpret_cast<unsigned char*>(&chunk[0]),
                            static_cast<int>(chunk.size()));
      EXPECT_TRUE(client.WaitOutput("to s_client"));
    }
    connection->Close();
    if (r.accepted) {
      EXPECT_TRUE(
          zeltest::WaitUntil([&] { return ReceivedCloseNotifies(client.Output()) == 1; }));
    } else {
      EXPECT_EQ(ReceivedCloseNotifies(client.Output()), 0u);
    }
  }
}

// A stranger's connection comes first and says nothing: it is closed before any handshake,
// so the session's peer that follows is taken.
TEST_F(MsrpTls, PassiveSideClosesAStrangerBeforeAnyHandshake) {
  Recorder recorder;
  const int port = FreePort();
  auto connection = std::make_unique<MsrpServerConnection>(
      "", MsrpAddress{"127.0.0.1", port, "l"}, MsrpAddress{"127.0.0.1", 0, "r"}, &recorder);
  connection->setFingerprint(Fingerprint(sCert, "sha256", "sha-256"));
  connection->Open(TlsConfig(sContext));
  auto stranger = RawConnect(port, "127.0.0.2");
  ASSERT_TRUE(stranger);
  EXPECT_TRUE(stranger->WaitEof());
  EXPECT_TRUE(stranger->read().empty());  // not even a TLS record
  Child client({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-msg",
                "-cert", sCert, "-key", sKey},
               sDir->path() + "/after-stranger.out");
  EXPECT_EQ(recorder.NextEvent(), "connected");
  connection->Close();
}

// Our active and passive sides, each with its own certificate, writing large chunks in both
// directions at once while their receive threads read: every byte arrives, nothing blocks.
TEST_F(MsrpTls, TwoThreadsReadAndWriteOneSession) {
  SslContext passiveContext;
  passiveContext.CreateCertificate("zel passive", "127.0.0.1");
  Recorder activeEvents;
  Recorder passiveEvents;
  const int port = FreePort();
  auto passive = std::make_unique<MsrpServerConnection>(
      "", MsrpAddress{"127.0.0.1", port, "l"}, MsrpAddress{"127.0.0.1", 0, "r"}, &passiveEvents);
  // GetFingerPrint gives the hex without an algorithm name, so the name is put in front. The two
  // sides thus check different certificates with different digests, SHA-1 here and SHA-256 on the
  // active side.
  passive->setFingerprint("sha-1 " + sContext->GetFingerPrint());
  passive->Open(TlsConfig(&passiveContext));
  ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::TcpPortListening(port); }));
  auto active = std::make_unique<MsrpConnection>(
      "", MsrpAddress{"127.0.0.1", 0, "l"}, MsrpAddress{"127.0.0.1", port, "r"}, &activeEvents);
  active->setFingerprint(DigestOf(passiveContext.GetCertificate(), EVP_sha256(), "sha-256"));
  active->Open(TlsConfig(sContext));
  ASSERT_EQ(activeEvents.NextEvent(), "connected");
  ASSERT_EQ(passiveEvents.NextEvent(), "connected");

  constexpr int kChunks = 20;
  auto writer = [](MsrpConnection* connection, char fill, std::atomic<int>* failures) {
    for (int i = 0; i < kChunks; ++i) {
      // Transaction id and size change with i: chunk 7 of 'a' has the id "a7" and 150007 bytes. A
      // lost, repeated or reordered chunk therefore shows up as a wrong length in the comparison
      // below.
      std::string chunk = SendText(std::string(1, fill) + std::to_string(i),
                                   std::string(150000 + i, fill));
      if (connection->SendChunk(reinterpret_cast<unsigned char*>(&chunk[0]),
                                static_cast<int>(chunk.size())) != static_cast<int>(chunk.size()))
        ++*failures;
    }
  };
  std::atomic<int> failures{0};
  std::thread a(writer, active.get(), 'a', &failures);
  std::thread b(writer, passive.get(), 'b', &failures);
  for (int i = 0; i < kChunks; ++i) {
    auto atPassive = passiveEvents.messages.Pop(std::chrono::milliseconds(20000));
    auto atActive = activeEvents.messages.Pop(std::chrono::milliseconds(20000));
    ASSERT_TRUE(atPassive && atActive) << "chunk " << i;
    EXPECT_EQ((*atPassive)->GetContent()->str(), std::string(150000 + i, 'a'));
    EXPECT_EQ((*atActive)->GetContent()->str(), std::string(150000 + i, 'b'));
  }
  // The writers use the connections through raw pointers, so both must be done before Close, and
  // before failures is read as final.
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  active->Close();
  EXPECT_EQ(passiveEvents.NextEvent(), "failure");
  passive->Close();
}

// A peer that accepts TCP but never answers the handshake; no receive timeout, so only the
// local Close can end the connect.
TEST_F(MsrpTls, LocalCloseWhileHandshaking) {
  RawServer silent;
  Recorder recorder;
  auto connection = std::make_unique<MsrpConnection>(
      "", MsrpAddress{"127.0.0.1", 0, "l"}, MsrpAddress{"127.0.0.1", silent.port(), "r"},
      &recorder);
  // Never compared, since the silent peer sends no certificate.
  connection->setFingerprint("sha-256 00");
  connection->Open(TlsConfig(sContext, 0));
  auto peer = silent.Accept();
  ASSERT_TRUE(peer);
  // 0x16 is the TLS record type for handshake messages and 0x03 the major version. Waiting for
  // them makes sure that Close meets a running handshake and not a TCP connect still under way.
  ASSERT_TRUE(peer->ReadUntil("\x16\x03"));  // the ClientHello record came
  zeltest::Latch closed(1);
  // Close runs on a thread of its own so that a hang becomes a failure after five seconds instead
  // of stopping the whole test run.
  std::thread closer([&] {
    connection->Close();
    closed.CountDown();
  });
  if (!closed.Wait(std::chrono::milliseconds(5000))) {
    // Destroying a std::thread that is still joinable ends the process, which would hide the
    // failure message.
    closer.detach();
    FAIL() << "Close did not return during the handshake";
  }
  closer.join();
  EXPECT_EQ(recorder.NextEvent(), "connect-failed");
  EXPECT_TRUE(peer->WaitEof());
}

// A TLS peer that dies while chunks go out: the writes fail through our socket BIO without
// a SIGPIPE, and the disposition of SIGPIPE stays the host's.
TEST_F(MsrpTls, WritesToADeadPeerFailWithoutSignal) {
  struct sigaction before {};
  sigaction(SIGPIPE, nullptr, &before);
  // With the default disposition a SIGPIPE kills the process, so getting to the end of this test
  // already shows that none was raised.
  ASSERT_EQ(before.sa_handler, SIG_DFL);
  auto server = StartServer("dies");
  ASSERT_TRUE(server);
  // The socket is used directly, without a connection and its threads, so the result of each Send
  // can be seen here.
  MsrpTlsSocket socket("127.0.0.1", "", sContext);
  socket.Configure(TlsConfig(sContext));
  ASSERT_EQ(socket.Bind("127.0.0.1", 0), 0);
  socket.setFingerprint(Fingerprint(sCert, "sha256", "sha-256"));
  ASSERT_EQ(socket.Connect("127.0.0.1", mServerPort), 0);
  // SIGKILL leaves the server no chance to send close_notify, so our side learns of the end from
  // TCP only.
  server->Stop(SIGKILL);
  std::string chunk = SendText("d1", std::string(4096, 'd'));
  // The first writes may still succeed, as the kernel takes the data before it knows that the peer
  // is gone. Three failures are awaited because the first error on a dead connection can be a
  // reset, and only writes after it meet the broken pipe that raises SIGPIPE.
  int failures = 0;
  EXPECT_TRUE(zeltest::WaitUntil([&] {
    if (socket.Send(&chunk[0], static_cast<int>(chunk.size()), 0) < 0) ++failures;
    return failures >= 3;
  }));
  struct sigaction after {};
  sigaction(SIGPIPE, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
}
