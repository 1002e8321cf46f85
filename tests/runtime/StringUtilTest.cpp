/*
 * Checks the string helpers, mostly with tables whose rows give the input and the exact result.
 * The random string tests check length, alphabet and independence from the C library's generator,
 * since the text itself can't be predicted. The last test covers the helper that adds an instance
 * identifier to a SIP URI in place.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "runtime/StringUtil.h"

namespace {

// The 62 characters a random string may contain.
const std::string kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool AllFromAlphabet(const std::string& s) {
  return s.find_first_not_of(kAlphabet) == std::string::npos;
}

TEST(StringUtilTest, ToLowerChangesAsciiLettersOnly) {
  EXPECT_EQ(toLower("MiXeD Case 123-_"), "mixed case 123-_");
  EXPECT_EQ(toLower(""), "");
  // Bytes above 0x7f (UTF-8) stay as they are.
  EXPECT_EQ(toLower("\xC3\x89T\xC3\xA9"), "\xC3\x89t\xC3\xA9");
}

// The second argument is a set of characters, not a sequence: trimming "xyaxy" with "yx" leaves
// "a". Characters inside the text stay, and an empty set trims nothing.
TEST(StringUtilTest, TrimTable) {
  struct Case {
    const char* text;
    const char* chars;
    const char* expected;
  } cases[] = {
      {"  a b  ", " ", "a b"},
      {"\t a\t b \t", " \t", "a\t b"},
      {"\t a \t", " ", "\t a \t"},  // a tab is not in the set
      {"   ", " ", ""},
      {" \t\t ", " \t", ""},
      {"", " ", ""},
      {" a ", "", " a "},
      {"xyaxy", "yx", "a"},
      {"a", " ", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Trim(c.text, c.chars), c.expected) << '[' << c.text << ']';
}

// A delimiter ends a piece, so empty pieces at the start and in the middle are kept but nothing
// follows a final delimiter: "a,,b," gives "a", "" and "b", and "," gives one empty piece.
TEST(StringUtilTest, SplitTable) {
  struct Case {
    const char* text;
    char delim;
    std::vector<std::string> expected;
  } cases[] = {
      {"a,,b,", ',', {"a", "", "b"}},
      {"", ',', {}},
      {",", ',', {""}},
      {",,", ',', {"", ""}},
      {",a", ',', {"", "a"}},
      {"abc", ',', {"abc"}},
      {"a;b c;d", ';', {"a", "b c", "d"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.text, c.delim), c.expected) << c.text;
}

TEST(StringUtilTest, SplitAppendsToTheGivenVectorAndReturnsIt) {
  // Starts non-empty to show that Split does not clear the vector it is given.
  std::vector<std::string> out = {"kept"};
  std::vector<std::string>& returned = Split("x|y", '|', out);
  EXPECT_EQ(&returned, &out);
  EXPECT_EQ(out, (std::vector<std::string>{"kept", "x", "y"}));
}

TEST(StringUtilTest, CompareNoCaseTable) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"ABC", "abc", 0},   {"", "", 0},          {"abc", "abd", -1}, {"abd", "ABC", 1},
      {"ab", "abc", -1},   {"abc", "AB", 1},     {"Zeta", "alpha", 1},  // 'z' > 'a' once lowered
      {"", "a", -1},       {"a b", "A B", 0},
  };
  for (const Case& c : cases) {
    const int r = CompareNoCase(c.a, c.b);
    // Reduces the result to -1, 0 or 1, because just its sign is specified here: for 5 this is 1 -
    // 0 = 1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(StringUtilTest, CompareIgnoreCaseTestsPrefixAndLowersBothArguments) {
  struct Case {
    const char* a;
    const char* b;
    bool prefix;
  } cases[] = {
      {"Accept-Contact: x", "ACCEPT", true},
      {"accept", "Accept", true},
      {"Acc", "accept", false},
      {"xAccept", "accept", false},
      {"anything", "", true},
  };
  for (const Case& c : cases) {
    // Needs modifiable copies, as the call lowers both strings in place. Comparing b.size()
    // characters makes it a prefix test: "Acc" is too short for the six of "accept", while an
    // empty b matches anything.
    std::string a = c.a, b = c.b;
    const size_t len = b.size();
    EXPECT_EQ(CompareIgnoreCase(a, b, 0, len) == 0, c.prefix) << c.a << " / " << c.b;
    EXPECT_EQ(a, toLower(c.a));
    EXPECT_EQ(b, toLower(c.b));
  }
}

TEST(StringUtilTest, RandomStringLengthsAndCharacters) {
  // Pairs of requested and resulting length; zero or less gives an empty string.
  const std::pair<int, size_t> fixed[] = {{-3, 0}, {0, 0}, {1, 1}, {10, 10}, {32, 32}};
  for (const auto& c : fixed) {
    const std::string s = GenerateRandomString(c.first);
    EXPECT_EQ(s.size(), c.second) << c.first;
    EXPECT_TRUE(AllFromAlphabet(s)) << s;
  }
  // The bounds are inclusive and may come in either order: {10, 5} gives 5 to 10 characters. The
  // range {-5, 0} gives an empty string.
  struct Range {
    int min, max;
    size_t low, high;
  } ranges[] = {{5, 5, 5, 5}, {32, 32, 32, 32}, {5, 10, 5, 10}, {10, 5, 5, 10}, {-5, 0, 0, 0}};
  for (const Range& r : ranges) {
    for (int i = 0; i < 50; ++i) {
      const std::string s = GenerateRandomString(r.min, r.max);
      EXPECT_GE(s.size(), r.low);
      EXPECT_LE(s.size(), r.high);
      EXPECT_TRUE(AllFromAlphabet(s)) << s;
    }
  }
}

TEST(StringUtilTest, RandomStringCoversTheRangeAndTheAlphabet) {
  std::set<size_t> lengths;
  // With six equally likely lengths, 600 draws give about 100 of each, so the chance of missing
  // one is negligible.
  for (int i = 0; i < 600; ++i) lengths.insert(GenerateRandomString(5, 10).size());
  EXPECT_EQ(lengths, (std::set<size_t>{5, 6, 7, 8, 9, 10}));

  // 18600 characters, about 300 for each of the 62 if they are drawn evenly.
  const std::string s = GenerateRandomString(62 * 300);
  EXPECT_EQ(std::set<char>(s.begin(), s.end()), std::set<char>(kAlphabet.begin(), kAlphabet.end()));
}

// Identifiers must not follow the C library's generator: reseeding it neither repeats a
// string nor is its sequence consumed.
TEST(StringUtilTest, RandomStringDrawsFromTheCryptoSourceNotRand) {
  std::srand(42);
  const std::string first = GenerateRandomString(24);
  const std::string firstRange = GenerateRandomString(24, 24);
  std::srand(42);
  // Equal strings would mean that the seed decides the text; by chance, 24 characters out of 62
  // practically never repeat.
  EXPECT_NE(GenerateRandomString(24), first);
  EXPECT_NE(GenerateRandomString(24, 24), firstRange);

  std::srand(7);
  // The first value after seeding with 7. It must still come first after the two calls below,
  // which shows they took nothing from the sequence.
  const int expected = std::rand();
  std::srand(7);
  GenerateRandomString(16);
  GenerateRandomString(5, 10);
  EXPECT_EQ(std::rand(), expected);
}

// The text goes in before a closing ">" of the URI, which stays last. Angle brackets around the
// instance are stripped because the added pieces carry them escaped, as %3C and %3E: ">" with
// "<i>" becomes the first piece, "i", the second piece and ">". An empty instance leaves the URI
// alone, whereas "<" is not empty and still adds both pieces.
TEST(ResipUtilsTest, AddCpimFromIdentityTable) {
  const std::string pieces1 = "?Accept-Contact=+sip.instance%3D%22%3C";
  const std::string pieces3 = "%3E%22%3Brequire%3Bexplicit";
  struct Case {
    const char* uri;
    const char* instance;
    std::string expected;
  } cases[] = {
      {"<sip:alice@example.com>", "<urn:gsma:imei:35-1234-5678>",
       "<sip:alice@example.com" + pieces1 + "urn:gsma:imei:35-1234-5678" + pieces3 + ">"},
      {"sip:alice@example.com", "urn:uuid:f81d4fae",
       "sip:alice@example.com" + pieces1 + "urn:uuid:f81d4fae" + pieces3},
      {"<sip:alice@example.com>", "", "<sip:alice@example.com>"},
      {"", "", ""},
      {"", "x", pieces1 + "x" + pieces3},
      {">", "<i>", pieces1 + "i" + pieces3 + ">"},
      {"sip:a@b", "<", "sip:a@b" + pieces1 + pieces3},
  };
  for (const Case& c : cases) {
    std::string uri = c.uri;
    resiputils::AddCpimFromIdentity(uri, c.instance);
    EXPECT_EQ(uri, c.expected) << c.uri << " + " << c.instance;
  }
}

}  // namespace
