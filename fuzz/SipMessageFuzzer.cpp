// A SIP message from one datagram's bytes: every header parsed, the body parsed, the message
// checked as the transports check it, re-encoded, and answered when it is a request. The
// text kept for sending, after the stack's own completions, is the message's encoding.
#include <cstdlib>

#include "FuzzSupport.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Contents.h"
#include "resip/stack/Helper.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/Via.h"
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

// Keeps the text, completes the top Via's rport and the first Contact's host as the stack
// does, and checks the kept text against a fresh encoding.
void checkKeptText(const SipMessage& msg)
{
   std::unique_ptr<SipMessage> copy(msg.clone());
   try
   {
      copy->keepEncoding();
      if (copy->exists(h_Vias) && !copy->empty(h_Vias))
      {
         copy->changeHeader(Headers::Via, [&copy]() {
            Via& via = copy->header(h_Vias).front();
            if (via.exists(p_rport) && !via.param(p_rport).hasValue())
            {
               via.param(p_rport).port() = 5062;
            }
         });
      }
      if (copy->exists(h_Contacts) && !copy->empty(h_Contacts))
      {
         copy->changeHeader(Headers::Contact, [&copy]() {
            Uri& uri = copy->header(h_Contacts).front().uri();
            if (uri.host().empty()) uri.host() = "127.0.0.1";
         });
      }
   }
   catch (BaseException&)
   {
      return;
   }
   Data kept;
   if (!copy->takeKeptEncoding(kept))
   {
      return;
   }
   Data fresh;
   try
   {
      copy->encode(fresh);
   }
   catch (BaseException&)
   {
      std::abort();  // the kept text was made from what no longer encodes
   }
   if (kept != fresh)
   {
      std::abort();
   }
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
   checkKeptText(*msg);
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
         checkKeptText(*response);
      }
      catch (BaseException&)
      {
      }
   }
   return 0;
}
