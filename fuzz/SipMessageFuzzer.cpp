// A SIP message from one datagram's bytes: every header parsed, the body parsed, the message
// checked as the transports check it, re-encoded, and answered when it is a request.
#include "FuzzSupport.h"
#include "resip/stack/Contents.h"
#include "resip/stack/Helper.h"
#include "resip/stack/SipMessage.h"
#include "rutil/BaseException.h"
#include "rutil/DataStream.h"

using namespace resip;

namespace
{

Data encode(const SipMessage& msg)
{
   Data out;
   DataStream ds(out);
   msg.encode(ds);
   ds.flush();
   return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   zelfuzz::quietLog();
   std::unique_ptr<SipMessage> msg(SipMessage::make(zelfuzz::bytes(data, size), true));
   if (!msg)
   {
      return 0;
   }
   Data reason;
   const bool valid = Helper::validateMessage(*msg, &reason);
   (void)encode(*msg);
   {
      SipMessage copy(*msg);
      try
      {
         copy.parseAllHeaders();
      }
      catch (BaseException&)
      {
      }
      try
      {
         (void)encode(copy);
      }
      catch (BaseException&)
      {
      }
   }
   try
   {
      if (Contents* body = msg->getContents())
      {
         (void)body->getBodyData();
      }
   }
   catch (BaseException&)
   {
   }
   if (valid && msg->isRequest())
   {
      try
      {
         std::unique_ptr<SipMessage> response(Helper::makeResponse(*msg, 400, reason));
         (void)encode(*response);
      }
      catch (BaseException&)
      {
      }
   }
   return 0;
}
