/*
 * Builds a TlsConnection for a socket on behalf of a TLS transport, handing it the security
 * object, domain, SSL type and compression that the transport holds. Settings pass through the
 * constructor to TlsBaseTransport, and createConnection treats a failure differently for the two
 * roles.
 */
#include "resip/stack/TlsTransport.h"

#include "resip/stack/TlsConnection.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

TlsTransport::TlsTransport(Fifo<TransactionMessage>& rxFifo, int port, IpVersion version,
                           const Data& interfaceObj, Security& security,
                           const Data& sipDomain, SecurityTypes::SSLType sslType,
                           AfterSocketCreationFuncPtr socketFunc, Compression& compression,
                           unsigned transportFlags,
                           SecurityTypes::TlsClientVerificationMode clientVerificationMode,
                           bool useEmailAsSip, const Data& certificateFilename,
                           const Data& privateKeyFilename)
   : TlsBaseTransport(rxFifo, port, version, interfaceObj, security, sipDomain, sslType, TLS,
                      socketFunc, compression, transportFlags, clientVerificationMode,
                      useEmailAsSip, certificateFilename, privateKeyFilename)
{
   // The parameter named port hides the member function, hence the explicit this.
   DebugLog(<< "Creating TLS transport for domain " << sipDomain << " interface=" << interfaceObj
            << " port=" << this->port());
   mTxFifo.setDescription("TlsTransport::mTxFifo");
}

TlsTransport::~TlsTransport() = default;

Connection* TlsTransport::createConnection(const Tuple& who, int fd, bool server)
{
   // In the client role an exception from the constructor goes on to the caller; nothing is caught
   // here.
   if (!server)
   {
      return new TlsConnection(this, who, fd, &mSecurity, server, mTlsDomain, mSslType,
                               mCompression);
   }
   try
   {
      return new TlsConnection(this, who, fd, &mSecurity, server, mTlsDomain, mSslType,
                               mCompression);
   }
   catch (const BaseException& e)
   {
      // The accepted socket was closed with the failed connection.
      ErrLog(<< "Refusing TLS connection from " << who << ": " << e);
      // Null tells the caller that there is no connection. A server connection without a domain
      // ends here, because its constructor throws.
      return nullptr;
   }
}

}  // namespace resip
