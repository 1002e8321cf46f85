#include <gtest/gtest.h>

#include "CategoryTestUtil.h"
#include "resip/stack/CSeqCategory.h"
#include "resip/stack/CallID.h"
#include "resip/stack/ExpiresCategory.h"
#include "resip/stack/PrivacyCategory.h"
#include "resip/stack/RAckCategory.h"
#include "resip/stack/StringCategory.h"
#include "resip/stack/UInt32Category.h"

using resip::Data;
using resip::Headers;
using resip::ParserCategory;
using zeltest::encoded;
using zeltest::parseFailure;
using zeltest::received;
using zeltest::rewritten;

namespace
{

template <class T>
void expectMalformed(const char* const* raws, size_t n, Headers::Type type)
{
   for (size_t i = 0; i < n; ++i)
   {
      SCOPED_TRACE(raws[i]);
      auto v = received<T>(raws[i], type);
      EXPECT_FALSE(parseFailure(*v).empty());
      EXPECT_EQ(resip::LazyParser::Malformed, v->getState());
      EXPECT_EQ(raws[i], encoded(*v));  // written back as received
   }
}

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

TEST(CSeq, ParsesAndWritesBack)
{
   struct Case
   {
      const char* raw;
      unsigned int seq;
      resip::MethodTypes method;
      const char* text;
      const char* fromFields;
   };
   const Case cases[] = {
      {"314159 INVITE", 314159, resip::INVITE, "INVITE", "314159 INVITE"},
      {"1 FOO", 1, resip::UNKNOWN, "FOO", "1 FOO"},
      {"  42   REGISTER  trailing", 42, resip::REGISTER, "REGISTER", "42 REGISTER"},
      {"4294967295 ACK", 4294967295u, resip::ACK, "ACK", "4294967295 ACK"},
      {"7 invite", 7, resip::UNKNOWN, "invite", "7 invite"},  // methods are case-sensitive
      {"7", 7, resip::UNKNOWN, "", "7 "},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.raw);
      auto v = received<resip::CSeqCategory>(c.raw, Headers::CSeq);
      const resip::CSeqCategory& cv = *v;
      EXPECT_EQ(c.seq, cv.sequence());
      EXPECT_EQ(c.method, cv.method());
      EXPECT_EQ(c.text, cv.unknownMethodName());
      EXPECT_EQ(c.raw, encoded(cv));
      EXPECT_EQ(c.fromFields, rewritten(*v));
   }
   resip::CSeqCategory fresh;
   EXPECT_EQ("0 UNKNOWN", encoded(fresh));
   fresh.sequence() = 2;
   fresh.method() = resip::BYE;
   EXPECT_EQ("2 BYE", encoded(fresh));
}

TEST(CSeq, MalformedNumbers)
{
   const char* const bad[] = {"INVITE", "", "   ", "-1 INVITE", "4294967296 INVITE",
                              "99999999999999999999999 INVITE"};
   expectMalformed<resip::CSeqCategory>(bad, sizeof(bad) / sizeof(bad[0]), Headers::CSeq);
}

TEST(CSeq, EqualityAndOrder)
{
   struct Case
   {
      const char* a;
      const char* b;
      bool equal;
      bool less;
   };
   const Case cases[] = {
      {"5 INVITE", "5 INVITE", true, false},
      {"5 FOO", "5 BAR", false, false},  // BAR orders first
      {"5 FOO", "5 FOO", true, false},
      {"5 INVITE", "5 ACK", false, false},
      {"4 INVITE", "5 INVITE", false, true},
      {"9 ACK", "1 BYE", false, true},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(Data(c.a) + " / " + c.b);
      auto a = received<resip::CSeqCategory>(c.a, Headers::CSeq);
      auto b = received<resip::CSeqCategory>(c.b, Headers::CSeq);
      a->checkParsed();
      b->checkParsed();
      EXPECT_EQ(c.equal, *a == *b);
      EXPECT_EQ(c.less, *a < *b);
   }
}

TEST(RAck, ParsesAndWritesBack)
{
   auto v = received<resip::RAckCategory>("1   314159  INVITE", Headers::RAck);
   const resip::RAckCategory& cv = *v;
   EXPECT_EQ(1u, cv.rSequence());
   EXPECT_EQ(314159u, cv.cSequence());
   EXPECT_EQ(resip::INVITE, cv.method());
   EXPECT_EQ("1 314159 INVITE", rewritten(*v));

   auto other = received<resip::RAckCategory>("1 314159 INVITE", Headers::RAck);
   other->checkParsed();
   EXPECT_TRUE(*v == *other);
   auto foo = received<resip::RAckCategory>("1 314159 FOO", Headers::RAck);
   auto bar = received<resip::RAckCategory>("1 314159 BAR", Headers::RAck);
   foo->checkParsed();
   bar->checkParsed();
   EXPECT_FALSE(*foo == *bar);
   EXPECT_EQ("1 314159 FOO", rewritten(*foo));

   resip::RAckCategory fresh;
   EXPECT_EQ("0 0 UNKNOWN", encoded(fresh));

   const char* const bad[] = {"1 INVITE", "99999999999 1 INVITE", "1 99999999999 INVITE", "",
                              "1"};
   expectMalformed<resip::RAckCategory>(bad, sizeof(bad) / sizeof(bad[0]), Headers::RAck);
}

TEST(CallID, ValuesAndDialogParameters)
{
   auto id = received<resip::CallID>("  a84b4c76e66710@pc33.atlanta.com", Headers::CallID);
   EXPECT_EQ("a84b4c76e66710@pc33.atlanta.com", static_cast<const resip::CallID&>(*id).value());
   auto odd = received<resip::CallID>("x!%$*()[]<>\"y z", Headers::CallID);
   EXPECT_EQ("x!%$*()[]<>\"y", static_cast<const resip::CallID&>(*odd).value());

   auto rep = received<resip::CallID>("98732@sip.example.com;to-tag=a;from-tag=b;early-only",
                                      Headers::Replaces);
   const resip::CallID& r = *rep;
   EXPECT_EQ("98732@sip.example.com", r.value());
   EXPECT_EQ("a", r.param(resip::p_toTag));
   EXPECT_EQ("b", r.param(resip::p_fromTag));
   EXPECT_TRUE(r.exists(resip::p_earlyOnly));
   EXPECT_EQ("98732@sip.example.com;to-tag=a;from-tag=b;early-only", rewritten(*rep));

   auto noFrom = received<resip::CallID>("x@h;to-tag=a", Headers::Replaces);
   const resip::CallID& nf = *noFrom;
   EXPECT_EQ("Missing parameter from-tag",
             missingMessage([&] { (void)nf.param(resip::p_fromTag); }));
   EXPECT_EQ("Missing parameter early-only",
             missingMessage([&] { (void)nf.param(resip::p_earlyOnly); }));

   auto same = received<resip::CallID>("98732@sip.example.com;x=y");
   EXPECT_TRUE(*same == *rep);  // parameters are not compared
   auto upper = received<resip::CallID>("98732@SIP.example.com");
   EXPECT_FALSE(*upper == *rep);

   resip::CallID built;
   built.value() = "abc";
   built.param(resip::p_toTag) = "t";
   EXPECT_EQ("abc;to-tag=t", encoded(built));
   built.value() = "abc\r\nVia: x";
   EXPECT_THROW(encoded(built), resip::ParseException);

   const char* const bad[] = {"x@h;to-tag", "x@h;to-tag=", "x@h;from-tag=\"open"};
   expectMalformed<resip::CallID>(bad, sizeof(bad) / sizeof(bad[0]), Headers::Replaces);
}

TEST(Expires, ValuesFallBackToAnHour)
{
   struct Case
   {
      const char* raw;
      Headers::Type type;
      unsigned int value;
      const char* refresher;  // null: none
      const char* fromFields;
   };
   const Case cases[] = {
      {"3600", Headers::Expires, 3600, nullptr, "3600"},
      {"0", Headers::Expires, 0, nullptr, "0"},
      {"letters", Headers::Expires, 3600, nullptr, "3600"},
      {"", Headers::Expires, 3600, nullptr, "3600"},
      {"7200;refresher=uac", Headers::SessionExpires, 7200, "uac", "7200;refresher=uac"},
      {"1800 abc;refresher=uas", Headers::SessionExpires, 1800, "uas", "1800;refresher=uas"},
      {" 90 ", Headers::MinSE, 90, nullptr, "90"},
      {"4294967295", Headers::Expires, 4294967295u, nullptr, "4294967295"},
      {"-5", Headers::Expires, 3600, nullptr, "3600"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.raw);
      auto v = received<resip::ExpiresCategory>(c.raw, c.type);
      const resip::ExpiresCategory& cv = *v;
      EXPECT_EQ(c.value, cv.value());
      EXPECT_EQ(c.refresher != nullptr, cv.exists(resip::p_refresher));
      if (c.refresher != nullptr)
      {
         EXPECT_EQ(c.refresher, cv.param(resip::p_refresher));
      }
      else
      {
         EXPECT_EQ("Missing parameter refresher",
                   missingMessage([&] { (void)cv.param(resip::p_refresher); }));
      }
      EXPECT_EQ(c.fromFields, rewritten(*v));
   }

   const char* const bad[] = {"4294967296", "99999999999999999999", "3600;refresher",
                              "3600;refresher=", "3600;refresher=\"x"};
   expectMalformed<resip::ExpiresCategory>(bad, sizeof(bad) / sizeof(bad[0]), Headers::Expires);
}

TEST(UInt32Category, NumbersCommentsAndDuration)
{
   struct Case
   {
      const char* raw;
      Headers::Type type;
      unsigned int value;
      const char* comment;
      int duration;  // -1: none
      const char* fromFields;
   };
   const Case cases[] = {
      {"70", Headers::MaxForwards, 70, "", -1, "70"},
      {"120 (busy);duration=60", Headers::RetryAfter, 120, "busy", 60,
       "120(busy);duration=60"},
      {"120;duration=60", Headers::RetryAfter, 120, "", 60, "120;duration=60"},
      {"120 (in a \\) meeting)", Headers::RetryAfter, 120, "in a \\) meeting", -1,
       "120(in a \\) meeting)"},
      {"0", Headers::ContentLength, 0, "", -1, "0"},
      {"5x;duration=1", Headers::RSeq, 5, "", 1, "5;duration=1"},
      {"4294967295", Headers::RSeq, 4294967295u, "", -1, "4294967295"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.raw);
      auto v = received<resip::UInt32Category>(c.raw, c.type);
      const resip::UInt32Category& cv = *v;
      EXPECT_EQ(c.value, cv.value());
      EXPECT_EQ(c.comment, cv.comment());
      EXPECT_EQ(c.duration >= 0, cv.exists(resip::p_duration));
      if (c.duration >= 0)
      {
         EXPECT_EQ(static_cast<unsigned int>(c.duration), cv.param(resip::p_duration));
      }
      EXPECT_EQ(c.raw, encoded(cv));
      EXPECT_EQ(c.fromFields, rewritten(*v));
   }

   const char* const bad[] = {
      "12345678901",  // eleven digits
      "4294967296",   "", "abc", "-1", "120 (unterminated", "120 (ends in escape\\",
      "120 (x\\)",    "120;duration", "120;duration=99999999999",
   };
   expectMalformed<resip::UInt32Category>(bad, sizeof(bad) / sizeof(bad[0]),
                                          Headers::RetryAfter);

   auto noDuration = received<resip::UInt32Category>("120", Headers::RetryAfter);
   const resip::UInt32Category& nd = *noDuration;
   EXPECT_EQ("Missing parameter duration",
             missingMessage([&] { (void)nd.param(resip::p_duration); }));

   resip::UInt32Category built;
   built.value() = 30;
   built.comment() = "later";
   EXPECT_EQ("30(later)", encoded(built));
   built.comment() = "x\r\nVia: y";
   EXPECT_THROW(encoded(built), resip::ParseException);
}

TEST(StringCategory, KeepsTheWholeText)
{
   const char* const raws[] = {" Acme Phone/1.0 (Linux) , trailing, ", "", "a;b=c"};
   for (const char* raw : raws)
   {
      SCOPED_TRACE(raw);
      auto v = received<resip::StringCategory>(raw, Headers::UserAgent);
      EXPECT_EQ(raw, static_cast<const resip::StringCategory&>(*v).value());
      EXPECT_EQ(raw, rewritten(*v));
   }
   resip::StringCategory s("zel-ims/1.0");
   EXPECT_EQ(Headers::NONE, s.getHeaderType());
   EXPECT_EQ("zel-ims/1.0", encoded(s));
   resip::StringCategory copy(s);
   EXPECT_EQ("zel-ims/1.0", encoded(copy));
}

TEST(StringCategory, TextThatWouldBreakTheLineIsRefused)
{
   const Data bad[] = {"a\r\nX-Injected: 1", "a\rb", "a\nb", Data("a\0b", 3)};
   for (const Data& text : bad)
   {
      EXPECT_THROW(resip::StringCategory{text}, resip::ParseException);
      resip::StringCategory s("ok");
      s.value() = text;
      EXPECT_THROW(encoded(s), resip::ParseException);
   }
}

TEST(Privacy, TokensJoinedBySemicolons)
{
   struct Case
   {
      const char* raw;
      std::vector<Data> tokens;
      const char* fromFields;
   };
   const Case cases[] = {
      {"id;header", {"id", "header"}, "id;header"},
      {" id ; header ", {"id", "header"}, "id;header"},
      {"none", {"none"}, "none"},
      {"id;", {"id"}, "id"},
      {"", {}, ""},
      {"   ", {}, ""},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.raw);
      auto v = received<resip::PrivacyCategory>(c.raw, Headers::Privacy);
      EXPECT_EQ(c.tokens, static_cast<const resip::PrivacyCategory&>(*v).value());
      EXPECT_EQ(c.raw, encoded(*v));
      EXPECT_EQ(c.fromFields, rewritten(*v));
   }

   const char* const bad[] = {";id", "id header", "id;;header", "id; ;x"};
   expectMalformed<resip::PrivacyCategory>(bad, sizeof(bad) / sizeof(bad[0]), Headers::Privacy);

   auto empty = received<resip::PrivacyCategory>(";id", Headers::Privacy);
   try
   {
      empty->checkParsed();
      ADD_FAILURE() << "no exception";
   }
   catch (const resip::ParseException& e)
   {
      EXPECT_EQ("Empty privacy token!", e.getMessage());
      EXPECT_EQ("PrivacyCategory::parse()", e.getContext());
   }

   resip::PrivacyCategory built("user;id");
   EXPECT_EQ((std::vector<Data>{"user", "id"}), built.value());
   EXPECT_EQ("user;id", encoded(built));
   EXPECT_THROW(resip::PrivacyCategory(";x"), resip::ParseException);
   built.value().push_back("x\r\ny");
   EXPECT_THROW(encoded(built), resip::ParseException);
}

}  // namespace
