// Fields of SDES crypto values.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sdp/SdpUtil.h"

namespace {

// Reads the fields of an SDES crypto value through one SdpUtil getter each and compares them with
// a table row. Read collects the results in the same struct that holds the expected fields, and
// each getter searches the whole text on its own. A part that is missing therefore gives that
// field its default and does not stop the others.
struct CryptoFields {
  unsigned tag;
  std::string suite;
  std::string method;
  std::string key;
  std::string keyValue;
  uint32_t lifetime;
  unsigned mki;
  unsigned mkiLength;
};

CryptoFields Read(const std::string& text) {
  resip::Data value(text);
  // The values are matched to the members by position. Several members share a type, so an
  // exchanged pair would compile and fill the wrong fields.
  return {SdpUtil::GetCryptoTag(value),   SdpUtil::GetCryptoSuite(value),
          SdpUtil::GetCryptoKeyMethod(value), SdpUtil::GetCryptoKey(value),
          SdpUtil::GetCryptoKeyValue(value),  SdpUtil::GetCryptoTTL(value),
          SdpUtil::GetCryptoMKI(value),       SdpUtil::GetCryptoMKILength(value)};
}

TEST(SdpUtilCrypto, FieldsAndDefaults) {
  // The defaults are lifetime 2^31 = 2147483648, MKI 1 and MKI length 32. An exponent of 20 gives
  // 1048576, one of 32 or more stops at 4294967295, and a negative one gives 0. The tag needs a
  // blank after it, so "17" reads as 0. In the last row the unknown method is empty but the key is
  // still read, and "5" without a colon leaves both MKI fields at their defaults.
  const struct {
    const char* value;
    CryptoFields fields;
  } cases[] = {
      {"1 AES_CM_128_HMAC_SHA1_80 inline:KEY|2^31|1:4",
       {1, "AES_CM_128_HMAC_SHA1_80", "inline", "KEY", "KEY|2^31|1:4", 2147483648u, 1, 4}},
      {"2 AES_CM_128_HMAC_SHA1_32 inline:KEY|2^20|7:16",
       {2, "AES_CM_128_HMAC_SHA1_32", "inline", "KEY", "KEY|2^20|7:16", 1048576u, 7, 16}},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:KEY",
       {1, "AES_CM_128_HMAC_SHA1_80", "inline", "KEY", "KEY", 2147483648u, 1, 32}},
      // A lifetime without a bar after it is not recognised.
      {"1 AES_CM_128_HMAC_SHA1_80 inline:KEY|2^20",
       {1, "AES_CM_128_HMAC_SHA1_80", "inline", "KEY", "KEY|2^20", 2147483648u, 1, 32}},
      // Nor one in plain decimal form; the MKI is found through the lifetime only.
      {"1 AES_CM_128_HMAC_SHA1_80 inline:KEY|1048576|3:4",
       {1, "AES_CM_128_HMAC_SHA1_80", "inline", "KEY", "KEY|1048576|3:4", 2147483648u, 1, 32}},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:KEY|2^48|1:4",
       {1, "AES_CM_128_HMAC_SHA1_80", "inline", "KEY", "KEY|2^48|1:4", 4294967295u, 1, 4}},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:KEY|2^32|1:4",
       {1, "AES_CM_128_HMAC_SHA1_80", "inline", "KEY", "KEY|2^32|1:4", 4294967295u, 1, 4}},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:KEY|2^0|1:4",
       {1, "AES_CM_128_HMAC_SHA1_80", "inline", "KEY", "KEY|2^0|1:4", 1u, 1, 4}},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:KEY|2^4294967296|1:4",
       {1, "AES_CM_128_HMAC_SHA1_80", "inline", "KEY", "KEY|2^4294967296|1:4", 4294967295u, 1,
        4}},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:KEY|2^-1|1:4",
       {1, "AES_CM_128_HMAC_SHA1_80", "inline", "KEY", "KEY|2^-1|1:4", 0u, 1, 4}},
      // No digits: the exponent reads as 0.
      {"1 AES_CM_128_HMAC_SHA1_80 inline:KEY|2^|1:4",
       {1, "AES_CM_128_HMAC_SHA1_80", "inline", "KEY", "KEY|2^|1:4", 1u, 1, 4}},
      // Only a tag and a suite: no suite (fewer than two blanks), no key.
      {"1 AES_CM_128_HMAC_SHA1_80", {1, "", "", "", "", 2147483648u, 1, 32}},
      {"", {0, "", "", "", "", 2147483648u, 1, 32}},
      {"17", {0, "", "", "", "", 2147483648u, 1, 32}},
      {"x F8_128_HMAC_SHA1_80 other:KEY|2^10|5",
       {0, "F8_128_HMAC_SHA1_80", "", "KEY", "KEY|2^10|5", 1024u, 1, 32}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    CryptoFields read = Read(c.value);
    // Fields are compared one at a time so that a failure names the field as well as the row.
    EXPECT_EQ(read.tag, c.fields.tag);
    EXPECT_EQ(read.suite, c.fields.suite);
    EXPECT_EQ(read.method, c.fields.method);
    EXPECT_EQ(read.key, c.fields.key);
    EXPECT_EQ(read.keyValue, c.fields.keyValue);
    EXPECT_EQ(read.lifetime, c.fields.lifetime);
    EXPECT_EQ(read.mki, c.fields.mki);
    EXPECT_EQ(read.mkiLength, c.fields.mkiLength);
  }
}

}  // namespace
