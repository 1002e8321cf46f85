// The stack on its own thread with transports made by SipStack::addTransport: a raw peer
// sends a request over UDP, TCP or TLS, the user answers 200 and the peer reads it back.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "TestCertificates.h"
#include "resip/stack/Helper.h"
#include "resip/stack/Security.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/TransactionUser.h"
#include "resip/stack/Transport.h"
#include "tests/resip/stack/CertifiedStack.h"
#include "tests/resip/stack/StackTestUtil.h"
#include "tests/resip/stack/TransportTestUtil.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

using namespace resip;
using transporttest::Clock;
using transporttest::crlf;

namespace
{

constexpr std::chrono::milliseconds kWait{5000};

// The peer's side of one exchange: a socket, and for TLS the session over it.
class Peer
{
public:
   Peer(TransportType type, int port) : mType(type)
   {
      mFd = ::socket(AF_INET, type == UDP ? SOCK_DGRAM : SOCK_STREAM, 0);
      // Blocking reads and writes give up after 5 seconds, so a silent stack fails the test
      // instead of hanging it; set this early, the limit also covers the TLS session set up below.
      timeval tv{5, 0};
      ::setsockopt(mFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
      ::setsockopt(mFd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
      const sockaddr_in a = transporttest::loopbackAddress(port);
      // A UDP socket is connected as well, which lets the same send() and recv() calls serve both
      // socket types.
      mConnected = ::connect(mFd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0;
      if (mConnected && type == TLS) mSsl = siptest::certifiedTlsClient(mFd, mCtx);
   }
   ~Peer()
   {
      // SSL_shutdown() still writes to the socket, so the descriptor is closed last.
      if (mSsl)
      {
         SSL_shutdown(mSsl);
         SSL_free(mSsl);
      }
      if (mCtx) SSL_CTX_free(mCtx);
      ::close(mFd);
   }
   bool ready() const { return mConnected && (mType != TLS || mSsl); }

   // True when the whole text went out in one call; a partial write counts as a failure and is not
   // resumed.
   bool send(const std::string& text)
   {
      const int n = mSsl ? SSL_write(mSsl, text.data(), static_cast<int>(text.size()))
                         : static_cast<int>(::send(mFd, text.data(), text.size(), 0));
      return n == static_cast<int>(text.size());
   }

   // Reads until a whole header block has arrived or the deadline passes.
   std::string readHeaders()
   {
      std::string in;
      const auto end = Clock::now() + kWait;
      while (in.find("\r\n\r\n") == std::string::npos && Clock::now() < end)
      {
         char buf[4096];
         // OpenSSL may hold decrypted bytes left over from an earlier read; poll() sees just the
         // socket and would wait for data that is already here.
         if (!mSsl || SSL_pending(mSsl) == 0)
         {
            pollfd p{mFd, POLLIN, 0};
            // Slices of 100 ms let the loop look at its deadline again.
            if (::poll(&p, 1, 100) <= 0) continue;
         }
         const int n = mSsl ? SSL_read(mSsl, buf, sizeof(buf))
                            : static_cast<int>(::recv(mFd, buf, sizeof(buf), 0));
         if (n <= 0)
         {
            // A readable socket may carry part of a TLS record or no application data, so this is
            // not the end of the stream.
            if (mSsl && SSL_get_error(mSsl, n) == SSL_ERROR_WANT_READ) continue;
            break;
         }
         in.append(buf, static_cast<size_t>(n));
      }
      // After a closed connection or a passed deadline this is whatever arrived, perhaps nothing,
      // and the caller's comparisons then fail.
      return in;
   }

private:
   TransportType mType;
   int mFd = -1;
   bool mConnected = false;
   SSL_CTX* mCtx = nullptr;
   SSL* mSsl = nullptr;
};

struct Case
{
   const char* name;
   TransportType type;
   // Transport name written into the Via header; it has to agree with type.
   const char* via;
};

// Joins the test parameter to CertifiedStack, whose stack, tu, add(), start() and stop() the tests
// use; SetUp() makes a stack for each test.
class StackTransportTest : public ::testing::TestWithParam<Case>, protected siptest::CertifiedStack
{
protected:
   StackTransportTest() : CertifiedStack("SipQueueUser") {}
   void SetUp() override { makeStack(); }
   void TearDown() override { stop(); }
};

TEST_P(StackTransportTest, RequestReachesTheUserAndItsResponseGoesBack)
{
   const Case& c = GetParam();
   // The transport is added before start(), and its port is what the peer connects to.
   Transport* transport = add(c.type);
   ASSERT_NE(transport, nullptr);
   EXPECT_EQ(transport->transport(), c.type);
   ASSERT_NE(transport->port(), 0);
   start();

   Peer peer(c.type, transport->port());
   ASSERT_TRUE(peer.ready());
   // z9hG4bK is the prefix RFC 3261 requires of a branch; with the case name it gives, for
   // example, "z9hG4bKudp".
   const std::string branch = std::string("z9hG4bK") + c.name;
   ASSERT_TRUE(peer.send(crlf(std::string("OPTIONS sip:bob@127.0.0.1 SIP/2.0\n"
                                          "Via: SIP/2.0/") + c.via + " 127.0.0.1;branch=" +
                              branch + ";rport\n"
                              "Max-Forwards: 70\n"
                              "To: <sip:bob@127.0.0.1>\n"
                              "From: <sip:alice@127.0.0.1>;tag=al1\n"
                              "Call-ID: st-" + c.name + "\n"
                              "CSeq: 1 OPTIONS\n"
                              "Content-Length: 0\n\n")));

   auto got = tu.next(kWait);
   ASSERT_TRUE(got);
   ASSERT_TRUE(got->isRequest());
   EXPECT_EQ(got->method(), OPTIONS);
   // The response is built from the received request and stays owned by this test, since send() is
   // handed a reference.
   std::unique_ptr<SipMessage> rsp(Helper::makeResponse(*got, 200));
   stack->send(*rsp, &tu);

   const std::string in = peer.readHeaders();
   EXPECT_EQ(in.substr(0, in.find('\r')), "SIP/2.0 200 OK");
   // The branch coming back in the Via header ties the answer to this request.
   EXPECT_NE(in.find(branch), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Transports, StackTransportTest,
                         ::testing::Values(Case{"udp", UDP, "UDP"}, Case{"tcp", TCP, "TCP"},
                                           Case{"tls", TLS, "TLS"}),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// The WebSocket transports are made and installed too; secure ones use the stack's store.
TEST_F(StackTransportTest, WebSocketTransportsAreCreatedAndSecureOnesNeedACertificate)
{
   // Being a TEST_F, this runs once without a parameter, so GetParam() must not be used here; the
   // stack is not started either.
   Transport* ws = add(WS);
   ASSERT_NE(ws, nullptr);
   EXPECT_EQ(ws->transport(), WS);
   Transport* wss = add(WSS);
   ASSERT_NE(wss, nullptr);
   EXPECT_EQ(wss->transport(), WSS);
   // No certificate for the domain anywhere: the build fails and nothing is installed.
   EXPECT_EQ(stack->addTransport(TLS, 0, V4, StunDisabled, "127.0.0.1", "other.test"), nullptr);
   // SCTP is refused in the same way, with a null result.
   EXPECT_EQ(stack->addTransport(SCTP, 0, V4, StunDisabled, "127.0.0.1"), nullptr);
}

}  // namespace
