#include "resip/stack/Transport.h"

#include <cerrno>
#include <cstring>

#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

void Transport::error(int e)
{
   switch (e)
   {
      case EAGAIN:
         break;
      case EINTR:
         InfoLog(<< "The call was interrupted by a signal before any data was read : "
                 << std::strerror(e));
         break;
      case EIO:
         InfoLog(<< "I/O error : " << std::strerror(e));
         break;
      case EBADF:
         InfoLog(<< "fd is not a valid file descriptor or is not open for reading : "
                 << std::strerror(e));
         break;
      case EFAULT:
         InfoLog(<< "buf is outside your accessible address space : " << std::strerror(e));
         break;
      case EINVAL:
         InfoLog(<< "fd is attached to an object which is unsuitable for reading : "
                 << std::strerror(e));
         break;
      default:
         InfoLog(<< "Some other error (" << e << "): " << std::strerror(e));
         break;
   }
}

}  // namespace resip
