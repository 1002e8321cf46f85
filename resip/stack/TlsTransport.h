/*
 * Declares the transport that plugs TLS connections into the common base for TLS transports.
 */
#pragma once

#include "resip/stack/TlsBaseTransport.h"

namespace resip
{

// SIP over TLS.
class TlsTransport : public TlsBaseTransport
{
public:
   TlsTransport(Fifo<TransactionMessage>& rxFifo, int port, IpVersion version,
                const Data& interfaceObj, Security& security, const Data& sipDomain,
                SecurityTypes::SSLType sslType, AfterSocketCreationFuncPtr socketFunc,
                Compression& compression, unsigned transportFlags = 0,
                SecurityTypes::TlsClientVerificationMode clientVerificationMode =
                   SecurityTypes::None,
                bool useEmailAsSip = false, const Data& certificateFilename = Data::Empty(),
                const Data& privateKeyFilename = Data::Empty());
   ~TlsTransport() override;

   // The connection is allocated with new and returned as a raw pointer. The result is null when
   // building one in the server role throws, so callers must check it.
   Connection* createConnection(const Tuple& who, int fd, bool server) override;
};

}  // namespace resip
