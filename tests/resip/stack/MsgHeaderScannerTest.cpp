/*
 * Checks how raw message bytes are cut into a start line and header values. A test copies wire
 * text into a buffer with spare bytes at its end, prepares a scanner for a SipMessage and scans,
 * whole or in two chunks, then compares the result code, the stopping place and the raw values.
 * Those values point into the buffer, so it has to stay alive and unresized while they are read.
 * Broken line structure ends a scan with SyntaxError, while a bad value within intact lines lets
 * it finish and marks the message invalid.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SipTestUtil.h"
#include "resip/stack/MsgHeaderScanner.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "resip/stack/AddressHeaders.h"

using resip::Data;
using resip::ExtensionHeader;
using resip::Headers;
using resip::MsgHeaderScanner;
using resip::SipMessage;
using siptest::crlf;

namespace
{

// Raw values of one known header, as the scanner handed them over.
std::vector<std::string> rawValues(const SipMessage& msg, Headers::Type type)
{
   std::vector<std::string> out;
   // An absent header gives a null list and comes back as an empty vector, so a caller cannot tell
   // it from a header line that gave no values.
   const resip::HeaderFieldValueList* list = msg.getRawHeader(type);
   if (list != nullptr)
   {
      for (const resip::HeaderFieldValue& v : *list)
      {
         // The length is passed along because a value can hold a NUL byte. A std::string must not
         // be built from a null pointer, so a missing buffer is replaced by "".
         out.emplace_back(v.getBuffer() != nullptr ? v.getBuffer() : "", v.getLength());
      }
   }
   return out;
}

struct Scan
{
   MsgHeaderScanner::ScanResult result;
   // Distance from the start of the buffer to the first byte the scanner did not take; after a
   // syntax error, to the offending byte.
   std::size_t unprocessedOffset;
};

// The caller supplies the buffer so that it outlives this call together with the values in msg.
Scan scanWhole(SipMessage& msg, std::vector<char>& buffer, const std::string& wire)
{
   buffer.assign(wire.begin(), wire.end());
   // The scanner places a sentinel past the end of the chunk, so the buffer needs this much room
   // beyond the wire. The length given to scanChunk() leaves the padding out.
   buffer.resize(wire.size() + MsgHeaderScanner::MaxNumCharsChunkOverflow, 0);
   MsgHeaderScanner scanner;
   scanner.prepareForMessage(&msg);
   char* unprocessed = nullptr;
   const auto result =
      scanner.scanChunk(buffer.data(), static_cast<unsigned int>(wire.size()), &unprocessed);
   return Scan{result, static_cast<std::size_t>(unprocessed - buffer.data())};
}

// The wire in two chunks cut at split, as a stream connection delivers them, the second
// starting with what the first left unprocessed: the result of the first and the second's
// scan. The message's values point into the two buffers. The second is not scanned when the
// first asks for nothing more.
struct SplitScan
{
   MsgHeaderScanner::ScanResult first;
   Scan second;
   std::size_t secondLength;
};

SplitScan scanSplit(SipMessage& msg, std::vector<char>& first, std::vector<char>& second,
                    const std::string& wire, std::size_t split)
{
   // One scanner serves both chunks and is prepared once, since it has to carry its state from the
   // first into the second.
   MsgHeaderScanner scanner;
   scanner.prepareForMessage(&msg);
   first.assign(wire.begin(), wire.begin() + static_cast<long>(split));
   first.resize(split + MsgHeaderScanner::MaxNumCharsChunkOverflow, 0);
   char* unprocessed = nullptr;
   SplitScan out{};
   out.first = scanner.scanChunk(first.data(), static_cast<unsigned int>(split), &unprocessed);
   if (out.first != MsgHeaderScanner::NeedMore) return out;
   // The carry-over ends at first.data() + split, the end of the delivered bytes. Going on to
   // first.end() would take the padding zeros into the message.
   second.assign(unprocessed, first.data() + split);
   second.insert(second.end(), wire.begin() + static_cast<long>(split), wire.end());
   out.secondLength = second.size();
   second.resize(out.secondLength + MsgHeaderScanner::MaxNumCharsChunkOverflow, 0);
   out.second.result = scanner.scanChunk(second.data(),
                                         static_cast<unsigned int>(out.secondLength), &unprocessed);
   out.second.unprocessedOffset = static_cast<std::size_t>(unprocessed - second.data());
   return out;
}

// Written with a bare LF; crlf() turns it into the CR LF that the scanner demands.
const char* const kHead = "INVITE sip:bob@example.com SIP/2.0\n";

struct ValueCase
{
   const char* name;
   const char* headerLines;  // after the start line
   Headers::Type type;
   std::vector<std::string> values;
};

class ScannerValues : public ::testing::TestWithParam<ValueCase>
{
};

TEST_P(ScannerValues, SplitsValuesAsTheHeaderTypeSays)
{
   const ValueCase& c = GetParam();
   // The added newline makes the empty line that ends the headers; without it the scan would ask
   // for more.
   const std::string wire = crlf(std::string(kHead) + c.headerLines + "\n");
   SipMessage msg;
   std::vector<char> buffer;
   const Scan scan = scanWhole(msg, buffer, wire);
   ASSERT_EQ(MsgHeaderScanner::HeadersComplete, scan.result);
   EXPECT_EQ(wire.size(), scan.unprocessedOffset);
   EXPECT_EQ(c.values, rawValues(msg, c.type));
}

// A comma separates values in Via and Contact but not in Subject, and one inside quotes or angle
// brackets separates nothing. A backslash keeps the next quote from closing the string. A folded
// line leaves its CR LF in the value. An empty Max-Forwards gives one empty value, an empty Route
// gives none, and two Route lines add up to one list.
INSTANTIATE_TEST_SUITE_P(
   Values, ScannerValues,
   ::testing::Values(
      ValueCase{"TwoViasOneLine",
                "Via: SIP/2.0/UDP a.example.com;branch=z9hG4bK1, SIP/2.0/UDP b.example.com\n",
                Headers::Via,
                {"SIP/2.0/UDP a.example.com;branch=z9hG4bK1", "SIP/2.0/UDP b.example.com"}},
      ValueCase{"SubjectKeepsComma", "Subject: hello, world\n", Headers::Subject,
                {"hello, world"}},
      ValueCase{"QuotedDisplayNameComma", "To: \"Bob, Jr\" <sip:bob@example.com>\n",
                Headers::To, {"\"Bob, Jr\" <sip:bob@example.com>"}},
      ValueCase{"CommaInsideBrackets",
                "Contact: <sip:a@example.com;x=a,b>, <sip:c@example.com>\n", Headers::Contact,
                {"<sip:a@example.com;x=a,b>", "<sip:c@example.com>"}},
      ValueCase{"EscapedQuote", "To: \"a\\\",b\" <sip:a@example.com>\n", Headers::To,
                {"\"a\\\",b\" <sip:a@example.com>"}},
      ValueCase{"FoldedSubjectKeepsLineBreak", "Subject: first\n  second\n", Headers::Subject,
                {"first\r\n  second"}},
      ValueCase{"FoldedBracket", "Contact: <sip:a@example.com\n ;lr>\n", Headers::Contact,
                {"<sip:a@example.com\r\n ;lr>"}},
      ValueCase{"TrailingBlanksBelongToValue", "Subject: hi  \n", Headers::Subject, {"hi  "}},
      ValueCase{"BlankBeforeColon", "Subject  : hi\n", Headers::Subject, {"hi"}},
      ValueCase{"CompactName", "v: SIP/2.0/TCP h;branch=z9hG4bKx\n", Headers::Via,
                {"SIP/2.0/TCP h;branch=z9hG4bKx"}},
      ValueCase{"EmptySingleValue", "Max-Forwards:\nSubject: x\n", Headers::MaxForwards, {""}},
      ValueCase{"EmptyListValue", "Route:\nSubject: x\n", Headers::Route, {}},
      ValueCase{"TwoLinesOneList",
                "Route: <sip:p1.example.com;lr>\nRoute: <sip:p2.example.com;lr>\n",
                Headers::Route, {"<sip:p1.example.com;lr>", "<sip:p2.example.com;lr>"}}),
   [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST(MsgHeaderScanner, NulByteInsideValueIsKept)
{
   // The length is given because a plain conversion from the literal would stop at the NUL: 9
   // bytes of "Subject: ", 3 of value and 2 newlines make 14.
   const std::string wire = crlf(std::string(kHead) + std::string("Subject: a\0b\n\n", 14));
   SipMessage msg;
   std::vector<char> buffer;
   ASSERT_EQ(MsgHeaderScanner::HeadersComplete, scanWhole(msg, buffer, wire).result);
   EXPECT_EQ(std::vector<std::string>{std::string("a\0b", 3)},
             rawValues(msg, Headers::Subject));
}

TEST(MsgHeaderScanner, EmptyExtensionLineMakesEntryWithoutValue)
{
   const std::string wire = crlf(std::string(kHead) + "X-Empty:\n\n");
   SipMessage msg;
   std::vector<char> buffer;
   ASSERT_EQ(MsgHeaderScanner::HeadersComplete, scanWhole(msg, buffer, wire).result);
   // Extension names match without regard to case. The empty line still makes the header exist,
   // with no values in its list.
   ASSERT_TRUE(msg.exists(ExtensionHeader("x-empty")));
   EXPECT_TRUE(msg.header(ExtensionHeader("X-Empty")).empty());
}

struct ErrorCase
{
   const char* name;
   std::string wire;      // exactly as on the wire
   std::size_t errorAt;   // offset of the offending character
};

class ScannerErrors : public ::testing::TestWithParam<ErrorCase>
{
};

// What breaks the lines of a message: it cannot be cut into header lines, so a stream
// connection carrying it is closed.
TEST_P(ScannerErrors, StopsAtOffendingCharacter)
{
   const ErrorCase& c = GetParam();
   SipMessage msg;
   std::vector<char> buffer;
   const Scan scan = scanWhole(msg, buffer, c.wire);
   EXPECT_EQ(MsgHeaderScanner::SyntaxError, scan.result);
   EXPECT_EQ(c.errorAt, scan.unprocessedOffset);
}

const std::string kStart = "INVITE sip:b@h SIP/2.0\r\n";  // 24 bytes

// Offsets count from the start of the wire, so 24 is the first byte after the start line. In
// BareLfInHeader "Subject: x" takes 10 bytes, which puts the LF at 24 + 10. A lone CR is reported
// at the byte after it, where the LF was due, hence 11 in CrWithoutLf. In BlankInsideName the
// blank at 3 could still precede a colon, so the "j" at 4 is the error. The two unclosed cases at
// the end fail because their next line does not start with a header name.
INSTANTIATE_TEST_SUITE_P(
   Errors, ScannerErrors,
   ::testing::Values(
      ErrorCase{"BareLfAtLineEnd", "INVITE sip:b@h SIP/2.0\nVia: x\r\n\r\n", 22},
      ErrorCase{"BareLfInHeader", kStart + "Subject: x\n\r\n", 24 + 10},
      ErrorCase{"BareLfBeforeStart", "\nINVITE sip:b@h SIP/2.0\r\n\r\n", 0},
      ErrorCase{"BareLfInsideQuote", kStart + "To: \"bob\n\r\n\r\n", 24 + 8},
      ErrorCase{"BareLfAfterEscape", kStart + "To: \"bob\\\n\r\n\r\n", 24 + 9},
      ErrorCase{"BareLfInsideAngle", kStart + "Contact: <sip:b@h\n\r\n\r\n", 24 + 17},
      ErrorCase{"BlankInsideName", kStart + "Sub ject: x\r\n\r\n", 24 + 4},
      ErrorCase{"LineStartsWithColon", kStart + ": x\r\n\r\n", 24},
      ErrorCase{"BlankAfterStartLine", kStart + " Via: x\r\n\r\n", 24},
      ErrorCase{"CrWithoutLf", kStart + "Subject: x\rY: z\r\n\r\n", 24 + 11},
      ErrorCase{"CrWithoutLfInsideAngle", kStart + "Contact: <a\rY: z\r\n\r\n", 24 + 12},
      ErrorCase{"NoHeaderLineAfterUnclosedQuote", kStart + "To: \"bob\r\n<sip:b@h>\r\n\r\n",
                24 + 10},
      ErrorCase{"NoHeaderLineAfterUnclosedAngle", kStart + "Contact: <sip:b@h\r\n:x\r\n\r\n",
                24 + 19}),
   [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

struct BadValueCase
{
   const char* name;
   std::string headerLines;   // after the start line, each ended by CR LF
   Headers::Type type;
   std::vector<std::string> values;  // of that header
   // The reason of the whole message, which can name headers other than the one in type.
   const char* reason;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name; its default for
// such a struct is a dump of the bytes.
void PrintTo(const BadValueCase& c, std::ostream* os) { *os << c.name; }

class ScannerBadValues : public ::testing::TestWithParam<BadValueCase>
{
};

// A bad value inside intact lines: the headers complete, the value ends with its line, the
// lines after it are scanned as usual and the message carries the reason it is answered with.
TEST_P(ScannerBadValues, EndsTheValueWithItsLineAndMarksTheMessage)
{
   const BadValueCase& c = GetParam();
   // The Subject line after the bad one shows that scanning goes on, and the 4 bytes of "body"
   // show that it stops right after the empty line.
   const std::string wire = kStart + c.headerLines + "Subject: after\r\n\r\nbody";
   SipMessage msg;
   std::vector<char> buffer;
   const Scan scan = scanWhole(msg, buffer, wire);
   ASSERT_EQ(MsgHeaderScanner::HeadersComplete, scan.result);
   EXPECT_EQ(wire.size() - 4, scan.unprocessedOffset);
   EXPECT_EQ(c.values, rawValues(msg, c.type));
   EXPECT_EQ(std::vector<std::string>{"after"}, rawValues(msg, Headers::Subject));
   ASSERT_TRUE(msg.isInvalid());
   EXPECT_EQ(Data(c.reason), *msg.getReason());
}

// A faulty value is kept up to the end of its line, and a value before it stays, as in
// UnclosedInSecondValue. A folded line continues the value, and a backslash before CR LF does not
// escape the line end. Empty items between commas are dropped but reported: "a,,b,,c" and ",d"
// give a, b, c, d and one reason. Reasons are joined by commas in the order they first occur, so
// two bad Contact lines around a bad To give two entries, not three.
INSTANTIATE_TEST_SUITE_P(
   BadValues, ScannerBadValues,
   ::testing::Values(
      BadValueCase{"UnclosedAngleInPAssertedIdentity", "P-Asserted-Identity: garbage <<\r\n",
                   Headers::PAssertedIdentity, {"garbage <<"},
                   "Unclosed angle bracket in P-Asserted-Identity"},
      BadValueCase{"UnclosedQuoteInPAssertedIdentity",
                   "P-Asserted-Identity: \"garbage <sip:a@h>\r\n", Headers::PAssertedIdentity,
                   {"\"garbage <sip:a@h>"}, "Unclosed quote in P-Asserted-Identity"},
      BadValueCase{"UnclosedAngleInContact", "Contact: <sip:b@h\r\n", Headers::Contact,
                   {"<sip:b@h"}, "Unclosed angle bracket in Contact"},
      BadValueCase{"UnclosedQuoteInTo", "To: \"bob <sip:b@h>\r\n", Headers::To,
                   {"\"bob <sip:b@h>"}, "Unclosed quote in To"},
      BadValueCase{"UnclosedInSecondValue", "Contact: <sip:a@h>, \"b <sip:b@h>\r\n",
                   Headers::Contact, {"<sip:a@h>", "\"b <sip:b@h>"}, "Unclosed quote in Contact"},
      BadValueCase{"UnclosedAcrossFoldedLines", "Contact: <sip:a@h\r\n ;lr\r\n",
                   Headers::Contact, {"<sip:a@h\r\n ;lr"}, "Unclosed angle bracket in Contact"},
      BadValueCase{"EscapeBeforeLineEnd", "To: \"bob\\\r\n", Headers::To, {"\"bob\\"},
                   "Unclosed quote in To"},
      BadValueCase{"DoubleCommaInVia", "Via: SIP/2.0/UDP a,,SIP/2.0/UDP b\r\n", Headers::Via,
                   {"SIP/2.0/UDP a", "SIP/2.0/UDP b"}, "Empty value in Via"},
      BadValueCase{"CommaAfterColon", "Via: ,SIP/2.0/UDP a\r\n", Headers::Via,
                   {"SIP/2.0/UDP a"}, "Empty value in Via"},
      BadValueCase{"ReasonGivenOnce", "Supported: a,,b,,c\r\nSupported: ,d\r\n",
                   Headers::Supported, {"a", "b", "c", "d"}, "Empty value in Supported"},
      BadValueCase{"EachReasonOnce",
                   "Contact: <a\r\nTo: \"b\r\nContact: <c\r\n"
                   "Max-Forwards: 1\r\nMax-Forwards: 2\r\n",
                   Headers::Contact, {"<a", "<c"},
                   "Unclosed angle bracket in Contact,Unclosed quote in To,"
                   "Multiple values in single-value header Max-Forwards"}),
   [](const ::testing::TestParamInfo<BadValueCase>& info) { return std::string(info.param.name); });

// The same bad values cut at every byte, as a stream connection delivers them.
TEST(MsgHeaderScanner, BadValueCutAtAnyByteIsMarkedTheSame)
{
   const std::string wire =
      kStart + "P-Asserted-Identity: garbage <<\r\nContact: \"a\r\nVia: x,,y\r\n\r\n";
   // The loop stops short of the full length, so the second chunk has at least the last LF and the
   // first cannot complete the headers.
   for (std::size_t split = 1; split < wire.size(); ++split)
   {
      SCOPED_TRACE(split);
      SipMessage msg;
      std::vector<char> first;
      std::vector<char> second;
      const SplitScan scan = scanSplit(msg, first, second, wire, split);
      ASSERT_EQ(MsgHeaderScanner::NeedMore, scan.first);
      ASSERT_EQ(MsgHeaderScanner::HeadersComplete, scan.second.result);
      ASSERT_TRUE(msg.isInvalid());
      // A value cut in two must not add its reason twice, and the order of the reasons must not
      // depend on the cut.
      EXPECT_EQ(Data("Unclosed angle bracket in P-Asserted-Identity,Unclosed quote in "
                     "Contact,Empty value in Via"),
                *msg.getReason());
   }
}

TEST(MsgHeaderScanner, QuoteInNonListHeaderIsHarmless)
{
   // An open quote in Subject does not reach past the line: the value ends there and keeps the
   // quote as plain text.
   const std::string wire = crlf(std::string(kHead) + "Subject: \"open\nFrom: <sip:a@h>\n\n");
   SipMessage msg;
   std::vector<char> buffer;
   ASSERT_EQ(MsgHeaderScanner::HeadersComplete, scanWhole(msg, buffer, wire).result);
   EXPECT_EQ(std::vector<std::string>{"\"open"}, rawValues(msg, Headers::Subject));
}

TEST(MsgHeaderScanner, EmptyLinesBeforeStartLineAreSkipped)
{
   // Two empty CR LF lines come before the start line and are passed over; a bare LF in that place
   // is an error, as BareLfBeforeStart shows.
   const std::string wire = crlf("\n\nOPTIONS sip:h SIP/2.0\nSubject: x\n\n");
   SipMessage msg;
   std::vector<char> buffer;
   ASSERT_EQ(MsgHeaderScanner::HeadersComplete, scanWhole(msg, buffer, wire).result);
   EXPECT_TRUE(msg.isRequest());
   EXPECT_EQ(resip::OPTIONS, msg.method());
}

TEST(MsgHeaderScanner, HeadersWithoutEmptyLineNeedMore)
{
   // The Subject line is ended, but the next byte could be a blank that folds it or the start of
   // another header, so the scan cannot finish.
   const std::string wire = crlf(std::string(kHead) + "Subject: x\n");
   SipMessage msg;
   std::vector<char> buffer;
   EXPECT_EQ(MsgHeaderScanner::NeedMore, scanWhole(msg, buffer, wire).result);
}

TEST(MsgHeaderScanner, SentinelByteIsRestored)
{
   std::string wire = crlf(std::string(kHead) + "Subject: x\n\n");
   std::vector<char> buffer(wire.begin(), wire.end());
   buffer.push_back('Z');
   SipMessage msg;
   MsgHeaderScanner scanner;
   scanner.prepareForMessage(&msg);
   char* unprocessed = nullptr;
   // Three wire bytes and the 'Z' lie past the end of this chunk, where the sentinel goes. They
   // are real data that a later scan would read, so a byte that was overwritten has to be put
   // back.
   scanner.scanChunk(buffer.data(), static_cast<unsigned int>(wire.size() - 3), &unprocessed);
   EXPECT_EQ('Z', buffer.back());
   EXPECT_EQ(wire[wire.size() - 3], buffer[wire.size() - 3]);
}

TEST(MsgHeaderScanner, AllocateBufferPadsWithZeros)
{
   std::unique_ptr<char[]> buffer(MsgHeaderScanner::allocateBuffer(3));
   // The check begins after the 3 requested bytes, whose content is left open; the padding behind
   // them has to be zero.
   for (int i = 3; i < 3 + MsgHeaderScanner::MaxNumCharsChunkOverflow; ++i)
   {
      EXPECT_EQ(0, buffer[i]);
   }
}

// Feeds the text in two chunks split at every position, as a stream connection would, and
// compares with the one-chunk result.
TEST(MsgHeaderScanner, SplitAtAnyByteGivesSameValues)
{
   // The text gathers places where a cut is hard to handle: between CR and LF, before a folded
   // line, inside quotes and brackets, after a comma and in an empty value.
   const std::string wire = crlf(
      "INVITE sip:bob@example.com SIP/2.0\n"
      "Via: SIP/2.0/UDP a.example.com;branch=z9hG4bK1, SIP/2.0/TCP b\n"
      "To: \"Bob, Jr\" <sip:bob@example.com>\n"
      "Subject: first\n second\n"
      "Contact: <sip:a@h;x=a,b>, <sip:c@h>\n"
      "X-Ext: a, b\n"
      "Max-Forwards:\n"
      "\n");
   SipMessage whole;
   std::vector<char> wholeBuffer;
   ASSERT_EQ(MsgHeaderScanner::HeadersComplete, scanWhole(whole, wholeBuffer, wire).result);

   const Headers::Type types[] = {Headers::Via, Headers::To, Headers::Subject, Headers::Contact,
                                  Headers::MaxForwards};
   for (std::size_t split = 1; split < wire.size(); ++split)
   {
      SipMessage msg;
      std::vector<char> first;
      std::vector<char> second;
      const SplitScan scan = scanSplit(msg, first, second, wire, split);
      ASSERT_EQ(MsgHeaderScanner::NeedMore, scan.first) << split;
      ASSERT_EQ(MsgHeaderScanner::HeadersComplete, scan.second.result) << split;
      EXPECT_EQ(scan.secondLength, scan.second.unprocessedOffset);
      for (Headers::Type t : types)
      {
         EXPECT_EQ(rawValues(whole, t), rawValues(msg, t)) << "split " << split << " type " << t;
      }
      ASSERT_TRUE(msg.exists(ExtensionHeader("X-Ext")));
      // An extension header is not split at commas, so "a, b" stays one value wherever the cut
      // falls.
      EXPECT_EQ("a, b", msg.header(ExtensionHeader("X-Ext")).front().value()) << split;
      EXPECT_EQ("INVITE sip:bob@example.com SIP/2.0",
                Data::from(msg.header(resip::h_RequestLine)));
   }
}

}  // namespace
