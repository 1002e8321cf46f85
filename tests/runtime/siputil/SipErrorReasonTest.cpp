// Responses made by the stack carry the stack's reason phrases, which differ from the
// named constants' texts for some codes; errors built from them still compare equal to the
// constant wherever the code names exactly one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "resip/stack/Helper.h"
#include "resip/stack/SipMessage.h"
#include "runtime/SipError.h"

using namespace resip;

namespace
{

std::unique_ptr<SipMessage> request()
{
   const std::string wire =
      "INVITE sip:bob@example.com SIP/2.0\r\n"
      "Via: SIP/2.0/UDP h;branch=z9hG4bK1\r\n"
      "To: <sip:bob@example.com>\r\nFrom: <sip:a@example.com>;tag=1\r\n"
      "Call-ID: c\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n";
   return std::unique_ptr<SipMessage>(SipMessage::make(Data(wire), true));
}

// What a service builds from a response: its code and its reason phrase.
SipError fromResponse(const SipMessage& response)
{
   return SipError(response.header(h_StatusLine).statusCode(),
                   response.header(h_StatusLine).reason().str());
}

}  // namespace

TEST(SipErrorVsHelperReason, StackMadeResponsesMatchTheirConstant)
{
   struct Case
   {
      int code;
      const SipError& constant;
      const char* stackReason;  // what the stack writes on the response
   } cases[] = {
      {100, SipErrorBase::TRYING, "Trying"},
      {180, SipErrorBase::RINGING, "Ringing"},
      {200, SipErrorBase::OK, "OK"},
      {404, SipErrorBase::NOT_FOUND, "Not Found"},
      {486, SipErrorBase::BUSY_HERE, "Busy Here"},
      {606, SipErrorBase::NOT_ACCEPTABLE_GLOBALLY, "Not Acceptable"},
      // The texts differ; the code alone names the failure.
      {412, SipErrorBase::CONDITIONAL_REQUEST_FAILED, "Precondition Failed"},
      {430, SipErrorBase::FLOW_FAILED, "Flow failed"},
      {489, SipErrorBase::BAD_EVENT, "Event Package Not Supported"},
      {494, SipErrorBase::SECURITY_AGREEMENT_REQUIRED, ""},
      {580, SipErrorBase::PRECONDITION_FAILURE, ""},
      {708, SipErrorBase::SIP_TIMEOUT, "TimerF Timeout"},
      {709, SipErrorBase::SIP_INVITE_TIMEOUT, "TimerB Timeout"},
      // 503 names two constants: the phrase decides.
      {503, SipErrorBase::SERVICE_UNAVAILABLE, "Service Unavailable"},
   };
   auto req = request();
   ASSERT_TRUE(req);
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.code);
      std::unique_ptr<SipMessage> made(Helper::makeResponse(*req, c.code));
      EXPECT_EQ(made->header(h_StatusLine).reason(), c.stackReason);
      const SipError error = fromResponse(*made);
      EXPECT_TRUE(error == c.constant);
      EXPECT_TRUE(c.constant == error);
      EXPECT_FALSE(error != c.constant);

      // The same once the response has crossed the wire.
      std::ostringstream wire;
      made->encode(wire);
      std::unique_ptr<SipMessage> received(SipMessage::make(Data(wire.str()), true));
      ASSERT_TRUE(received);
      EXPECT_TRUE(fromResponse(*received) == c.constant);
      // A bare code matches too.
      if (c.code != 503)
      {
         EXPECT_TRUE(SipError(c.code) == c.constant);
      }
   }
}

TEST(SipErrorVsHelperReason, CodesNamingSeveralOrNoConstant)
{
   auto req = request();
   std::unique_ptr<SipMessage> unavailable(Helper::makeResponse(*req, 503));
   EXPECT_FALSE(fromResponse(*unavailable) == SipErrorBase::IMS_OUTAGE);
   std::unique_ptr<SipMessage> outage(Helper::makeResponse(*req, 503, "Service Unavailable: IMS Outage"));
   EXPECT_TRUE(fromResponse(*outage) == SipErrorBase::IMS_OUTAGE);
   EXPECT_FALSE(fromResponse(*outage) == SipErrorBase::SERVICE_UNAVAILABLE);

   // Another code never matches, whatever the phrase.
   std::unique_ptr<SipMessage> busy(Helper::makeResponse(*req, 486, "Busy Everywhere"));
   EXPECT_FALSE(fromResponse(*busy) == SipErrorBase::BUSY_EVERYWHERE);

   // A code without a constant compares by phrase, ignoring case.
   std::unique_ptr<SipMessage> conflict(Helper::makeResponse(*req, 409, "Conflict"));
   EXPECT_TRUE(fromResponse(*conflict) == SipError(409, "CONFLICT"));
   EXPECT_FALSE(fromResponse(*conflict) == SipError(409, "Other"));
}
