#include "ua/MsrpPortHolder.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "runtime/Log.h"

namespace {

struct HeldPorts {
  std::mutex lock;
  // Port to the socket that keeps it bound until its connection takes it (-1 once taken).
  std::map<int, int> ports;
};

// Reached by sessions until the process ends: never destroyed.
HeldPorts& Held() {
  static HeldPorts& held = *new HeldPorts;
  return held;
}

thread_local MsrpPortHolder* tCurrent = nullptr;

int BindAny(int port, bool ipv6, bool reuse) {
  const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int flag = reuse ? 1 : 0;
  int rc = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &flag, sizeof(flag));
  if (rc == 0) rc = MsrpPortHolder::BindToEveryAddress(fd, port, ipv6);
  if (rc != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

MsrpPortHolder::~MsrpPortHolder() {
  if (mPorts.empty()) return;
  HeldPorts& held = Held();
  std::lock_guard<std::mutex> guard(held.lock);
  for (int port : mPorts) {
    auto it = held.ports.find(port);
    if (it == held.ports.end()) continue;
    if (it->second >= 0) close(it->second);
    held.ports.erase(it);
  }
}

MsrpPortHolder::Scope::Scope(MsrpPortHolder& holder) : mPrevious(tCurrent) { tCurrent = &holder; }

MsrpPortHolder::Scope::~Scope() { tCurrent = mPrevious; }

bool MsrpPortHolder::IsHeld(int port) {
  HeldPorts& held = Held();
  std::lock_guard<std::mutex> guard(held.lock);
  return held.ports.count(port) != 0;
}

int MsrpPortHolder::BindToEveryAddress(int fd, int port, bool ipv6) {
  if (ipv6) {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    return bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
}

int MsrpPortHolder::BindPort(int port, bool ipv6) {
  // Bound without SO_REUSEADDR, the socket keeps every other one off the port, those that set
  // it too. A port left with connections in TIME_WAIT refuses such a bind, while the MSRP
  // connection (SO_REUSEADDR) could take it: bound as that one binds then, and the option
  // cleared again, so that another socket with it does not bind beside this one.
  int fd = BindAny(port, ipv6, false);
  if (fd >= 0 || errno != EADDRINUSE) return fd;
  fd = BindAny(port, ipv6, true);
  const int off = 0;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &off, sizeof(off));
  return fd;
}

void MsrpPortHolder::HandedOut(int port, int boundFd) {
  if (tCurrent == nullptr) {
    if (boundFd >= 0) close(boundFd);
    return;
  }
  HeldPorts& held = Held();
  std::lock_guard<std::mutex> guard(held.lock);
  if (!held.ports.emplace(port, boundFd).second) {
    IMS_LOG(1, "MsrpPortHolder: port %d handed out while held", port);
    if (boundFd >= 0) close(boundFd);
    return;
  }
  tCurrent->mPorts.push_back(port);
}

int MsrpPortHolder::TakeBoundSocket(int port) {
  HeldPorts& held = Held();
  int fd;
  {
    std::lock_guard<std::mutex> guard(held.lock);
    auto it = held.ports.find(port);
    if (it == held.ports.end() || it->second < 0) return -1;
    fd = it->second;
    it->second = -1;
  }
  // Left without SO_REUSEADDR: a bound socket listens whatever connections of the port are
  // in TIME_WAIT, and with the option set, a socket of another process that sets it too
  // could bind beside this one until it listens, and take the port from under it.
  return fd;
}
