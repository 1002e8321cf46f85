#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "platform/android/log.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "runtime/siputil/SipUtil.h"
#include "tests/support/LogLevel.h"

using namespace resip;

namespace
{

std::unique_ptr<SipMessage> parse(const std::string& headers)
{
   std::string text = "MESSAGE sip:bob@example.com SIP/2.0\n"
                      "Via: SIP/2.0/UDP h;branch=z9hG4bK1\n"
                      "Call-ID: c\nCSeq: 1 MESSAGE\n" +
                      headers + "Content-Length: 0\n\n";
   std::string wire;
   for (char c : text)
   {
      if (c == '\n') wire += '\r';
      wire += c;
   }
   return std::unique_ptr<SipMessage>(SipMessage::make(Data(wire), true));
}

class SipUtil : public ::testing::Test
{
protected:
   void SetUp() override
   {
      saved_ = CurrentLogLevel();
      zeltest::SetTestLogLevel(4);
      platform::logring::Clear();
   }
   void TearDown() override { zeltest::SetTestLogLevel(saved_); }

private:
   int saved_ = 0;
};

}  // namespace

TEST_F(SipUtil, Tags)
{
   struct Case
   {
      const char* name;
      std::string headers;
      const char* from;
      const char* to;
      const char* log;  // a line expected, or null for none about a malformed header
   } cases[] = {
      {"BothTags", "From: <sip:a@h>;tag=f1\nTo: <sip:b@h>;tag=t1\n", "f1", "t1", "tag: f1"},
      {"ToWithoutTag", "From: <sip:a@h>;tag=f1\nTo: <sip:b@h>\n", "f1", "", "tag: "},
      {"NoTo", "From: <sip:a@h>;tag=f1\n", "f1", "", nullptr},
      {"MalformedTo", "From: <sip:a@h>;tag=f1\nTo: <>\n", "f1", "",
       "h_To is not well formed."},
      {"MalformedFrom", "From: @@@\nTo: <sip:b@h>;tag=t1\n", "", "t1",
       "h_From is not well formed."},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      platform::logring::Clear();
      auto m = parse(c.headers);
      ASSERT_TRUE(m);
      EXPECT_EQ(resiputils::GetFromTag(*m), c.from);
      EXPECT_EQ(resiputils::GetToTag(*m), c.to);
      if (c.log != nullptr)
      {
         EXPECT_TRUE(platform::logring::Contains(c.log));
      }
      else
      {
         EXPECT_FALSE(platform::logring::Contains("not well formed"));
      }
   }
   EXPECT_EQ(resiputils::GetTag(NameAddr(Data("<sip:x@h>;tag=abc"))), "abc");
   EXPECT_EQ(resiputils::GetTag(NameAddr(Data("<sip:x@h;tag=inuri>"))), "");
}

TEST_F(SipUtil, ExtensionHeaders)
{
   auto m = parse("From: <sip:a@h>;tag=1\nTo: <sip:b@h>\n"
                  "Contribution-ID: abc123\nconversation-id: conv9\n"
                  "InReplyTo-Contribution-ID: r1\nSession-Replaces: s1\nDirection: active\n");
   ASSERT_TRUE(m);
   struct Case
   {
      const ExtensionHeader& header;
      const char* name;
      const char* value;
   } cases[] = {{resiputils::h_ContributionID, "Contribution-ID", "abc123"},
                {resiputils::h_ConversationID, "Conversation-ID", "conv9"},
                {resiputils::h_InReplyToContributionID, "InReplyTo-Contribution-ID", "r1"},
                {resiputils::h_SessionReplaces, "Session-Replaces", "s1"},
                {resiputils::h_Direction, "Direction", "active"}};
   for (const Case& c : cases)
   {
      EXPECT_EQ(c.header.getName(), c.name);
      EXPECT_EQ(resiputils::GetExtensionHeader(*m, c.header), c.value) << c.name;
   }
   auto bare = parse("From: <sip:a@h>;tag=1\nTo: <sip:b@h>\n");
   EXPECT_EQ(resiputils::GetExtensionHeader(*bare, resiputils::h_Direction), "");
}

TEST_F(SipUtil, RemoteParty)
{
   struct Case
   {
      const char* name;
      std::string headers;
      const char* user;
   } cases[] = {
      {"ReferredByFirst",
       "From: <sip:from@h>;tag=1\nTo: <sip:b@h>\nP-Asserted-Identity: <sip:pai@h>\n"
       "Referred-By: <sip:ref@h>\n",
       "ref"},
      {"ThenPai",
       "From: <sip:from@h>;tag=1\nTo: <sip:b@h>\n"
       "P-Asserted-Identity: <sip:pai@h>, <tel:+15551234>\n",
       "pai"},
      {"ThenFrom", "From: \"A\" <sip:from@h>;tag=1\nTo: <sip:b@h>\n", "from"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      auto m = parse(c.headers);
      ASSERT_TRUE(m);
      EXPECT_EQ(resiputils::GetRemoteAddr(m.get()).uri().user(), c.user);
      EXPECT_EQ(resiputils::GetRemoteUri(m.get()).user(), c.user);
   }
   EXPECT_EQ(resiputils::GetRemoteUri(nullptr).host(), "");
   // The first of them that is there is the copy, read or not: the caller's reading of a
   // damaged one fails there (and no other party is named instead).
   auto damaged = parse("From: <sip:from@h>;tag=1\nTo: <sip:b@h>\nP-Asserted-Identity: <sip:pai@h>\n"
                        "Referred-By: \"x\" sip:missing-brackets@h\n");
   ASSERT_TRUE(damaged);
   EXPECT_FALSE(resiputils::GetRemoteAddr(damaged.get()).isWellFormed());
}

TEST_F(SipUtil, GetUri)
{
   EXPECT_EQ(resiputils::GetUri(""), "");
   EXPECT_EQ(resiputils::GetUri("\"Bob\" <sip:bob@example.com;transport=tcp>;tag=9;expires=5"),
             "sip:bob@example.com;transport=tcp");
   EXPECT_EQ(resiputils::GetUri("sip:carol@example.com"), "sip:carol@example.com");
   EXPECT_EQ(resiputils::GetUri("<tel:+15551234>"), "tel:+15551234");

   platform::logring::Clear();
   EXPECT_EQ(resiputils::GetUri("\"Bob <sip:bob@example.com"), "");
   EXPECT_TRUE(platform::logring::Contains("GetUri()"));
}

namespace
{

// One header of each reading pattern, readable and not.
struct HeaderCase
{
   const char* name;
   const char* good;
   const char* bad;
};

// The bad forms are ones the parser refuses; many a malformed-looking value reads (a
// non-numeric Expires reads as 3600, a stray ">" after a name-address is passed over) and an
// unclosed "<" or quote makes the whole message unreadable, so neither serves here.
const HeaderCase kHeaderCases[] = {
   {"ContentType", "Content-Type: application/pidf+xml\n", "Content-Type: application\n"},
   {"CompactContentType", "c: text/plain\n", "c: \n"},
   {"Event", "Event: presence;id=1\n", "Event: presence;id\n"},
   {"SubscriptionState", "Subscription-State: active;expires=60\n",
    "Subscription-State: active;expires\n"},
   {"Expires", "Expires: 600\n", "Expires: 99999999999\n"},
   {"MinExpires", "Min-Expires: 600\n", "Min-Expires: x\n"},
   {"RetryAfter", "Retry-After: 5\n", "Retry-After: later\n"},
   {"RSeq", "RSeq: 7\n", "RSeq: seven\n"},
   {"RAck", "RAck: 7 1 INVITE\n", "RAck: x\n"},
   {"SessionExpires", "Session-Expires: 1800;refresher=uac\n", "Session-Expires: 1800;refresher\n"},
   {"MinSE", "Min-SE: 90\n", "Min-SE: 4294967296\n"},
   {"ReferTo", "Refer-To: <sip:c@h>\n", "Refer-To: <>\n"},
   {"ReferredBy", "Referred-By: <sip:r@h>\n", "Referred-By: <>\n"},
   {"Replaces", "Replaces: abc;to-tag=1;from-tag=2\n", "Replaces: abc;to-tag=\n"},
   {"SecurityServer", "Security-Server: ipsec-3gpp;q=0.1\n", "Security-Server: ipsec-3gpp;q\n"},
   {"PAssertedIdentity", "P-Asserted-Identity: <sip:a@h>\n", "P-Asserted-Identity: <>\n"},
   {"Contact", "Contact: <sip:c@h>, <sip:d@h>\n", "Contact: <sip:c@h>, @@@\n"},
   {"RecordRoute", "Record-Route: <sip:p@h;lr>\n", "Record-Route: <sip:p@h;lr>;tag\n"},
   {"AllowEvents", "Allow-Events: presence, reg\n", "Allow-Events: presence;id\n"},
   {"AcceptContact", "Accept-Contact: *;+g.oma.sip-im\n", "Accept-Contact: <>\n"},
};

std::string unreadableOf(const SipMessage& m)
{
   return resiputils::UnreadableHeaders(
      m, h_ContentType, h_Event, h_SubscriptionState, h_Expires, h_MinExpires, h_RetryAfter,
      h_RSeq, h_RAck, h_SessionExpires, h_MinSE, h_ReferTo, h_ReferredBy, h_Replaces,
      h_SecurityServers, h_Contacts, h_RecordRoutes, h_PAssertedIdentities, h_AllowEvents,
      h_AcceptContacts);
}

}  // namespace

TEST_F(SipUtil, UnreadableHeadersAreNamedAndDroppedReadableOnesKept)
{
   const std::string parties = "From: <sip:a@h>;tag=1\nTo: <sip:b@h>\n";
   for (const HeaderCase& c : kHeaderCases)
   {
      SCOPED_TRACE(c.name);
      auto good = parse(parties + c.good);
      ASSERT_TRUE(good);
      EXPECT_EQ(unreadableOf(*good), "");
      auto bad = parse(parties + c.bad);
      ASSERT_TRUE(bad);
      const std::string named = unreadableOf(*bad);
      std::string name(c.bad, std::string(c.bad).find(':'));
      EXPECT_EQ(named, name == "c" ? "Content-Type" : name);
      const std::string dropped = resiputils::DropUnreadableHeaders(
         *bad, h_ContentType, h_Event, h_SubscriptionState, h_Expires, h_MinExpires, h_RetryAfter,
         h_RSeq, h_RAck, h_SessionExpires, h_MinSE, h_ReferTo, h_ReferredBy, h_Replaces,
         h_SecurityServers, h_Contacts, h_RecordRoutes, h_PAssertedIdentities, h_AllowEvents,
         h_AcceptContacts);
      EXPECT_EQ(dropped, named);
      EXPECT_EQ(unreadableOf(*bad), "") << "what is left reads";
      // Reading the message afterwards throws nowhere.
      EXPECT_NO_THROW({
         std::ostringstream out;
         bad->encode(out);
      });
   }
   auto bad = parse(parties + "Content-Type: application\n");
   EXPECT_EQ(resiputils::ContentTypeOf(*bad), nullptr);
   EXPECT_EQ(resiputils::HeaderState(*bad, h_ContentType), resiputils::HeaderRead::Unreadable);
   auto none = parse(parties);
   EXPECT_EQ(resiputils::HeaderState(*none, h_ContentType), resiputils::HeaderRead::Absent);
   auto good = parse(parties + "Content-Type: Application/PIDF+xml\n");
   ASSERT_NE(resiputils::ContentTypeOf(*good), nullptr);
   EXPECT_EQ(*resiputils::ContentTypeOf(*good), Mime("application", "pidf+xml"));
}
