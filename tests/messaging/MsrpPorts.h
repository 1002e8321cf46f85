#pragma once
// MSRP ports come from one fixed range counted from its start in every process: test
// processes that run side by side start at different places of it, on a port nobody holds.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fttest {

// Where this process's profiles should start counting their MSRP ports.
inline int SpreadMsrpPortStart() {
  int port = 8880 + static_cast<int>((static_cast<unsigned>(getpid()) * 131u) % 900u);
  for (int tries = 0; tries < 100; ++tries, ++port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    if (fd >= 0) close(fd);
    if (free) break;
  }
  return port;
}

}  // namespace fttest
