#pragma once

#include "resip/stack/TcpBaseTransport.h"

namespace resip
{

// SIP over plain TCP.
class TcpTransport : public TcpBaseTransport
{
public:
   // Binds and listens on the port (0: the system chooses) unless flag 0x01 is given.
   // Throws Transport::Exception.
   TcpTransport(Fifo<TransactionMessage>& rxFifo, int port, IpVersion version,
                const Data& hostAddress, AfterSocketCreationFuncPtr socketFunc,
                Compression& compression, unsigned transportFlags = 0, int dscp = 0);
   ~TcpTransport() override;

   Connection* createConnection(const Tuple& who, int fd, bool server) override;

   // A connection reset by its peer fails the transaction of its last sent message at
   // once (set by the transport set-up for some operators).
   bool mFailTransactionOnReset = false;
};

}  // namespace resip
