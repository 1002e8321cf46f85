#pragma once
// Socket-option seam: every option the stack sets goes through setSocketOption, which
// calls setsockopt. Tests can make one option fail with a chosen errno, and can turn on a
// journal of the calls. Mark values are checked by reading SO_MARK back on the socket.
#include <sys/socket.h>

#include <string>
#include <vector>

namespace platform {
namespace net {

// As setsockopt: 0, or -1 with errno set.
int setSocketOption(int fd, int level, int name, const void* value, socklen_t length);
int setSocketOption(int fd, int level, int name, int value);
// Plain getsockopt (not faked).
int getSocketOption(int fd, int level, int name, void* value, socklen_t* length);

namespace sockopt {

// Every later setSocketOption of (level, name), on any socket, fails with err and does
// not reach the socket.
void FailOption(int level, int name, int err);
void ClearFailures();

struct Entry {
  int fd;
  int level;
  int name;
  std::string value;  // the option bytes as passed
  int result;         // 0 or -1
  int error;          // errno when the result is -1
  int intValue() const;  // the value as an int when it holds one, else 0
};

// Off by default (the transports set options for every datagram).
void EnableJournal(bool on);
std::vector<Entry> Journal();
void ClearJournal();

}  // namespace sockopt
}  // namespace net
}  // namespace platform
