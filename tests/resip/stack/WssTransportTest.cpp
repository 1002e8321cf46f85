// Secure WebSocket: upgrade and SIP frames over TLS from a plain OpenSSL client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "TestCertificates.h"
#include "resip/stack/ConnectionManager.h"
#include "resip/stack/Security.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "resip/stack/WsFrameExtractor.h"
#include "resip/stack/WssTransport.h"
#include "rutil/CaptureLogger.h"
#include "rutil/FdSet.h"
#include "rutil/Log.h"
#include "tests/resip/stack/StackTestUtil.h"
#include "tests/support/TempDir.h"

using namespace resip;
using namespace testcerts;
using namespace std::chrono_literals;

namespace
{

// A WSS transport on loopback with a certificate of pcscf.test that the test CA signed.
struct WssServer
{
   WssServer()
   {
      const TestPki::Leaf leaf = pki.leaf("pcscf.test");
      const std::string chain = dir.Write("chain.pem", pem(leaf.cert.get()) + pem(pki.ca.get()));
      const std::string key = dir.Write("key.pem", pem(leaf.key.get()));
      security = std::make_unique<Security>(Data(dir.path()));
      transport = std::make_unique<WssTransport>(
         rx, 0, V4, "127.0.0.1", *security, "pcscf.test", SecurityTypes::SSLv23, nullptr,
         compression, 0, SecurityTypes::None, false, SharedPtr<WsConnectionValidator>(),
         SharedPtr<WsCookieContextFactory>(), Data(chain), Data(key));
   }

   TestPki pki;
   zeltest::TempDir dir;
   std::unique_ptr<Security> security;
   Compression compression;
   Fifo<TransactionMessage> rx;
   std::unique_ptr<WssTransport> transport;
};

// A TLS connection to the transport on loopback, the server checked against the test CA as
// pcscf.test; talk runs once the handshake is through, then everything is freed.
void withTlsClient(int port, X509* ca, const std::function<void(SSL*, int)>& talk)
{
   SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
   X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), ca);
   SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
   const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
   timeval tv{5, 0};
   ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
   ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
   sockaddr_in a{};
   a.sin_family = AF_INET;
   a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   a.sin_port = htons(static_cast<uint16_t>(port));
   SSL* ssl = SSL_new(ctx);
   if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0)
   {
      SSL_set_fd(ssl, fd);
      SSL_set1_host(ssl, "pcscf.test");
      SSL_set_tlsext_host_name(ssl, "pcscf.test");
      if (SSL_connect(ssl) == 1)
      {
         talk(ssl, fd);
      }
   }
   SSL_free(ssl);
   ::close(fd);
   SSL_CTX_free(ctx);
   ERR_clear_error();
}

// The WebSocket upgrade over the connection: the answer's header block, or less when the
// connection ended first.
std::string upgradeOverTls(SSL* ssl)
{
   const std::string up =
      "GET / HTTP/1.1\r\nHost: pcscf.test\r\nUpgrade: websocket\r\n"
      "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Sec-WebSocket-Protocol: sip\r\nSec-WebSocket-Version: 13\r\n\r\n";
   SSL_write(ssl, up.data(), static_cast<int>(up.size()));
   char buf[4096];
   std::string got;
   while (got.find("\r\n\r\n") == std::string::npos)
   {
      const int n = SSL_read(ssl, buf, sizeof(buf));
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
   }
   return got;
}

// Each test's WSS server, with the log captured at the level the test sets and put back after.
class WssTransportTest : public ::testing::Test
{
protected:
   WssTransportTest() { ::signal(SIGPIPE, SIG_IGN); }
   ~WssTransportTest() override { Log::initialize(Log::Cerr, Log::Err, "test"); }
   void logAt(Log::Level level)
   {
      Log::initialize(Log::OnlyExternal, level, "test", nullptr, &capture);
   }

   CaptureLogger capture;
   WssServer server;
   TestPki& pki = server.pki;
   Fifo<TransactionMessage>& rx = server.rx;
   std::unique_ptr<WssTransport>& transport = server.transport;
};

TEST_F(WssTransportTest, UpgradeAndSipOverTls)
{
   logAt(Log::Debug);
   const int port = transport->port();

   std::mutex m;
   std::string response;
   std::atomic<bool> done{false};
   std::thread client([&] {
      withTlsClient(port, pki.ca.get(), [&](SSL* ssl, int) {
         const std::string got = upgradeOverTls(ssl);
         {
            std::lock_guard<std::mutex> g(m);
            response = got;
         }
         const unsigned char mask[4] = {1, 2, 3, 4};
         const Data frame = WsFrameExtractor::frame(
            Data("OPTIONS sip:bob@pcscf.test SIP/2.0\r\n"
                 "Via: SIP/2.0/WSS df7jal23ls0d.invalid;branch=z9hG4bKwss1\r\n"
                 "To: <sip:bob@pcscf.test>\r\nFrom: <sip:alice@pcscf.test>;tag=a1\r\n"
                 "Call-ID: wss1\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\n\r\n"),
            WsFrameExtractor::Binary, mask);
         SSL_write(ssl, frame.data(), static_cast<int>(frame.size()));
         // Wait for the server to close or time out.
         char buf[4096];
         SSL_read(ssl, buf, sizeof(buf));
      });
      done = true;
   });

   std::unique_ptr<SipMessage> got;
   const auto end = std::chrono::steady_clock::now() + 5s;
   while (!got && std::chrono::steady_clock::now() < end)
   {
      FdSet fds;
      transport->buildFdSet(fds);
      fds.selectMilliSeconds(5);
      transport->process(fds);
      while (TransactionMessage* msg = rx.getNext(-1))
      {
         if (auto* s = dynamic_cast<SipMessage*>(msg))
         {
            got.reset(s);
         }
         else
         {
            delete msg;
         }
      }
   }
   transport.reset();
   client.join();
   while (TransactionMessage* msg = rx.getNext(-1)) delete msg;
   ASSERT_NE(nullptr, got);
   EXPECT_EQ(Data("wss1"), got->header(h_CallID).value());
   EXPECT_EQ(WSS, got->getSource().getType());
   {
      std::lock_guard<std::mutex> g(m);
      EXPECT_NE(std::string::npos, response.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
   }
}

// A TLS client on a thread of its own: it upgrades, writes frame(0), frame(1), ... until
// an empty one, then stays until the library ends the connection or the peer is destroyed.
class WssPeer
{
public:
   WssPeer(int port, X509* ca, std::function<std::string(size_t)> frame)
      : mThread([this, port, ca, frame] { run(port, ca, frame); })
   {
   }
   ~WssPeer()
   {
      mStop = true;
      mThread.join();
   }
   WssPeer(const WssPeer&) = delete;
   WssPeer& operator=(const WssPeer&) = delete;

   bool upgraded() const { return mUpgraded.load(); }
   // The library ended the connection: a write failed or the read met its end.
   bool ended() const { return mEnded.load(); }

private:
   void run(int port, X509* ca, const std::function<std::string(size_t)>& frame)
   {
      withTlsClient(port, ca, [&](SSL* ssl, int fd) { talk(ssl, fd, frame); });
   }

   void talk(SSL* ssl, int fd, const std::function<std::string(size_t)>& frame)
   {
      const std::string got = upgradeOverTls(ssl);
      if (got.find("\r\n\r\n") == std::string::npos) return;
      char buf[4096];
      mUpgraded = got.find("101 WebSocket Protocol Handshake") != std::string::npos;
      for (size_t i = 0; !mStop; ++i)
      {
         const std::string f = frame(i);
         if (f.empty()) break;
         if (SSL_write(ssl, f.data(), static_cast<int>(f.size())) <= 0)
         {
            mEnded = true;
            return;
         }
      }
      while (!mStop)
      {
         pollfd p{fd, POLLIN, 0};
         if (::poll(&p, 1, 50) > 0 && SSL_read(ssl, buf, sizeof(buf)) <= 0)
         {
            mEnded = true;
            return;
         }
      }
   }

   std::atomic<bool> mStop{false};
   std::atomic<bool> mUpgraded{false};
   std::atomic<bool> mEnded{false};
   std::thread mThread;
};

// Over TLS too, the fragments of a message whose last frame never comes count against the
// budget of the inbound connections: the connection is closed as it would pass it, and
// another peer is still served.
TEST_F(WssTransportTest, UnfinishedFragmentsCountAgainstTheInboundBudget)
{
   logAt(Log::Warning);
   const ConnectionManager& manager = transport->getConnectionManager();
   // A small budget, so that a message well under the size cap passes it.
   constexpr std::size_t kBudget = 1024 * 1024;
   siptest::Setting<std::size_t> budget(ConnectionManager::InboundBudgetBytes, kBudget);
   const unsigned char mask[4] = {1, 2, 3, 4};
   const Data piece(std::string(64 * 1024, 'x'));
   // Neither is the last frame of its message.
   auto fragment = [&](int opcode) {
      const Data f = WsFrameExtractor::frame(piece, opcode, mask);
      std::string bytes(f.data(), f.size());
      bytes[0] = static_cast<char>(bytes[0] & 0x7f);
      return bytes;
   };
   const std::string first = fragment(WsFrameExtractor::Binary);
   const std::string next = fragment(WsFrameExtractor::Continuation);
   auto pump = [&] {
      FdSet fds;
      transport->buildFdSet(fds);
      fds.selectMilliSeconds(5);
      transport->process(fds);
   };

   std::size_t most = 0;
   bool accepted = false;
   {
      WssPeer hostile(transport->port(), pki.ca.get(), [&](size_t i) {
         return i == 0 ? first : i < 8 * kBudget / piece.size() ? next : std::string();
      });
      const auto end = std::chrono::steady_clock::now() + 10s;
      while (!(accepted && manager.size() == 0) && std::chrono::steady_clock::now() < end)
      {
         pump();
         accepted = accepted || manager.size() != 0;
         most = std::max(most, manager.inboundFramingBytes() + manager.inboundAccount()->bytes());
      }
      EXPECT_TRUE(hostile.upgraded());
   }
   EXPECT_TRUE(accepted);
   EXPECT_EQ(0u, manager.size()) << "the connection holding the fragments is still open";
   EXPECT_EQ(0u, manager.inboundFramingBytes()) << "the closed connection left its count behind";
   EXPECT_LE(most, kBudget);
   EXPECT_GT(most, kBudget / 4) << "the fragments were not counted";
   EXPECT_TRUE(capture.contains(Log::Warning, "what it holds for framing passes the budget"));

   // Another peer is still served.
   const Data request = WsFrameExtractor::frame(
      Data("OPTIONS sip:bob@pcscf.test SIP/2.0\r\n"
           "Via: SIP/2.0/WSS df7jal23ls0d.invalid;branch=z9hG4bKwss2\r\n"
           "To: <sip:bob@pcscf.test>\r\nFrom: <sip:alice@pcscf.test>;tag=a1\r\n"
           "Call-ID: wss2\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\n\r\n"),
      WsFrameExtractor::Binary, mask);
   std::unique_ptr<SipMessage> got;
   {
      WssPeer good(transport->port(), pki.ca.get(), [&](size_t i) {
         return i == 0 ? std::string(request.data(), request.size()) : std::string();
      });
      const auto end = std::chrono::steady_clock::now() + 5s;
      while (!got && std::chrono::steady_clock::now() < end)
      {
         pump();
         while (TransactionMessage* msg = rx.getNext(-1))
         {
            if (auto* sip = dynamic_cast<SipMessage*>(msg)) got.reset(sip);
            else delete msg;
         }
      }
   }
   transport.reset();
   while (TransactionMessage* msg = rx.getNext(-1)) delete msg;
   ASSERT_NE(nullptr, got);
   EXPECT_EQ(Data("wss2"), got->header(h_CallID).value());
}

}  // namespace
