/*
 * Checks small helpers: address text conversion, transport names, timers, the clock, the MD5
 * stream and shared constants. The larger address tests use the C library as the judge: the same
 * text or bytes go to inet_pton or inet_ntop and to DnsUtil, and the two results must agree.
 * Tables hold the known edge cases, then generators with fixed seeds widen the search, so a
 * failing text comes back on the next run. The tests stand apart from one another; Timer::T100, a
 * global that one of them changes, is put back there.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "rutil/DnsUtil.h"
#include "rutil/MD5Stream.h"
#include "rutil/ResipClock.h"
#include "rutil/SharedPtr.h"
#include "rutil/Symbols.h"
#include "rutil/Timer.h"
#include "rutil/TransportType.h"

using namespace resip;

namespace {

// A text that is not IPv6 canonicalizes to the empty string, so the rows with v6 false expect "",
// even where the text is valid IPv4. Brackets and a zone suffix such as %eth0 make a text no
// address here.
TEST(DnsUtil, AddressTests) {
  const struct {
    const char* text;
    bool v4, v6;
    const char* canonical;
  } cases[] = {
      {"192.168.1.10", true, false, ""},
      {"256.1.1.1", false, false, ""},
      {"1.2.3", false, false, ""},
      {"host.example.com", false, false, ""},
      {"", false, false, ""},
      {"::1", false, true, "::1"},
      {"2001:DB8:0:0:0:0:0:1", false, true, "2001:db8::1"},
      {"[::1]", false, false, ""},
      {"fe80::1%eth0", false, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DnsUtil::isIpV4Address(c.text), c.v4) << c.text;
    EXPECT_EQ(DnsUtil::isIpV6Address(c.text), c.v6) << c.text;
    EXPECT_EQ(DnsUtil::canonicalizeIpV6Address(c.text), c.canonical) << c.text;
  }
  EXPECT_FALSE(DnsUtil::isIpV4Address(Data("1.2.3.4\0x", 9)));  // no prefix match
  EXPECT_FALSE(DnsUtil::getLocalHostName().empty());
}

// The IPv6 test reads the text itself; it must accept exactly what the C library does.
TEST(DnsUtil, IpV6TestAgreesWithTheCLibrary) {
  // inet_pton takes a C string and stops at the first NUL, so a text holding one is refused before
  // the call; otherwise "::1" followed by a NUL would count as valid.
  const auto library = [](const std::string& text) {
    in6_addr a;
    return text.find('\0') == std::string::npos && ::inet_pton(AF_INET6, text.c_str(), &a) == 1;
  };
  // No expected values stand here: the library's verdict on each text is the expectation,
  // including for forms such as "1:2:3:4:5:6:7::".
  const char* cases[] = {
      "::", ":::", "::1", "1::", "1:", ":1", "1::2::3", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8:9",
      "1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:8::", "::1:2:3:4:5:6:7", "::1:2:3:4:5:6:7:8",
      "12345::", "fFfF::", "g::", "::ffff:1.2.3.4", "::ffff:01.2.3.4", "::ffff:1.2.3.256",
      "::ffff:1.2.3", "::ffff:1.2.3.4.", "::1.2.3.4:1", "1:2:3:4:5:6:1.2.3.4",
      "1:2:3:4:5:6:7:1.2.3.4", "1:2:3:4:5:6:7:8:1.2.3.4", "::1a.2.3.4", "1.2.3.4", "::0.0.0.0",
      "2001:db8:0:1::1",
      "[2001:db8::1]", "fe80::1%eth0", " ::1", "::1 ", "::..", ":::1.2.3.4", "::1.2..3",
  };
  for (const char* c : cases) {
    EXPECT_EQ(DnsUtil::isIpV6Address(c), library(c)) << c;
  }
  // Random texts over the characters that matter.
  std::mt19937 random(4291);
  // Five colons and four dots among 33 characters make separators common enough to form
  // address-like runs, while g and G lie just past the hex digits.
  const std::string alphabet = "0123456789abcdefABCDEFgG:::::....";
  for (int i = 0; i < 200000; ++i) {
    std::string text(random() % 24, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    // ASSERT ends the test at the first disagreement instead of printing up to 200000 of them.
    ASSERT_EQ(DnsUtil::isIpV6Address(text), library(text)) << text;
  }
  // Texts shaped like addresses: groups of zero to five digits, now and then an IPv4 tail.
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    // One to nine groups, so some texts have one more than the eight an address can hold.
    const int groups = 1 + static_cast<int>(random() % 9);
    for (int g = 0; g < groups; ++g) {
      // A group may get no digits, and that is how "::" arises: three groups of 1, 0 and 2 digits
      // can give "a::4f". The first group gets a leading colon one time in four.
      if (g > 0 || random() % 4 == 0) text += ':';
      // Zero to five digits; five is one more than a group may have.
      const int digits = static_cast<int>(random() % 6);
      for (int d = 0; d < digits; ++d) text += "0123456789abcdef"[random() % 16];
    }
    if (random() % 3 == 0) {
      text += ':';
      for (int q = 0; q < 4; ++q) {
        if (q > 0) text += '.';
        // Values run to 299, so 256 to 299 give octets that are out of range.
        text += std::to_string(random() % 300);
      }
    }
    ASSERT_EQ(DnsUtil::isIpV6Address(text), library(text)) << text;
  }
  EXPECT_FALSE(DnsUtil::isIpV6Address(Data("::1\0", 4)));
}

// IPv4 text is read here, not by the C library: it must accept exactly what the library's
// inet_pton(AF_INET) accepts, give the same four bytes, and leave the output alone when it
// refuses. A text holding a NUL is no address, as the library never sees past one.
TEST(DnsUtil, IpV4ConversionAgreesWithTheCLibrary) {
  // Both sides start from this filler, so comparing the pairs also shows whether a refused text
  // wrote to the output.
  const uint32_t untouched = 0xa5a5a5a5;
  const auto library = [&](const std::string& text) {
    in_addr a;
    a.s_addr = untouched;
    const int r = text.find('\0') == std::string::npos ? ::inet_pton(AF_INET, text.c_str(), &a) : 0;
    return std::make_pair(r == 1 ? 1 : 0, a.s_addr);
  };
  // The return value is compared as it is, so DnsUtil::inet_pton must return exactly 1 or 0 here.
  const auto ours = [&](const Data& text) {
    in_addr a;
    a.s_addr = untouched;
    const int r = DnsUtil::inet_pton(text, a);
    return std::make_pair(r, a.s_addr);
  };
  // Each text also read from a buffer that goes on with more digits and dots, which must not
  // be read, and from one that ends with it (the address sanitizer sees a read past it): a
  // borrowed text is not terminated.
  const auto check = [&](const std::string& text) {
    const auto expected = library(text);
    const std::string longer = text + "9.9";
    const std::unique_ptr<char[]> exact(new char[text.size() + (text.empty() ? 1 : 0)]);
    std::memcpy(exact.get(), text.data(), text.size());
    if (ours(Data(text.data(), text.size())) == expected &&
        ours(Data(Data::Borrow, longer.data(), text.size())) == expected &&
        ours(Data(Data::Borrow, exact.get(), text.size())) == expected &&
        DnsUtil::isIpV4Address(Data(text.data(), text.size())) == (expected.first == 1)) {
      return ::testing::AssertionSuccess();
    }
    // The size is printed because a NUL or a 0xff byte in the text may not show.
    return ::testing::AssertionFailure() << '"' << text << "\" (" << text.size() << " bytes)";
  };
  const struct {
    // A std::string with a given length keeps the embedded NULs of the last rows. The literal
    // split after "\0" is needed too: "\01" would be read as one octal escape.
    std::string text;
    bool valid;
  } cases[] = {
      {"0.0.0.0", true}, {"127.0.0.1", true}, {"255.255.255.255", true}, {"1.22.133.244", true},
      {"100.200.250.99", true}, {"256.0.0.0", false}, {"1.2.3.256", false}, {"1.2.3.1000", false},
      {"999.1.1.1", false}, {"01.2.3.4", false}, {"1.2.3.04", false}, {"00.0.0.0", false},
      {"0.0.0.00", false}, {"1.2.3", false}, {"1.2.3.4.", false}, {".1.2.3.4", false},
      {"1..2.3", false}, {"1..2.3.4", false}, {"1.2.3.4.5", false}, {" 1.2.3.4", false},
      {"1.2.3.4 ", false}, {"1.2.3.4\n", false}, {"0x1.2.3.4", false}, {"1.2.3.-4", false},
      {"+1.2.3.4", false}, {"1.2.3.4/8", false}, {"1.2.3.4:5060", false}, {"127.1", false},
      {"2130706433", false}, {"", false}, {".", false}, {"...", false}, {"::1", false},
      {"::ffff:1.2.3.4", false}, {"1.2.3.4%eth0", false}, {"1.2.3.4\xff", false},
      {std::string("1.2.3.4\0", 8), false},
      {std::string("1.2.3\0.4", 8), false}, {std::string("\0", 1), false},
      {std::string("\0" "1.2.3.4", 8), false}, {"000.1.2.3", false}, {"1.2.3.0255", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(library(c.text).first == 1, c.valid) << c.text;  // the table says what the library does
    EXPECT_TRUE(check(c.text));
  }
  // Random texts over the bytes that matter, and texts shaped like addresses.
  std::mt19937 random(1471);
  std::string alphabet = "0123456789012345678901234567890..... x-+:";
  alphabet += '\xff';
  // Appended as a character, because a NUL inside the literal above would end the string there.
  alphabet += '\0';
  int valid = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text(random() % 21, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    ASSERT_TRUE(check(text));
  }
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Two texts in three get exactly four parts; the rest get one to five.
    const int parts = random() % 3 == 0 ? 1 + static_cast<int>(random() % 5) : 4;
    for (int q = 0; q < parts; ++q) {
      if (q > 0) text += '.';
      // A leading zero makes an octet invalid, even "00".
      if (random() % 8 == 0) text += '0';
      text += std::to_string(random() % 300);
    }
    if (random() % 8 == 0) text += alphabet[random() % alphabet.size()];
    // Five parts of "0299", four dots and one extra character would make 25 bytes; the cut keeps
    // the length within 20, as in the loop above, and can leave a text ending in a dot.
    if (text.size() > 20) text.resize(20);
    valid += library(text).first;
    ASSERT_TRUE(check(text));
  }
  // About one shaped text in five is valid: 11/15 have four parts, each octet passes with 7/8
  // times 256/300, and 7/8 get no extra character. That is near 4000 of 20000, so the bound leaves
  // a wide margin.
  EXPECT_GT(valid, 2000);  // the shaped texts reach the accepting path often
}

TEST(DnsUtil, PtonNtopRoundTrip) {
  in_addr a4;
  ASSERT_EQ(DnsUtil::inet_pton("10.0.0.7", a4), 1);
  EXPECT_EQ(DnsUtil::inet_ntop(a4), "10.0.0.7");
  in6_addr a6;
  ASSERT_EQ(DnsUtil::inet_pton("fc00::5", a6), 1);
  EXPECT_EQ(DnsUtil::inet_ntop(a6), "fc00::5");
  EXPECT_EQ(DnsUtil::inet_pton("nope", a4), 0);

  sockaddr_in6 sa{};
  sa.sin6_family = AF_INET6;
  sa.sin6_addr = a6;
  // The parameter is a plain sockaddr, so the family set above is what marks the address as IPv6.
  EXPECT_EQ(DnsUtil::inet_ntop(reinterpret_cast<const sockaddr&>(sa)), "fc00::5");
  GenericIPAddress g(sa);
  // 28 and 16 are the sizes of sockaddr_in6 and sockaddr_in, the lengths that socket calls expect.
  EXPECT_EQ(g.length(), 28u);
  EXPECT_TRUE(g.isVersion6());
  sockaddr_in s4{};
  s4.sin_family = AF_INET;
  EXPECT_EQ(GenericIPAddress(s4).length(), 16u);
}

// The dotted form is written by hand: every octet value, in every position, as the C
// library writes it.
TEST(DnsUtil, Ipv4TextMatchesTheCLibraryForEveryOctet) {
  // The counter is wider than a byte: an unsigned char would wrap from 255 to 0 and the loop would
  // not end.
  for (unsigned v = 0; v < 256; ++v) {
    const unsigned char bytes[4][4] = {{static_cast<unsigned char>(v), 0, 9, 10},
                                       {99, static_cast<unsigned char>(v), 100, 255},
                                       {1, 200, static_cast<unsigned char>(v), 7},
                                       {255, 255, 255, static_cast<unsigned char>(v)}};
    for (const auto& b : bytes) {
      in_addr a;
      // s_addr is in network order, so copying the bytes keeps the octets in text order on any
      // host.
      std::memcpy(&a.s_addr, b, 4);
      char expected[INET_ADDRSTRLEN];
      ASSERT_NE(::inet_ntop(AF_INET, &a, expected, sizeof(expected)), nullptr);
      ASSERT_EQ(DnsUtil::inet_ntop(a), expected) << v;
    }
  }
}

TEST(TransportType, NamesReliabilityAndBackConversion) {
  // The rows must stay in enum order, from UNKNOWN_TRANSPORT at 0 to WSS at 8, since the loop
  // compares each value with its row's index.
  const struct {
    TransportType t;
    const char* upper;
    const char* lower;
    bool reliable;
  } cases[] = {{UNKNOWN_TRANSPORT, "UNKNOWN_TRANSPORT", "UNKNOWN_TRANSPORT", false},
               {TLS, "TLS", "tls", true},   {TCP, "TCP", "tcp", true},
               {UDP, "UDP", "udp", false},  {SCTP, "SCTP", "sctp", true},
               {DCCP, "DCCP", "dccp", false}, {DTLS, "DTLS", "dtls", false},
               {WS, "WS", "ws", true},      {WSS, "WSS", "wss", true}};
  for (const auto& c : cases) {
    // This works because c is a reference into the array; a copy would have no index to compute.
    EXPECT_EQ(static_cast<int>(c.t), &c - cases);
    EXPECT_EQ(toData(c.t), c.upper);
    EXPECT_EQ(toDataLower(c.t), c.lower);
    EXPECT_EQ(isReliable(c.t), c.reliable) << c.upper;
    // The unknown value is also the answer for an unmatched name, so converting it back would
    // prove nothing.
    if (c.t != UNKNOWN_TRANSPORT) {
      EXPECT_EQ(toTransportType(c.lower), c.t);
    }
  }
  EXPECT_EQ(toTransportType("Tcp"), TCP);
  EXPECT_EQ(toTransportType("TCPX"), UNKNOWN_TRANSPORT);
  EXPECT_EQ(toTransportType(""), UNKNOWN_TRANSPORT);
  EXPECT_EQ(toData(static_cast<TransportType>(42)), "UNKNOWN_TRANSPORT");
}

TEST(Timer, NamesAndConstants) {
  EXPECT_EQ(Timer::toData(Timer::TimerA), "Timer A");
  EXPECT_EQ(Timer::toData(Timer::TimerE1), "Timer E1");
  EXPECT_EQ(Timer::toData(Timer::TimerE2), "Timer E2");
  EXPECT_EQ(Timer::toData(Timer::TimerK), "Timer K");
  EXPECT_EQ(Timer::toData(Timer::TimerStaleServer), "Timer StaleServer");
  EXPECT_EQ(Timer::toData(Timer::TimerCleanUp), "Timer Cleanup");
  EXPECT_EQ(static_cast<int>(Timer::TimerK), 11);
  EXPECT_EQ(static_cast<int>(Timer::TimerTrying), 12);
  EXPECT_EQ(static_cast<int>(Timer::TimerCleanUp), 16);
  EXPECT_EQ(Timer::T1, 500u);
  EXPECT_EQ(Timer::T2, 30000u);
  EXPECT_EQ(Timer::TH, 64 * Timer::T1);
  EXPECT_EQ(Timer::T100, 80u);
  // T100 is shared by the whole process, so it is restored for the tests that run later.
  const unsigned long saved = Timer::T100;
  Timer::T100 = 0;
  EXPECT_EQ(Timer::T100, 0u);
  Timer::T100 = saved;

  // Read before the timer is made, so the lower bound on its due time holds even if the clock
  // ticks in between.
  const uint64_t before = ResipClock::getTimeMs();
  TransactionTimer t(32000, Timer::TimerB, "tid1");
  EXPECT_GE(t.getWhen(), before + 32000);
  EXPECT_EQ(t.getDuration(), 32000u);
  EXPECT_EQ(t.getTransactionId(), "tid1");
  // The temporary is made later but runs for 1 ms instead of 32000, so it sorts first although its
  // id "x" comes after "tid1".
  EXPECT_TRUE(TransactionTimer(1, Timer::TimerA, "x") < t);
}

TEST(ResipClock, Units) {
  const uint64_t us = ResipClock::getSystemTime();
  EXPECT_GT(us, 1600000000ull * 1000000ull);  // after 2020, in microseconds
  const uint64_t a = ResipClock::getTimeMs();
  const uint64_t b = ResipClock::getTimeMs();
  // Equality is allowed, as both reads can fall in the same millisecond.
  EXPECT_LE(a, b);
  EXPECT_EQ(ResipClock::mMaxSystemTimeWaitMs, 4294967295u);
}

TEST(MD5Stream, MatchesDataMd5) {
  MD5Stream s;
  s << "INVITE" << ' ' << 42 << Data("abc", 3);
  const Data hex = s.getHex();
  // The pieces are hashed as formatted text, so the integer 42 counts as the two characters "42".
  EXPECT_EQ(hex, Data("INVITE 42abc").md5());
  EXPECT_EQ(hex.size(), 32u);
  EXPECT_EQ(s.getHex(), hex);  // taking it again gives the same digest
  MD5Stream empty;
  EXPECT_EQ(empty.getHex(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Symbols, Values) {
  EXPECT_STREQ(Symbols::CRLFCRLF, "\r\n\r\n");
  // RFC 6455 fixes this value. Both ends of a WebSocket handshake hash it into the accept key, so
  // one changed character would make the handshake fail.
  EXPECT_STREQ(Symbols::WebsocketMagicGUID, "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
  EXPECT_EQ(Symbols::DefaultSipPort, 5060);
  EXPECT_EQ(Symbols::DefaultSipsPort, 5061);
  SharedPtr<int> p = std::make_shared<int>(3);
  EXPECT_EQ(*p, 3);
}

}  // namespace
