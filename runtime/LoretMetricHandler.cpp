#include "runtime/LoretMetricHandler.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>

#include "platform/android/localsocket.h"
#include "platform/device/ZelNativeFeature.h"
#include "runtime/Log.h"
#include "runtime/SipLogRedactor.h"

std::atomic<bool> LoretMetricHandler::mStatus{false};

namespace {

struct EngineSwitch {
  std::mutex mutex;
  std::function<void(bool)> call;
};

EngineSwitch& engineSwitch() {
  static EngineSwitch& s = *new EngineSwitch();
  return s;
}

uint64_t wallClockMs() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

LoretMetricHandler::LoretMetricHandler()
    : mListenFd{-1, -1}, mClientFd{-1, -1}, mStopPipe{-1, -1} {
  mStatus = false;
}

LoretMetricHandler::~LoretMetricHandler() {
  StopLoretServer();
  closeFd(mListenFd[0]);
  closeFd(mListenFd[1]);
  std::lock_guard<std::mutex> g(mClientMutex);
  closeFd(mClientFd[0]);
  closeFd(mClientFd[1]);
}

bool LoretMetricHandler::IsLoretEnabled(ZelIms*) {
  return ZelNativeFeature::getInstance()->getEnableStatus(kFeatureKey, false);
}

bool LoretMetricHandler::IsLoretLoggingStarted() { return mStatus.load(); }

void LoretMetricHandler::SetEngineMetricsSwitch(std::function<void(bool)> call) {
  std::lock_guard<std::mutex> g(engineSwitch().mutex);
  engineSwitch().call = std::move(call);
}

void LoretMetricHandler::switchEngineMetrics(bool on) {
  std::function<void(bool)> call;
  {
    std::lock_guard<std::mutex> g(engineSwitch().mutex);
    call = engineSwitch().call;
  }
  if (call) call(on);
}

bool LoretMetricHandler::StartLoretServer() {
  if (mThread.joinable()) return true;  // already running
  if (::pipe2(mStopPipe, O_CLOEXEC) < 0) {
    IMS_LOG(2, "%s: Failed to crete pipe %d", METHOD_NAME, errno);
    return false;
  }
  try {
    mThread = std::thread(&LoretMetricHandler::Run, this);
  } catch (const std::system_error& e) {
    IMS_LOG(1, "%s: cannot start the server thread: %s", METHOD_NAME, e.what());
    closeFd(mStopPipe[0]);
    closeFd(mStopPipe[1]);
    return false;
  }
  // No shut-down entry: the server thread ends at process exit, before the static objects it
  // may use go.
  static const bool kStopAtExit =
      std::atexit([] { LoretMetricHandler::GetInstance()->StopLoretServer(); }) == 0;
  (void)kStopAtExit;
  return true;
}

void LoretMetricHandler::StopLoretServer() {
  if (!mThread.joinable()) return;
  static const char kShutdown[] = "shutdown";  // 9 bytes with its NUL
  ssize_t n;
  do {
    n = ::write(mStopPipe[1], kShutdown, sizeof(kShutdown));
  } while (n < 0 && errno == EINTR);
  mThread.join();
  closeFd(mStopPipe[0]);
  closeFd(mStopPipe[1]);
}

int LoretMetricHandler::closeMetricConn(int& fd) {
  closeFd(fd);
  return -1;
}

void LoretMetricHandler::closeClients() {
  std::lock_guard<std::mutex> g(mClientMutex);
  closeMetricConn(mClientFd[0]);
  closeMetricConn(mClientFd[1]);
}

void LoretMetricHandler::Run() {
  IMS_LOG(2, "%s: starting Loret server", METHOD_NAME);
  // A restarted server keeps the socket it bound before: the name stays taken while open.
  if (mListenFd[0] < 0) {
    mListenFd[0] = socket_local_server(kSocketName, ANDROID_SOCKET_NAMESPACE_ABSTRACT,
                                       SOCK_STREAM);
    // A connection that goes away between poll and accept must not block the loop.
    if (mListenFd[0] >= 0) {
      int flags = ::fcntl(mListenFd[0], F_GETFL);
      if (flags >= 0) ::fcntl(mListenFd[0], F_SETFL, flags | O_NONBLOCK);
    }
  }

  mAcceptPaused = false;
  while (true) {
    struct pollfd fds[5];
    int count = 0;
    int listenAt[2] = {-1, -1};
    int clientAt[2] = {-1, -1};
    int polledClient[2];
    int timeout = -1;
    if (mAcceptPaused) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            mAcceptResume - std::chrono::steady_clock::now())
                            .count();
      if (left > 0) {
        timeout = static_cast<int>(left);
      } else {
        mAcceptPaused = false;
      }
    }
    fds[count++] = {mStopPipe[0], POLLIN, 0};
    for (int i = 0; i < 2 && !mAcceptPaused; ++i) {
      if (mListenFd[i] >= 0) {
        listenAt[i] = count;
        fds[count++] = {mListenFd[i], POLLIN, 0};
      }
    }
    for (int i = 0; i < 2; ++i) {
      polledClient[i] = mClientFd[i];  // only this thread changes them
      if (polledClient[i] >= 0) {
        clientAt[i] = count;
        fds[count++] = {polledClient[i], POLLIN, 0};
      }
    }
    if (::poll(fds, static_cast<nfds_t>(count), timeout) < 0) continue;
    if (fds[0].revents != 0) break;

    // Each accept and each read with its command is one unit of work: what it throws (the
    // engine's metrics switch, out of memory) is logged and the server goes on.
    for (int i = 0; i < 2; ++i) {
      if (listenAt[i] >= 0 && fds[listenAt[i]].revents != 0)
        Guarded("accept", [&] { HandleClientConnection(mClientFd[i], mListenFd[i]); });
    }
    for (int i = 0; i < 2; ++i) {
      // Skip a slot whose connection was replaced above: the event was for the old one.
      if (clientAt[i] < 0 || fds[clientAt[i]].revents == 0 || mClientFd[i] != polledClient[i])
        continue;
      Guarded("command", [&] { ServeClient(i); });
    }
  }

  IMS_LOG(2, "%s: shutting down Loret server", METHOD_NAME);
  Guarded("stop", [this] { StopLoretLogging(); });
  IMS_LOG(2, "%s: stopping Loret Server", METHOD_NAME);
}

template <typename Work>
void LoretMetricHandler::Guarded(const char* what, Work work) {
  try {
    work();
  } catch (const std::exception& e) {
    IMS_LOG(1, "%s: %s failed: %s", "LoretServerLoop", what, e.what());
  }
}

void LoretMetricHandler::ServeClient(int i) {
  char buf[4096];
  ssize_t got = ::read(mClientFd[i], buf, sizeof(buf) - 1);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  buf[got > 0 ? got : 0] = '\0';
  if (got < 1) {
    IMS_LOG(2, "%s: Clientfd %d  and index: %d has closed the connection, remove from select",
            METHOD_NAME, mClientFd[i], i);
    if (i == 0) {
      // Logging lasts only as long as the peer that started it.
      if (mStatus.load()) {
        StopLoretLogging();
      } else {
        closeClients();
      }
    } else {
      std::lock_guard<std::mutex> g(mClientMutex);
      closeMetricConn(mClientFd[1]);
    }
  } else if (i == 0) {
    HandleSIPMetricCommand(buf);
  }
  IMS_LOG(2, "%s: LoretServerLoop no of bytes read :%d index %d data=%s", METHOD_NAME,
          static_cast<int>(got), i, buf);
}

bool LoretMetricHandler::HandleClientConnection(int& client, int listening) {
  struct sockaddr_un addr;  // 110 bytes
  socklen_t len = sizeof(addr);
  int fd = ::accept4(listening, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
      // The connection stays queued and the socket readable: polling it again at once
      // would fail the same way on every pass.
      IMS_LOG(1, "%s: socket accept failed: %s, listening again in %d ms", METHOD_NAME,
              std::strerror(err), kAcceptBackoffMs);
      mAcceptPaused = true;
      mAcceptResume =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(kAcceptBackoffMs);
    } else {
      IMS_LOG(2, "%s: socket accept failed", METHOD_NAME);
    }
    return false;
  }
  // A refused peer leaves the accepted one alone: any app may connect to the name.
  bool valid = false;
  try {
    valid = ValidateClient(fd);
  } catch (const std::exception& e) {
    IMS_LOG(1, "%s: client validation failed: %s", METHOD_NAME, e.what());
  }
  if (!valid) {
    IMS_LOG(2, "%s: client validation failed closing client FD : %d", METHOD_NAME, fd);
    ::close(fd);
    return false;
  }
  std::lock_guard<std::mutex> g(mClientMutex);
  closeMetricConn(client);  // the new system peer takes the slot
  client = fd;
  return true;
}

bool LoretMetricHandler::ValidateClient(int fd) {
  struct ucred cred;
  std::memset(&cred, 0, sizeof(cred));
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0 || len == 0) {
    IMS_LOG(2, "%s: Error on getsockopt() errno: %d", METHOD_NAME, errno);
    return false;
  }
  std::string user = platform::localsocket::PeerUserName(fd);
  if (user.empty()) {
    IMS_LOG(2, "%s: Error on getpwuid() errno: %d", METHOD_NAME, errno);
    return false;
  }
  if (user == "system") return true;
  IMS_LOG(2, "%s: can't accept socket from process %s", METHOD_NAME, user.c_str());
  return false;
}

void LoretMetricHandler::HandleSIPMetricCommand(char const* command) {
  if (!command) return;
  IMS_LOG(2, "%s: Handle command %s", METHOD_NAME, command);
  if (std::strcmp(command, "startimslog") == 0) {
    StartLoretLogging();
  } else if (std::strcmp(command, "stopimslog") == 0) {
    StopLoretLogging();
  }
}

void LoretMetricHandler::StartLoretLogging() {
  IMS_LOG(2, "%s: starting Loret logging", METHOD_NAME);
  mStatus = true;
  switchEngineMetrics(true);
}

void LoretMetricHandler::StopLoretLogging() {
  IMS_LOG(2, "%s: stopping Loret logging", METHOD_NAME);
  mStatus = false;
  closeClients();
  switchEngineMetrics(false);
}

bool LoretMetricHandler::SendLoretSIPData(int direction, char const* text, int length) {
  if (!text || length < 0) {
    IMS_LOG(2, "%s: invalid arg", METHOD_NAME);
    return false;
  }
  if (length >= kMaxTextLength) {
    IMS_LOG(2, "%s: message len is %d large", METHOD_NAME, length);
    return false;
  }
  // Hidden values may be shorter than "xxxxx": the copy can grow past the limit.
  std::string copy = RedactSipText(std::string_view(text, static_cast<size_t>(length)));
  int32_t textLength = static_cast<int32_t>(copy.size());
  if (textLength >= kMaxTextLength) {
    IMS_LOG(2, "%s: message len is %d large", METHOD_NAME, static_cast<int>(textLength));
    return false;
  }

  char record[kHeaderSize + kMaxTextLength] = {};
  int32_t dir = direction;
  uint64_t ms = wallClockMs();
  std::memcpy(record, &dir, 4);
  std::memcpy(record + 4, &textLength, 4);
  std::memcpy(record + 16, &ms, 8);
  std::memcpy(record + kHeaderSize, copy.data(), copy.size());
  record[kHeaderSize + textLength] = '\0';
  IMS_LOG(2, "%s: dir = %d,  length =%d  time is %llu", METHOD_NAME, direction,
          static_cast<int>(textLength), static_cast<unsigned long long>(ms));

  const size_t total = static_cast<size_t>(kHeaderSize + textLength);
  std::lock_guard<std::mutex> g(mClientMutex);
  int fd = mClientFd[0];
  if (fd < 0) return false;
  // Never wait on the peer and never raise SIGPIPE in the host.
  ssize_t sent;
  do {
    sent = ::send(fd, record, total, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  if (sent == static_cast<ssize_t>(total)) return true;
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    IMS_LOG(4, "%s: peer is not reading, record dropped", METHOD_NAME);
    return false;
  }
  // A partial record would break the peer's framing, and a failed socket stays failed: end
  // the connection; the server thread sees it close and stops logging.
  IMS_LOG(2, "%s: send failed (%d of %d bytes, errno %d), closing the peer", METHOD_NAME,
          static_cast<int>(sent), static_cast<int>(total), sent < 0 ? errno : 0);
  ::shutdown(fd, SHUT_RDWR);
  return false;
}
