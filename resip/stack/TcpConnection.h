#pragma once

#include "resip/stack/Connection.h"

namespace resip
{

// A connection over a plain TCP socket.
class TcpConnection : public Connection
{
public:
   TcpConnection(Transport* transport, const Tuple& who, int fd, Compression& compression);

   using Connection::read;
   bool hasDataToRead() override { return false; }
   // Bytes read; 0 when nothing is ready; -1 when the peer closed or the read failed.
   int read(char* buffer, int count) override;
   // Bytes written; 0 when the socket would block; -1 on failure.
   int write(const char* buffer, int count) override;
};

}  // namespace resip
