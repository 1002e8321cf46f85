#pragma once

#include "resip/stack/SipMessage.h"
#include "rutil/Data.h"

namespace resip
{

// Builders of the messages the transaction layer makes on its own.
class Helper
{
public:
   // A response to request: Via, From, To, Call-ID and CSeq copied; a To tag is added to
   // a response above 100 when the request has none. Reason from getResponseCodeReason
   // when none is given.
   static SipMessage* makeResponse(const SipMessage& request, int code,
                                   const Data& reason = Data::Empty());
   // A CANCEL for request: same Request-URI, top Via, From, To, Call-ID, CSeq number and
   // Route set.
   static SipMessage* makeCancel(const SipMessage& request);
   // The ACK of a non-2xx final response: To from the response (its tag), the rest from
   // the request.
   static SipMessage* makeFailureAck(const SipMessage& request, const SipMessage& response);
   static const char* getResponseCodeReason(int code);
   // The port a response to request goes to: rport value, else the Via's sent-by port,
   // else the default port of its transport; with ipsec the source port is kept.
   static int getPortForReply(const SipMessage& request, bool ipsec = false);
};

}  // namespace resip
