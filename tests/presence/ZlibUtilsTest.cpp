// gzip bodies: round trips around the 4096-byte piece, the zlib wrapper, and what a received
// body may do wrong (corrupt, cut short, two members, expanding past the bound).
#include <gtest/gtest.h>
#include <zlib.h>

#include <stdexcept>
#include <string>

#include "presence/ZlibUtils.h"
#include "tests/support/ParamName.h"

namespace {

std::string Pattern(size_t size) {
  std::string out(size, '\0');
  unsigned x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // Mostly text, some zero bytes, some noise: compressible but not trivially.
    out[i] = (i % 97 == 0) ? '\0' : static_cast<char>("<presence>tuple "[(x >> 16) % 16]);
  }
  return out;
}

std::string ZlibWrapped(const std::string& text) {
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
                      reinterpret_cast<const Bytef*>(text.data()), text.size(), 6),
            Z_OK);
  out.resize(size);
  return out;
}

std::string FailureOf(const std::string& input) {
  try {
    ZlibUtils::Decompress(input);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

struct RoundTrip {
  const char* name;
  size_t size;
};

class ZlibRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ZlibRoundTripTest, DecompressGivesBackWhatCompressTook) {
  const std::string text = Pattern(GetParam().size);
  const std::string packed = ZlibUtils::Compress(text);
  if (text.empty()) {
    EXPECT_TRUE(packed.empty());
  } else {
    // A gzip member: magic bytes, deflate.
    ASSERT_GE(packed.size(), 18u);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
    EXPECT_EQ(packed[2], 8);
  }
  EXPECT_EQ(ZlibUtils::Decompress(packed), text);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ZlibRoundTripTest,
    ::testing::Values(RoundTrip{"empty", 0}, RoundTrip{"one byte", 1},
                      RoundTrip{"one under a piece", 4095}, RoundTrip{"one piece", 4096},
                      RoundTrip{"one over a piece", 4097}, RoundTrip{"several pieces", 3 * 4096 + 5},
                      RoundTrip{"many pieces", 200000}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) {
      return zeltest::ParamName(info.param.name, info.index);
    });

TEST(ZlibUtilsTest, ReceivedBodiesOfEveryShape) {
  const std::string text = Pattern(10000);
  const std::string member = ZlibUtils::Compress(text);
  // The zlib wrapper is recognised from the header as well.
  EXPECT_EQ(ZlibUtils::Decompress(ZlibWrapped(text)), text);
  // Only the first member counts.
  EXPECT_EQ(ZlibUtils::Decompress(member + ZlibUtils::Compress("second member")), text);
  EXPECT_EQ(FailureOf("<presence>not compressed</presence>"), "Decompress failed.");
  std::string corrupt = member;
  corrupt[member.size() / 2] ^= 0x55;
  corrupt[member.size() / 2 + 1] ^= 0x55;
  EXPECT_EQ(FailureOf(corrupt), "Decompress failed.");
  // Cut short: what inflated before the cut comes back, without an exception.
  const std::string small = Pattern(3000);
  const std::string packedSmall = ZlibUtils::Compress(small);
  const std::string cut = packedSmall.substr(0, packedSmall.size() - 8);  // trailer gone
  EXPECT_EQ(ZlibUtils::Decompress(cut), small);
  const std::string half = ZlibUtils::Decompress(packedSmall.substr(0, packedSmall.size() / 2));
  EXPECT_LT(half.size(), small.size());
  EXPECT_EQ(small.compare(0, half.size(), half), 0);
}

// A small body may expand without limit: past the bound it is a failed decompression.
TEST(ZlibUtilsTest, InflatingPastTheBoundFails) {
  ASSERT_EQ(ZlibUtils::MaxInflatedSize(), 1024u * 1024u);
  const std::string atBound(ZlibUtils::MaxInflatedSize(), 'a');
  const std::string bomb = ZlibUtils::Compress(atBound + "a");
  EXPECT_LT(bomb.size(), 4096u);
  EXPECT_EQ(ZlibUtils::Decompress(ZlibUtils::Compress(atBound)).size(), atBound.size());
  EXPECT_EQ(FailureOf(bomb), "Decompress failed.");
  EXPECT_EQ(FailureOf(ZlibUtils::Compress(std::string(64 * 1024 * 1024, '\0'))),
            "Decompress failed.");
  ZlibUtils::SetMaxInflatedSize(100);
  EXPECT_EQ(ZlibUtils::Decompress(ZlibUtils::Compress(std::string(100, 'b'))), std::string(100, 'b'));
  EXPECT_EQ(FailureOf(ZlibUtils::Compress(std::string(101, 'b'))), "Decompress failed.");
  ZlibUtils::SetMaxInflatedSize(ZlibUtils::kDefaultMaxInflatedSize);
}

}  // namespace
