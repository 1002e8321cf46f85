// A received message whose lines are intact but one of whose values is malformed (a quote or
// bracket left open at the end of its line, an empty list element) is answered 400 by the
// stack, over every transport, and the connection it came on stays: the next request on it
// is answered. Only what breaks the lines themselves closes a stream connection. The stack's
// own connection to its proxy survives such a request or response from the proxy.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "TestCertificates.h"
#include "resip/stack/Helper.h"
#include "resip/stack/Security.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/Transport.h"
#include "resip/stack/ValueHeaders.h"
#include "resip/stack/WsFrameExtractor.h"
#include "tests/resip/stack/CertifiedStack.h"
#include "tests/resip/stack/StackTestUtil.h"
#include "tests/resip/stack/TransportTestUtil.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

using namespace resip;
using transporttest::Clock;

namespace
{

constexpr std::chrono::milliseconds kWait{5000};

std::string firstLine(const std::string& wire) { return wire.substr(0, wire.find('\r')); }

bool hasLine(const std::string& wire, const std::string& line)
{
   return wire.find("\r\n" + line + "\r\n") != std::string::npos;
}

// TLS writes without MSG_NOSIGNAL: a SIGPIPE for a closed connection is held on this thread
// and taken, so the write just fails.
template <class Write>
int quiet(Write write)
{
   sigset_t pipe;
   sigemptyset(&pipe);
   sigaddset(&pipe, SIGPIPE);
   sigset_t old;
   pthread_sigmask(SIG_BLOCK, &pipe, &old);
   const int n = write();
   const timespec none{0, 0};
   while (sigtimedwait(&pipe, nullptr, &none) > 0)
   {
   }
   pthread_sigmask(SIG_SETMASK, &old, nullptr);
   ERR_clear_error();
   return n;
}

// The peer of one connection (or of the datagrams of one socket): sends SIP messages, reads
// the stack's one at a time, and sees a stream close.
class Peer
{
public:
   Peer(TransportType type, int port) : mType(type)
   {
      mFd = ::socket(AF_INET, type == UDP ? SOCK_DGRAM : SOCK_STREAM, 0);
      const sockaddr_in a = transporttest::loopbackAddress(port);
      mReady = ::connect(mFd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0;
      if (mReady && type == TLS) mReady = startTls();
      if (mReady && type == WS) mReady = upgrade();
   }
   // The side of a connection the stack opened.
   explicit Peer(int acceptedFd) : mType(TCP), mFd(acceptedFd), mReady(acceptedFd >= 0) {}
   ~Peer()
   {
      if (mSsl)
      {
         quiet([&] { return SSL_shutdown(mSsl); });
         SSL_free(mSsl);
      }
      if (mCtx) SSL_CTX_free(mCtx);
      if (mFd >= 0) ::close(mFd);
   }
   Peer(const Peer&) = delete;
   Peer& operator=(const Peer&) = delete;

   bool ready() const { return mReady; }
   bool closed() const { return mClosed; }
   // The Via transport token of this peer's requests.
   const char* via() const
   {
      return mType == UDP ? "UDP" : mType == TCP ? "TCP" : mType == TLS ? "TLS" : "WS";
   }

   bool send(const std::string& text)
   {
      std::string bytes = text;
      if (mType == WS)
      {
         const unsigned char key[4] = {0x11, 0x22, 0x33, 0x44};
         const Data f = WsFrameExtractor::frame(Data(text), WsFrameExtractor::Text, key);
         bytes.assign(f.data(), f.size());
      }
      return write(bytes);
   }

   // The stack's next message, or nothing when none came in time or the connection closed.
   std::optional<std::string> next(std::chrono::milliseconds wait = kWait)
   {
      const auto end = Clock::now() + wait;
      for (;;)
      {
         if (std::optional<std::string> m = take()) return m;
         if (mClosed || Clock::now() >= end || !readSome(end)) return std::nullopt;
      }
   }

   // True when the stack closes the connection within the wait, having sent nothing more.
   bool closesWithoutAnswer()
   {
      std::optional<std::string> m = next();
      return !m && mClosed && mIn.empty();
   }

private:
   bool write(const std::string& bytes)
   {
      if (mSsl == nullptr)
      {
         return ::send(mFd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(bytes.size());
      }
      const int size = static_cast<int>(bytes.size());
      return quiet([&] { return SSL_write(mSsl, bytes.data(), size); }) == size;
   }

   bool readSome(Clock::time_point end)
   {
      if (mSsl == nullptr || SSL_pending(mSsl) == 0)
      {
         const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
         pollfd p{mFd, POLLIN, 0};
         if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      }
      char buf[16384];
      const int n = mSsl ? SSL_read(mSsl, buf, sizeof(buf))
                         : static_cast<int>(::recv(mFd, buf, sizeof(buf), 0));
      if (n <= 0)
      {
         if (mSsl && SSL_get_error(mSsl, n) == SSL_ERROR_WANT_READ) return true;
         ERR_clear_error();
         mClosed = mType != UDP;
         return false;
      }
      mIn.append(buf, static_cast<size_t>(n));
      if (mType == UDP)
      {
         mDatagrams.push_back(std::move(mIn));
         mIn.clear();
      }
      return true;
   }

   std::optional<std::string> take()
   {
      if (mType == UDP)
      {
         if (mDatagrams.empty()) return std::nullopt;
         std::string d = std::move(mDatagrams.front());
         mDatagrams.erase(mDatagrams.begin());
         return d;
      }
      if (mType == WS)
      {
         // The stack's frames: final, unmasked, one message each.
         if (mIn.size() < 2) return std::nullopt;
         size_t header = 2;
         uint64_t length = static_cast<unsigned char>(mIn[1]) & 0x7f;
         if (length == 126)
         {
            if (mIn.size() < 4) return std::nullopt;
            length = (static_cast<unsigned char>(mIn[2]) << 8) | static_cast<unsigned char>(mIn[3]);
            header = 4;
         }
         else if (length == 127)
         {
            if (mIn.size() < 10) return std::nullopt;
            length = 0;
            for (size_t i = 2; i < 10; ++i)
            {
               length = (length << 8) | static_cast<unsigned char>(mIn[i]);
            }
            header = 10;
         }
         if (mIn.size() < header + length) return std::nullopt;
         std::string m = mIn.substr(header, static_cast<size_t>(length));
         mIn.erase(0, header + static_cast<size_t>(length));
         return m;
      }
      const size_t end = mIn.find("\r\n\r\n");
      if (end == std::string::npos) return std::nullopt;
      size_t body = 0;
      std::string lower = mIn.substr(0, end + 2);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const size_t cl = lower.find("\r\ncontent-length:");
      if (cl != std::string::npos) body = std::stoul(lower.substr(cl + 17));
      if (mIn.size() < end + 4 + body) return std::nullopt;
      std::string m = mIn.substr(0, end + 4 + body);
      mIn.erase(0, m.size());
      return m;
   }

   bool startTls()
   {
      timeval tv{5, 0};
      ::setsockopt(mFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
      mSsl = siptest::certifiedTlsClient(mFd, mCtx);
      return mSsl != nullptr;
   }

   bool upgrade()
   {
      if (!write("GET / HTTP/1.1\r\nHost: pcscf.test\r\nUpgrade: websocket\r\n"
                 "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                 "Sec-WebSocket-Protocol: sip\r\nSec-WebSocket-Version: 13\r\n\r\n"))
      {
         return false;
      }
      const auto end = Clock::now() + kWait;
      while (mIn.find("\r\n\r\n") == std::string::npos && readSome(end))
      {
      }
      const size_t at = mIn.find("\r\n\r\n");
      if (at == std::string::npos || mIn.find(" 101 ") == std::string::npos) return false;
      mIn.erase(0, at + 4);
      return true;
   }

   TransportType mType;
   int mFd = -1;
   bool mReady = false;
   bool mClosed = false;
   SSL_CTX* mCtx = nullptr;
   SSL* mSsl = nullptr;
   std::string mIn;
   std::vector<std::string> mDatagrams;
};

// A request from the peer; extra header lines go before Content-Length, the last header.
std::string request(const Peer& peer, const std::string& method, const std::string& callId,
                    const std::string& extra = "", const std::string& tail = "")
{
   return method + " sip:bob@127.0.0.1 SIP/2.0\r\n"
          "Via: SIP/2.0/" + peer.via() + " 127.0.0.1;branch=z9hG4bK-" + callId + ";rport\r\n"
          "Max-Forwards: 70\r\n"
          "To: <sip:bob@127.0.0.1>\r\n"
          "From: <sip:alice@127.0.0.1>;tag=mv1\r\n"
          "Call-ID: " + callId + "\r\n"
          "CSeq: 1 " + method + "\r\n" + extra +
          "Content-Length: 0\r\n" + tail + "\r\n";
}

// Header lines whose value is malformed inside intact lines.
struct BadValue
{
   const char* name;
   std::string lines;  // ended by CR LF
   std::string tail;   // after Content-Length, the header block's last line
   std::string to;     // the To's value instead of a good one
};

const BadValue kBadValues[] = {
   {"UnclosedAngleInPAssertedIdentity", "P-Asserted-Identity: garbage <<\r\n", "", ""},
   {"UnclosedQuoteInPAssertedIdentity",
    "P-Asserted-Identity: \"garbage <sip:carol@127.0.0.1>\r\n", "", ""},
   {"UnclosedAngleInContact", "Contact: <sip:alice@127.0.0.1;transport=tcp\r\n", "", ""},
   {"UnclosedQuoteInContact", "Contact: \"alice <sip:alice@127.0.0.1>\r\n", "", ""},
   {"EscapeAtLineEnd", "P-Preferred-Identity: \"alice\\\r\n", "", ""},
   {"EmptyListElement", "Supported: timer,,100rel\r\n", "", ""},
   {"UnclosedOnTheLastLine", "", "Contact: <sip:alice@127.0.0.1\r\n", ""},
   {"UnclosedQuoteInTo", "", "", "\"bob <sip:bob@127.0.0.1>"},
};

std::string badRequest(const Peer& peer, const BadValue& bad, const std::string& callId)
{
   std::string text = request(peer, "MESSAGE", callId, bad.lines, bad.tail);
   if (!bad.to.empty())
   {
      text.replace(text.find("To: <sip:bob@127.0.0.1>"), 23, "To: " + bad.to);
   }
   return text;
}

class MalformedValueFixture : protected siptest::CertifiedStack
{
protected:
   MalformedValueFixture() : CertifiedStack("MalformedValueUser") {}

   // A good request on the peer's connection reaches the user and the user's 200 comes back.
   void expectAnswered(Peer& peer, const std::string& callId)
   {
      ASSERT_TRUE(peer.send(request(peer, "OPTIONS", callId)));
      auto got = tu.next(kWait);
      ASSERT_TRUE(got) << "the request after it did not arrive";
      ASSERT_TRUE(got->isRequest());
      EXPECT_EQ(Data(callId), got->header(h_CallId).value()) << "the user saw another one";
      std::unique_ptr<SipMessage> ok(Helper::makeResponse(*got, 200));
      ASSERT_TRUE(stack->send(*ok, &tu));
      std::optional<std::string> answer = peer.next();
      ASSERT_TRUE(answer) << "no 200";
      EXPECT_EQ("SIP/2.0 200 OK", firstLine(*answer));
      EXPECT_TRUE(hasLine(*answer, "Call-ID: " + callId));
   }

   // The stack answers 400 itself, and nothing reaches the user.
   void expectBadRequest(Peer& peer, const std::string& callId)
   {
      std::optional<std::string> answer = peer.next();
      ASSERT_TRUE(answer) << (peer.closed() ? "the connection was closed" : "no answer");
      EXPECT_EQ("SIP/2.0 400", firstLine(*answer).substr(0, 11)) << *answer;
      EXPECT_TRUE(hasLine(*answer, "Call-ID: " + callId)) << *answer;
      EXPECT_FALSE(tu.queue.Pop(std::chrono::milliseconds(0))) << "the user saw it";
   }

};

struct TransportCase
{
   const char* name;
   TransportType type;
};

void PrintTo(const TransportCase& c, std::ostream* os) { *os << c.name; }

class MalformedValueAnswer : public MalformedValueFixture,
                             public ::testing::TestWithParam<TransportCase>
{
protected:
   void SetUp() override { makeStack(); }
   void TearDown() override { stop(); }
};

// Every kind of bad value, one after the other on one connection (one socket for UDP): each
// is answered 400 and the good request after it is answered too.
TEST_P(MalformedValueAnswer, EachBadValueGets400AndTheConnectionStays)
{
   Transport* transport = add(GetParam().type);
   ASSERT_NE(transport, nullptr);
   start();
   Peer peer(GetParam().type, transport->port());
   ASSERT_TRUE(peer.ready());
   int n = 0;
   for (const BadValue& bad : kBadValues)
   {
      SCOPED_TRACE(bad.name);
      const std::string id = std::to_string(++n);
      ASSERT_TRUE(peer.send(badRequest(peer, bad, "bad-" + id)));
      expectBadRequest(peer, "bad-" + id);
      expectAnswered(peer, "good-" + id);
      ASSERT_FALSE(peer.closed());
   }
}

INSTANTIATE_TEST_SUITE_P(Transports, MalformedValueAnswer,
                         ::testing::Values(TransportCase{"udp", UDP}, TransportCase{"tcp", TCP},
                                           TransportCase{"tls", TLS}, TransportCase{"ws", WS}),
                         [](const ::testing::TestParamInfo<TransportCase>& i) {
                            return std::string(i.param.name);
                         });

// Each way the header scan can fail, over TCP: a bad value inside intact lines is answered
// and keeps the connection; what breaks the lines closes it, with no answer, as before.
struct ScanCase
{
   const char* name;
   std::string lines;  // header lines put before Content-Length
   bool answered;      // 400 and the connection stays; else closed without an answer
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class ScanOutcome : public MalformedValueFixture, public ::testing::TestWithParam<ScanCase>
{
protected:
   void SetUp() override { makeStack(); }
   void TearDown() override { stop(); }
};

TEST_P(ScanOutcome, AnswersABadValueAndClosesOnlyOnBrokenLines)
{
   const ScanCase& c = GetParam();
   Transport* transport = add(TCP);
   ASSERT_NE(transport, nullptr);
   start();
   Peer peer(TCP, transport->port());
   ASSERT_TRUE(peer.ready());
   ASSERT_TRUE(peer.send(request(peer, "MESSAGE", "scan", c.lines)));
   if (c.answered)
   {
      expectBadRequest(peer, "scan");
      expectAnswered(peer, "scan-after");
   }
   else
   {
      EXPECT_TRUE(peer.closesWithoutAnswer());
      EXPECT_FALSE(tu.queue.Pop(std::chrono::milliseconds(0)));
   }
}

INSTANTIATE_TEST_SUITE_P(
   Reasons, ScanOutcome,
   ::testing::Values(
      ScanCase{"UnclosedQuote", "Contact: \"a <sip:a@127.0.0.1>\r\n", true},
      ScanCase{"UnclosedAngle", "Route: <sip:p.example.com;lr\r\n", true},
      ScanCase{"UnclosedAngleFolded", "Route: <sip:p.example.com\r\n ;lr\r\n", true},
      ScanCase{"EscapedLineEnd", "Contact: \"a\\\r\n", true},
      ScanCase{"CommaAfterColon", "Accept: ,text/plain\r\n", true},
      ScanCase{"DoubleComma", "Allow: INVITE,,BYE\r\n", true},
      ScanCase{"UnclosedQuoteInSecondVia",
               "Via: SIP/2.0/TCP p.example.com;branch=z9hG4bK-2;x=\"a\r\n", true},
      ScanCase{"BareLfEndsALine", "Subject: x\nX-A: y\r\n", false},
      ScanCase{"BareLfInsideQuote", "Contact: \"a\n\"\r\n", false},
      ScanCase{"CrWithoutLf", "Subject: x\rX-A: y\r\n", false},
      ScanCase{"CrWithoutLfInsideAngle", "Route: <sip:p\rX>\r\n", false},
      ScanCase{"LineStartsWithColon", ": x\r\n", false},
      ScanCase{"BlankInsideName", "Sub ject: x\r\n", false},
      ScanCase{"NonTokenInName", "Sub@ject: x\r\n", false},
      ScanCase{"NoColon", "Subject\r\n", false},
      ScanCase{"NoHeaderNameAfterUnclosedQuote", "Contact: \"a\r\n<sip:a@h>\r\n", false}),
   [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// The stack's own TCP connection to its proxy, which carries its REGISTER and everything
// else: a request with a bad value from the proxy gets 400 on it, a response with one
// reaches its transaction, and the connection goes on carrying both ways.
class OwnConnection : public MalformedValueFixture, public ::testing::Test
{
protected:
   void SetUp() override
   {
      makeStack();
      mListener = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(0, ::bind(mListener, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
      ASSERT_EQ(0, ::listen(mListener, 4));
      socklen_t len = sizeof(a);
      ::getsockname(mListener, reinterpret_cast<sockaddr*>(&a), &len);
      mPort = ntohs(a.sin_port);
   }
   void TearDown() override
   {
      stop();
      ::close(mListener);
   }
   int accept(std::chrono::milliseconds wait = kWait)
   {
      pollfd p{mListener, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return -1;
      return ::accept(mListener, nullptr, nullptr);
   }

   int mListener = -1;
   int mPort = 0;
};

// The raw value of the first header line called name.
std::string headerOf(const std::string& wire, const std::string& name)
{
   const size_t at = wire.find("\r\n" + name + ": ");
   if (at == std::string::npos) return "";
   const size_t from = at + 4 + name.size();
   return wire.substr(from, wire.find("\r\n", from) - from);
}

TEST_F(OwnConnection, SurvivesABadRequestAndABadResponseFromTheProxy)
{
   Transport* transport = add(TCP);
   ASSERT_NE(transport, nullptr);
   start();
   const Tuple proxy("127.0.0.1", mPort, V4, TCP);

   std::unique_ptr<SipMessage> reg(SipMessage::make(
      Data("REGISTER sip:127.0.0.1 SIP/2.0\r\n"
           "Via: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bK-own-reg\r\n"
           "Max-Forwards: 70\r\n"
           "To: <sip:alice@127.0.0.1>\r\n"
           "From: <sip:alice@127.0.0.1>;tag=own1\r\n"
           "Call-ID: own-reg\r\n"
           "CSeq: 1 REGISTER\r\n"
           "Contact: <sip:alice@127.0.0.1;transport=tcp>\r\n"
           "Content-Length: 0\r\n\r\n"),
      false));
   ASSERT_TRUE(reg);
   ASSERT_TRUE(stack->sendTo(*reg, proxy, &tu));
   Peer pcscf(accept());
   ASSERT_TRUE(pcscf.ready());
   std::optional<std::string> sent = pcscf.next();
   ASSERT_TRUE(sent);
   ASSERT_EQ("REGISTER sip:127.0.0.1 SIP/2.0", firstLine(*sent));

   // A request from the proxy with an unreadable identity: 400 on the same connection.
   ASSERT_TRUE(pcscf.send(request(pcscf, "MESSAGE", "own-bad",
                                  "P-Asserted-Identity: garbage <<\r\n")));
   expectBadRequest(pcscf, "own-bad");

   // The REGISTER's 200 with an unreadable Contact reaches its transaction.
   ASSERT_TRUE(pcscf.send("SIP/2.0 200 OK\r\n"
                          "Via: " + headerOf(*sent, "Via") + "\r\n"
                          "To: <sip:alice@127.0.0.1>;tag=reg1\r\n"
                          "From: " + headerOf(*sent, "From") + "\r\n"
                          "Call-ID: own-reg\r\n"
                          "CSeq: 1 REGISTER\r\n"
                          "Contact: <sip:alice@127.0.0.1;transport=tcp;expires=600\r\n"
                          "Content-Length: 0\r\n\r\n"));
   auto ok = tu.next(kWait);
   ASSERT_TRUE(ok) << "the 200 was lost";
   ASSERT_TRUE(ok->isResponse());
   EXPECT_EQ(200, ok->header(h_StatusLine).statusCode());
   EXPECT_EQ(Data("own-reg"), ok->header(h_CallId).value());

   // Both ways still work on the one connection, and the stack opened no other.
   expectAnswered(pcscf, "own-after");
   std::unique_ptr<SipMessage> again(SipMessage::make(
      Data("OPTIONS sip:127.0.0.1 SIP/2.0\r\n"
           "Via: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bK-own-opt\r\n"
           "Max-Forwards: 70\r\n"
           "To: <sip:127.0.0.1>\r\n"
           "From: <sip:alice@127.0.0.1>;tag=own2\r\n"
           "Call-ID: own-opt\r\n"
           "CSeq: 2 OPTIONS\r\n"
           "Content-Length: 0\r\n\r\n"),
      false));
   ASSERT_TRUE(stack->sendTo(*again, proxy, &tu));
   std::optional<std::string> options = pcscf.next();
   ASSERT_TRUE(options) << "not sent on the first connection";
   EXPECT_EQ("OPTIONS sip:127.0.0.1 SIP/2.0", firstLine(*options));
   EXPECT_FALSE(pcscf.closed());
   EXPECT_LT(accept(std::chrono::milliseconds(0)), 0) << "a second connection was opened";
}

}  // namespace
