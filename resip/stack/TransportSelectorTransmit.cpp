// The sending half of the transport selector: transport and source choice, completion of
// the message's own addressing headers, encoding and hand-over to the transport.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/DateCategory.h"
#include "resip/stack/DnsResult.h"
#include "resip/stack/InternalTransport.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/RequestLine.h"
#include "resip/stack/Security.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/TcpBaseTransport.h"
#include "resip/stack/TransportFailure.h"
#include "resip/stack/TransportSelector.h"
#include "resip/stack/ValueHeaders.h"
#include "resip/stack/Via.h"
#include "rutil/BaseException.h"
#include "rutil/DataStream.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

namespace
{

bool
hasVia(const SipMessage& msg)
{
   return msg.exists(h_Vias) && !msg.header(h_Vias).empty();
}

Data
sourceAddress(const Tuple& source)
{
   return Tuple::inet_ntop(source);
}

// Reaching a header through its non-const accessors marks it written from its fields from
// then on. For a header already written so that changes nothing: such a header is read
// through a const view, which leaves the text the sender's thread kept with the message in
// place. Any other is reached as ever (which drops the kept text).
bool
writtenFromFields(const LazyParser& header)
{
   return header.isWrittenFromFields();
}

}  // namespace

void
TransportSelector::failed(const Data& tid, TransportFailure::FailureReason reason,
                          const Tuple& target)
{
   InfoLog(<< "tid=" << tid << " failed to find a transport to " << target);
   mStateMacFifo.add(new TransportFailure(tid, reason, 0));
}

int
TransportSelector::routeSocket(IpVersion version)
{
   int& fd = version == V6 ? mSocket6 : mSocket;
   if (fd < 0) fd = InternalTransport::socket(UDP, version);
   return fd;
}

Transport*
TransportSelector::findTransportByVia(SipMessage* msg, const Tuple& target, Tuple& source)
{
   if (!hasVia(*msg)) return nullptr;
   // Read through a const view: reading must not mark the Via changed, which would have it
   // written from its fields instead of as received.
   const Via& via = static_cast<const SipMessage*>(msg)->header(h_Vias).front();
   if (Log::isLogging(Log::Info, RESIPROCATE_SUBSYSTEM))
   {
      Data viaText;
      {
         DataStream ds(viaText);
         via.encode(ds);
      }
      InfoLog(<< "Via=" << viaText);
      InfoLog(<< "Target=" << target);
   }
   if (via.sentHost().empty() && via.transport().empty()) return nullptr;

   const TransportType type =
      via.transport().empty() ? target.getType() : Tuple::toTransport(via.transport());
   source = Tuple(via.sentHost(), via.sentPort(), target.ipVersion(), type);
   if (source.getType() == UDP && msg->getClientPort() != 0)
   {
      source.setPort(msg->getClientPort());
   }
   if (msg->isResponse() && source.getType() == TCP && msg->exists(h_Contacts) &&
       !msg->header(h_Contacts).empty())
   {
      const SipMessage& view = *msg;
      const NameAddr& contact = view.header(h_Contacts).front();
      const int contactPort = writtenFromFields(contact)
                                 ? contact.uri().port()
                                 : msg->header(h_Contacts).front().uri().port();
      if (contactPort != 0) source.setPort(contactPort);
   }
   if (target.mFlowKey != 0 && (source.getPort() == 0 || source.isAnyInterface()))
   {
      WarningLog(<< "Sending request with incomplete Via header and FlowKey."
                 << " This code no smart enough to pick the correct Transport."
                 << " Via=" << via.sentHost() << ":" << via.sentPort());
   }
   if (source.isAnyInterface())
   {
      WarningLog(<< "Do not clear host");
   }
   Transport* transport = findTransportBySource(source, msg);
   if (transport && source.getPort() == 0) source.setPort(transport->port());
   return transport;
}

Tuple
TransportSelector::determineSourceInterface(SipMessage* msg, const Tuple& target)
{
   Tuple result(target);
   const int fd = routeSocket(target.ipVersion());
   if (fd < 0)
   {
      const int e = errno;
      Transport::error(e);
      InfoLog(<< "Unable to route to " << target << " : [" << e << "] " << strerror(e));
      throw Transport::Exception("Can't find source address for Via", __FILE__, __LINE__);
   }
   if (::connect(fd, &target.getSockaddr(), target.length()) != 0)
   {
      const int e = errno;
      Transport::error(e);
      InfoLog(<< "Unable to route to " << target << " : [" << e << "] " << strerror(e));
      throw Transport::Exception("Can't find source address for Via", __FILE__, __LINE__);
   }
   socklen_t len = result.length();
   if (::getsockname(fd, &result.getMutableSockaddr(), &len) != 0)
   {
      const int e = errno;
      Transport::error(e);
      InfoLog(<< "Can't determine name of socket " << target << " : " << strerror(e));
      throw Transport::Exception("Can't find source address for Via", __FILE__, __LINE__);
   }
   if (target.isV4())
   {
      if (result.isAnyInterface())
      {
         InfoLog(<< "Connected UDP failed to determine source address, use first address "
                    "instaed.");
         result = getFirstInterface(true, target.getType());
      }
   }
   else if (result.isAnyInterface())
   {
      result = getFirstInterface(false, target.getType());
   }

   const sockaddr* unspec = target.isV4() ? reinterpret_cast<const sockaddr*>(&mUnspecified)
                                          : reinterpret_cast<const sockaddr*>(&mUnspecified6);
   const socklen_t unspecLen =
      target.isV4() ? sizeof(mUnspecified) : sizeof(mUnspecified6);
   if (::connect(fd, unspec, unspecLen) != 0)
   {
      const int e = errno;
      if (e != EAFNOSUPPORT && e != EADDRNOTAVAIL)
      {
         ErrLog(<< "Can't disconnect socket :  " << strerror(e));
         Transport::error(e);
         throw Transport::Exception("Can't disconnect socket", __FILE__, __LINE__);
      }
   }

   Data sentHost;
   int sentPort = 0;
   if (hasVia(*msg))
   {
      sentHost = msg->header(h_Vias).front().sentHost();
      sentPort = msg->header(h_Vias).front().sentPort();
   }
   result.setPort(msg->isRequest() ? sentPort : 0);
   InfoLog(<< "Looked up source for destination: " << target << " -> " << result
           << " sent-by=" << sentHost << " sent-port=" << sentPort);
   return result;
}

Tuple
TransportSelector::getFirstInterface(bool isV4, TransportType type)
{
   char hostname[256] = {};
   if (::gethostname(hostname, sizeof(hostname) - 1) != 0)
   {
      const int e = errno;
      Transport::error(e);
      InfoLog(<< "Can't query local hostname : [" << e << "] " << strerror(e));
      throw Transport::Exception("Can't query local hostname", __FILE__, __LINE__);
   }
   InfoLog(<< "Local hostname is [" << hostname << "]");

   addrinfo hints{};
   hints.ai_flags = AI_PASSIVE;
   hints.ai_family = isV4 ? AF_INET : AF_INET6;
   hints.ai_socktype =
      (type == UDP || type == SCTP || type == DCCP || type == DTLS) ? SOCK_DGRAM : SOCK_STREAM;
   addrinfo* results = nullptr;
   const int rc = ::getaddrinfo(hostname, nullptr, &hints, &results);
   if (rc != 0 || results == nullptr)
   {
      Transport::error(rc);
      InfoLog(<< "Can't resolve " << hostname << "'s address : [" << rc << "] "
              << gai_strerror(rc));
      if (results) ::freeaddrinfo(results);
      throw Transport::Exception("Can't resolve hostname", __FILE__, __LINE__);
   }
   Tuple source(*results->ai_addr, type);
   InfoLog(<< "Local address is " << source);
   for (addrinfo* more = results->ai_next; more; more = more->ai_next)
   {
      InfoLog(<< "Additional address " << Tuple(*more->ai_addr, type));
   }
   ::freeaddrinfo(results);
   return source;
}

bool
TransportSelector::transmit(SipMessage* msg, Tuple& target, SendData* sendDataOut,
                            Tuple* receivedFrom)
{
   target.mInterface = msg->getInterfaceName();
   target.mNetId = msg->getNetworkId();
   target.mTcpMss = msg->getTcpMss();
   InfoLog(<< "transmit Target=" << target);

   if (msg->getOutboundDecorated()) msg->rollbackOutboundDecorators();
   Tuple source;
   const Data compartmentId;
   // A message without a Via has no transaction id; its failure is posted without one.
   Data tid;
   try
   {
      tid = msg->getTransactionId();
   }
   catch (BaseException&)
   {
   }

   try
   {
      // Reads that must not mark a header changed (see writtenFromFields).
      const SipMessage& view = *msg;
      Transport* transport = nullptr;
      if (msg->isRequest())
      {
         target.cport = msg->getClientPort();
         transport = findTransportByVia(msg, target, source);
         if (!transport)
         {
            transport = findTransportByDest(target);
            if (transport)
            {
               source = transport->getTuple();
            }
            else if (target.mFlowKey != 0 && target.mExistingConnectionOnly)
            {
               target.transportKey = 0;
               failed(tid, TransportFailure::FailureGeneric, target);
               return false;
            }
            else
            {
               source = determineSourceInterface(msg, target);
               transport = findTransportBySource(source, msg);
               if (!transport)
               {
                  target.transportKey = 0;
                  failed(tid, TransportFailure::FailureNoTransport, target);
                  return false;
               }
               if (source.getPort() == 0) source.setPort(transport->port());
            }
         }
         if (source.isAnyInterface() && source.getPort() == 0)
         {
            source.setPort(transport->port());
         }

         target.transportKey = transport->getKey();
         if (hasVia(*msg))
         {
            const Via& seen = view.header(h_Vias).front();
            if (!writtenFromFields(seen) || seen.exists(p_maddr) || seen.transport().empty() ||
                seen.sentHost().empty() || seen.sentPort() == 0)
            {
               msg->changeHeader(Headers::Via, [msg, &source]() {
                  Via& via = msg->header(h_Vias).front();
                  via.remove(p_maddr);
                  if (via.transport().empty()) via.transport() = Tuple::toData(source.getType());
                  if (via.sentHost().empty()) via.sentHost() = sourceAddress(source);
                  if (via.sentPort() == 0) via.sentPort() = source.getPort();
               });
            }
         }
      }
      else if (msg->isResponse())
      {
         target.cport = msg->getClientPort();
         // RFC 3581: the port the request came from goes back in rport. A Via still written
         // as it came takes the value in its text; one written from its fields is written
         // anew.
         if (hasVia(*msg) && target.getPort() != 0)
         {
            const Via& seen = view.header(h_Vias).front();
            if (seen.exists(p_rport) && !seen.param(p_rport).hasValue() &&
                seen.param(p_rport).port() < 1 && !msg->fillTopViaRport(target.getPort()))
            {
               msg->changeHeader(Headers::Via, [msg, &target]() {
                  Via& via = msg->header(h_Vias).front();
                  if (!via.param(p_rport).hasValue() && via.param(p_rport).port() < 1)
                  {
                     via.param(p_rport).port() = target.getPort();
                  }
               });
            }
         }
         transport = findTransportByVia(msg, target, source);
         if (!transport) transport = findTransportByDest(target);
         if (!transport)
         {
            int ipsec = -1;
            if (receivedFrom)
            {
               Tuple viaSource;
               if (Transport* rx = findTransportByVia(msg, *receivedFrom, viaSource))
               {
                  ipsec = rx->isIPSecEnabled() ? 1 : 0;
                  InfoLog(<< "searched by Via receivedTransport ipsec=" << ipsec);
               }
               else if (Transport* rx2 = findTransportByDest(*receivedFrom))
               {
                  ipsec = rx2->isIPSecEnabled() ? 1 : 0;
                  InfoLog(<< "searched by Dest receivedTransport ipsec=" << ipsec);
               }
            }
            transport = findTransportByInterface(target, ipsec);
            if (!transport)
            {
               failed(tid, TransportFailure::FailureNoTransport, target);
               return false;
            }
         }
         source = transport->getTuple();

         if (transport->transport() == TCP && !transport->isIPSecEnabled())
         {
            auto* stream = dynamic_cast<TcpBaseTransport*>(transport);
            const ConnectionManager* manager =
               stream ? &static_cast<const TcpBaseTransport*>(stream)->getConnectionManager()
                      : nullptr;
            if (manager && manager->findConnection(static_cast<const Tuple&>(target)) == nullptr)
            {
               InfoLog(<< "TCP connection is missing");
               int viaPort = 0;
               if (hasVia(*msg))
               {
                  viaPort = writtenFromFields(view.header(h_Vias).front())
                               ? view.header(h_Vias).front().sentPort()
                               : msg->header(h_Vias).front().sentPort();
               }
               if (viaPort != 0)
               {
                  InfoLog(<< "Set destination Port by Via = " << viaPort);
                  target.setPort(viaPort);
               }
               else if (transport->mDefaultServerPort.load() >= 1)
               {
                  const int pcscf = transport->mDefaultServerPort.load();
                  InfoLog(<< "Set destination Port by PcscfPort" << pcscf);
                  target.setPort(pcscf);
               }
               else
               {
                  InfoLog(<< "Set destination Port by RFC Default 5060");
                  target.setPort(5060);
               }
            }
         }
         if (source.isAnyInterface() && source.getPort() == 0)
         {
            source.setPort(transport->port());
         }
      }
      else
      {
         failed(tid, TransportFailure::FailureNoTransport, target);
         return false;
      }

      if (transport->isSuspended())
      {
         InfoLog(<< "tid=" << tid << " found a suspended transport to " << target);
         return false;
      }

      // Addressing headers left for the stack to complete; the source's text only when
      // one of them needs it.
      Data sourceHostText;
      auto sourceHost = [&sourceHostText, &source]() -> const Data& {
         if (sourceHostText.empty()) sourceHostText = sourceAddress(source);
         return sourceHostText;
      };
      if (msg->exists(h_Contacts) && view.header(h_Contacts).size() == 1 &&
          (!writtenFromFields(view.header(h_Contacts).front()) ||
           view.header(h_Contacts).front().uri().host().empty() ||
           view.header(h_Contacts).front().uri().exists(p_addTransport)))
      {
         msg->changeHeader(Headers::Contact, [&]() {
            Uri& uri = msg->header(h_Contacts).front().uri();
            if (uri.host().empty())
            {
               uri.host() = sourceHost();
               uri.port() = transport->port();
               if (transport->transport() != UDP && !uri.exists(p_gr))
               {
                  uri.param(p_transport) = Tuple::toDataLower(transport->transport());
               }
            }
            else if (uri.exists(p_addTransport))
            {
               if (target.getType() != UDP)
               {
                  uri.param(p_transport) = Tuple::toDataLower(target.getType());
               }
               uri.remove(p_addTransport);
            }
         });
      }
      if (msg->exists(h_ReferredBy) && view.header(h_ReferredBy).isWellFormed() &&
          (!writtenFromFields(view.header(h_ReferredBy)) ||
           (view.header(h_ReferredBy).uri().host().empty() &&
            view.header(h_ReferredBy).uri().scheme() != "tel")))
      {
         msg->changeHeader(Headers::ReferredBy, [&]() {
            Uri& uri = msg->header(h_ReferredBy).uri();
            if (uri.host().empty() && uri.scheme() != "tel")
            {
               uri.host() = sourceHost();
               uri.port() = transport->port();
            }
         });
      }
      if (msg->exists(h_RecordRoutes) && !view.header(h_RecordRoutes).empty() &&
          view.header(h_RecordRoutes).front().isWellFormed() &&
          (!writtenFromFields(view.header(h_RecordRoutes).front()) ||
           view.header(h_RecordRoutes).front().uri().host().empty()))
      {
         msg->changeHeader(Headers::RecordRoute, [&]() {
            Uri& uri = msg->header(h_RecordRoutes).front().uri();
            if (uri.host().empty())
            {
               uri.host() = sourceHost();
               uri.port() = transport->port();
               if (target.getType() != UDP && !uri.exists(p_transport))
               {
                  uri.param(p_transport) = Tuple::toDataLower(target.getType());
               }
            }
         });
      }
      if (mSecurity && msg->exists(h_Identity) &&
          (!writtenFromFields(view.header(h_Identity)) || view.header(h_Identity).value().empty()) &&
          msg->header(h_Identity).value().empty())
      {
         try
         {
            msg->header(h_Date) = DateCategory(::time(nullptr));
            const Data& fromHost = msg->header(h_From).uri().host();
            msg->header(h_Identity).value() =
               mSecurity->computeIdentity(fromHost, msg->getCanonicalIdentityString());
         }
         catch (BaseException& e)
         {
            InfoLog(<< "Couldn't add identity header: " << e);
            msg->remove(h_Identity);
            if (msg->exists(h_IdentityInfo)) msg->remove(h_IdentityInfo);
         }
      }

      target.transportKey = transport->getKey();
      target.mTransport = transport;
      msg->callOutboundDecorators(source, target, compartmentId);

      auto send = std::make_unique<SendData>(target, Data::Empty(), tid, compartmentId, false);
      // The text kept by the sender's thread when nothing has changed the message since;
      // otherwise the encoder, which sizes the buffer from the message itself.
      if (!msg->takeKeptEncoding(send->data)) msg->encode(send->data);
      mAvgBufferSize = static_cast<unsigned int>(
         (static_cast<uint64_t>(mAvgBufferSize) * 255 + send->data.size() + 128) / 256);

      // The summary is built only for a log that shows it; what it reads is checked either
      // way, so the same messages are refused whatever the log level.
      if (!Log::isLogging(Log::Info, RESIPROCATE_SUBSYSTEM))
      {
         msg->checkBrief();
      }
      else
      {
         Data brief;
         {
            DataStream ds(brief);
            msg->encodeBrief(ds);
         }
         InfoLog(<< "Transmitting to " << target << " tlsDomain=" << msg->getTlsDomain()
                 << " via " << source << "\n\n"
                 << brief << "sigcomp id=" << compartmentId);
      }

      if (sendDataOut) *sendDataOut = *send;
      transport->send(std::move(send));
      return true;
   }
   catch (Transport::Exception&)
   {
      InfoLog(<< "tid=" << tid << " no route to target: " << target);
      mStateMacFifo.add(new TransportFailure(tid, TransportFailure::FailureNoRoute, 0));
      return false;
   }
   catch (BaseException& e)
   {
      // A header that does not parse or that the encoder refuses: the message is dropped
      // here, loudly, and the transaction goes on as after a send error.
      ErrLog(<< "tid=" << tid << " cannot encode " << Message::Brief(*msg) << ", not sent: "
             << e);
      mStateMacFifo.add(new TransportFailure(tid, TransportFailure::FailureGeneric, 0));
      return false;
   }
}

void
TransportSelector::retransmit(const SendData& data)
{
   Transport* transport = findTransportByDest(data.destination);
   if (!transport) return;
   if (transport->isSuspended())
   {
      InfoLog(<< "tid=" << data.transactionId << " found a suspended transport to "
              << data.destination);
      return;
   }
   transport->send(std::make_unique<SendData>(data));
}

void
TransportSelector::sendCommand(const Tuple& flow, int command)
{
   Transport* transport = findTransportByDest(flow);
   if (!transport) return;
   auto send = std::make_unique<SendData>(flow, Data::Empty(), Data::Empty(), Data::Empty());
   send->command = command;
   transport->send(std::move(send));
}

void
TransportSelector::closeConnection(const Tuple& flow)
{
   sendCommand(flow, SendData::CloseConnectionCommand);
}

void
TransportSelector::terminateFlow(const Tuple& flow)
{
   sendCommand(flow, SendData::CloseConnectionCommand);
}

void
TransportSelector::enableFlowTimer(const Tuple& flow)
{
   sendCommand(flow, SendData::EnableFlowTimerCommand);
}

bool
TransportSelector::dnsResolve(DnsResult* result, SipMessage* msg)
{
   if (!msg->isRequest())
   {
      ErrLog(<< "unimplemented response dns");
      return false;
   }
   // The target is read before anything is started: one that does not parse leaves the
   // result as it was, for the caller to drop.
   try
   {
      if (msg->hasForceTarget())
      {
         mDns.lookup(result, msg->getForceTarget());
      }
      else if (msg->exists(h_Routes) && !msg->header(h_Routes).empty())
      {
         msg->setForceTarget(msg->header(h_Routes).front().uri());
         InfoLog(<< "Looking up dns entries (from route) for " << msg->getForceTarget());
         mDns.lookup(result, msg->getForceTarget());
      }
      else
      {
         const Uri& ruri = msg->header(h_RequestLine).uri();
         InfoLog(<< "Looking up dns entries for " << ruri);
         mDns.lookup(result, ruri);
      }
      return true;
   }
   catch (BaseException& e)
   {
      InfoLog(<< "Target of the request does not parse, not resolved: " << e);
      return false;
   }
}

}  // namespace resip
