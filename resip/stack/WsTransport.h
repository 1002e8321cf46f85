/*
 * Combines the TCP base transport with the WebSocket validator and cookie settings, and overrides
 * createConnection so that connections speak WebSocket.
 */
#pragma once

#include "resip/stack/TcpBaseTransport.h"
#include "resip/stack/WsBaseTransport.h"

namespace resip
{

// SIP over WebSocket (RFC 7118), accepting side.
class WsTransport : public TcpBaseTransport, public WsBaseTransport
{
public:
   // Both shared pointers default to null; with a null validator upgrades are accepted without a
   // cookie check.
   WsTransport(Fifo<TransactionMessage>& rxFifo, int port, IpVersion version,
               const Data& interfaceAddress, AfterSocketCreationFuncPtr socketFunc,
               Compression& compression, unsigned transportFlags = 0,
               SharedPtr<WsConnectionValidator> validator = SharedPtr<WsConnectionValidator>(),
               SharedPtr<WsCookieContextFactory> factory = SharedPtr<WsCookieContextFactory>());
   ~WsTransport() override;

   Connection* createConnection(const Tuple& who, int fd, bool server) override;
};

}  // namespace resip
