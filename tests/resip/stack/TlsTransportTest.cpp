// SIP over TLS between transports on loopback, and against plain OpenSSL peers. Every
// certificate is made at test time into a temporary folder.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "TestCertificates.h"
#include "resip/stack/ConnectionManager.h"
#include "resip/stack/ConnectionTerminated.h"
#include "resip/stack/Security.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/TransactionUser.h"
#include "resip/stack/TlsConnection.h"
#include "resip/stack/TlsTransport.h"
#include "resip/stack/TransportFailure.h"
#include "rutil/CaptureLogger.h"
#include "rutil/FdSet.h"
#include "rutil/Log.h"
#include "tests/support/TempDir.h"
#include "tests/resip/stack/StackTestUtil.h"
#include "tests/resip/stack/TransportTestUtil.h"
#include "tests/support/Wait.h"
#include "tests/support/FakeDnsServer.h"

using namespace resip;
using namespace testcerts;
using namespace std::chrono_literals;

namespace
{

// Built on the first call and shared by all tests in the process, so the two CA keys are generated
// once. Leaves issued in different tests therefore chain to the same CA.
const testcerts::TestPki& pki()
{
   static const TestPki p;
   return p;
}

// The call id also forms the Via branch, so a different id makes a different transaction.
// Content-Length is taken from the body, because on a stream it is what tells the parser where the
// next message begins.
std::string sipRequest(const std::string& callId, const std::string& body = "")
{
   return "OPTIONS sip:bob@pcscf.test SIP/2.0\r\n"
          "Via: SIP/2.0/TLS 127.0.0.1:5071;branch=z9hG4bK" + callId + "\r\n"
          "To: <sip:bob@pcscf.test>\r\n"
          "From: <sip:alice@pcscf.test>;tag=a1\r\n"
          "Call-ID: " + callId + "\r\n"
          "CSeq: 1 OPTIONS\r\n"
          "Max-Forwards: 70\r\n"
          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Repeats the branch, Call-ID and CSeq that sipRequest writes for the same id, so the answer
// belongs to that request.
std::string sipResponse(const std::string& callId)
{
   return "SIP/2.0 200 OK\r\n"
          "Via: SIP/2.0/TLS 127.0.0.1:5071;branch=z9hG4bK" + callId + "\r\n"
          "To: <sip:bob@pcscf.test>;tag=b1\r\n"
          "From: <sip:alice@pcscf.test>;tag=a1\r\n"
          "Call-ID: " + callId + "\r\n"
          "CSeq: 1 OPTIONS\r\n"
          "Content-Length: 0\r\n\r\n";
}

// The host's verdict, asked on the stack thread (the test's thread here).
struct Verdict
{
   // OpenSSL takes a plain function pointer, so the answer and the observations live in static
   // members. They carry over between cases unless reset() is called first.
   static inline bool accept = false;
   static inline int calls = 0;
   static inline std::string expectedDomain;
   static inline std::string paramHost;

   static void reset(bool acceptIt)
   {
      accept = acceptIt;
      calls = 0;
      expectedDomain.clear();
      paramHost.clear();
   }

   // OpenSSL calls this for each certificate it checks and for each error it finds. A check that
   // passed is let through without counting, so calls tells how often a failure was put to the
   // callback. Returning 1 for a failure overrules it and verification goes on, while 0 ends the
   // handshake.
   static int callback(int preverifyOk, X509_STORE_CTX* ctx)
   {
      if (preverifyOk)
      {
         return 1;
      }
      ++calls;
      if (TlsConnection* c = TlsConnection::fromStoreContext(ctx))
      {
         expectedDomain = c->expectedPeerName().c_str();
      }
      // Records the host name that OpenSSL itself was told to check, next to the name the
      // connection expects. The two come from different places and the test compares both.
      if (const char* h = X509_VERIFY_PARAM_get0_host(X509_STORE_CTX_get0_param(ctx), 0))
      {
         paramHost = h;
      }
      return accept ? 1 : 0;
   }
};

// A wait of 0 ms only looks at the present state. The result is also true when the peer has hung
// up, since poll reports that as an event too.
bool waitReadable(int fd, int ms = 5000)
{
   pollfd p{fd, POLLIN, 0};
   return ::poll(&p, 1, ms) > 0;
}

// Listens on address:port; port 0 lets the kernel choose and is set to its choice.
int rawListen(int& port, const char* address = "127.0.0.1")
{
   const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
   sockaddr_in a{};
   a.sin_family = AF_INET;
   ::inet_pton(AF_INET, address, &a.sin_addr);
   a.sin_port = htons(static_cast<uint16_t>(port));
   // Callers learn of a failed bind or listen from -1, for example when a requested port is taken.
   // The port argument then keeps its old value.
   if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, 8) != 0)
   {
      ::close(fd);
      return -1;
   }
   // After a bind to port 0 only the socket knows the port the kernel picked, so it is read back
   // for the caller.
   socklen_t len = sizeof(a);
   ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
   port = ntohs(a.sin_port);
   return fd;
}

// Blocking reads and writes on the returned socket give up after 5 seconds, so a silent transport
// fails a test instead of hanging it.
int rawConnect(int port)
{
   const int fd = transporttest::tcpConnect(port);
   if (fd < 0)
   {
      return -1;
   }
   timeval tv{5, 0};
   ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
   ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
   return fd;
}

void useLeaf(SSL_CTX* ctx, const TestPki::Leaf& leaf)
{
   // The certificate goes first, so that OpenSSL can check the private key against it. The
   // assertions leave only this helper, which has to return void for them to compile.
   ASSERT_EQ(1, SSL_CTX_use_certificate(ctx, leaf.cert.get()));
   ASSERT_EQ(1, SSL_CTX_use_PrivateKey(ctx, leaf.key.get()));
}

// One-connection TLS server of plain OpenSSL on a thread, with blocking sockets.
class RawTlsServer
{
public:
   RawTlsServer(const TestPki::Leaf& leaf, int maxVersion = 0, const char* address = "127.0.0.1",
                int port = 0)
      : mPort(port)
   {
      mCtx = SSL_CTX_new(TLS_server_method());
      useLeaf(mCtx, leaf);
      if (maxVersion != 0)
      {
         // OpenSSL 3 allows TLS 1.0 only at security level 0, so the level and the cipher list are
         // lowered before the version range is set. Otherwise this peer could not offer the old
         // protocol, and a refusal would prove nothing about the transport.
         SSL_CTX_set_security_level(mCtx, 0);
         SSL_CTX_set_cipher_list(mCtx, "DEFAULT:@SECLEVEL=0");
         SSL_CTX_set_min_proto_version(mCtx, TLS1_VERSION);
         SSL_CTX_set_max_proto_version(mCtx, maxVersion);
      }
      // The socket must be listening before the thread starts, since run() reads mListen. It also
      // means that a client can connect as soon as the constructor returns.
      mListen = rawListen(mPort, address);
      mThread = std::thread([this] { run(); });
   }
   // The thread uses both the socket and the context, so it is joined before they are released. If
   // no client ever connects, the join lasts until the 15 second wait in run() is over.
   ~RawTlsServer()
   {
      mThread.join();
      ::close(mListen);
      SSL_CTX_free(mCtx);
   }

   // Gives 0 when the socket could not be opened, which is how a test detects that the address and
   // port were not available.
   int port() const { return mListen >= 0 ? mPort : 0; }
   bool done() const { return mDone.load(); }
   bool handshakeOk() const { return mHandshakeOk.load(); }
   std::string serverName() const
   {
      std::lock_guard<std::mutex> g(mMutex);
      return mServerName;
   }
   std::string received() const
   {
      std::lock_guard<std::mutex> g(mMutex);
      return mReceived;
   }

private:
   // Serves a single connection on its own thread: accept, handshake, one read, shutdown. mDone is
   // set last, so a test that has seen done() can rely on the other results being final. It is
   // also set when nobody connected.
   void run()
   {
      // Long enough for a stack under a loaded sanitizer build to get here.
      if (mListen >= 0 && waitReadable(mListen, 15000))
      {
         const int fd = ::accept(mListen, nullptr, nullptr);
         timeval tv{5, 0};
         ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
         SSL* ssl = SSL_new(mCtx);
         SSL_set_fd(ssl, fd);
         const bool ok = SSL_accept(ssl) == 1;
         {
            std::lock_guard<std::mutex> g(mMutex);
            // The name is read whether or not the handshake succeeded, because the client sends it
            // in its first message.
            if (const char* n = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name))
            {
               mServerName = n;
            }
         }
         mHandshakeOk = ok;
         if (ok)
         {
            char buf[4096];
            // One SSL_read returns bytes from a single TLS record, here at most 4096, which is
            // enough for the short requests these tests send.
            const int n = SSL_read(ssl, buf, sizeof(buf));
            if (n > 0)
            {
               std::lock_guard<std::mutex> g(mMutex);
               mReceived.assign(buf, static_cast<size_t>(n));
            }
            SSL_shutdown(ssl);
         }
         SSL_free(ssl);
         ::close(fd);
         ERR_clear_error();
      }
      mDone = true;
   }

   SSL_CTX* mCtx = nullptr;
   int mListen = -1;
   int mPort = 0;
   std::thread mThread;
   // Guards the two strings that the thread writes and the test reads. The flags are atomic and
   // need no lock.
   mutable std::mutex mMutex;
   std::string mServerName;
   std::string mReceived;
   std::atomic<bool> mDone{false};
   std::atomic<bool> mHandshakeOk{false};
};

// Holds a server and a client transport, each with its own Security and fifo, and runs both on the
// test's thread. Nothing moves by itself: a test sends, then pumps until the expected message is
// on a fifo. Either side may be left out when a raw OpenSSL peer takes its place.
class TlsTransportTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      ::signal(SIGPIPE, SIG_IGN);
      // Log output goes to mCapture, where the tests look for the reason behind a refused or
      // finished handshake.
      Log::initialize(Log::OnlyExternal, Log::Debug, "test", nullptr, &mCapture);
      Verdict::reset(false);
   }
   void TearDown() override
   {
      // The transports go first because they were built with references to the Security objects
      // and the fifos. What they left on the fifos is deleted next, and the log is turned away
      // from mCapture before that member is destroyed.
      mClient.reset();
      mServer.reset();
      mClientSec.reset();
      mServerSec.reset();
      drain(mServerRx);
      drain(mClientRx);
      Log::initialize(Log::Cerr, Log::Err, "test");
   }

   static void drain(Fifo<TransactionMessage>& fifo)
   {
      // A wait of -1 returns at once with null when the fifo is empty. Messages taken from it
      // belong to the caller, hence the delete.
      while (TransactionMessage* m = fifo.getNext(-1))
      {
         delete m;
      }
   }

   // Writes the certificates and the key to files and passes their paths, with port 0 so that
   // tests can run side by side. An existing mServer must be reset before a second call, because
   // the old Security it refers to is replaced first.
   void makeServer(const TestPki::Leaf& leaf, const Data& domain = "pcscf.test")
   {
      // The leaf stands before the CA, as OpenSSL expects the server's own certificate first in a
      // chain file.
      const std::string chain = mDir.Write("srv/chain.pem", pem(leaf.cert.get()) + pem(pki().ca.get()));
      const std::string key = mDir.Write("srv/key.pem", pem(leaf.key.get()));
      mServerSec = std::make_unique<Security>(Data(mDir.path() + "/srv"));
      mServerSec->addRootCertPEM(Data(pem(pki().ca.get())));
      mServer = std::make_unique<TlsTransport>(mServerRx, 0, V4, "127.0.0.1", *mServerSec, domain,
                                               SecurityTypes::SSLv23, nullptr, mCompression, 0,
                                               SecurityTypes::None, false, Data(chain), Data(key));
   }

   // Without trustCa the test CA is not added, and the directory holds no certificates either, so
   // the server's chain has no known root. A null callback leaves the decision to the normal
   // verification.
   void makeClient(bool trustCa, BaseSecurity::VerifyCallback callback = nullptr)
   {
      std::filesystem::create_directories(mDir.path() + "/cli");
      mClientSec = std::make_unique<Security>(Data(mDir.path() + "/cli"),
                                              BaseSecurity::ExportableSuite, callback);
      if (trustCa)
      {
         mClientSec->addRootCertPEM(Data(pem(pki().ca.get())));
      }
      mClient = std::make_unique<TlsTransport>(mClientRx, 0, V4, "127.0.0.1", *mClientSec, "",
                                               SecurityTypes::SSLv23, nullptr, mCompression);
   }

   // One round of the event loop for both ends: they register their sockets in one set, wait up to
   // 5 ms and then handle what is ready. A handshake needs several rounds, since each side has to
   // answer the other.
   void pump()
   {
      FdSet fds;
      for (Transport* t : {static_cast<Transport*>(mServer.get()),
                           static_cast<Transport*>(mClient.get())})
      {
         if (t) t->buildFdSet(fds);
      }
      fds.selectMilliSeconds(5);
      for (Transport* t : {static_cast<Transport*>(mServer.get()),
                           static_cast<Transport*>(mClient.get())})
      {
         if (t) t->process(fds);
      }
   }

   // Pumps until a message of type T arrives on the fifo (others are dropped).
   template <class T>
   std::unique_ptr<T> pumpFor(Fifo<TransactionMessage>& fifo,
                              const std::function<bool()>& stop = nullptr,
                              std::chrono::milliseconds wait = 5000ms)
   {
      const auto end = std::chrono::steady_clock::now() + wait;
      while (std::chrono::steady_clock::now() < end)
      {
         pump();
         // Returns on the first match and leaves later messages on the fifo, so a second call can
         // fetch one that arrived in the same round. Messages of other types are deleted on the
         // way.
         while (TransactionMessage* m = fifo.getNext(-1))
         {
            if (T* t = dynamic_cast<T*>(m))
            {
               return std::unique_ptr<T>(t);
            }
            delete m;
         }
         // Checked after at least one round and after the fifo was emptied. Tests that expect no
         // message use this condition to end the loop early, and get null just as they do on a
         // timeout.
         if (stop && stop())
         {
            return nullptr;
         }
      }
      return nullptr;
   }

   // The transaction id travels with the data. If the connection fails, it comes back in the
   // TransportFailure, which tells whose request was lost.
   void send(TlsTransport& t, const Tuple& dest, const std::string& bytes, const std::string& tid)
   {
      t.send(Transport::makeSendData(dest, Data(bytes), Data(tid), Data::Empty()));
   }

   // The connection is made by address, while targetDomain is the name the server's certificate is
   // checked against. Passing another name here is how a test provokes or avoids a mismatch.
   Tuple toServer(const Data& targetDomain = "pcscf.test") const
   {
      return Tuple(Data("127.0.0.1"), mServer->port(), V4, TLS, targetDomain);
   }

   zeltest::TempDir mDir;
   CaptureLogger mCapture;
   Compression mCompression;
   Fifo<TransactionMessage> mServerRx;
   Fifo<TransactionMessage> mClientRx;
   std::unique_ptr<Security> mServerSec;
   std::unique_ptr<Security> mClientSec;
   std::unique_ptr<TlsTransport> mServer;
   std::unique_ptr<TlsTransport> mClient;
};

TEST_F(TlsTransportTest, SipRoundTripBetweenTwoTransports)
{
   const TestPki::Leaf leaf = pki().leaf("pcscf.test");
   makeServer(leaf);
   makeClient(true);

   // Larger than a TLS record and the read size: the session's buffered bytes are taken.
   const std::string body(30000, 'x');
   // A TLS record holds at most 16384 bytes, so 30000 bytes of body need at least two of them.
   send(*mClient, toServer(), sipRequest("rt1", body), "t1");
   std::unique_ptr<SipMessage> request = pumpFor<SipMessage>(mServerRx);
   ASSERT_NE(nullptr, request);
   EXPECT_TRUE(request->isRequest());
   EXPECT_EQ(body.size(), request->getRawBody().getLength());
   EXPECT_EQ(TLS, request->getSource().getType());

   // The answer is addressed to the source of the request, which leads back over the connection
   // the client opened.
   send(*mServer, request->getSource(), sipResponse("rt1"), "t1");
   std::unique_ptr<SipMessage> response = pumpFor<SipMessage>(mClientRx);
   ASSERT_NE(nullptr, response);
   EXPECT_TRUE(response->isResponse());

   send(*mClient, toServer(), sipRequest("rt2"), "t2");
   std::unique_ptr<SipMessage> second = pumpFor<SipMessage>(mServerRx);
   ASSERT_NE(nullptr, second);
   // Still one connection after the second request, so the client reused the first instead of
   // shaking hands again.
   EXPECT_EQ(1u, mServer->getConnectionManager().size());

   // The server's verified certificate is kept in memory, never written to the directory.
   EXPECT_TRUE(mClientSec->hasDomainCert("pcscf.test"));
   EXPECT_TRUE(std::filesystem::is_empty(mDir.path() + "/cli"));
   EXPECT_TRUE(mCapture.contains("TLS handshake done for peer pcscf.test"));
}

TEST_F(TlsTransportTest, MessageBehindALargeBodyInOneWriteIsDelivered)
{
   const TestPki::Leaf leaf = pki().leaf("pcscf.test");
   makeServer(leaf);
   makeClient(true);

   // The message behind shares a TLS record with the body's end: the read that completes
   // the body finds more bytes waiting in the session and takes them too.
   for (size_t size : {20000u, 30000u, 50000u})
   {
      SCOPED_TRACE(size);
      const std::string body(size, 'x');
      const std::string id = std::to_string(size);
      // Both requests go out as one block of data. At 20000 bytes of body the first 16384 fill one
      // record, and the rest of the body shares the next with the whole second message. If the
      // transport waited for the socket to become readable again, that message would stay in the
      // session, because the socket itself has nothing left.
      send(*mClient, toServer(), sipRequest("big" + id, body) + sipRequest("behind" + id),
           "t" + id);
      std::unique_ptr<SipMessage> first = pumpFor<SipMessage>(mServerRx);
      ASSERT_NE(nullptr, first);
      EXPECT_EQ("big" + id, std::string(first->header(h_CallID).value().c_str()));
      EXPECT_EQ(body.size(), first->getRawBody().getLength());
      std::unique_ptr<SipMessage> second = pumpFor<SipMessage>(mServerRx);
      ASSERT_NE(nullptr, second);
      EXPECT_EQ("behind" + id, std::string(second->header(h_CallID).value().c_str()));
   }
}

// One row of the verification table: the leaf the server shows, what the client trusts, the
// callback's answer, and the outcome expected from them.
struct VerifyCase
{
   const char* label;
   const char* leafName;
   long daysFrom;
   long daysTo;
   bool byStranger;
   bool trustCa;
   int verdict;  // -1 no callback, 0 refuses, 1 accepts
   const char* target;
   // Says whether the request reaches the server. When it does not, the connection has to be
   // reported as terminated.
   bool delivered;
   // True when verification found a failure and a callback was there to be asked. A valid chain
   // never asks it, even if it would refuse.
   bool verdictAsked;
   const char* logLine;
   int failure;  // the reason the waiting transaction is failed with, 0 when delivered
};

// Each row changes the leaf, the trust store, the callback or the target name and runs a fresh
// pair of transports. The rows show that a matching name is accepted without regard to case, that
// a mismatch is told apart from other certificate failures by its own reason, and that an
// installed callback is asked about failures only and can accept an unknown CA.
TEST_F(TlsTransportTest, ClientChecksChainAndHostNameWhateverCallbackIsInstalled)
{
   const VerifyCase cases[] = {
      {"trusted, right name", "pcscf.test", -1, 30, false, true, -1, "pcscf.test", true, false,
       "TLS handshake done", 0},
      {"name differs in case only", "pcscf.test", -1, 30, false, true, -1, "PCSCF.Test", true,
       false, "TLS handshake done", 0},
      {"trusted chain, callback not asked", "pcscf.test", -1, 30, false, true, 0, "pcscf.test",
       true, false, "TLS handshake done", 0},
      {"wrong host", "other.test", -1, 30, false, true, -1, "pcscf.test", false, false,
       "Certificate name mismatch: trying to connect to <pcscf.test>",
       TransportFailure::FailureCertNameMismatch},
      {"wrong host, callback refuses", "other.test", -1, 30, false, true, 0, "pcscf.test", false,
       true, "Certificate name mismatch: trying to connect to <pcscf.test>",
       TransportFailure::FailureCertNameMismatch},
      {"expired", "pcscf.test", -10, -1, false, true, -1, "pcscf.test", false, false,
       "certificate has expired", TransportFailure::FailureCertValidation},
      {"unknown CA", "pcscf.test", -1, 30, true, true, -1, "pcscf.test", false, false,
       "SSL cipher or certificate failure SSL_ERROR_SSL", TransportFailure::FailureCertValidation},
      {"no trust store", "pcscf.test", -1, 30, false, false, -1, "pcscf.test", false, false,
       "SSL cipher or certificate failure SSL_ERROR_SSL", TransportFailure::FailureCertValidation},
      {"unknown CA, callback refuses", "pcscf.test", -1, 30, true, true, 0, "pcscf.test", false,
       true, "SSL cipher or certificate failure SSL_ERROR_SSL", TransportFailure::FailureCertValidation},
      {"unknown CA, callback accepts", "pcscf.test", -1, 30, true, true, 1, "pcscf.test", true,
       true, "TLS handshake done", 0},
   };
   for (const VerifyCase& c : cases)
   {
      SCOPED_TRACE(c.label);
      mCapture.clear();
      // Only a verdict of 1 accepts. For -1 the value does not matter, because no callback is
      // installed below.
      Verdict::reset(c.verdict == 1);
      const TestPki::Leaf leaf = pki().leaf(c.leafName, c.daysFrom, c.daysTo, c.byStranger);
      makeServer(leaf);
      makeClient(c.trustCa, c.verdict >= 0 ? &Verdict::callback : nullptr);

      send(*mClient, toServer(c.target), sipRequest("v1"), "tv");
      bool terminated = false;
      int failure = 0;
      // pumpFor watches the server's fifo while this condition empties the client's, so both
      // outcomes are seen in one loop. The end of the connection and the failed transaction are
      // separate messages and may come in different rounds. A row that expects a failure therefore
      // waits for both, and stopping at the first would leave failure at 0.
      std::unique_ptr<SipMessage> got = pumpFor<SipMessage>(mServerRx, [&] {
         while (TransactionMessage* m = mClientRx.getNext(-1))
         {
            terminated |= dynamic_cast<ConnectionTerminated*>(m) != nullptr;
            if (auto* f = dynamic_cast<TransportFailure*>(m))
            {
               EXPECT_EQ("tv", f->getTransactionId());
               failure = f->getFailureReason();
            }
            delete m;
         }
         return terminated && (c.failure == 0 || failure != 0);
      });
      EXPECT_EQ(c.delivered, got != nullptr);
      EXPECT_EQ(!c.delivered, terminated);
      EXPECT_EQ(c.failure, failure);
      EXPECT_EQ(c.verdictAsked, Verdict::calls > 0);
      if (c.verdictAsked)
      {
         // Both names are the target's and not the certificate's. In the wrong host row the leaf
         // says other.test, and the callback still sees pcscf.test.
         EXPECT_EQ("pcscf.test", Verdict::expectedDomain);
         EXPECT_EQ("pcscf.test", Verdict::paramHost);
      }
      EXPECT_TRUE(mCapture.contains(c.logLine)) << c.logLine;
      // The transports have to go before the next row calls makeServer and makeClient, which
      // replace the Security objects they refer to. Draining keeps a late message of this row from
      // being counted in the next.
      mClient.reset();
      mServer.reset();
      drain(mServerRx);
      drain(mClientRx);
   }
}

TEST_F(TlsTransportTest, ClientSendsTransportDomainAsServerName)
{
   const TestPki::Leaf leaf = pki().leaf("pcscf.test");
   RawTlsServer peer(leaf);
   makeClient(true);
   mClient->setTlsDomain("pcscf.test");

   send(*mClient, Tuple(Data("127.0.0.1"), peer.port(), V4, TLS, "pcscf.test"),
        sipRequest("sni"), "ts");
   // The peer sends no SIP answer, so the loop ends through done(). The client must be pumped all
   // the while, since the peer's thread blocks in its handshake and read until the bytes come.
   pumpFor<SipMessage>(mClientRx, [&] { return peer.done(); });
   EXPECT_TRUE(peer.handshakeOk());
   EXPECT_EQ("pcscf.test", peer.serverName());
   EXPECT_NE(std::string::npos, peer.received().find("OPTIONS sip:bob@pcscf.test"));
   EXPECT_TRUE(mCapture.contains("Setting SNI: pcscf.test"));
}

// The first half lets the client transport meet a server that offers nothing above TLS 1.0, and
// the second turns the roles round. In both the handshake has to fail, and no request may get
// through.
TEST_F(TlsTransportTest, PeerLimitedToTls10IsRefusedBothWays)
{
   const TestPki::Leaf leaf = pki().leaf("pcscf.test");
   {
      RawTlsServer oldServer(leaf, TLS1_VERSION);
      makeClient(true);
      send(*mClient, Tuple(Data("127.0.0.1"), oldServer.port(), V4, TLS, "pcscf.test"),
           sipRequest("old"), "to");
      std::unique_ptr<ConnectionTerminated> gone = pumpFor<ConnectionTerminated>(mClientRx);
      EXPECT_NE(nullptr, gone);
      // The client can notice the refusal before the server's thread has finished, so its results
      // are read only after done().
      ASSERT_TRUE(zeltest::WaitUntil([&] { return oldServer.done(); }));
      EXPECT_FALSE(oldServer.handshakeOk());
      EXPECT_TRUE(oldServer.received().empty());
   }

   makeServer(leaf);
   SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
   SSL_CTX_set_security_level(ctx, 0);
   SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
   SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
   SSL_CTX_set_max_proto_version(ctx, TLS1_VERSION);
   std::atomic<bool> done{false};
   std::atomic<int> result{0};
   // SSL_connect blocks, while the transport it talks to runs only when this test pumps. The old
   // client therefore needs a thread of its own, or both sides would wait for each other.
   std::thread oldClient([&] {
      const int fd = rawConnect(mServer->port());
      SSL* ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      result = SSL_connect(ssl);
      SSL_free(ssl);
      ::close(fd);
      ERR_clear_error();
      done = true;
   });
   pumpFor<SipMessage>(mServerRx, [&] { return done.load(); });
   oldClient.join();
   SSL_CTX_free(ctx);
   // SSL_connect returns 1 only for a finished handshake, so every other value means that the old
   // protocol was refused.
   EXPECT_NE(1, result.load());
}

TEST_F(TlsTransportTest, CloseNotifyDuringHandshakeBreaksConnection)
{
   makeServer(pki().leaf("pcscf.test"));
   const int fd = rawConnect(mServer->port());
   ASSERT_GE(fd, 0);
   // A TLS 1.2 ClientHello made by a memory-only session, then a plaintext close_notify
   // alert while the server waits for the rest of the handshake.
   SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
   SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
   SSL* ssl = SSL_new(ctx);
   BIO* in = BIO_new(BIO_s_mem());
   BIO* out = BIO_new(BIO_s_mem());
   // From here the session owns both BIOs, and SSL_free releases them as well. The hello pointer
   // taken below lies inside one of them, so it has to be sent before that call.
   SSL_set_bio(ssl, in, out);
   // The input BIO is empty, so the call writes its ClientHello to the other one and returns -1
   // because it wants to read an answer.
   EXPECT_EQ(-1, SSL_connect(ssl));
   char* hello = nullptr;
   const long helloLen = BIO_get_mem_data(out, &hello);
   ASSERT_GT(helloLen, 0);
   ASSERT_EQ(helloLen, ::send(fd, hello, static_cast<size_t>(helloLen), 0));
   SSL_free(ssl);
   SSL_CTX_free(ctx);
   // The error queue belongs to the thread, and the transport runs on this same thread. Entries
   // left here could be taken for errors of its own session.
   ERR_clear_error();
   // Waits until the server has answered the hello. That shows it is in the middle of the
   // handshake when the alert arrives.
   pumpFor<SipMessage>(mServerRx, [&] { return waitReadable(fd, 0); });
   ASSERT_TRUE(waitReadable(fd, 0));
   char flight[16384];
   ASSERT_GT(::recv(fd, flight, sizeof(flight), 0), 0);
   const unsigned char alert[] = {0x15, 0x03, 0x03, 0x00, 0x02, 0x01, 0x00};
   ASSERT_EQ(static_cast<ssize_t>(sizeof(alert)), ::send(fd, alert, sizeof(alert), 0));
   bool closed = false;
   pumpFor<SipMessage>(mServerRx, [&] {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0)
      {
         char b[64];
         ssize_t n = 0;
         while ((n = ::recv(fd, b, sizeof(b), MSG_DONTWAIT)) > 0)
         {
         }
         // The handshake bytes still waiting are read away first. After them, 0 means an orderly
         // close and an error other than EAGAIN means a reset, and both count as closed. EAGAIN
         // means the connection is still open.
         closed = n == 0 || (n < 0 && errno != EAGAIN);
      }
      return closed;
   });
   EXPECT_TRUE(closed);
   EXPECT_TRUE(mCapture.contains("TLS connection closed cleanly"));
   EXPECT_EQ(0u, mServer->getConnectionManager().size());
   ::close(fd);
}

// True once the transport has closed or reset the connection: nothing is read there.
bool endedByTheTransport(int fd)
{
   // Does not wait. An open connection with nothing to read gives EAGAIN and counts as alive, and
   // so does one with data waiting, of which up to 64 bytes are thrown away.
   char b[64];
   const ssize_t n = ::recv(fd, b, sizeof(b), MSG_DONTWAIT);
   return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// The limits on inbound connections hold over TLS as over TCP, before any handshake.
TEST_F(TlsTransportTest, InboundConnectionsBeyondTheCapAreClosedBeforeAnyHandshake)
{
   siptest::Setting<unsigned int> cap(ConnectionManager::MaxInboundConnections, 2u);
   makeServer(pki().leaf("pcscf.test"));
   int peers[4];
   // All four connects succeed before the transport has run, because the kernel completes them in
   // the listen queue. The cap takes effect only when pumping accepts them, in order of arrival,
   // so the last two are the ones closed.
   for (int& fd : peers)
   {
      fd = rawConnect(mServer->port());
      ASSERT_GE(fd, 0);
   }
   pumpFor<SipMessage>(mServerRx, [&] {
      return endedByTheTransport(peers[2]) && endedByTheTransport(peers[3]);
   });
   EXPECT_EQ(2u, mServer->getConnectionManager().size());
   EXPECT_FALSE(endedByTheTransport(peers[0]));
   EXPECT_FALSE(endedByTheTransport(peers[1]));
   EXPECT_TRUE(mCapture.contains("as many inbound connections as it keeps"));

   // A place given up is a place for a real client.
   ::close(peers[0]);
   // The transport has to notice the closed peer before the new client arrives. Otherwise both
   // places would still be taken and the client would be turned away as well.
   pumpFor<SipMessage>(mServerRx, [&] { return mServer->getConnectionManager().size() == 1; });
   makeClient(true);
   send(*mClient, toServer(), sipRequest("capped"), "t1");
   EXPECT_NE(nullptr, pumpFor<SipMessage>(mServerRx));
   // The first socket was closed above and is left out, since its number may by now belong to
   // another socket.
   for (int fd : {peers[1], peers[2], peers[3]})
   {
      ::close(fd);
   }
}

TEST_F(TlsTransportTest, InboundConnectionThatNeverShakesHandsIsClosedWhenIdle)
{
   // Shortens the idle limit to 200 ms, well inside the 5 seconds that pumpFor waits.
   siptest::Setting<uint64_t> idle(ConnectionManager::InboundIdleMs, uint64_t{200});
   makeServer(pki().leaf("pcscf.test"));
   const int silent = rawConnect(mServer->port());
   ASSERT_GE(silent, 0);
   // First makes sure the connection was accepted and counted. The size of 0 at the end then shows
   // that it was removed, not that it never existed.
   pumpFor<SipMessage>(mServerRx, [&] { return mServer->getConnectionManager().size() == 1; });
   ASSERT_EQ(1u, mServer->getConnectionManager().size());
   pumpFor<SipMessage>(mServerRx, [&] { return endedByTheTransport(silent); });
   EXPECT_TRUE(endedByTheTransport(silent));
   EXPECT_EQ(0u, mServer->getConnectionManager().size());
   ::close(silent);
}

TEST_F(TlsTransportTest, ServerRoleNeedsDomainAndStateNames)
{
   makeServer(pki().leaf("pcscf.test"));
   makeClient(true);
   int fds[2];
   // A local socket pair gives the connection a valid descriptor without a network peer. The
   // constructor is expected to throw, because it is told to act as server with an empty domain.
   ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
   const Tuple who(Data("127.0.0.1"), 5999, V4, TLS);
   EXPECT_THROW(TlsConnection(mClient.get(), who, fds[0], mClientSec.get(), true, "",
                              SecurityTypes::SSLv23, mCompression),
                BaseSecurity::Exception);
   EXPECT_TRUE(mCapture.contains("Trying to form TLS connection - acting as server"));
   ::close(fds[1]);

   EXPECT_STREQ("Initial", TlsConnection::fromState(TlsConnection::Initial));
   EXPECT_STREQ("Broken", TlsConnection::fromState(TlsConnection::Broken));
   EXPECT_STREQ("Handshaking", TlsConnection::fromState(TlsConnection::Handshaking));
   EXPECT_STREQ("Up", TlsConnection::fromState(TlsConnection::Up));
   // The value 4 has no state name, and the function answers with a placeholder instead of
   // failing.
   EXPECT_STREQ("????", TlsConnection::fromState(static_cast<TlsConnection::TlsState>(4)));
}

TEST_F(TlsTransportTest, MissingDomainFilesEndConstruction)
{
   mServerSec = std::make_unique<Security>(Data(mDir.path() + "/none"));
   // No chain or key path is passed and the directory has no files for the domain. The constructor
   // throws, so no transport exists that would fail only at its first handshake.
   EXPECT_THROW(TlsTransport(mServerRx, 0, V4, "127.0.0.1", *mServerSec, "pcscf.test",
                             SecurityTypes::SSLv23, nullptr, mCompression),
                BaseSecurity::Exception);
   EXPECT_TRUE(mCapture.contains("Error reading domain chain file"));
}

}  // namespace

// A refused TLS handshake fails the transactions waiting on the connection as a refused
// connect does: the next resolved target is tried, and with none left the user gets a 503
// at once instead of a Timer F timeout.
namespace
{

using siptest::QueueUser;
using siptest::StackRun;

// Accepts one connection, reads the ClientHello and resets the connection.
class ResettingServer
{
public:
   ResettingServer()
   {
      mListen = rawListen(mPort);
      mThread = std::thread([this] {
         if (mListen < 0 || !waitReadable(mListen, 15000)) return;
         const int fd = ::accept(mListen, nullptr, nullptr);
         if (fd < 0) return;
         char buf[4096];
         // The client's first bytes are awaited before the reset, so the connection breaks during
         // the handshake and not while it is being set up.
         if (waitReadable(fd)) (void)::recv(fd, buf, sizeof(buf), 0);
         // With lingering on and a time of 0, close sends a reset instead of an orderly end, so
         // the client sees an error on its socket.
         linger l{1, 0};
         ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
         ::close(fd);
      });
   }
   // The thread reads mListen, so it must be finished before the socket is closed.
   ~ResettingServer()
   {
      mThread.join();
      if (mListen >= 0) ::close(mListen);
   }
   int port() const { return mPort; }

private:
   int mListen = -1;
   int mPort = 0;
   std::thread mThread;
};

// A stack with one TLS transport on 127.0.0.1 trusting the test CA.
class TlsStack
{
public:
   explicit TlsStack(const DnsStub::NameserverList& servers = DnsStub::EmptyNameserverList)
   {
      ::signal(SIGPIPE, SIG_IGN);
      std::filesystem::create_directories(mDir.path() + "/cli");
      auto* security = new Security(Data(mDir.path() + "/cli"));
      security->addRootCertPEM(Data(pem(pki().ca.get())));
      stack = std::make_unique<SipStack>(security, servers);
      stack->statisticsManagerEnabled() = false;
      EXPECT_NE(nullptr, stack->addTransport(TLS, 0, V4, StunDisabled, "127.0.0.1"));
      // Started last, when the transport is in place, since the stack is driven through this
      // object from here on.
      run = std::make_unique<StackRun>(*stack, tu);
   }
   ~TlsStack()
   {
      // run refers to the stack, so it ends first. The user and the folder are declared before
      // both and outlive them.
      run.reset();
      stack.reset();
   }

   // Builds the request from text. Since the URI also fills the To header, one argument decides
   // where send() routes it, and the call id gives each request its own branch.
   static std::unique_ptr<SipMessage> options(const std::string& uri, const std::string& callId)
   {
      const std::string text = "OPTIONS " + uri + " SIP/2.0\r\n"
                               "Via: SIP/2.0/TLS 127.0.0.1;branch=z9hG4bK" + callId + "\r\n"
                               "Max-Forwards: 70\r\n"
                               "To: <" + uri + ">\r\n"
                               "From: <sip:alice@127.0.0.1>;tag=tf1\r\n"
                               "Call-ID: " + callId + "\r\n"
                               "CSeq: 1 OPTIONS\r\n"
                               "Content-Length: 0\r\n\r\n";
      return std::unique_ptr<SipMessage>(SipMessage::make(Data(text), false));
   }

   zeltest::TempDir mDir;
   QueueUser tu;
   std::unique_ptr<SipStack> stack;
   std::unique_ptr<StackRun> run;
};

// Gives 0 for a null pointer or a request, which no real status equals, so callers can compare the
// result without checking first.
int statusOf(const std::shared_ptr<SipMessage>& m)
{
   return m && m->isResponse() ? m->header(h_StatusLine).statusCode() : 0;
}

TEST(TlsTargetFailureTest, RefusedHandshakeToTheOnlyTargetGives503AtOnce)
{
   struct Case
   {
      const char* label;
      // Makes one of the two peers and returns its port. The pointers belong to the loop body, so
      // the peer lives until the case is over.
      std::function<int(std::unique_ptr<RawTlsServer>&, std::unique_ptr<ResettingServer>&)> start;
   };
   const Case cases[] = {
      {"wrong host name",
       [](auto& tls, auto&) {
          tls = std::make_unique<RawTlsServer>(pki().leaf("other.test"));
          return tls->port();
       }},
      {"untrusted chain",
       [](auto& tls, auto&) {
          tls = std::make_unique<RawTlsServer>(pki().leaf("pcscf.test", -1, 30, true));
          return tls->port();
       }},
      {"protocol refused",
       [](auto& tls, auto&) {
          tls = std::make_unique<RawTlsServer>(pki().leaf("pcscf.test"), TLS1_VERSION);
          return tls->port();
       }},
      {"reset during the handshake",
       [](auto&, auto& reset) {
          reset = std::make_unique<ResettingServer>();
          return reset->port();
       }},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.label);
      std::unique_ptr<RawTlsServer> tls;
      std::unique_ptr<ResettingServer> reset;
      const int port = c.start(tls, reset);
      ASSERT_GT(port, 0);
      // Declared after the peers and so destroyed before them. The client side is gone by the time
      // their destructors join the server threads.
      TlsStack s;
      auto msg = TlsStack::options("sip:bob@pcscf.test;transport=tls", "tf-" + std::to_string(port));
      ASSERT_TRUE(msg);
      // Timer F is 32 s: only the transport failure answers within the wait.
      s.stack->sendTo(*msg, Tuple(Data("127.0.0.1"), port, V4, TLS, "pcscf.test"), &s.tu);
      auto rsp = s.tu.queue.Pop(std::chrono::seconds(15));
      ASSERT_TRUE(rsp) << "no answer before the deadline";
      // The 503 is made by the local stack, as none of these peers ever answers with SIP.
      EXPECT_EQ(503, statusOf(*rsp));
   }
}

TEST(TlsTargetFailureTest, RefusedHandshakeGreyListsTheTargetAndTheNextAddressGetsTheRequest)
{
   // The keys first: each server's wait for the stack starts when it is made.
   const TestPki::Leaf goodLeaf = pki().leaf("multi.test");
   const TestPki::Leaf badLeaf = pki().leaf("other.test");
   RawTlsServer good(goodLeaf);
   ASSERT_GT(good.port(), 0);
   RawTlsServer bad(badLeaf, 0, "127.0.0.2", good.port());
   if (bad.port() == 0) GTEST_SKIP() << "127.0.0.2 has no free port " << good.port();

   fakedns::FakeDnsServer dns;
   ASSERT_GT(dns.port(), 0);
   // One name gets two addresses, the server with the wrong certificate added first. The good
   // server is reached through the second.
   dns.Add("multi.test", fakedns::kA, fakedns::A("127.0.0.2"));
   dns.Add("multi.test", fakedns::kA, fakedns::A("127.0.0.1"));
   sockaddr_in ns{};
   ns.sin_family = AF_INET;
   ns.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   ns.sin_port = htons(dns.port());

   // The stack asks only this local name server, so multi.test resolves without a real network.
   TlsStack s(DnsStub::NameserverList{GenericIPAddress(ns)});
   // With an explicit port and transport in the URI, the addresses alone are needed from DNS, and
   // A records are enough.
   auto msg = TlsStack::options("sip:bob@multi.test:" + std::to_string(good.port()) +
                                   ";transport=tls",
                                "tf-next");
   ASSERT_TRUE(msg);
   s.stack->send(*msg, &s.tu);
   ASSERT_TRUE(zeltest::WaitUntil([&] { return good.done(); }, std::chrono::seconds(20)));
   // The refused server's own thread notes its end: it can come after the client moved on.
   EXPECT_TRUE(zeltest::WaitUntil([&] { return bad.done(); }, std::chrono::seconds(5)));
   // The failed handshake shows that the first address was really tried, so the request did not
   // simply go to the good server at once.
   EXPECT_FALSE(bad.handshakeOk());
   EXPECT_TRUE(good.handshakeOk());
   EXPECT_NE(std::string::npos, good.received().find("Call-ID: tf-next")) << good.received();
   // Nothing final reached the user before the second target got the request.
   auto early = s.tu.queue.Pop(std::chrono::milliseconds(0));
   // An empty queue or a provisional answer below 200 is accepted. A final one would mean that the
   // first refusal had reached the user although another target was left.
   EXPECT_FALSE(early && statusOf(*early) >= 200) << statusOf(*early);
}

}  // namespace
