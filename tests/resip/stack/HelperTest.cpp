#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Helper.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/DataStream.h"
#include "tests/resip/stack/SipTestUtil.h"

using namespace resip;

namespace
{

std::string invite(const std::string& toTag = "", const std::string& method = "INVITE",
                   bool recordRoute = true)
{
   std::string text = method + " sip:bob@example.com SIP/2.0\n"
                      "Via: SIP/2.0/UDP pc33.example.org:5070;branch=z9hG4bK776asdhds\n"
                      "Via: SIP/2.0/TCP proxy.example.org;branch=z9hG4bKabc\n"
                      "Max-Forwards: 70\n"
                      "To: Bob <sip:bob@example.com>" +
                      (toTag.empty() ? std::string() : ";tag=" + toTag) +
                      "\n"
                      "From: Alice <sip:alice@example.org>;tag=1928301774\n"
                      "Call-ID: a84b4c76e66710@pc33.example.org\n"
                      "CSeq: 314159 " +
                      method + "\n";
   if (recordRoute)
   {
      text += "Record-Route: <sip:p1.example.org;lr>\n";
   }
   text += "Route: <sip:p1.example.org;lr>\n"
           "Authorization: Digest username=\"alice\",realm=\"r\",nonce=\"n\",uri=\"sip:b\","
           "response=\"x\"\n"
           "Contact: <sip:alice@pc33.example.org>\n"
           "Content-Length: 0\n\n";
   return siptest::crlf(text);
}

bool isLowerHex(const Data& text)
{
   return text.str().find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string encodedHeader(const SipMessage& msg, Headers::Type type)
{
   std::ostringstream out;
   msg.encodeSingleHeader(type, out);
   return out.str();
}

}  // namespace

struct ResponseCase
{
   const char* name;
   const char* method;
   int code;
   const char* requestToTag;
   bool expectNewTag;
   std::size_t contacts;
   bool recordRoute;
   const char* reason;
};

class MakeResponseTable : public ::testing::TestWithParam<ResponseCase>
{
};

TEST_P(MakeResponseTable, HeadersFollowTheCodeAndMethod)
{
   const ResponseCase& c = GetParam();
   auto request = siptest::parse(invite(c.requestToTag, c.method));
   ASSERT_TRUE(request);
   std::unique_ptr<SipMessage> response(Helper::makeResponse(*request, c.code));

   EXPECT_EQ(response->header(h_StatusLine).statusCode(), c.code);
   EXPECT_EQ(response->header(h_StatusLine).reason(), c.reason);

   const NameAddr& to = response->header(h_To);
   if (c.expectNewTag)
   {
      ASSERT_TRUE(to.exists(p_tag));
      EXPECT_EQ(to.param(p_tag).size(), 8u);
      EXPECT_TRUE(isLowerHex(to.param(p_tag))) << to.param(p_tag);
   }
   else if (*c.requestToTag != '\0')
   {
      EXPECT_EQ(to.param(p_tag), c.requestToTag);
   }
   else
   {
      EXPECT_FALSE(to.exists(p_tag));
   }

   EXPECT_EQ(response->exists(h_Contacts) ? response->header(h_Contacts).size() : 0u,
             c.contacts);
   EXPECT_EQ(response->exists(h_RecordRoutes), c.recordRoute);
   // Only the request's headers of a response, nothing else of it.
   EXPECT_FALSE(response->exists(h_Routes));
   EXPECT_FALSE(response->exists(h_Authorizations));
   EXPECT_FALSE(response->exists(h_Server));

   // Via (whole list), From, Call-ID and CSeq are the request's.
   ASSERT_EQ(response->header(h_Vias).size(), 2u);
   EXPECT_EQ(response->header(h_Vias).front().param(p_branch).getTransactionId(), "776asdhds");
   EXPECT_EQ(response->header(h_Vias).back().sentHost(), "proxy.example.org");
   EXPECT_EQ(response->header(h_From).param(p_tag), "1928301774");
   EXPECT_EQ(response->header(h_From).uri().user(), "alice");
   EXPECT_EQ(response->header(h_CallID).value(), "a84b4c76e66710@pc33.example.org");
   EXPECT_EQ(response->header(h_CSeq).sequence(), 314159u);
   EXPECT_EQ(response->header(h_CSeq).method(), request->header(h_CSeq).method());
}

INSTANTIATE_TEST_SUITE_P(
   Helper, MakeResponseTable,
   ::testing::Values(
      ResponseCase{"Trying", "INVITE", 100, "", false, 0, false, "Trying"},
      ResponseCase{"Ringing", "INVITE", 180, "", true, 0, true, "Ringing"},
      ResponseCase{"RingingKeepsTag", "INVITE", 180, "abc", false, 0, true, "Ringing"},
      ResponseCase{"Ok", "INVITE", 200, "", true, 1, true, "OK"},
      ResponseCase{"OkKeepsTag", "INVITE", 200, "peer1", false, 1, true, "OK"},
      ResponseCase{"OkToCancel", "CANCEL", 200, "", false, 0, true, "OK"},
      ResponseCase{"OkToBye", "BYE", 200, "x1", false, 1, true, "OK"},
      ResponseCase{"MultipleChoices", "INVITE", 300, "", true, 0, false, "Multiple Choices"},
      ResponseCase{"NoPhrase409", "INVITE", 409, "", true, 0, false, ""},
      ResponseCase{"NotFound", "INVITE", 404, "", true, 0, false, "Not Found"},
      ResponseCase{"Local708", "INVITE", 708, "", true, 0, false, "TimerF Timeout"},
      ResponseCase{"Local709", "INVITE", 709, "", true, 0, false, "TimerB Timeout"}),
   [](const ::testing::TestParamInfo<ResponseCase>& info) { return info.param.name; });

TEST(HelperResponse, ReasonWarningServerAndContact)
{
   auto request = siptest::parse(invite());
   Helper::setServerHeaderValue("zel/1.0");
   std::unique_ptr<SipMessage> trying(Helper::makeResponse(*request, 100));
   std::unique_ptr<SipMessage> ok(
      Helper::makeResponse(*request, 200, NameAddr(Uri("sip:me@10.0.0.1")), "Fine", "h", "w1"));
   Helper::setServerHeaderValue("");

   EXPECT_FALSE(trying->exists(h_Server));
   ASSERT_TRUE(ok->exists(h_Server));
   EXPECT_EQ(ok->header(h_Server).value(), "zel/1.0");
   EXPECT_EQ(ok->header(h_StatusLine).reason(), "Fine");
   ASSERT_EQ(ok->header(h_Warnings).size(), 1u);
   EXPECT_EQ(ok->header(h_Warnings).front().code(), 399u);
   EXPECT_EQ(ok->header(h_Warnings).front().hostname(), "h");
   EXPECT_EQ(ok->header(h_Warnings).front().text(), "w1");
   ASSERT_EQ(ok->header(h_Contacts).size(), 1u);
   EXPECT_EQ(ok->header(h_Contacts).front().uri().host(), "10.0.0.1");
}

TEST(HelperResponse, OutlivesTheRequestAndEncodes)
{
   std::unique_ptr<SipMessage> response;
   {
      auto request = siptest::parse(invite());
      response.reset(Helper::makeResponse(*request, 486));
   }
   const std::string text = siptest::encoded(*response);
   EXPECT_EQ(text.rfind("SIP/2.0 486 Busy Here\r\n", 0), 0u) << text;
   EXPECT_NE(text.find("Call-ID: a84b4c76e66710@pc33.example.org\r\n"), std::string::npos);
   EXPECT_NE(text.find("CSeq: 314159 INVITE\r\n"), std::string::npos);
   // The response reads back as one.
   auto back = siptest::parse(text);
   ASSERT_TRUE(back);
   EXPECT_TRUE(back->isResponse());
   EXPECT_EQ(back->header(h_To).param(p_tag), response->header(h_To).param(p_tag));
}

TEST(HelperResponse, RawResponse)
{
   auto request = siptest::parse(invite());
   const std::string headers = encodedHeader(*request, Headers::Via) +
                               encodedHeader(*request, Headers::To) +
                               encodedHeader(*request, Headers::From) +
                               encodedHeader(*request, Headers::CallID) +
                               encodedHeader(*request, Headers::CSeq);
   ASSERT_NE(headers.find("Via: "), std::string::npos);

   Data raw;
   Helper::makeRawResponse(raw, *request, 503, "Retry-After: 30\r\n");
   EXPECT_EQ(raw.str(), "SIP/2.0 503 Service Unavailable\r\n" + headers +
                           "Retry-After: 30\r\nContent-Length: 0\r\n\r\n");

   // The body counted in Content-Length goes out with it, and the text frames as a message.
   Data withBody;
   Helper::makeRawResponse(withBody, *request, 499, Data::Empty(), "hello");
   EXPECT_EQ(withBody.str(), "SIP/2.0 499 \r\n" + headers + "Content-Length: 5\r\n\r\nhello");
   auto back = siptest::parse(withBody.str());
   ASSERT_TRUE(back);
   EXPECT_EQ(back->getRawBody().getLength(), 5u);
}

TEST(HelperResponse, Make405Allow)
{
   auto request = siptest::parse(invite());
   std::unique_ptr<SipMessage> all(Helper::make405(*request));
   ASSERT_TRUE(all->exists(h_Allows));
   std::string names;
   for (const Token& t : all->header(h_Allows))
   {
      names += t.value().str() + ",";
   }
   EXPECT_EQ(names,
             "ACK,BYE,CANCEL,INVITE,NOTIFY,OPTIONS,REFER,REGISTER,SUBSCRIBE,RESPONSE,MESSAGE,"
             "INFO,PRACK,PUBLISH,SERVICE,UPDATE,");
   EXPECT_EQ(all->header(h_StatusLine).reason(), "Method Not Allowed");

   const int some[] = {INVITE, BYE};
   std::unique_ptr<SipMessage> two(Helper::make405(*request, some, 2));
   ASSERT_EQ(two->header(h_Allows).size(), 2u);
   EXPECT_EQ(two->header(h_Allows).front().value(), "INVITE");
   EXPECT_EQ(two->header(h_Allows).back().value(), "BYE");

   std::unique_ptr<SipMessage> none(Helper::make405(*request, some, 0));
   EXPECT_FALSE(none->exists(h_Allows));
}

TEST(HelperResponse, ReasonPhrases)
{
   struct Case
   {
      int code;
      const char* reason;
   } cases[] = {{182, "Queued"},
                {412, "Precondition Failed"},
                {430, "Flow failed"},
                {481, "Call/Transaction Does Not Exist"},
                {489, "Event Package Not Supported"},
                {504, "Server Time-out"},
                {606, "Not Acceptable"},
                {710, "Timer CleanUp"}};
   for (const Case& c : cases)
   {
      Data reason;
      Helper::getResponseCodeReason(c.code, reason);
      EXPECT_EQ(reason, c.reason) << c.code;
   }
   for (int code : {303, 304, 409, 417, 494, 580, 601, 700, 707, 711})
   {
      Data reason("kept");
      Helper::getResponseCodeReason(code, reason);
      EXPECT_EQ(reason, "kept") << code;
   }
}

TEST(HelperRequest, CancelAndFailureAckFromInvite)
{
   auto request = siptest::parse(invite());
   request->setForceTarget(Uri("sip:outbound.example.org;lr"));
   request->setInterfaceName("wlan0");
   request->setClientPort(5099);

   std::unique_ptr<SipMessage> cancel(Helper::makeCancel(*request));
   const std::string busy = siptest::crlf(
      "SIP/2.0 486 Busy Here\n"
      "Via: SIP/2.0/UDP pc33.example.org:5070;branch=z9hG4bK776asdhds\n"
      "To: Bob <sip:bob@example.com>;tag=peer99\n"
      "From: Alice <sip:alice@example.org>;tag=1928301774\n"
      "Call-ID: a84b4c76e66710@pc33.example.org\n"
      "CSeq: 314159 INVITE\n"
      "Content-Length: 0\n\n");
   auto response = siptest::parse(busy);
   std::unique_ptr<SipMessage> ack(Helper::makeFailureAck(*request, *response));

   struct Case
   {
      const char* name;
      const SipMessage* msg;
      MethodTypes method;
      const char* toTag;
      bool authorization;
   } cases[] = {{"CANCEL", cancel.get(), CANCEL, "", true},
                {"ACK", ack.get(), ACK, "peer99", false}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      const SipMessage& m = *c.msg;
      EXPECT_EQ(m.header(h_RequestLine).method(), c.method);
      EXPECT_EQ(m.header(h_RequestLine).uri(), request->header(h_RequestLine).uri());
      EXPECT_EQ(m.header(h_RequestLine).getSipVersion(), "SIP/2.0");
      EXPECT_EQ(m.header(h_MaxForwards).value(), 70u);
      EXPECT_EQ(m.header(h_CSeq).method(), c.method);
      EXPECT_EQ(m.header(h_CSeq).sequence(), 314159u);
      EXPECT_EQ(m.header(h_CallID).value(), "a84b4c76e66710@pc33.example.org");
      EXPECT_EQ(m.header(h_From).param(p_tag), "1928301774");
      if (*c.toTag != '\0')
      {
         EXPECT_EQ(m.header(h_To).param(p_tag), c.toTag);
      }
      else
      {
         EXPECT_FALSE(m.header(h_To).exists(p_tag));
      }
      // Only the topmost Via, branch kept so the hop matches the INVITE transaction.
      ASSERT_EQ(m.header(h_Vias).size(), 1u);
      EXPECT_EQ(m.header(h_Vias).front().param(p_branch).getTransactionId(), "776asdhds");
      ASSERT_TRUE(m.exists(h_Routes));
      EXPECT_EQ(m.header(h_Routes).front().uri().host(), "p1.example.org");
      EXPECT_EQ(m.exists(h_Authorizations), c.authorization);
      EXPECT_FALSE(m.exists(h_Contacts));
      EXPECT_FALSE(m.exists(h_RecordRoutes));
   }
   ASSERT_TRUE(ack->hasForceTarget());
   EXPECT_EQ(ack->getForceTarget().host(), "outbound.example.org");
   EXPECT_EQ(ack->getInterfaceName(), "wlan0");
   EXPECT_EQ(ack->getClientPort(), 5099);
   EXPECT_FALSE(cancel->hasForceTarget());
}

TEST(HelperRequest, MadeRequests)
{
   NameAddr target("<sip:bob@example.com;transport=tcp>");
   NameAddr from("Alice <sip:alice@example.org>");
   NameAddr contact("<sip:alice@10.0.0.1:5060>");
   std::unique_ptr<SipMessage> invite(Helper::makeInvite(target, from, contact));
   EXPECT_EQ(invite->header(h_RequestLine).method(), INVITE);
   EXPECT_EQ(invite->header(h_RequestLine).uri().toString(), "sip:bob@example.com;transport=tcp");
   EXPECT_EQ(invite->header(h_To).uri().user(), "bob");
   EXPECT_FALSE(invite->header(h_To).exists(p_tag));
   EXPECT_EQ(invite->header(h_From).param(p_tag).size(), 8u);
   EXPECT_EQ(invite->header(h_CSeq).sequence(), 1u);
   EXPECT_EQ(invite->header(h_CSeq).method(), INVITE);
   EXPECT_EQ(invite->header(h_MaxForwards).value(), 70u);
   EXPECT_EQ(invite->header(h_CallID).value().size(), 24u);
   ASSERT_EQ(invite->header(h_Vias).size(), 1u);
   EXPECT_EQ(invite->header(h_Contacts).front().uri().host(), "10.0.0.1");

   std::unique_ptr<SipMessage> message(Helper::makeMessage(target, from));
   EXPECT_EQ(message->header(h_RequestLine).method(), MESSAGE);
   ASSERT_EQ(message->header(h_Contacts).size(), 1u);

   NameAddr to("<sip:alice@ims.example.com:5062;transport=udp;user=phone>");
   std::unique_ptr<SipMessage> reg(Helper::makeRegister(to, Data("tcp")));
   EXPECT_EQ(reg->header(h_RequestLine).uri().toString(), "sip:ims.example.com:5062;transport=tcp");
   EXPECT_EQ(reg->header(h_From).uri(), to.uri());
   EXPECT_EQ(reg->header(h_From).param(p_tag).size(), 8u);

   std::unique_ptr<SipMessage> reg2(Helper::makeRegister(to, from));
   EXPECT_EQ(reg2->header(h_RequestLine).uri().toString(), "sip:ims.example.com:5062;transport=udp");
   EXPECT_EQ(reg2->header(h_From).uri().user(), "alice");

   // Made requests encode and read back.
   auto back = siptest::parse(siptest::encoded(*invite));
   ASSERT_TRUE(back);
   EXPECT_EQ(back->header(h_From).param(p_tag), invite->header(h_From).param(p_tag));
}

TEST(HelperGenerators, TagsCallIdsBranches)
{
   std::set<std::string> seen;
   for (int i = 0; i < 50; ++i)
   {
      const Data tag = Helper::computeTag(Helper::tagSize);
      EXPECT_EQ(tag.size(), 8u);
      EXPECT_TRUE(isLowerHex(tag));

      const Data callId = Helper::computeCallId();
      ASSERT_EQ(callId.size(), 24u);
      EXPECT_EQ(callId.str().substr(22), "..");
      EXPECT_EQ(callId.str().substr(0, 22).find_first_not_of(
                   "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                std::string::npos)
         << callId;

      const Data branch = Helper::computeUniqueBranch();
      ASSERT_EQ(branch.size(), 21u);
      EXPECT_EQ(branch.str().substr(0, 7), "z9hG4bK");
      EXPECT_EQ(branch.str().substr(15, 2), "C1");
      EXPECT_TRUE(isLowerHex(branch.substr(7, 8)));
      EXPECT_TRUE(isLowerHex(branch.substr(17, 4)));

      EXPECT_TRUE(seen.insert(tag.str()).second);
      EXPECT_TRUE(seen.insert(callId.str()).second);
      EXPECT_TRUE(seen.insert(branch.str()).second);
   }
   EXPECT_EQ(Helper::computeTag(0), "");
}

TEST(HelperGenerators, HexAndJitter)
{
   struct Case
   {
      unsigned int value;
      bool leadingZeros;
      const char* text;
   } cases[] = {{6699, false, "1a2b"},
                {6699, true, "00001a2b"},
                {0, false, ""},
                {0, true, "00000000"},
                {0xdeadbeef, false, "deadbeef"}};
   for (const Case& c : cases)
   {
      char out[9] = {};
      Helper::integer2hex(out, c.value, c.leadingZeros);
      EXPECT_STREQ(out, c.text) << c.value;
   }
   EXPECT_EQ(Helper::hex2integer("1A2b"), 6699u);
   EXPECT_EQ(Helper::hex2integer("00001a2bzz"), 6699u);
   EXPECT_EQ(Helper::hex2integer("ffffffff1"), 0xffffffffu);
   EXPECT_EQ(Helper::hex2integer("x1"), 0u);

   EXPECT_EQ(Helper::jitterValue(1000, 80, 100, 5000), 1000);
   EXPECT_EQ(Helper::jitterValue(1000, 100, 100, 0), 1000);
   for (int i = 0; i < 100; ++i)
   {
      const int v = Helper::jitterValue(1000, 80, 100, 0);
      EXPECT_GE(v, 800);
      EXPECT_LE(v, 990);
   }
}
