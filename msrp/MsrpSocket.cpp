#include "msrp/MsrpSocket.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/net/sockopt.h"
#include "runtime/Log.h"
#include "ua/MsrpPortHolder.h"

namespace msrp {

namespace {

constexpr size_t kInterfaceRecordSize = 32;

int SetTimeout(int fd, int name, int seconds) {
  timeval tv{};
  tv.tv_sec = seconds;
  tv.tv_usec = 0;
  return platform::net::setSocketOption(fd, SOL_SOCKET, name, &tv, sizeof(tv));
}

}  // namespace

MsrpSocket::MsrpSocket(const std::string& host, const std::string& interfaceName)
    : mInterfaceName(interfaceName) {
  Create(host);
}

MsrpSocket::~MsrpSocket() { MsrpSocket::Close(false); }

int MsrpSocket::GetIpVersion(const char* host, sockaddr_in* v4, sockaddr_in6* v6) {
  if (!host) return -1;
  addrinfo hints{};
  addrinfo* result = nullptr;
  int rc = getaddrinfo(host, nullptr, &hints, &result);
  if (rc != 0 || !result) {
    IMS_LOG(1, "%s: IP Address is invalid: %s", METHOD_NAME, gai_strerror(rc));
    if (result) freeaddrinfo(result);
    return -1;
  }
  int version = -1;
  if (result->ai_family == AF_INET6) {
    version = 1;
    if (v6) std::memcpy(v6, result->ai_addr, sizeof(sockaddr_in6));
  } else if (result->ai_family == AF_INET) {
    version = 0;
    if (v4) std::memcpy(v4, result->ai_addr, sizeof(sockaddr_in));
  } else {
    IMS_LOG(1, "%s: Invalid IP Family", METHOD_NAME);
  }
  freeaddrinfo(result);
  return version;
}

int MsrpSocket::Create(const std::string& host) {
  int version = GetIpVersion(host.c_str(), nullptr, nullptr);
  if (version < 0) {
    IMS_LOG(1, "%s: Invalid IP Family!", METHOD_NAME);
    return -1;
  }
  int fd = socket(version == 1 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    IMS_LOG(1, "%s: socket failed: %s", METHOD_NAME, strerror(errno));
    return -1;
  }
  if (platform::net::setSocketOption(fd, SOL_SOCKET, SO_REUSEADDR, 1) != 0) {
    IMS_LOG(1, "%s: setsockopt failed for %d", METHOD_NAME, fd);
    close(fd);
    return -1;
  }
  if (!mInterfaceName.empty()) {
    IMS_LOG(2, "%s: Bind to interface", METHOD_NAME);
    char record[kInterfaceRecordSize] = {};
    std::strncpy(record, mInterfaceName.c_str(), IFNAMSIZ);
    if (platform::net::setSocketOption(fd, SOL_SOCKET, SO_BINDTODEVICE, record, sizeof(record)) !=
            0 &&
        errno != EPERM) {
      IMS_LOG(1, "%s: failed to set socket bind: %s", METHOD_NAME, strerror(errno));
      close(fd);
      return -1;
    }
  }
  {
    std::lock_guard<std::mutex> guard(mFdLock);
    mFd = fd;
  }
  IMS_LOG(2, "%s: SUCCESS: sockfd = %d, ipaddress = %s", METHOD_NAME, fd,
          ImsLogChecker(host).c_str());
  return 0;
}

void MsrpSocket::Configure(const MsrpSocketConfig& config) {
  IMS_LOG(2, "%s: recv timeout = %d, send timeout = %d, mss = %d, netid = %d, tcpNoDelay = %d",
          METHOD_NAME, config.mReceiveTimeout, config.mSendTimeout, config.mMss,
          config.mNetworkId, config.mTcpNoDelay ? 1 : 0);
  mConfig = config;
  if (config.mReceiveTimeout >= 1 && SetTimeout(mFd, SO_RCVTIMEO, config.mReceiveTimeout) != 0)
    IMS_LOG(1, "%s: failed to set recv timeout: timeout = %d, fd = %d err = %s", METHOD_NAME,
            config.mReceiveTimeout, mFd, strerror(errno));
  if (config.mSendTimeout >= 1 && SetTimeout(mFd, SO_SNDTIMEO, config.mSendTimeout) != 0)
    IMS_LOG(1, "%s: failed to set send timeout: timeout = %d, fd = %d err = %s", METHOD_NAME,
            config.mSendTimeout, mFd, strerror(errno));
  if (config.mMss >= 1 &&
      platform::net::setSocketOption(mFd, IPPROTO_TCP, TCP_MAXSEG, config.mMss) != 0)
    IMS_LOG(1, "%s: failed to set mss: mss = %d, fd = %d err = %s", METHOD_NAME, config.mMss, mFd,
            strerror(errno));
  if (config.mNetworkId >= 1 &&
      platform::net::setSocketOption(mFd, SOL_SOCKET, SO_MARK,
                                     config.mNetworkId + NETID_MARK_BASE) != 0)
    IMS_LOG(1, "%s: failed to set netid: netid = %d, fd = %d err = %s", METHOD_NAME,
            config.mNetworkId, mFd, strerror(errno));
  if (config.mTcpNoDelay &&
      platform::net::setSocketOption(mFd, IPPROTO_TCP, TCP_NODELAY, 1) != 0)
    IMS_LOG(1, "%s: failed to set tcp-no-delay: fd = %d err = %s", METHOD_NAME, mFd,
            strerror(errno));
}

bool MsrpSocket::AdoptHeldSocket(int port, int version) {
  const int held = MsrpPortHolder::TakeBoundSocket(port);
  if (held < 0) return false;
  sockaddr_storage bound{};
  socklen_t length = sizeof(bound);
  const int family = version == 1 ? AF_INET6 : AF_INET;
  if (getsockname(held, reinterpret_cast<sockaddr*>(&bound), &length) != 0 ||
      bound.ss_family != family) {
    // Closed first: it would keep this socket's own bind off the port.
    IMS_LOG(1, "%s: port %d held on another family", METHOD_NAME, port);
    close(held);
    return false;
  }
  if (!mInterfaceName.empty()) {
    char record[kInterfaceRecordSize] = {};
    std::strncpy(record, mInterfaceName.c_str(), IFNAMSIZ);
    if (platform::net::setSocketOption(held, SOL_SOCKET, SO_BINDTODEVICE, record,
                                       sizeof(record)) != 0 &&
        errno != EPERM) {
      IMS_LOG(1, "%s: failed to set socket bind: %s", METHOD_NAME, strerror(errno));
      close(held);
      return false;
    }
  }
  int previous;
  {
    std::lock_guard<std::mutex> guard(mFdLock);
    previous = mFd;
    mFd = held;
  }
  if (previous >= 0) close(previous);
  Configure(mConfig);
  IMS_LOG(2, "%s: port %d: the socket held since the SDP, fd = %d", METHOD_NAME, port, held);
  return true;
}

int MsrpSocket::Bind(const char* host, int port) {
  const int version = GetIpVersion(host, nullptr, nullptr);
  if (version < 0) {
    IMS_LOG(1, "%s: Unknown IP Family!", METHOD_NAME);
    return -1;
  }
  // The socket bound when the port went into the SDP: taken over, so that no other program
  // has had the port in between.
  if (AdoptHeldSocket(port, version)) return 0;
  if (MsrpPortHolder::BindToEveryAddress(mFd, port, version == 1) != 0) {
    IMS_LOG(1, "%s: bind failed: port = %d, %s", METHOD_NAME, port, strerror(errno));
    return -1;
  }
  return 0;
}

int MsrpSocket::Listen() { return listen(mFd, LISTEN_BACKLOG) == 0 ? 0 : -1; }

void MsrpSocket::AcceptOnlyFrom(const std::string& host) {
  mCheckPeer = true;
  mExpectedPeer = host;
}

int MsrpSocket::CompareAddresses(const std::string& expected, __kernel_sockaddr_storage* peer) {
  if (!peer) return -1;
  if (peer->ss_family == AF_INET6) {
    in6_addr address{};
    if (inet_pton(AF_INET6, expected.c_str(), &address) != 1) return -1;
    return std::memcmp(&address, &reinterpret_cast<sockaddr_in6*>(peer)->sin6_addr,
                       sizeof(address));
  }
  if (peer->ss_family == AF_INET) {
    in_addr address{};
    if (inet_pton(AF_INET, expected.c_str(), &address) != 1) return -1;
    return std::memcmp(&address, &reinterpret_cast<sockaddr_in*>(peer)->sin_addr,
                       sizeof(address));
  }
  IMS_LOG(1, "%s: Unknown Internet Protocol.", METHOD_NAME);
  return -1;
}

int MsrpSocket::Connect(const std::string& host, int port) {
  IMS_LOG(2, "%s: fd = %d, ip addr = %s, port = %d", METHOD_NAME, mFd,
          ImsLogChecker(host).c_str(), port);
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  int version = GetIpVersion(host.c_str(), &v4, &v6);
  sockaddr* addr;
  socklen_t length;
  if (version == 1) {
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    addr = reinterpret_cast<sockaddr*>(&v6);
    length = sizeof(v6);
  } else if (version == 0) {
    v4.sin_port = htons(static_cast<uint16_t>(port));
    addr = reinterpret_cast<sockaddr*>(&v4);
    length = sizeof(v4);
  } else {
    return -1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const long long limitUs = static_cast<long long>(mConfig.mSendTimeout) * 1000000LL;
  int failures = 0;
  bool unbound = false;
  for (;;) {
    if (IsInterrupted()) {
      IMS_LOG(1, "%s: FAIL: interrupted", METHOD_NAME);
      return -1;
    }
    if (connect(mFd, addr, length) == 0) {
      IMS_LOG(2, "%s: SUCCESS", METHOD_NAME);
      return 0;
    }
    int err = errno;
    if (err == EADDRNOTAVAIL && !unbound) {
      // The local port is bound, but another connection between the same two ports exists
      // (another program's, bound beside this one with SO_REUSEADDR, or one in TIME_WAIT):
      // the peer knows this end by its path, not its TCP port (the port an active end names
      // is not connected to), so any local port serves.
      IMS_LOG(1, "%s: local port in use towards this peer, connecting from another", METHOD_NAME);
      if (Recreate(host) != 0) return -1;
      unbound = true;
      continue;
    }
    if (err != EAGAIN && err != EINTR) {
      IMS_LOG(1, "%s: FAIL: errno = %d, %s", METHOD_NAME, err, strerror(err));
      if (failures >= MAX_REFUSED_RETRIES || err != ECONNREFUSED) return -1;
      ++failures;
      IMS_LOG(1, "%s: Connect Fail Count = %d", METHOD_NAME, failures);
    }
    long long elapsedUs = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - t0)
                              .count();
    if (elapsedUs > limitUs) {
      IMS_LOG(1, "%s: FAIL: timed out!", METHOD_NAME);
      return -1;
    }
    IMS_LOG(2, "%s: retry: errno = %d, %s", METHOD_NAME, err, strerror(err));
    // A refusal is not retried at once: the peer's listener may be a moment from its bind.
    if (err == ECONNREFUSED) {
      const long long pauseUs =
          std::min(static_cast<long long>(REFUSED_RETRY_DELAY_MS) * 1000LL, limitUs - elapsedUs);
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(pauseUs);
      while (!IsInterrupted() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }
}

int MsrpSocket::Recreate(const std::string& host) {
  int previous;
  {
    std::lock_guard<std::mutex> guard(mFdLock);
    previous = mFd;
  }
  if (Create(host) != 0) return -1;
  if (previous >= 0) close(previous);
  Configure(mConfig);
  // A Close that came meanwhile shut the old descriptor only.
  if (IsInterrupted()) {
    std::lock_guard<std::mutex> guard(mFdLock);
    if (mFd >= 0) shutdown(mFd, SHUT_RDWR);
  }
  return 0;
}

int MsrpSocket::CurrentFd() {
  std::lock_guard<std::mutex> guard(mFdLock);
  return mFd;
}

int MsrpSocket::Send(char* buffer, int length, int flags) {
  if (length < 1) return 0;
  const int fd = CurrentFd();
  int written = 0;
  time_t lastProgress = time(nullptr);
  while (written < length) {
    // MSG_NOSIGNAL: a peer that went away gives EPIPE, never a signal to the host process.
    ssize_t n = send(fd, buffer + written, static_cast<size_t>(length - written),
                     flags | MSG_NOSIGNAL);
    if (n < 0) {
      int err = errno;
      IMS_LOG(1, "%s: send error %d %s", METHOD_NAME, err, strerror(err));
      if (err != EINTR) return -1;
      if (time(nullptr) - lastProgress >= mConfig.mSendTimeout) return -1;
      continue;
    }
    if (n > 0) lastProgress = time(nullptr);
    written += static_cast<int>(n);
  }
  return written;
}

int MsrpSocket::Recv(char* buffer, int length, int flags) {
  return static_cast<int>(recv(mFd, buffer, static_cast<size_t>(length), flags));
}

int MsrpSocket::Accept(__kernel_sockaddr_storage* peer) {
  int listener;
  bool first = false;
  {
    std::lock_guard<std::mutex> guard(mFdLock);
    if (mListenFd < 0 && mFd >= 0) {
      // The first Accept: the listening descriptor is kept apart from the peers it gives.
      mListenFd = mFd;
      mFd = -1;
      first = true;
      // The receive timeout bounds the whole wait for the expected peer: accept's own wait
      // (SO_RCVTIMEO) starts over with each call, so after a refused or dropped peer only
      // the rest is waited.
      mAcceptUntil =
          std::chrono::steady_clock::now() + std::chrono::seconds(mConfig.mReceiveTimeout);
    }
    listener = mListenFd;
  }
  if (listener < 0) {
    IMS_LOG(1, "%s: accept() FAIL: no socket", METHOD_NAME);
    return -1;
  }
  // An Interrupt before listen() could not shut the socket down for good (it was not
  // listening yet): seen here, after listen(), or accept would wait for ever. One after
  // this check finds the socket listening, and its shutdown makes accept fail.
  if (IsInterrupted()) {
    StopListening();
    IMS_LOG(1, "%s: accept() FAIL: interrupted", METHOD_NAME);
    return -1;
  }
  int refused = 0;
  for (;;) {
    if ((refused > 0 || !first) && mConfig.mReceiveTimeout >= 1) {
      const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 mAcceptUntil - std::chrono::steady_clock::now())
                                 .count();
      int ready = 0;
      if (left > 0) {
        pollfd p{listener, POLLIN, 0};
        ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR && !IsInterrupted()) continue;
      }
      if (ready == 0) {
        StopListening();
        IMS_LOG(1, "%s: accept() FAIL: timed out", METHOD_NAME);
        return -1;
      }
      // Ready or failed: accept itself tells which.
    }
    socklen_t length = 128;
    int fd = accept4(listener, reinterpret_cast<sockaddr*>(peer), &length, SOCK_CLOEXEC);
    if (fd >= 0 && mCheckPeer && CompareAddresses(mExpectedPeer, peer) != 0) {
      // Anyone may connect to the port the SDP gave; only the session's peer takes it.
      IMS_LOG(1, "%s: Client IP address does not match! fd = %d closed, still listening",
              METHOD_NAME, fd);
      close(fd);
      ++refused;
      continue;
    }
    if (fd >= 0) {
      std::lock_guard<std::mutex> guard(mFdLock);
      mFd = fd;
      IMS_LOG(2, "%s: accept() SUCCESS: fd = %d", METHOD_NAME, fd);
      return 0;
    }
    int err = errno;
    if (err == EINTR && !IsInterrupted()) {
      IMS_LOG(2, "%s: accept() interrupted: fd = %d", METHOD_NAME, listener);
      continue;
    }
    StopListening();
    IMS_LOG(1, "%s: accept() FAIL: errno = %d, %s", METHOD_NAME, err, strerror(err));
    return -1;
  }
}

void MsrpSocket::DropPeer() {
  std::lock_guard<std::mutex> guard(mFdLock);
  if (mFd < 0) return;
  shutdown(mFd, SHUT_RDWR);
  close(mFd);
  mFd = -1;
}

int MsrpSocket::WaitForPeerBytes(int graceMs) {
  using Clock = std::chrono::steady_clock;
  const auto graceEnd = Clock::now() + std::chrono::milliseconds(graceMs);
  const bool bounded = mConfig.mReceiveTimeout >= 1;
  for (;;) {
    if (HasPending()) return 1;
    int peer;
    int listener;
    {
      std::lock_guard<std::mutex> guard(mFdLock);
      peer = mFd;
      listener = mListenFd;
    }
    // No peer left to read (a close came): Recv says so.
    if (peer < 0) return 1;
    const auto now = Clock::now();
    if (bounded && now >= mAcceptUntil) return 0;
    const bool graced = now >= graceEnd;
    long long waitMs = -1;
    if (bounded)
      waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(mAcceptUntil - now).count() + 1;
    if (!graced) {
      const long long untilGrace =
          std::chrono::duration_cast<std::chrono::milliseconds>(graceEnd - now).count() + 1;
      waitMs = waitMs < 0 ? untilGrace : std::min(waitMs, untilGrace);
    }
    // The listener only counts once the grace is over; a negative descriptor is left out.
    pollfd p[2] = {{peer, POLLIN, 0}, {graced ? listener : -1, POLLIN, 0}};
    const int rc = poll(p, 2, static_cast<int>(waitMs));
    if (rc < 0) {
      if (errno == EINTR && !IsInterrupted()) continue;
      return -1;
    }
    if (p[0].revents != 0) return 1;
    if (p[1].revents != 0) return 0;
  }
}

void MsrpSocket::StopListening() {
  std::lock_guard<std::mutex> guard(mFdLock);
  if (mListenFd < 0) return;
  close(mListenFd);
  mListenFd = -1;
}

int MsrpSocket::Close(bool) {
  std::lock_guard<std::mutex> guard(mFdLock);
  if (mListenFd >= 0) close(mListenFd);
  mListenFd = -1;
  if (mFd < 0) return 0;
  shutdown(mFd, SHUT_RDWR);
  // The number is given up even when close reports an error: Linux has released it.
  int rc = close(mFd);
  mFd = -1;
  return rc == 0 ? 0 : -1;
}

int MsrpSocket::Shutdown(bool) {
  std::lock_guard<std::mutex> guard(mFdLock);
  // A listener still kept wakes too: a wait for the next peer ends with it.
  if (mListenFd >= 0) shutdown(mListenFd, SHUT_RDWR);
  if (mFd < 0) return mListenFd >= 0 ? 0 : -1;
  return shutdown(mFd, SHUT_RDWR) == 0 ? 0 : -1;
}

void MsrpSocket::Interrupt() {
  mInterrupted.store(true);
  std::lock_guard<std::mutex> guard(mFdLock);
  if (mFd >= 0) shutdown(mFd, SHUT_RDWR);
  if (mListenFd >= 0) shutdown(mListenFd, SHUT_RDWR);
}

void MsrpSocket::setFingerprint(std::string) {}

}  // namespace msrp
