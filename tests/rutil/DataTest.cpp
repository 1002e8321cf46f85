#include <gtest/gtest.h>

#include <bitset>
#include <climits>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "rutil/Data.h"
#include "rutil/DataStream.h"

using resip::Data;

namespace {

Data bytes(const char* s, size_t n) { return Data(s, n); }

struct Base64Case {
  Data input;
  const char* standard;
  const char* urlSafe;
};

TEST(DataCodec, Base64StandardAndUrlSafe) {
  const Base64Case cases[] = {
      {Data(), "", ""},
      {bytes("\xfb", 1), "+w==", "-w.."},
      {bytes("\xfb\xff", 2), "+/8=", "-_8."},
      {bytes("\xfb\xff\xbf", 3), "+/+/", "-_-_"},
      {bytes("\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xfb\xfc\xfd\xfe\xff", 16),
       "8PHy8/T19vf4+fr7/P3+/w==", "8PHy8_T19vf4-fr7_P3-_w.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standard);
    EXPECT_EQ(c.input.base64encode(), c.standard);
    EXPECT_EQ(c.input.base64encode(true), c.urlSafe);
    EXPECT_EQ(Data(c.standard).base64decode(), c.input);
    EXPECT_EQ(Data(c.urlSafe).base64decode(), c.input);
  }
}

TEST(DataCodec, Md5ThroughUrlSafeBase64IsTwentyFourCharsEndingInDots) {
  const Data digest = Data("abc").md5(Data::BINARY);
  ASSERT_EQ(digest.size(), 16u);
  const Data b64 = digest.base64encode(true);
  EXPECT_EQ(b64.size(), 24u);
  EXPECT_TRUE(b64.postfix(".."));
  EXPECT_EQ(Data("abc").md5(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Data("abc").md5(Data::BASE64), "kAFQmDzST7DWlj99KOF/cg==");
}

TEST(DataCodec, BinaryBytesSurviveDecodeAndCopy) {
  const Data decoded = Data("YQBiAA==").base64decode();
  ASSERT_EQ(decoded.size(), 4u);
  EXPECT_EQ(decoded, bytes("a\0b\0", 4));
  Data copy = decoded + decoded;
  EXPECT_EQ(copy.size(), 8u);
  std::ostringstream os;
  os << decoded;
  EXPECT_EQ(os.str(), std::string("a\0b\0", 4));
}

TEST(DataCodec, HexIsLowerCaseAndRoundTrips) {
  const Data raw = bytes("\x00\x9a\xff", 3);
  EXPECT_EQ(raw.hex(), "009aff");
  EXPECT_EQ(Data("009AFF").fromHex(), raw);
}

TEST(DataCodec, EscapeToStreamTable) {
  // Escape everything except letters and digits, as the URI user part escapes " " and "\".
  std::bitset<256> set;
  set.set();
  for (int c = 'a'; c <= 'z'; ++c) set.reset(c);
  for (int c = 'A'; c <= 'Z'; ++c) set.reset(c);
  for (int c = '0'; c <= '9'; ++c) set.reset(c);
  set.reset('\'');

  struct Case {
    Data in;
    const char* out;
  } cases[] = {
      {" ", "%20"},         {"\\", "%5C"},          {"'", "'"},
      {"%41", "%41"},       {"%4", "%254"},         {"%G1", "%25G1"},
      {"a b%41c", "a%20b%41c"}, {bytes("\0", 1), "%00"}, {"\xff", "%FF"},
  };
  for (const auto& c : cases) {
    std::ostringstream os;
    c.in.escapeToStream(os, set);
    EXPECT_EQ(os.str(), c.out) << c.in.escaped();
  }
}

TEST(DataCodec, UrlDecoded) {
  EXPECT_EQ(Data("a%20b%3d%3D").urlDecoded(), "a b==");
  EXPECT_EQ(Data("100%").urlDecoded(), "100%");
  EXPECT_EQ(Data("%zz+").urlDecoded(), "%zz+");
}

TEST(DataConvert, Numbers) {
  EXPECT_EQ(Data("  +12ab").convertUInt64(), 12u);
  EXPECT_EQ(Data("-5").convertUInt64(), 0u);
  EXPECT_EQ(Data("").convertUInt64(), 0u);
  EXPECT_EQ(Data("18446744073709551615").convertUInt64(), 18446744073709551615ull);
  EXPECT_EQ(Data("96abc").convertInt(), 96);
  EXPECT_EQ(Data("x").convertInt(), 0);
  EXPECT_EQ(Data("-42").convertInt(), -42);
  EXPECT_EQ(Data(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(Data(18446744073709551615ull), "18446744073709551615");
  EXPECT_EQ(Data(5060), "5060");
  EXPECT_EQ(Data('x'), "x");
}

TEST(DataCase, LowercaseSchemeAndNoCaseCompare) {
  Data d("SIP:Alice@Example.COM");
  EXPECT_EQ(Data(d).schemeLowercase(), "sip:Alice@Example.COM");
  EXPECT_EQ(Data(d).lowercase(), "sip:alice@example.com");
  EXPECT_EQ(Data("\xc4X").lowercase(), "\xc4x");  // ASCII only
  EXPECT_TRUE(resip::isEqualNoCase("Application/SDP", "application/sdp"));
  EXPECT_FALSE(resip::isEqualNoCase("udp", "udpx"));
  EXPECT_FALSE(resip::isEqualNoCase("[", "{"));  // differ by 0x20 but are not letters
}

TEST(DataOrder, ByteOrderForMaps) {
  EXPECT_TRUE(Data("a") < Data("b"));
  EXPECT_TRUE(Data("ab") < Data("abc"));
  EXPECT_TRUE(Data("z") < Data("\x80"));  // bytes compare unsigned
  std::map<Data, Data> m{{"b", "2"}, {"a", "1"}};
  EXPECT_EQ(m.begin()->first, "a");
  EXPECT_EQ(Data("abc").hash(), Data(std::string("abc")).hash());
  EXPECT_NE(Data("abc").hash(), Data("abd").hash());
}

TEST(DataText, FindSubstrPrefixAndStringInterop) {
  const Data d("sips:bob@host");
  EXPECT_TRUE(d.prefix("sips"));
  EXPECT_FALSE(d.prefix("sips:bob@host:5061"));
  EXPECT_EQ(d.find("@"), 8u);
  EXPECT_EQ(d.find("zz"), Data::npos);
  EXPECT_EQ(d.substr(5, 3), "bob");
  EXPECT_EQ(d.substr(99), "");
  const std::string s = d;
  EXPECT_EQ(s, "sips:bob@host");
  EXPECT_TRUE(d == s);
  EXPECT_EQ(Data::from(42) + ":" + Data::from(1.5), "42:1.5");
}

TEST(DataStorage, ShortTextsInsideLongOnTheHeapAcrossEveryGrowth) {
  Data d;
  std::string expected;
  // One byte at a time past the inline room and several heap growths; each step also
  // appends a slice of the Data itself, whose bytes move when it grows.
  for (int i = 0; i < 200; ++i) {
    d += static_cast<char>('a' + i % 26);
    expected += static_cast<char>('a' + i % 26);
    if (i % 37 == 0) {
      d.append(d.data(), d.size() / 2);
      expected += expected.substr(0, expected.size() / 2);
    }
    ASSERT_EQ(d.size(), expected.size());
    ASSERT_EQ(std::string(d.c_str()), expected);
  }
  EXPECT_EQ(Data("nineteen-bytes-long").capacity(), 19u);
  Data self("0123456789abcdefghijklmnopqrstuvwxyz");
  self = Data(Data::Borrow, self.data() + 10, 5);
  EXPECT_EQ(self, "abcde");
  Data nul(std::string("a\0b", 3));
  EXPECT_EQ(nul.size(), 3u);
  nul.resize(40, 'x');
  EXPECT_EQ(nul.substr(0, 4), Data(std::string("a\0bx", 4)));
  nul.truncate(2);
  EXPECT_EQ(nul, Data(std::string("a\0", 2)));
}

TEST(DataStorage, BorrowedBytesAreReadInPlaceAndCopiedOnceChangedCopiedOrMoved) {
  char source[] = "sip:alice@ims.mnc001.mcc001.3gppnetwork.org";
  const size_t n = sizeof(source) - 1;
  Data borrowed(Data::Borrow, source, n);
  EXPECT_TRUE(borrowed.isBorrowed());
  EXPECT_EQ(borrowed.data(), source);
  EXPECT_EQ(borrowed, Data(source));
  EXPECT_EQ(borrowed.find('@'), 9u);
  borrowed.lowercase();  // nothing to change: still the same bytes
  EXPECT_TRUE(borrowed.isBorrowed());

  // Copies and moves hold their own bytes.
  Data copy(borrowed);
  Data toMove(Data::Borrow, source, n);
  Data moved(std::move(toMove));
  Data assigned;
  assigned = Data(Data::Borrow, source, 9);
  std::string asString = borrowed;
  EXPECT_FALSE(copy.isBorrowed());
  EXPECT_FALSE(moved.isBorrowed());
  EXPECT_FALSE(assigned.isBorrowed());

  // Changes go to an own copy, never to the borrowed bytes.
  Data changed(Data::Borrow, source, n);
  changed[0] = 'S';
  Data appended(Data::Borrow, source, 3);
  appended += "s";
  Data upper(Data::Borrow, source, n);
  upper.uppercase();
  Data terminated(Data::Borrow, source, 9);
  EXPECT_STREQ(terminated.c_str(), "sip:alice");
  EXPECT_FALSE(terminated.isBorrowed());
  EXPECT_EQ(std::string(source), "sip:alice@ims.mnc001.mcc001.3gppnetwork.org");

  // Once the source changes, only the Data still borrowing see it.
  source[0] = 'x';
  EXPECT_EQ(borrowed[0], 'x');
  EXPECT_EQ(copy, "sip:alice@ims.mnc001.mcc001.3gppnetwork.org");
  EXPECT_EQ(moved, copy);
  EXPECT_EQ(assigned, "sip:alice");
  EXPECT_EQ(asString, "sip:alice@ims.mnc001.mcc001.3gppnetwork.org");
  EXPECT_EQ(changed, "Sip:alice@ims.mnc001.mcc001.3gppnetwork.org");
  EXPECT_EQ(appended, "sips");
  EXPECT_EQ(upper, "SIP:ALICE@IMS.MNC001.MCC001.3GPPNETWORK.ORG");
  EXPECT_EQ(terminated, "sip:alice");
  borrowed.clear();
  EXPECT_TRUE(borrowed.empty());
  EXPECT_EQ(source[0], 'x');
}

TEST(DataStream, AppendsAsWritten) {
  Data out("x=");
  {
    resip::DataStream ds(out);
    ds << 12 << ' ' << Data("y") << std::string("z");
    EXPECT_EQ(out, "x=12 yz");  // no flush needed
  }
  EXPECT_EQ(out, "x=12 yz");
}

// A stream given another target writes there as a new stream would, whatever the last
// writer left set.
TEST(DataStream, RetargetedWritesAsNew) {
  Data first;
  Data second("y=");
  resip::DataStream ds(first);
  ds << std::hex << std::showbase << std::setw(8) << std::setfill('*') << std::setprecision(2);
  ds << 255 << ' ' << 1.23456;
  ds.setstate(std::ios_base::failbit);
  ds.retarget(second);
  ds << 255 << ' ' << std::setw(3) << 7 << ' ' << 1.23456;
  EXPECT_EQ(second, "y=255   7 1.23456");
  EXPECT_EQ(first, "****0xff 1.2");
}

TEST(DataStream, DecimalAsTheStreamWritesIt) {
  for (const long long v : {0LL, 7LL, 5060LL, 65535LL, -1LL, static_cast<long long>(INT_MIN),
                            LLONG_MAX, LLONG_MIN}) {
    Data direct;
    Data streamed;
    {
      resip::DataStream a(direct);
      resip::writeDecimal(a, v);
      resip::DataStream b(streamed);
      b << v;
    }
    EXPECT_EQ(direct, streamed) << v;
  }
}

// The sentry-free writes give what the stream's own write and << give, in every state that
// has the sentry or the formatting do something: padding, a tied stream, flush on every
// output, a failed stream.
TEST(DataStream, PlainWritesAsTheStreamsOwn) {
  enum class State { Plain, Width, Tied, Unitbuf, Failed };
  const State states[] = {State::Plain, State::Width, State::Tied, State::Unitbuf, State::Failed};
  for (const State state : states) {
    SCOPED_TRACE(static_cast<int>(state));
    std::ostringstream tie;
    auto prepare = [&](std::ostream& os) {
      switch (state) {
        case State::Plain: break;
        case State::Width: os << std::setw(4) << std::setfill('*'); break;
        case State::Tied: os.tie(&tie); break;
        case State::Unitbuf: os << std::unitbuf; break;
        case State::Failed: os.setstate(std::ios_base::failbit); break;
      }
    };
    std::ostringstream mine;
    std::ostringstream theirs;
    prepare(mine);
    prepare(theirs);
    tie << "t";  // written to the tied stream before: flushed alike
    resip::writeChar(mine, 'a');
    theirs << 'a';
    resip::writeBytes(mine, "bc", 2);
    theirs.write("bc", 2);
    mine << Data("de");
    theirs.write("de", 2);
    resip::writeChar(mine, 'f');
    theirs << 'f';
    EXPECT_EQ(mine.str(), theirs.str());
    EXPECT_EQ(mine.rdstate(), theirs.rdstate());
    EXPECT_EQ(mine.width(), theirs.width());
  }

  // Into a text: what the stream's own << writes, one character at a time.
  Data direct;
  Data streamed;
  {
    resip::DataStream a(direct);
    resip::DataStream b(streamed);
    for (const char c : {':', '@', '<', '\0', '>'}) {
      resip::writeChar(a, c);
      b << c;
    }
  }
  EXPECT_EQ(direct, streamed);
  EXPECT_EQ(direct.size(), 5u);
}

}  // namespace
