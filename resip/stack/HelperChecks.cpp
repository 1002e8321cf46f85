// Checks of received messages, routing adjustments and reply addresses.
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Helper.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/DnsUtil.h"
#include "rutil/Logger.h"

// Decides whether a received message is fit to process, rewrites its routing headers and works out
// where replies go. The methods keep no state: each works from the message handed in, and the
// strict-route and route-scheme steps write their changes back through their reference arguments.
// Validation belongs first, because the port and NAT methods read the front Via without testing
// that there is one. The small address tests at the top serve the two methods that compare what a
// Via claims with where the request really came from.
#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP

namespace resip
{

namespace
{

// Returns false in every case, so a check can store its text and leave in one statement. The text
// is written on failure only; after a successful validation the caller's reason still holds what
// it held before.
bool fail(Data* reason, const char* text)
{
   if (reason != nullptr)
   {
      *reason = text;
   }
   return false;
}

// True for an IP literal inside the private ranges or loopback.
bool isPrivateIp(const Data& address)
{
   // Port 0 and the unknown transport are fillers, since only the address is examined. The callers
   // here first make sure that the text is an IP literal.
   return Tuple(address, 0, UNKNOWN_TRANSPORT).isPrivateAddress();
}

// An IP literal outside the private ranges and loopback.
bool isPublicIp(const Data& address)
{
   return DnsUtil::isIpAddress(address) && !isPrivateIp(address);
}

// What can stand where the version goes ("SIP/2.0"; the transport answers other versions
// itself): a request line whose URI swallowed part of it, as "<sip:a@b>" does, leaves
// something else there.
bool isVersionText(const Data& version)
{
   // The size test demands at least one character after the slash: "SIP/2.0" passes with 7
   // characters, a bare "SIP/" fails with 4.
   return version.size() > 4 && isEqualNoCase(version.substr(0, 4), Data("SIP/"));
}

bool isSipScheme(const Data& scheme)
{
   return scheme == "sip" || scheme == "sips";
}

}  // namespace

bool Helper::validateMessage(const SipMessage& message, Data* reason)
{
   // Presence comes before everything else, since the checks below read these headers directly and
   // take the front Via.
   if (message.empty(h_To) || message.empty(h_From) || message.empty(h_CSeq) ||
       message.empty(h_CallID) || message.empty(h_Vias))
   {
      InfoLog(<< "Missing mandatory header fields (To, From, CSeq, Call-Id or Via)");
      InfoLog(<< message);
      return fail(reason, "Missing mandatory header field");
   }
   if (!message.header(h_CSeq).isWellFormed())
   {
      InfoLog(<< "Malformed CSeq header");
      return fail(reason, "Malformed CSeq header");
   }
   // The topmost Via is tested on its own so that its failure gets its own reason text; the loop
   // below then covers the whole list.
   if (!message.header(h_Vias).front().isWellFormed())
   {
      InfoLog(<< "Malformed topmost Via header");
      return fail(reason, "Malformed topmost Via header");
   }
   for (const Via& via : message.header(h_Vias))
   {
      if (!via.isWellFormed())
      {
         InfoLog(<< "Malformed Via header");
         return fail(reason, "Malformed Via header");
      }
   }
   // Users read To and From as name-addresses; one that does not parse stops here.
   if (!message.header(h_To).isWellFormed())
   {
      InfoLog(<< "Malformed To header");
      return fail(reason, "Malformed To header");
   }
   if (!message.header(h_From).isWellFormed())
   {
      InfoLog(<< "Malformed From header");
      return fail(reason, "Malformed From header");
   }
   // A response is finished after its status line. The request line and method tests below apply
   // to requests, and a message that is neither kind is rejected there.
   if (message.isResponse())
   {
      if (!message.header(h_StatusLine).isWellFormed())
      {
         InfoLog(<< "Malformed status line");
         return fail(reason, "Malformed status line");
      }
      return true;
   }
   if (!message.isRequest() || !message.header(h_RequestLine).isWellFormed() ||
       !isVersionText(message.header(h_RequestLine).getSipVersion()))
   {
      InfoLog(<< "Illegal request line");
      return fail(reason, "Malformed Request Line");
   }
   // Both sides are known to be well formed by now, so a difference is a real contradiction, such
   // as an INVITE request line with a CSeq naming BYE.
   if (message.header(h_RequestLine).method() != message.header(h_CSeq).method())
   {
      InfoLog(<< "Method mismatch btw Request Line and CSeq");
      return fail(reason, "Method mismatch btw Request Line and CSeq");
   }
   return true;
}

int Helper::getPortForReply(SipMessage& request, bool overIpsec)
{
   const Via& via = request.header(h_Vias).front();
   const TransportType type = toTransportType(via.transport());
   int port;
   // On a connection the reply goes back to the port the request came from. The sent-by port steps
   // in when the source port is not set.
   if (isReliable(type))
   {
      port = request.getSource().getPort();
      if (port == 0)
      {
         port = via.sentPort();
      }
   }
   else if (overIpsec)
   {
      // Responses go to the protected port the client announced.
      port = via.sentPort();
   }
   else if (via.exists(p_rport))
   {
      // The presence of rport is what counts; the port comes from the packet's source, not from
      // the parameter. A UDP request from port 40000 with rport is answered to 40000, and without
      // it to the sent-by port.
      port = request.getSource().getPort();
   }
   else
   {
      port = via.sentPort();
   }
   // Catches a Via without a usable port: 0 turns into 5060, or into 5061 for TLS and DTLS.
   if (port <= 0 || port > 65535)
   {
      port = (type == TLS || type == DTLS) ? 5061 : 5060;
   }
   return port;
}

int Helper::determineFailureMessageEffect(const SipMessage& response)
{
   // The codes named in the switch get a fixed result, even when the response carries Retry-After.
   // The header matters for the remaining codes only: 503 gives 3 with it and 4 without it, and
   // 600 gives 3 or 5.
   const int code = response.header(h_StatusLine).statusCode();
   switch (code)
   {
      case 404:
      case 410:
      case 416:
      case 480:
      case 481:
      case 482:
      case 484:
      case 485:
      case 502:
      case 604:
         return 0;
      case 400:
      case 401:
      case 402:
      case 405:
      case 406:
      case 412:
      case 413:
      case 414:
      case 415:
      case 420:
      case 421:
      case 423:
      case 429:
      case 486:
      case 487:
      case 488:
      case 491:
      case 493:
      case 494:
      case 500:
      case 505:
      case 513:
      case 603:
      case 606:
         return 1;
      case 403:
      case 408:
      case 489:
         return 2;
      case 483:
      case 501:
         return 5;
      default:
         break;
   }
   if (response.exists(h_RetryAfter))
   {
      return 3;
   }
   return code < 600 ? 4 : 5;
}

void Helper::processStrictRoute(SipMessage& request)
{
   if (!request.exists(h_Routes) || request.header(h_Routes).empty())
   {
      return;
   }
   ParserContainer<NameAddr>& routes = request.header(h_Routes);
   // An lr parameter on the first route marks a loose router, which needs no rewriting.
   if (routes.front().uri().exists(p_lr))
   {
      return;
   }
   Uri& requestUri = request.header(h_RequestLine).uri();
   // The order matters. The Request-URI is saved as the last route before it is overwritten, and
   // the first route is copied before it is popped. With URI A and routes B, C the result is URI B
   // and routes C, A.
   routes.push_back(NameAddr(requestUri));
   requestUri = routes.front().uri();
   routes.pop_front();
   request.setForceTarget(requestUri);
}

void Helper::massageRoute(const SipMessage& request, NameAddr& route)
{
   // The route takes the scheme of the first Route entry, or of the Request-URI when no usable
   // entry exists, so a sips request gets a sips route. With another scheme, such as tel, the
   // route keeps its own.
   if (request.exists(h_Routes) && !request.header(h_Routes).empty() &&
       request.header(h_Routes).front().isWellFormed() &&
       isSipScheme(request.header(h_Routes).front().uri().scheme()))
   {
      route.uri().scheme() = request.header(h_Routes).front().uri().scheme();
   }
   else if (request.isRequest() && isSipScheme(request.header(h_RequestLine).uri().scheme()))
   {
      route.uri().scheme() = request.header(h_RequestLine).uri().scheme();
   }
   // Naming the parameter on a modifiable URI is what adds it, so this line is not a leftover
   // read.
   route.uri().param(p_lr);
}

Uri Helper::makeUri(const Data& aor, const Data& scheme)
{
   Data text(scheme);
   text += ":";
   text += aor;
   return Uri(text);
}

Uri Helper::fromAor(const Data& aor, const Data& scheme)
{
   return makeUri(aor, scheme);
}

bool Helper::isClientBehindNAT(const SipMessage& request, bool checkAddressKinds)
{
   const Via& via = request.header(h_Vias).front();
   const bool hasReceived = via.exists(p_received);
   if (!checkAddressKinds || !hasReceived)
   {
      return hasReceived;
   }
   // With the address check on, a received parameter alone is not enough. It must be public while
   // the sent-by is a private IPv4 address or no IPv4 literal at all, as with a host name.
   if (!isPublicIp(via.param(p_received)))
   {
      return false;
   }
   const Data& sentBy = via.sentHost();
   return !DnsUtil::isIpV4Address(sentBy) || isPrivateIp(sentBy);
}

Tuple Helper::getClientPublicAddress(const SipMessage& request)
{
   const ParserContainer<Via>& vias = request.header(h_Vias);
   // Walks from the last Via, which the client itself added, up towards the nearest hop, so the
   // public address closest to the client wins. Within one Via, received is preferred to sent-by.
   for (auto it = vias.end(); it != vias.begin();)
   {
      --it;
      const Via& via = *it;
      Data address;
      if (via.exists(p_received) && isPublicIp(via.param(p_received)))
      {
         address = via.param(p_received);
      }
      else if (DnsUtil::isIpV4Address(via.sentHost()) && !isPrivateIp(via.sentHost()))
      {
         address = via.sentHost();
      }
      else
      {
         continue;
      }
      int port = via.sentPort();
      if (via.exists(p_rport) && via.param(p_rport).hasValue())
      {
         port = via.param(p_rport).port();
      }
      return Tuple(address, port, toTransportType(via.transport()));
   }
   // No Via showed a public address, so the caller gets a default-constructed Tuple and has to
   // recognise it.
   return Tuple();
}

}  // namespace resip
