/*
 * Sets up the WebSocket transport and reads the session data out of the upgrade's cookies.
 * createConnection passes the transport's validator to a new WsConnection, whose handshake has the
 * cookie context factory turn the parsed cookies into a context. The WsCookieContext constructor
 * throws when the info cookie does not fit, so a context that exists came from a version 1 cookie
 * with at least five fields.
 */
#include "resip/stack/WsTransport.h"

#include "resip/stack/WsConnection.h"
#include "rutil/Logger.h"
#include "rutil/ParseException.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

WsTransport::WsTransport(Fifo<TransactionMessage>& rxFifo, int port, IpVersion version,
                         const Data& interfaceAddress, AfterSocketCreationFuncPtr socketFunc,
                         Compression& compression, unsigned transportFlags,
                         SharedPtr<WsConnectionValidator> validator,
                         SharedPtr<WsCookieContextFactory> factory)
   : TcpBaseTransport(rxFifo, port, version, interfaceAddress, socketFunc, compression,
                      transportFlags, 0),
     WsBaseTransport(validator, factory)
{
   mTuple.setType(WS);
   init();
   InfoLog(<< "Creating WS transport host=" << interfaceAddress << " port=" << this->port()
           << " ipv4=" << (version == V4));
   mTxFifo.setDescription("WsTransport::mTxFifo");
}

WsTransport::~WsTransport() = default;

Connection* WsTransport::createConnection(const Tuple& who, int fd, bool server)
{
   // The validator and the server flag are taken by WsStream; the rest goes on to the
   // TcpConnection constructor.
   return new WsConnection(mConnectionValidator, server, this, who, fd, mCompression);
}

WsCookieContext::WsCookieContext(const std::vector<Cookie>& cookies, const Data& infoCookieName,
                                 const Data& secondCookieName, const Data& thirdCookieName)
{
   // Cookies with other names are ignored, and of several with the same name the last one wins.
   for (const Cookie& c : cookies)
   {
      if (c.name() == infoCookieName)
      {
         mWsSessionInfo = c.value();
      }
      else if (c.name() == secondCookieName)
      {
         mWsSessionExtra = c.value();
      }
      else if (c.name() == thirdCookieName)
      {
         mWsSessionMAC = c.value();
      }
   }
   DebugLog(<< "Checking Cookie scheme version");
   // The text 1:a:900:b:c gives five fields, of which the third is the expiry and the last two
   // become URIs. Even an empty text yields one field, so fields[0] exists.
   std::vector<Data> fields;
   size_t start = 0;
   for (;;)
   {
      const size_t colon = mWsSessionInfo.find(':', start);
      fields.push_back(mWsSessionInfo.substr(start, colon == Data::npos ? Data::npos
                                                                         : colon - start));
      if (colon == Data::npos) break;
      start = colon + 1;
   }
   const int version = fields[0].convertInt();
   if (version != 1)
   {
      ErrLog(<< "Expecting cookie version " << 1 << " but found " << version);
      throw ParseException("Cookie version mismatch", mWsSessionInfo, __FILE__, __LINE__);
   }
   if (fields.size() < 5)
   {
      throw ParseException("Cookie field missing", mWsSessionInfo, __FILE__, __LINE__);
   }
   mExpiresTime = static_cast<uint32_t>(fields[2].convertUInt64());
   mWsFromUri = Uri("sip:" + fields[3]);
   mWsDestUri = Uri("sip:" + fields[4]);
   // Calling checkParsed brings a malformed URI to light here instead of at a later use.
   mWsFromUri.checkParsed();
   mWsDestUri.checkParsed();
}

}  // namespace resip
