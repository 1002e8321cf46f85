/*
 * Checks the cursor-based text parser: number readers, forward and backward skips, extraction
 * between a mark and the cursor, and the exceptions raised on bad input. The usual pattern is to
 * save position() as a mark, move the cursor with a skip, then take the text between the two with
 * data() or dataUnescaped(). Readers and exact skips throw when the input does not fit, whereas
 * searches for a character or string stop at the end. Failing cases mostly go through one helper
 * that turns the exception into its message.
 */
#include <gtest/gtest.h>

#include <bitset>
#include <functional>
#include <sstream>
#include <string>

#include "rutil/ParseBuffer.h"
#include "rutil/ParseException.h"

using resip::Data;
using resip::ParseBuffer;
using resip::ParseException;

namespace {

// Runs `op` on a buffer over `text` and returns the failure message ("" when none).
std::string failureOf(const Data& text, const std::function<void(ParseBuffer&)>& op) {
  // The fixed context is compared in the handler, so a failure provoked through this helper also
  // shows that the buffer's context reaches the exception.
  ParseBuffer pb(text, "Ctx");
  try {
    op(pb);
  } catch (const ParseException& e) {
    EXPECT_EQ(e.getContext(), "Ctx");
    return e.getMessage().c_str();
  }
  return "";
}

TEST(ParseBufferReaders, EachReaderFailsAtEndOfInput) {
  const struct {
    const char* name;
    std::function<void(ParseBuffer&)> op;
  } readers[] = {
      {"integer", [](ParseBuffer& pb) { pb.integer(); }},
      {"uInt32", [](ParseBuffer& pb) { pb.uInt32(); }},
      {"uInt64", [](ParseBuffer& pb) { pb.uInt64(); }},
      {"qVal", [](ParseBuffer& pb) { pb.qVal(); }},
      {"skipChar", [](ParseBuffer& pb) { pb.skipChar(); }},
      {"skipChar(c)", [](ParseBuffer& pb) { pb.skipChar('x'); }},
      {"skipChars", [](ParseBuffer& pb) { pb.skipChars("ab"); }},
      {"skipN", [](ParseBuffer& pb) { pb.skipN(1); }},
      {"skipToEndQuote", [](ParseBuffer& pb) { pb.skipToEndQuote(); }},
      {"deref", [](ParseBuffer& pb) { (void)*pb.position(); }},
      {"assertNotEof", [](ParseBuffer& pb) { pb.assertNotEof(); }},
  };
  for (const auto& r : readers) {
    // Run on empty input, so that a reader touching a byte before checking for the end is caught.
    // The message has to mention eof, not merely be present.
    const std::string msg = failureOf(Data(), r.op);
    EXPECT_NE(msg, "") << r.name;
    EXPECT_NE(msg.find("eof"), std::string::npos) << r.name << ": " << msg;
  }
}

TEST(ParseBufferReaders, IntegerSignAndDigits) {
  const Data text("-17;+4 x");
  ParseBuffer pb(text);
  EXPECT_EQ(pb.integer(), -17);
  // integer() stops at the first byte that is not a digit and leaves it unread, so the separator
  // must be skipped before the next number.
  pb.skipChar(';');
  EXPECT_EQ(pb.integer(), 4);
  pb.skipWhitespace();
  EXPECT_NE(failureOf("x", [](ParseBuffer& b) { b.integer(); }), "");
  EXPECT_NE(failureOf("-", [](ParseBuffer& b) { b.integer(); }), "");
  // Too large for a 32-bit int: the reader must throw rather than wrap round.
  EXPECT_NE(failureOf("99999999999", [](ParseBuffer& b) { b.integer(); }), "");
  // The smallest int has a magnitude one above the largest, so a reader that built the digits up
  // as a positive int would overflow here. The expected value is written as a subtraction because
  // 2147483648 itself does not fit an int.
  EXPECT_EQ(failureOf("-2147483648", [](ParseBuffer& b) { EXPECT_EQ(b.integer(), -2147483647 - 1); }), "");
}

TEST(ParseBufferReaders, UnsignedThirtyTwoBitLimit) {
  const Data max("4294967295 ");
  ParseBuffer pb(max);
  EXPECT_EQ(pb.uInt32(), 4294967295u);
  EXPECT_EQ(*pb.position(), ' ');
  EXPECT_NE(failureOf("4294967296", [](ParseBuffer& b) { b.uInt32(); }), "");
  // Unlike integer(), the unsigned reader refuses a sign, even a plus.
  EXPECT_NE(failureOf("+1", [](ParseBuffer& b) { b.uInt32(); }), "");
}

TEST(ParseBufferReaders, QValueTable) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"0.5", 500}, {"0.001", 1}, {"1", 1000}, {"1.000", 1000}, {"2.5", 0},
               {"0", 0},     {"0.1234", 123}, {"1.5", 1500}, {"0.", 0}};
  for (const auto& c : cases) {
    const Data text(c.text);
    ParseBuffer pb(text);
    // Values are in thousandths: 0.5 gives 500 and 0.001 gives 1. Digits after the third are read
    // but dropped, so 0.1234 gives 123, and 2.5 gives 0 yet is still read to its end.
    EXPECT_EQ(pb.qVal(), c.value) << c.text;
    EXPECT_TRUE(pb.eof()) << c.text;  // the whole number is consumed
  }
}

TEST(ParseBufferData, UnescapedKeepsControlColonAndDel) {
  const struct {
    const char* text;
    const char* out;
  } cases[] = {{"a%20b", "a b"}, {"%3A", "%3A"}, {"%3a", "%3a"}, {"%0D", "%0D"},
               {"%7F", "%7F"},   {"%41%42", "AB"}, {"plain", "plain"}};
  for (const auto& c : cases) {
    const Data text(c.text);
    ParseBuffer pb(text);
    const char* mark = pb.position();
    pb.skipToEnd();
    // Decoding covers the span from mark to cursor. %20 becomes a space and %41%42 becomes AB,
    // while an escaped colon, carriage return or DEL stays as its three characters, with the hex
    // digits in the case they were written.
    EXPECT_EQ(pb.dataUnescaped(mark), c.out) << c.text;
  }
  // A percent sign needs two hex digits after it: here one is not hex, one is missing, and both
  // are missing.
  for (const char* bad : {"%G1", "ab%4", "%"}) {
    const std::string msg = failureOf(bad, [](ParseBuffer& pb) {
      const char* mark = pb.position();
      pb.skipToEnd();
      pb.dataUnescaped(mark);
    });
    EXPECT_EQ(msg, "Illegal escaping") << bad;
  }
}

TEST(ParseBufferSkips, EndQuoteWithEscapedQuote) {
  const Data text("\"say \\\"hi\\\"\" <sip:a@b>");
  ParseBuffer pb(text);
  // skipToEndQuote() expects to start inside the string; left on the opening quote, it would take
  // that for the closing one.
  pb.skipChar('"');
  const char* mark = pb.position();
  pb.skipToEndQuote();
  // Backslashes are kept: the skip only finds the end and does not unescape.
  EXPECT_EQ(pb.data(mark), "say \\\"hi\\\"");
  EXPECT_EQ(*pb.position(), '"');
  EXPECT_EQ(failureOf("\"open \\\"", [](ParseBuffer& b) {
              b.skipChar();
              b.skipToEndQuote();
            }),
            "skipped eof");
  // A backslash as the last byte has nothing to escape, and the skip must not step past the end
  // looking for it.
  EXPECT_EQ(failureOf("\\", [](ParseBuffer& b) { b.skipToEndQuote(); }), "skipped eof");
}

TEST(ParseBufferSkips, SearchesStopAtMatchOrEnd) {
  const Data text("junk MSRP a1 SEND\r\nTo: x\r\n");
  ParseBuffer pb(text);
  const char* begin = pb.position();
  pb.skipToChars("MSRP");
  EXPECT_EQ(pb.position() - begin, 5);
  const char* line = pb.position();
  pb.skipToChars(Data("\r\n"));
  EXPECT_EQ(pb.data(line), "MSRP a1 SEND");
  // The search stopped in front of the line break; these two bytes are CR and LF.
  pb.skipN(2);
  std::bitset<256> colon;
  colon.set(':');
  pb.skipToOneOf(colon);
  EXPECT_EQ(*pb.position(), ':');
  // A search without a match is no error: it leaves the cursor at the end, so callers have to test
  // eof() themselves.
  pb.skipToChars("nothere");
  EXPECT_TRUE(pb.eof());
  pb.reset(line);  // rewind to a mark
  EXPECT_EQ(pb.position(), line);
  pb.skipToChar('#');
  EXPECT_TRUE(pb.eof());
  pb.reset(begin);
  EXPECT_TRUE(pb.bof());
  pb.skipToOneOf(" \t", ";");
  EXPECT_EQ(*pb.position(), ' ');
}

// Byte sets of up to eight bytes are searched 16 bytes at a time: the search must stop
// where the byte-by-byte one does, at every offset and length and for every set size.
TEST(ParseBufferSkips, ByteSetSearchStopsAtTheFirstMember) {
  static constexpr ParseBuffer::CharSet kOne{";"};
  static constexpr ParseBuffer::CharSet kFour{"@:\">"};
  static constexpr ParseBuffer::CharSet kEight{"\r\n\t :;?>"};
  // One member more than kEight, so the two sit on either side of the eight-byte limit. kRepeated
  // is written with more than eight characters but has only two distinct ones.
  static constexpr ParseBuffer::CharSet kNine{"\r\n\t :;?>,"};
  static constexpr ParseBuffer::CharSet kRepeated{";;;;;;;;;;=="};
  const ParseBuffer::CharSet* sets[] = {&kOne, &kFour, &kEight, &kNine, &kRepeated};
  const std::string alphabet = "abcdefghij0123;@:\">\r\n\t ?,=";
  // A fixed seed makes the generated texts the same on every run, so a failure can be repeated.
  unsigned seed = 7;
  for (int round = 0; round < 3000; ++round) {
    // Lengths run from 0 to 69, which covers texts shorter than one 16-byte step as well as
    // several steps with a remainder.
    std::string text(static_cast<size_t>(seed % 70), 'x');
    for (char& c : text) {
      seed = seed * 1103515245u + 12345u;
      // Mostly bytes outside every set, so that matches come late or not at all.
      c = (seed >> 16) % 8 == 0 ? alphabet[(seed >> 8) % alphabet.size()] : 'a' + (seed >> 4) % 6;
    }
    seed = seed * 1103515245u + 12345u;
    // The empty text is handled apart because the modulo would divide by zero.
    const size_t start = text.empty() ? 0 : (seed >> 16) % text.size();
    for (const ParseBuffer::CharSet* set : sets) {
      ParseBuffer pb(text);
      pb.skipN(start);
      pb.skipToOneOf(*set);
      // The plain loop is the reference; with no member found it ends at the text's size, where
      // the cursor must be too.
      size_t expected = start;
      while (expected < text.size() && !set->has(text[expected])) ++expected;
      ASSERT_EQ(static_cast<size_t>(pb.position() - pb.start()), expected) << text;
    }
  }
}

TEST(ParseBufferSkips, WhitespaceBackAndAssertEof) {
  const Data text("  Bob Smith \t <sip:b@c>");
  ParseBuffer pb(text);
  pb.skipWhitespace();
  const char* name = pb.position();
  pb.skipToChar('<');
  pb.skipBackWhitespace();
  EXPECT_EQ(pb.data(name), "Bob Smith");
  // Going backward, the cursor stops just after the character found, so it rests on the S and not
  // on the space.
  pb.skipBackToChar(' ');
  EXPECT_EQ(*pb.position(), 'S');
  // Steps back over that space; three more bytes then lead to the B.
  pb.skipBackChar(' ');
  pb.skipBackN(3);
  EXPECT_EQ(*pb.position(), 'B');
  EXPECT_EQ(failureOf("ab", [](ParseBuffer& b) { b.skipBackChar(); }), "backed over the start");

  EXPECT_EQ(failureOf("GMT x", [](ParseBuffer& b) {
              b.skipChars("GMT");
              b.skipWhitespace();
              b.assertEof();
            }),
            "expected eof");
  EXPECT_EQ(failureOf("GMX", [](ParseBuffer& b) { b.skipChars("GMT"); }), "expected \"GMT\"");
  EXPECT_EQ(failureOf("a", [](ParseBuffer& b) { b.skipChar(';'); }), "expected ';'");
  EXPECT_EQ(failureOf("ab", [](ParseBuffer& b) { b.skipN(3); }), "skipped over eof");
}

TEST(ParseBufferSkips, MarksOutsideTheBufferFail) {
  const Data text("abc");
  const Data other("xyz");
  ParseBuffer pb(text, "Via");
  pb.skipN(1);
  EXPECT_THROW(pb.data(other.data()), ParseException);
  // The text is three bytes long, so offset 3 would be its end and 4 lies outside.
  EXPECT_THROW(pb.reset(text.data() + 4), ParseException);
  // Inside the buffer, but the cursor is at offset 1: the span from mark to cursor would have a
  // negative length.
  EXPECT_THROW(pb.data(text.data() + 2), ParseException);  // mark ahead of the cursor
}

TEST(ParseBufferSource, OverStdString) {
  const std::string xml = "<a/>";
  ParseBuffer pb(xml, "XmlContents");
  pb.skipChar('<');
  EXPECT_EQ(pb.errorContext(), "XmlContents");
  EXPECT_EQ(pb.lengthRemaining(), 3u);
}

TEST(Exceptions, ParseExceptionIsStdExceptionWithContextSurvivingRethrow) {
  try {
    try {
      const Data text("x");
      ParseBuffer pb(text, "Uri");
      pb.fail(__FILE__, __LINE__, "Unparsable V6 address");
    } catch (const ParseException& e) {
      // Builds a new exception from the parts of the caught one, which is destroyed when this
      // handler ends, so the new one must hold its own context, file and line.
      throw ParseException(e.getMessage(), e.getContext(), e.getFile(), e.getLine());
    }
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Unparsable V6 address");
    const auto* pe = dynamic_cast<const ParseException*>(&e);
    ASSERT_NE(pe, nullptr);
    EXPECT_EQ(pe->getContext(), "Uri");
    EXPECT_STREQ(pe->name(), "ParseException");
    EXPECT_GT(pe->getLine(), 0);
    EXPECT_TRUE(pe->getFile().postfix("ParseBufferTest.cpp"));
    std::ostringstream os;
    os << *pe;
    EXPECT_NE(os.str().find("ParseException Unparsable V6 address in context Uri @ "), std::string::npos)
        << os.str();
    // Reaching the FAIL below therefore means that nothing was thrown.
    return;
  }
  FAIL() << "no exception";
}

class TransportException : public resip::BaseException {
 public:
  using BaseException::BaseException;
  const char* name() const noexcept override { return "TransportException"; }
};

TEST(Exceptions, DerivedKindsNameThemselves) {
  try {
    throw TransportException("bind failed", "Transport.cpp", 12);
  } catch (const resip::BaseException& e) {
    std::ostringstream os;
    os << e;
    // Caught by base reference, yet the derived name is printed, so the output operator goes
    // through the virtual name(). No context is given here, and the text has no context part.
    EXPECT_EQ(os.str(), "TransportException bind failed @ Transport.cpp:12");
  }
}

}  // namespace
