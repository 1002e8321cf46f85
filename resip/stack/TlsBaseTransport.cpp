/*
 * Sets up a TCP transport for TLS and decides which OpenSSL context its sessions are made on. A
 * transport with a domain gets a context of its own at construction; one without falls back to the
 * contexts held by Security.
 */
#include "resip/stack/TlsBaseTransport.h"

#include "resip/stack/Security.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

TlsBaseTransport::TlsBaseTransport(Fifo<TransactionMessage>& rxFifo, int port,
                                   IpVersion version, const Data& interfaceObj,
                                   Security& security, const Data& sipDomain,
                                   SecurityTypes::SSLType sslType,
                                   TransportType transportType,
                                   AfterSocketCreationFuncPtr socketFunc,
                                   Compression& compression, unsigned transportFlags,
                                   SecurityTypes::TlsClientVerificationMode clientVerificationMode,
                                   bool useEmailAsSip, const Data& certificateFilename,
                                   const Data& privateKeyFilename)
   : TcpBaseTransport(rxFifo, port, version, interfaceObj, socketFunc, compression,
                      transportFlags, 0),
     mSecurity(security),
     mSslType(sslType),
     mClientVerificationMode(clientVerificationMode),
     mUseEmailAsSip(useEmailAsSip)
{
   mTlsDomain = sipDomain;
   // The type is in place before init(), so the socket set-up already works with the TLS kind of
   // transport.
   mTuple.setType(transportType);
   init();
   if (!sipDomain.empty())
   {
      // The domain context is version-flexible with TLS 1.2 as the floor whatever the
      // SSL type asks for: a TLS 1.0-only context is never made.
      mDomainCtx = mSecurity.createDomainCtx(TLS_method(), sipDomain, certificateFilename,
                                             privateKeyFilename);
   }
}

TlsBaseTransport::~TlsBaseTransport()
{
   if (mDomainCtx)
   {
      // Only the domain's own context is released; the shared ones from mSecurity are not touched.
      // Each SSL session holds its own reference to its context.
      SSL_CTX_free(mDomainCtx);
      mDomainCtx = nullptr;
   }
}

SSL_CTX* TlsBaseTransport::getCtx() const
{
   // The domain context wins over the SSL type, which matters only for a transport without a
   // domain.
   if (mDomainCtx)
   {
      return mDomainCtx;
   }
   return mSslType == SecurityTypes::SSLv23 ? mSecurity.getSslCtx() : mSecurity.getTlsCtx();
}

}  // namespace resip
