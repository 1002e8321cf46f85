#pragma once
// TCP ports held listening by a child process, as another program on the machine would hold
// them: on every address of the family (IPv6 dual-stack), with SO_REUSEADDR as servers set it.
// The child binds, says how many it got, and waits until the parent closes its pipe.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "tests/support/Wait.h"

namespace zeltest {

class PortsHeldElsewhere {
 public:
  PortsHeldElsewhere(const std::vector<int>& ports, bool ipv6) {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      // Only system calls here: the parent has threads.
      close(toChild[1]);
      close(fromChild[0]);
      // One byte a port: 1 for the ones held here.
      unsigned char bound[64] = {};
      const size_t count = ports.size() < sizeof(bound) ? ports.size() : sizeof(bound);
      for (size_t i = 0; i < count; ++i) {
        const int port = ports[i];
        const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        int rc;
        if (ipv6) {
          sockaddr_in6 a{};
          a.sin6_family = AF_INET6;
          a.sin6_addr = in6addr_any;
          a.sin6_port = htons(static_cast<uint16_t>(port));
          rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        } else {
          sockaddr_in a{};
          a.sin_family = AF_INET;
          a.sin_addr.s_addr = htonl(INADDR_ANY);
          a.sin_port = htons(static_cast<uint16_t>(port));
          rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        }
        if (rc == 0 && listen(fd, 1) == 0) bound[i] = 1;
      }
      if (write(fromChild[1], bound, count) != static_cast<ssize_t>(count)) _exit(1);
      char c;
      while (read(toChild[0], &c, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(toChild[0]);
    close(fromChild[1]);
    if (pid < 0) {
      close(toChild[1]);
      close(fromChild[0]);
      return;
    }
    mPid = pid;
    mRelease = toChild[1];
    pollfd p{fromChild[0], POLLIN, 0};
    unsigned char bound[64] = {};
    const size_t count = ports.size() < sizeof(bound) ? ports.size() : sizeof(bound);
    if (poll(&p, 1, 10000) == 1 && read(fromChild[0], bound, count) == static_cast<ssize_t>(count)) {
      mStarted = true;
      for (size_t i = 0; i < count; ++i)
        if (bound[i]) mHeld.push_back(ports[i]);
    }
    close(fromChild[0]);
  }
  ~PortsHeldElsewhere() {
    if (mRelease >= 0) close(mRelease);
    if (mPid <= 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(mPid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= until) {
        kill(mPid, SIGKILL);
        waitpid(mPid, &status, 0);
        break;
      }
      poll(nullptr, 0, 5);
    }
  }
  PortsHeldElsewhere(const PortsHeldElsewhere&) = delete;
  PortsHeldElsewhere& operator=(const PortsHeldElsewhere&) = delete;

  // Whether the child runs and has answered; the ports it holds listening (the others some
  // other socket had already, which may let them go at any time).
  bool Started() const { return mPid > 0 && mStarted; }
  const std::vector<int>& Held() const { return mHeld; }
  bool Holds(int port) const {
    for (int held : mHeld)
      if (held == port) return true;
    return false;
  }

 private:
  pid_t mPid = -1;
  int mRelease = -1;
  bool mStarted = false;
  std::vector<int> mHeld;
};

// The next `count` ports the MSRP counter would hand out from `counter`, wrapped as it wraps.
inline std::vector<int> NextMsrpPorts(int counter, int count) {
  const int start = counter < 8880 || counter > 9880 ? 8880 : counter;
  std::vector<int> ports;
  for (int i = 0; i < count; ++i) ports.push_back(8880 + (start - 8880 + i) % 1001);
  return ports;
}

}  // namespace zeltest
