/*
 * Checks the global header objects at three levels: their compile-time traits, the table that maps
 * a type number back to an object, and the parser containers they make for raw field values. The
 * container test runs raw text through a HeaderFieldValueList, changes the parsed values and
 * compares the line that encode writes. The remaining tests cover what is reported for bad or
 * missing input: the exception context and the log lines. The last one redirects the process-wide
 * Log, so it has to restore it before it ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "CategoryTestUtil.h"
#include "resip/stack/HeaderFieldValueList.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/CaptureLogger.h"
#include "rutil/DataStream.h"
#include "rutil/Log.h"

using resip::Data;
using resip::HeaderBase;
using resip::Headers;

namespace
{

// The value headers and the category each one's values have.
TEST(ValueHeaders, ObjectsCarryTypeCategoryAndListFlag)
{
   // These hold at compile time, so a wrong trait stops the build instead of failing a test.
   static_assert(std::is_same<resip::H_Vias::Type, resip::Via>::value, "");
   static_assert(resip::H_Vias::isMulti, "");
   static_assert(!resip::H_CSeq::isMulti, "");
   static_assert(std::is_same<resip::H_CSeq::ValueType, resip::CSeqCategory>::value, "");
   static_assert(std::is_same<resip::H_Supporteds::ValueType,
                              resip::ParserContainer<resip::Token>>::value,
                 "");
   static_assert(std::is_same<resip::H_ContentType::Type, resip::Mime>::value, "");
   static_assert(std::is_same<resip::H_Date::Type, resip::DateCategory>::value, "");
   static_assert(std::is_same<resip::H_Warnings::Type, resip::WarningCategory>::value, "");
   // Both spellings share one type but are two objects; RegisteredInstances tells them apart by
   // address.
   static_assert(std::is_same<decltype(resip::h_CallId), decltype(resip::h_CallID)>::value, "");
   static_assert(resip::H_Cookies::isMulti, "");
   static_assert(!resip::H_RESIP_DO_NOT_USEs::isMulti, "");

   struct Case
   {
      // A base pointer lets objects of different header classes share one table.
      const HeaderBase* object;
      Headers::Type type;
   };
   const Case cases[] = {
      {&resip::h_Vias, Headers::Via},
      {&resip::h_MaxForwards, Headers::MaxForwards},
      {&resip::h_CallID, Headers::CallID},
      {&resip::h_CSeq, Headers::CSeq},
      {&resip::h_Expires, Headers::Expires},
      {&resip::h_ContentType, Headers::ContentType},
      {&resip::h_Supporteds, Headers::Supported},
      {&resip::h_Event, Headers::Event},
      {&resip::h_WWWAuthenticates, Headers::WWWAuthenticate},
      {&resip::h_Privacies, Headers::Privacy},
      {&resip::h_RAck, Headers::RAck},
      {&resip::h_ContentLength, Headers::ContentLength},
      {&resip::h_RESIP_DO_NOT_USEs, Headers::RESIP_DO_NOT_USE},
   };
   for (const Case& c : cases)
   {
      EXPECT_EQ(c.type, c.object->getTypeNum());
   }
}

TEST(ValueHeaders, RegisteredInstances)
{
   // Each registered object answers for its own type; the second of a pair is the one.
   int registered = 0;
   // Types without a registered object give null and are passed over here, so the total below is
   // what catches a lost registration.
   for (int t = 0; t < Headers::MAX_HEADERS; ++t)
   {
      const HeaderBase* h = HeaderBase::getInstance(t);
      if (h != nullptr)
      {
         EXPECT_EQ(t, h->getTypeNum());
         ++registered;
      }
   }
   EXPECT_EQ(90, registered);  // every header type but 90
   EXPECT_EQ(&resip::h_Vias, HeaderBase::getInstance(Headers::Via));
   EXPECT_EQ(&resip::h_CallId, HeaderBase::getInstance(Headers::CallID));
   // Same type number, different address: lookup by number never returns h_CallID.
   EXPECT_NE(static_cast<const HeaderBase*>(&resip::h_CallID),
             HeaderBase::getInstance(Headers::CallID));
   EXPECT_EQ(&resip::h_AllowEvents, HeaderBase::getInstance(Headers::AllowEvents));
   EXPECT_EQ(&resip::h_SecurityVerifies, HeaderBase::getInstance(Headers::SecurityVerify));
   EXPECT_EQ(&resip::h_Privacies, HeaderBase::getInstance(Headers::Privacy));
   EXPECT_EQ(nullptr, HeaderBase::getInstance(Headers::RESIP_DO_NOT_USE));
   // Numbers outside the range give null: one below zero, MAX_HEADERS as the first past the end,
   // and one far beyond it.
   EXPECT_EQ(nullptr, HeaderBase::getInstance(-1));
   EXPECT_EQ(nullptr, HeaderBase::getInstance(Headers::MAX_HEADERS));
   EXPECT_EQ(nullptr, HeaderBase::getInstance(1000));
}

// Values reached through a header object's container have the header's type, so the Auth
// qop quoting and the error contexts follow the header.
TEST(ValueHeaders, ContainersMakeTypedValues)
{
   const std::string raw = "Digest realm=\"r\", qop=auth";
   resip::HeaderFieldValueList list;
   list.push_back(raw.data(), static_cast<unsigned int>(raw.size()), false);
   list.setParserContainer(resip::h_ProxyAuthenticates.makeContainer(&list));
   // The cast is unchecked, so the element type has to match the header object that made the
   // container.
   auto* c = static_cast<resip::ParserContainer<resip::Auth>*>(list.getParserContainer());
   ASSERT_EQ(1u, c->size());
   EXPECT_EQ(Headers::ProxyAuthenticate, c->front().getHeaderType());
   // Assigning the scheme it already has still counts as a change, so encode writes from the
   // parsed fields: qop=auth comes out quoted and the space after the comma is gone.
   c->front().scheme() = "Digest";
   Data out;
   {
      // The inner block ends the stream before out is read, so nothing is left in its buffer.
      resip::DataStream ds(out);
      list.encode(Headers::ProxyAuthenticate, ds);
   }
   EXPECT_EQ("Proxy-Authenticate: Digest realm=\"r\",qop=\"auth\"\r\n", out);

   const std::string tokens = "timer, 100rel";
   resip::HeaderFieldValueList supported;
   // One entry per value, without the separator: "timer" is 5 characters at offset 0, the comma
   // and space take 5 and 6, and "100rel" is 6 characters at offset 7.
   supported.push_back(tokens.data(), 5, false);
   supported.push_back(tokens.data() + 7, 6, false);
   supported.setParserContainer(resip::h_Supporteds.makeContainer(&supported));
   auto* s = static_cast<resip::ParserContainer<resip::Token>*>(supported.getParserContainer());
   EXPECT_TRUE(s->find(resip::Token("100rel")));
   EXPECT_FALSE(s->find(resip::Token("path")));
   // A token added by hand is written after the received ones, with the same ", " between them.
   s->push_back(resip::Token("path"));
   out.clear();
   {
      resip::DataStream ds(out);
      supported.encode(Headers::Supported, ds);
   }
   EXPECT_EQ("Supported: timer, 100rel, path\r\n", out);
}

TEST(ValueHeaders, ErrorContextIsTheHeaderName)
{
   // "x" is not a sequence number, so the parse fails; it only runs once checkParsed asks for it.
   auto cseq = zeltest::received<resip::CSeqCategory>("x INVITE", Headers::CSeq);
   try
   {
      cseq->checkParsed();
      // Reached only if nothing was thrown; without it a missing exception would pass unnoticed.
      ADD_FAILURE() << "no exception";
   }
   catch (const resip::ParseException& e)
   {
      EXPECT_EQ("CSeq", e.getContext());
   }
}

}  // namespace

namespace
{

TEST(ValueHeaders, InformationLines)
{
   resip::CaptureLogger capture;
   // Sends Info lines to capture, a local object, which ties this setting to the lifetime of the
   // test body.
   resip::Log::initialize(resip::Log::OnlyExternal, resip::Log::Info, "test", nullptr, &capture);

   auto reason = zeltest::received<resip::Token>("SIP;cause=200", Headers::Reason);
   // The cast picks the const param, which throws for an absent parameter instead of adding it.
   EXPECT_THROW((void)static_cast<const resip::Token&>(*reason).param(resip::p_text),
                resip::ParserCategory::Exception);
   EXPECT_TRUE(capture.contains(resip::Log::Info, "Missing parameter text text"));
   EXPECT_TRUE(capture.contains(resip::Log::Info, "SIP;cause=200"));

   auto auth = zeltest::received<resip::Auth>("Digest realm=\"r\"", Headers::WWWAuthenticate);
   EXPECT_THROW((void)static_cast<const resip::Auth&>(*auth).param(resip::p_opaque),
                resip::ParserCategory::Exception);
   EXPECT_TRUE(capture.contains(resip::Log::Info, "Missing parameter opaque"));

   resip::BranchParameter b(resip::ParameterTypes::branch);
   b.reset("abc");
   EXPECT_TRUE(capture.contains(resip::Log::Info, "Branch::reset abc"));

   // 1289690940 is Saturday 13 November 2010, 23:29:00 UTC. The line shows the weekday (6) as day,
   // counts months from 0 (10 is November) and does not pad the seconds.
   resip::DateCategory d(1289690940);
   EXPECT_TRUE(capture.contains(resip::Log::Info, "Set date: day=6 month=10 year=2010 23:29:0"));

   // Detaches capture before it is destroyed. The checks above are EXPECT and not ASSERT, since an
   // ASSERT that fails would return early and skip this.
   resip::Log::initialize(resip::Log::Cerr, resip::Log::Err, "test");
}

}  // namespace
