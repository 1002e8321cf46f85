/*
 * Checks address-like SIP headers at three levels: the header objects and their registry, a
 * container parsed from a list of received values, and single GenericUri values. The recurring
 * theme is when a value is written back as received and when it is rebuilt: reading through const
 * accessors keeps the original text, while a non-const accessor makes encoding produce the
 * normalised form. The tests share no state; the Received helper keeps the bytes and the parsed
 * value of one header together.
 */
#include "resip/stack/AddressHeaders.h"

#include <gtest/gtest.h>

#include <string>

#include "TestCategory.h"
#include "resip/stack/HeaderFieldValueList.h"
#include "rutil/DataStream.h"
#include "rutil/ParseException.h"

using resip::Data;
using resip::GenericUri;
using resip::HeaderBase;
using resip::HeaderFieldValue;
using resip::Headers;
using resip::ParseException;

namespace
{

TEST(AddressHeaders, ObjectsAndRegisteredInstances)
{
   // These checks run at compile time, so a wrong value type or multiplicity breaks the build
   // rather than a test run.
   static_assert(decltype(resip::h_Contacts)::isMulti, "Contact is a list");
   static_assert(!decltype(resip::h_From)::isMulti, "From is one value");
   static_assert(std::is_same<decltype(resip::h_To)::ValueType, resip::NameAddr>::value, "");
   static_assert(std::is_same<decltype(resip::h_Routes)::ValueType,
                              resip::ParserContainer<resip::NameAddr>>::value,
                 "");
   static_assert(std::is_same<decltype(resip::h_AlertInfos)::Type, GenericUri>::value, "");
   static_assert(std::is_same<decltype(resip::h_PAssertedIdentities),
                              decltype(resip::h_PAssertedIdentitys)>::value,
                 "a pair shares one class");

   // Pairs a type number with the object expected to be registered under it.
   struct Row
   {
      Headers::Type type;
      const HeaderBase* object;
   };
   const Row rows[] = {
      {Headers::Route, &resip::h_Routes},
      {Headers::RecordRoute, &resip::h_RecordRoutes},
      {Headers::Path, &resip::h_Paths},
      {Headers::ServiceRoute, &resip::h_ServiceRoutes},
      {Headers::Contact, &resip::h_Contacts},
      {Headers::To, &resip::h_To},
      {Headers::From, &resip::h_From},
      {Headers::ReplyTo, &resip::h_ReplyTo},
      {Headers::ReferTo, &resip::h_ReferTo},
      {Headers::ReferredBy, &resip::h_ReferredBy},
      {Headers::PAssertedIdentity, &resip::h_PAssertedIdentities},
      {Headers::PPreferredIdentity, &resip::h_PPreferredIdentities},
      {Headers::AcceptContact, &resip::h_AcceptContacts},
      {Headers::RejectContact, &resip::h_RejectContacts},
      {Headers::PCalledPartyId, &resip::h_PCalledPartyId},
      {Headers::PAssociatedUri, &resip::h_PAssociatedUris},
      {Headers::RemotePartyId, &resip::h_RemotePartyIds},
      {Headers::HistoryInfo, &resip::h_HistoryInfos},
      {Headers::IdentityInfo, &resip::h_IdentityInfo},
      {Headers::AlertInfo, &resip::h_AlertInfos},
      {Headers::CallInfo, &resip::h_CallInfos},
      {Headers::ErrorInfo, &resip::h_ErrorInfos},
   };
   for (const Row& row : rows)
   {
      EXPECT_EQ(row.type, row.object->getTypeNum());
      // Compares addresses: the registry has to return this very object, not an equal one.
      EXPECT_EQ(row.object, HeaderBase::getInstance(row.type)) << row.type;
   }
   // The second spelling shares the class and type number, but only the first is checked as the
   // registered instance.
   EXPECT_EQ(Headers::PAssertedIdentity, resip::h_PAssertedIdentitys.getTypeNum());
   // Numbers that stand for no header, below the range or the reserved value, give null instead of
   // an object.
   EXPECT_EQ(nullptr, HeaderBase::getInstance(-1));
   EXPECT_EQ(nullptr, HeaderBase::getInstance(Headers::RESIP_DO_NOT_USE));
}

TEST(AddressHeaders, ContainerOfReceivedValues)
{
   const std::string raw = "<sip:a@h>;tag=1, \"B\" <sip:b@h>";
   resip::HeaderFieldValueList list;
   list.push_back(raw.data(), 15, false);
   list.push_back(raw.data() + 17, 15, false);
   // Once the list holds the container, encoding goes through the parsed values, which is how the
   // lr added below reaches the output.
   list.setParserContainer(resip::h_Routes.makeContainer(&list));
   auto* routes = static_cast<resip::ParserContainer<resip::NameAddr>*>(list.getParserContainer());
   ASSERT_EQ(2u, routes->size());
   // The cast selects the const overload of param, which reads without marking the value as
   // changed.
   EXPECT_EQ("1", static_cast<const resip::NameAddr&>(routes->front()).param(resip::p_tag));
   EXPECT_EQ(Headers::Route, routes->back().getHeaderType());
   routes->back().uri().param(resip::p_lr);
   Data out;
   {
      resip::DataStream ds(out);
      list.encode(Headers::Route, ds);
   }
   // Each element gets its own header line. The first is as received; the second was changed, so
   // it is rebuilt with lr and without the space after "B".
   EXPECT_EQ("Route: <sip:a@h>;tag=1\r\nRoute: \"B\"<sip:b@h;lr>\r\n", out);
}

// Member order matters: mHfv points into mText and mValue is built on mHfv, so they must be
// constructed in this order and destroyed in reverse.
class Received
{
public:
   explicit Received(const std::string& text)
      : mText(text),
        mHfv(mText.data(), static_cast<unsigned int>(mText.size())),
        mValue(mHfv, Headers::CallInfo, nullptr)
   {
   }
   // Which accessor is used decides the overload, and with it whether the value is later rebuilt
   // on encoding.
   GenericUri& value() { return mValue; }
   const GenericUri& constValue() const { return mValue; }

private:
   std::string mText;
   HeaderFieldValue mHfv;
   GenericUri mValue;
};

TEST(GenericUri, ParseInspectWrite)
{
   struct Case
   {
      const char* text;
      const char* uri;
      const char* purpose;  // null: none
      // The text expected after a non-const access, even one that assigns nothing.
      const char* changed;
   };
   // The rows cover outer spaces, which are dropped on rebuilding; an empty URI, which is valid;
   // and a ";c=d" inside the brackets, which belongs to the URI and not to the parameters.
   // "Purpose" is found regardless of case and rebuilt in lower case, and the unknown x=1
   // survives.
   const Case cases[] = {
      {"<http://x/a.wav>;purpose=info", "http://x/a.wav", "info",
       "<http://x/a.wav>;purpose=info"},
      {"  <urn:alert:tone:busy>  ", "urn:alert:tone:busy", nullptr, "<urn:alert:tone:busy>"},
      {"<>", "", nullptr, "<>"},
      {"<http://a/b;c=d>;Purpose=icon;x=1", "http://a/b;c=d", "icon",
       "<http://a/b;c=d>;purpose=icon;x=1"},
   };
   for (const Case& c : cases)
   {
      Received r(c.text);
      const GenericUri& v = r.constValue();
      EXPECT_EQ(c.uri, v.uri()) << c.text;
      EXPECT_EQ(c.purpose != nullptr, v.exists(resip::p_purpose));
      if (c.purpose != nullptr)
      {
         EXPECT_EQ(c.purpose, v.param(resip::p_purpose));
      }
      // Parsing through const access has not altered the output: even the outer spaces are still
      // there.
      EXPECT_EQ(std::string(c.text), zeltest::encoded(v).str());
      // The call alone switches encoding to the rebuilt form.
      r.value().uri();
      EXPECT_EQ(c.changed, zeltest::encoded(v));
   }

   Received r("<http://x>");
   try
   {
      (void)r.constValue().param(resip::p_purpose);
      FAIL();
   }
   catch (const resip::ParserCategory::Exception& e)
   {
      EXPECT_EQ("Missing parameter purpose", e.getMessage());
   }
   // Written as it stands, this URI would begin a new header line "X: 1", so encoding has to
   // throw.
   r.value().uri() = "http://y/\r\nX: 1";
   EXPECT_THROW(zeltest::encoded(r.constValue()), ParseException);

   // Declared before the values that use it, so it outlives them.
   resip::HeapPool pool;
   Received src("<http://x>;purpose=info");
   GenericUri copy(src.constValue(), &pool);
   EXPECT_EQ("info", copy.param(resip::p_purpose));
   resip::ParserCategory* pooled = copy.clone(&pool);
   EXPECT_EQ("<http://x>;purpose=info", zeltest::encoded(*pooled));
   // A clone made in a pool goes back through poolDelete with that same pool, not through plain
   // delete.
   resip::poolDelete(pooled, &pool);
}

TEST(GenericUri, Malformed)
{
   // Besides broken or missing brackets and text before them, a purpose without a value spoils the
   // whole header: uri() throws although the URI itself is readable.
   for (const char* text : {"", "http://x", "<http://x", "/", "<", "x<http://x>",
                            "<http://x>;purpose", "<http://x>;purpose="})
   {
      Received r(text);
      EXPECT_FALSE(r.constValue().isWellFormed()) << text;
      // A fresh object makes uri() the first access, so the throw does not depend on the earlier
      // isWellFormed call.
      Received again(text);
      EXPECT_THROW((void)again.constValue().uri(), ParseException) << text;
      // After the failed parse the received text is still written back unchanged.
      EXPECT_EQ(std::string(text), zeltest::encoded(again.constValue()).str());
   }
}

}  // namespace
