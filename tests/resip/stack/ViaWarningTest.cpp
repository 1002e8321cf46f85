/*
 * Runs Via and Warning values through parsing, field access and writing. A received value is
 * parsed lazily and written back byte for byte until something changes it; after that its text is
 * built from the fields, which drops extra spaces and can reorder parameters. The table tests
 * check both outputs for good input, and for bad input that the failure is reported while the raw
 * text survives. Other tests build values from nothing, copy them, and make sure that text with
 * line breaks is refused on writing.
 */
#include <gtest/gtest.h>

#include "CategoryTestUtil.h"
#include "resip/stack/Via.h"
#include "resip/stack/WarningCategory.h"
#include "rutil/PoolBase.h"

using resip::Data;
using resip::Headers;
using resip::ParserCategory;
using resip::Via;
using resip::WarningCategory;
using zeltest::encoded;
using zeltest::parseFailure;
using zeltest::received;
using zeltest::rewritten;

namespace
{

TEST(Via, ReceivedValuesParseAndWriteBack)
{
   struct Case
   {
      const char* raw;
      const char* transport;
      const char* host;
      // 0 when the text has no port.
      int port;
      // The id without the leading "z9hG4bK".
      const char* branchId;
      const char* fromFields;  // written once changed
   };
   // Known parameters are written before unknown ones, so x-foo=1 moves behind branch. With two
   // branches the first answers lookups (d, not e), yet both are written. Brackets belong to the
   // written form of an IPv6 host and are not part of sentHost. Port 65535 is the highest
   // accepted.
   const Case cases[] = {
      {"SIP/2.0/TCP 192.168.0.1:5060;branch=z9hG4bK776asdhds;received=10.0.0.1", "TCP",
       "192.168.0.1", 5060, "776asdhds",
       "SIP/2.0/TCP 192.168.0.1:5060;branch=z9hG4bK776asdhds;received=10.0.0.1"},
      {"SIP/2.0/UDP [2001:db8::1]:5070;branch=z9hG4bKx", "UDP", "2001:db8::1", 5070, "x",
       "SIP/2.0/UDP [2001:db8::1]:5070;branch=z9hG4bKx"},
      {"SIP/2.0/UDP [::1];branch=z9hG4bKx", "UDP", "::1", 0, "x",
       "SIP/2.0/UDP [::1];branch=z9hG4bKx"},
      {"SIP/2.0/UDP [2001:db8:::192.0.2.1]:5070;branch=z9hG4bKx", "UDP", "2001:db8::192.0.2.1",
       5070, "x", "SIP/2.0/UDP [2001:db8::192.0.2.1]:5070;branch=z9hG4bKx"},
      {"SIP/2.0/UDP h:65535;branch=z9hG4bKp", "UDP", "h", 65535, "p",
       "SIP/2.0/UDP h:65535;branch=z9hG4bKp"},
      {"SIP/2.0/UDP pc33.atlanta.com;branch=z9hG4bKa", "UDP", "pc33.atlanta.com", 0, "a",
       "SIP/2.0/UDP pc33.atlanta.com;branch=z9hG4bKa"},
      {"  SIP / 2.0 / TLS  h.example:5061 ;branch=z9hG4bKb", "TLS", "h.example", 5061, "b",
       "SIP/2.0/TLS h.example:5061;branch=z9hG4bKb"},
      {"SIP/2.0/UDP h;x-foo=1;branch=z9hG4bKc", "UDP", "h", 0, "c",
       "SIP/2.0/UDP h;branch=z9hG4bKc;x-foo=1"},
      {"SIP/2.0/UDP h;branch=z9hG4bKd;branch=z9hG4bKe", "UDP", "h", 0, "d",
       "SIP/2.0/UDP h;branch=z9hG4bKd;branch=z9hG4bKe"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.raw);
      auto via = received<Via>(c.raw, Headers::Via);
      // Reading through a const reference leaves the value unchanged, which the comparison with
      // c.raw relies on.
      const Via& v = *via;
      EXPECT_EQ("SIP", v.protocolName());
      EXPECT_EQ("2.0", v.protocolVersion());
      EXPECT_EQ(c.transport, v.transport());
      EXPECT_EQ(c.host, v.sentHost());
      EXPECT_EQ(c.port, v.sentPort());
      // ASSERT, because the const param below would throw if the branch were absent.
      ASSERT_TRUE(v.exists(resip::p_branch));
      EXPECT_EQ(c.branchId, v.param(resip::p_branch).getTransactionId());
      EXPECT_EQ(c.raw, encoded(v));  // unchanged: the received bytes
      // Comes after the raw comparison, since this one needs the value to count as changed.
      EXPECT_EQ(c.fromFields, rewritten(*via));
   }
}

TEST(Via, KnownAndUnknownParameters)
{
   auto via = received<Via>("SIP/2.0/UDP h:5060;rport=4000;received=1.2.3.4;ttl=16;maddr=m;"
                            "comp=sigcomp;x-y=z",
                            Headers::Via);
   const Via& v = *via;
   // rport is read through port() because it may also stand bare, without a number, as in a new
   // Via.
   EXPECT_EQ(4000, v.param(resip::p_rport).port());
   EXPECT_EQ("1.2.3.4", v.param(resip::p_received));
   EXPECT_EQ(16u, v.param(resip::p_ttl));
   EXPECT_EQ("m", v.param(resip::p_maddr));
   EXPECT_EQ("sigcomp", v.param(resip::p_comp));
   // A parameter the stack has no object for is looked up by its name.
   EXPECT_EQ("z", v.param(resip::ExtensionParameter("x-y")));
   EXPECT_FALSE(v.exists(resip::p_branch));
   // Through the const reference an absent parameter is an error, and the message names it.
   try
   {
      (void)v.param(resip::p_branch);
      ADD_FAILURE() << "no exception";
   }
   catch (const ParserCategory::Exception& e)
   {
      EXPECT_EQ("Missing parameter branch", e.getMessage());
   }
}

TEST(Via, MalformedValuesFailAndAreWrittenAsReceived)
{
   struct Case
   {
      const char* raw;
      const char* message;  // null: any message
   };
   const Case cases[] = {
      {"", "skipped over eof"},
      {"SIP", "skipped over eof"},
      {"SIP/2.0/UDP", "unexpected eof"},
      {"SIP/2.0/UDP   ", "unexpected eof"},
      {"SIP/2.0/UDP [zz]:5060",
       "Unparsable V6 address (note, this might be unparsable because IPV6 support is not "
       "enabled)"},
      {"SIP/2.0/UDP [1.2.3.4]", nullptr},
      {"SIP/2.0/UDP [::1", nullptr},
      {"SIP/2.0/UDP h:", nullptr},
      {"SIP/2.0/UDP h:abc", nullptr},
      {"SIP/2.0/UDP h:99999999999", nullptr},
      {"SIP/2.0/UDP h:65536", "Port out of range"},
      {"SIP/2.0/UDP h:-1", nullptr},
      {"SIP/2.0/UDP h;branch", nullptr},
      {"SIP/2.0/UDP h;received", nullptr},
      {"SIP/2.0/UDP h;ttl", nullptr},
      {"SIP/2.0/UDP h;ttl=99999999999", nullptr},
      {"SIP/2.0/UDP h;maddr=\"unterminated", nullptr},
      {"SIP/2.0/UDP h;received=", nullptr},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.raw);
      auto via = received<Via>(c.raw, Headers::Via);
      // This triggers the parse, so it has to come before the state checks below.
      const Data failure = parseFailure(*via);
      EXPECT_FALSE(failure.empty());
      if (c.message != nullptr)
      {
         EXPECT_EQ(c.message, failure);
      }
      EXPECT_EQ(resip::LazyParser::Malformed, via->getState());
      EXPECT_FALSE(via->isWellFormed());
      // A value that failed to parse is still written exactly as it came in.
      EXPECT_EQ(c.raw, encoded(*via));
   }
}

TEST(Via, Ipv6FailureNamesItsContext)
{
   auto via = received<Via>("SIP/2.0/UDP [zz]", Headers::Via);
   try
   {
      via->checkParsed();
      ADD_FAILURE() << "no exception";
   }
   catch (const resip::ParseException& e)
   {
      EXPECT_EQ("Via", e.getContext());
   }
   // This one has no host at all, so it fails at the end of the text and not in the address check.
   auto other = received<Via>("SIP/2.0/UDP", Headers::Via);
   try
   {
      other->checkParsed();
      ADD_FAILURE() << "no exception";
   }
   catch (const resip::ParseException& e)
   {
      EXPECT_EQ("Via", e.getContext());  // the header name
   }
}

TEST(Via, NewViaHasOwnBranchAndBareRport)
{
   Via v;
   // Made locally, not taken from a message, so it has no header type.
   EXPECT_EQ(Headers::NONE, v.getHeaderType());
   EXPECT_TRUE(v.exists(resip::p_branch));
   EXPECT_TRUE(v.exists(resip::p_rport));
   EXPECT_TRUE(v.param(resip::p_branch).isMyBranch());
   EXPECT_TRUE(v.transport().empty());
   EXPECT_TRUE(v.sentHost().empty());
   EXPECT_EQ(0, v.sentPort());
   // Every new Via gets a different id, so the expected texts are put together around this one.
   const Data id = v.param(resip::p_branch).getTransactionId();
   // Empty transport and host leave "SIP/2.0/ " with nothing filled in, and port 0 is left out
   // instead of being written as ":0".
   EXPECT_EQ(Data("SIP/2.0/ ;branch=z9hG4bK-524287-1---") + id + ";rport", encoded(v));

   v.transport() = "TCP";
   v.sentHost() = "10.0.0.2";
   v.sentPort() = 5062;
   // Only the sequence moves, from 1 to 2; the transaction id stays the same.
   v.param(resip::p_branch).incrementTransportSequence();
   EXPECT_EQ(Data("SIP/2.0/TCP 10.0.0.2:5062;branch=z9hG4bK-524287-2---") + id + ";rport",
             encoded(v));

   Via other;
   EXPECT_NE(id, other.param(resip::p_branch).getTransactionId());
}

TEST(Via, MissingBranchIsAddedOnWrite)
{
   auto via = received<Via>("SIP/2.0/UDP h", Headers::Via);
   // The non-const param adds an absent parameter instead of throwing, here with a freshly made
   // branch.
   resip::BranchParameter& b = via->param(resip::p_branch);
   EXPECT_TRUE(b.isMyBranch());
   // Called only for its effect: it adds a bare rport. b is read afterwards, so the reference must
   // stay valid when parameters are added.
   via->param(resip::p_rport);
   EXPECT_EQ(Data("SIP/2.0/UDP h;branch=z9hG4bK-524287-1---") + b.getTransactionId() + ";rport",
             encoded(*via));
}

TEST(Via, CopiesCloneParametersIntoTheirPool)
{
   resip::HeapPool pool;
   auto via = received<Via>("SIP/2.0/UDP h:1;branch=z9hG4bKabc;x=1", Headers::Via);
   std::unique_ptr<ParserCategory> heap(via->clone());
   // Lives in the pool, so no smart pointer owns it; it goes back through poolDelete with the same
   // pool.
   ParserCategory* pooled = via->clone(&pool);
   via.reset();  // the copies stand alone (the raw text is a literal)
   EXPECT_EQ("SIP/2.0/UDP h:1;branch=z9hG4bKabc;x=1", encoded(*heap));
   Via& p = *static_cast<Via*>(pooled);
   EXPECT_EQ("abc", p.param(resip::p_branch).getTransactionId());
   EXPECT_EQ("SIP/2.0/UDP h:1;branch=z9hG4bKabc;x=1", encoded(p));
   resip::poolDelete(&p, &pool);

   Via a;
   // A copy keeps the branch id of its source, unlike a default-constructed Via, which makes its
   // own.
   Via b(a);
   EXPECT_EQ(a.param(resip::p_branch).getTransactionId(),
             b.param(resip::p_branch).getTransactionId());
   Via c;
   // c already had its own branch; assignment replaces it instead of adding a second one.
   c = a;
   EXPECT_EQ(encoded(a), encoded(c));
}

TEST(Via, TextThatWouldBreakTheLineIsRefused)
{
   // One entry each for a full CRLF with a forged header, a lone line feed and an embedded NUL.
   const char* const bad[] = {"h\r\nX-Injected: 1", "h\n", "h\0x"};
   for (const char* host : bad)
   {
      Via v;
      v.transport() = "UDP";
      // strlen would stop at the NUL and give a harmless "h", so that entry, known by its second
      // character, gets its full length of 3.
      v.sentHost() = Data(host, host[1] == '\0' ? 3 : std::strlen(host));
      // Setting the field succeeds; the refusal comes when the value is written.
      EXPECT_THROW(encoded(v), resip::ParseException);
   }
   Via v;
   // Parameter values are checked in the same way as the host.
   v.param(resip::p_received) = "1.2.3.4\r\nVia: SIP/2.0/UDP evil";
   EXPECT_THROW(encoded(v), resip::ParseException);
}

TEST(Warning, ParsesCodeAgentAndText)
{
   struct Case
   {
      const char* raw;
      unsigned int code;
      const char* agent;
      // Without the outer quotes, but with the backslashes as received: \" is not turned into a
      // plain quote.
      const char* text;
      const char* fromFields;
   };
   // Any three-digit code passes, 100 and 999 included, and the text may be empty. Spaces around
   // the parts vanish only when the value is rewritten.
   const Case cases[] = {
      {"399 example.com \"Bad thing\"", 399, "example.com", "Bad thing",
       "399 example.com \"Bad thing\""},
      {"  301   isi.edu   \"Incompatible\"  ", 301, "isi.edu", "Incompatible",
       "301 isi.edu \"Incompatible\""},
      {"370 h \"a \\\"b\\\" c\"", 370, "h", "a \\\"b\\\" c", "370 h \"a \\\"b\\\" c\""},
      {"100 h \"\"", 100, "h", "", "100 h \"\""},
      {"999 h \"x\"", 999, "h", "x", "999 h \"x\""},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.raw);
      auto w = received<WarningCategory>(c.raw, Headers::Warning);
      const WarningCategory& cw = *w;
      EXPECT_EQ(c.code, cw.code());
      EXPECT_EQ(c.agent, cw.hostname());
      EXPECT_EQ(c.text, cw.text());
      EXPECT_EQ(c.raw, encoded(cw));
      EXPECT_EQ(c.fromFields, rewritten(*w));
   }
}

TEST(Warning, MalformedValues)
{
   struct Case
   {
      const char* raw;
      const char* message;
   };
   // 99 and 1000 lie just outside three digits. Nothing may follow the closing quote, and an
   // escaped quote does not close the text, so "ends in escape\" counts as unterminated.
   const Case cases[] = {
      {"99 h \"x\"", "Warning code does not have exactly three digits."},
      {"1000 h \"x\"", "Warning code does not have exactly three digits."},
      {"99999999999 h \"x\"", nullptr},
      {"abc h \"x\"", nullptr},
      {"399 h \"x\" trailing", "expected eof"},
      {"399 h \"unterminated", nullptr},
      {"399 h \"ends in escape\\\"", nullptr},
      {"399 h x", nullptr},
      {"399 h", nullptr},
      {"", nullptr},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.raw);
      auto w = received<WarningCategory>(c.raw, Headers::Warning);
      // Forces the parse; the raw text must still come out afterwards.
      const Data failure = parseFailure(*w);
      EXPECT_FALSE(failure.empty());
      if (c.message != nullptr)
      {
         EXPECT_EQ(c.message, failure);
      }
      EXPECT_EQ(c.raw, encoded(*w));
   }
}

TEST(Warning, BuiltValues)
{
   WarningCategory w;
   w.code() = 399;
   w.hostname() = "ims.example";
   // Set without quotes; writing adds them.
   w.text() = "Media failure";
   EXPECT_EQ("399 ims.example \"Media failure\"", encoded(w));
   WarningCategory copy(w);
   EXPECT_EQ(encoded(w), encoded(copy));
   // Changed only after the copy has been compared; the quotes around the text do not make a line
   // break acceptable.
   w.text() = "x\r\nVia: y";
   EXPECT_THROW(encoded(w), resip::ParseException);
}

}  // namespace
