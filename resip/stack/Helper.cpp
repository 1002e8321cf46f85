#include "resip/stack/Helper.h"

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/Random.h"
#include "rutil/Symbols.h"

namespace resip
{

namespace
{
void copyHeader(const SipMessage& from, SipMessage& to, Headers::Type type)
{
   const HeaderFieldValueList* raw = from.getRawHeader(type);
   if (raw) to.setRawHeader(raw, type);
}
}  // namespace

const char* Helper::getResponseCodeReason(int code)
{
   switch (code)
   {
      case 100: return "Trying";
      case 180: return "Ringing";
      case 181: return "Call Is Being Forwarded";
      case 182: return "Queued";
      case 183: return "Session Progress";
      case 200: return "OK";
      case 202: return "Accepted";
      case 300: return "Multiple Choices";
      case 301: return "Moved Permanently";
      case 302: return "Moved Temporarily";
      case 305: return "Use Proxy";
      case 380: return "Alternative Service";
      case 400: return "Bad Request";
      case 401: return "Unauthorized";
      case 402: return "Payment Required";
      case 403: return "Forbidden";
      case 404: return "Not Found";
      case 405: return "Method Not Allowed";
      case 406: return "Not Acceptable";
      case 407: return "Proxy Authentication Required";
      case 408: return "Request Timeout";
      case 410: return "Gone";
      case 413: return "Request Entity Too Large";
      case 414: return "Request-URI Too Long";
      case 415: return "Unsupported Media Type";
      case 416: return "Unsupported URI Scheme";
      case 420: return "Bad Extension";
      case 421: return "Extension Required";
      case 423: return "Interval Too Brief";
      case 480: return "Temporarily Unavailable";
      case 481: return "Call/Transaction Does Not Exist";
      case 482: return "Loop Detected";
      case 483: return "Too Many Hops";
      case 484: return "Address Incomplete";
      case 485: return "Ambiguous";
      case 486: return "Busy Here";
      case 487: return "Request Terminated";
      case 488: return "Not Acceptable Here";
      case 491: return "Request Pending";
      case 493: return "Undecipherable";
      case 500: return "Server Internal Error";
      case 501: return "Not Implemented";
      case 502: return "Bad Gateway";
      case 503: return "Service Unavailable";
      case 504: return "Server Time-out";
      case 505: return "Version Not Supported";
      case 513: return "Message Too Large";
      case 600: return "Busy Everywhere";
      case 603: return "Decline";
      case 604: return "Does Not Exist Anywhere";
      case 606: return "Not Acceptable";
      case 703: return "DNS Timeout";
      case 708: return "TimerF Timeout";
      case 709: return "TimerB Timeout";
      case 710: return "Timer CleanUp";
      default: return "Unknown";
   }
}

SipMessage* Helper::makeResponse(const SipMessage& request, int code, const Data& reason)
{
   auto* response = new SipMessage();
   Data start = Data("SIP/2.0 ") + Data(code) + " " +
                (reason.empty() ? Data(getResponseCodeReason(code)) : reason);
   response->setStartLine(start.c_str(), static_cast<int>(start.size()));
   copyHeader(request, *response, Headers::Via);
   copyHeader(request, *response, Headers::From);
   copyHeader(request, *response, Headers::To);
   copyHeader(request, *response, Headers::CallID);
   copyHeader(request, *response, Headers::CSeq);
   if (code > 100 && code < 300) copyHeader(request, *response, Headers::RecordRoute);
   response->header(h_StatusLine).statusCode() = code;
   response->header(h_StatusLine).reason() =
      reason.empty() ? Data(getResponseCodeReason(code)) : reason;
   if (code > 100 && response->exists(h_To) && !response->header(h_To).exists(p_tag))
   {
      response->header(h_To).param(p_tag) = Random::getRandomHex(4);
   }
   response->setInterfaceName(request.getInterfaceName());
   response->setSipTimer(request.getSipTimer());
   response->setTransactionUser(request.getTransactionUser());
   response->setDestination(request.getSource());
   return response;
}

SipMessage* Helper::makeCancel(const SipMessage& request)
{
   auto* cancel = new SipMessage();
   Data start = Data("CANCEL ") + Data::from(request.header(h_RequestLine).uri()) + " SIP/2.0";
   cancel->setStartLine(start.c_str(), static_cast<int>(start.size()));
   cancel->header(h_RequestLine).method() = CANCEL;
   Via via = request.header(h_Vias).front();
   cancel->header(h_Vias).push_back(via);
   copyHeader(request, *cancel, Headers::From);
   copyHeader(request, *cancel, Headers::To);
   copyHeader(request, *cancel, Headers::CallID);
   copyHeader(request, *cancel, Headers::Route);
   cancel->header(h_CSeq).sequence() = request.header(h_CSeq).sequence();
   cancel->header(h_CSeq).method() = CANCEL;
   cancel->header(h_MaxForwards).value() = 70;
   cancel->setInterfaceName(request.getInterfaceName());
   cancel->setSipTimer(request.getSipTimer());
   cancel->setTransactionUser(request.getTransactionUser());
   cancel->setDestination(request.getDestination());
   return cancel;
}

SipMessage* Helper::makeFailureAck(const SipMessage& request, const SipMessage& response)
{
   auto* ack = new SipMessage();
   Data start = Data("ACK ") + Data::from(request.header(h_RequestLine).uri()) + " SIP/2.0";
   ack->setStartLine(start.c_str(), static_cast<int>(start.size()));
   ack->header(h_RequestLine).method() = ACK;
   Via via = request.header(h_Vias).front();
   ack->header(h_Vias).push_back(via);
   copyHeader(request, *ack, Headers::From);
   copyHeader(response, *ack, Headers::To);
   copyHeader(request, *ack, Headers::CallID);
   copyHeader(request, *ack, Headers::Route);
   ack->header(h_CSeq).sequence() = request.header(h_CSeq).sequence();
   ack->header(h_CSeq).method() = ACK;
   ack->header(h_MaxForwards).value() = 70;
   ack->setInterfaceName(request.getInterfaceName());
   ack->setSipTimer(request.getSipTimer());
   ack->setTransactionUser(request.getTransactionUser());
   ack->setDestination(request.getDestination());
   return ack;
}

int Helper::getPortForReply(const SipMessage& request, bool ipsec)
{
   const Tuple& source = request.getSource();
   if (ipsec) return source.getPort();
   if (!request.exists(h_Vias) || request.header(h_Vias).empty()) return source.getPort();
   const Via& via = request.header(h_Vias).front();
   if (via.exists(p_rport))
   {
      // RFC 3581: answer the port the request came from.
      return source.getPort();
   }
   if (via.sentPort() > 0) return via.sentPort();
   return Tuple::toTransport(via.transport()) == TLS ? Symbols::DefaultSipsPort
                                                             : Symbols::DefaultSipPort;
}

}  // namespace resip
