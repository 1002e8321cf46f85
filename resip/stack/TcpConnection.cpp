#include "resip/stack/TcpConnection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

TcpConnection::TcpConnection(Transport* transport, const Tuple& who, int fd,
                             Compression& compression)
   : Connection(transport, who, fd, compression)
{
   DebugLog(<< "Creating TCP connection " << who << " on " << fd);
}

int TcpConnection::read(char* buffer, int count)
{
   const ssize_t bytesRead = ::read(getSocket(), buffer, static_cast<size_t>(count));
   if (bytesRead > 0)
   {
      return static_cast<int>(bytesRead);
   }
   if (bytesRead == 0)
   {
      InfoLog(<< "Connection closed by remote " << *this);
      return -1;
   }

   const int e = errno;
   switch (e)
   {
      case EAGAIN:
#if EWOULDBLOCK != EAGAIN
      case EWOULDBLOCK:
#endif
         DebugLog(<< "No data ready to read");
         return 0;
      case EINTR:
         DebugLog(<< "The call was interrupted by a signal before any data was read.");
         return 0;
      case EIO:
         InfoLog(<< "I/O error");
         break;
      case EBADF:
         InfoLog(<< "fd is not a valid file descriptor or is not open for reading.");
         break;
      case EINVAL:
         InfoLog(<< "fd is attached to an object which is unsuitable for reading.");
         break;
      case EFAULT:
         ErrLog(<< "buf is outside your accessible address space.");
         break;
      default:
         ErrLog(<< "Some other error, code = " << e);
         break;
   }
   InfoLog(<< "Failed read on " << getSocket() << " " << std::strerror(e));
   Transport::error(e);
   // Offset so that a read error never passes for a reset seen by the poll group.
   setFailureReason(TransportFailure::FailureConnectionException, e + 2000);
   return -1;
}

int TcpConnection::write(const char* buffer, int count)
{
   const ssize_t bytesWritten = ::send(getSocket(), buffer, static_cast<size_t>(count),
                                       MSG_NOSIGNAL);
   if (bytesWritten >= 0)
   {
      return static_cast<int>(bytesWritten);
   }
   const int e = errno;
   if (e == EAGAIN || e == EWOULDBLOCK)
   {
      return 0;
   }
   InfoLog(<< "Failed write on " << getSocket() << " " << std::strerror(e));
   Transport::error(e);
   return -1;
}

}  // namespace resip
