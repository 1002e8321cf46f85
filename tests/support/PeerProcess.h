#pragma once
// A black-box peer (kamailio, sipp, ...) run by a test: started with its output in a file,
// stopped by its pid with a deadline.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Wait.h"

namespace zeltest {

inline bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A loopback port free for UDP and TCP, for a peer that must be told its port before it
// binds. Picked below the kernel's ephemeral range, so no socket bound to port 0 can take it
// before the peer binds, and claimed by a lock file held for the rest of the test process,
// so two test processes never hand out the same port. `type` is kept for callers; both
// protocols are checked.
inline int FreeLoopbackPort(int type = SOCK_DGRAM) {
  (void)type;
  constexpr int kLow = 20000;
  constexpr int kHigh = 32000;  // below net.ipv4.ip_local_port_range
  static unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u ^
                         static_cast<unsigned>(
                             std::chrono::steady_clock::now().time_since_epoch().count());
  const std::string dir = "/tmp/zel-test-ports";
  ::mkdir(dir.c_str(), 0777);
  auto bindable = [](int socketType, int port) {
    const int fd = socket(AF_INET, socketType | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(fd);
    return ok;
  };
  for (int attempt = 0; attempt < 200; ++attempt) {
    seed = seed * 1103515245u + 12345u;
    const int port = kLow + static_cast<int>((seed >> 8) % (kHigh - kLow));
    const std::string lock = dir + "/" + std::to_string(port);
    // Left open on purpose: the claim lasts as long as this process.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    if (bindable(SOCK_DGRAM, port) && bindable(SOCK_STREAM, port)) return port;
    ::flock(fd, LOCK_UN);
    close(fd);
  }
  return -1;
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

class PeerProcess {
 public:
  PeerProcess(const std::vector<std::string>& argv, const std::string& outputFile)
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
    mPid = fork();
    if (mPid == 0) {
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
