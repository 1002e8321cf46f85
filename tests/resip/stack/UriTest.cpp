/*
 * Checks how Uri reads, writes, compares and converts SIP, tel, urn and msrp addresses. Tables of
 * rows drive the parse, failure and comparison suites, where each row runs as a test of its own;
 * the remaining tests build their Uris inline and follow one object through several steps. Text
 * goes in as Data or as a HeaderFieldValue that is parsed on first use, and comes out through
 * toString or an encoding stream. Some calls leave a mark that later checks depend on: ordering
 * and address-of-record building rewrite the host even of a const Uri, and the character escaping
 * tables are static.
 */
#include "resip/stack/Uri.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestCategory.h"
#include "rutil/DataStream.h"
#include "rutil/Log.h"
#include "rutil/ParseException.h"
#include "tests/support/ParamName.h"

using resip::Data;
using resip::HeaderFieldValue;
using resip::Headers;
using resip::ParseException;
using resip::Uri;

namespace
{

// One row gives a text, the value each accessor must return for it and the text it is written back
// as. A port of 0 means that the text named none.
struct ParseCase
{
   const char* text;
   const char* scheme;
   const char* user;
   const char* password;
   const char* host;
   int port;
   const char* userParameters;
   const char* written;  // from the fields
};

class UriParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(UriParse, FieldsAndWrittenForm)
{
   const ParseCase& c = GetParam();
   const Uri uri{Data(c.text)};
   EXPECT_EQ(c.scheme, uri.scheme());
   EXPECT_EQ(c.user, uri.user());
   EXPECT_EQ(c.password, uri.password());
   EXPECT_EQ(c.host, uri.host());
   EXPECT_EQ(c.port, uri.port());
   EXPECT_EQ(c.userParameters, uri.userParameters());
   EXPECT_EQ(c.written, uri.toString());
   // The encoding path must agree with toString. For a Uri built from Data it writes from the
   // fields too, so "sip:%61lice@h" gives "sip:alice@h" here, whereas an untouched header value is
   // written back byte for byte.
   EXPECT_EQ(c.written, zeltest::encoded(uri));
}

// Escapes are decoded on reading and put back only where the character needs one: "%61" becomes a
// plain "a" for good, while "a%20b" is held as "a b" and written as "a%20b" again. In a tel URI
// what follows the first ";" lands in userParameters; in a sip URI it becomes URI parameters. The
// row index goes into the test name along with the text.
INSTANTIATE_TEST_SUITE_P(
   Table, UriParse,
   ::testing::Values(
      ParseCase{"sip:alice@PROXY1:5070;transport=tcp?Subject=hi", "sip", "alice", "", "PROXY1",
                5070, "", "sip:alice@PROXY1:5070;transport=tcp?Subject=hi"},
      ParseCase{"sip:[::1]:5060", "sip", "", "", "::1", 5060, "", "sip:[::1]:5060"},
      // The three-colon reference of RFC 5118 section 4.10 is read as the two-colon one.
      ParseCase{"sip:user@[2001:db8:::192.0.2.1]", "sip", "user", "", "2001:db8::192.0.2.1",
                0, "", "sip:user@[2001:db8::192.0.2.1]"},
      ParseCase{"sip:[2001:db8:::192.0.2.1]:5070", "sip", "", "", "2001:db8::192.0.2.1", 5070,
                "", "sip:[2001:db8::192.0.2.1]:5070"},
      ParseCase{"sips:bob:secret@example.com", "sips", "bob", "secret", "example.com", 0, "",
                "sips:bob:secret@example.com"},
      ParseCase{"sip:host", "sip", "", "", "host", 0, "", "sip:host"},
      ParseCase{"sip:host:5060", "sip", "", "", "host", 5060, "", "sip:host:5060"},
      ParseCase{"SIP:Host", "sip", "", "", "Host", 0, "", "sip:Host"},
      ParseCase{"  sip:a@h", "sip", "a", "", "h", 0, "", "sip:a@h"},
      ParseCase{"sip:%61lice@h", "sip", "alice", "", "h", 0, "", "sip:alice@h"},
      ParseCase{"sip:a%20b@h", "sip", "a b", "", "h", 0, "", "sip:a%20b@h"},
      ParseCase{"sip:a'b%5Cc@h", "sip", "a'b\\c", "", "h", 0, "", "sip:a'b%5Cc@h"},
      // A control character stays escaped when read, and is not escaped twice.
      ParseCase{"sip:a%0Db@h", "sip", "a%0Db", "", "h", 0, "", "sip:a%0Db@h"},
      ParseCase{"sip:u:p%40ss@h", "sip", "u", "p@ss", "h", 0, "", "sip:u:p%40ss@h"},
      ParseCase{"tel:+1-212-555-0100;phone-context=+1;isub=12", "tel", "+1-212-555-0100", "",
                "", 0, "phone-context=+1;isub=12",
                "tel:+1-212-555-0100;phone-context=+1;isub=12"},
      ParseCase{"TEL:911", "tel", "911", "", "", 0, "", "tel:911"},
      ParseCase{"urn:service:sos", "urn", "", "", "", 0, "", "urn:service:sos"},
      ParseCase{"msrp://host:2855/abc;tcp", "msrp", "", "", "host", 2855, "", "msrp:host:2855"},
      ParseCase{"msrps://bob@h:1/s;tcp", "msrps", "bob", "", "h", 1, "", "msrps:bob@h:1"},
      ParseCase{"sip:", "sip", "", "", "", 0, "", "sip:"},
      ParseCase{"im:alice@example.com", "im", "alice", "", "example.com", 0, "",
                "im:alice@example.com"},
      ParseCase{"sip:biloxi.com;transport=tcp;method=REGISTER?to=sip:bob%40biloxi.com", "sip",
                "", "", "biloxi.com", 0, "",
                "sip:biloxi.com;transport=tcp;method=REGISTER?to=sip:bob%40biloxi.com"},
      ParseCase{"sip:h;lr;maddr=10.0.0.1;foo=Bar;baz", "sip", "", "", "h", 0, "",
                "sip:h;lr;maddr=10.0.0.1;foo=Bar;baz"}),
   [](const auto& info) { return zeltest::ParamName(info.param.text, info.index); });

TEST(Uri, ParametersAndEmbeddedHeaders)
{
   const Uri uri(Data("sip:alice@PROXY1:5070;transport=tcp;ttl=3;lr?Subject=hi"));
   EXPECT_EQ("tcp", uri.param(resip::p_transport));
   EXPECT_EQ(3u, uri.param(resip::p_ttl));
   EXPECT_TRUE(uri.exists(resip::p_lr));
   EXPECT_FALSE(uri.exists(resip::p_maddr));
   EXPECT_TRUE(uri.hasEmbedded());

   Uri copy(uri);
   // Only the part from "?" on goes; the URI parameters before it stay in their order.
   copy.removeEmbedded();
   EXPECT_FALSE(copy.hasEmbedded());
   EXPECT_EQ("sip:alice@PROXY1:5070;transport=tcp;ttl=3;lr", copy.toString());

   // Assigning a URI without embedded headers leaves none.
   Uri target(Data("sip:x@y?a=b"));
   target = Uri(Data("sip:x@y"));
   EXPECT_FALSE(target.hasEmbedded());
   EXPECT_EQ("sip:x@y", target.toString());

   // A parameter set by code is written after the received ones.
   Uri changed(Data("sip:h;lr"));
   changed.param(resip::p_transport) = "udp";
   EXPECT_EQ("sip:h;lr;transport=udp", changed.toString());

   // An at sign in text after the URI's ">" does not make the host a user part.
   const std::string bracketed = "sip:host>;x=a@b";
   resip::ParseBuffer pb(bracketed);
   Uri inBrackets;
   // Reading has to stop at the ">", as it would inside a bracketed address. A search for "@" over
   // the whole buffer would take "host>;x=a" for the user and "b" for the host.
   inBrackets.parse(pb);
   EXPECT_EQ("", inBrackets.user());
   EXPECT_EQ("host", inBrackets.host());
}

TEST(Uri, EscapingSwitch)
{
   // With false as the second argument, escapes are neither decoded on reading nor added on
   // writing, so the field holds the characters "%20" instead of a blank.
   const Uri off(Data("sip:a%20b:p%20w@h"), false);
   EXPECT_EQ("a%20b", off.user());
   EXPECT_EQ("p%20w", off.password());
   EXPECT_EQ("sip:a%20b:p%20w@h", off.toString());

   Uri blank(Data("sip:h"));
   // A field set by code holds plain text. Escaping happens when the URI is written, so switching
   // it off afterwards changes the output of the same object without touching the field.
   blank.user() = "a b\\c";
   EXPECT_EQ("sip:a%20b%5Cc@h", blank.toString());
   blank.setUseCharacterEscaping(false);
   EXPECT_EQ("sip:a b\\c@h", blank.toString());

   // The telephone set lets "#" through, the user set does not.
   Uri tel(Data("tel:1"));
   tel.user() = "*31#";
   EXPECT_EQ("tel:*31#", tel.toString());
   Uri sip(Data("sip:h"));
   sip.user() = "*31#";
   EXPECT_EQ("sip:*31%23@h", sip.toString());

   // The call changes a static table that all Uris consult when they write: the same object gives
   // "a%24b" and then, after the second call, "a$b". The test must leave the table as later tests
   // in the process expect it, and EXPECT instead of ASSERT lets it reach that second call after a
   // failed check.
   Uri::setUriUserEncoding('$', true);
   Uri dollar(Data("sip:h"));
   dollar.user() = "a$b";
   EXPECT_EQ("sip:a%24b@h", dollar.toString());
   Uri::setUriUserEncoding('$', false);
   EXPECT_EQ("sip:a$b@h", dollar.toString());

   // Passwords have a table of their own, and here the value left behind is true: the comma ends
   // up escaped as "%2C".
   Uri::setUriPasswordEncoding(',', false);
   Uri comma(Data("sip:u@h"));
   comma.password() = "a,b";
   EXPECT_EQ("sip:u:a,b@h", comma.toString());
   Uri::setUriPasswordEncoding(',', true);
   EXPECT_EQ("sip:u:a%2Cb@h", comma.toString());
}

TEST(Uri, LazyValueWrittenBackAsReceived)
{
   const std::string raw = "sip:%61lice@H;Transport=TCP";
   // The value is built from a pointer and a length, so raw comes first and must stay alive and
   // unchanged while uri may still read from it.
   const HeaderFieldValue hfv(raw.data(), static_cast<unsigned int>(raw.size()));
   Uri uri(hfv, Headers::NONE, nullptr);
   EXPECT_EQ(resip::LazyParser::NotParsed, uri.getState());
   // The cast picks the const accessor. It triggers the parse but does not count as a change, so
   // the next line still gets the received bytes, "%61" and "Transport" included. Through the
   // non-const accessor, as in the assignment of "bob", the URI is written from its fields, with
   // the parameter name in lower case.
   EXPECT_EQ("alice", static_cast<const Uri&>(uri).user());
   EXPECT_EQ(raw, zeltest::encoded(uri).str());
   uri.user() = "bob";
   EXPECT_EQ("sip:bob@H;transport=TCP", zeltest::encoded(uri));
}

struct BadCase
{
   const char* text;
   // Matched as a substring, so a row need not repeat the position or other details the parser
   // adds.
   const char* message;  // a part of the failure's text
};

class UriMalformed : public ::testing::TestWithParam<BadCase>
{
};

TEST_P(UriMalformed, RaisesParseException)
{
   const BadCase& c = GetParam();
   // A plain try block instead of EXPECT_THROW, because the exception's message and context are
   // checked as well. FAIL returns from the test, and an exception of another type passes the
   // catch and fails the test too.
   try
   {
      Uri uri{Data(c.text)};
      FAIL() << "parsed: " << c.text << " as " << uri.toString();
   }
   catch (const ParseException& e)
   {
      EXPECT_NE(std::string::npos, e.getMessage().str().find(c.message)) << e.getMessage();
      // The context must name Uri even when the fault lies in a parameter, as with "ttl=x".
      EXPECT_EQ("Uri", e.getContext());
   }
}

INSTANTIATE_TEST_SUITE_P(
   Table, UriMalformed,
   ::testing::Values(BadCase{"", "eof"}, BadCase{"   ", "eof"}, BadCase{"sip", "eof"},
                     BadCase{"/", "eof"}, BadCase{"alice@host", "expected ':'"},
                     BadCase{"sip:[zz]", "Unparsable V6 address"},
                     BadCase{"sip:[2001:db8:::1]", "Unparsable V6 address"},
                     BadCase{"sip:[2001:::db8:::192.0.2.1]", "Unparsable V6 address"},
                     BadCase{"sip:[::1", "eof"},
                     BadCase{"sip:[]", "Unparsable V6 address"},
                     BadCase{"sip:al%4@h", "Illegal escaping"},
                     BadCase{"sip:al%@h", "Illegal escaping"},
                     BadCase{"sip:al%zz@h", "Illegal escaping"},
                     BadCase{"sip:u:p%@h", "Illegal escaping"}, BadCase{"sip:host:abc", ""},
                     BadCase{"sip:host:", ""}, BadCase{"sip:host:99999", "Port out of range"},
                     BadCase{"sip:host:4294967296", ""}, BadCase{"sip:h;ttl=x", ""},
                     BadCase{"sip:h;transport=", ""}, BadCase{"sip:h;transport", ""}),
   [](const auto& info) { return zeltest::ParamName(info.param.text, info.index); });

// Every prefix of these texts either parses or raises ParseException; the sanitizer
// build checks that no byte beyond the text is read.
TEST(Uri, EveryPrefixParsesOrFailsCleanly)
{
   const std::vector<std::string> texts = {
      "sip:alice:pw@[2001:db8::1]:5070;transport=tcp;ttl=3;lr;x=\"q\"?Subject=hi;z",
      "tel:+1-212-555-0100;phone-context=+1", "urn:service:sos", "msrps://h:1/s;tcp",
      "sips:%41%42@host:1;maddr=a"};
   for (const std::string& text : texts)
   {
      // The bound is inclusive, so both the empty prefix and the full text are tried.
      for (size_t n = 0; n <= text.size(); ++n)
      {
         // Each prefix is a string of its own. With a shorter length over the full text, a read
         // past n would find the rest of a valid URI and go unnoticed.
         const std::string prefix = text.substr(0, n);
         const HeaderFieldValue hfv(prefix.data(), static_cast<unsigned int>(n));
         Uri uri(hfv, Headers::NONE, nullptr);
         // The constructor above does not parse; this call does. A parse failure has to come back
         // as false, since an exception leaving it would fail the test. What is well formed must
         // then also be written without throwing.
         if (uri.isWellFormed())
         {
            (void)uri.toString();
         }
      }
   }
}

TEST(Uri, LineBreaksAreRefusedWhenWritten)
{
   Uri host(Data("sip:h"));
   // Written as it stands, this host would end its header line and begin another one. Hosts are
   // not escaped, so writing has to throw.
   host.host() = "h\r\nX-Evil: 1";
   EXPECT_THROW(host.toString(), ParseException);

   Uri scheme(Data("sip:h"));
   // The explicit length of 4 takes the zero byte in; without it the value would end after "sip"
   // and there would be nothing to refuse.
   scheme.scheme() = Data("sip\0", 4);
   EXPECT_THROW(scheme.toString(), ParseException);

   Uri params(Data("tel:1"));
   params.userParameters() = "a\nb";
   EXPECT_THROW(params.toString(), ParseException);

   // Escaped user parts and passwords carry them safely; unescaped ones are refused.
   Uri user(Data("sip:h"));
   user.user() = "a\r\nb";
   user.password() = "\n";
   EXPECT_EQ("sip:a%0D%0Ab:%0A@h", user.toString());
   user.setUseCharacterEscaping(false);
   EXPECT_THROW(user.toString(), ParseException);

   // Nothing is written for a refused URI.
   Data out;
   {
      // The check has to come before the first byte is written, or the leading "sip:" would stay
      // in out. The block ends the stream before out is compared, so nothing can still be sitting
      // in its buffer.
      resip::DataStream ds(out);
      EXPECT_THROW(host.encodeParsed(ds), ParseException);
   }
   EXPECT_EQ("", out);
}

struct CompareCase
{
   const char* a;
   const char* b;
   // Expected for both operand orders; operator!= must give the opposite.
   bool equal;
};

class UriCompare : public ::testing::TestWithParam<CompareCase>
{
};

TEST_P(UriCompare, SipRules)
{
   const CompareCase& c = GetParam();
   const Uri a{Data(c.a)};
   const Uri b{Data(c.b)};
   EXPECT_EQ(c.equal, a == b) << c.a << " vs " << c.b;
   // The swapped comparison matters for parameters that only one side has: "sip:p;ttl=5" and
   // "sip:p" must differ whichever side's parameters are walked first.
   EXPECT_EQ(c.equal, b == a) << c.b << " vs " << c.a;
   EXPECT_EQ(!c.equal, a != b);
}

// Scheme and host ignore case, while a sip user and password do not. An unknown parameter counts
// only when both sides have it with different values, as with "security=on" and "security=off".
// Parameters such as transport, ttl, user and method make a difference even when one side lacks
// them, but lr does not. A missing port is not the same as 5060, and the order of parameters and
// embedded headers is irrelevant.
INSTANTIATE_TEST_SUITE_P(
   Rfc3261, UriCompare,
   ::testing::Values(
      // Equal.
      CompareCase{"sip:%61lice@atlanta.com;transport=TCP", "sip:alice@AtLanTa.CoM;Transport=tcp",
                  true},
      CompareCase{"sip:carol@chicago.com", "sip:carol@chicago.com;newparam=5", true},
      CompareCase{"sip:carol@chicago.com", "sip:carol@chicago.com;security=on", true},
      CompareCase{"sip:carol@chicago.com;newparam=5", "sip:carol@chicago.com;security=on", true},
      CompareCase{"sip:biloxi.com;transport=tcp;method=REGISTER?to=sip:bob%40biloxi.com",
                  "sip:biloxi.com;method=REGISTER;transport=tcp?to=sip:bob%40biloxi.com", true},
      CompareCase{"sip:alice@atlanta.com?subject=project%20x&priority=urgent",
                  "sip:alice@atlanta.com?priority=urgent&subject=project%20x", true},
      CompareCase{"sip:a@PROXY1", "sip:a@proxy1", true},
      CompareCase{"sip:[0:0:0:0:0:0:0:1]", "sip:[::1]", true},
      CompareCase{"sip:p;lr", "sip:p", true},
      CompareCase{"sip:p;foo=A", "sip:p;foo=a", true},
      CompareCase{"sip:p;bar", "sip:p", true},
      CompareCase{"sip:p;ttl=5", "sip:p;ttl=5", true},
      CompareCase{"tel:+1ABC", "tel:+1abc", true},
      CompareCase{"SIP:a@h", "sip:a@h", true},
      // Not equal.
      CompareCase{"SIP:ALICE@AtLanTa.CoM;Transport=udp", "sip:alice@AtLanTa.CoM;Transport=UDP",
                  false},
      CompareCase{"sip:bob@biloxi.com", "sip:bob@biloxi.com:5060", false},
      CompareCase{"sip:bob@biloxi.com", "sip:bob@biloxi.com;transport=udp", false},
      CompareCase{"sip:bob@biloxi.com", "sip:bob@biloxi.com:6000;transport=tcp", false},
      CompareCase{"sip:bob@phone21.boxesbybob.com", "sip:bob@192.0.2.4", false},
      CompareCase{"sip:carol@chicago.com;security=on", "sip:carol@chicago.com;security=off",
                  false},
      CompareCase{"sip:a@h", "sips:a@h", false},
      CompareCase{"sip:a:x@h", "sip:a:X@h", false},
      CompareCase{"sip:p;ttl=5", "sip:p;ttl=6", false},
      CompareCase{"sip:p;ttl=5", "sip:p", false},
      CompareCase{"sip:p;user=phone", "sip:p", false},
      CompareCase{"sip:p;maddr=a", "sip:p;maddr=b", false},
      CompareCase{"sip:p;method=INVITE", "sip:p", false},
      CompareCase{"sip:[::1]", "sip:[::2]", false},
      CompareCase{"tel:+1;phone-context=a", "tel:+1;phone-context=b", false}),
   [](const auto& info) { return zeltest::ParamName(std::string(info.param.a) + " vs " + info.param.b, info.index); });

TEST(Uri, ComparisonAndCanonicalHosts)
{
   // Equality leaves both hosts as written; ordering lowers both.
   const Uri upper(Data("sip:a@PROXY1"));
   const Uri lower(Data("sip:a@proxy1"));
   EXPECT_TRUE(upper == lower);
   EXPECT_EQ("PROXY1", upper.host());
   // Ordering stores the lowered host in the object even though it is const, as the check of
   // "proxy1" below shows. Code that needs the received spelling has to read host() before it
   // sorts or uses the URI as a key in an ordered container.
   EXPECT_FALSE(upper < lower);
   EXPECT_FALSE(lower < upper);
   EXPECT_EQ("proxy1", upper.host());

   // The user is compared before the host: "a" sorts before "b" although host "z" sorts after "a".
   // The port decides when user and host are equal.
   EXPECT_TRUE(Uri(Data("sip:a@z")) < Uri(Data("sip:b@a")));
   EXPECT_TRUE(Uri(Data("sip:a@h:5060")) < Uri(Data("sip:a@h:5061")));
   EXPECT_FALSE(Uri(Data("sips:a@h")) < Uri(Data("sip:a@h")));
   EXPECT_TRUE(Uri(Data("sip:a@h")) < Uri(Data("sip:ab@h")));

   const Uri v6(Data("sip:[0:0:0:0:0:0:0:1]:5060"));
   EXPECT_TRUE(v6 == Uri(Data("sip:[::1]:5060")));
   // Unlike a name, whose spelling equality leaves alone, the IPv6 host has its short form by now.
   EXPECT_EQ("::1", v6.host());

   // Parameters and the case of scheme and host do not matter here, but the port and the case of
   // the user do.
   EXPECT_TRUE(Uri(Data("sip:alice@PROXY1;transport=tcp")).aorEqual(Uri(Data("SIP:alice@proxy1"))));
   EXPECT_FALSE(Uri(Data("sip:alice@h:1")).aorEqual(Uri(Data("sip:alice@h"))));
   EXPECT_FALSE(Uri(Data("sip:Alice@h")).aorEqual(Uri(Data("sip:alice@h"))));
}

TEST(Uri, AddressOfRecord)
{
   const Uri uri(Data("sip:alice@PROXY1:5070;transport=tcp"));
   // Two methods differ only in letter case, and their flags mean different things. getAor leaves
   // the scheme out and keeps the port; true masks the user as "xxxx". getAOR includes the scheme,
   // and true adds the port.
   EXPECT_EQ("xxxx@proxy1:5070", uri.getAor(true));
   EXPECT_EQ("alice@proxy1:5070", uri.getAor(false));
   EXPECT_EQ("sip:alice@proxy1", uri.getAOR(false));
   EXPECT_EQ("sip:alice@proxy1:5070", uri.getAOR(true));
   EXPECT_EQ("alice@proxy1", uri.getAorNoPort());
   EXPECT_EQ("proxy1", uri.host());  // the builder canonicalizes the URI's own host

   // Brackets appear only when a port follows, where they keep its colon apart from those of the
   // address.
   EXPECT_EQ("[::1]:5060", Uri(Data("sip:[0:0:0:0:0:0:0:1]:5060")).getAor(false));
   EXPECT_EQ("[::1]:5060", Uri(Data("sip:[::1]:5060")).getAor(false));
   EXPECT_EQ("::1", Uri(Data("sip:[::1]")).getAor(false));
   // Both forms end up the same: the first decodes the blank and escapes it again, the second
   // never decoded it.
   EXPECT_EQ("a%20b@h", Uri(Data("sip:a%20b@h")).getAorNoPort());
   EXPECT_EQ("a%20b@h", Uri(Data("sip:a%20b@h"), false).getAorNoPort());
   EXPECT_EQ("host", Uri(Data("sip:host")).getAor(true));
   EXPECT_EQ("tel:+123", Uri(Data("tel:+123")).getAOR(true));
}

// The port is dropped only when it is the default of the transport passed in: 5060 for UDP and
// TCP, 5061 for TLS and DTLS. The URI's own "sips" and "transport=tcp" have no say, so 5061 with
// UDP is kept. For WS, 5060 is kept as well.
TEST(Uri, AorAsUriDropsDefaultPorts)
{
   struct Case
   {
      int port;
      resip::TransportType transport;
      int expected;
   };
   const Case cases[] = {{5060, resip::UDP, 0},    {5061, resip::UDP, 5061},
                         {5060, resip::TCP, 0},    {5061, resip::TLS, 0},
                         {5060, resip::TLS, 5060}, {5061, resip::DTLS, 0},
                         {5060, resip::WS, 5060},  {0, resip::UDP, 0}};
   for (const Case& c : cases)
   {
      Uri uri(Data("sips:bob:pw@Host;transport=tcp?x=y"));
      uri.port() = c.port;
      const Uri aor = uri.getAorAsUri(c.transport);
      EXPECT_EQ(c.expected, aor.port()) << c.port << " " << resip::toData(c.transport);
      EXPECT_EQ("sips", aor.scheme());
      EXPECT_EQ("bob", aor.user());
      // The host keeps its spelling here, unlike in getAOR, which lowers it.
      EXPECT_EQ("Host", aor.host());
      EXPECT_EQ("", aor.password());
      EXPECT_FALSE(aor.exists(resip::p_transport));
      EXPECT_FALSE(aor.hasEmbedded());
   }
}

TEST(Uri, FromTel)
{
   struct Case
   {
      const char* tel;
      const char* host;
      const char* userParameters;
      const char* written;
   };
   // isub and postd come first, then the other parameters sorted by lowered name. In the third row
   // "B=2;a=1;a=1" becomes "a=1;b=2", since the repeated one is written once, and of two isub
   // values the last wins. Empty parameters vanish. Port and parameters come from the host URI,
   // but its "user=ip" gives way to "user=phone".
   const Case cases[] = {
      {"tel:+1234;phone-context=+1;isub=5", "sip:PROXY1", "isub=5;phone-context=+1",
       "sip:+1234;isub=5;phone-context=+1@PROXY1;user=phone"},
      {"tel:+1234", "sips:h:5061;transport=tls", "", "sip:+1234@h:5061;transport=tls;user=phone"},
      {"tel:+1;B=2;postd=pp;a=1;a=1;isub=x;isub=y", "sip:h", "isub=y;postd=pp;a=1;b=2",
       "sip:+1;isub=y;postd=pp;a=1;b=2@h;user=phone"},
      {"tel:+1;z=1;;", "sip:h;user=ip", "z=1", "sip:+1;z=1@h;user=phone"},
   };
   for (const Case& c : cases)
   {
      const Uri result = Uri::fromTel(Uri(Data(c.tel)), Uri(Data(c.host)));
      EXPECT_EQ(c.userParameters, result.userParameters()) << c.tel;
      EXPECT_EQ("phone", result.param(resip::p_user));
      EXPECT_EQ(c.written, result.toString()) << c.tel;
   }
   // The result is a sip URI even when the host URI is sips.
   const Uri sips = Uri::fromTel(Uri(Data("tel:+1")), Uri(Data("sips:h")));
   EXPECT_EQ("sip", sips.scheme());
}

TEST(Uri, TelephoneSubscriberAndEnum)
{
   struct Case
   {
      const char* user;
      bool subscriber;
      bool enumSearchable;
   };
   // A number without "+" passes as a subscriber only with a parameter: "911;phone-context=x"
   // does, "911" does not. ENUM is stricter: it needs the "+", takes no parameters, and limits the
   // digits. "+12" is too short, three digits pass with separators between them, 15 pass and 16 do
   // not.
   const Case cases[] = {
      {"+1-212-555", true, true},
      {"+1-212;ext=1", true, false},
      {"+1abc", false, false},
      {"911;phone-context=x", true, false},
      {"911", false, false},
      {"", false, false},
      {"alice", false, false},
      {"*#AB;x", true, false},
      {"+12", true, false},
      {"1234", false, false},
      {"+123456789012345", true, true},
      {"+1234567890123456", true, false},
      {"+1-2-3", true, true},
   };
   for (const Case& c : cases)
   {
      Uri uri(Data("sip:h"));
      uri.user() = c.user;
      EXPECT_EQ(c.subscriber, uri.userIsTelephoneSubscriber()) << c.user;
      EXPECT_EQ(c.enumSearchable, uri.isEnumSearchable()) << c.user;
   }

   Uri number(Data("sip:h"));
   number.user() = "+1-234";
   const std::vector<Data> lookups = number.getEnumLookups({"e164.arpa", "e164.org"});
   ASSERT_EQ(2u, lookups.size());
   EXPECT_EQ("4.3.2.1.e164.arpa", lookups[0]);
   EXPECT_EQ("4.3.2.1.e164.org", lookups[1]);
   EXPECT_TRUE(Uri(Data("sip:alice@h")).getEnumLookups({"e164.arpa"}).empty());
}

TEST(Uri, UserAsTelephoneSubscriberToken)
{
   resip::Token number;
   {
      // The token must outlive the URI it was read from.
      Uri uri(Data("sip:+1-212-555;phone-context=example.com;ext=7@h;user=phone"));
      // The user part is split at its first ";" into the token's value and parameters. The
      // "user=phone" after the host belongs to the URI and does not take part.
      number = uri.getUserAsTelephoneSubscriber();
   }
   EXPECT_EQ("+1-212-555", number.value());
   EXPECT_TRUE(number.exists(resip::ExtensionParameter("phone-context")));
   EXPECT_EQ("example.com", number.param(resip::ExtensionParameter("phone-context")));
   // "ext" is a known token parameter; "phone-context" is not.
   EXPECT_EQ("7", number.param(resip::p_extension));

   Uri target(Data("sip:old@h"));
   // Replacing the value leaves the token's parameters in place, so they reach the target, where
   // value and parameters together replace "old".
   number.value() = "+1-999";
   target.setUserAsTelephoneSubscriber(number);
   // Known parameters are written before unknown ones.
   EXPECT_EQ("+1-999;ext=7;phone-context=example.com", target.user());
   EXPECT_EQ("sip:+1-999;ext=7;phone-context=example.com@h", Data::from(target));
}

TEST(Uri, CopiesAndClones)
{
   resip::HeapPool pool;
   const Uri uri(Data("sip:a:b@H:1;transport=tcp;foo=bar?s=1"), false);
   // The pool is declared before the copy, so it is destroyed after it and can still take back
   // what the copy holds. The copy must also carry over the switched-off escaping.
   const Uri copy(uri, &pool);
   EXPECT_EQ(uri.toString(), copy.toString());
   EXPECT_FALSE(copy.getUseCharacterEscaping());
   EXPECT_EQ(&pool, copy.getPool());

   std::unique_ptr<resip::ParserCategory> heap(uri.clone());
   EXPECT_EQ(uri.toString(), static_cast<Uri&>(*heap).toString());

   // A clone made in a pool has to go back through poolDelete with that same pool; a plain delete
   // would hand its memory to the wrong allocator.
   resip::ParserCategory* pooled = uri.clone(&pool);
   EXPECT_EQ(uri.toString(), static_cast<Uri*>(pooled)->toString());
   resip::poolDelete(pooled, &pool);

   alignas(Uri) unsigned char storage[sizeof(Uri)];
   // This clone is built in the caller's storage, which must have the size and alignment of a Uri.
   // The caller ends its life with an explicit destructor call, and there is no memory to free.
   resip::ParserCategory* placed = uri.clone(storage);
   EXPECT_EQ(uri.toString(), static_cast<Uri*>(placed)->toString());
   placed->~ParserCategory();

   Uri self(Data("sip:x@y?z"));
   Uri& alias = self;
   // An assignment that cleared its target before copying would lose the user, host and embedded
   // part here.
   self = alias;
   EXPECT_EQ("sip:x@y?z", self.toString());
}

}  // namespace
