#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/BasicNonceHelper.h"
#include "resip/stack/Helper.h"
#include "resip/stack/PlainContents.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/CaptureLogger.h"
#include "rutil/Log.h"
#include "rutil/ResipClock.h"
#include "tests/resip/stack/SipTestUtil.h"

using namespace resip;

namespace
{

// RFC 2617 section 3.5.
const char* const Username = "Mufasa";
const char* const Password = "Circle Of Life";
const char* const Realm = "testrealm@host.com";
const char* const RfcNonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
const char* const Cnonce = "0a4f113b";

std::unique_ptr<SipMessage> registerRequest(const std::string& extra = "")
{
   return siptest::parse(siptest::crlf(
      "REGISTER sip:host.com SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bKreg1\n"
      "To: <sip:Mufasa@host.com>\n"
      "From: <sip:Mufasa@host.com>;tag=f1\n"
      "Call-ID: reg-1@10.0.0.1\n"
      "CSeq: 1 REGISTER\n" +
      extra + "Content-Length: 0\n\n"));
}

std::unique_ptr<SipMessage> challengeResponse(const std::string& challenge)
{
   return siptest::parse(siptest::crlf("SIP/2.0 401 Unauthorized\n"
                                       "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bKreg1\n"
                                       "To: <sip:Mufasa@host.com>;tag=s1\n"
                                       "From: <sip:Mufasa@host.com>;tag=f1\n"
                                       "Call-ID: reg-1@10.0.0.1\n"
                                       "CSeq: 1 REGISTER\n"
                                       "WWW-Authenticate: " +
                                       challenge +
                                       "\n"
                                       "Content-Length: 0\n\n"));
}

std::string text(const Auth& auth)
{
   std::ostringstream out;
   out << auth;
   return out.str();
}

Auth challengeWith(const Data& nonce)
{
   Auth c;
   c.scheme() = "Digest";
   c.param(p_realm) = Realm;
   c.param(p_nonce) = nonce;
   return c;
}

Data nowText(int secondsAgo = 0)
{
   return Data(static_cast<unsigned long long>(ResipClock::getSystemTime() / 1000000 -
                                               static_cast<unsigned long long>(secondsAgo)));
}

}  // namespace

TEST(HelperDigest, Rfc2617Vectors)
{
   EXPECT_EQ(Helper::makeResponseMD5(Username, Password, Realm, "GET", "/dir/index.html", RfcNonce,
                                     "auth", Cnonce, "00000001"),
             "6629fae49393a05397450978507c4ef1");
   // Without qop (RFC 2069 form) and auth-int over no body (MD5 of empty text).
   EXPECT_EQ(Helper::makeResponseMD5(Username, Password, Realm, "GET", "/dir/index.html", RfcNonce),
             "670fd8c2df070c60b045671b8b24ff02");
   EXPECT_EQ(Helper::makeResponseMD5(Username, Password, Realm, "GET", "/dir/index.html", RfcNonce,
                                     "auth-int", Cnonce, "00000001", nullptr),
             "5e6610ecf9ba3017a4870ad48e3ad30b");
   EXPECT_EQ(Helper::makeResponseMD5WithA1("939e7578ed9e3c518a452acee763bce9", "GET",
                                           "/dir/index.html", RfcNonce, "auth", Cnonce,
                                           "00000001"),
             "6629fae49393a05397450978507c4ef1");
   // auth-int digests the body; another body gives another answer.
   PlainContents body(Data("hello"));
   EXPECT_NE(Helper::makeResponseMD5(Username, Password, Realm, "GET", "/dir/index.html", RfcNonce,
                                     "auth-int", Cnonce, "00000001", &body),
             "5e6610ecf9ba3017a4870ad48e3ad30b");
}

TEST(HelperDigest, CredentialsForAReceivedQopAuthChallenge)
{
   auto request = registerRequest();
   auto challenge = challengeResponse(
      "Digest realm=\"testrealm@host.com\", qop=\"auth\", nonce=\"" + std::string(RfcNonce) +
      "\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
   ASSERT_TRUE(challenge);
   unsigned int nonceCount = 0;
   Helper::addAuthorization(*request, *challenge, Username, Password, Cnonce, nonceCount);

   EXPECT_EQ(nonceCount, 1u);
   ASSERT_EQ(request->header(h_Authorizations).size(), 1u);
   const Auth& cred = request->header(h_Authorizations).front();
   EXPECT_EQ(cred.scheme(), "Digest");
   EXPECT_EQ(cred.param(p_username), Username);
   EXPECT_EQ(cred.param(p_realm), Realm);
   EXPECT_EQ(cred.param(p_nonce), RfcNonce);
   EXPECT_EQ(cred.param(p_uri), "sip:host.com");
   ASSERT_TRUE(cred.exists(p_qop));
   EXPECT_EQ(cred.param(p_qop), "auth");
   EXPECT_EQ(cred.param(p_nc), "00000001");
   EXPECT_EQ(cred.param(p_cnonce), Cnonce);
   EXPECT_EQ(cred.param(p_algorithm), "MD5");
   EXPECT_EQ(cred.param(p_opaque), "5ccc069c403ebaf9f0171e9517f40e41");
   // MD5(HA1:nonce:00000001:0a4f113b:auth:MD5("REGISTER:sip:host.com")), worked out apart.
   EXPECT_EQ(cred.param(p_response), "e8845b6c10df8a275968cc73ee6f9830");

   // On the wire qop and nc are tokens, the rest quoted (RFC 2617 section 3.2.2).
   const std::string wire = siptest::encoded(*request);
   EXPECT_NE(wire.find("qop=auth"), std::string::npos) << wire;
   EXPECT_NE(wire.find("nc=00000001"), std::string::npos) << wire;
   EXPECT_NE(wire.find("cnonce=\"0a4f113b\""), std::string::npos) << wire;
   EXPECT_NE(wire.find("response=\"e8845b6c10df8a275968cc73ee6f9830\""), std::string::npos);
}

TEST(HelperDigest, CredentialsWithoutQop)
{
   auto request = registerRequest();
   auto challenge = challengeResponse("Digest realm=\"testrealm@host.com\", nonce=\"" +
                                      std::string(RfcNonce) + "\", algorithm=md5");
   unsigned int nonceCount = 7;
   Helper::addAuthorization(*request, *challenge, Username, Password, Cnonce, nonceCount);
   EXPECT_EQ(nonceCount, 7u);
   const Auth& cred = request->header(h_Authorizations).front();
   EXPECT_FALSE(cred.exists(p_qop));
   EXPECT_FALSE(cred.exists(p_nc));
   EXPECT_FALSE(cred.exists(p_cnonce));
   EXPECT_FALSE(cred.exists(p_opaque));
   EXPECT_EQ(cred.param(p_algorithm), "md5");
   EXPECT_EQ(cred.param(p_response),
             Helper::makeResponseMD5(Username, Password, Realm, "REGISTER", "sip:host.com",
                                     RfcNonce));
}

TEST(HelperDigest, NonceCountFormatting)
{
   struct Case
   {
      unsigned int count;
      const char* text;
      unsigned int expectedCount;
      const char* expectedText;
   } cases[] = {{0, "", 1, "00000001"},
                {9, "", 10, "0000000a"},
                {255, "", 256, "00000100"},
                {0xfffffffe, "", 0xffffffff, "ffffffff"},
                {5, "00000003", 5, "00000003"}};
   for (const Case& c : cases)
   {
      unsigned int count = c.count;
      Data text(c.text);
      Helper::updateNonceCount(count, text);
      EXPECT_EQ(count, c.expectedCount) << c.count;
      EXPECT_EQ(text, c.expectedText) << c.count;
   }
}

TEST(HelperDigest, QopOption)
{
   struct Case
   {
      const char* offered;  // null: no parameter
      bool received;        // parsed from the wire (qop) rather than made here (qopOptions)
      const char* expected;
   } cases[] = {{"auth, auth-int", false, "auth-int"},
                {"auth-int ,auth", false, "auth"},
                {"auth,auth-int", false, "auth-int"},
                {"token", false, ""},
                {"", false, ""},
                {nullptr, false, ""},
                {"auth", true, "auth"},
                {"auth,auth-int", true, "auth-int"},
                {"other", true, ""}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.offered ? c.offered : "(none)");
      if (c.received)
      {
         auto msg = challengeResponse(std::string("Digest realm=\"r\", nonce=\"n\", qop=\"") +
                                      c.offered + "\"");
         EXPECT_EQ(Helper::qopOption(msg->header(h_WWWAuthenticates).front()), c.expected);
      }
      else
      {
         Auth challenge = challengeWith("n");
         if (c.offered != nullptr)
         {
            challenge.param(p_qopOptions) = c.offered;
         }
         EXPECT_EQ(Helper::qopOption(challenge), c.expected);
      }
   }
}

TEST(HelperDigest, AlgorithmAndQopSupported)
{
   struct Case
   {
      const char* challenge;
      bool supported;
   } cases[] = {{"Digest realm=\"r\", nonce=\"n\"", true},
                {"Digest realm=\"r\", nonce=\"n\", algorithm=MD5", true},
                {"Digest realm=\"r\", nonce=\"n\", algorithm=md5", true},
                {"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256", false},
                {"Digest realm=\"r\", nonce=\"n\", qop=\"AUTH\"", true},
                {"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", true},
                {"Digest realm=\"r\", nonce=\"n\", qop=\"auth,auth-int\"", true},
                {"Digest realm=\"r\", nonce=\"n\", qop=\"other\"", false},
                {"Digest realm=\"r\"", false},
                {"Digest nonce=\"n\"", false}};
   for (const Case& c : cases)
   {
      auto msg = challengeResponse(c.challenge);
      EXPECT_EQ(Helper::algorithmAndQopSupported(msg->header(h_WWWAuthenticates).front()),
                c.supported)
         << c.challenge;
   }
}

TEST(HelperDigest, ChallengeThenCredentialsAuthenticate)
{
   auto request = registerRequest();
   for (bool proxy : {false, true})
   {
      SCOPED_TRACE(proxy ? "407" : "401");
      std::unique_ptr<SipMessage> made(Helper::makeChallenge(*request, Realm, true, true, proxy));
      EXPECT_EQ(made->header(h_StatusLine).statusCode(), proxy ? 407 : 401);
      const Auth& ours = proxy ? made->header(h_ProxyAuthenticates).front()
                               : made->header(h_WWWAuthenticates).front();
      EXPECT_EQ(ours.scheme(), "Digest");
      EXPECT_EQ(ours.param(p_algorithm), "MD5");
      EXPECT_EQ(ours.param(p_realm), Realm);
      EXPECT_EQ(ours.param(p_qopOptions), "auth,auth-int");
      EXPECT_EQ(ours.param(p_stale), "true");
      EXPECT_NE(text(ours).find("qop=\"auth,auth-int\""), std::string::npos) << text(ours);

      // The client sees the challenge as it arrives from the wire.
      auto received = siptest::parse(siptest::encoded(*made));
      ASSERT_TRUE(received);
      auto answer = registerRequest();
      unsigned int nc = 0;
      Helper::addAuthorization(*answer, *received, Username, Password, Cnonce, nc);
      const Auth& cred = proxy ? answer->header(h_ProxyAuthorizations).front()
                               : answer->header(h_Authorizations).front();
      EXPECT_EQ(cred.param(p_qop), "auth-int");
      EXPECT_EQ(cred.param(p_nc), "00000001");

      auto atServer = siptest::parse(siptest::encoded(*answer));
      ASSERT_TRUE(atServer);
      EXPECT_EQ(Helper::authenticateRequest(*atServer, Realm, Password, 30), Helper::Authenticated);
      EXPECT_EQ(Helper::authenticateRequest(*atServer, Realm, "wrong", 30), Helper::Failed);
      EXPECT_EQ(Helper::authenticateRequestWithA1(*atServer, Realm,
                                                  "939e7578ed9e3c518a452acee763bce9", 30),
                Helper::Authenticated);
      const auto advanced = Helper::advancedAuthenticateRequest(
         *atServer, Realm, "939e7578ed9e3c518a452acee763bce9", 30, proxy);
      EXPECT_EQ(advanced.first, Helper::Authenticated);
      EXPECT_EQ(advanced.second, Username);
      EXPECT_EQ(Helper::advancedAuthenticateRequest(*atServer, Realm, "0", 30, !proxy).first,
                Helper::Failed);
   }

   std::unique_ptr<SipMessage> plain(Helper::makeWWWChallenge(*request, Realm));
   const Auth& c = plain->header(h_WWWAuthenticates).front();
   EXPECT_FALSE(c.exists(p_qopOptions));
   EXPECT_FALSE(c.exists(p_stale));
   EXPECT_TRUE(c.exists(p_nonce));
}

namespace
{

// Credentials for `nonce` made as the client would, then edited.
std::string credentialsLine(const Data& nonce, const Data& qop = Data::Empty(),
                            const char* scheme = "Digest", const char* realm = Realm,
                            bool withNc = true)
{
   auto request = registerRequest();
   Auth auth;
   Helper::makeChallengeResponseAuth(*request, Username, Password, challengeWith(nonce), Cnonce,
                                     qop, withNc ? Data("00000001") : Data(), auth);
   auth.scheme() = scheme;
   auth.param(p_realm) = realm;
   if (!withNc)
   {
      auth.remove(p_nc);
   }
   return "Authorization: " + text(auth) + "\n";
}

// Nonces carry their time of making, so they are made as each case runs, not when the table is.
Data freshNonce()
{
   return Helper::makeNonce(*registerRequest(), nowText());
}

Data oldNonce()
{
   return Helper::makeNonce(*registerRequest(), nowText(31));
}

Data foreignNonce()
{
   BasicNonceHelper other;
   return other.makeNonce(*registerRequest(), nowText());
}

}  // namespace

struct CheckCase
{
   const char* name;
   std::function<std::string()> header;  // whole Authorization line(s)
   int expiresDelta;
   Helper::AuthResult basic;
   Helper::AuthResult advanced;
};

class AuthenticateTable : public ::testing::TestWithParam<CheckCase>
{
};

TEST_P(AuthenticateTable, Outcome)
{
   const CheckCase& c = GetParam();
   auto request = registerRequest(c.header());
   ASSERT_TRUE(request);
   EXPECT_EQ(Helper::authenticateRequest(*request, Realm, Password, c.expiresDelta), c.basic);
   EXPECT_EQ(Helper::advancedAuthenticateRequest(*request, Realm,
                                                 "939e7578ed9e3c518a452acee763bce9",
                                                 c.expiresDelta, false)
                .first,
             c.advanced);
}

namespace
{

std::vector<CheckCase> checkCases()
{
   return {
      {"Plain", [] { return credentialsLine(freshNonce()); }, 30, Helper::Authenticated,
       Helper::Authenticated},
      {"QopAuth", [] { return credentialsLine(freshNonce(), "auth"); }, 30,
       Helper::Authenticated, Helper::Authenticated},
      {"QopAuthInt", [] { return credentialsLine(freshNonce(), "auth-int"); }, 30,
       Helper::Authenticated, Helper::Authenticated},
      {"SchemeInCapitals", [] { return credentialsLine(freshNonce(), "", "DIGEST"); }, 30,
       Helper::Authenticated, Helper::Authenticated},
      {"Expired", [] { return credentialsLine(oldNonce()); }, 30, Helper::Expired,
       Helper::Expired},
      {"NeverExpires", [] { return credentialsLine(oldNonce()); }, 0, Helper::Authenticated,
       Helper::Authenticated},
      {"NotOurNonce", [] { return credentialsLine(foreignNonce()); }, 30, Helper::Failed,
       Helper::Malformed},
      {"UnreadableNonce", [] { return credentialsLine("abc:def"); }, 30, Helper::Malformed,
       Helper::Malformed},
      {"OtherRealm", [] { return credentialsLine(freshNonce(), "", "Digest", "elsewhere"); }, 30,
       Helper::Malformed, Helper::Malformed},
      {"BasicOnly", [] { return credentialsLine(freshNonce(), "", "Basic"); }, 30,
       Helper::Malformed, Helper::Malformed},
      {"QopWithoutNc",
       [] { return credentialsLine(freshNonce(), "auth", "Digest", Realm, false); }, 30,
       Helper::Malformed, Helper::Malformed},
      {"UnsupportedQop", [] { return credentialsLine(freshNonce(), "auth-conf"); }, 30,
       Helper::Failed, Helper::Failed},
      {"MissingResponse",
       [] {
          return "Authorization: Digest username=\"Mufasa\", realm=\"" + std::string(Realm) +
                 "\", nonce=\"" + freshNonce().str() + "\"\n";
       },
       30, Helper::Malformed, Helper::Malformed},
      {"Unparsable", [] { return std::string("Authorization: Digest =\n"); }, 30,
       Helper::Malformed, Helper::Malformed},
      {"NoCredentials", [] { return std::string(); }, 30, Helper::Failed, Helper::Failed},
      // Proxy credentials for another realm are looked at first by the plain check only.
      {"ProxyForOtherRealmFirst",
       [] {
          const Data fresh = freshNonce();
          return "Proxy-" + credentialsLine(fresh, "", "Digest", "proxy.realm") +
                 credentialsLine(fresh);
       },
       30, Helper::Malformed, Helper::Authenticated},
   };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Helper, AuthenticateTable, ::testing::ValuesIn(checkCases()),
                         [](const ::testing::TestParamInfo<CheckCase>& info) {
                            return info.param.name;
                         });

TEST(NonceHelper, MakeAndParse)
{
   auto alice = siptest::parse(siptest::crlf("MESSAGE sip:b@h SIP/2.0\n"
                                             "Via: SIP/2.0/UDP h;branch=z9hG4bK1\n"
                                             "To: <sip:b@h>\nFrom: <sip:alice@h>;tag=1\n"
                                             "Call-ID: c\nCSeq: 1 MESSAGE\n\n"));
   auto carol = siptest::parse(siptest::crlf("MESSAGE sip:b@h SIP/2.0\n"
                                             "Via: SIP/2.0/UDP h;branch=z9hG4bK1\n"
                                             "To: <sip:b@h>\nFrom: <sip:carol@h>;tag=1\n"
                                             "Call-ID: c\nCSeq: 1 MESSAGE\n\n"));
   BasicNonceHelper a;
   BasicNonceHelper b;
   const Data nonce = a.makeNonce(*alice, "1000");
   ASSERT_EQ(nonce.size(), 5u + 32u);
   EXPECT_EQ(nonce.substr(0, 5), "1000:");
   EXPECT_EQ(nonce.str().find_first_not_of("0123456789abcdef", 5), std::string::npos);
   EXPECT_EQ(a.makeNonce(*alice, "1000"), nonce);
   EXPECT_NE(a.makeNonce(*carol, "1000"), nonce);
   EXPECT_NE(a.makeNonce(*alice, "1001").substr(5), nonce.substr(5));
   EXPECT_NE(b.makeNonce(*alice, "1000"), nonce);
   b.setPrivateKey("k");
   a.setPrivateKey("k");
   EXPECT_EQ(b.makeNonce(*alice, "1000"), a.makeNonce(*alice, "1000"));
   EXPECT_NE(a.makeNonce(*alice, "1000"), nonce);

   CaptureLogger capture;
   Log::initialize(Log::OnlyExternal, Log::Debug, "test", nullptr, &capture);
   struct Case
   {
      const char* nonce;
      uint64_t created;
      const char* log;
   } cases[] = {{"1000:0123", 1000, nullptr},
                {"12ab:x", 12, nullptr},
                {"x1000:y", 0, "Invalid nonce; expected timestamp."},
                {"1000", 0, "Invalid nonce; expected timestamp terminator."},
                {"", 0, "Invalid nonce; expected timestamp terminator."}};
   for (const Case& c : cases)
   {
      capture.clear();
      EXPECT_EQ(a.parseNonce(c.nonce).creationTime(), c.created) << c.nonce;
      if (c.log != nullptr)
      {
         EXPECT_TRUE(capture.contains(Log::Info, c.log)) << c.nonce;
      }
   }
   EXPECT_EQ(a.parseNonce(nonce).creationTime(), 1000u);
   Log::initialize(Log::Cerr, Log::Err, "test");
}
