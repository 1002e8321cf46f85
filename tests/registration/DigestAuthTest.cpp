// Digest responses: RFC 2617's example (HA1 and HA2 as the RFC gives them), qop none, auth and
// auth-int, the nonce count carried by the caller, client nonces, and the AKA algorithms with
// the keys of the Milenage test set; the AKAv2 password against OpenSSL's own HMAC.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fstream>
#include <set>
#include <string>

#include "registration/Base64Adaptor.h"
#include "registration/DigestAuth.h"
#include "tests/support/Milenage.h"

namespace {

using zeltest::FromHex;
using zeltest::ToHex;

// The digest has its own hash helper here, so expected values are built from OpenSSL directly and
// not by the class under test. Strings go in by length, which lets raw bytes such as RES be hashed
// as they are.
std::string Md5Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  return ToHex(std::string(reinterpret_cast<char*>(digest), length));
}

// RFC 2617 section 3.5.
const std::string kUser = "Mufasa";
const std::string kRealm = "testrealm@host.com";
const std::string kPassword = "Circle Of Life";
const std::string kNonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
const std::string kUri = "/dir/index.html";
// MD5 of user, realm and password joined by colons; the end of the first test recomputes it, so
// changing one of those three constants without this one fails there.
const std::string kHa1 = "939e7578ed9e3c518a452acee763bce9";
// MD5 of "GET:/dir/index.html", so it fits only cases that use the method GET and kUri with qop
// auth or none.
const std::string kHa2 = "39aff3a2bab6126f332b942af96d3366";

TEST(DigestAuthTest, Rfc2617ExampleWithEachQop) {
  struct Case {
    const char* name;
    std::string qop;
    std::string body;
    // Selects the expected formula: true for the form with nonce count, client nonce and qop,
    // false for the older one of HA1, nonce and HA2 alone.
    bool withQop;
  } cases[] = {
      {"auth", "auth", "", true},
      {"auth-int with a body", "auth-int", "<xml/>", true},
      {"auth-int with an empty body", "auth-int", "", true},
      {"none", "", "", false},
      {"a list counts as none", "auth,auth-int", "", false},
      {"upper case counts as none", "AUTH", "", false},
  };
  for (const Case& c : cases) {
    DigestAuth digest;
    // The count passed is the last one used, so 0 makes this answer number 1.
    digest.SetDigestAuth(kUser, kRealm, kPassword, kNonce, "GET", kUri, "MD5", c.qop, 0, c.body);
    const std::string response = digest.MakeResp();
    std::string expected;
    if (!c.withQop) {
      EXPECT_EQ(digest.getNC(), "") << c.name;
      EXPECT_EQ(digest.GetCnonce(), "") << c.name;
      expected = Md5Hex(kHa1 + ":" + kNonce + ":" + kHa2);
    } else {
      EXPECT_EQ(digest.getNC(), "00000001") << c.name;
      // The client nonce is drawn inside MakeResp, so it can be read only afterwards and the
      // expected hash has to be built around it.
      const std::string cnonce = digest.GetCnonce();
      // With auth-int the body's hash joins HA2. An empty body still adds the MD5 of the empty
      // string, so HA2 differs from the one for auth.
      const std::string ha2 = c.qop == "auth" ? kHa2
                                              : Md5Hex("GET:" + kUri + ":" + Md5Hex(c.body));
      expected = Md5Hex(kHa1 + ":" + kNonce + ":00000001:" + cnonce + ":" + c.qop + ":" + ha2);
    }
    EXPECT_EQ(response, expected) << c.name;
    // The count grew and a client nonce was drawn even without qop.
    EXPECT_EQ(digest.GetNonceCount(), 1) << c.name;
  }
  // The RFC's own response with its client nonce "0a4f113b".
  EXPECT_EQ(Md5Hex(kHa1 + ":" + kNonce + ":00000001:0a4f113b:auth:" + kHa2),
            "6629fae49393a05397450978507c4ef1");
  EXPECT_EQ(Md5Hex(kUser + ":" + kRealm + ":" + kPassword), kHa1);
}

TEST(DigestAuthTest, NonceCountCarriedByTheCallerAndFreshClientNonces) {
  DigestAuth digest;
  struct Step {
    int passedNc;
    // Eight hexadecimal digits of the passed count plus one: 0xf is 15, the next is 16, printed as
    // "00000010".
    std::string expected;
  } steps[] = {{0, "00000001"}, {0x1, "00000002"}, {0xf, "00000010"}, {0xff, "00000100"}};
  for (const Step& s : steps) {
    digest.SetDigestAuth(kUser, kRealm, kPassword, kNonce, "REGISTER", "sip:a", "md5", "auth",
                         s.passedNc, "");
    EXPECT_FALSE(digest.MakeResp().empty());
    EXPECT_EQ(digest.getNC(), s.expected);
  }
  // Without a new load the count goes on.
  digest.MakeResp();
  // The last step left the count at 0x100, so one more answer gives 0x101.
  EXPECT_EQ(digest.getNC(), "00000101");

  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    digest.MakeResp();
    const std::string cnonce = digest.GetCnonce();
    EXPECT_EQ(cnonce.size(), 32u);
    EXPECT_EQ(cnonce.find_first_not_of("0123456789abcdef"), std::string::npos) << cnonce;
    // insert reports false in its second member when the value is already in the set.
    EXPECT_TRUE(seen.insert(cnonce).second) << "a client nonce came twice";
  }
  EXPECT_EQ(DigestAuth::MakeCnonce(0), "");
  EXPECT_EQ(DigestAuth::MakeCnonce(-3), "");
  // An odd length is kept exactly, not rounded to whole bytes of two hex digits.
  EXPECT_EQ(DigestAuth::MakeCnonce(7).size(), 7u);
}

TEST(DigestAuthTest, AlgorithmChoosesTheComputation) {
  struct Case {
    const char* algorithm;
    bool answered;
  } cases[] = {{"MD5", true},        {"md5", true},        {"AKAv1-MD5", true},
               {"akav1-md5", true},  {"AKAv2-MD5", true},  {"akav2-MD5", true},
               {"MD5-sess", false},  {"SHA-256", false},   {"", false}};
  for (const Case& c : cases) {
    DigestAuth digest(kUser, kRealm, kPassword, kNonce, "REGISTER", "sip:a", c.algorithm, "auth");
    const std::string response = digest.MakeResp();
    // An empty response is how an algorithm that is not supported shows; letter case makes no
    // difference to the supported names.
    EXPECT_EQ(!response.empty(), c.answered) << c.algorithm;
    if (response.empty()) {
      EXPECT_EQ(digest.GetNonceCount(), 0) << "unchanged: " << c.algorithm;
    }
  }
}

// The digest passwords of RFC 3310 and RFC 4169 from the SIM's keys of the test set.
TEST(DigestAuthTest, AkaResponsesFromTheMilenageTestSet) {
  const std::string k = FromHex("465b5ce8b199b49faa5f0a2ee238a6bc");
  const std::string opc = FromHex("cd63cb71954a9f4e48a5994e37a02baf");
  const std::string rand = FromHex("23553cbe9637a89d218ae64dae47bf35");
  const std::string sqn = FromHex("ff9bb4d0b607");
  const std::string amf = FromHex("b9b9");
  zeltest::Milenage milenage(k, opc);
  const auto v = milenage.Compute(rand, sqn, amf);
  // The simulated SIM reproduces the published outputs.
  EXPECT_EQ(ToHex(v.macA), "4a9ffac354dfafb3");
  EXPECT_EQ(ToHex(v.macS), "01cfaf9ec4e871e9");
  EXPECT_EQ(ToHex(v.res), "a54211d5e3ba50bf");
  EXPECT_EQ(ToHex(v.ck), "b40ba9a3c58b2a05bbf0d987b21bf8cb");
  EXPECT_EQ(ToHex(v.ik), "f769bcd751044604127672711c6d3441");
  EXPECT_EQ(ToHex(v.ak), "aa689c648370");
  EXPECT_EQ(ToHex(v.akS), "451e8beca43b");
  // AUTN is SQN xor AK, then AMF, then MAC-A: ff9bb4d0b607 xor aa689c648370 gives 55f328b43577,
  // followed by b9b9 and 4a9ffac354dfafb3.
  EXPECT_EQ(ToHex(milenage.Autn(rand, sqn, amf)), "55f328b43577b9b94a9ffac354dfafb3");

  const std::string user = "user@ims.example.net";
  const std::string realm = "ims.example.net";
  const std::string nonce = "I1U8vpY3qJ0hiuZNrke/NVXzKLQ1d7m5Sp/6w1Tfr7M=";
  const std::string uri = "sip:ims.example.net";
  const std::string ha2 = Md5Hex("REGISTER:" + uri);

  // AKAv1: the password is RES itself, raw.
  DigestAuth v1;
  v1.SetDigestAuth(user, realm, v.res, nonce, "REGISTER", uri, "AKAv1-MD5", "auth", 0, "");
  const std::string r1 = v1.MakeResp();
  EXPECT_EQ(r1, Md5Hex(Md5Hex(user + ":" + realm + ":" + v.res) + ":" + nonce + ":00000001:" +
                       v1.GetCnonce() + ":auth:" + ha2));

  // AKAv2: the password is Base64(HMAC-MD5 under RES || IK || CK).
  const std::string key = v.res + v.ik + v.ck;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  const std::string text = "http-digest-akav2-password";
  HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &macLength);
  const std::string macRaw(reinterpret_cast<char*>(mac), macLength);
  // This helper returns the MAC as hex, while the digest password is Base64 of the raw 16 bytes,
  // hence the separate encoding below.
  EXPECT_EQ(DigestAuth::MakePasswordForAKAv2(key), ToHex(macRaw));
  const std::string password = Base64Adaptor(macRaw, true, false).GetResultByEncoder();
  // 16 bytes are five groups of three and one byte over: 20 characters plus 4, the last two being
  // padding. The assertion also stops the test before substr could throw on a short string.
  ASSERT_EQ(password.size(), 24u);
  EXPECT_EQ(password.substr(22), "==");

  DigestAuth v2;
  // The caller passes the joined keys as the password and MakeResp derives the real one. With qop
  // empty, no client nonce enters the expected hash.
  v2.SetDigestAuth(user, realm, key, nonce, "REGISTER", uri, "AKAv2-MD5", "", 0, "");
  EXPECT_EQ(v2.MakeResp(), Md5Hex(Md5Hex(user + ":" + realm + ":" + password) + ":" + nonce +
                                  ":" + ha2));
}

TEST(DigestAuthTest, Akav2KeysAtTheHmacBlockSize) {
  // HMAC-MD5 works on 64-byte blocks: a key up to 64 bytes is padded with zeros, a longer one is
  // first replaced by its MD5. So 64 and 65 lie on either side of the switch, and 40 is the length
  // of RES, IK and CK together.
  for (size_t length : {size_t{0}, size_t{40}, size_t{64}, size_t{65}, size_t{200}}) {
    std::string key(length, '\0');
    // The pattern wraps at 256, giving bytes above 127 from index 19 and a zero byte at index 73
    // (73 * 7 + 1 = 512), so the 200-byte key fails if it is cut at a zero.
    for (size_t i = 0; i < length; ++i) key[i] = static_cast<char>(i * 7 + 1);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    const std::string text = "http-digest-akav2-password";
    HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &macLength);
    EXPECT_EQ(DigestAuth::MakePasswordForAKAv2(key),
              ToHex(std::string(reinterpret_cast<char*>(mac), macLength)))
        << length;
  }
}

}  // namespace
