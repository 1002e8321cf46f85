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

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "TestCertificates.h"
#include "resip/stack/Security.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "resip/stack/WsFrameExtractor.h"
#include "resip/stack/WssTransport.h"
#include "rutil/CaptureLogger.h"
#include "rutil/FdSet.h"
#include "rutil/Log.h"
#include "tests/support/TempDir.h"

using namespace resip;
using namespace testcerts;
using namespace std::chrono_literals;

namespace
{

TEST(WssTransportTest, UpgradeAndSipOverTls)
{
   ::signal(SIGPIPE, SIG_IGN);
   CaptureLogger capture;
   Log::initialize(Log::OnlyExternal, Log::Debug, "test", nullptr, &capture);
   TestPki pki;
   const TestPki::Leaf leaf = pki.leaf("pcscf.test");
   zeltest::TempDir dir;
   const std::string chain = dir.Write("chain.pem", pem(leaf.cert.get()) + pem(pki.ca.get()));
   const std::string key = dir.Write("key.pem", pem(leaf.key.get()));
   Security security(Data(dir.path()));
   Compression compression;
   Fifo<TransactionMessage> rx;
   auto transport = std::make_unique<WssTransport>(
      rx, 0, V4, "127.0.0.1", security, "pcscf.test", SecurityTypes::SSLv23, nullptr, compression,
      0, SecurityTypes::None, false, SharedPtr<WsConnectionValidator>(),
      SharedPtr<WsCookieContextFactory>(), Data(chain), Data(key));
   const int port = transport->port();

   std::mutex m;
   std::string response;
   std::atomic<bool> done{false};
   std::thread client([&] {
      SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
      X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), pki.ca.get());
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      timeval tv{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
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
            SSL_read(ssl, buf, sizeof(buf));
         }
      }
      SSL_free(ssl);
      ::close(fd);
      SSL_CTX_free(ctx);
      ERR_clear_error();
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
   Log::initialize(Log::Cerr, Log::Err, "test");
}

}  // namespace
