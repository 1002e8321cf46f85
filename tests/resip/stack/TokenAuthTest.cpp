#include <gtest/gtest.h>

#include "CategoryTestUtil.h"
#include "resip/stack/Auth.h"
#include "resip/stack/Token.h"

using resip::Auth;
using resip::Data;
using resip::Headers;
using resip::ParserCategory;
using resip::Token;
using zeltest::encoded;
using zeltest::parseFailure;
using zeltest::received;
using zeltest::rewritten;

namespace
{

template <class F>
Data missingMessage(F&& read)
{
   try
   {
      read();
   }
   catch (const ParserCategory::Exception& e)
   {
      return e.getMessage();
   }
   return Data();
}

TEST(Token, ParsesValueAndParameters)
{
   struct Case
   {
      const char* raw;
      const char* value;
      const char* fromFields;
   };
   const Case cases[] = {
      {"foo;bar=1", "foo", "foo;bar=1"},
      {"   foo", "foo", "foo"},
      {"foo baz", "foo", "foo"},  // text after a blank is dropped
      {"foo baz;a=b", "foo", "foo;a=b"},
      {";a=b", "", ";a=b"},
      {"presence;id=7;expires=600", "presence", "presence;id=7;expires=600"},
      {"100rel", "100rel", "100rel"},
      {"", "", ""},
      {"foo;flag", "foo", "foo;flag"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.raw);
      auto t = received<Token>(c.raw, Headers::Event);
      EXPECT_EQ(c.value, static_cast<const Token&>(*t).value());
      EXPECT_EQ(c.raw, encoded(*t));
      EXPECT_EQ(c.fromFields, rewritten(*t));
   }
}

TEST(Token, TypedParametersOfReasonAndEvent)
{
   auto reason = received<Token>("SIP;cause=200;text=\"Call completed elsewhere\"",
                                 Headers::Reason);
   const Token& r = *reason;
   EXPECT_EQ(200u, r.param(resip::p_cause));
   EXPECT_EQ("Call completed elsewhere", r.param(resip::p_text));

   auto only = received<Token>("Q.850;cause=16", Headers::Reason);
   const Token& o = *only;
   EXPECT_EQ(16u, o.param(resip::p_cause));
   EXPECT_EQ("Missing parameter text", missingMessage([&] { (void)o.param(resip::p_text); }));
   EXPECT_EQ("Missing parameter retry-after",
             missingMessage([&] { (void)o.param(resip::p_retryAfter); }));

   auto ev = received<Token>("conference;id=abc;q=0.5", Headers::Event);
   const Token& e = *ev;
   EXPECT_EQ("abc", e.param(resip::p_id));
   EXPECT_EQ(500, e.param(resip::p_q).getValue());
   EXPECT_FALSE(e.exists(resip::p_expires));
}

TEST(Token, MalformedParameters)
{
   const char* const bad[] = {
      "foo;expires",               // unsigned parameter without a value
      "foo;expires=",              //
      "foo;cause=99999999999",     // beyond 32 bits
      "foo;cause=abc",             //
      "foo;id=\"unterminated",     // quote never closed
      "foo;id=",                   // empty value
      "foo;id=;x=1",               //
   };
   for (const char* raw : bad)
   {
      SCOPED_TRACE(raw);
      auto t = received<Token>(raw, Headers::Event);
      EXPECT_FALSE(parseFailure(*t).empty());
      EXPECT_EQ(raw, encoded(*t));
   }
}

TEST(Token, ComparisonIgnoresParameters)
{
   struct Case
   {
      const char* a;
      const char* b;
      bool equal;
      bool less;
   };
   const Case cases[] = {
      {"foo", "foo", true, false},
      {"Foo", "foo", false, true},  // case matters
      {"foo;a=1", "foo;b=2", true, false},
      {"abc", "abd", false, true},
      {"ab", "abc", false, true},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(Data(c.a) + " / " + c.b);
      auto a = received<Token>(c.a);
      auto b = received<Token>(c.b);
      EXPECT_EQ(c.equal, *a == *b);
      EXPECT_EQ(!c.equal, *a != *b);
      EXPECT_EQ(c.less, *a < *b);
   }
}

TEST(Token, BuiltValues)
{
   Token t("timer");
   EXPECT_EQ(Headers::NONE, t.getHeaderType());
   EXPECT_EQ("timer", encoded(t));
   t.param(resip::p_expires) = 3600;
   EXPECT_EQ("timer;expires=3600", encoded(t));
   Token copy(t);
   EXPECT_EQ("timer;expires=3600", encoded(copy));
   copy.remove(resip::p_expires);
   EXPECT_EQ("timer", encoded(copy));
   Token assigned;
   assigned = t;
   EXPECT_EQ("timer;expires=3600", encoded(assigned));
   EXPECT_EQ("", encoded(Token()));
}

TEST(Token, TextThatWouldBreakTheLineIsRefused)
{
   EXPECT_THROW(Token("a\r\nVia: x"), resip::ParseException);
   EXPECT_THROW(Token(Data("a\0b", 3)), resip::ParseException);
   Token t("ok");
   t.param(resip::p_reason) = "x\ny";
   EXPECT_THROW(encoded(t), resip::ParseException);
   Token u("ok");
   u.value() = "bad\r";
   EXPECT_THROW(encoded(u), resip::ParseException);
}

TEST(Auth, ChallengesAndCredentials)
{
   auto www = received<Auth>("Digest realm=\"atlanta.com\", nonce=\"84a4cc6f\", algorithm=MD5, "
                             "qop=\"auth,auth-int\"",
                             Headers::WWWAuthenticate);
   const Auth& w = *www;
   EXPECT_EQ("Digest", w.scheme());
   EXPECT_EQ("atlanta.com", w.param(resip::p_realm));
   EXPECT_EQ("84a4cc6f", w.param(resip::p_nonce));
   EXPECT_EQ("MD5", w.param(resip::p_algorithm));
   EXPECT_EQ("auth,auth-int", w.param(resip::p_qop));
   EXPECT_FALSE(w.exists(resip::p_qopOptions));
   EXPECT_FALSE(w.exists(resip::p_opaque));
   EXPECT_EQ("Missing parameter", missingMessage([&] { (void)w.param(resip::p_opaque); }));
   EXPECT_EQ("Digest realm=\"atlanta.com\",nonce=\"84a4cc6f\",algorithm=MD5,"
             "qop=\"auth,auth-int\"",
             rewritten(*www));

   auto info = received<Auth>("nextnonce=\"47364c23432d2e131a5fb210812c\", rspauth=\"ab\", x=y",
                              Headers::AuthenticationInfo);
   EXPECT_TRUE(info->scheme().empty());
   EXPECT_TRUE(info->exists(resip::p_nextnonce));
   EXPECT_EQ("ab", info->param(resip::ExtensionParameter("rspauth")));
   EXPECT_EQ("nextnonce=\"47364c23432d2e131a5fb210812c\",rspauth=\"ab\",x=y", encoded(*info));

   auto caps = received<Auth>("Digest Realm=\"r\", NONCE=\"n\"", Headers::ProxyAuthenticate);
   EXPECT_EQ("r", static_cast<const Auth&>(*caps).param(resip::p_realm));
   EXPECT_EQ("n", static_cast<const Auth&>(*caps).param(resip::p_nonce));
}

TEST(Auth, QopQuotingFollowsTheHeader)
{
   struct Case
   {
      const char* raw;
      Headers::Type type;
      const char* fromFields;
   };
   const Case cases[] = {
      {"Digest username=\"bob\", qop=\"auth\", nc=00000001", Headers::Authorization,
       "Digest username=\"bob\",qop=auth,nc=00000001"},
      {"Digest username=\"bob\", qop=auth", Headers::ProxyAuthorization,
       "Digest username=\"bob\",qop=auth"},
      {"Digest realm=\"r\", qop=auth", Headers::ProxyAuthenticate,
       "Digest realm=\"r\",qop=\"auth\""},
      {"Digest realm=\"r\", qop=auth", Headers::WWWAuthenticate,
       "Digest realm=\"r\",qop=\"auth\""},
      {"qop=auth, rspauth=\"x\"", Headers::AuthenticationInfo, "qop=\"auth\",rspauth=\"x\""},
      {"Digest qop=\"auth\"", Headers::NONE, "Digest qop=auth"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.raw);
      auto a = received<Auth>(c.raw, c.type);
      EXPECT_EQ("auth", static_cast<const Auth&>(*a).param(resip::p_qop));
      EXPECT_EQ(c.raw, encoded(*a));
      EXPECT_EQ(c.fromFields, rewritten(*a));
   }
}

TEST(Auth, BuiltCredentials)
{
   Auth a;
   a.scheme() = "Digest";
   a.param(resip::p_username) = "alice@ims.example";
   a.param(resip::p_realm) = "ims.example";
   a.param(resip::p_nonce) = "abc";
   EXPECT_EQ("Digest username=\"alice@ims.example\",realm=\"ims.example\",nonce=\"abc\"",
             encoded(a));

   a.param(resip::p_qop) = "auth";
   a.param(resip::p_nc) = "00000001";
   EXPECT_EQ("Digest username=\"alice@ims.example\",realm=\"ims.example\",nonce=\"abc\","
             "qop=auth,nc=00000001",
             encoded(a));

   Auth challenge;
   challenge.scheme() = "Digest";
   challenge.param(resip::p_qopOptions) = "auth";
   EXPECT_EQ("Digest qop=\"auth\"", encoded(challenge));

   Auth schemeOnly;
   schemeOnly.scheme() = "Digest";
   EXPECT_EQ("Digest ", encoded(schemeOnly));

   Auth copy(a);
   EXPECT_EQ(encoded(a), encoded(copy));
   copy.remove(resip::p_qop);
   EXPECT_FALSE(copy.exists(resip::p_qop));
}

TEST(Auth, MalformedValuesFailWithoutHanging)
{
   const char* const bad[] = {
      "Digest realm=\"unterminated",
      "Digest realm=",
      "Digest realm=, nonce=\"n\"",
      "Digest =x",
      "Digest realm=\"r\", =x",
      "Digest stale",  // a data parameter needs its value
      "=",
      "Digest nonce=\"ends in escape\\\"",
   };
   for (const char* raw : bad)
   {
      SCOPED_TRACE(raw);
      auto a = received<Auth>(raw, Headers::WWWAuthenticate);
      EXPECT_FALSE(parseFailure(*a).empty());
      EXPECT_EQ(raw, encoded(*a));
   }
}

TEST(Auth, OddButReadableValues)
{
   struct Case
   {
      const char* raw;
      const char* scheme;
      const char* fromFields;
   };
   const Case cases[] = {
      {"Digest", "Digest", "Digest "},
      {"  Digest   ", "Digest", "Digest "},
      {"Digest realm=\"a\", realm=\"b\"", "Digest", "Digest realm=\"a\",realm=\"b\""},
      {"Digest realm=\"r\",", "Digest", "Digest realm=\"r\""},
      {"Digest realm=\"r\" , , nonce=\"n\"", "Digest", "Digest realm=\"r\",nonce=\"n\""},
      {"Digest realm=\"r\",, x=y", "Digest", "Digest realm=\"r\",x=y"},
      {"Basic dXNlcjpwYXNz", "Basic", "Basic dXNlcjpwYXNz"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.raw);
      auto a = received<Auth>(c.raw, Headers::Authorization);
      EXPECT_EQ(c.scheme, static_cast<const Auth&>(*a).scheme());
      EXPECT_EQ(c.fromFields, rewritten(*a));
   }
   auto dup = received<Auth>("Digest realm=\"a\", realm=\"b\"", Headers::WWWAuthenticate);
   EXPECT_EQ("a", static_cast<const Auth&>(*dup).param(resip::p_realm));
}

TEST(Auth, TextThatWouldBreakTheLineIsRefused)
{
   Auth a;
   a.scheme() = "Digest";
   a.param(resip::p_username) = "bob\r\nVia: SIP/2.0/UDP evil";
   EXPECT_THROW(encoded(a), resip::ParseException);
   Auth b;
   b.scheme() = Data("Digest\0", 7);
   EXPECT_THROW(encoded(b), resip::ParseException);
}

}  // namespace
