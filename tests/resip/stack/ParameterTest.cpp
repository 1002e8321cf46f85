/*
 * Pins down how header and URI parameters are looked up by name, parsed, stored and written back.
 * Name lookup gives a row number, the row and the header class together decide whether a parameter
 * is known there, and parameters that are not known are kept as text. Most checks compare received
 * text with text rebuilt from the parsed fields, going through expectRewrites and rewritten.
 * Values parse on demand, and const access behaves differently from non-const access: the first
 * throws on a missing parameter, the second adds it. The log test swaps the process-wide logger
 * and has to replace it again before its capture object dies.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "TestCategory.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/ParameterTypes.h"
#include "rutil/CaptureLogger.h"
#include "rutil/Log.h"

using resip::Data;
using resip::ParameterTypes;
using zeltest::encoded;
using zeltest::TestCategory;

namespace
{

using NameAddrValue = TestCategory<resip::NameAddr>;
using TokenValue = TestCategory<resip::Token>;
using ViaValue = TestCategory<resip::Via>;
using UriValue = TestCategory<resip::Uri>;
using MimeValue = TestCategory<resip::Mime>;
using AuthValue = TestCategory<resip::Auth>;
using UInt32Value = TestCategory<resip::UInt32Category>;

// The lookup takes a pointer and a length, so the terminating null is not counted as part of the
// name.
ParameterTypes::Type typeOf(const char* name)
{
   return ParameterTypes::getType(name, static_cast<unsigned int>(std::strlen(name)));
}

// The value written from its fields after a parse.
template <class V>
Data rewritten(V& v)
{
   v.value();  // non-const access: written from the fields from now on
   return encoded(v);
}

TEST(ParameterNameLookup, NamesCaseAndLimits)
{
   struct Case
   {
      const char* name;
      // An int, so that -1 can stand for a name that has no row.
      int type;
   };
   // Near misses guard the length check: "tags" is one letter longer than a row name and "ta" one
   // shorter, and neither may match. "msgr" has no row either, which is why it counts as an
   // unknown parameter in the rewriting tests below.
   const Case cases[] = {
      {"qop", ParameterTypes::qop},
      {"QOP", ParameterTypes::qop},
      {"qOp", ParameterTypes::qop},
      {"addTransport", ParameterTypes::addTransport},
      {"ADDTRANSPORT", ParameterTypes::addTransport},
      {"addtransport", ParameterTypes::addTransport},
      {"+sip.instance", ParameterTypes::Instance},
      {"+SIP.INSTANCE", ParameterTypes::Instance},
      {"+sip.instances", -1},  // 14 characters
      {"", -1},
      {"tag", ParameterTypes::tag},
      {"TAG", ParameterTypes::tag},
      {"legid", ParameterTypes::legid},
      {"automata", ParameterTypes::automata},
      {"nextnonce", ParameterTypes::nextnonce},
      {"tags", -1},
      {"ta", -1},
      {"x-foo", -1},
      {"msgr", -1},
   };
   for (const Case& c : cases)
   {
      EXPECT_EQ(c.type, typeOf(c.name)) << "'" << c.name << "'";
   }
   // A null pointer with a length and a valid pointer with length zero must both end as UNKNOWN.
   EXPECT_EQ(ParameterTypes::UNKNOWN, ParameterTypes::getType(nullptr, 3));
   EXPECT_EQ(ParameterTypes::UNKNOWN, ParameterTypes::getType("tag", 0));
}

TEST(ParameterNameLookup, EveryRowNameFindsItsRowExceptTheSecondQop)
{
   // Goes from row to name and back to row, so a row that is missing from the lookup or misplaced
   // in the name table shows up here.
   for (int t = 0; t < ParameterTypes::MAX_PARAMETER; ++t)
   {
      const Data& name = ParameterTypes::getName(t);
      ASSERT_FALSE(name.empty()) << t;
      // Two rows share the name "qop", and a lookup can return only one of them. For t equal to
      // qopOptions the result is therefore qop.
      const int expected = t == ParameterTypes::qopOptions ? ParameterTypes::qop : t;
      EXPECT_EQ(expected, ParameterTypes::getType(name.data(),
                                                  static_cast<unsigned int>(name.size())))
         << name;
   }
   EXPECT_EQ("addTransport", ParameterTypes::getName(ParameterTypes::addTransport));
   // An index outside the table gives an empty name. The loop above requires a name for each row
   // below MAX_PARAMETER, so 100 has to lie past the end.
   EXPECT_EQ("", ParameterTypes::getName(100));
   EXPECT_EQ("", ParameterTypes::getName(-1));
   EXPECT_STREQ("legid", resip::p_legid.name());
   EXPECT_EQ(ParameterTypes::legid, resip::p_legid.getTypeNum());
   // The match ignores case, but the entry carries the table's own spelling: "Branch" finds
   // "branch".
   const auto* entry = resip::ParameterHash::in_word_set("Branch", 6);
   ASSERT_NE(nullptr, entry);
   EXPECT_EQ(ParameterTypes::branch, entry->type);
   EXPECT_STREQ("branch", entry->name);
}

TEST(ParameterFactories, RowsAreRecognisedOnlyInTheirClasses)
{
   struct Case
   {
      ParameterTypes::Type type;
      resip::ParamClass cls;
      bool recognised;
   };
   using PC = resip::ParamClass;
   // One row may be known in several classes, as duration is in Uri and UInt32Category. A row that
   // is false for a class is not an error there; it is parsed as an unknown parameter, like tag on
   // a Via.
   const Case cases[] = {
      {ParameterTypes::tag, PC::NameAddr, true},
      {ParameterTypes::tag, PC::Via, false},
      {ParameterTypes::lr, PC::Uri, true},
      {ParameterTypes::lr, PC::NameAddr, false},
      {ParameterTypes::duration, PC::Uri, true},
      {ParameterTypes::duration, PC::UInt32Category, true},
      {ParameterTypes::q, PC::Mime, true},
      {ParameterTypes::q, PC::Token, true},
      {ParameterTypes::q, PC::Uri, false},
      {ParameterTypes::purpose, PC::GenericUri, true},
      {ParameterTypes::refresher, PC::ExpiresCategory, true},
      {ParameterTypes::fromTag, PC::CallID, true},
      {ParameterTypes::nextnonce, PC::Auth, true},
   };
   for (const Case& c : cases)
   {
      EXPECT_EQ(c.recognised, ParameterTypes::isRecognisedIn(c.type, c.cls))
         << ParameterTypes::getName(c.type);
      // The factory array is indexed by row, and a null entry means not recognised. Both views
      // must agree, or a parameter could be reported as known with nothing to build it. The index
      // must be a real row, so UNKNOWN is tested through isRecognisedIn only.
      EXPECT_EQ(c.recognised,
                ParameterTypes::factories(c.cls)[static_cast<size_t>(c.type)] != nullptr)
         << ParameterTypes::getName(c.type);
   }
   EXPECT_FALSE(ParameterTypes::isRecognisedIn(ParameterTypes::UNKNOWN, PC::NameAddr));
   // The same membership is expressed in the type system through base classes, so a mismatch here
   // stops the build instead of failing a run.
   static_assert(std::is_base_of<resip::Param<resip::NameAddr>, resip::q_Param>::value, "");
   static_assert(std::is_base_of<resip::Param<resip::Mime>, resip::q_Param>::value, "");
   static_assert(!std::is_base_of<resip::Param<resip::Via>, resip::tag_Param>::value, "");
}

// Each row: the class's value as received, and the text written from the fields.
struct KindCase
{
   const char* input;
   const char* rewritten;
};

// The caller names V, because the same text can give different results in different classes. Where
// the expected text differs from the input, the difference is the normalisation that parsing and
// writing apply.
template <class V>
void expectRewrites(const KindCase& c)
{
   V v(c.input);
   EXPECT_EQ(c.rewritten, rewritten(v)) << c.input;
}

TEST(ParameterKinds, WrittenBackFromFields)
{
   // An odd q does not fail the parse: 1.5 is stored as 1.0, 2 as 0.0, and a q without a value
   // also as 0.0. An unknown parameter with "=" and nothing before the next semicolon loses the
   // "=", while one with an empty quoted string keeps its quotes.
   const KindCase nameAddr[] = {
      // exists flag with a quoted value: read as the flag, following parameters still parse
      {"v;video=\"a;b\";tag=x", "v;video;tag=x"},
      {"v;video=1;tag=x", "v;video;tag=x"},
      // q-values
      {"v;q=0.5", "v;q=0.5"},
      {"v;q=1.5", "v;q=1.0"},
      {"v;q=2", "v;q=0.0"},
      {"v;q;tag=x", "v;q=0.0;tag=x"},
      {"v;q=0.25", "v;q=0.25"},
      {"v;q=0.05", "v;q=0.05"},
      // expires that is not a number: 3600, rest of the item skipped
      {"v;expires=soon now;tag=x", "v;expires=3600;tag=x"},
      {"v;expires=60", "v;expires=60"},
      // quoted kinds
      {"v;+sip.instance=\"<urn:uuid:1>\"", "v;+sip.instance=\"<urn:uuid:1>\""},
      {"v;description=plain", "v;description=\"plain\""},
      // unknown parameters kept as they came, after the known ones
      {"v;foo=bar;tag=x;Baz", "v;tag=x;foo=bar;Baz"},
      {"v;foo=;tag=x", "v;tag=x;foo"},
      {"v;foo=\"\"", "v;foo=\"\""},
      {"v;foo=\"a b\"", "v;foo=\"a b\""},
      // lr is a Uri parameter: unknown on a name-address
      {"v;lr", "v;lr"},
      // empty names skipped
      {"v;;tag=x", "v;tag=x"},
      // with an unknown msgr the first known parameter follows "; "
      {"v;tag=a;expires=5;msgr", "v; tag=a;expires=5;msgr"},
      {"v;Msgr=1;tag=a", "v; tag=a;Msgr=1"},
   };
   for (const KindCase& c : nameAddr) expectRewrites<NameAddrValue>(c);

   // A text parameter gains quotes when it has a value and stays bare when it has none, so the two
   // forms remain distinct after rewriting.
   const KindCase token[] = {
      {"v;text=hello", "v;text=\"hello\""},
      {"v;text;cause=3", "v;text;cause=3"},
      {"v;text=\"a b\"", "v;text=\"a b\""},
      {"v;retry-after=120", "v;retry-after=120"},
   };
   for (const KindCase& c : token) expectRewrites<TokenValue>(c);

   // 65535 is the largest port kept; 65536 and -1 leave a bare rport. Parsing then resumes at the
   // next semicolon, so the branch and received parameters after a bad rport survive.
   const KindCase via[] = {
      {"v;rport", "v;rport"},
      {"v;rport=5060", "v;rport=5060"},
      {"v;rport=x", "v;rport"},  // bad number: bare rport
      {"v;rport=65535", "v;rport=65535"},
      {"v;rport=65536;branch=z9hG4bK1", "v;rport;branch=z9hG4bK1"},  // beyond a port: bare
      {"v;rport=-1", "v;rport"},
      {"v;rport=x1;branch=z9hG4bK1;received=10.0.0.1", "v;rport;branch=z9hG4bK1;received=10.0.0.1"},
      {"v;tag=abc;ttl=5", "v;ttl=5;tag=abc"},  // tag is not a Via parameter
      {"v;received=10.0.0.1;maddr=h", "v;received=10.0.0.1;maddr=h"},
   };
   for (const KindCase& c : via) expectRewrites<ViaValue>(c);

   const KindCase auth[] = {
      {"v;nonce=abc", "v;nonce=\"abc\""},
      {"v;nextnonce=\"n\";realm=\"r\"", "v;nextnonce=\"n\";realm=\"r\""},
   };
   for (const KindCase& c : auth) expectRewrites<AuthValue>(c);

   // A charset directly followed by a semicolon is read as empty and written with "=". The same
   // bare charset at the very end of the text is a parse failure, which ParseFailures covers.
   const KindCase mime[] = {
      {"v;charset;boundary=b", "v;charset=;boundary=b"},
      {"v;charset=utf-8", "v;charset=utf-8"},
      {"v;q=0.505", "v;q=0.505"},
   };
   for (const KindCase& c : mime) expectRewrites<MimeValue>(c);

   // Known parameters are written with the spelling of their row, so "addtransport" comes back as
   // "addTransport". Unknown ones keep the sender's spelling, as "Baz" does above.
   const KindCase uri[] = {
      {"v;addtransport;lr;legid=7", "v;addTransport;lr;legid=7"},
      {"v;duration=30", "v;duration=30"},
   };
   for (const KindCase& c : uri) expectRewrites<UriValue>(c);

   expectRewrites<UInt32Value>({"v;duration=30;tag=t", "v;duration=30;tag=t"});
}

TEST(ParameterKinds, TypedValues)
{
   NameAddrValue na("v;q=0.505;expires=bad;video;tag=t1;reg-id=4");
   // The const reference selects the accessors that throw on a missing parameter. Through na
   // itself a missing one would be added silently and its default could pass for a parsed value.
   const NameAddrValue& cna = na;
   // A q-value is held as an integer count of thousandths, so 0.505 reads as exactly 505 with no
   // floating-point rounding.
   EXPECT_EQ(505, cna.param(resip::p_q).getValue());
   EXPECT_EQ(3600u, cna.param(resip::p_expires));
   EXPECT_TRUE(cna.param(resip::p_video));
   EXPECT_EQ("t1", cna.param(resip::p_tag));
   EXPECT_EQ(4u, cna.param(resip::p_regid));
   EXPECT_TRUE(cna.exists(resip::p_tag));
   EXPECT_FALSE(cna.exists(resip::p_data));

   ViaValue via("v;rport=5060;ttl=3");
   EXPECT_EQ(5060, via.param(resip::p_rport).port());
   EXPECT_TRUE(via.param(resip::p_rport).hasValue());
   EXPECT_EQ(3u, via.param(resip::p_ttl));

   ViaValue bare("v");
   // The reference points at the stored parameter. Setting the port through it also makes hasValue
   // true, which turns the written text from "rport" into "rport=1234".
   resip::RportParameter& added = bare.param(resip::p_rport);
   EXPECT_FALSE(added.hasValue());
   EXPECT_EQ("v;rport", encoded(bare));
   added.port() = 1234;
   EXPECT_EQ("v;rport=1234", encoded(bare));

   TokenValue token("v;text");
   // A bare text parameter is present with an empty value, so const access returns it instead of
   // throwing.
   EXPECT_EQ("", static_cast<const TokenValue&>(token).param(resip::p_text));
}

TEST(ParameterKinds, ParseFailures)
{
   struct Case
   {
      const char* input;
      // An empty message means that only the throw is checked, not its wording.
      const char* message;
   };
   const Case cases[] = {
      {"v;charset", "unexpected eof"},
      {"v;charset= ;x", "Empty value in string-type parameter."},
      {"v;boundary=\"open", ""},
      {"v;foo=", "unexpected eof"},  // unknown with "=" at the end
   };
   for (const Case& c : cases)
   {
      MimeValue v(c.input);
      try
      {
         // Calling doParse directly lets the exception reach the test, whereas isWellFormed
         // reports the same failure as false.
         v.doParse();
         ADD_FAILURE() << c.input << " parsed";
      }
      catch (const resip::ParseException& e)
      {
         if (*c.message)
         {
            EXPECT_NE(std::string::npos, e.getMessage().str().find(c.message))
               << c.input << ": " << e.getMessage();
         }
      }
      // A second, untouched value is used, so the result does not depend on the parse that has
      // already failed in v.
      MimeValue again(c.input);
      EXPECT_FALSE(again.isWellFormed()) << c.input;
      EXPECT_EQ(c.input, encoded(again));  // written back as received
   }

   // A cause that is not a number fails, unlike expires, which falls back to 3600. Likewise "q="
   // with nothing behind it fails, although a bare q is accepted as 0.0.
   TokenValue number("v;cause=abc");
   EXPECT_FALSE(number.isWellFormed());
   UriValue legid("v;legid=");
   EXPECT_FALSE(legid.isWellFormed());
   NameAddrValue q("v;q=");
   EXPECT_FALSE(q.isWellFormed());
}

TEST(ParameterKinds, LogLines)
{
   resip::CaptureLogger capture;
   // Installed before the values are read, because the messages are written while parsing. The
   // Debug level lets both the Err and the Info lines through.
   resip::Log::initialize(resip::Log::OnlyExternal, resip::Log::Debug, "test", nullptr, &capture);

   MimeValue charset("v;charset;boundary=b");
   // This read triggers the parse. It also shows that the boundary after the faulty charset is
   // still found.
   EXPECT_EQ("b", static_cast<const MimeValue&>(charset).param(resip::p_boundary));
   EXPECT_TRUE(capture.contains(resip::Log::Err, "dataparameter meet unexpected char"));

   AuthValue nonce("v;nonce=abc");
   EXPECT_TRUE(nonce.isWellFormed());
   EXPECT_TRUE(capture.contains(resip::Log::Info, "Fixing unquoted parameter to be quoted: abc"));

   // Emptied so that the next checks cannot match a line left by the parses above.
   capture.clear();
   const UriValue uri("v;lr");
   EXPECT_THROW(uri.param(resip::p_legid), resip::ParserCategory::Exception);
   EXPECT_TRUE(capture.contains(resip::Log::Info, "Missing parameter legid legid"));
   EXPECT_TRUE(capture.contains(resip::Log::Info, "v;lr"));

   // Takes the logger off capture while that object still exists.
   resip::Log::initialize(resip::Log::Cerr, resip::Log::Err, "test");
}

TEST(ParameterAccess, ConstAccessorsThrowMissingParameter)
{
   struct Case
   {
      // The read is wrapped in a function so that it runs, and throws, inside the try block and
      // not while the table is being built.
      std::function<void()> read;
      const char* text;
   };
   const NameAddrValue na("v;foo=1");
   const UriValue uri("v");
   const ViaValue via("v;tag=t");
   // The text uses the name as sent on the wire, "sigcomp-id" for p_sigcompId. For an unknown
   // parameter it is a fixed phrase that leaves out the name asked for.
   const Case cases[] = {
      {[&] { na.param(resip::p_tag); }, "Missing parameter tag"},
      {[&] { uri.param(resip::p_legid); }, "Missing parameter legid"},
      {[&] { uri.param(resip::p_sigcompId); }, "Missing parameter sigcomp-id"},
      {[&] { via.param(resip::p_received); }, "Missing parameter received"},
      {[&] { na.param(resip::ExtensionParameter("bar")); }, "Missing unknown parameter"},
   };
   for (const Case& c : cases)
   {
      try
      {
         c.read();
         ADD_FAILURE() << c.text << " not thrown";
      }
      catch (const resip::ParserCategory::Exception& e)
      {
         EXPECT_STREQ(c.text, e.what());
         EXPECT_STREQ("ParserCategory::Exception", e.name());
      }
   }
}

TEST(ParameterAccess, NonConstAccessorsAddDefaults)
{
   NameAddrValue na("v");
   // Merely reading through a non-const value changes it: the missing tag is added empty, and the
   // encoding becomes "v;tag=".
   EXPECT_EQ("", na.param(resip::p_tag));
   EXPECT_EQ("v;tag=", encoded(na));
   na.param(resip::p_tag) = "abc";
   na.param(resip::p_expires) = 30;
   // The value is in thousandths, so 700 is written as 0.7.
   na.param(resip::p_q).setValue(700);
   // An added flag starts out as true, since its presence is its value.
   EXPECT_TRUE(na.param(resip::p_video));
   na.param(resip::p_description);
   EXPECT_EQ("v;tag=abc;expires=30;q=0.7;video;description=\"\"", encoded(na));

   na.remove(resip::p_expires);
   EXPECT_FALSE(na.exists(resip::p_expires));
   na.param(resip::p_video) = false;  // a cleared flag is not written
   // The cleared flag writes nothing, its separator stays.
   EXPECT_EQ("v;tag=abc;q=0.7;;description=\"\"", encoded(na));

   // The cast selects the overload that takes the common base class instead of the typed
   // parameter.
   na.remove(static_cast<const resip::ParamBase&>(resip::p_tag));
   EXPECT_FALSE(na.exists(resip::p_tag));
}

TEST(ParameterAccess, UnknownParametersByName)
{
   NameAddrValue na("v;Foo=1;tag=t");
   const resip::ExtensionParameter foo("foo");
   // Looking up an unknown parameter ignores case, so "foo" finds "Foo", but remove compares the
   // exact spelling. Code that removes a parameter after a successful exists cannot rely on it
   // being gone.
   EXPECT_TRUE(na.exists(foo));
   EXPECT_EQ("1", static_cast<const NameAddrValue&>(na).param(foo));
   na.remove(foo);  // case differs: kept
   EXPECT_TRUE(na.exists(foo));
   na.remove(resip::ExtensionParameter("Foo"));
   EXPECT_FALSE(na.exists(foo));
   na.param(resip::ExtensionParameter("x-new")) = "2";
   EXPECT_EQ("v;tag=t;x-new=2", encoded(na));
   // Only unknown parameters are dropped; the known tag stays.
   na.clearUnknownParameters();
   EXPECT_EQ("v;tag=t", encoded(na));
}

TEST(ParameterAccess, SetRemoveExceptAndHash)
{
   NameAddrValue na("v;tag=a;expires=5;q=0.5;x=1");
   resip::UInt32Parameter replacement(ParameterTypes::expires, 9);
   // The replacement goes to the end of the known parameters and does not take the old position:
   // expires moves behind q, and the unknown x still comes last.
   na.setParameter(&replacement);
   EXPECT_EQ("v;tag=a;q=0.5;expires=9;x=1", rewritten(na));

   // The list names the known parameters to keep. Unknown ones are untouched, so x=1 remains even
   // when the list is left out.
   na.removeParametersExcept({ParameterTypes::q});
   EXPECT_EQ("v;q=0.5;x=1", encoded(na));
   na.removeParametersExcept();
   EXPECT_EQ("v;x=1", encoded(na));

   UriValue a("v;transport=tcp;user=phone;x=1");
   UriValue b("v;user=phone;x=1;transport=tcp");
   UriValue c("v;user=phone;lr;x=1;transport=tcp");
   UriValue d("v;user=ip;x=1;transport=tcp");
   // Parsing happens on demand, so each value is parsed before the hash is taken over its
   // parameters.
   a.checkParsed();
   b.checkParsed();
   c.checkParsed();
   d.checkParsed();
   // The hash ignores order, so a equals b. It also equals c, which has an extra lr, so lr does
   // not count towards it. Changing user from phone to ip does change it.
   EXPECT_EQ(a.commutativeParameterHash(), b.commutativeParameterHash());
   EXPECT_EQ(a.commutativeParameterHash(), c.commutativeParameterHash());
   EXPECT_NE(a.commutativeParameterHash(), d.commutativeParameterHash());
}

TEST(ExtensionHeader, EmptyNameThrows)
{
   EXPECT_EQ("P-Foo", resip::ExtensionHeader("P-Foo").getName());
   try
   {
      resip::ExtensionHeader h("");
      ADD_FAILURE();
   }
   catch (const resip::ExtensionHeader::Exception& e)
   {
      EXPECT_STREQ("Empty extension header", e.what());
      EXPECT_STREQ("ExtensionHeader::Exception", e.name());
   }
   EXPECT_THROW(resip::ExtensionHeader{Data()}, resip::ExtensionHeader::Exception);
}

TEST(QValue, Text)
{
   struct Case
   {
      int value;
      const char* text;
   };
   // Trailing zeros are dropped, but one digit always stays after the point: 250 gives 0.25, 1000
   // gives 1.0 and 0 gives 0.0. Leading zeros of the fraction are kept, so 5 gives 0.005.
   const Case cases[] = {{1000, "1.0"}, {500, "0.5"}, {250, "0.25"}, {50, "0.05"},
                         {505, "0.505"}, {5, "0.005"}, {0, "0.0"},  {999, "0.999"}};
   for (const Case& c : cases)
   {
      resip::QValue q(c.value);
      EXPECT_EQ(c.text, q.getData()) << c.value;
      EXPECT_EQ(c.text, Data::from(q)) << c.value;
   }
}

}  // namespace
