#include "platform/android/localsocket.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <mutex>

namespace {

struct State {
  std::mutex mutex;
  std::string prefix;
  std::function<std::string(uid_t)> resolver;
};

State& state() {
  static State& s = *new State();
  return s;
}

std::string defaultResolver(uid_t uid) {
  struct passwd pw;
  struct passwd* result = nullptr;
  char buf[1024];
  if (getpwuid_r(uid, &pw, buf, sizeof(buf), &result) != 0 || !result) return "";
  return result->pw_name;
}

// Fills an abstract-namespace address; returns its length or 0 when the name is too long.
socklen_t makeAddress(const char* name, sockaddr_un* addr) {
  std::string full = platform::localsocket::NamePrefix() + (name ? name : "");
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  if (full.size() + 1 > sizeof(addr->sun_path)) return 0;
  std::memcpy(addr->sun_path + 1, full.data(), full.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size());
}

// A new socket of `type` and the abstract address for `name`; -1 when either can't be had.
int openSocket(const char* name, int namespaceId, int type, sockaddr_un* addr, socklen_t* len) {
  if (namespaceId != ANDROID_SOCKET_NAMESPACE_ABSTRACT) return -1;
  *len = makeAddress(name, addr);
  if (!*len) return -1;
  return ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
}

}  // namespace

extern "C" int socket_local_server(const char* name, int namespaceId, int type) {
  sockaddr_un addr;
  socklen_t len;
  int fd = openSocket(name, namespaceId, type, &addr, &len);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) < 0 ||
      ((type == SOCK_STREAM || type == SOCK_SEQPACKET) && ::listen(fd, 4) < 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

extern "C" int socket_local_client(const char* name, int namespaceId, int type) {
  sockaddr_un addr;
  socklen_t len;
  int fd = openSocket(name, namespaceId, type, &addr, &len);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

namespace platform {
namespace localsocket {

void SetNamePrefix(const std::string& prefix) {
  std::lock_guard<std::mutex> g(state().mutex);
  state().prefix = prefix;
}

std::string NamePrefix() {
  std::lock_guard<std::mutex> g(state().mutex);
  return state().prefix;
}

std::string PeerUserName(int fd) {
  struct ucred cred;
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0) return "";
  std::function<std::string(uid_t)> resolver;
  {
    std::lock_guard<std::mutex> g(state().mutex);
    resolver = state().resolver;
  }
  return resolver ? resolver(cred.uid) : defaultResolver(cred.uid);
}

void SetUserNameResolver(std::function<std::string(uid_t)> resolver) {
  std::lock_guard<std::mutex> g(state().mutex);
  state().resolver = std::move(resolver);
}

}  // namespace localsocket
}  // namespace platform
