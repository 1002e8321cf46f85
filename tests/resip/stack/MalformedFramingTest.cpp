/*
 * Feeds broken SIP messages to the parser and checks that each is refused, repaired or accepted as
 * expected. A table of named cases drives one parameterized test, which also writes each framed
 * message out and parses it again to show that the written form is stable. Single tests cover a
 * first line that is no start line and a NUL inside one. The last test runs truncated and randomly
 * changed sample messages through parsing, encoding and cloning, where the library's own
 * exceptions are tolerated.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "SipTestUtil.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/BaseException.h"
#include "rutil/ParseException.h"
#include "rutil/ParseException.h"
#include "tests/support/TempDir.h"

using resip::Data;
using resip::SipMessage;
using siptest::crlf;
using siptest::encoded;
using siptest::parse;

namespace
{

// Lines end in a bare LF here and crlf() turns them into CR LF. The blank line that ends the
// headers is left out, so that each case can append its own headers first.
const std::string kHeaders = "OPTIONS sip:bob@h SIP/2.0\n"
                             "Via: SIP/2.0/UDP h;branch=z9hG4bK1\n"
                             "To: <sip:bob@h>\n"
                             "From: <sip:a@h>;tag=1\n"
                             "Call-ID: c1\n"
                             "CSeq: 1 OPTIONS\n";

enum class Outcome
{
   Rejected,  // make gives null
   Repaired,  // framed, marked invalid with the reason
   Accepted   // framed and valid
};

struct MalformedCase
{
   const char* name;
   std::string wire;
   Outcome outcome;
   const char* reason;            // for Repaired
   const char* contentLength;     // Content-Length written back; null: not checked
   std::string body;              // body kept
};

// GoogleTest prints parameters through this overload, so a failure shows the case's name instead
// of a dump of the struct.
void PrintTo(const MalformedCase& c, std::ostream* os)
{
   *os << c.name;
}

class MalformedFraming : public ::testing::TestWithParam<MalformedCase>
{
};

TEST_P(MalformedFraming, RejectedOrRepairedNeverCrashes)
{
   const MalformedCase& c = GetParam();
   auto msg = parse(c.wire);
   if (c.outcome == Outcome::Rejected)
   {
      EXPECT_EQ(nullptr, msg);
      return;
   }
   ASSERT_NE(nullptr, msg);
   if (c.outcome == Outcome::Repaired)
   {
      ASSERT_TRUE(msg->isInvalid());
      // The reason pointer is read only for Repaired cases, the other rows leave it null.
      EXPECT_EQ(c.reason, *msg->getReason());
   }
   else
   {
      EXPECT_FALSE(msg->isInvalid());
   }
   // An empty body may have a null buffer, which std::string must not be given. Passing the length
   // keeps NUL bytes inside a body in the comparison.
   EXPECT_EQ(c.body, std::string(msg->getRawBody().getBuffer() != nullptr
                                    ? msg->getRawBody().getBuffer()
                                    : "",
                                 msg->getRawBody().getLength()));
   const std::string out = encoded(*msg);
   if (c.contentLength != nullptr)
   {
      // The pattern runs on to the blank line, so Content-Length must also be the last header
      // written. For a claimed 100 with the body "short", the corrected 5 is expected here.
      EXPECT_NE(std::string::npos,
                out.find(std::string("\r\nContent-Length: ") + c.contentLength + "\r\n\r\n"));
   }
   // The written form frames again, to the same bytes.
   auto again = parse(out);
   ASSERT_NE(nullptr, again);
   EXPECT_EQ(out, encoded(*again));
}

// Gives n letters, repeating the alphabet, to make a header line of any wanted length.
std::string big(std::size_t n)
{
   std::string s;
   for (std::size_t i = 0; i < n; ++i)
   {
      s += static_cast<char>('a' + i % 26);
   }
   return s;
}

// Too large or unreadable lengths are replaced by the size of the body received, while a smaller
// one is obeyed: 2 with "body" keeps "bo" and the message stays valid. Strings containing a NUL
// are built with an explicit length, because a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
   Framing, MalformedFraming,
   ::testing::Values(
      MalformedCase{"TwoSingleValueHeaders", crlf(kHeaders + "Call-ID: c2\nContent-Length: 0\n\n"),
                    Outcome::Repaired, "Multiple values in single-value header Call-ID", "0",
                    ""},
      MalformedCase{"ContentLengthLargerThanDatagram",
                    crlf(kHeaders + "Content-Length: 100\n\n") + "short", Outcome::Repaired,
                    "Bad Content-Length (larger than datagram)", "5", "short"},
      MalformedCase{"ContentLengthNonNumeric",
                    crlf(kHeaders + "Content-Length: ten\n\n") + "0123456789",
                    Outcome::Repaired, "Malformed Content-Length", "10", "0123456789"},
      MalformedCase{"ContentLengthNegative", crlf(kHeaders + "Content-Length: -4\n\n") + "body",
                    Outcome::Repaired, "Malformed Content-Length", "4", "body"},
      MalformedCase{"ContentLengthSmallerThanDatagram",
                    crlf(kHeaders + "Content-Length: 2\n\n") + "body", Outcome::Accepted,
                    nullptr, "2", "bo"},
      MalformedCase{"BareLfLineEnds", kHeaders + "Content-Length: 0\n\n", Outcome::Rejected,
                    nullptr, nullptr, ""},
      MalformedCase{"BareLfOnOneLine",
                    crlf(kHeaders) + "Subject: x\n" + crlf("Content-Length: 0\n\n"),
                    Outcome::Rejected, nullptr, nullptr, ""},
      MalformedCase{"OnlyEmptyLines", "\r\n\r\n\r\n", Outcome::Rejected, nullptr, nullptr, ""},
      MalformedCase{"HeadersNeverEnd", crlf(kHeaders), Outcome::Rejected, nullptr, nullptr, ""},
      MalformedCase{"NulInHeaderName", crlf(kHeaders) + std::string("Sub\0ject: x\r\n\r\n", 16),
                    Outcome::Rejected, nullptr, nullptr, ""},
      MalformedCase{"NulInValueKept",
                    crlf(kHeaders) + std::string("Subject: a\0b\r\nContent-Length: 0\r\n\r\n", 36),
                    Outcome::Accepted, nullptr, "0", ""},
      MalformedCase{"NulInBodyKept",
                    crlf(kHeaders + "Content-Length: 3\n\n") + std::string("a\0b", 3),
                    Outcome::Accepted, nullptr, "3", std::string("a\0b", 3)},
      MalformedCase{"OverlongHeaderLine",
                    crlf(kHeaders + "Subject: " + big(100000) + "\nContent-Length: 0\n\n"),
                    Outcome::Accepted, nullptr, "0", ""},
      MalformedCase{"ManyHeaderLines",
                    [] {
                       std::string s = kHeaders;
                       // This adds 4000 lines: 2000 Route values for one header, and 50 unknown
                       // names that come back 40 times each.
                       for (int i = 0; i < 2000; ++i)
                       {
                          s += "Route: <sip:p" + std::to_string(i) + ".example.com;lr>\n";
                          s += "X-H" + std::to_string(i % 50) + ": v\n";
                       }
                       return crlf(s + "Content-Length: 0\n\n");
                    }(),
                    Outcome::Accepted, nullptr, "0", ""}),
   [](const ::testing::TestParamInfo<MalformedCase>& info) {
      // The name becomes the suffix of the test's name, so it must be unique in the table and use
      // only letters and digits.
      return std::string(info.param.name);
   });

TEST(MalformedFraming, MissingStartLineFailsOnlyWhenRead)
{
   // The first line is taken as the start line whatever it holds; framing checks no value.
   const std::string wire = crlf("Via: SIP/2.0/UDP h;branch=z9hG4bK1\nCSeq: 1 OPTIONS\n\n");
   auto msg = parse(wire);
   ASSERT_NE(nullptr, msg);
   EXPECT_TRUE(msg->isRequest());
   // The only Via line was consumed as the start line, so no Via header is left.
   EXPECT_FALSE(msg->exists(resip::h_Vias));
   EXPECT_EQ(resip::UNKNOWN, msg->method());
   // The unreadable start line is written back as received, and only a Content-Length is added.
   EXPECT_EQ(crlf("Via: SIP/2.0/UDP h;branch=z9hG4bK1\nCSeq: 1 OPTIONS\nContent-Length: 0\n\n"),
             encoded(*msg));
   // The start line failed to read: the summary, which reads it, fails each time as well.
   for (int pass = 0; pass < 2; ++pass)
   {
      std::ostringstream brief;
      EXPECT_THROW(msg->encodeBrief(brief), resip::ParseException);
      EXPECT_THROW(msg->checkBrief(), resip::ParseException);
   }
   // Failed reads must not leave a half-read method behind.
   EXPECT_EQ(resip::UNKNOWN, msg->method());
}

TEST(MalformedFraming, NulInStartLineStaysThere)
{
   auto msg = parse(std::string("OPTIONS sip:b\0b@h SIP/2.0\r\nCSeq: 1 OPTIONS\r\n\r\n", 46));
   ASSERT_NE(nullptr, msg);
   // The 27 bytes are the 25 of the start line, with the NUL at index 13, and its CR LF. A copy
   // that stopped at the NUL would be shorter.
   EXPECT_EQ(std::string("OPTIONS sip:b\0b@h SIP/2.0\r\n", 27), encoded(*msg).substr(0, 27));
}

// Every prefix and many random byte changes of the corpus: any outcome but a crash, and
// whatever frames also reads and writes without failing in an unexpected way.
TEST(MalformedFraming, TruncatedAndMutatedCorpusNeverCrashes)
{
   const char* files[] = {"invite_sdp.sip", "register.sip", "r401.sip", "multivalue.sip",
                          "folded.sip", "ipv6.sip", "refer.sip"};
   // The fixed seed makes each run repeat the same changes. One generator serves all files, so
   // adding or reordering files changes the mutations of those that follow.
   std::mt19937 rng(12345);
   auto exercise = [](const std::string& wire) {
      std::unique_ptr<SipMessage> msg(SipMessage::make(Data(wire.data(), wire.size()), true));
      if (msg == nullptr)
      {
         return;
      }
      // The output is never looked at; writing it just forces the encoding code to run.
      std::ostringstream sink;
      try
      {
         // This first round works on values not yet parsed. It has its own try block, so that a
         // failure here, such as an unreadable start line, does not skip the second round.
         msg->encode(sink);
         msg->encodeBrief(sink);
         msg->getTransactionId();
      }
      catch (const resip::BaseException&)
      {
      }
      try
      {
         // Once everything is parsed, encoding and cloning start from a different state than in
         // the first round. An exception of a type other than BaseException would escape and fail
         // the test.
         msg->parseAllHeaders();
         msg->encode(sink);
         std::unique_ptr<SipMessage> copy(msg->clone());
         copy->encode(sink);
      }
      catch (const resip::BaseException&)
      {
      }
   };
   // These are characters with a meaning in SIP syntax, so they reach more parser branches than
   // random bytes would. The array has no terminator, so sizeof gives exactly the number of
   // choices.
   const char specials[] = {'\r', '\n', '\0', ',', '"', '<', '>', ':', ' ', '\\', ';', '@', '?'};
   for (const char* file : files)
   {
      const std::string wire = zeltest::ReadTestData(std::string("sip/") + file);
      // Prefix lengths go up in steps of three from zero, so the complete file is among them only
      // if its size is a multiple of three.
      for (std::size_t n = 0; n <= wire.size(); n += 3)
      {
         exercise(wire.substr(0, n));
      }
      for (int i = 0; i < 300; ++i)
      {
         std::string mutated = wire;
         // Each round starts from the unchanged file and makes one to four edits, which may hit
         // the same position twice.
         const int edits = 1 + static_cast<int>(rng() % 4);
         for (int e = 0; e < edits; ++e)
         {
            // The sample file must not be empty, since the remainder by its size would then divide
            // by zero.
            const std::size_t at = rng() % mutated.size();
            // About half of the edits take a special character, the rest any byte value.
            mutated[at] = rng() % 2 == 0 ? specials[rng() % sizeof(specials)]
                                         : static_cast<char>(rng() % 256);
         }
         exercise(mutated);
      }
   }
}

}  // namespace
