/*
 * Builds a SIP transport whose connections speak WebSocket over TLS. The constructor hands the
 * socket and TLS settings to one base and the WebSocket validator and cookie factory to the other.
 * createConnection then combines inherited members with the caller's descriptor to make each
 * WssConnection.
 */
#include "resip/stack/WssTransport.h"

#include "resip/stack/WsConnection.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

// The transport type WSS is fixed here, so a caller can't choose another one. TlsBaseTransport is
// built before WsBaseTransport, following the order in which the class lists its bases.
WssTransport::WssTransport(Fifo<TransactionMessage>& rxFifo, int port, IpVersion version,
                           const Data& interfaceObj, Security& security,
                           const Data& sipDomain, SecurityTypes::SSLType sslType,
                           AfterSocketCreationFuncPtr socketFunc, Compression& compression,
                           unsigned transportFlags,
                           SecurityTypes::TlsClientVerificationMode clientVerificationMode,
                           bool useEmailAsSip, SharedPtr<WsConnectionValidator> validator,
                           SharedPtr<WsCookieContextFactory> factory,
                           const Data& certificateFilename, const Data& privateKeyFilename)
   : TlsBaseTransport(rxFifo, port, version, interfaceObj, security, sipDomain, sslType, WSS,
                      socketFunc, compression, transportFlags, clientVerificationMode,
                      useEmailAsSip, certificateFilename, privateKeyFilename),
     WsBaseTransport(validator, factory)
{
   DebugLog(<< "Creating WSS transport for domain " << sipDomain << " interface=" << interfaceObj
            << " port=" << this->port());
   mTxFifo.setDescription("WssTransport::mTxFifo");
}

WssTransport::~WssTransport() = default;

Connection* WssTransport::createConnection(const Tuple& who, int fd, bool server)
{
   try
   {
      Connection* c = new WssConnection(mConnectionValidator, server, this, who, fd, &mSecurity,
                                        server, mTlsDomain, mSslType, mCompression);
      DebugLog(<< "Creating WSS connection " << who << " on " << fd);
      return c;
   }
   catch (const BaseException& e)
   {
      // An outgoing attempt has a requester who must learn of the failure, so the exception goes
      // on to it. For an incoming peer the failure ends here as a log line and a null result,
      // which the caller must expect.
      if (!server)
      {
         throw;
      }
      ErrLog(<< "Refusing WSS connection from " << who << ": " << e);
      return nullptr;
   }
}

}  // namespace resip
