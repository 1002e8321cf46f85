// The bookkeeping of one outgoing and one incoming message: totals from the stream, chunks
// recorded and confirmed, reassembly in any order into memory or a file; and the MSRP URI
// comparison the session checks incoming paths with.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MsrpTestSupport.h"
#include "msrp/InSendRequest.h"
#include "msrp/MsrpSession.h"
#include "msrp/MsrpUtils.h"
#include "msrp/OutSendRequest.h"
#include "msrp/OutTransaction.h"
#include "tests/support/TempDir.h"

using namespace msrp;
using msrptest::ReadFile;

namespace {

// Builds one SEND chunk in memory, with no socket, in the state the reassembly tests need. The
// transaction id is a fixed "t", as these tests tell chunks apart by range alone. The caller owns
// the result.
std::unique_ptr<IncomingData> Chunk(const std::string& messageId, const std::string& range,
                                    const std::string& body, char flag) {
  auto d = std::make_unique<IncomingData>(MSRP_METHOD_SEND, "t", 0);
  d->AddHeader("Message-ID", messageId);
  // An empty range leaves the header out altogether instead of adding a blank one, which is what
  // the "no Byte-Range" case relies on.
  if (!range.empty()) d->AddHeader("Byte-Range", range);
  d->AddHeader("Content-Type", "text/plain");
  d->AppendContent(body.data(), static_cast<int>(body.size()));
  d->SetContinuationFlag(flag);
  // Has to come after every AddHeader, since it works on the headers collected so far.
  d->ParseRawHeaders();
  return d;
}

// A session that is never opened and has no owner to post to. It is there to give InSendRequest a
// receive file and an offset. The caller must delete it.
MsrpSession* NewSession(const std::string& receiveFile, int64_t offset) {
  return new MsrpSession("MSRP-test", MsrpAddress{"127.0.0.1", 0, "msrp://127.0.0.1:1/l;tcp"},
                         MsrpAddress{"127.0.0.1", 2, "msrp://127.0.0.1:2/r;tcp"}, true, 4, nullptr,
                         receiveFile, offset, "");
}

}  // namespace

TEST(OutSendRequest, TotalRunsFromStartToEnd) {
  // The total is min(end, size) - start and never drops below 0. An end of -1 means the end of the
  // content, and the end itself is exclusive: 1000 to 3000 gives 2000. An end of 9000 on 5000
  // bytes is cut to 5000, and a start of 6000 lies past the content and gives 0.
  struct Case {
    int size;
    int64_t start;
    int64_t end;
    int64_t total;
    char first;  // byte at the start position
  } cases[] = {
      {5000, 0, -1, 5000, '0'},   {5000, 1000, -1, 4000, '0'}, {5000, 1001, -1, 3999, '1'},
      {5000, 1000, 3000, 2000, '0'}, {5000, 0, 9000, 5000, '0'}, {5000, 6000, -1, 0, 0},
      {0, 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    std::string content;
    for (int i = 0; i < c.size; ++i) content += static_cast<char>('0' + i % 10);
    OutSendRequest request(nullptr, new std::stringstream(content), "text/plain", "m", c.start,
                           c.end);
    EXPECT_EQ(request.GetTotal(), c.total) << c.size << " from " << c.start << " to " << c.end;
    // Zero marks the cases with nothing left to read. For the others the constructor must already
    // have moved the stream to the start: byte 1001 of the repeating digits is '1'.
    if (c.first) {
      EXPECT_EQ(request.GetContent()->peek(), c.first);
    }
  }
  // A null stream is a valid request without a body, so it must not be dereferenced when the total
  // is worked out.
  OutSendRequest bodiless(nullptr, nullptr, "", "m", 0);
  EXPECT_EQ(bodiless.GetTotal(), 0);
}

TEST(OutSendRequest, ConfirmedIsTheFirstOffsetStillUnanswered) {
  OutSendRequest request(nullptr, new std::stringstream(std::string(10, 'a')), "text/plain", "m",
                         0);
  // Arguments after the request are the zero-based offset, the size and the flag: the three chunks
  // cover 0-4, 4-8 and 8-10 of the ten bytes.
  auto* a = new OutTransaction("ta", &request, 0, 4, '+');
  auto* b = new OutTransaction("tb", &request, 4, 4, '+');
  auto* c = new OutTransaction("tc", &request, 8, 2, '$');
  request.OnTransactionSent(a);
  request.OnTransactionSent(b);
  EXPECT_EQ(request.GetSent(), 8);
  // A retried chunk keeps its place and is not counted again.
  b->SetTransactionId("tb2");
  request.OnTransactionSent(b);
  EXPECT_EQ(request.GetSent(), 8);
  // The lookup follows the new id at once; an answer to the old one would no longer find the
  // chunk.
  EXPECT_EQ(request.GetTransaction("tb"), nullptr);
  EXPECT_EQ(request.GetTransaction("tb2"), b);

  // Confirmed moves only over an unbroken run of answers. "tb2" answers bytes 4-8 while 0-4 is
  // still open, so it stays at 0; an unknown id changes nothing; "ta" then closes the gap and it
  // jumps straight to 8.
  struct Step {
    const char* answered;
    bool found;
    int64_t confirmed;
  } steps[] = {{"tb2", true, 0}, {"nope", false, 0}, {"ta", true, 8}};
  for (const Step& s : steps) {
    EXPECT_EQ(request.OnTransactionCompleted(s.answered), s.found) << s.answered;
    EXPECT_EQ(request.GetConfirmed(), s.confirmed) << s.answered;
  }
  // Everything sent so far is confirmed, but 8 of 10 bytes is not the whole message.
  EXPECT_FALSE(request.IsComplete());
  request.OnTransactionSent(c);
  EXPECT_TRUE(request.OnTransactionCompleted("tc"));
  EXPECT_EQ(request.GetConfirmed(), 10);
  EXPECT_TRUE(request.IsComplete());
  EXPECT_EQ(request.GetTransactionCount(), 0u);
}

TEST(InSendRequest, ReassemblesInAnyOrder) {
  struct Piece {
    const char* range;
    const char* body;
    char flag;
    // Contiguous is the length of the run from the first byte; received counts distinct bytes,
    // gaps or not. With 1-4 and 9-10 in, they are 4 and 6, and 5-8 brings both to 10. Overlapping
    // 1-6 and 4-10 carry 13 bytes but count 10.
    int64_t contiguous;
    int64_t received;
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    int64_t total;
    std::string text;
  } cases[] = {
      {"in order",
       {{"1-4/10", "abcd", '+', 4, 4}, {"5-8/10", "efgh", '+', 8, 8}, {"9-10/10", "ij", '$', 10, 10}},
       10,
       "abcdefghij"},
      {"with a gap",
       {{"1-4/10", "abcd", '+', 4, 4}, {"9-10/10", "ij", '$', 4, 6}, {"5-8/10", "efgh", '+', 10, 10}},
       10,
       "abcdefghij"},
      {"reversed",
       {{"9-10/10", "ij", '$', 0, 2}, {"5-8/10", "efgh", '+', 0, 6}, {"1-4/10", "abcd", '+', 10, 10}},
       10,
       "abcdefghij"},
      // A chunk that came twice counts once.
      {"repeated",
       {{"1-4/10", "abcd", '+', 4, 4}, {"1-4/10", "abcd", '+', 4, 4}, {"5-10/10", "efghij", '$', 10, 10}},
       10,
       "abcdefghij"},
      {"overlapping",
       {{"1-6/10", "abcdef", '+', 6, 6}, {"4-10/10", "defghij", '$', 10, 10}},
       10,
       "abcdefghij"},
      // Total "*" is learned from the last chunk.
      {"total learned from $",
       {{"1-4/*", "abcd", '+', 4, 4}, {"5-8/*", "efgh", '+', 8, 8}, {"9-10/*", "ij", '$', 10, 10}},
       10,
       "abcdefghij"},
      {"no Byte-Range", {{"", "whole", '$', 5, 5}}, 5, "whole"},
  };
  for (const Case& c : cases) {
    // This chunk only creates the request; the loop adds the same piece again, and its bytes must
    // count once. Its flag is '+' even where the piece has '$', so the end of the message is
    // signalled only by the loop.
    std::unique_ptr<IncomingData> first = Chunk("m", c.pieces[0].range, c.pieces[0].body, '+');
    InSendRequest request(nullptr, first.get());
    for (const Piece& p : c.pieces) {
      // The chunk is destroyed at the end of this statement, so the request must have taken the
      // body by then.
      request.AddTransaction(Chunk("m", p.range, p.body, p.flag).get());
      EXPECT_EQ(request.GetContiguous(), p.contiguous) << c.name << " after " << p.range;
      EXPECT_EQ(request.GetReceived(), p.received) << c.name << " after " << p.range;
    }
    EXPECT_EQ(request.GetTotal(), c.total) << c.name;
    EXPECT_TRUE(request.IsComplete()) << c.name;
    EXPECT_EQ(request.GetText(), c.text) << c.name;
  }
}

TEST(InSendRequest, FileModeWritesFromTheReceiveOffset) {
  zeltest::TempDir dir;
  struct Case {
    const char* name;
    bool exists;
    int64_t offset;
    std::string expected;
  } cases[] = {
      {"resumed file", true, 6, "kept--abcdefghij"},
      {"new file", false, 0, "abcdefghij"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.path() + "/" + c.name;
    if (c.exists) std::ofstream(path, std::ios::binary) << "kept--XXXXXXXXXXXXX";
    // Declared before the request, and so destroyed after it: the request is given a bare pointer
    // to the session.
    std::unique_ptr<MsrpSession> session(NewSession(path, c.offset));
    std::unique_ptr<IncomingData> first = Chunk("m", "9-10/10", "ij", '$');
    InSendRequest request(session.get(), first.get());
    EXPECT_TRUE(request.IsFileMode());
    EXPECT_EQ(request.GetBase(), c.offset);
    // The tail comes first. Message byte n belongs at file position offset + n - 1, so "ij" goes
    // to 14 in the resumed file and to 8 in the new one, ahead of the bytes before it.
    request.AddTransaction(Chunk("m", "9-10/10", "ij", '$').get());
    request.AddTransaction(Chunk("m", "1-8/10", "abcdefgh", '+').get());
    EXPECT_TRUE(request.IsComplete());
    // In file mode the content goes to the file and no text is kept in memory.
    EXPECT_EQ(request.GetText(), "");
    // Closed before reading back, so that no written bytes are still waiting in a buffer.
    request.CloseContent();
    std::string written = ReadFile(path);
    // A resumed file keeps what lies past the message too.
    EXPECT_EQ(written.substr(0, c.expected.size()), c.expected) << c.name;
  }
}

TEST(MsrpUtils, MsrpUriComparison) {
  // Case is ignored in scheme, host and transport but counts in the session id. User part and
  // extra parameters are ignored, while a missing port does not match a given one. The last three
  // rows compare a URI with itself and still expect false: without a transport, an MSRP scheme or
  // a host it equals nothing.
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"msrp://127.0.0.1:7000/abc;tcp", "msrp://127.0.0.1:7000/abc;tcp", true},
      {"MSRP://Host.Example.COM:7000/abc;TCP", "msrp://host.example.com:7000/abc;tcp", true},
      {"msrp://alice@127.0.0.1:7000/abc;tcp", "msrp://127.0.0.1:7000/abc;tcp", true},
      {"msrp://[::1]:7000/abc;tcp", "msrp://[0:0:0:0:0:0:0:1]:7000/abc;tcp", true},
      {"msrp://%68ost:7000/abc;tcp", "msrp://host:7000/abc;tcp", true},
      {"msrp://127.0.0.1:7000/abc;tcp;extra=1", "msrp://127.0.0.1:7000/abc;tcp", true},
      {"msrp://127.0.0.1:7000/a/b=c;tcp", "msrp://127.0.0.1:7000/a/b=c;tcp", true},
      {"msrp://127.0.0.1:7000/abc;tcp", "msrp://127.0.0.1:7000/ABC;tcp", false},
      {"msrp://127.0.0.1:7000/abc;tcp", "msrps://127.0.0.1:7000/abc;tcp", false},
      {"msrp://127.0.0.1:7000/abc;tcp", "msrp://127.0.0.1:7001/abc;tcp", false},
      {"msrp://127.0.0.1:7000/abc;tcp", "msrp://127.0.0.1/abc;tcp", false},
      {"msrp://127.0.0.1:7000/abc;tcp", "msrp://127.0.0.2:7000/abc;tcp", false},
      {"msrp://127.0.0.1:7000/abc;tcp", "msrp://127.0.0.1:7000;tcp", false},
      {"msrp://127.0.0.1:7000/abc;tcp", "msrp://127.0.0.1:7000/abc;sctp", false},
      {"msrp://127.0.0.1:7000/abc", "msrp://127.0.0.1:7000/abc", false},
      {"sip:127.0.0.1:7000/abc;tcp", "sip:127.0.0.1:7000/abc;tcp", false},
      {"msrp://:7000/abc;tcp", "msrp://:7000/abc;tcp", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MsrpUtils::CompareMsrpUri(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    // Swapped, because most rows have the unusual form on one side only and the result must not
    // depend on the order.
    EXPECT_EQ(MsrpUtils::CompareMsrpUri(c.b, c.a), c.equal) << c.b << " vs " << c.a;
  }
  // Leading, trailing and repeated spaces must not produce empty entries.
  EXPECT_EQ(MsrpUtils::SplitPath("  msrp://a:1/x;tcp   msrp://b:2/y;tcp "),
            (std::vector<std::string>{"msrp://a:1/x;tcp", "msrp://b:2/y;tcp"}));
  EXPECT_TRUE(MsrpUtils::SplitPath("").empty());
}
