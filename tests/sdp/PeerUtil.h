#pragma once
// Real SIP peers for the SDP tests: baresip started on its own loopback port (stopped by its
// pid), loopback UDP sockets on ports the kernel chose, and the few header copies a test
// needs to answer or send a request by hand.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

namespace sdptest {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A loopback UDP socket on a port the kernel chose.
inline int BindUdp(int* port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return -1;
  socklen_t length = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  *port = ntohs(addr.sin_port);
  return fd;
}

// A port free right now: bound once and let go.
inline int FreeUdpPort() { return zeltest::FreeLoopbackPort(SOCK_DGRAM); }

// The next datagram within the deadline; "" when none came.
inline std::string Receive(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return "";
  char buffer[65536];
  const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

inline void SendTo(int fd, int port, const std::string& text) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

// Every header line of a SIP message with that name (full name, case as sent).
inline std::vector<std::string> HeaderLines(const std::string& message, const std::string& name) {
  std::vector<std::string> out;
  const size_t end = message.find("\r\n\r\n");
  size_t start = message.find("\r\n") + 2;
  while (start < end) {
    size_t stop = message.find("\r\n", start);
    const std::string line = message.substr(start, stop - start);
    if (line.size() > name.size() && line.compare(0, name.size() + 1, name + ":") == 0) {
      out.push_back(line);
    }
    start = stop + 2;
  }
  return out;
}

// The peer's BYE for the dialog its INVITE opened: From and To swapped, our tag added.
inline std::string ByeFor(const std::string& invite, int peerPort, int ownPort,
                          const std::string& branch, const std::string& tag) {
  std::string bye = "BYE sip:peer@127.0.0.1:" + std::to_string(peerPort) +
                    " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(ownPort) +
                    ";rport;branch=" + branch + "\r\nMax-Forwards: 70\r\n";
  for (const std::string& line : HeaderLines(invite, "From")) bye += "To" + line.substr(4) + "\r\n";
  for (const std::string& line : HeaderLines(invite, "To")) {
    bye += "From" + line.substr(2) + ";tag=" + tag + "\r\n";
  }
  for (const std::string& line : HeaderLines(invite, "Call-ID")) bye += line + "\r\n";
  bye += "CSeq: 1 BYE\r\nContent-Length: 0\r\n\r\n";
  return bye;
}

inline std::string BodyOf(const std::string& message) {
  const size_t split = message.find("\r\n\r\n");
  return split == std::string::npos ? std::string() : message.substr(split + 4);
}

// baresip with the repository's peer configuration and the test's additions.
class BaresipPeer {
 public:
  // `extraConfig` lines are added to the configuration, `modulesFirst` are loaded before
  // the account module (media encryption must exist when accounts are read).
  // Port 0 picks a free one (see Port()), and picks again when another process took it
  // between the pick and baresip's bind.
  bool Start(int port, const std::vector<std::string>& extraConfig = {},
             const std::string& accountParams = "",
             const std::vector<std::string>& commands = {},
             const std::vector<std::string>& modulesFirst = {}) {
    if (port != 0) return StartOn(port, extraConfig, accountParams, commands, modulesFirst);
    for (int attempt = 0; attempt < 5; ++attempt) {
      const int pick = FreeUdpPort();
      if (pick <= 0) return false;
      if (StartOn(pick, extraConfig, accountParams, commands, modulesFirst)) return true;
      if (Log().find("Address already in use") == std::string::npos) return false;
      Stop();
    }
    return false;
  }

  int Port() const { return mPort; }

 private:
  bool StartOn(int port, const std::vector<std::string>& extraConfig,
               const std::string& accountParams, const std::vector<std::string>& commands,
               const std::vector<std::string>& modulesFirst) {
    mPort = port;
    const std::string dir = std::string(ZEL_TEST_DATA) + "/../peers/baresip/";
    std::string config = ReadFile(dir + "config.in");
    const std::string mark = "@SIP_PORT@";
    for (size_t at = config.find(mark); at != std::string::npos; at = config.find(mark)) {
      config.replace(at, mark.size(), std::to_string(port));
    }
    const std::string account = "module\t\t\taccount.so";
    std::string first;
    for (const std::string& module : modulesFirst) first += "module\t\t\t" + module + "\n";
    const size_t at = config.find(account);
    if (at != std::string::npos) config.insert(at, first);
    for (const std::string& line : extraConfig) config += line + "\n";
    mDir.Write("config", config);
    std::string accounts = mAccount.empty() ? ReadFile(dir + "accounts") : mAccount;
    while (!accounts.empty() && (accounts.back() == '\n' || accounts.back() == '\r')) {
      accounts.pop_back();
    }
    mDir.Write("accounts", accounts + accountParams + "\n");
    mLog = mDir.path() + "/baresip.log";
    // Unbuffered, so the SIP trace is in the log when a test reads it.
    std::vector<std::string> args = {"stdbuf", "-o0", "baresip", "-s",
                                     "-f",     mDir.path(), "-t", "60"};
    for (const std::string& command : commands) {
      args.push_back("-e");
      args.push_back(command);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int log = open(mLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Under a guard: baresip ends with the test process however it ends.
    if (none >= 0 && log >= 0) mChild = zeltest::SpawnGuarded(argv.data(), none, log, log);
    if (none >= 0) close(none);
    if (log >= 0) close(log);
    mPid = mChild.guard;
    if (mPid <= 0) return false;
    return zeltest::WaitUntil(
        [this] {
          const std::string log = ReadFile(mLog);
          return log.find("baresip is ready") != std::string::npos ||
                 log.find("Address already in use") != std::string::npos;
        },
        std::chrono::milliseconds(30000)) &&
           ReadFile(mLog).find("baresip is ready") != std::string::npos;
  }

  void Stop() {
    if (mPid <= 0) return;
    zeltest::StopGuarded(mChild, std::chrono::milliseconds(5000));
    mPid = -1;
  }

 public:
  BaresipPeer() = default;
  BaresipPeer(const BaresipPeer&) = delete;
  BaresipPeer& operator=(const BaresipPeer&) = delete;
  ~BaresipPeer() { Stop(); }

  std::string Log() const { return ReadFile(mLog); }
  // The account line used instead of the repository's (Start's params are still appended).
  void UseAccount(const std::string& line) { mAccount = line; }

 private:
  zeltest::TempDir mDir;
  std::string mLog;
  std::string mAccount;
  zeltest::GuardedChild mChild;
  pid_t mPid = -1;
  int mPort = 0;
};

}  // namespace sdptest
