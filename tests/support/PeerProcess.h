#pragma once
// A black-box peer (kamailio, sipp, ...) run by a test: started with its output in a file,
// stopped by its pid with a deadline.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Wait.h"

namespace zeltest {

inline bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// True when a socket of that type can be bound to the loopback port now.
inline bool LoopbackPortFree(int port, int type) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  close(fd);
  return free;
}

// Ports for the device's sockets, handed out in increasing order from blocks below the
// kernel's ephemeral range. The stack binds with SO_REUSEPORT, so a socket of any process of
// the same user bound to port 0 with it could be given a port the device serves and take
// part of its traffic; below that range no port-0 bind lands. A port is bound by the user
// agent some time after it was handed out (the client port of a later agreement, port-c + 1
// or + 2, long after), so each block is held by a lock on a file for the life of the
// process: test processes running side by side never hand out the same ports.
class DevicePorts {
 public:
  static DevicePorts& Instance() {
    static DevicePorts ports;
    return ports;
  }

  // The first of `count` consecutive free ports; -1 when no block can be had.
  int Take(int count) {
    std::lock_guard<std::mutex> g(mMutex);
    for (int attempt = 0; attempt < 64; ++attempt) {
      if (mNext < 0 || mNext + count > mEnd) {
        if (!LockBlock()) return -1;
      }
      const int port = mNext;
      mNext += count;
      bool free = true;
      for (int p = port; free && p < port + count; ++p)
        free = LoopbackPortFree(p, SOCK_DGRAM) && LoopbackPortFree(p, SOCK_STREAM);
      if (free) return port;
    }
    return -1;
  }

 private:
  static constexpr int kBlock = 64;

  bool LockBlock() {
    int low = 32768;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    range >> low;
    const int first = std::max(1024, low - 16000);
    const int blocks = std::max(1, (low - first) / kBlock);
    const std::string dir = "/tmp/zel-test-ports";
    ::mkdir(dir.c_str(), 0777);
    std::mt19937 pick(std::random_device{}());
    for (int attempt = 0; attempt < 4 * blocks; ++attempt) {
      const int block = static_cast<int>(pick() % static_cast<unsigned>(blocks));
      const std::string path = dir + "/" + std::to_string(block) + ".lock";
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        continue;
      }
      // Kept open: the lock goes with the process.
      mNext = first + block * kBlock;
      mEnd = mNext + kBlock;
      return true;
    }
    return false;
  }

  std::mutex mMutex;
  int mNext = -1;
  int mEnd = -1;
};

// A loopback port free for UDP and TCP, for a peer that must be told its port before it
// binds: from the same held blocks, so neither a port-0 bind nor another test process can
// take it first. `type` is kept for callers; both protocols are checked.
inline int FreeLoopbackPort(int type = SOCK_DGRAM) {
  (void)type;
  return DevicePorts::Instance().Take(1);
}

// True when some process has a UDP socket bound to the port.
inline bool UdpPortBound(int port) {
  char hex[8];
  std::snprintf(hex, sizeof(hex), ":%04X ", port);
  std::ifstream udp("/proc/net/udp");
  std::string line;
  while (std::getline(udp, line)) {
    if (line.find(hex) != std::string::npos) return true;
  }
  return false;
}

// A row of /proc/net/tcp: a TCP socket over IPv4 of this network namespace.
struct TcpSocketRow {
  unsigned localPort = 0;
  unsigned state = 0;  // 0A LISTEN, 03 SYN_RECV, ...
  unsigned long rxQueue = 0;  // of a listener: its accept queue
};

inline std::vector<TcpSocketRow> TcpSockets() {
  std::vector<TcpSocketRow> rows;
  // IPv4 and IPv6 sockets alike.
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream tcp(path);
    std::string line;
    while (std::getline(tcp, line)) {
      // "sl local_address rem_address st tx_queue:rx_queue ...", addresses as hex ADDR:PORT;
      // the heading does not scan.
      TcpSocketRow row;
      if (std::sscanf(line.c_str(), " %*d: %*[0-9A-Fa-f]:%x %*[0-9A-Fa-f]:%*x %x %*x:%lx",
                      &row.localPort, &row.state, &row.rxQueue) == 3) {
        rows.push_back(row);
      }
    }
  }
  return rows;
}

// True when some process of this network namespace listens on the TCP port.
inline bool TcpPortListening(int port) {
  for (const TcpSocketRow& row : TcpSockets()) {
    if (row.localPort == static_cast<unsigned>(port) && row.state == 0x0A) return true;
  }
  return false;
}

// A peer runs under a guard process that the test process holds by a pipe: when the test
// process ends in any way (an assert, an exception, a sanitizer's abort, ctest's SIGKILL),
// the pipe's last writer is gone and the guard kills the peer's process group, so the
// workers a daemon forks go with it. The guard is the group's subreaper, so a worker whose
// parent died is still the guard's to reap. A peer whose guard is killed gets SIGKILL too.
struct GuardedChild {
  pid_t guard = -1;  // the process the test waits for: it exits as the peer did
  int lifeline = -1;  // held by the test process; closing it kills the peer's group
};

namespace guard_detail {


// Every descriptor from `from` up is closed: the guard keeps no other test's lifeline open.
inline void CloseFrom(int from) {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, from, ~0U, 0) == 0) return;
#endif
  rlimit l{};
  const int top = getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur < 65536
                      ? static_cast<int>(l.rlim_cur)
                      : 65536;
  for (int fd = from; fd < top; ++fd) close(fd);
}

// SIGKILL to every child the guard has now: a worker that left the peer's group and was
// handed to the guard when its parent died.
inline void KillChildren() {
  char path[64] = "/proc/self/task/";
  size_t at = 16;
  char digits[16];
  int n = 0;
  for (pid_t self = getpid(); self > 0 && n < 15; self /= 10) digits[n++] = '0' + self % 10;
  while (n > 0) path[at++] = digits[--n];
  for (const char* s = "/children"; *s;) path[at++] = *s++;
  path[at] = 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char text[4096];
  const ssize_t got = read(fd, text, sizeof(text) - 1);
  close(fd);
  pid_t pid = 0;
  for (ssize_t i = 0; i < got; ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      pid = pid * 10 + (text[i] - '0');
    } else {
      if (pid > 0) kill(pid, SIGKILL);
      pid = 0;
    }
  }
  if (pid > 0) kill(pid, SIGKILL);
}

// The peer's group is killed and every child of the guard reaped; the guard then ends as
// the peer did.
[[noreturn]] inline void EndGroup(pid_t peer, int status, bool haveStatus) {
  kill(-peer, SIGKILL);
  for (;;) {
    int s = 0;
    const pid_t p = waitpid(-1, &s, WNOHANG);
    if (p < 0 && errno == EINTR) continue;
    if (p < 0) break;  // no child left
    if (p == 0) {
      KillChildren();
      poll(nullptr, 0, 10);
      continue;
    }
    if (p == peer && !haveStatus) {
      status = s;
      haveStatus = true;
    }
  }
  if (haveStatus && WIFEXITED(status)) _exit(WEXITSTATUS(status));
  const int sig = haveStatus && WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
  // Ended by the same signal, without a core of the guard.
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
  // Only that one: another still pending from the test would end the guard first.
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  sigprocmask(SIG_UNBLOCK, &one, nullptr);
  kill(getpid(), sig);
  _exit(128 + sig);
}

// Runs in the child of the test's fork: only calls that are safe after a fork of a process
// with threads, until the peer execs.
[[noreturn]] inline void RunGuard(char* const* args, int in, int out, int err, int lifeline,
                                  const char* dir, pid_t test) {
  // A group of its own: a kill of the test's group cannot take the guard before the peer.
  setpgid(0, 0);
  if (getppid() != test) _exit(127);  // the test process is gone already
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Above the standard ones first, so that no dup2 below overwrites one still to be moved.
  in = fcntl(in, F_DUPFD, 10);
  out = fcntl(out, F_DUPFD, 10);
  err = fcntl(err, F_DUPFD, 10);
  lifeline = fcntl(lifeline, F_DUPFD, 10);
  if (in < 0 || out < 0 || err < 0 || lifeline < 0) _exit(127);
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(lifeline, 3) < 0)
    _exit(127);
  CloseFrom(4);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGPIPE})
    sigaction(sig, &ignore, nullptr);
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  const pid_t guard = getpid();
  const pid_t peer = fork();
  if (peer < 0) _exit(127);
  if (peer == 0) {
    setpgid(0, 0);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != guard) _exit(127);
    close(3);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGPIPE})
      sigaction(sig, &dfl, nullptr);
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    if (dir && chdir(dir) != 0) _exit(126);
    execvp(args[0], args);
    _exit(127);
  }
  setpgid(peer, peer);  // either side may run first
  // The signals the test sends the guard go on to the peer's group. They stay blocked and are
  // read from a descriptor: a handler in a child forked from a sanitized test process may
  // not run until long after its signal came.
  sigset_t watched;
  sigemptyset(&watched);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGCHLD}) sigaddset(&watched, sig);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // Blocked, the default action only leaves them pending for the descriptor.
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) sigaction(sig, &dfl, nullptr);
  const int signals = signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) EndGroup(peer, 0, false);
  for (;;) {
    int status = 0;
    const pid_t p = waitpid(peer, &status, WNOHANG);
    if (p == peer) EndGroup(peer, status, true);
    // A child's exit is read as SIGCHLD; the period only covers one between the two calls.
    pollfd fds[2] = {{3, POLLIN, 0}, {signals, POLLIN, 0}};
    const int n = poll(fds, 2, 200);
    if (n <= 0) continue;
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info{};
      while (read(signals, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
        if (info.ssi_signo != SIGCHLD) kill(-peer, static_cast<int>(info.ssi_signo));
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char c;
      const ssize_t got = read(3, &c, 1);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) EndGroup(peer, 0, false);
    }
  }
}

}  // namespace guard_detail

// Starts args[0] (looked up in PATH) with the descriptors as its standard ones, in `dir` when
// given; everything is made before the fork.
inline GuardedChild SpawnGuarded(char* const* args, int in, int out, int err,
                                 const char* dir = nullptr) {
  GuardedChild child;
  int life[2];
  if (pipe2(life, O_CLOEXEC) != 0) return child;
  const pid_t test = getpid();
  const pid_t guard = fork();
  if (guard == 0) {
    close(life[1]);
    guard_detail::RunGuard(args, in, out, err, life[0], dir, test);
  }
  close(life[0]);
  if (guard < 0) {
    close(life[1]);
    return child;
  }
  setpgid(guard, guard);
  child.guard = guard;
  child.lifeline = life[1];
  return child;
}

// The signal (SIGTERM, SIGINT, SIGHUP, SIGUSR1/2) to the peer's group, the exit waited for
// with a deadline; then the group killed (at once for SIGKILL). The guard's status, which is
// the peer's, in *status when given.
inline void StopGuarded(GuardedChild& child, std::chrono::milliseconds deadline,
                        int sig = SIGTERM, int* status = nullptr) {
  if (child.guard > 0) {
    int s = 0;
    bool ended = false;
    if (sig != SIGKILL) {
      kill(child.guard, sig);
      ended = WaitUntil([&] { return waitpid(child.guard, &s, WNOHANG) == child.guard; },
                        deadline);
    }
    if (!ended) {
      close(child.lifeline);
      child.lifeline = -1;
      ended = WaitUntil([&] { return waitpid(child.guard, &s, WNOHANG) == child.guard; },
                        deadline);
    }
    if (!ended) {
      kill(child.guard, SIGKILL);
      waitpid(child.guard, &s, 0);
    }
    if (status) *status = s;
    child.guard = -1;
  }
  if (child.lifeline >= 0) close(child.lifeline);
  child.lifeline = -1;
}

class PeerProcess {
 public:
  // The peer runs under a guard (SpawnGuarded): it and its workers end with the test process.
  PeerProcess(const std::vector<std::string>& argv, const std::string& outputFile)
      : mOutput(outputFile) {
    // Everything the child needs is made before the fork: the test process has threads, and
    // the child may only call what is safe after a fork until it execs.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out >= 0 && none >= 0 && args.size() >= 2) mChild = SpawnGuarded(args.data(), none, out, out);
    if (out >= 0) close(out);
    if (none >= 0) close(none);
    mPid = mChild.guard;
  }
  ~PeerProcess() { Stop(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool Started() const { return mPid > 0; }
  // True while the process has not exited.
  bool Running() {
    if (mPid <= 0) return false;
    int status = 0;
    if (waitpid(mPid, &status, WNOHANG) == mPid) {
      mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      mPid = -1;
      return false;
    }
    return true;
  }
  // The exit status once Running() has seen the process end; -1 before, or when a signal
  // ended it.
  int ExitCode() const { return mExitCode; }
  std::string Output() const {
    std::ifstream f(mOutput, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // SIGTERM, then the exit waited for with a deadline; the peer's group killed when it does
  // not come.
  void Stop(std::chrono::milliseconds deadline = std::chrono::milliseconds(5000)) {
    if (mPid <= 0) mChild.guard = -1;  // already reaped by Running()
    StopGuarded(mChild, deadline);
    mPid = -1;
  }

 private:
  GuardedChild mChild;
  pid_t mPid = -1;
  int mExitCode = -1;
  std::string mOutput;
};

}  // namespace zeltest
