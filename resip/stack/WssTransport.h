/*
 * Declares a transport that inherits its TLS side and its WebSocket side from two separate bases
 * and overrides connection creation to join them.
 */
#pragma once

#include "resip/stack/TlsBaseTransport.h"
#include "resip/stack/WsBaseTransport.h"

namespace resip
{

// SIP over secure WebSocket: the WebSocket connection over TLS.
class WssTransport : public TlsBaseTransport, public WsBaseTransport
{
public:
   // Left out, the validator and factory reach the WebSocket base as null pointers and both file
   // names reach the TLS base empty.
   WssTransport(Fifo<TransactionMessage>& rxFifo, int port, IpVersion version,
                const Data& interfaceObj, Security& security, const Data& sipDomain,
                SecurityTypes::SSLType sslType, AfterSocketCreationFuncPtr socketFunc,
                Compression& compression, unsigned transportFlags = 0,
                SecurityTypes::TlsClientVerificationMode clientVerificationMode =
                   SecurityTypes::None,
                bool useEmailAsSip = false,
                SharedPtr<WsConnectionValidator> validator = SharedPtr<WsConnectionValidator>(),
                SharedPtr<WsCookieContextFactory> factory = SharedPtr<WsCookieContextFactory>(),
                const Data& certificateFilename = Data::Empty(),
                const Data& privateKeyFilename = Data::Empty());
   ~WssTransport() override;

   // When server is true, a BaseException while building gives nullptr; when it is false, the
   // exception reaches the caller.
   Connection* createConnection(const Tuple& who, int fd, bool server) override;
};

}  // namespace resip
