/*
 * Checks how NameAddr, the SIP name-and-address value, is parsed, read, changed, copied and
 * written. Received text goes through a holder that lends its bytes to a lazily parsed value;
 * other values are built from a URI or from text. Most checks end in an encode, since the output
 * shows which of two routes was taken: the received bytes returned as they came, or a text rebuilt
 * from the fields. Reading through const accessors keeps the first route, while a non-const
 * accessor switches to the second, so the choice of accessor matters in these tests.
 */
#include "resip/stack/NameAddr.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestCategory.h"
#include "rutil/DataStream.h"
#include "rutil/ParseException.h"
#include "tests/support/ParamName.h"

using resip::Data;
using resip::ExtensionParameter;
using resip::HeaderFieldValue;
using resip::Headers;
using resip::NameAddr;
using resip::ParseException;
using resip::Uri;

namespace
{

// A received value: raw bytes that the object borrows.
class Received
{
public:
   // The field value gets a pointer into mText and its length, with no copy, and the NameAddr
   // parses from there on first access. The text must therefore stay unchanged for the life of the
   // object.
   explicit Received(const std::string& text, Headers::Type type = Headers::Contact)
      : mText(text),
        mHfv(mText.data(), static_cast<unsigned int>(mText.size())),
        mValue(mHfv, type, nullptr)
   {
   }
   // Calling a non-const accessor on this reference counts as a change, even if the result is
   // dropped: the next encode then rebuilds the text from the fields. Use constValue() where the
   // received bytes must survive.
   NameAddr& value() { return mValue; }
   const NameAddr& constValue() const { return mValue; }

private:
   // Members are initialised in declaration order, whatever the initialiser list says. mText has
   // to come first because mHfv takes its data pointer, and mHfv before mValue, which is built on
   // it.
   std::string mText;
   HeaderFieldValue mHfv;
   NameAddr mValue;
};

struct ParseCase
{
   const char* text;
   bool allContacts;
   const char* displayName;
   // Expected uri().toString(). For the "*" form no URI was received, so the default "sip:" is
   // expected.
   const char* uri;
   const char* tag;  // null: none
   // The rebuilt form drops loose blanks, puts quotes around a non-empty display name and angle
   // brackets around the URI, so it often differs from text.
   const char* changed;  // written from the fields
};

class NameAddrParse : public ::testing::TestWithParam<ParseCase>
{
};

// Order matters here: the const reads and the byte-for-byte comparison come first, because the
// non-const call further down ends the use of the received bytes.
TEST_P(NameAddrParse, InspectThenWrite)
{
   const ParseCase& c = GetParam();
   Received r(c.text);
   const NameAddr& v = r.constValue();
   EXPECT_EQ(c.allContacts, v.isAllContacts());
   EXPECT_EQ(c.displayName, v.displayName());
   EXPECT_EQ(c.uri, v.uri().toString());
   EXPECT_EQ(c.tag != nullptr, v.exists(resip::p_tag));
   if (c.tag != nullptr)
   {
      EXPECT_EQ(c.tag, v.param(resip::p_tag));
   }
   // Read through const accessors only: written back byte for byte.
   EXPECT_EQ(std::string(c.text), zeltest::encoded(v).str());

   // The result is dropped on purpose; the call alone makes the next encode use the fields. For
   // example, "Alice <sip:a@h>;tag=1" now comes out as "\"Alice\"<sip:a@h>;tag=1".
   r.value().displayName();
   EXPECT_EQ(c.changed, zeltest::encoded(v));
}

// Angle brackets decide who owns a parameter. In "sip:h;transport=tcp;tag=abc" both belong to the
// header value, so the URI is just "sip:h"; in "<sip:h;transport=tcp>;tag=abc" transport stays in
// the URI. A quoted display name keeps its backslashes when read, and an empty one, "\"\"",
// disappears on rewriting.
INSTANTIATE_TEST_SUITE_P(
   Table, NameAddrParse,
   ::testing::Values(
      ParseCase{"*", true, "", "sip:", nullptr, "*"},
      ParseCase{"*  ;expires=0", true, "", "sip:", nullptr, "*;expires=0"},
      ParseCase{"<sip:alice@h>", false, "", "sip:alice@h", nullptr, "<sip:alice@h>"},
      ParseCase{"Alice <sip:a@h>;tag=1", false, "Alice", "sip:a@h", "1",
                "\"Alice\"<sip:a@h>;tag=1"},
      ParseCase{"Bob Smith  <sip:bob@h>", false, "Bob Smith", "sip:bob@h", nullptr,
                "\"Bob Smith\"<sip:bob@h>"},
      ParseCase{"\"Bob \\\"B\\\"\" <sip:bob@h>", false, "Bob \\\"B\\\"", "sip:bob@h", nullptr,
                "\"Bob \\\"B\\\"\"<sip:bob@h>"},
      ParseCase{"\"\" <sip:h>", false, "", "sip:h", nullptr, "<sip:h>"},
      ParseCase{"\"A\" junk <sip:h>", false, "A", "sip:h", nullptr, "\"A\"<sip:h>"},
      ParseCase{"sip:h;transport=tcp;tag=abc", false, "", "sip:h", "abc",
                "<sip:h>;tag=abc;transport=tcp"},
      ParseCase{"<sip:h;transport=tcp>;tag=abc", false, "", "sip:h;transport=tcp", "abc",
                "<sip:h;transport=tcp>;tag=abc"},
      ParseCase{"  <sip:h>  ;tag=x", false, "", "sip:h", "x", "<sip:h>;tag=x"},
      ParseCase{"<tel:+1234;phone-context=+1>", false, "", "tel:+1234;phone-context=+1",
                nullptr, "<tel:+1234;phone-context=+1>"},
      ParseCase{"<urn:service:sos>", false, "", "urn:service:sos", nullptr, "<urn:service:sos>"},
      ParseCase{"<sip:host>;x=a@b", false, "", "sip:host", nullptr, "<sip:host>;x=a@b"},
      ParseCase{"<sip:10.0.0.1:5060>;pub-gruu=\"sip:alice@ex.com;gr=urn:uuid:1\"", false, "",
                "sip:10.0.0.1:5060", nullptr,
                "<sip:10.0.0.1:5060>;pub-gruu=\"sip:alice@ex.com;gr=urn:uuid:1\""},
      // Duplicates are kept; the first one answers.
      ParseCase{"<sip:h>;tag=1;tag=2", false, "", "sip:h", "1", "<sip:h>;tag=1;tag=2"}),
   [](const auto& info) { return zeltest::ParamName(info.param.text, info.index); });

TEST(NameAddr, ContactParameters)
{
   Received r("<sip:a@h>;automata;+sip.instance=\"<urn:uuid:1>\";reg-id=1;q=0.5;expires=60;"
              "video;foo=Bar");
   const NameAddr& v = r.constValue();
   EXPECT_TRUE(v.exists(resip::p_automata));
   // The surrounding quotes are removed on reading and put back on writing, as the rewritten text
   // at the end of this test shows.
   EXPECT_EQ("<urn:uuid:1>", v.param(resip::p_Instance));
   EXPECT_EQ(1u, v.param(resip::p_regid));
   // The q value is held as an integer in thousandths: 0.5 reads as 500.
   EXPECT_EQ(500, v.param(resip::p_q).getValue());
   EXPECT_EQ(60u, v.param(resip::p_expires));
   EXPECT_TRUE(v.exists(resip::p_video));
   EXPECT_EQ("Bar", v.param(ExtensionParameter("foo")));
   // Everything here follows the closing bracket, so the URI itself has no parameters.
   EXPECT_FALSE(v.uri().exists(resip::p_transport));

   // Missing parameters: the const accessor throws.
   try
   {
      (void)v.param(resip::p_tag);
      // Reached only if param() returned normally; FAIL() then leaves the test at once.
      FAIL();
   }
   catch (const resip::ParserCategory::Exception& e)
   {
      EXPECT_EQ("Missing parameter tag", e.getMessage());
   }
   // The temporary lives until the end of the full expression, so its bytes outlast the lookup. A
   // flag parameter without a value throws when missing, just like one with a value.
   try
   {
      (void)Received("<sip:h>").constValue().param(resip::p_automata);
      FAIL();
   }
   catch (const resip::ParserCategory::Exception& e)
   {
      EXPECT_EQ("Missing parameter automata", e.getMessage());
   }

   // The non-const accessor adds it.
   r.value().param(resip::p_tag) = "t1";
   r.value().remove(resip::p_expires);
   // tag=t1 was added last yet stands before foo=Bar: parameters with a type of their own are
   // written first and extension parameters after them. v refers to the same object as r.value(),
   // so it sees both changes.
   EXPECT_EQ("<sip:a@h>;automata;+sip.instance=\"<urn:uuid:1>\";reg-id=1;q=0.5;video;tag=t1;"
             "foo=Bar",
             zeltest::encoded(v));
}

TEST(NameAddr, BuiltByCode)
{
   NameAddr empty;
   EXPECT_EQ(Headers::NONE, empty.getHeaderType());
   // A default value is still writable: its URI has the scheme sip and an empty host.
   EXPECT_EQ("<sip:>", zeltest::encoded(empty));
   empty.setAllContacts();
   EXPECT_EQ("*", zeltest::encoded(empty));

   NameAddr fromUri(Uri(Data("sip:bob@h;lr")));
   fromUri.param(resip::p_tag) = "9";
   EXPECT_EQ("<sip:bob@h;lr>;tag=9", zeltest::encoded(fromUri));

   // Text given to this constructor is parsed at once, hence the Dirty state and a rebuilt output
   // with quotes. The second argument shows in the host: with true it reads back in lower case,
   // with false, as in the next case, HOST stays HOST.
   NameAddr fromText(Data("Anonymous <sip:anonymous@ANONYMOUS.invalid>"), true);
   EXPECT_EQ(Headers::UNKNOWN, fromText.getHeaderType());
   EXPECT_EQ(resip::LazyParser::Dirty, fromText.getState());
   EXPECT_EQ("anonymous.invalid", fromText.uri().host());
   EXPECT_EQ("\"Anonymous\"<sip:anonymous@anonymous.invalid>", zeltest::encoded(fromText));

   NameAddr keepsCase(Data("<sip:a@HOST>"), false);
   EXPECT_EQ("HOST", keepsCase.uri().host());

   // Because parsing happens in the constructor, bad text throws right here and not on first
   // access. After a quoted name only a bracketed URI is accepted.
   EXPECT_THROW(NameAddr(Data("\"x\" sip:h"), false), ParseException);

   // Escaping off for the URI: a received escape stays as it is.
   const std::string raw = "<sip:a%20b@h>";
   // hfv points into raw, so raw must outlive both hfv and the value built on it.
   HeaderFieldValue hfv(raw.data(), static_cast<unsigned int>(raw.size()));
   NameAddr off(hfv, Headers::Contact, nullptr);
   // Set before uri() starts the parse; user() then returns the three characters %20 undecoded,
   // and encode does not escape the percent sign again.
   off.setUseCharacterEscaping(false);
   EXPECT_EQ("a%20b", off.uri().user());
   EXPECT_EQ("<sip:a%20b@h>", zeltest::encoded(off));
}

// A name set by code is plain text: each quote and backslash in it gets a backslash before the
// whole is quoted. A single backslash thus becomes two between quotes, while an empty name is left
// out together with its quotes.
TEST(NameAddr, DisplayNamesSetByCodeAreEscaped)
{
   struct Case
   {
      const char* name;
      const char* written;
   };
   const Case cases[] = {
      {"Plain", "\"Plain\"<sip:h>"},
      {"Bob \"the\" Smith", "\"Bob \\\"the\\\" Smith\"<sip:h>"},
      {"a\\b", "\"a\\\\b\"<sip:h>"},
      {"\\", "\"\\\\\"<sip:h>"},
      {"\"", "\"\\\"\"<sip:h>"},
      {"", "<sip:h>"},
   };
   for (const Case& c : cases)
   {
      NameAddr v(Uri(Data("sip:h")));
      v.displayName() = c.name;
      EXPECT_EQ(c.written, zeltest::encoded(v)) << c.name;
   }

   // A received quoted name stays as received while unchanged, and is escaped once
   // replaced.
   Received r("\"B\\\"x\" <sip:h>");
   // uri() forces a rebuild without touching the name. Its received backslash must not be escaped
   // a second time, which would give B\\\"x.
   r.value().uri();
   EXPECT_EQ("\"B\\\"x\"<sip:h>", zeltest::encoded(r.constValue()));
   // The same bytes as before, reached the other way: the new name has a bare quote, and encode
   // adds the backslash.
   r.value().displayName() = "B\"x";
   EXPECT_EQ("\"B\\\"x\"<sip:h>", zeltest::encoded(r.constValue()));

   // An unquoted received name with a quote in it is written safely.
   Received odd("Bo\"b <sip:h>");
   odd.value().uri();
   // The received name had no quotes, so encode adds them and has to escape the inner one;
   // otherwise the quoted string would end after Bo.
   EXPECT_EQ("\"Bo\\\"b\"<sip:h>", zeltest::encoded(odd.constValue()));

   // CR, LF and NUL are refused, and nothing is written.
   for (const Data& bad : {Data("a\r\nTo: x"), Data("a\nb"), Data("a\0b", 3)})
   {
      NameAddr v(Uri(Data("sip:h")));
      v.displayName() = bad;
      Data out;
      {
         // The inner block ends the stream before out is read, so bytes still held in the stream's
         // buffer cannot escape the check.
         resip::DataStream ds(out);
         EXPECT_THROW(v.encode(ds), ParseException);
      }
      EXPECT_EQ("", out);
   }
   NameAddr badUri(Uri(Data("sip:h")));
   badUri.uri().host() = "h\r\nVia: x";
   EXPECT_THROW(zeltest::encoded(badUri), ParseException);

   // Parameter values set by code are held to the same rule, inside and outside the URI.
   NameAddr badTag(Uri(Data("sip:h")));
   badTag.param(resip::p_tag) = "1\r\nVia: x";
   EXPECT_THROW(zeltest::encoded(badTag), ParseException);
   NameAddr badExtension(Uri(Data("sip:h")));
   badExtension.param(ExtensionParameter("x")) = "\n";
   EXPECT_THROW(zeltest::encoded(badExtension), ParseException);
   NameAddr badUriParam(Uri(Data("sip:h")));
   // The length is passed explicitly so that the NUL is part of the value; a bare literal would
   // stop before it.
   badUriParam.uri().param(resip::p_maddr) = Data("a\0", 2);
   EXPECT_THROW(zeltest::encoded(badUriParam), ParseException);
   // The "*" form carries parameters too, so it needs the same check. Here expires=0 is acceptable
   // and the carriage return in y causes the throw.
   NameAddr star;
   star.setAllContacts();
   star.param(resip::p_expires) = 0;
   star.param(ExtensionParameter("y")) = "\r";
   EXPECT_THROW(zeltest::encoded(star), ParseException);
}

// A value written from its fields gives the same bytes into a stream over a text (written
// in place, after what the text already holds) and into any other stream; a refused value
// leaves either as it was.
TEST(NameAddr, WrittenAlikeIntoEveryKindOfStream)
{
   NameAddr good(Uri(Data("sip:u@h")));
   good.displayName() = "Alice";
   // The IPv6 address is set without brackets; encode adds them, which keeps the address apart
   // from the port: [2001:db8::1]:5070. The IPv4 case must get none.
   good.uri().host() = "2001:db8::1";
   good.uri().port() = 5070;
   good.uri().param(resip::p_transport) = "tcp";
   good.param(resip::p_tag) = "1";
   NameAddr v4(Uri(Data("sip:u@h")));
   v4.uri().host() = "192.0.2.1";
   NameAddr bad(Uri(Data("sip:h")));
   bad.uri().host() = "h\r\nVia: x";
   struct Case
   {
      const char* name;
      const NameAddr* value;
      const char* expected;  // null: refused
   };
   const Case cases[] = {
      {"IPv6 host, parameters", &good, "\"Alice\"<sip:u@[2001:db8::1]:5070;transport=tcp>;tag=1"},
      {"IPv4 host", &v4, "<sip:u@192.0.2.1>"},
      {"line break", &bad, nullptr},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      // The prefix proves two things: a good value is appended and overwrites nothing, and a
      // refused one leaves exactly "before:" with no partial output.
      Data text("before:");
      std::ostringstream other;
      other << "before:";
      {
         resip::DataStream ds(text);
         if (c.expected != nullptr)
         {
            c.value->encode(ds);
            c.value->encode(other);
         }
         else
         {
            EXPECT_THROW(c.value->encode(ds), ParseException);
            EXPECT_THROW(c.value->encode(other), ParseException);
         }
      }
      const std::string expected = std::string("before:") + (c.expected ? c.expected : "");
      EXPECT_EQ(expected, text.str());
      EXPECT_EQ(expected, other.str());
   }
}

// No quoting is needed for a blank name, for plain words with blanks between them, or for a single
// quoted string followed by blanks at most. Text after the closing quote, as in "\"q\" tail",
// makes the answer true.
TEST(NameAddr, MustQuoteDisplayName)
{
   struct Case
   {
      const char* name;
      bool quote;
   };
   const Case cases[] = {
      {"", false},          {"   ", false},        {"Alice", false},
      {"Bob Smith", false}, {"a-b.c!%*_+`'~", false}, {"a,b", true},
      {"a@b", true},        {"\"quoted\"", false}, {"\"quoted\"  ", false},
      {"\"q\" tail", true}, {"\"a\\\"b\"", false},
   };
   for (const Case& c : cases)
   {
      NameAddr v;
      v.displayName() = c.name;
      EXPECT_EQ(c.quote, v.mustQuoteDisplayName()) << c.name;
   }
   // An opening quote that is never closed has no valid answer, so the call throws.
   NameAddr open;
   open.displayName() = "\"unterminated";
   EXPECT_THROW(open.mustQuoteDisplayName(), ParseException);
}

struct BadCase
{
   const char* text;
   // An empty string accepts whatever message comes, because find("") returns 0 and not npos.
   const char* message;  // a part of the failure's text
};

class NameAddrMalformed : public ::testing::TestWithParam<BadCase>
{
};

TEST_P(NameAddrMalformed, RaisesParseException)
{
   const BadCase& c = GetParam();
   Received r(c.text, Headers::From);
   EXPECT_FALSE(r.constValue().isWellFormed()) << c.text;
   EXPECT_EQ(resip::LazyParser::Malformed, r.constValue().getState());

   // A fresh value, so that uri() is the first access and has to raise the failure itself.
   // isWellFormed() has already parsed r, and it reports the same failure as false without
   // throwing.
   Received again(c.text, Headers::From);
   try
   {
      (void)again.constValue().uri();
      FAIL() << c.text;
   }
   catch (const ParseException& e)
   {
      EXPECT_NE(std::string::npos, e.getMessage().str().find(c.message)) << e.getMessage();
      EXPECT_FALSE(e.getContext().empty());
   }
   // A malformed value is written back as received.
   EXPECT_EQ(std::string(c.text), zeltest::encoded(again.constValue()).str());
}

// The tag parameter must have a value, so "<sip:h>;tag" fails, although an unknown name alone is
// accepted as a flag. The reg-id 99999999999 is above 4294967295, the 32-bit limit, and is
// rejected, not wrapped.
INSTANTIATE_TEST_SUITE_P(
   Table, NameAddrMalformed,
   ::testing::Values(BadCase{"", "eof"}, BadCase{"   ", "eof"}, BadCase{"/", "eof"},
                     BadCase{";", "eof"}, BadCase{"<", "eof"}, BadCase{">", "eof"},
                     BadCase{"\"Bob\" sip:h", "Expected '<'"},
                     BadCase{"\"Bob <sip:h>", "eof"}, BadCase{"\"Bob\\", "eof"},
                     BadCase{"<sip:h", "eof"}, BadCase{"<sip:h;tag=1", "eof"},
                     BadCase{"<sip:[zz]>", "Unparsable V6 address"},
                     BadCase{"sip:[zz]", "Unparsable V6 address"},
                     BadCase{"<sip:al%4@h>", "Illegal escaping"},
                     BadCase{"sip:al%@h", "Illegal escaping"}, BadCase{"*abc", "eof"},
                     BadCase{"<sip:h>;tag", "eof"}, BadCase{"<sip:h>;tag=", "eof"},
                     BadCase{"<sip:h>;tag=;x=1", "Empty value"},
                     BadCase{"<sip:h>;reg-id=abc", ""},
                     BadCase{"<sip:h>;reg-id=99999999999", ""},
                     BadCase{"<sip:h>;q", ""},
                     BadCase{"<sip:h>;+sip.instance=\"open", ""}),
   [](const auto& info) { return zeltest::ParamName(info.param.text, info.index); });

TEST(NameAddr, ValuesThatLookOddButParse)
{
   // ";x" alone after the URI is a flag parameter; ">" ends the URI before a junk tail.
   Received flag("<sip:h>;x");
   EXPECT_TRUE(flag.constValue().exists(ExtensionParameter("x")));
   Received spaced("<sip:h>  ");
   EXPECT_TRUE(spaced.constValue().isWellFormed());
   Received tail("<sip:h> x");
   EXPECT_TRUE(tail.constValue().isWellFormed());
   // A bad Contact expiry falls back to an hour.
   Received expiry("<sip:h>;expires=abc");
   // Only this parameter is lenient: reg-id=abc makes the whole value malformed.
   EXPECT_EQ(3600u, expiry.constValue().param(resip::p_expires));
}

// Every prefix of these values parses or raises ParseException (the sanitizer build
// checks the reads).
TEST(NameAddr, EveryPrefixParsesOrFailsCleanly)
{
   const std::vector<std::string> texts = {
      "\"Bob \\\"B\\\"\" <sip:bob:pw@[::1]:5060;transport=tcp?X=y>;tag=1;q=0.5;+sip.instance="
      "\"<urn:uuid:1>\"",
      "Alice Smith <tel:+1-234;phone-context=+1>;expires=10", "*  ;expires=0",
      "sip:a%20b@h;lr;tag=z"};
   for (const std::string& text : texts)
   {
      // Both ends are included, from the empty text to the whole one. Each cut is copied into its
      // own Received with a length of exactly n, so reading past n is reading outside the value.
      for (size_t n = 0; n <= text.size(); ++n)
      {
         Received r(text.substr(0, n));
         if (r.constValue().isWellFormed())
         {
            // The non-const call makes the encode below walk the parsed fields; without it the
            // received bytes would merely be copied out.
            r.value().uri();
            (void)zeltest::encoded(r.constValue());
         }
      }
   }
}

TEST(NameAddr, ComparisonCopiesAndClones)
{
   const NameAddr a(Data("\"A\" <sip:x@H>;tag=1"));
   const NameAddr b(Data("\"A\" <sip:x@h>;tag=2"));
   const NameAddr c(Data("\"C\" <sip:x@h>"));
   // Equality ignores the case of the host and the tag parameter, but not the display name.
   EXPECT_TRUE(a == b);
   EXPECT_FALSE(a == c);
   // Ordering does not look at the display name, so a and c are unequal and yet neither is less. A
   // container ordered by < would treat them as one key.
   EXPECT_FALSE(a < c);
   EXPECT_FALSE(c < a);
   EXPECT_TRUE(NameAddr(Data("<sip:a@h>")) < NameAddr(Data("<sip:b@h>")));

   resip::HeapPool pool;
   // The pool is declared before the copy and so outlives it; the URI inside the copy uses the
   // same pool.
   const NameAddr copy(a, &pool);
   EXPECT_EQ(zeltest::encoded(a), zeltest::encoded(copy));
   EXPECT_EQ(&pool, copy.uri().getPool());

   std::unique_ptr<resip::ParserCategory> heap(a.clone());
   EXPECT_EQ(zeltest::encoded(a), zeltest::encoded(*heap));
   resip::ParserCategory* pooled = a.clone(&pool);
   EXPECT_EQ(zeltest::encoded(a), zeltest::encoded(*pooled));
   // A clone made in a pool has to be released through that same pool, not with delete.
   resip::poolDelete(pooled, &pool);
   alignas(NameAddr) unsigned char storage[sizeof(NameAddr)];
   resip::ParserCategory* placed = a.clone(storage);
   EXPECT_EQ(zeltest::encoded(a), zeltest::encoded(*placed));
   // The clone was built inside the local array, so only its destructor may run; there is no
   // memory to free.
   placed->~ParserCategory();

   NameAddr assigned;
   assigned = c;
   EXPECT_EQ("\"C\"<sip:x@h>", zeltest::encoded(assigned));
   NameAddr star;
   star.setAllContacts();
   // The earlier content came from c, with a name and a URI; the all-contacts mark must come
   // across on assignment.
   assigned = star;
   EXPECT_TRUE(assigned.isAllContacts());

   // A received value copied before it is parsed still reads and writes the same.
   Received r("Bob <sip:b@h>;tag=5");
   NameAddr early(r.constValue());
   // early is not const, so this call is a non-const access, and the text below has the added
   // quotes.
   EXPECT_EQ("Bob", early.displayName());
   EXPECT_EQ("\"Bob\"<sip:b@h>;tag=5", zeltest::encoded(early));
}

}  // namespace
