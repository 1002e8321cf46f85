#include "resip/stack/Transport.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ostream>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ConnectionTerminated.h"
#include "resip/stack/Helper.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/DataStream.h"
#include "rutil/Logger.h"
#include "rutil/ParseException.h"
#include "rutil/Random.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{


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
   Helper::makeResponse(response, request, responseCode,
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
   static const Data& retryAfterPrefix = *new Data("Retry-After: ");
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
   Data raw;
   Helper::makeRawResponse(raw, request, 503, extra);
   return makeSendData(request.getSource(), raw, Data::Empty(), sigcompId);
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
   Data raw;
   Helper::makeRawResponse(raw, request, 100);
   return makeSendData(request.getSource(), raw, Data::Empty(), sigcompId);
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
         // Read through a const view: a Via left as it is stays written as received.
         const Via& top = static_cast<const SipMessage*>(message)->header(h_Vias).front();
         const Tuple sentBy(top.sentHost(), source.getPort(), source.getType());
         if (!(sentBy == source))
         {
            InfoLog(<< "stampRecevied. sentHost: " << sentBy);
            InfoLog(<< "stampRecevied. getSource: " << source);
            message->header(h_Vias).front().param(p_received) = Tuple::inet_ntop(source);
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

namespace
{
bool isSip20(const Data& version)
{
   static const Data& sip20 = *new Data("SIP/2.0");
   return isEqualNoCase(version, sip20);
}

// "SIP/" major "." minor; anything else is no version at all (a malformed start line).
bool isSipVersion(const Data& version)
{
   if (version.size() < 7 || !isEqualNoCase(version.substr(0, 4), Data("SIP/")))
   {
      return false;
   }
   const size_t dot = version.find(".", 4);
   if (dot == Data::npos || dot == 4 || dot + 1 == version.size())
   {
      return false;
   }
   for (size_t i = 4; i < version.size(); ++i)
   {
      if (i != dot && !std::isdigit(static_cast<unsigned char>(version[i])))
      {
         return false;
      }
   }
   return true;
}
}  // namespace

std::atomic<void (*)(const SipMessage&)> Transport::ReceiveHookForTest{nullptr};

void Transport::receiveFailed(const SipMessage* msg, const std::exception& e)
{
   if (msg == nullptr)
   {
      ErrLog(<< "Dropped a message received on " << mTuple << ": " << e.what());
      return;
   }
   ErrLog(<< "Dropped a message from " << msg->getSource() << " on " << mTuple << ": "
          << e.what());
   try
   {
      if (msg->isRequest() && msg->header(h_RequestLine).isWellFormed() &&
          msg->method() != ACK)
      {
         makeFailedResponse(*msg, 500, "Server Internal Error");
      }
   }
   catch (const std::exception& again)
   {
      InfoLog(<< "No 500 for the dropped message: " << again.what());
   }
}

bool Transport::basicCheck(const SipMessage& msg)
{
   if (auto hook = ReceiveHookForTest.load(std::memory_order_relaxed))
   {
      hook(msg);
   }
   if (!msg.isExternal())
   {
      return true;
   }
   try
   {
      // Only SIP/2.0 is spoken: another version is refused before anything else is read.
      if (msg.isRequest() && !msg.empty(h_Vias) && msg.header(h_RequestLine).isWellFormed() &&
          isSipVersion(msg.header(h_RequestLine).getSipVersion()) &&
          !isSip20(msg.header(h_RequestLine).getSipVersion()))
      {
         InfoLog(<< "Unsupported SIP version " << msg.header(h_RequestLine).getSipVersion());
         if (msg.method() != ACK)
         {
            makeFailedResponse(msg, 505, "Version Not Supported");
         }
         return false;
      }
      if (msg.isResponse() && msg.header(h_StatusLine).isWellFormed() &&
          !isSip20(msg.header(h_StatusLine).getSipVersion()))
      {
         InfoLog(<< "Dropping a response of SIP version "
                 << msg.header(h_StatusLine).getSipVersion());
         return false;
      }
      Data reason;
      if (!Helper::validateMessage(msg, &reason))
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
