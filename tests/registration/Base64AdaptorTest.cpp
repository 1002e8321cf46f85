// The AKA codec: Base64 in both directions as a bit stream, the challenge cut out of a nonce
// for the SIM, and the SIM's answers read into a result code and RES, CK, IK or AUTS.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "registration/Base64Adaptor.h"
#include "tests/support/Milenage.h"

namespace {

using zeltest::FromHex;
using zeltest::ToHex;

// The named values of the Milenage test set, raw bytes.
std::map<std::string, std::string> TestSet() {
  std::ifstream in(std::string(ZEL_TEST_DATA) + "/aka/milenage-test-set-1.txt");
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name, value;
    words >> name;
    while (words >> value) {}  // the last word is the value; "(MAC-A)" and the like are notes
    values[name] = name == "NONCE" ? value : FromHex(value);
  }
  return values;
}

TEST(Base64AdaptorTest, DecodesTheBitStreamSkippingJunkAndStoppingAtPadding) {
  struct Case {
    const char* name;
    std::string text;
    std::string bytes;
  } cases[] = {
      {"plain", "TWFu", "Man"},
      {"one padded byte", "TQ==", "M"},
      {"two padded bytes", "TWE=", "Ma"},
      {"line breaks and blanks", "TW\r\nF u\tTW E=", "ManMa"},
      {"dash and underscore skipped", "T-W_Fu", "Man"},
      {"dot as A", "....", std::string(3, '\0')},
      {"nothing after the first =", "TQ==TWFu", "M"},
      {"trailing bits dropped", "TWF", "Ma"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    Base64Adaptor codec(c.text, false, false);
    EXPECT_EQ(codec.GetResultByDecoder(), c.bytes) << c.name;
  }
  // "." and "A" give the same bytes.
  EXPECT_EQ(Base64Adaptor("ab.c", false, false).GetResultByDecoder(),
            Base64Adaptor("abAc", false, false).GetResultByDecoder());
}

TEST(Base64AdaptorTest, EncodesAsRfc4648WithPadding) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const Case& c : cases) {
    Base64Adaptor codec(c.bytes, true, false);
    EXPECT_EQ(codec.GetResultByEncoder(), c.text) << c.text;
    // Round trip through the decoder.
    EXPECT_EQ(Base64Adaptor(c.text, false, false).GetResultByDecoder(), c.bytes) << c.text;
  }
  // Of a hex input only the first n bytes, never more than there are.
  Base64Adaptor hex("666F6F626172", true, true);
  EXPECT_EQ(hex.GetAkaResultByEncoder(3), "Zm9v");
  Base64Adaptor shortHex("666F", true, true);
  EXPECT_EQ(shortHex.GetAkaResultByEncoder(10), "Zm8=");
}

TEST(Base64AdaptorTest, ChallengeTextFromTheNonce) {
  const auto set = TestSet();
  const std::string randAutn = set.at("RAND") + set.at("AUTN");
  const std::string expected =
      "10" + ToHex(set.at("RAND"), true) + "10" + ToHex(set.at("AUTN"), true);

  Base64Adaptor exact(set.at("NONCE"), false, false);
  EXPECT_EQ(exact.GetResultByDecoder(), randAutn);
  EXPECT_EQ(exact.DecodedLength(), 32u);
  const std::string text = exact.GetAkaResultByDecoder();
  EXPECT_EQ(text, expected);
  ASSERT_EQ(text.size(), 68u);
  EXPECT_EQ(text.substr(34, 2), "10");

  // Server data after RAND and AUTN is not used.
  const std::string longer = Base64Adaptor(randAutn + std::string(16, '\x5a'), true, false)
                                 .GetResultByEncoder();
  EXPECT_EQ(Base64Adaptor(longer, false, false).GetAkaResultByDecoder(), expected);

  // Short nonces give short texts (the registration refuses them before they get here).
  const std::string twenty = Base64Adaptor(randAutn.substr(0, 20), true, false).GetResultByEncoder();
  EXPECT_EQ(Base64Adaptor(twenty, false, false).GetAkaResultByDecoder(),
            expected.substr(0, 2 + 32 + 2 + 8));
  const std::string ten = Base64Adaptor(randAutn.substr(0, 10), true, false).GetResultByEncoder();
  EXPECT_EQ(Base64Adaptor(ten, false, false).GetAkaResultByDecoder(), expected.substr(0, 22));
}

TEST(Base64AdaptorTest, SimAnswersGiveTheirResultCodeAndKeys) {
  const std::string res = "A54211D5E3BA50BF";
  const std::string ck = "B40BA9A3C58B2A05BBF0D987B21BF8CB";
  const std::string ik = "F769BCD751044604127672711C6D3441";
  const std::string auts = "00112233445566778899AABBCCDD";
  const std::string success = "DB08" + res + "10" + ck + "10" + ik;
  struct Case {
    const char* name;
    std::string hex;
    int code;
    int result;
    size_t resLength, ckLength, ikLength;
  } cases[] = {
      {"success", success, 0, 0, 8, 16, 16},
      {"success with Kc ignored", success + "08" + "0102030405060708", 0, 0, 8, 16, 16},
      {"lower-case success", "db08a54211d5e3ba50bf10" + ck + "10" + ik, 0, 0, 8, 16, 16},
      {"synchronisation failure", "DC0E" + auts, 2, -1, 0, 0, 0},
      {"incorrect MAC status words", "9862", 1, -1, 0, 0, 0},
      {"DC with 00", "DC00", 1, -1, 0, 0, 0},
      {"DC with AC", "DCAC", 1, -1, 0, 0, 0},
      {"any other first byte", "6F00AA", 1, -1, 0, 0, 0},
      {"exactly 16 characters taken unparsed", "DB08A54211D5E3BA", 0, 0, 0, 0, 0},
      // Malformed answers: nothing of them may be used.
      {"empty", "", 3, -1, 0, 0, 0},
      {"one byte", "DB", 3, -1, 0, 0, 0},
      {"odd last digit ignored", "DB0", 3, -1, 0, 0, 0},
      {"not hexadecimal", "DB08ZZ", 3, -1, 0, 0, 0},
      {"18 characters cut in RES", "DB08A54211D5E3BA50", 3, -1, 7, 0, 0},
      {"ends before CK", "DB08" + res, 3, -1, 8, 0, 0},
      {"ends before IK", "DB08" + res + "10" + ck, 3, -1, 8, 16, 0},
      {"IK cut short", "DB08" + res + "10" + ck + "10" + ik.substr(0, 20), 3, -1, 8, 16, 10},
      {"RES empty", "DB00" "10" + ck + "10" + ik, 3, -1, 0, 16, 16},
      {"AUTS past the end", "DC0E" + auts.substr(0, 20), 3, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Base64Adaptor codec(c.hex, true, true);
    EXPECT_EQ(codec.GetRespCodeValue(), c.code) << c.name;
    Base64Adaptor again("", true, true);
    EXPECT_EQ(again.SetBaseForHexEncoding(c.hex), c.result) << c.name;
    EXPECT_EQ(codec.GetRespKey().size(), c.resLength) << c.name;
    EXPECT_EQ(codec.GetEncrKey().size(), c.ckLength) << c.name;
    EXPECT_EQ(codec.GetAuthKey().size(), c.ikLength) << c.name;
  }

  Base64Adaptor ok(success, true, true);
  EXPECT_EQ(ok.CheckRespCode(), 0);
  EXPECT_EQ(ok.GetRespKey(), FromHex(res));
  EXPECT_EQ(ok.GetEncrKeyHexStr(), ck);
  EXPECT_EQ(ok.GetAuthKeyHexStr(), ik);

  Base64Adaptor sync("DC0E" + auts, true, true);
  EXPECT_EQ(sync.CheckRespCode(), 2);
  EXPECT_EQ(sync.AutsLength(), 14u);
  const std::string encoded = sync.GetAkaResultByEncoder();
  EXPECT_EQ(encoded, "ABEiM0RVZneImaq7zN0=");
  EXPECT_EQ(encoded.size(), 20u);
}

}  // namespace
