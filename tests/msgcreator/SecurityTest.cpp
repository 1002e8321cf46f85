// Security-Client of the security agreement with its SPIs and protected ports, and the
// Authorization of the initial REGISTER, with the rewrites of later REGISTERs.
#include <cstdlib>
#include <set>

#include "tests/msgcreator/BuilderFixture.h"

namespace {

using namespace buildertest;

std::vector<std::string> Values(const std::string& joined) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < joined.size()) {
    size_t end = joined.find(", ", start);
    if (end == std::string::npos) end = joined.size();
    out.push_back(joined.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

TEST_F(BuilderTest, SecurityClientValuesForTheAlgorithmChoices) {
  struct Case {
    const char* auth;
    const char* encr;
    std::vector<std::string> pairs;  // alg/ealg in header order
    const char* storedAuth;
    const char* storedEncr;
  } cases[] = {
      {"", "",
       {"hmac-md5-96/des-ede3-cbc", "hmac-md5-96/aes-cbc", "hmac-md5-96/null",
        "hmac-sha-1-96/des-ede3-cbc", "hmac-sha-1-96/aes-cbc", "hmac-sha-1-96/null"},
       "both", "all"},
      {"both", "both",
       {"hmac-md5-96/des-ede3-cbc", "hmac-md5-96/aes-cbc", "hmac-sha-1-96/des-ede3-cbc",
        "hmac-sha-1-96/aes-cbc"},
       "both", "both"},
      {"hmac-sha-1-96", "none", {"hmac-sha-1-96/null"}, "hmac-sha-1-96", "null"},
      {"hmac-md5-96", "aes-cbc", {"hmac-md5-96/aes-cbc"}, "hmac-md5-96", "aes-cbc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.auth) + "/" + c.encr);
    UaFields f;
    f.ipsec = true;
    ImsUserProfile* p = Profile(f);
    p->mAuthAlgo = c.auth;
    p->mEncrAlgo = c.encr;
    SipMessageBuilder b(p, nullptr, nullptr);
    b.SetRequest(resip::REGISTER, "sip:ims.example.net", "", true);
    const std::vector<std::string> values = Values(Line(Built(b), "Security-Client"));
    ASSERT_EQ(values.size(), c.pairs.size());
    for (size_t i = 0; i < values.size(); ++i) {
      const std::string& pair = c.pairs[i];
      EXPECT_EQ(values[i], "ipsec-3gpp;prot=esp;mod=trans;spi-c=" + p->mLClientSpi +
                               ";spi-s=" + p->mLServerSpi + ";port-c=5081;port-s=5080;alg=" +
                               pair.substr(0, pair.find('/')) +
                               ";ealg=" + pair.substr(pair.find('/') + 1));
    }
    EXPECT_EQ(p->mAuthAlgo, c.storedAuth);
    EXPECT_EQ(p->mEncrAlgo, c.storedEncr);
  }
}

TEST_F(BuilderTest, SpisAreFreshForEverySetUpAndLeaveTheCLibraryGeneratorAlone) {
  UaFields f;
  f.ipsec = true;
  ImsUserProfile* p = Profile(f);
  // Another user of rand() sees its own sequence, untouched by the SPIs.
  std::srand(4711);
  const int first = std::rand();
  const int second = std::rand();
  std::srand(4711);
  EXPECT_EQ(std::rand(), first);
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    SipMessageBuilder b(p, nullptr, nullptr);
    b.GenerateSecurityClient();
    const long spiC = std::stol(p->mLClientSpi);
    const long spiS = std::stol(p->mLServerSpi);
    EXPECT_GE(spiC, 100);
    EXPECT_LE(spiC, 100099);
    EXPECT_EQ(spiS, spiC + 1);
    seen.insert(p->mLClientSpi);
  }
  EXPECT_EQ(std::rand(), second);
  // Set-ups within one second used to repeat their SPIs.
  EXPECT_GT(seen.size(), 1u);
}

TEST_F(BuilderTest, SecurityClientRewrittenForALaterRegister) {
  UaFields f;
  f.ipsec = true;
  ImsUserProfile* p = Profile(f);
  p->mAuthAlgo = "hmac-sha-1-96";
  p->mEncrAlgo = "null";
  auto earlier = Received(
      "REGISTER sip:ims.example.net SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.5:5070;branch=z9hG4bKold\n"
      "From: <sip:user@ims.example.net>;tag=f1\n"
      "To: <sip:user@ims.example.net>\n"
      "Call-ID: reg-1@10.0.0.5\n"
      "CSeq: 1 REGISTER\n"
      "Security-Client: ipsec-3gpp;alg=hmac-sha-1-96;spi-c=1;spi-s=2;port-c=3;port-s=4, "
      "digest;d-alg=md5\n"
      "Content-Length: 0\n\n");
  SipMessageBuilder b(p, nullptr, nullptr);
  b.SetBody(earlier.get()).ModifySecurityClient("6001", "7001", "7002");
  EXPECT_EQ(Line(Built(b), "Security-Client"),
            "ipsec-3gpp;alg=hmac-sha-1-96;spi-c=7001;spi-s=7002;port-c=6001;port-s=4, "
            "digest;d-alg=md5");

  SipMessageBuilder none(p, nullptr, nullptr);
  none.SetRequest(resip::OPTIONS, "sip:peer@ims.example.net", "", true);
  none.ModifySecurityClient("6001", "7001", "7002");
  EXPECT_FALSE(Has(Built(none), "Security-Client"));
}

TEST_F(BuilderTest, InitialAuthorizationByCarrierAndProfile) {
  struct Case {
    const char* name;
    int mno;
    const char* algorithm;
    const char* realm;
    const char* authUser;
    const char* value;
    const char* storedUser;
  } cases[] = {
      {"AKA with the profile's realm", 0, "AKAv1-MD5", "realm.example.net", "",
       "Digest username=\"user@ims.example.net\",realm=\"realm.example.net\","
       "uri=\"sip:ims.example.net\",nonce=\"\",response=\"\",algorithm=AKAv1-MD5",
       "user@ims.example.net"},
      {"no realm: the home domain", 0, "MD5", "", "kept",
       "Digest username=\"user@ims.example.net\",realm=\"ims.example.net\","
       "uri=\"sip:ims.example.net\",nonce=\"\",response=\"\",algorithm=MD5",
       "kept"},
      {"no algorithm for carrier 12", 12, "none", "", "",
       "Digest username=\"user@ims.example.net\",realm=\"ims.example.net\","
       "uri=\"sip:ims.example.net\",nonce=\"\",response=\"\"",
       "user@ims.example.net"},
      {"no algorithm elsewhere either: an empty one would not parse", 0, "none", "", "",
       "Digest username=\"user@ims.example.net\",realm=\"ims.example.net\","
       "uri=\"sip:ims.example.net\",nonce=\"\",response=\"\"",
       "user@ims.example.net"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = Profile(UaFields(), c.mno);
    p->mDigestAlgo = c.algorithm;
    p->mRealm = c.realm;
    p->mAuthUserName = c.authUser;
    SipMessageBuilder b(p, nullptr, nullptr);
    b.SetRequest(resip::REGISTER, "sip:ims.example.net", "", true);
    EXPECT_EQ(Line(Built(b), "Authorization"), c.value);
    EXPECT_EQ(p->mAuthUserName, c.storedUser);
  }
}

TEST_F(BuilderTest, AuthorizationRewrittenWithTheChallengeAnswer) {
  ImsUserProfile* p = Profile();
  SipMessageBuilder first(p, nullptr, nullptr);
  first.SetRequest(resip::REGISTER, "sip:ims.example.net", "", true);
  resip::SipMessage initial;
  Built(first, &initial);

  SipMessageBuilder answer(p, nullptr, nullptr);
  answer.SetBody(&initial).ModifyAuthorization("bm9uY2U=", "6629fae49393a05397450978507c4ef1",
                                               "00000001", "auth", "0a4f113b", "opq", "YXV0cw==",
                                               "", "");
  resip::SipMessage resync;
  const std::string wire = Built(answer, &resync);
  EXPECT_EQ(Line(wire, "Authorization"),
            "Digest username=\"user@ims.example.net\",realm=\"realm.example.net\","
            "uri=\"sip:ims.example.net\",nonce=\"bm9uY2U=\","
            "response=\"6629fae49393a05397450978507c4ef1\",algorithm=AKAv1-MD5,nc=00000001,"
            "qop=auth,cnonce=\"0a4f113b\",opaque=\"opq\",auts=\"YXV0cw==\"");

  // The next answer carries no AUTS: the one of the synchronisation failure goes.
  SipMessageBuilder next(p, nullptr, nullptr);
  next.SetBody(&resync).ModifyAuthorization("", "", "00000002", "", "", "", "", "AKAv2-MD5",
                                            "other.example.net");
  EXPECT_EQ(Line(Built(next), "Authorization"),
            "Digest username=\"user@ims.example.net\",realm=\"other.example.net\","
            "uri=\"sip:ims.example.net\",nonce=\"bm9uY2U=\","
            "response=\"6629fae49393a05397450978507c4ef1\",algorithm=AKAv2-MD5,nc=00000002,"
            "qop=auth,cnonce=\"0a4f113b\",opaque=\"opq\"");

  SipMessageBuilder none(p, nullptr, nullptr);
  none.SetRequest(resip::OPTIONS, "sip:peer@ims.example.net", "", true);
  none.ModifyAuthorization("n", "r", "1", "auth", "c", "o", "a", "MD5", "r");
  EXPECT_FALSE(Has(Built(none), "Authorization"));
}

}  // namespace
