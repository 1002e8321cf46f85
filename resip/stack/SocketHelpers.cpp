/*
 * Wraps the descriptor calls that need more than one step: switching blocking mode, reading a
 * pending error, sizing the receive buffer and raising the descriptor limit. Failures are reported
 * through return values, mostly with a log line, and nothing is thrown. The buffer sizing searches
 * downward by halving, then upward in small steps, because a system may refuse or silently cap a
 * request.
 */
#include "resip/stack/SocketHelpers.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/net/sockopt.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

namespace
{

bool
changeNonBlocking(int socket, bool on)
{
   const int flags = ::fcntl(socket, F_GETFL, 0);
   if (flags < 0) return false;
   // Starts from the current flags so that the other status flags, such as O_APPEND, survive the
   // change.
   const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
   return ::fcntl(socket, F_SETFL, wanted) == 0;
}

// One receive-buffer trial: set size (unless below 1), read the value back; ok only when
// the read-back value is at least size.
bool
rcvBufTrial(int socket, int size, int& readBack)
{
   if (size >= 1 &&
       platform::net::setSocketOption(socket, SOL_SOCKET, SO_RCVBUF, size) != 0)
   {
      return false;
   }
   int value = 0;
   socklen_t len = sizeof(value);
   if (platform::net::getSocketOption(socket, SOL_SOCKET, SO_RCVBUF, &value, &len) != 0)
   {
      return false;
   }
   // A system may accept the call yet cap the size, which only the read-back shows. Linux reports
   // double the size set, so a larger value also passes.
   if (value < size) return false;
   readBack = value;
   return true;
}

}  // namespace

bool
makeSocketNonBlocking(int socket)
{
   return changeNonBlocking(socket, true);
}

bool
makeSocketBlocking(int socket)
{
   return changeNonBlocking(socket, false);
}

int
closeSocket(int socket)
{
   InfoLog(<< "Close socket " << socket);
   const int ret = ::close(socket);
   if (ret < 0)
   {
      // Saved first, since the logging below may itself change errno.
      const int err = errno;
      InfoLog(<< "Failed to shutdown socket " << socket << " : " << std::strerror(err));
   }
   return ret;
}

int
getSocketError(int socket)
{
   int error = 0;
   // Reading SO_ERROR also clears it, so a second call does not report the same error again.
   socklen_t len = sizeof(error);
   if (platform::net::getSocketOption(socket, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
   {
      const int err = errno;
      InfoLog(<< "getsockopt(): " << std::strerror(err));
      return 0;
   }
   return error;
}

int
setSocketRcvBufLen(int socket, int goal)
{
   if (goal < 1024)
   {
      ErrLog(<< "setsockopt(SO_RCVBUF) failed");
      return -1;
   }

   int size = goal;
   int readBack = 0;
   while (!rcvBufTrial(socket, size, readBack))
   {
      if (size < 2048)
      {
         ErrLog(<< "setsockopt(SO_RCVBUF) failed");
         return -1;
      }
      // With goal 3000 the trials are 3000 and 1500, then it gives up; no size below 1024 is
      // tried.
      size /= 2;
   }

   int set = size;
   int get = readBack;
   if (set < goal)
   {
      // Climbs back by tenths: if 100000 fails and 50000 passes, step is 5000; should 70000 then
      // fail, set stays 65000. The 64-bit counter cannot overflow when goal is near INT_MAX.
      const int step = size / 10;
      // size is at least 1024 here, so step is never 0; the guard only keeps the loop finite.
      for (long long next = size; step > 0 && next < goal; next += step)
      {
         int got = 0;
         if (!rcvBufTrial(socket, static_cast<int>(next), got)) break;
         set = static_cast<int>(next);
         get = got;
      }
   }

   if (set < goal)
   {
      ErrLog(<< "setsockopt(SO_RCVBUF) goal " << goal << " not met (set=" << set
             << ",get=" << get << ")");
   }
   else
   {
      InfoLog(<< "setsockopt(SO_RCVBUF) goal " << goal << " met (set=" << set << ",get=" << get
              << ")");
   }
   return set;
}

int
increaseLimitFds(unsigned int target)
{
   rlimit lim{};
   if (::getrlimit(RLIMIT_NOFILE, &lim) != 0)
   {
      const int err = errno;
      CritLog(<< "getrlimit(NOFILE) failed: " << std::strerror(err));
      return -1;
   }
   if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > target)
   {
      return static_cast<int>(target);
   }
   if (lim.rlim_max == RLIM_INFINITY || lim.rlim_max > target)
   {
      // The hard limit already leaves room, so only the soft one moves, which needs no privilege.
      lim.rlim_cur = target;
   }
   else
   {
      if (::geteuid() != 0)
      {
         CritLog(<< "Attempting to increase number of fds when not root. This probably wont work");
      }
      // The soft limit may not exceed the hard one, so both move; raising the hard limit needs
      // privilege.
      lim.rlim_cur = target;
      lim.rlim_max = target;
   }
   if (::setrlimit(RLIMIT_NOFILE, &lim) != 0)
   {
      const int err = errno;
      CritLog(<< "setrlimit(NOFILE)=(c=" << lim.rlim_cur << ",m=" << lim.rlim_max
              << ",uid=" << ::geteuid() << ") failed: " << std::strerror(err));
      return -1;
   }
   return static_cast<int>(target);
}

}  // namespace resip
