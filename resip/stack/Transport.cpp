#include "resip/stack/Transport.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ConnectionTerminated.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/DataStream.h"
#include "rutil/Logger.h"
#include "rutil/ParseException.h"
#include "rutil/Random.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

namespace
{

// The phrases of the only codes the transports answer with themselves.
const char* reasonPhrase(int code)
{
   switch (code)
   {
      case 100:
         return "Trying";
      case 400:
         return "Bad Request";
      case 503:
         return "Service Unavailable";
      default:
         return "";
   }
}

// The minimum a received message needs before the transaction layer sees it. Reads only
// what the message has; never throws.
bool validateReceived(const SipMessage& msg, Data& reason)
{
   if (msg.empty(h_To) || msg.empty(h_From) || msg.empty(h_CSeq) || msg.empty(h_CallID) ||
       msg.empty(h_Vias))
   {
      InfoLog(<< "Missing mandatory header fields (To, From, CSeq, Call-Id or Via)");
      InfoLog(<< msg);
      reason = "Missing mandatory header field";
      return false;
   }
   if (!msg.header(h_CSeq).isWellFormed())
   {
      InfoLog(<< "Malformed CSeq header");
      reason = "Malformed CSeq header";
      return false;
   }
   if (!msg.header(h_Vias).front().isWellFormed())
   {
      InfoLog(<< "Malformed topmost Via header");
      reason = "Malformed topmost Via header";
      return false;
   }
   if (msg.isResponse() && !msg.header(h_StatusLine).isWellFormed())
   {
      InfoLog(<< "Malformed status line");
      reason = "Malformed status line";
      return false;
   }
   if (msg.isRequest())
   {
      const RequestLine& line = msg.header(h_RequestLine);
      if (!line.isWellFormed())
      {
         InfoLog(<< "Illegal request line");
         reason = "Malformed Request Line";
         return false;
      }
      const CSeqCategory& cseq = msg.header(h_CSeq);
      if (line.method() != cseq.method() ||
          (line.method() == UNKNOWN && line.unknownMethodName() != cseq.unknownMethodName()))
      {
         InfoLog(<< "Method mismatch btw Request Line and CSeq");
         reason = "Method mismatch btw Request Line and CSeq";
         return false;
      }
   }
   return true;
}

// A response to request with its Via, From, To, Call-ID and CSeq (RFC 3261 8.2.6.2).
void buildResponse(SipMessage& response, const SipMessage& request, int code, const Data& reason)
{
   InfoLog(<< "Helper::makeResponse(" << Message::Brief(request) << " code=" << code
           << " reason=" << reason);
   StatusLine& status = response.header(h_StatusLine);
   status.statusCode() = code;
   response.header(h_From) = request.header(h_From);
   response.header(h_To) = request.header(h_To);
   response.header(h_CallID) = request.header(h_CallID);
   response.header(h_CSeq) = request.header(h_CSeq);
   response.header(h_Vias) = request.header(h_Vias);
   if (code > 100 && response.header(h_To).isWellFormed() &&
       !response.header(h_To).exists(p_tag) && request.header(h_CSeq).method() != CANCEL)
   {
      response.header(h_To).param(p_tag) = Random::getCryptoRandomHex(4);
   }
   status.reason() = reason.empty() ? Data(reasonPhrase(code)) : reason;
}

// The raw text of a stateless response: status line, the request's Via, To, From,
// Call-ID and CSeq lines as received, the extra lines and an empty body.
Data rawResponse(const SipMessage& request, int code, const Data& extraHeaders)
{
   Data raw;
   raw.reserve(256);
   {
      DataStream strm(raw);
      strm << "SIP/2.0 " << code << ' ' << reasonPhrase(code) << "\r\n";
      for (Headers::Type type :
           {Headers::Via, Headers::To, Headers::From, Headers::CallID, Headers::CSeq})
      {
         request.encodeSingleHeader(type, strm);
      }
      strm << extraHeaders << "Content-Length: 0\r\n\r\n";
      strm.flush();
   }
   return raw;
}

}  // namespace

Transport::Transport(Fifo<TransactionMessage>& rxFifo, const GenericIPAddress& address,
                     const Data& tlsDomain, AfterSocketCreationFuncPtr socketFunc,
                     Compression& compression)
   : mTuple(address, UNKNOWN_TRANSPORT, Data::Empty()),
     mStateMachineFifo(rxFifo, 8),
     mTlsDomain(tlsDomain),
     mSocketFunc(socketFunc),
     mCompression(compression),
     mTransportFlags(0)
{
   mHostAddress = Tuple::inet_ntop(mTuple);
}

Transport::Transport(Fifo<TransactionMessage>& rxFifo, int port, IpVersion version,
                     const Data& hostAddress, const Data& tlsDomain,
                     AfterSocketCreationFuncPtr socketFunc, Compression& compression,
                     unsigned transportFlags)
   : mHostAddress(hostAddress),
     mTuple(hostAddress, port, version, UNKNOWN_TRANSPORT, Data::Empty()),
     mStateMachineFifo(rxFifo, 8),
     mTlsDomain(tlsDomain),
     mSocketFunc(socketFunc),
     mCompression(compression),
     mTransportFlags(transportFlags)
{
}

Transport::~Transport() = default;

void Transport::pushRxMsgUp(TransactionMessage* msg)
{
   mStateMachineFifo.add(msg);
}

bool Transport::setRouteAddress(const NameAddr& address)
{
   mRouteAddress = address;
   mHasRouteAddress = true;
   return true;
}

void Transport::fail(const Data& transactionId, TransportFailure::FailureReason reason,
                     int subCode)
{
   if (!transactionId.empty())
   {
      mStateMachineFifo.add(new TransportFailure(transactionId, reason, subCode));
   }
}

void Transport::flowTerminated(const Tuple& flow, int subCode)
{
   mStateMachineFifo.add(new ConnectionTerminated(flow, subCode));
}

void Transport::keepAlivePong(const Tuple& flow)
{
   mStateMachineFifo.add(new KeepAlivePong(flow));
}

std::unique_ptr<SendData> Transport::makeSendData(const Tuple& dest, const Data& data,
                                                  const Data& tid, const Data& sigcompId)
{
   return std::make_unique<SendData>(dest, data, tid, sigcompId);
}

void Transport::makeFailedResponse(const SipMessage& request, int responseCode,
                                   const char* reason)
{
   if (request.isResponse())
   {
      return;
   }
   SipMessage response;
   buildResponse(response, request, responseCode,
                 reason != nullptr ? Data(reason) : Data("Original request had no Vias"));
   Data encoded;
   {
      DataStream strm(encoded);
      response.encode(strm);
      strm.flush();
   }
   InfoLog(<< "Sending response directly to " << request.getSource() << " : "
           << Message::Brief(response));
   Data sigcompId;
   setRemoteSigcompId(const_cast<SipMessage&>(request), sigcompId);
   send(makeSendData(request.getSource(), encoded, Data::Empty(), sigcompId));
}

std::unique_ptr<SendData> Transport::make503(SipMessage& request, unsigned short retryAfterSeconds)
{
   static const Data retryAfterPrefix("Retry-After: ");
   if (request.isResponse() || !request.isRequest())
   {
      return nullptr;
   }
   try
   {
      const MethodTypes method = request.header(h_RequestLine).method();
      if (method == ACK)
      {
         return nullptr;
      }
   }
   catch (const BaseException&)
   {
      return nullptr;
   }
   Data extra(retryAfterPrefix);
   extra += Data(static_cast<unsigned int>(retryAfterSeconds));
   extra += "\r\n";
   Data sigcompId;
   setRemoteSigcompId(request, sigcompId);
   return makeSendData(request.getSource(), rawResponse(request, 503, extra), Data::Empty(),
                       sigcompId);
}

std::unique_ptr<SendData> Transport::make100(SipMessage& request)
{
   if (request.isResponse() || !request.isRequest())
   {
      return nullptr;
   }
   try
   {
      if (request.header(h_RequestLine).method() == ACK)
      {
         return nullptr;
      }
   }
   catch (const BaseException&)
   {
      return nullptr;
   }
   Data sigcompId;
   setRemoteSigcompId(request, sigcompId);
   return makeSendData(request.getSource(), rawResponse(request, 100, Data::Empty()),
                       Data::Empty(), sigcompId);
}

void Transport::setRemoteSigcompId(SipMessage& msg, Data& id)
{
   if (!mCompression.isEnabled())
   {
      return;
   }
   try
   {
      const Via& top = msg.header(h_Vias).front();
      if (top.exists(p_comp) && top.param(p_comp) == "sigcomp")
      {
         id = top.exists(p_sigcompId) ? top.param(p_sigcompId) : top.sentHost();
      }
   }
   catch (const BaseException&)
   {
   }
}

void Transport::stampReceived(SipMessage* message)
{
   const Tuple& source = message->getSource();
   if (message->isRequest() && !message->empty(h_Vias))
   {
      try
      {
         Via& top = message->header(h_Vias).front();
         const Tuple sentBy(top.sentHost(), source.getPort(), source.getType());
         if (!(sentBy == source))
         {
            InfoLog(<< "stampRecevied. sentHost: " << sentBy);
            InfoLog(<< "stampRecevied. getSource: " << source);
            top.param(p_received) = Tuple::inet_ntop(source);
         }
      }
      catch (const BaseException& e)
      {
         InfoLog(<< "Cannot stamp received on " << Message::Brief(*message) << ": " << e);
      }
   }
   InfoLog(<< "incoming from: " << source);
   InfoLog(<< "\n\n" << Message::Brief(*message));
}

bool Transport::basicCheck(const SipMessage& msg)
{
   if (!msg.isExternal())
   {
      return true;
   }
   try
   {
      Data reason;
      if (!validateReceived(msg, reason))
      {
         InfoLog(<< "Message Failed basicCheck :" << Message::Brief(msg));
         if (msg.isRequest() && msg.method() != ACK)
         {
            makeFailedResponse(msg, 400, reason.c_str());
         }
         return false;
      }
      if (mShuttingDown && msg.isRequest() && msg.method() != ACK)
      {
         InfoLog(<< "Server has been shutdown, reject message with 503");
         makeFailedResponse(msg, 503, "Server has been shutdown");
         return false;
      }
   }
   catch (const BaseException& e)
   {
      InfoLog(<< "Cannot make failure response to badly constructed message: " << e);
      return false;
   }
   return true;
}

void Transport::callSocketFunc(int socket)
{
   if (mSocketFunc != nullptr)
   {
      mSocketFunc(socket, transport(), __FILE__, __LINE__);
   }
}

void Transport::error(int e)
{
   switch (e)
   {
      case EAGAIN:
         break;
      case EINTR:
         InfoLog(<< "The call was interrupted by a signal before any data was read : "
                 << std::strerror(e));
         break;
      case EIO:
         InfoLog(<< "I/O error : " << std::strerror(e));
         break;
      case EBADF:
         InfoLog(<< "fd is not a valid file descriptor or is not open for reading : "
                 << std::strerror(e));
         break;
      case EFAULT:
         InfoLog(<< "buf is outside your accessible address space : " << std::strerror(e));
         break;
      case EINVAL:
         InfoLog(<< "fd is attached to an object which is unsuitable for reading : "
                 << std::strerror(e));
         break;
      default:
         InfoLog(<< "Some other error (" << e << "): " << std::strerror(e));
         break;
   }
}

bool Transport::operator==(const Transport& rhs) const
{
   return mTuple.ipVersion() == rhs.mTuple.ipVersion() && port() == rhs.port() &&
          mTuple.length() == rhs.mTuple.length() &&
          std::memcmp(&mTuple.getSockaddr(), &rhs.mTuple.getSockaddr(), mTuple.length()) == 0 &&
          mKey == rhs.mKey;
}

std::ostream& operator<<(std::ostream& strm, const Transport& transport)
{
   strm << "Transport: " << transport.getTuple();
   if (!transport.hostAddress().empty())
   {
      strm << " on " << transport.hostAddress();
   }
   return strm << " mKey: " << transport.getKey();
}

// The transports' reports.

std::ostream& TransportFailure::encode(std::ostream& strm) const
{
   return encodeBrief(strm);
}

std::ostream& TransportFailure::encodeBrief(std::ostream& strm) const
{
   return strm << "TransportFailure: " << mTransactionId;
}

std::ostream& ConnectionTerminated::encodeBrief(std::ostream& strm) const
{
   return strm << "ConnectionTerminated " << mFlow;
}

std::ostream& KeepAlivePong::encodeBrief(std::ostream& strm) const
{
   return strm << "KeepAlivePong " << mFlow;
}

}  // namespace resip
