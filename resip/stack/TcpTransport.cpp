/*
 * Builds the listening side of plain TCP on the shared TCP base and supplies the connection
 * objects that base works with.
 */
#include "resip/stack/TcpTransport.h"

#include "resip/stack/TcpConnection.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

TcpTransport::TcpTransport(Fifo<TransactionMessage>& rxFifo, int port, IpVersion version,
                           const Data& hostAddress, AfterSocketCreationFuncPtr socketFunc,
                           Compression& compression, unsigned transportFlags, int dscp)
   : TcpBaseTransport(rxFifo, port, version, hostAddress, socketFunc, compression,
                      transportFlags, dscp)
{
   // The type is set before init() runs, so the set-up there already sees a TCP tuple.
   mTuple.setType(TCP);
   init();
   InfoLog(<< "Creating TCP transport host=" << hostAddress << " port=" << this->port()
           << " ipv4=" << (version == V4));
   mTxFifo.setDescription("TcpTransport::mTxFifo");
}

TcpTransport::~TcpTransport() = default;

Connection* TcpTransport::createConnection(const Tuple& who, int fd, bool /*server*/)
{
   // The caller receives a new object, and both directions use the same class.
   return new TcpConnection(this, who, fd, mCompression);
}

}  // namespace resip
