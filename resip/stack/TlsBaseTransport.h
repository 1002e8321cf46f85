#pragma once

#include <openssl/ssl.h>

#include "resip/stack/SecurityTypes.h"
#include "resip/stack/TcpBaseTransport.h"

namespace resip
{

class Security;

// Base of the transports that carry SIP over TLS: the store, the method choice, the
// server context of the transport's domain and the client-certificate policy.
class TlsBaseTransport : public TcpBaseTransport
{
public:
   // Throws Transport::Exception for socket set-up and BaseSecurity::Exception for the
   // domain's chain or key files.
   TlsBaseTransport(Fifo<TransactionMessage>& rxFifo, int port, IpVersion version,
                    const Data& interfaceObj, Security& security, const Data& sipDomain,
                    SecurityTypes::SSLType sslType, TransportType transportType,
                    AfterSocketCreationFuncPtr socketFunc, Compression& compression,
                    unsigned transportFlags,
                    SecurityTypes::TlsClientVerificationMode clientVerificationMode,
                    bool useEmailAsSip, const Data& certificateFilename,
                    const Data& privateKeyFilename);
   ~TlsBaseTransport() override;

   // The context new sessions are made on.
   SSL_CTX* getCtx() const;
   Security* getSecurity() const { return &mSecurity; }
   SecurityTypes::SSLType getSslType() const { return mSslType; }
   SecurityTypes::TlsClientVerificationMode clientVerificationMode() const
   {
      return mClientVerificationMode;
   }
   bool useEmailAsSip() const { return mUseEmailAsSip; }
   // The transport's TLS domain (the SNI of client connections), set after creation by
   // the transport set-up.
   void setTlsDomain(const Data& domain) { mTlsDomain = domain; }

protected:
   Security& mSecurity;
   SecurityTypes::SSLType mSslType;
   SSL_CTX* mDomainCtx = nullptr;
   SecurityTypes::TlsClientVerificationMode mClientVerificationMode;
   bool mUseEmailAsSip;
};

}  // namespace resip
