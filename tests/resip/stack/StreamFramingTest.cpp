// Framing of SIP over a byte stream: a TCP connection object on one end of a socket pair,
// fed by the test through the other end, read on the test thread (its "stack thread").
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <memory>
#include <string>
#include <vector>

#include "resip/stack/Connection.h"
#include "resip/stack/ConnectionTerminated.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SocketHelpers.h"
#include "resip/stack/TcpTransport.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/LargeBlock.h"
#include "tests/resip/stack/SipTestUtil.h"

using namespace resip;

namespace
{

// Builds a complete OPTIONS request with seven headers. extraHeaders goes straight in front of
// Content-Length, so it has to be whole lines ending in CRLF. Content-Length is taken from
// body.size(), so the text frames correctly whatever the body holds.
std::string sipRequest(const std::string& callId, const std::string& body = "",
                       const std::string& extraHeaders = "")
{
   return "OPTIONS sip:bob@127.0.0.1 SIP/2.0\r\n"
          "Via: SIP/2.0/TCP 127.0.0.1:5070;branch=z9hG4bK" + callId + "\r\n"
          "To: <sip:bob@127.0.0.1>\r\n"
          "From: <sip:alice@127.0.0.1>;tag=a1\r\n"
          "Call-ID: " + callId + "\r\n"
          "CSeq: 1 OPTIONS\r\n"
          "Max-Forwards: 70\r\n" +
          extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// What one collect() drained, sorted by type. The messages are owned here; pongs and termination
// notices are counted and already deleted.
struct Received
{
   std::vector<std::unique_ptr<SipMessage>> messages;
   int pongs = 0;
   int terminated = 0;
};

// Plays both ends of one connection on the test thread: feed() writes to the peer end and makes
// the connection read, collect() drains what came of it, peerRead() sees the answers. The
// connection outlives a feed, so tests that loop reuse it and notice state left behind by an
// earlier round.
class StreamFramingTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      // NOBIND leaves the transport without a listening socket; the connection under test is
      // handed to it below.
      transport = std::make_unique<TcpTransport>(rx, 0, V4, Data("127.0.0.1"), nullptr,
                                                 compression, RESIP_TRANSPORT_FLAG_NOBIND);
      int fds[2];
      ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
      // Stored before the next assertions, because TearDown() runs after a failed SetUp() too and
      // closes peer.
      peer = fds[0];
      ASSERT_TRUE(makeSocketNonBlocking(fds[1]));
      // With a nonblocking peer, peerRead() returns an empty string when no answer waits instead
      // of hanging the test.
      ASSERT_TRUE(makeSocketNonBlocking(peer));
      // The address is only a label, since an AF_UNIX socket pair has no IP address or port.
      connection = transport->createConnection(Tuple(Data("127.0.0.1"), 5070, V4, TCP), fds[1],
                                               false);
   }

   void TearDown() override
   {
      transport.reset();
      if (peer >= 0)
      {
         ::close(peer);
      }
   }

   // Writes bytes from the peer and lets the connection read them. False once the
   // connection closed itself (it is then gone).
   bool feed(const std::string& bytes)
   {
      // An empty string means "just read": once the peer has shut down its writing side a send
      // would fail, and the read is what sees the end of the stream.
      if (!bytes.empty())
      {
         // The whole piece must fit the socket buffer, as a short count fails the check.
         // MSG_NOSIGNAL turns a write to a closed end into an error rather than a SIGPIPE that
         // ends the test program.
         EXPECT_EQ(static_cast<ssize_t>(bytes.size()),
                   ::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL));
      }
      // After a close the pointer in connection dangles, so it is not touched again; alive stays
      // false for the rest of the test.
      if (!alive)
      {
         return false;
      }
      // One call has to take everything that waits: LongHeaderBlockOverManyReads feeds more than
      // two MaxReadSize at once and expects the message complete afterwards.
      alive = connection->performReads(0);
      return alive;
   }

   Received collect()
   {
      transport->process();  // hands queued messages to the fifo
      Received out;
      // getNext(-1) does not wait and gives null once the fifo is empty. A pointer taken out
      // belongs to this loop.
      while (TransactionMessage* m = rx.getNext(-1))
      {
         if (auto* sip = dynamic_cast<SipMessage*>(m))
         {
            out.messages.emplace_back(sip);
            // Ownership has moved into out, so this skips the delete at the end of the loop, which
            // would free the message a second time.
            continue;
         }
         if (dynamic_cast<KeepAlivePong*>(m))
         {
            ++out.pongs;
         }
         else if (dynamic_cast<ConnectionTerminated*>(m))
         {
            ++out.terminated;
         }
         // Notices of any other kind are dropped here uncounted.
         delete m;
      }
      return out;
   }

   std::string peerRead()
   {
      // One read is enough, as the longest answer a test expects is four bytes. Nothing waiting,
      // end of stream and an error all come back as an empty string.
      char buf[256];
      const ssize_t n = ::recv(peer, buf, sizeof(buf), 0);
      return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
   }

   static std::string bodyOf(const SipMessage& msg)
   {
      // Pointer and length are used together, so a body may hold zero bytes and needs no
      // terminator.
      return std::string(msg.getRawBody().getBuffer(), msg.getRawBody().getLength());
   }

   static std::string callIdOf(const SipMessage& msg)
   {
      return msg.header(h_CallID).value().c_str();
   }

   // rx and compression were given to the transport, so they are declared before it and destroyed
   // after it.
   Fifo<TransactionMessage> rx;
   Compression compression;
   std::unique_ptr<TcpTransport> transport;
   Connection* connection = nullptr;
   int peer = -1;
   bool alive = true;
};

// Both halves are non-empty at each cut, and the same connection takes all rounds. A cut may fall
// between a CR and its LF, or just before the CRLF that ends the 31-byte body; neither may be
// taken for a keep-alive, hence the check for no pongs.
TEST_F(StreamFramingTest, MessageSplitAtEveryByteBoundaryIsDeliveredOnce)
{
   const std::string body = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\n";
   const std::string wire = sipRequest("split", body);
   for (size_t cut = 1; cut < wire.size(); ++cut)
   {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      ASSERT_TRUE(feed(wire.substr(0, cut)));
      ASSERT_TRUE(feed(wire.substr(cut)));
      Received got = collect();
      ASSERT_EQ(1u, got.messages.size());
      EXPECT_EQ("split", callIdOf(*got.messages[0]));
      EXPECT_EQ(body, bodyOf(*got.messages[0]));
      EXPECT_EQ(0, got.pongs);
      // Back to waiting for a start line: a byte left over here would spoil the next round.
      EXPECT_EQ(ConnectionBase::NewMessage, connection->getCurrentState());
   }
}

TEST_F(StreamFramingTest, MessageThreeWaySplitsAroundTheHeaderEnd)
{
   const std::string wire = sipRequest("three", "abc");
   const size_t end = wire.find("\r\n\r\n");
   // Both cuts move across the blank line, 36 pairs in all. With a = end + 1 and b = end + 2 the
   // reads end in a bare CR, then bring one LF, then "\r\nabc". At a = end + 4 the first read
   // stops exactly before the body.
   for (size_t a = end - 3; a <= end + 4; ++a)
   {
      for (size_t b = a + 1; b <= end + 5 && b < wire.size(); ++b)
      {
         SCOPED_TRACE(std::to_string(a) + "/" + std::to_string(b));
         ASSERT_TRUE(feed(wire.substr(0, a)));
         ASSERT_TRUE(feed(wire.substr(a, b - a)));
         ASSERT_TRUE(feed(wire.substr(b)));
         Received got = collect();
         ASSERT_EQ(1u, got.messages.size());
         EXPECT_EQ("abc", bodyOf(*got.messages[0]));
      }
   }
}

TEST_F(StreamFramingTest, SeveralMessagesInOneReadAreAllDelivered)
{
   // m2 has no body, so m3 starts right behind its blank line; a framer that waited for body bytes
   // there would swallow the start of m3.
   ASSERT_TRUE(feed(sipRequest("m1", "one") + sipRequest("m2") + sipRequest("m3", "three")));
   Received got = collect();
   ASSERT_EQ(3u, got.messages.size());
   EXPECT_EQ("m1", callIdOf(*got.messages[0]));
   EXPECT_EQ("one", bodyOf(*got.messages[0]));
   EXPECT_EQ("m2", callIdOf(*got.messages[1]));
   EXPECT_EQ("", bodyOf(*got.messages[1]));
   EXPECT_EQ("three", bodyOf(*got.messages[2]));
}

TEST_F(StreamFramingTest, PartialSecondMessageWaitsForItsRest)
{
   const std::string second = sipRequest("m2", "tail");
   // Forty bytes of m2 are its 35-byte request line and "Via: ", so the first read ends inside a
   // header line. m1 must be delivered without waiting for the rest.
   ASSERT_TRUE(feed(sipRequest("m1", "body") + second.substr(0, 40)));
   Received first = collect();
   ASSERT_EQ(1u, first.messages.size());
   EXPECT_EQ("m1", callIdOf(*first.messages[0]));
   EXPECT_EQ(ConnectionBase::ReadingHeaders, connection->getCurrentState());

   ASSERT_TRUE(feed(second.substr(40)));
   Received rest = collect();
   ASSERT_EQ(1u, rest.messages.size());
   EXPECT_EQ("m2", callIdOf(*rest.messages[0]));
   EXPECT_EQ("tail", bodyOf(*rest.messages[0]));
}

TEST_F(StreamFramingTest, BodyWithOverhangCarriesTheNextMessage)
{
   const std::string body(300, 'x');
   const std::string first = sipRequest("o1", body);
   const size_t headerEnd = first.find("\r\n\r\n") + 4;
   // Headers and part of the body, then the rest of the body with a whole message and a
   // keep-alive pong behind it.
   ASSERT_TRUE(feed(first.substr(0, headerEnd + 100)));
   // 100 of the 300 body bytes have come. The next read holds the missing 200 first, and only what
   // follows them belongs to the next message.
   EXPECT_EQ(ConnectionBase::PartialBody, connection->getCurrentState());
   ASSERT_TRUE(feed(first.substr(headerEnd + 100) + sipRequest("o2", "yz") + "\r\n"));
   Received got = collect();
   ASSERT_EQ(2u, got.messages.size());
   EXPECT_EQ(body, bodyOf(*got.messages[0]));
   EXPECT_EQ("yz", bodyOf(*got.messages[1]));
   EXPECT_EQ(1, got.pongs);
}

TEST_F(StreamFramingTest, BodyOneBytePerReadCompletesAtContentLength)
{
   const std::string body(20000, 'b');
   const std::string wire = sipRequest("slow", body);
   const size_t headerEnd = wire.find("\r\n\r\n") + 4;
   // The headers go in alone, so the body starts with nothing buffered and grows by one byte per
   // read.
   ASSERT_TRUE(feed(wire.substr(0, headerEnd)));
   for (size_t i = headerEnd; i < wire.size(); ++i)
   {
      ASSERT_TRUE(feed(wire.substr(i, 1)));
      // The last byte completes the message, so the state is checked after the others only.
      if (i + 1 < wire.size())
      {
         ASSERT_EQ(ConnectionBase::PartialBody, connection->getCurrentState());
      }
   }
   // A body ended one byte early or late would show here, as this request would then start at the
   // wrong byte.
   ASSERT_TRUE(feed(sipRequest("next")));
   Received got = collect();
   ASSERT_EQ(2u, got.messages.size());
   EXPECT_EQ(body, bodyOf(*got.messages[0]));
   EXPECT_EQ("next", callIdOf(*got.messages[1]));
}

TEST_F(StreamFramingTest, LongHeaderBlockOverManyReads)
{
   std::string extra;
   for (int i = 0; i < 200; ++i)
   {
      extra += "X-Filler-" + std::to_string(i) + ": " + std::string(100, 'f') + "\r\n";
   }
   const std::string wire = sipRequest("long", "end", extra);
   // Guards the test itself: should MaxReadSize grow past half the message, this fails instead of
   // quietly covering fewer reads. The 207 headers stay below the limit of 256.
   ASSERT_GT(wire.size(), 2u * Connection::MaxReadSize);
   ASSERT_TRUE(feed(wire));
   Received got = collect();
   ASSERT_EQ(1u, got.messages.size());
   EXPECT_EQ("end", bodyOf(*got.messages[0]));
   // The last filler line proves that the tail of the header block was kept, not just its start.
   EXPECT_TRUE(got.messages[0]->exists(ExtensionHeader("X-Filler-199")));
}

// Repeats one header name and puts the running number at the end of the value, so
// headerLines("Route", 2, "a") gives "Route: a0" and "Route: a1". manyHeaders() numbers the names
// instead.
std::string headerLines(const std::string& name, int count, const std::string& value)
{
   std::string lines;
   for (int i = 0; i < count; ++i)
   {
      lines += name + ": " + value + std::to_string(i) + "\r\n";
   }
   return lines;
}

struct CutCase
{
   const char* name;
   std::string wire;
   size_t cut;  // bytes per read
};

TEST_F(StreamFramingTest, MessageInSmallReadsHoldsNoMoreThanWhole)
{
   // What a delivered message holds is charged to the connection's receive budget: cut
   // into small reads it may hold one receive buffer more than whole, not one per read.
   const std::vector<CutCase> cases = {
      {"200 Routes, 1 byte a read", sipRequest("routes", "", headerLines("Route", 200, "<sip:192.0.2.1;lr>;n=")), 1},
      {"one 6000-byte header, 7 bytes a read",
       sipRequest("line", "abc", "X-Long: " + std::string(6000, 'a') + "\r\n"), 7},
      {"23 kB of headers, 7 bytes a read",
       sipRequest("block", "end", headerLines("X-Filler", 200, std::string(100, 'f'))), 7},
      {"a short request with a body, 1 byte a read",
       sipRequest("short", "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\n"), 1},
   };
   for (const CutCase& c : cases)
   {
      SCOPED_TRACE(c.name);
      // A charge left from the case before would falsify both readings below.
      ASSERT_EQ(0u, connection->receiveAccount()->bytes());
      ASSERT_TRUE(feed(c.wire));
      // Read before collect(), while the message is still queued and charged.
      const size_t heldWhole = connection->receiveAccount()->bytes();
      std::string whole;
      {
         // The block destroys this message before the cut run starts; otherwise its charge would
         // be counted in heldCut as well.
         Received got = collect();
         ASSERT_EQ(1u, got.messages.size());
         whole = siptest::encoded(*got.messages[0]);
      }
      // substr() stops at the end of the string, so the last piece may be shorter than c.cut.
      for (size_t at = 0; at < c.wire.size(); at += c.cut)
      {
         ASSERT_TRUE(feed(c.wire.substr(at, c.cut)));
      }
      const size_t heldCut = connection->receiveAccount()->bytes();
      Received got = collect();
      ASSERT_EQ(1u, got.messages.size());
      EXPECT_EQ(whole, siptest::encoded(*got.messages[0]));
      // The Route case takes more than 6000 one-byte reads, so keeping a buffer per read would
      // overshoot this allowance of one chunk by far.
      EXPECT_LE(heldCut, heldWhole + ConnectionBase::ChunkSize)
         << "whole " << heldWhole << ", " << c.wire.size() << " bytes";
   }
}

struct KeepAliveCase
{
   const char* name;
   std::vector<std::string> reads;
   int pongs;         // keep-alive pong notices
   std::string reply; // what the connection answers
};

// CRLFs pair up to a ping only within one read. "\r\n\r\n" at once is a ping, while "\r\n\r"
// followed by "\n" is two pongs: the first CRLF is counted before the second is complete. A CR at
// the end of a read is still kept for its LF.
TEST_F(StreamFramingTest, KeepAlivesBetweenMessages)
{
   const std::vector<KeepAliveCase> cases = {
      {"double CRLF is a ping", {"\r\n\r\n"}, 0, "\r\n"},
      {"single CRLF is a pong", {"\r\n"}, 1, ""},
      {"ping then pong", {"\r\n\r\n\r\n"}, 1, "\r\n"},
      {"CR and LF in two reads", {"\r", "\n"}, 1, ""},
      {"CRLF CR then LF", {"\r\n\r", "\n"}, 2, ""},
      {"two pongs in two reads", {"\r\n", "\r\n"}, 2, ""},
      {"two pings", {"\r\n\r\n\r\n\r\n"}, 0, "\r\n\r\n"},
   };
   for (const KeepAliveCase& c : cases)
   {
      SCOPED_TRACE(c.name);
      for (const std::string& r : c.reads)
      {
         ASSERT_TRUE(feed(r));
      }
      // The reply is queued; the writable event writes it.
      connection->processPollEvent(FPEM_Write);
      Received got = collect();
      EXPECT_EQ(c.pongs, got.pongs);
      EXPECT_TRUE(got.messages.empty());
      EXPECT_EQ(c.reply, peerRead());
      // Zero shows that the whole reply was written and nothing waits to mix with the next case.
      EXPECT_EQ(0u, connection->outstandingSendCount());
   }
}

TEST_F(StreamFramingTest, LoneCrBeforeAMessageIsConsumed)
{
   // The stray CR has no LF behind it, so it is skipped without counting as a pong.
   ASSERT_TRUE(feed("\r" + sipRequest("cr")));
   Received got = collect();
   ASSERT_EQ(1u, got.messages.size());
   EXPECT_EQ("cr", callIdOf(*got.messages[0]));
   EXPECT_EQ(0, got.pongs);
}

TEST_F(StreamFramingTest, KeepAliveInFrontOfAMessageInTheSameRead)
{
   ASSERT_TRUE(feed("\r\n" + sipRequest("after")));
   Received got = collect();
   ASSERT_EQ(1u, got.messages.size());
   EXPECT_EQ("after", callIdOf(*got.messages[0]));
   EXPECT_EQ(1, got.pongs);
}

struct RejectCase
{
   const char* name;
   std::string bytes;
};

// Gives each header a name of its own, "X-H0: v", "X-H1: v" and so on, as whole CRLF lines fit for
// extraHeaders.
std::string manyHeaders(int count)
{
   std::string extra;
   for (int i = 0; i < count; ++i)
   {
      extra += "X-H" + std::to_string(i) + ": v\r\n";
   }
   return extra;
}

TEST_F(StreamFramingTest, HeaderCountLimitIsInclusive)
{
   // The request has 7 headers of its own.
   ASSERT_TRUE(feed(sipRequest("max", "", manyHeaders(256 - 7))));
   EXPECT_EQ(1u, collect().messages.size());
}

TEST_F(StreamFramingTest, UnconsumedHeaderBytesLimit)
{
   // A header line that is still incomplete after 8192 bytes closes the connection; one
   // that fits is kept across reads.
   const std::string fits = "X-Big: " + std::string(8000, 'a') + "\r\n";
   // The line is 7 + 8000 + 2 = 8009 bytes long, just below the limit; the refused cases use
   // 12000.
   ASSERT_TRUE(feed(sipRequest("fits", "", fits)));
   EXPECT_EQ(1u, collect().messages.size());
}

TEST_F(StreamFramingTest, LargestContentLengthIsAccepted)
{
   std::string wire = sipRequest("big");
   // "Content-Length: 0" is 17 characters, so the CRLF behind it stays in place.
   wire.replace(wire.find("Content-Length: 0"), 17,
                "Content-Length: " + std::to_string(ConnectionBase::messageSizeMax));
   // Seven body bytes are enough: reaching PartialBody shows the length was accepted, without
   // sending a body of that size.
   ASSERT_TRUE(feed(wire + "partial"));
   EXPECT_EQ(ConnectionBase::PartialBody, connection->getCurrentState());
}

// Whether any page of [p, p + n) is still mapped in the process.
bool anyPageMapped(const char* p, std::size_t n)
{
   const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
   // mincore() takes page-aligned addresses only, so the start is rounded down: with 4096-byte
   // pages 0x12345 becomes 0x12000.
   const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(p) / page * page;
   unsigned char v = 0;
   for (std::uintptr_t at = first; at < reinterpret_cast<std::uintptr_t>(p) + n; at += page)
   {
      // ENOMEM is how mincore() reports an unmapped page. Any other error counts as mapped, so a
      // failing probe cannot pass for released memory.
      if (::mincore(reinterpret_cast<void*>(at), page, &v) == 0 || errno != ENOMEM)
      {
         return true;
      }
   }
   return false;
}

TEST_F(StreamFramingTest, BodyOfMegabytesIsHeldOnceAndGoesBackToTheSystem)
{
   // Read in pieces, as a socket gives it: the body's buffer grows where it lies (never an
   // old and a new one at once), and once the message is gone its pages are unmapped.
   const std::string body(8000000, 'B');
   const std::string wire = sipRequest("huge", body);
   const std::size_t before = LargeBlock::liveBytes();
   // The peak is measured from here on, against the bytes that were live before the first piece.
   LargeBlock::resetPeak();
   for (std::size_t at = 0; at < wire.size(); at += 65536)
   {
      ASSERT_TRUE(feed(wire.substr(at, 65536)));
   }
   Received got = collect();
   ASSERT_EQ(1u, got.messages.size());
   const HeaderFieldValue& raw = got.messages[0]->getRawBody();
   ASSERT_EQ(body.size(), raw.getLength());
   EXPECT_EQ(body, bodyOf(*got.messages[0]));
   EXPECT_TRUE(LargeBlock::isTracked(raw.getBuffer()));
   // A buffer that grew by copying would hold the old and the new block together and pass this
   // bound of body size plus two 4096-byte pages.
   EXPECT_LE(LargeBlock::peakBytes() - before, body.size() + 2 * 4096)
      << "the body's bytes were held more than once while they came in";
   // Saved as a bare address: after the clear below, raw and the buffer are gone and at is probed,
   // not read through.
   const char* at = raw.getBuffer();
   got.messages.clear();
   EXPECT_EQ(before, LargeBlock::liveBytes());
   EXPECT_FALSE(anyPageMapped(at, body.size()));
}

// Joins the fixture with a parameter, so each RejectCase gets a new transport and connection from
// SetUp().
class StreamFramingRejectTest : public StreamFramingTest,
                                public ::testing::WithParamInterface<RejectCase>
{
};

TEST_P(StreamFramingRejectTest, ClosesTheConnection)
{
   const RejectCase& c = GetParam();
   // Sent in pieces of at most 4000 bytes so limits are crossed across reads too.
   bool open = true;
   // The loop ends as soon as the connection closes, since another send to it would fail inside
   // feed().
   for (size_t at = 0; at < c.bytes.size() && open; at += 4000)
   {
      open = feed(c.bytes.substr(at, 4000));
   }
   EXPECT_FALSE(open);
   Received got = collect();
   EXPECT_TRUE(got.messages.empty());
   // Exactly one notice, however many reads came before the refusal.
   EXPECT_EQ(1, got.terminated);
   EXPECT_EQ(0u, transport->getConnectionManager().size());
   // The peer sees the connection go away.
   char b;
   EXPECT_LE(::recv(peer, &b, 1, 0), 0);
}

std::string withContentLength(const std::string& value)
{
   std::string wire = sipRequest("cl");
   if (value.empty())
   {
      // An empty value removes the whole line, 17 characters and its CRLF, rather than leaving a
      // header without a value.
      wire.erase(wire.find("Content-Length: 0\r\n"), 19);
   }
   else
   {
      wire.replace(wire.find("Content-Length: 0"), 17, "Content-Length: " + value);
   }
   return wire;
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores. 250 added headers make 257, one above the limit; the last case has a
// header line that starts with its colon.
INSTANTIATE_TEST_SUITE_P(
   Limits, StreamFramingRejectTest,
   ::testing::Values(
      RejectCase{"TooManyHeaders", sipRequest("many", "", manyHeaders(256 - 7 + 1))},
      RejectCase{"HeaderLineTooLong",
                 sipRequest("long", "", "X-Big: " + std::string(12000, 'a') + "\r\n")},
      RejectCase{"HeaderNameTooLong", sipRequest("name", "", std::string(12000, 'N') + ": v\r\n")},
      RejectCase{"MissingContentLength", withContentLength("")},
      RejectCase{"MalformedContentLength", withContentLength("abc")},
      RejectCase{"ContentLengthAboveMaximum",
                 withContentLength(std::to_string(ConnectionBase::messageSizeMax + 1))},
      RejectCase{"ScannerSyntaxError", "OPTIONS sip:bob@127.0.0.1 SIP/2.0\r\n: novalue\r\n\r\n"}),
   [](const ::testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

TEST_F(StreamFramingTest, InvalidMessageIsDroppedButTheConnectionStays)
{
   // No Call-ID: fails the transport's basic check, answered statelessly, not passed up.
   std::string wire = sipRequest("bad");
   // Removes "Call-ID: bad" and its CRLF, 14 characters. Content-Length stays, so the end of the
   // bad message is still known and the good one behind it can be found.
   wire.erase(wire.find("Call-ID: bad\r\n"), 14);
   ASSERT_TRUE(feed(wire + sipRequest("good")));
   Received got = collect();
   ASSERT_EQ(1u, got.messages.size());
   EXPECT_EQ("good", callIdOf(*got.messages[0]));
}

TEST_F(StreamFramingTest, ReceivedMessageCarriesItsFlow)
{
   transport->setInterfaceName("rmnet0");
   ASSERT_TRUE(feed(sipRequest("flow")));
   Received got = collect();
   ASSERT_EQ(1u, got.messages.size());
   const SipMessage& msg = *got.messages[0];
   // Address, flow key and transport together let an answer go back over the very connection the
   // request came in on.
   EXPECT_EQ(connection->who(), msg.getSource());
   EXPECT_EQ(connection->getFlowKey(), msg.getSource().mFlowKey);
   EXPECT_EQ(transport.get(), msg.getSource().mTransport);
   EXPECT_EQ("rmnet0", msg.getInterfaceName());
   EXPECT_EQ(transport.get(), msg.getReceivedTransport());
   EXPECT_TRUE(msg.isExternal());
}

TEST_F(StreamFramingTest, PeerCloseFinalisesOnce)
{
   ::shutdown(peer, SHUT_WR);
   // The empty feed makes the connection read the end of the stream. It must close itself, report
   // that once and leave the connection manager.
   EXPECT_FALSE(feed(""));
   Received got = collect();
   EXPECT_EQ(1, got.terminated);
   EXPECT_EQ(0u, transport->getConnectionManager().size());
}

}  // namespace
