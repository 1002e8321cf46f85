#include "resip/stack/Helper.h"

#include <memory>
#include <utility>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/DataStream.h"
#include "rutil/DnsUtil.h"
#include "rutil/Logger.h"
#include "rutil/Random.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP

namespace resip
{

const int Helper::tagSize = 4;
std::string Helper::serverHeaderValue;

namespace
{

const char* const BranchCookie = "z9hG4bK";

struct ReasonEntry
{
   int code;
   const char* reason;
};

// The phrases written on responses this stack makes; 708 to 710 are local codes for
// client transactions that ended without an answer.
constexpr ReasonEntry ReasonTable[] = {
   {100, "Trying"},
   {180, "Ringing"},
   {181, "Call Is Being Forwarded"},
   {182, "Queued"},
   {183, "Session Progress"},
   {200, "OK"},
   {202, "Accepted"},
   {300, "Multiple Choices"},
   {301, "Moved Permanently"},
   {302, "Moved Temporarily"},
   {305, "Use Proxy"},
   {380, "Alternative Service"},
   {400, "Bad Request"},
   {401, "Unauthorized"},
   {402, "Payment Required"},
   {403, "Forbidden"},
   {404, "Not Found"},
   {405, "Method Not Allowed"},
   {406, "Not Acceptable"},
   {407, "Proxy Authentication Required"},
   {408, "Request Timeout"},
   {410, "Gone"},
   {412, "Precondition Failed"},
   {413, "Request Entity Too Large"},
   {414, "Request-URI Too Long"},
   {415, "Unsupported Media Type"},
   {416, "Unsupported URI Scheme"},
   {420, "Bad Extension"},
   {421, "Extension Required"},
   {422, "Session Interval Too Small"},
   {423, "Interval Too Brief"},
   {430, "Flow failed"},
   {439, "First Hop Lacks Outbound Support"},
   {480, "Temporarily Unavailable"},
   {481, "Call/Transaction Does Not Exist"},
   {482, "Loop Detected"},
   {483, "Too Many Hops"},
   {484, "Address Incomplete"},
   {485, "Ambiguous"},
   {486, "Busy Here"},
   {487, "Request Terminated"},
   {488, "Not Acceptable Here"},
   {489, "Event Package Not Supported"},
   {491, "Request Pending"},
   {493, "Undecipherable"},
   {500, "Server Internal Error"},
   {501, "Not Implemented"},
   {502, "Bad Gateway"},
   {503, "Service Unavailable"},
   {504, "Server Time-out"},
   {505, "Version Not Supported"},
   {513, "Message Too Large"},
   {600, "Busy Everywhere"},
   {603, "Decline"},
   {604, "Does Not Exist Anywhere"},
   {606, "Not Acceptable"},
   {708, "TimerF Timeout"},
   {709, "TimerB Timeout"},
   {710, "Timer CleanUp"},
};

// The common frame of every request made here.
SipMessage* makeRequestFrame(MethodTypes method, const Uri& requestUri, const NameAddr& to,
                             const NameAddr& from, const NameAddr& contact)
{
   std::unique_ptr<SipMessage> request(new SipMessage());
   RequestLine& line = request->header(h_RequestLine);
   line = RequestLine(method, Data("SIP/2.0"));
   line.uri() = requestUri;
   request->header(h_To) = to;
   request->header(h_MaxForwards).value() = 70;
   request->header(h_CSeq).method() = method;
   request->header(h_CSeq).sequence() = 1;
   request->header(h_From) = from;
   request->header(h_From).param(p_tag) = Helper::computeTag(Helper::tagSize);
   request->header(h_Contacts).push_back(contact);
   request->header(h_CallID).value() = Helper::computeCallId();
   request->header(h_Vias).push_back(Via());
   return request.release();
}

// Scheme, host and port of a registrar's URI.
Uri registrarUri(const Uri& to)
{
   Uri uri;
   uri.scheme() = to.scheme();
   uri.host() = to.host();
   uri.port() = to.port();
   return uri;
}

}  // namespace

// Generators.

Data Helper::computeTag(int numBytes)
{
   return numBytes > 0 ? Random::getCryptoRandomHex(static_cast<size_t>(numBytes)) : Data();
}

Data Helper::computeCallId()
{
   Data hostAndSalt(DnsUtil::getLocalHostName());
   hostAndSalt += Random::getCryptoRandomHex(16);
   return hostAndSalt.md5(Data::BINARY).base64encode(true);
}

Data Helper::computeUniqueBranch()
{
   Data branch(BranchCookie);
   branch += Random::getCryptoRandomHex(4);
   branch += "C1";
   branch += Random::getCryptoRandomHex(2);
   return branch;
}

int Helper::jitterValue(int input, int lowerPercentage, int upperPercentage, int minimum)
{
   if (input < minimum || (lowerPercentage == 100 && upperPercentage == 100))
   {
      return input;
   }
   const int span = upperPercentage - lowerPercentage;
   if (span <= 0)
   {
      // Outside the contract; no jitter rather than a division by zero.
      return input;
   }
   const int r = Random::getRandom() % span;
   return static_cast<int>(static_cast<long long>(input) * (lowerPercentage + r) / 100);
}

void Helper::integer2hex(char* out, unsigned int value, bool leadingZeros)
{
   static const char digits[] = "0123456789abcdef";
   bool started = leadingZeros;
   for (int shift = 28; shift >= 0; shift -= 4)
   {
      const unsigned int nibble = (value >> shift) & 0xf;
      if (nibble != 0)
      {
         started = true;
      }
      if (started)
      {
         *out++ = digits[nibble];
      }
   }
}

unsigned int Helper::hex2integer(const char* text)
{
   unsigned int value = 0;
   for (int i = 0; i < 8 && text[i] != '\0'; ++i)
   {
      const char c = text[i];
      unsigned int digit;
      if (c >= '0' && c <= '9')
      {
         digit = static_cast<unsigned int>(c - '0');
      }
      else if (c >= 'a' && c <= 'f')
      {
         digit = static_cast<unsigned int>(c - 'a' + 10);
      }
      else if (c >= 'A' && c <= 'F')
      {
         digit = static_cast<unsigned int>(c - 'A' + 10);
      }
      else
      {
         break;
      }
      value = (value << 4) | digit;
   }
   return value;
}

// Requests.

SipMessage* Helper::makeRequest(const NameAddr& target, const NameAddr& from,
                                const NameAddr& contact, MethodTypes method)
{
   return makeRequestFrame(method, target.uri(), target, from, contact);
}

SipMessage* Helper::makeRequest(const NameAddr& target, const NameAddr& from,
                                MethodTypes method)
{
   return makeRequest(target, from, NameAddr(), method);
}

SipMessage* Helper::makeInvite(const NameAddr& target, const NameAddr& from,
                               const NameAddr& contact)
{
   return makeRequest(target, from, contact, INVITE);
}

SipMessage* Helper::makeInvite(const NameAddr& target, const NameAddr& from)
{
   return makeRequest(target, from, INVITE);
}

SipMessage* Helper::makeSubscribe(const NameAddr& target, const NameAddr& from,
                                  const NameAddr& contact)
{
   return makeRequest(target, from, contact, SUBSCRIBE);
}

SipMessage* Helper::makeSubscribe(const NameAddr& target, const NameAddr& from)
{
   return makeRequest(target, from, SUBSCRIBE);
}

SipMessage* Helper::makePublish(const NameAddr& target, const NameAddr& from,
                                const NameAddr& contact)
{
   return makeRequest(target, from, contact, PUBLISH);
}

SipMessage* Helper::makePublish(const NameAddr& target, const NameAddr& from)
{
   return makeRequest(target, from, PUBLISH);
}

SipMessage* Helper::makeMessage(const NameAddr& target, const NameAddr& from,
                                const NameAddr& contact)
{
   return makeRequest(target, from, contact, MESSAGE);
}

SipMessage* Helper::makeMessage(const NameAddr& target, const NameAddr& from)
{
   return makeRequest(target, from, MESSAGE);
}

SipMessage* Helper::makeRegister(const NameAddr& to, const NameAddr& from,
                                 const NameAddr& contact)
{
   Uri uri = registrarUri(to.uri());
   if (to.uri().exists(p_transport))
   {
      uri.param(p_transport) = to.uri().param(p_transport);
   }
   return makeRequestFrame(REGISTER, uri, to, from, contact);
}

SipMessage* Helper::makeRegister(const NameAddr& to, const NameAddr& from)
{
   return makeRegister(to, from, NameAddr());
}

SipMessage* Helper::makeRegister(const NameAddr& to, const Data& transport,
                                 const NameAddr& contact)
{
   Uri uri = registrarUri(to.uri());
   if (!transport.empty())
   {
      uri.param(p_transport) = transport;
   }
   return makeRequestFrame(REGISTER, uri, to, to, contact);
}

SipMessage* Helper::makeRegister(const NameAddr& to, const Data& transport)
{
   return makeRegister(to, transport, NameAddr());
}

// Responses.

namespace
{

// The request's value of a single-value header copied whole into the response, rather than
// an empty value of the response's made first and then assigned over. Throws what reading
// the request's header throws when it is absent.
template <class Header>
void copyHeader(SipMessage& response, const SipMessage& request, const Header& header)
{
   (void)request.header(header);
   response.setRawHeader(request.getRawHeader(header.getTypeNum()), header.getTypeNum());
}

// Both forms of makeResponse; with myContact the response's Contact is that one alone,
// whatever the code.
void fillResponse(SipMessage& response, const SipMessage& request, int responseCode,
                  const NameAddr* myContact, const Data& reason, const Data& hostname,
                  const Data& warning)
{
   InfoLog(<< "Helper::makeResponse(" << Message::Brief(request) << " code=" << responseCode
           << " reason=" << reason);

   response.header(h_StatusLine).statusCode() = responseCode;
   copyHeader(response, request, h_From);
   copyHeader(response, request, h_To);
   copyHeader(response, request, h_CallID);
   copyHeader(response, request, h_CSeq);
   response.header(h_Vias) = request.header(h_Vias);

   if (responseCode != 100 && !response.exists(h_Server) && !Helper::serverHeaderValue.empty())
   {
      response.header(h_Server).value() = Data(Helper::serverHeaderValue);
   }

   if (!warning.empty())
   {
      WarningCategory w;
      w.code() = 399;
      w.hostname() = hostname;
      w.text() = warning;
      response.header(h_Warnings).push_back(w);
   }

   const bool toCancel = response.header(h_CSeq).method() == CANCEL;
   if (responseCode > 100 && response.header(h_To).isWellFormed() &&
       !response.header(h_To).exists(p_tag) && !toCancel)
   {
      response.header(h_To).param(p_tag) = Helper::computeTag(Helper::tagSize);
   }

   response.setRFC2543TransactionId(request.getRFC2543TransactionId());

   if (responseCode >= 180 && responseCode <= 299 && request.exists(h_RecordRoutes))
   {
      response.header(h_RecordRoutes) = request.header(h_RecordRoutes);
   }

   if (myContact != nullptr)
   {
      ParserContainer<NameAddr>& contacts = response.header(h_Contacts);
      contacts.clear();
      contacts.push_back(*myContact);
   }
   else if (responseCode >= 200 && responseCode <= 299 && !response.exists(h_Contacts) &&
            !toCancel)
   {
      response.header(h_Contacts).push_back(NameAddr());
   }

   // A response made for a received request is for sending; one made for a request of
   // ours stands for what the peer would have sent. The message only lets us mark the
   // latter: a fresh response already reads as not received.
   if (!request.isExternal())
   {
      response.setFromExternal();
   }

   if (!reason.empty())
   {
      response.header(h_StatusLine).reason() = reason;
   }
   else
   {
      Helper::getResponseCodeReason(responseCode, response.header(h_StatusLine).reason());
   }
}

}  // namespace

void Helper::makeResponse(SipMessage& response, const SipMessage& request, int responseCode,
                          const Data& reason, const Data& hostname, const Data& warning)
{
   fillResponse(response, request, responseCode, nullptr, reason, hostname, warning);
}

void Helper::makeResponse(SipMessage& response, const SipMessage& request, int responseCode,
                          const NameAddr& myContact, const Data& reason, const Data& hostname,
                          const Data& warning)
{
   fillResponse(response, request, responseCode, &myContact, reason, hostname, warning);
}

SipMessage* Helper::makeResponse(const SipMessage& request, int responseCode, const Data& reason,
                                 const Data& hostname, const Data& warning)
{
   std::unique_ptr<SipMessage> response(new SipMessage());
   makeResponse(*response, request, responseCode, reason, hostname, warning);
   return response.release();
}

SipMessage* Helper::makeResponse(const SipMessage& request, int responseCode,
                                 const NameAddr& myContact, const Data& reason,
                                 const Data& hostname, const Data& warning)
{
   std::unique_ptr<SipMessage> response(new SipMessage());
   makeResponse(*response, request, responseCode, myContact, reason, hostname, warning);
   return response.release();
}

SipMessage* Helper::make405(const SipMessage& request, const int* allowedMethods, int len)
{
   std::unique_ptr<SipMessage> response(makeResponse(request, 405));
   if (len < 0)
   {
      for (int m = ACK; m <= UPDATE; ++m)
      {
         response->header(h_Allows).push_back(Token(getMethodName(static_cast<MethodTypes>(m))));
      }
   }
   else if (len > 0 && allowedMethods != nullptr)
   {
      for (int i = 0; i < len; ++i)
      {
         response->header(h_Allows).push_back(
            Token(getMethodName(static_cast<MethodTypes>(allowedMethods[i]))));
      }
   }
   return response.release();
}

void Helper::makeRawResponse(Data& raw, const SipMessage& request, int responseCode,
                             const Data& additionalHeaders, const Data& body)
{
   raw.reserve(256);
   {
      DataStream str(raw);
      Data reason;
      getResponseCodeReason(responseCode, reason);
      str << "SIP/2.0 " << responseCode << " " << reason << "\r\n";
      for (Headers::Type type :
           {Headers::Via, Headers::To, Headers::From, Headers::CallID, Headers::CSeq})
      {
         request.encodeSingleHeader(type, str);
      }
      str << additionalHeaders;
      str << "Content-Length: " << body.size() << "\r\n\r\n";
      // The length written above counts these octets, so they go out with it.
      str << body;
   }
}

void Helper::getResponseCodeReason(int responseCode, Data& reason)
{
   for (const ReasonEntry& entry : ReasonTable)
   {
      if (entry.code == responseCode)
      {
         reason = entry.reason;
         return;
      }
   }
}

void Helper::setServerHeaderValue(std::string value)
{
   serverHeaderValue = std::move(value);
}

SipMessage* Helper::makeCancel(const SipMessage& request)
{
   std::unique_ptr<SipMessage> cancel(new SipMessage());
   const RequestLine& line = request.header(h_RequestLine);
   RequestLine& cancelLine = cancel->header(h_RequestLine);
   cancelLine = RequestLine(CANCEL, line.getSipVersion());
   cancelLine.uri() = line.uri();
   cancel->header(h_MaxForwards).value() = 70;
   cancel->header(h_To) = request.header(h_To);
   cancel->header(h_From) = request.header(h_From);
   cancel->header(h_CallID) = request.header(h_CallID);
   if (request.exists(h_ProxyAuthorizations))
   {
      cancel->header(h_ProxyAuthorizations) = request.header(h_ProxyAuthorizations);
   }
   if (request.exists(h_Authorizations))
   {
      cancel->header(h_Authorizations) = request.header(h_Authorizations);
   }
   if (request.exists(h_Routes))
   {
      cancel->header(h_Routes) = request.header(h_Routes);
   }
   cancel->header(h_CSeq) = request.header(h_CSeq);
   cancel->header(h_CSeq).method() = CANCEL;
   cancel->header(h_Vias).push_back(request.header(h_Vias).front());
   return cancel.release();
}

SipMessage* Helper::makeFailureAck(const SipMessage& request, const SipMessage& response)
{
   std::unique_ptr<SipMessage> ack(new SipMessage());
   const RequestLine& line = request.header(h_RequestLine);
   RequestLine& ackLine = ack->header(h_RequestLine);
   ackLine = RequestLine(ACK, line.getSipVersion());
   ackLine.uri() = line.uri();
   ack->header(h_MaxForwards).value() = 70;
   ack->header(h_CallID) = request.header(h_CallID);
   ack->header(h_From) = request.header(h_From);
   ack->header(h_To) = response.header(h_To);
   ack->header(h_Vias).push_back(request.header(h_Vias).front());
   ack->header(h_CSeq) = request.header(h_CSeq);
   ack->header(h_CSeq).method() = ACK;
   if (request.exists(h_Routes))
   {
      ack->header(h_Routes) = request.header(h_Routes);
   }
   if (request.hasForceTarget())
   {
      ack->setForceTarget(request.getForceTarget());
   }
   ack->setInterfaceName(request.getInterfaceName());
   ack->setClientPort(request.getClientPort());
   return ack.release();
}

}  // namespace resip
