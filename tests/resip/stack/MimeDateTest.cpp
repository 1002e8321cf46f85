/*
 * Checks how media types, dates and cookies are read from text, compared, changed and written. A
 * value made from received text is first encoded untouched, which must give the received bytes
 * back, and then rewritten from its parsed fields, which gives the normal form. Malformed text
 * reports a failure when it is parsed, yet still encodes as it came. Values built in code have no
 * received text and are written from their fields.
 */
#include <gtest/gtest.h>

#include <map>

#include "CategoryTestUtil.h"
#include "resip/stack/Cookie.h"
#include "resip/stack/DateCategory.h"
#include "resip/stack/Mime.h"
#include "rutil/DataStream.h"

using resip::Data;
using resip::DateCategory;
using resip::Headers;
using resip::Mime;
using zeltest::encoded;
using zeltest::parseFailure;
using zeltest::received;
using zeltest::rewritten;

namespace
{

TEST(Mime, ParsesTypeSubtypeAndParameters)
{
   struct Case
   {
      const char* raw;
      const char* type;
      const char* subType;
      // The normal form: blanks around type, slash and semicolon are gone, while type and subtype
      // keep their letter case.
      const char* fromFields;
   };
   // Empty names are accepted as long as the slash is there: "/ " gives an empty type and an empty
   // subtype without a failure.
   const Case cases[] = {
      {"application/sdp", "application", "sdp", "application/sdp"},
      {"application/SDP", "application", "SDP", "application/SDP"},
      {" text / plain ", "text", "plain", "text/plain"},
      {"multipart/mixed;boundary=unique-boundary-1", "multipart", "mixed",
       "multipart/mixed;boundary=unique-boundary-1"},
      {"application/sdp ; charset=utf-8", "application", "sdp", "application/sdp;charset=utf-8"},
      {"message/external-body;access-type=URL;URL=\"http://x\"", "message", "external-body",
       "message/external-body;access-type=URL;url=\"http://x\""},  // known names as listed
      {"/ ", "", "", "/"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.raw);
      auto m = received<Mime>(c.raw, Headers::ContentType);
      const Mime& cm = *m;
      EXPECT_EQ(c.type, cm.type());
      EXPECT_EQ(c.subType, cm.subType());
      EXPECT_EQ(c.raw, encoded(cm));
      EXPECT_EQ(c.fromFields, rewritten(*m));
   }

   auto mp = received<Mime>("multipart/mixed;boundary=xyz", Headers::ContentType);
   EXPECT_EQ("xyz", static_cast<const Mime&>(*mp).param(resip::p_boundary));
   auto accept = received<Mime>("application/sdp;q=0.5", Headers::Accept);
   // The q value is held in thousandths, so 0.5 reads as 500.
   EXPECT_EQ(500, static_cast<const Mime&>(*accept).param(resip::p_q).getValue());
}

TEST(Mime, MalformedValues)
{
   // These lack the slash, or have a parameter with no "=", with nothing after the "=", or with a
   // quote that does not close.
   const char* const bad[] = {"text", "", "   ", "text plain", "text/plain;charset",
                              "text/plain;charset=", "text/plain;protocol=\"open"};
   for (const char* raw : bad)
   {
      SCOPED_TRACE(raw);
      auto m = received<Mime>(raw, Headers::ContentType);
      EXPECT_FALSE(parseFailure(*m).empty());
      EXPECT_EQ(raw, encoded(*m));
   }
}

TEST(Mime, ComparisonAndOrderIgnoreCaseAndParameters)
{
   struct Case
   {
      Mime a;
      Mime b;
      bool equal;
      bool aLess;
      bool bLess;
   };
   // The type decides first and the subtype breaks ties: "tex" sorts before "text" although "zzz"
   // comes after "aaa". Equal pairs must be less in neither direction, or a map would take them
   // for two keys.
   const Case cases[] = {
      {Mime("application", "SDP"), Mime("application", "sdp"), true, false, false},
      {Mime("TEXT", "plain"), Mime("text", "PLAIN"), true, false, false},
      {Mime("text", "plain"), Mime("text", "xml"), false, true, false},
      {Mime("text", "plain"), Mime("TEXT", "XML"), false, true, false},
      {Mime("application", "z"), Mime("text", "a"), false, true, false},
      {Mime("text", "plai"), Mime("text", "plain"), false, true, false},  // prefix first
      {Mime("tex", "zzz"), Mime("text", "aaa"), false, true, false},
      {Mime("a_", "x"), Mime("A_", "x"), true, false, false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(encoded(c.a) + " / " + encoded(c.b));
      EXPECT_EQ(c.equal, c.a == c.b);
      EXPECT_EQ(c.equal, c.a.isEqual(c.b));
      EXPECT_EQ(!c.equal, c.a != c.b);
      EXPECT_EQ(c.aLess, c.a < c.b);
      EXPECT_EQ(c.bLess, c.b < c.a);
   }

   auto received1 = received<Mime>("application/SDP;charset=utf-8", Headers::ContentType);
   EXPECT_TRUE(*received1 == Mime("application", "sdp"));

   // As the key of the contents factory's map.
   std::map<Mime, int> registry;
   registry[Mime("application", "sdp")] = 1;
   registry[Mime("text", "plain")] = 2;
   registry[Mime("TEXT", "Plain")] = 3;  // the same key
   EXPECT_EQ(2u, registry.size());
   // The received key differs in case and has a charset, yet it finds the entry stored under
   // application/sdp.
   EXPECT_EQ(1, registry.at(*received1));
   EXPECT_EQ(3, registry.at(Mime("text", "plain")));
}

TEST(Mime, BuiltValuesAndMissingParameters)
{
   Mime m("application", "pidf+xml");
   EXPECT_EQ(Headers::NONE, m.getHeaderType());
   EXPECT_EQ("application/pidf+xml", encoded(m));
   // On a non-const value param() adds a missing parameter; on the const value below it throws
   // instead.
   m.param(resip::p_charset) = "utf-8";
   EXPECT_EQ("application/pidf+xml;charset=utf-8", encoded(m));
   Mime copy(m);
   EXPECT_EQ(encoded(m), encoded(copy));
   Mime assigned;
   assigned = m;
   EXPECT_EQ(encoded(m), encoded(assigned));

   const Mime plain("text", "plain");
   try
   {
      (void)plain.param(resip::p_charset);
      ADD_FAILURE() << "no exception";
   }
   catch (const resip::ParserCategory::Exception& e)
   {
      EXPECT_EQ("Missing parameter charset", e.getMessage());
   }

   // The constructor takes the line break. Encoding has to refuse it, since it would end the
   // header line and start another.
   Mime bad("text", "plain\r\nX-Injected: 1");
   EXPECT_THROW(encoded(bad), resip::ParseException);
}

TEST(Date, ParsesAndWritesBack)
{
   struct Case
   {
      const char* raw;
      // Weekdays count from Sunday as 0 and months from January as 0, so a Saturday in November
      // gives 6 and 10. The year is the full number.
      int dow, day, month, year, hour, minute, second;
      const char* fromFields;
   };
   // An unknown weekday or month name is read as 0 rather than refused: "Xyz" is rewritten as Sun
   // and "Foo" as Jan. The weekday is not checked against the date: 3 November 2010 was a
   // Wednesday, but Sat is kept. Single digits are padded to two when rewritten, and a second of
   // 60 is accepted.
   const Case cases[] = {
      {"Sat, 13 Nov 2010 23:29:00 GMT", 6, 13, 10, 2010, 23, 29, 0,
       "Sat, 13 Nov 2010 23:29:00 GMT"},
      {"Sat, 3 Nov 2010 3:4:5 GMT", 6, 3, 10, 2010, 3, 4, 5, "Sat, 03 Nov 2010 03:04:05 GMT"},
      {"Xyz, 13 Nov 2010 23:29:00 GMT", 0, 13, 10, 2010, 23, 29, 0,
       "Sun, 13 Nov 2010 23:29:00 GMT"},
      {"Mon, 01 Foo 2024 00:00:00 GMT", 1, 1, 0, 2024, 0, 0, 0,
       "Mon, 01 Jan 2024 00:00:00 GMT"},
      {"  Thu,01 Jan 1970 00:00:00 GMT   ", 4, 1, 0, 1970, 0, 0, 0,
       "Thu, 01 Jan 1970 00:00:00 GMT"},
      {"Fri, 31 Dec 9999 23:59:60 GMT", 5, 31, 11, 9999, 23, 59, 60,
       "Fri, 31 Dec 9999 23:59:60 GMT"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.raw);
      auto d = received<DateCategory>(c.raw, Headers::Date);
      const DateCategory& cd = *d;
      EXPECT_EQ(c.dow, cd.dayOfWeek());
      EXPECT_EQ(c.day, cd.dayOfMonth());
      EXPECT_EQ(c.month, cd.month());
      EXPECT_EQ(c.year, cd.year());
      EXPECT_EQ(c.hour, cd.hour());
      EXPECT_EQ(c.minute, cd.minute());
      EXPECT_EQ(c.second, cd.second());
      EXPECT_EQ(c.raw, encoded(cd));
      EXPECT_EQ(c.fromFields, rewritten(*d));
   }
}

TEST(Date, MalformedValues)
{
   // "GMT" must match in case and end the value. The comma, the colons and the seconds are
   // required, the day must be a number, and a year of 99999999999 is too large for a 32-bit
   // integer.
   const char* const bad[] = {
      "Sat, 13 Nov 2010 23:29:00 UTC",
      "Sat, 13 Nov 2010 23:29:00 GMT x",
      "Sat, 13 Nov 2010 23:29:00 gmt",
      "Sat 13 Nov 2010 23:29:00 GMT",
      "Sat, 13 Nov 2010 23-29-00 GMT",
      "Sat, 13 Nov 2010 23:29 GMT",
      "Sat, xx Nov 2010 23:29:00 GMT",
      "Sat, 13 Nov 99999999999 23:29:00 GMT",
      "Sat, 13 Nov 2010 23:29:00",
      "",
   };
   for (const char* raw : bad)
   {
      SCOPED_TRACE(raw);
      auto d = received<DateCategory>(raw, Headers::Date);
      EXPECT_FALSE(parseFailure(*d).empty());
      EXPECT_EQ(raw, encoded(*d));
   }
}

TEST(Date, FromTimeAndNames)
{
   EXPECT_EQ("Thu, 01 Jan 1970 00:00:00 GMT", encoded(DateCategory(0)));
   EXPECT_EQ("Sat, 13 Nov 2010 23:29:00 GMT", encoded(DateCategory(1289690940)));

   // Written and read back, every field survives.
   for (time_t t : {time_t(0), time_t(951782400), time_t(1289690940), time_t(2147483647),
                    time_t(4102444799)})
   {
      // Among the times are the leap day 29 February 2000 (951782400), the largest signed 32-bit
      // value, and the last second of 2099, which needs a wider time_t.
      SCOPED_TRACE(t);
      const DateCategory made(t);
      const Data text = encoded(made);
      auto back = received<DateCategory>(text.c_str(), Headers::Date);
      const DateCategory& b = *back;
      EXPECT_EQ(made.dayOfWeek(), b.dayOfWeek());
      EXPECT_EQ(made.dayOfMonth(), b.dayOfMonth());
      EXPECT_EQ(made.month(), b.month());
      EXPECT_EQ(made.year(), b.year());
      EXPECT_EQ(made.hour(), b.hour());
      EXPECT_EQ(made.minute(), b.minute());
      EXPECT_EQ(made.second(), b.second());
      EXPECT_EQ(text, rewritten(*back));
   }

   const DateCategory now;
   EXPECT_GE(now.year(), 2024);
   EXPECT_EQ(Headers::NONE, now.getHeaderType());

   EXPECT_EQ(resip::Jan, DateCategory::MonthFromData("jan"));
   EXPECT_EQ(resip::Jan, DateCategory::MonthFromData("January"));
   EXPECT_EQ(resip::Dec, DateCategory::MonthFromData("Dec"));
   EXPECT_EQ(resip::May, DateCategory::MonthFromData("May"));
   // Letter case matters for weekday names: "SAT" is unknown and falls back to Sun, as the empty
   // text does.
   EXPECT_EQ(resip::Sun, DateCategory::DayOfWeekFromData("SAT"));
   EXPECT_EQ(resip::Sat, DateCategory::DayOfWeekFromData("Sat"));
   EXPECT_EQ(resip::Sun, DateCategory::DayOfWeekFromData(""));
   EXPECT_EQ("Wed", resip::DayOfWeekData[resip::Wed]);
   EXPECT_EQ("Oct", resip::MonthData[resip::Oct]);
}

TEST(Date, ChangedFieldsAndCopies)
{
   DateCategory d(0);
   d.year() = 2031;
   d.month() = resip::Feb;
   d.dayOfMonth() = 9;
   d.hour() = 7;
   // Setting fields does not recompute the weekday: Thu is left over from the epoch day, though 9
   // February 2031 is a Sunday.
   EXPECT_EQ("Thu, 09 Feb 2031 07:00:00 GMT", encoded(d));
   DateCategory copy(d);
   EXPECT_EQ(encoded(d), encoded(copy));
   DateCategory assigned(12345);
   assigned = d;
   EXPECT_EQ(encoded(d), encoded(assigned));
   // setDatetime() replaces the weekday along with the other fields: 86400 seconds is one day
   // after the epoch, a Friday.
   EXPECT_TRUE(assigned.setDatetime(86400));
   EXPECT_EQ("Fri, 02 Jan 1970 00:00:00 GMT", encoded(assigned));

   // A month outside the name table is refused rather than read past the table.
   d.month() = static_cast<resip::Month>(12);
   EXPECT_THROW(encoded(d), resip::ParseException);
}

TEST(Cookie, DecodedNameAndValue)
{
   // Percent escapes are decoded: %20 becomes a blank and %3D an equals sign. The stream output
   // below uses the decoded text as well, so its second "=" belongs to the value.
   const resip::Cookie c("a%20b", "c%3Dd");
   EXPECT_EQ("a b", c.name());
   EXPECT_EQ("c=d", c.value());
   Data out;
   {
      // The inner block destroys the stream before out is compared, because buffered bytes reach
      // out at that point at the latest.
      resip::DataStream ds(out);
      ds << c;
   }
   EXPECT_EQ("a b=c=d", out);

   EXPECT_TRUE(resip::Cookie("n", "v") == resip::Cookie("n", "v"));
   EXPECT_FALSE(resip::Cookie("n", "v") == resip::Cookie("n", "w"));
   const resip::Cookie ab("ab", "c");
   const resip::Cookie a("a", "bc");
   // Neither cookie sorts before the other: name and value joined give "abc" for both. Ordering by
   // name first would put "a" before "ab" and fail here.
   EXPECT_FALSE(ab < a);
   EXPECT_FALSE(a < ab);
   EXPECT_TRUE(resip::Cookie("a", "b") < resip::Cookie("a", "c"));
   EXPECT_TRUE(resip::Cookie().name().empty());
}

}  // namespace
