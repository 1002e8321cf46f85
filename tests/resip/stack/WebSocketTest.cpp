// WebSocket framing, handshake and a WebSocket transport on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "SipTestUtil.h"
#include "StackTestUtil.h"
#include "resip/stack/ConnectionManager.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/ParseException.h"
#include "resip/stack/WsConnection.h"
#include "resip/stack/WsFrameExtractor.h"
#include "resip/stack/WsTransport.h"
#include "rutil/CaptureLogger.h"
#include "rutil/FdSet.h"
#include "rutil/Log.h"

using namespace resip;
using namespace std::chrono_literals;

namespace
{

// Builds a frame as a client would send it, payload XORed with a fixed key, so equal arguments
// give equal bytes and tests can cut or repeat the result at known offsets.
std::string masked(const std::string& payload, int opcode = 2, bool fin = true)
{
   const unsigned char key[4] = {0x37, 0xfa, 0x21, 0x3d};
   Data f = WsFrameExtractor::frame(Data(payload), opcode, key);
   // The top bit of the first byte marks the last frame of a message. Clearing it turns 0x82 into
   // 0x02, a binary frame that more must follow.
   if (!fin) f[0] = static_cast<char>(f[0] & 0x7f);
   return std::string(f.data(), f.size());
}

// The unmasked counterpart of masked(). The transport tests compare its result with what the
// server sends, and the extractor tests also feed it in as input.
std::string plain(const std::string& payload, int opcode = 2, bool fin = true)
{
   Data f = WsFrameExtractor::frame(Data(payload), opcode);
   if (!fin) f[0] = static_cast<char>(f[0] & 0x7f);
   return std::string(f.data(), f.size());
}

// A final frame's header with a 64-bit length, and a masking key when masked.
std::string header64(uint64_t length, int opcode, bool mask)
{
   // The length is only declared and no payload is appended, so a test can announce a size it
   // never sends. The header takes 2 + 8 = 10 bytes, or 14 with the key.
   std::string h;
   h += static_cast<char>(0x80 | opcode);
   h += static_cast<char>((mask ? 0x80 : 0) | 127);
   // The length goes out highest byte first: shift 56 yields the top byte and shift 0 the lowest.
   for (int shift = 56; shift >= 0; shift -= 8)
   {
      h += static_cast<char>((length >> shift) & 0xff);
   }
   if (mask) h += std::string("\x37\xfa\x21\x3d", 4);
   return h;
}

using siptest::heapInUse;
using siptest::kSanitized;

using siptest::Setting;

// One call hands back at most one message, or null when none is complete. Others that the same
// bytes completed have to be fetched by further calls with no input, as ExtractorTable does.
std::unique_ptr<Data> feed(WsFrameExtractor& x, const std::string& bytes, bool& drop)
{
   return x.processBytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                         static_cast<unsigned int>(bytes.size()), drop);
}

TEST(WsFrameTest, OutgoingHeaderSizeFollowsLength)
{
   struct Case
   {
      size_t length;
      size_t header;
      unsigned char code;
   };
   // The lengths sit on both sides of each change of format: 125 is the last to fit the second
   // byte itself, 126 the first to need two extra length bytes, 65535 the last to fit them, and
   // 65536 the first to need eight.
   for (const Case& c : {Case{0, 2, 0}, Case{125, 2, 125}, Case{126, 4, 126},
                         Case{65535, 4, 126}, Case{65536, 10, 127}})
   {
      SCOPED_TRACE(c.length);
      const Data f = WsFrameExtractor::frame(Data(std::string(c.length, 'a')));
      ASSERT_EQ(c.length + c.header, f.size());
      // 0x82 is the final-frame bit 0x80 plus opcode 2, which is what frame() yields when no
      // opcode is passed.
      EXPECT_EQ(0x82, static_cast<unsigned char>(f[0]));
      EXPECT_EQ(c.code, static_cast<unsigned char>(f[1]));
      if (c.code == 126)
      {
         // The two length bytes are in network order, so 126 arrives as 0x00 0x7e and has to be
         // put together as (0 << 8) | 126.
         EXPECT_EQ(c.length, (static_cast<unsigned char>(f[2]) << 8u) | static_cast<unsigned char>(f[3]));
      }
   }
}

TEST(WsFrameTest, ExtractorTable)
{
   struct Case
   {
      const char* label;
      std::vector<std::string> reads;
      std::vector<std::string> messages;
      bool drop;
   };
   const std::string p300(300, 'q');
   const std::string m300 = masked(p300);
   const std::string p70k(70000, 'z');
   std::string huge = plain("");
   // plain("") gives the two bytes 0x82 0x00. Setting the second to 127 announces an eight-byte
   // length, which the loop below appends. No payload follows, so the drop has to come from the
   // header alone.
   huge[1] = 127;
   huge.resize(2);
   const uint64_t tooBig = 10485761;
   for (int shift = 56; shift >= 0; shift -= 8) huge += static_cast<char>((tooBig >> shift) & 0xff);
   std::string longHeader(14, '\0');
   // A continuation whose 64-bit length would wrap the message total back under the limit.
   const std::string wraps = header64(~uint64_t{0} - 4, 0, false);
   // Each string in reads is one delivery from the socket. The 300-byte frame has an 8-byte
   // header, so its first cut, after 3 bytes, falls between the two length bytes, and the second
   // read brings the rest of the header and 145 payload bytes. In the wrapping case 10 bytes are
   // already held and 2^64 - 5 are declared: a 64-bit sum would come to 5 and pass a plain check
   // against the limit.
   const Case cases[] = {
      {"125 unmasked", {plain(std::string(125, 'a'))}, {std::string(125, 'a')}, false},
      {"126 masked", {masked(std::string(126, 'b'))}, {std::string(126, 'b')}, false},
      {"65536 masked", {masked(std::string(65536, 'c'))}, {std::string(65536, 'c')}, false},
      {"300 masked over three reads", {m300.substr(0, 3), m300.substr(3, 150), m300.substr(153)},
       {p300}, false},
      {"70000 with a 64-bit length", {plain(p70k)}, {p70k}, false},
      {"three fragments", {plain("IN", 2, false) + masked("VI", 0, false) + plain("TE", 0, true)},
       {"INVITE"}, false},
      {"ping between fragments stays apart",
       {plain("AB", 2, false) + masked("hi", 9) + plain("CD", 0, true)}, {"ABCD"}, false},
      {"two messages in one read", {plain("one") + masked("two")}, {"one", "two"}, false},
      {"length over the limit", {huge}, {}, true},
      {"fragment length wrapping the total", {plain("0123456789", 2, false) + wraps}, {}, true},
      {"empty fragments", {plain("", 2, false) + plain("", 0, false) + masked("x", 0, false) +
                           plain("", 0, true)},
       {"x"}, false},
      {"control frame over 125 bytes", {plain(std::string(126, 'x'), 9)}, {}, true},
      {"fragmented control frame", {plain("x", 9, false)}, {}, true},
      {"continuation without a start", {plain("x", 0, true)}, {}, true},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.label);
      // A new extractor for each row, since it keeps partial frames and fragments between calls
      // and a row that ends in a drop would otherwise affect the next.
      WsFrameExtractor x(ConnectionBase::messageSizeMax);
      std::vector<std::string> got;
      bool drop = false;
      for (const std::string& r : c.reads)
      {
         std::unique_ptr<Data> m = feed(x, r, drop);
         if (drop) break;
         // Calls without input drain what the last read completed. In the "two messages in one
         // read" row the first call returns "one", and "two" comes only from this loop.
         while (m)
         {
            got.emplace_back(m->data(), m->size());
            m = x.processBytes(nullptr, 0, drop);
         }
      }
      EXPECT_EQ(c.drop, drop);
      EXPECT_EQ(c.messages, got);
   }
}

// What the extractor holds for a message follows the bytes received, not the lengths the
// frame headers declare, nor the number of fragments they come in.
TEST(WsFrameTest, HeldBytesFollowTheBytesReceived)
{
   bool drop = false;
   {
      WsFrameExtractor x(ConnectionBase::messageSizeMax);
      // The frame is built whole so that its header declares the full maximum, then cut short.
      // Storage reserved from the declared length would break the 64 KiB bound below.
      std::string f = masked(std::string(ConnectionBase::messageSizeMax, 'a'));
      f.resize(14 + 1000);  // the header and the first 1000 bytes of the payload
      EXPECT_EQ(nullptr, feed(x, f, drop));
      EXPECT_FALSE(drop);
      EXPECT_LT(x.heldBytes(), 64u * 1024) << "declared " << ConnectionBase::messageSizeMax;
   }
   {
      WsFrameExtractor x(ConnectionBase::messageSizeMax);
      std::string fragments = plain("a", 2, false);
      // Together with the opening frame this makes 10000 frames of one payload byte. On the wire
      // they take 3 + 9999 * 7 = 69996 bytes, while the bound below is 41024, so keeping the
      // headers and masking keys along with the payload would fail the test.
      for (int i = 1; i < 10000; ++i) fragments += masked("b", 0, false);
      EXPECT_EQ(nullptr, feed(x, fragments, drop));
      EXPECT_FALSE(drop);
      EXPECT_LT(x.heldBytes(), 4u * 10000 + 1024) << "10000 one-byte fragments";
      std::unique_ptr<Data> m = feed(x, plain("c", 0, true), drop);
      ASSERT_NE(nullptr, m);
      EXPECT_EQ(Data("a" + std::string(9999, 'b') + "c"), *m);
      // Handing the message over has to release its fragments as well, or a long-lived connection
      // would keep the memory of messages already delivered.
      EXPECT_LT(x.heldBytes(), 1024u);
   }
}

TEST(WsHandshakeTest, ResponseTable)
{
   struct Case
   {
      const char* label;
      std::string headers;
      bool accepted;
      std::string accept;
   };
   // The first two rows share a key and so expect the same accept value. Asking for another
   // subprotocol changes nothing: the answer compared below names sip in both.
   const Case cases[] = {
      {"RFC 6455 sample key", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", true,
       "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"other subprotocol asked",
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: chat\r\n", true,
       "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"draft key pair", "Sec-WebSocket-Key1: 4 @1  46546xW%0l 1 5\r\nSec-WebSocket-Key2: 12998 5 Y3 1  .P00\r\n",
       false, ""},
      {"no key", "", false, ""},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.label);
      const std::string wire = "GET / HTTP/1.1\r\nHost: pcscf.test\r\nUpgrade: websocket\r\n"
                               "Connection: Upgrade\r\n" + c.headers +
                               "Sec-WebSocket-Version: 13\r\n\r\n";
      std::unique_ptr<SipMessage> req(SipMessage::make(Data(wire), true));
      ASSERT_NE(nullptr, req);
      std::unique_ptr<Data> resp = WsConnectionBase::makeWsHandshakeResponse(*req);
      // A null response is how a refused handshake shows. The rows with no Sec-WebSocket-Key, or
      // only the numbered pair, expect it.
      ASSERT_EQ(c.accepted, resp != nullptr);
      if (resp)
      {
         // The whole response is compared, so header order, the reason phrase and the closing
         // blank line are fixed by this test too.
         EXPECT_EQ(Data("HTTP/1.1 101 WebSocket Protocol Handshake\r\nUpgrade: WebSocket\r\n"
                        "Connection: Upgrade\r\nSec-WebSocket-Protocol: sip\r\n"
                        "Sec-WebSocket-Accept: " + c.accept + "\r\n\r\n"),
                   *resp);
      }
   }
}

TEST(WsHandshakeTest, CookiePairs)
{
   // The three pairs cover a bare value, a quoted value with a space in it, whose quotes must be
   // gone from the result, and a pair that follows its semicolon without a space.
   const std::string wire = "GET / HTTP/1.1\r\nHost: a\r\n"
                            "Cookie: a=1; b=\"two words\";c=3\r\n\r\n";
   std::unique_ptr<SipMessage> req(SipMessage::make(Data(wire), true));
   std::vector<Cookie> cookies;
   WsConnectionBase::wsParseCookies(cookies, req.get());
   ASSERT_EQ(3u, cookies.size());
   EXPECT_EQ(Data("a"), cookies[0].name());
   EXPECT_EQ(Data("1"), cookies[0].value());
   EXPECT_EQ(Data("two words"), cookies[1].value());
   EXPECT_EQ(Data("c"), cookies[2].name());
   EXPECT_EQ(Data("3"), cookies[2].value());

   // The cookie named by the second argument holds fields split by colons: the third is read back
   // as the expiry time and the last as the destination URI. A leading 2 in place of 1 makes the
   // constructor throw.
   WsCookieContext ctx({Cookie("info", "1:x:1700000000:alice@a.test:bob@b.test")}, "info", "e", "m");
   EXPECT_EQ(1700000000u, ctx.getExpiresTime());
   EXPECT_EQ(Data("b.test"), ctx.getWsDestUri().host());
   EXPECT_THROW(WsCookieContext({Cookie("info", "2:x:1:a@a:b@b")}, "info", "e", "m"), ParseException);
}

// A raw TCP peer speaking WebSocket to the transport.
class WsTransportTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      // The log is redirected before the transport exists, so lines from its construction are
      // captured as well.
      Log::initialize(Log::OnlyExternal, Log::Debug, "test", nullptr, &mCapture);
      // Port 0 lets the system pick a free port, so that tests can run side by side. connectPeer()
      // asks the transport which one it got.
      mTransport = std::make_unique<WsTransport>(mRx, 0, V4, "127.0.0.1", nullptr, mCompression);
      mFd = connectPeer();
      ASSERT_GE(mFd, 0);
   }
   void TearDown() override
   {
      ::close(mFd);
      for (int fd : mPeers) ::close(fd);
      // The transport goes before the queue is drained, because it was given mRx and could still
      // post to it while alive. Whatever is left in the queue is owned by nobody else and is
      // deleted here.
      mTransport.reset();
      while (TransactionMessage* m = mRx.getNext(-1)) delete m;
      // The logger is global and holds a pointer to mCapture, which dies with the fixture, so it
      // must be pointed elsewhere first.
      Log::initialize(Log::Cerr, Log::Err, "test");
   }

   // Runs one turn of the transport on the test's own thread, waiting up to 5 ms for activity.
   // Nothing else drives the transport: accepting, reading and writing happen only here, so a loop
   // that waits for the server has to call this.
   void pump()
   {
      FdSet fds;
      mTransport->buildFdSet(fds);
      fds.selectMilliSeconds(5);
      mTransport->process(fds);
   }

   // Pumps until n bytes arrived from the transport (or the peer sees the close).
   std::string readBytes(size_t n, bool* closed = nullptr)
   {
      // The result can be longer than n, since one recv takes whatever is there up to the buffer
      // size, and shorter when the connection ends or 5 seconds pass. The loop stops as soon as n
      // bytes are in, so a close that follows them is seen only by another call.
      std::string out;
      const auto end = std::chrono::steady_clock::now() + 5s;
      while (out.size() < n && std::chrono::steady_clock::now() < end)
      {
         pump();
         pollfd p{mFd, POLLIN, 0};
         if (::poll(&p, 1, 0) > 0)
         {
            char buf[8192];
            const ssize_t r = ::recv(mFd, buf, sizeof(buf), MSG_DONTWAIT);
            // Zero is an orderly close, and an error other than EAGAIN, such as a reset, counts as
            // one too. The flag is only ever set to true, so callers have to start it at false.
            if (r == 0 || (r < 0 && errno != EAGAIN))
            {
               if (closed) *closed = true;
               break;
            }
            if (r > 0) out.append(buf, static_cast<size_t>(r));
         }
      }
      return out;
   }

   std::unique_ptr<SipMessage> waitSip()
   {
      const auto end = std::chrono::steady_clock::now() + 5s;
      while (std::chrono::steady_clock::now() < end)
      {
         pump();
         while (TransactionMessage* m = mRx.getNext(-1))
         {
            // The queue hands out raw pointers that the receiver owns: a SIP message passes to the
            // caller, and other kinds are deleted and the wait goes on.
            if (auto* s = dynamic_cast<SipMessage*>(m)) return std::unique_ptr<SipMessage>(s);
            delete m;
         }
      }
      return nullptr;
   }

   void sendRaw(const std::string& bytes)
   {
      // The socket blocks and the same thread pumps the transport, so this suits only data that
      // fits the kernel's buffers. More would wait here for a reader that never runs. A failed
      // ASSERT leaves just this helper, not the test.
      ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::send(mFd, bytes.data(), bytes.size(), 0));
   }

   static const char* upgradeRequest()
   {
      return "GET / HTTP/1.1\r\nHost: pcscf.test\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: sip\r\n"
             "Sec-WebSocket-Version: 13\r\n\r\n";
   }

   void upgrade()
   {
      sendRaw(upgradeRequest());
      const std::string resp = readBytes(1);
      // The first read returns with the first bytes that arrive, which may be part of the header
      // block. A second read is made only if the blank line is still missing, since otherwise it
      // would wait out its 5 seconds.
      const std::string rest = resp.find("\r\n\r\n") == std::string::npos ? readBytes(1) : "";
      EXPECT_NE(std::string::npos, (resp + rest).find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
   }

   int connectPeer()
   {
      // The kernel completes the connection from the listen queue, so connect() succeeds before
      // the transport has accepted anything. The transport takes the peer up in a later pump().
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(mTransport->port()));
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
      {
         ::close(fd);
         return -1;
      }
      return fd;
   }

   // Another peer on a socket of its own (closed with the test), its upgrade answered; -1
   // when it was not.
   int upgradedPeer()
   {
      const int fd = connectPeer();
      if (fd < 0) return -1;
      // Recorded before the first step that can fail, so TearDown() closes the socket even when -1
      // is returned.
      mPeers.push_back(fd);
      const std::string up = upgradeRequest();
      // MSG_NOSIGNAL makes a send to a closed connection return an error instead of raising
      // SIGPIPE, which would end the test process.
      if (::send(fd, up.data(), up.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(up.size()))
      {
         return -1;
      }
      std::string got;
      const auto end = std::chrono::steady_clock::now() + 5s;
      while (got.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < end)
      {
         pump();
         char buf[1024];
         const ssize_t r = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
         if (r == 0 || (r < 0 && errno != EAGAIN)) return -1;
         if (r > 0) got.append(buf, static_cast<size_t>(r));
      }
      return got.find("101 WebSocket Protocol Handshake") != std::string::npos ? fd : -1;
   }

   // Whether a ping sent on fd is answered before the connection ends; eachPass after every
   // pump.
   bool answersPing(int fd, const std::function<void()>& eachPass)
   {
      const std::string ping = masked("done", 9);
      const std::string pong = plain("done", 10);
      std::string got;
      size_t at = 0;
      const auto end = std::chrono::steady_clock::now() + 10s;
      while (got.size() < pong.size() && std::chrono::steady_clock::now() < end)
      {
         // The peer's send buffer may still be full of fragments, so the ping goes out in pieces
         // without blocking while the transport is pumped. Blocking here would stop the very reads
         // that make room.
         if (at < ping.size())
         {
            const ssize_t n =
               ::send(fd, ping.data() + at, ping.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) at += static_cast<size_t>(n);
            else if (errno != EAGAIN) return false;
         }
         pump();
         eachPass();
         char buf[64];
         const ssize_t r = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
         if (r == 0 || (r < 0 && errno != EAGAIN)) return false;
         if (r > 0) got.append(buf, static_cast<size_t>(r));
      }
      // The match is exact: the pong must be unmasked, carry the same payload and be the first
      // thing received on this socket since the upgrade.
      return got == pong;
   }

   static std::string sip(const std::string& callId)
   {
      // The call id is also part of the Via branch, so messages with different ids belong to
      // different transactions.
      return "OPTIONS sip:bob@pcscf.test SIP/2.0\r\n"
             "Via: SIP/2.0/WS df7jal23ls0d.invalid;branch=z9hG4bK" + callId + "\r\n"
             "To: <sip:bob@pcscf.test>\r\nFrom: <sip:alice@pcscf.test>;tag=a1\r\n"
             "Call-ID: " + callId + "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\n\r\n";
   }

   CaptureLogger mCapture;
   Compression mCompression;
   Fifo<TransactionMessage> mRx;
   // Declared after mRx and mCompression, which it is constructed with, so that it would be
   // destroyed before them even without TearDown().
   std::unique_ptr<WsTransport> mTransport;
   int mFd = -1;
   std::vector<int> mPeers;
};

TEST_F(WsTransportTest, UpgradeThenSipInFramesBothWays)
{
   upgrade();
   sendRaw(masked(sip("ws1")));
   std::unique_ptr<SipMessage> got = waitSip();
   ASSERT_NE(nullptr, got);
   EXPECT_EQ(Data("ws1"), got->header(h_CallID).value());

   // The answer goes out as one unmasked binary frame.
   const std::string answer = "SIP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n";
   // The source of the received request serves as the destination, which leads the answer back
   // over the same connection. The 37 bytes of answer fit the short length form, hence the 2
   // header bytes added below.
   mTransport->send(Transport::makeSendData(got->getSource(), Data(answer), "t", Data::Empty()));
   const std::string framed = readBytes(answer.size() + 2);
   EXPECT_EQ(plain(answer), framed);
}

TEST_F(WsTransportTest, ControlFramesAnsweredNotDelivered)
{
   upgrade();
   sendRaw(masked("hello", 9));
   EXPECT_EQ(plain("hello", 10), readBytes(7));
   EXPECT_EQ(0u, mRx.size());

   // A double CRLF inside a binary frame is a keepalive: it is answered by a single CRLF, framed
   // as well, so 2 + 2 = 4 bytes are awaited.
   sendRaw(masked("\r\n\r\n"));
   EXPECT_EQ(plain("\r\n"), readBytes(4));

   // 0x03 0xe8 is status code 1000, normal closure. The server has to echo the close frame before
   // it ends the connection.
   sendRaw(masked(std::string("\x03\xe8", 2), 8));
   bool closed = false;
   EXPECT_EQ(plain(std::string("\x03\xe8", 2), 8), readBytes(4, &closed));
   // The read before this one stops once its 4 bytes are in and may not have met the end of the
   // stream, so a second one looks for it.
   readBytes(1, &closed);
   EXPECT_TRUE(closed);
}

// Lengths from the wire never reach arithmetic that wraps: a continuation declaring nearly
// 2^64 bytes after a first fragment closes that connection, and the transport goes on.
TEST_F(WsTransportTest, FragmentLengthWrappingTheTotalClosesTheConnection)
{
   upgrade();
   const std::string wraps = header64(~uint64_t{0} - 4, 0, true);
   // The ten bytes leave a message open. The header then declares 2^64 - 5 more, and four bytes of
   // payload follow it so that there is data to take if the length were accepted.
   sendRaw(masked("0123456789", 2, false) + wraps + "abcd");
   bool closed = false;
   readBytes(1, &closed);
   EXPECT_TRUE(closed);
   EXPECT_TRUE(mCapture.contains("WS frame header describes a payload size bigger than"));
   while (TransactionMessage* m = mRx.getNext(-1))
   {
      EXPECT_EQ(nullptr, dynamic_cast<SipMessage*>(m)) << "the fragment was handed on";
      delete m;
   }
}

// Peers that each send fragments of a message near the size cap and never its last frame
// hold no more than the one budget of all inbound stream connections: past it the one holding
// the most for its unfinished message is closed, and another peer is still served.
TEST_F(WsTransportTest, UnfinishedFragmentedMessagesShareTheInboundBudgetAndAnotherIsServed)
{
   // Debug would keep a line for every frame.
   Log::initialize(Log::OnlyExternal, Log::Warning, "test", nullptr, &mCapture);
   constexpr size_t kHostile = 64;
   // The fixture's own peer, the hostile ones and the one served at the end.
   Setting<unsigned int> cap(ConnectionManager::MaxInboundConnections,
                             static_cast<unsigned int>(kHostile + 2));
   const ConnectionManager& manager = mTransport->getConnectionManager();
   const std::string piece(64 * 1024, 'x');
   const std::string first = masked(piece, 2, false);
   const std::string next = masked(piece, 0, false);
   // Both frames carry 65536 bytes behind a 14-byte header, so each is 65550 long. The offset
   // arithmetic below relies on the two sizes being equal.
   const size_t frameBytes = first.size();
   // Each peer stays below the size cap for one message, so that the shared budget is what closes
   // connections and not the cap. The integer division below keeps whole frames only: a target of
   // 2 MiB gives 32 frames, 2097600 bytes on the wire.
   const size_t target = kSanitized ? 2 * 1024 * 1024 : ConnectionBase::messageSizeMax - 10000;
   const size_t streamBytes = target / piece.size() * frameBytes;
   std::vector<int> peers;
   for (size_t i = 0; i < kHostile; ++i)
   {
      peers.push_back(upgradedPeer());
      ASSERT_GE(peers.back(), 0) << i;
   }

   // All at once, a fragment each in turn, until each is cut or has sent its fragments.
   const size_t heapBefore = heapInUse();
   // The baseline is taken after the upgrades and after the frames are built, so the growth
   // measured is that of the fragments the transport holds.
   size_t peakHeap = heapBefore;
   size_t most = 0;
   const std::vector<bool> cut = siptest::sendInTurn(
      peers, streamBytes,
      [&](size_t, size_t sent) {
         // Finds what a peer sends next from its own byte count, so a partial send resumes inside
         // the frame. With 70000 bytes sent, the peer is 4450 bytes into its second frame and
         // 61100 are left of it.
         const std::string& frame = sent < frameBytes ? first : next;
         const size_t at = sent % frameBytes;
         return std::make_pair(frame.data() + at, frameBytes - at);
      },
      [&] {
         pump();
         // Both counters draw on the one budget, so their sum is sampled after each pump, which
         // catches a peak that is gone by the end.
         most = std::max(most, manager.inboundFramingBytes() + manager.inboundAccount()->bytes());
         peakHeap = std::max(peakHeap, heapInUse());
      });
   // A ping behind the fragments of each peer still on: its answer, or the close, says that
   // the library has read all the peer sent.
   size_t answered = 0;
   for (size_t i = 0; i < kHostile; ++i)
   {
      // Peers already cut are not pinged. The pings still make the transport read leftover
      // fragments, so the total is sampled here too. A control frame may stand between fragments,
      // so the ping does not disturb the open message.
      answered += !cut[i] && answersPing(peers[i], [&] {
         most = std::max(most, manager.inboundFramingBytes() + manager.inboundAccount()->bytes());
      });
   }
   EXPECT_LE(most, ConnectionManager::InboundBudgetBytes);
   // Without a lower bound the check above would also pass if the peers had never put the budget
   // under pressure.
   EXPECT_GT(most, ConnectionManager::InboundBudgetBytes / 2);
   if (!kSanitized)
   {
      // What the budget counts is what the heap holds.
      EXPECT_LT(peakHeap - heapBefore, ConnectionManager::InboundBudgetBytes + 8 * 1024 * 1024);
   }
   EXPECT_LT(answered, kHostile / 2);
   // The fixture's own peer, which never upgraded, may be among these connections, next to the
   // remaining senders.
   EXPECT_LT(manager.size(), kHostile / 2);
   // Empties the queue before the last peer sends, so that waitSip() below can only return that
   // peer's request.
   while (TransactionMessage* m = mRx.getNext(-1))
   {
      EXPECT_EQ(nullptr, dynamic_cast<SipMessage*>(m)) << "an unfinished message was handed on";
      delete m;
   }

   // A well-behaved peer still gets its request through.
   const int good = upgradedPeer();
   ASSERT_GE(good, 0);
   const std::string request = masked(sip("good"));
   ASSERT_EQ(static_cast<ssize_t>(request.size()),
             ::send(good, request.data(), request.size(), MSG_NOSIGNAL));
   std::unique_ptr<SipMessage> got = waitSip();
   ASSERT_NE(nullptr, got);
   EXPECT_EQ(Data("good"), got->header(h_CallID).value());
   EXPECT_LE(manager.inboundFramingBytes() + manager.inboundAccount()->bytes(),
             ConnectionManager::InboundBudgetBytes);
}

// A message whose processing throws something not of the stack's own (out of memory) is
// answered 500 and dropped alone: the connection reads the next frame.
TEST_F(WsTransportTest, MessageWhoseProcessingThrowsIsAnswered500AndTheNextIsRead)
{
   siptest::ReceiveFault<std::bad_alloc> fault;
   upgrade();
   sendRaw(masked(sip("throws-ws1")));
   bool closed = false;
   // 40 bytes are enough for the text looked for: a frame header of up to 4 bytes and the 33
   // characters of the status line.
   const std::string answer = readBytes(40, &closed);
   EXPECT_FALSE(closed);
   EXPECT_NE(std::string::npos, answer.find("SIP/2.0 500 Server Internal Error"));

   // The fault object is still in scope, and this second message must get through on the same
   // connection.
   sendRaw(masked(sip("ws2")));
   std::unique_ptr<SipMessage> got = waitSip();
   ASSERT_NE(nullptr, got);
   EXPECT_EQ(Data("ws2"), got->header(h_CallID).value());
}

TEST_F(WsTransportTest, DraftHandshakeDropsConnection)
{
   sendRaw("GET / HTTP/1.1\r\nHost: a\r\nSec-WebSocket-Key1: 1 2\r\nSec-WebSocket-Key2: 3 4\r\n\r\n");
   bool closed = false;
   readBytes(1, &closed);
   EXPECT_TRUE(closed);
   EXPECT_TRUE(mCapture.contains("WS client wants to use depracated protocol version, unsupported"));
}

}  // namespace

namespace
{

// Agrees to any cookie context, so a refusal in the test below must come from the context being
// absent or failing to parse.
class AcceptAll : public WsConnectionValidator
{
public:
   bool validateConnection(const WsCookieContext&) override { return true; }
};

class InfoFactory : public WsCookieContextFactory
{
public:
   SharedPtr<WsCookieContext> makeCookieContext(const std::vector<Cookie>& cookies) override
   {
      // The constructor throws ParseException for a cookie it cannot read, and nothing here
      // catches it, so the caller has to deal with it.
      return std::make_shared<WsCookieContext>(cookies, "info", "extra", "mac");
   }
};

// With a validator the upgrade needs a cookie context, so a factory and a good info cookie.
TEST(WsValidatorTest, UpgradeNeedsAcceptedCookieContext)
{
   struct Case
   {
      const char* label;
      bool factory;
      std::string cookie;
      bool upgraded;
   };
   // The good cookie carries an expiry time of 5, long past, and is still accepted, as AcceptAll
   // does not look at it. The rows differ only in whether a context can be made.
   const Case cases[] = {
      {"validator without factory", false, "Cookie: info=1:x:5:a@a.test:b@b.test\r\n", false},
      {"factory, no cookie", true, "", false},
      {"factory, good cookie", true, "Cookie: info=1:x:5:a@a.test:b@b.test\r\n", true},
      {"factory, wrong cookie version", true, "Cookie: info=2:x:5:a@a.test:b@b.test\r\n", false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.label);
      Compression compression;
      Fifo<TransactionMessage> rx;
      // Validator and factory are constructor arguments, so each row gets a transport of its own,
      // on a port the system picks. The queue and the compression object are declared first and
      // outlive it.
      WsTransport t(rx, 0, V4, "127.0.0.1", nullptr, compression, 0,
                    std::make_shared<AcceptAll>(),
                    c.factory ? std::make_shared<InfoFactory>() : SharedPtr<WsCookieContextFactory>());
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(t.port()));
      ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
      const std::string up = "GET / HTTP/1.1\r\nHost: a\r\n" + c.cookie +
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
      ASSERT_EQ(static_cast<ssize_t>(up.size()), ::send(fd, up.data(), up.size(), 0));
      std::string got;
      bool closed = false;
      const auto end = std::chrono::steady_clock::now() + 5s;
      // Ends at a full header block, at a close or after 5 seconds. A refused row that merely
      // times out still fails, because closed stays false.
      while (!closed && got.find("\r\n\r\n") == std::string::npos &&
             std::chrono::steady_clock::now() < end)
      {
         FdSet fds;
         t.buildFdSet(fds);
         fds.selectMilliSeconds(5);
         t.process(fds);
         pollfd p{fd, POLLIN, 0};
         if (::poll(&p, 1, 0) > 0)
         {
            char buf[1024];
            const ssize_t r = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
            if (r > 0) got.append(buf, static_cast<size_t>(r));
            else closed = r == 0 || errno != EAGAIN;
         }
      }
      EXPECT_EQ(c.upgraded, got.find("101 WebSocket Protocol Handshake") != std::string::npos);
      // Refusal means the connection is ended, not just left without an answer, while an accepted
      // one must still be open when its response is in.
      EXPECT_EQ(!c.upgraded, closed);
      ::close(fd);
      while (TransactionMessage* m = rx.getNext(-1)) delete m;
   }
}

}  // namespace
