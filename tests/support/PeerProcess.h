#pragma once
// A black-box peer (kamailio, sipp, ...) run by a test: started with its output in a file,
// stopped by its pid with a deadline.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

class PeerProcess {
 public:
  // With endWithParent the peer is sent SIGTERM when the thread that started it ends, the
  // test process with it: a test that a sanitizer stops leaves no peer running (start such a
  // peer only from a thread that lives as long as the peer should).
  PeerProcess(const std::vector<std::string>& argv, const std::string& outputFile,
              bool endWithParent = false)
      : mOutput(outputFile) {
    // Everything the child needs is made before the fork: the test process has threads, and
    // the child may only call what is safe after a fork until it execs.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || none < 0 || args.size() < 2) {
      if (out >= 0) close(out);
      if (none >= 0) close(none);
      return;
    }
    const pid_t parent = getpid();
    mPid = fork();
    if (mPid == 0) {
      // A parent already gone before the signal was asked for is seen by its new one.
      if (endWithParent && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent))
        _exit(127);
      dup2(none, 0);
      dup2(out, 1);
      dup2(out, 2);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(out);
    close(none);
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
  // SIGTERM, then the exit waited for with a deadline; SIGKILL when it does not come.
  void Stop(std::chrono::milliseconds deadline = std::chrono::milliseconds(5000)) {
    if (mPid <= 0) return;
    kill(mPid, SIGTERM);
    const bool exited =
        WaitUntil([&] { return waitpid(mPid, nullptr, WNOHANG) == mPid; }, deadline);
    if (!exited) {
      kill(mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
    }
    mPid = -1;
  }

 private:
  pid_t mPid = -1;
  int mExitCode = -1;
  std::string mOutput;
};

}  // namespace zeltest
