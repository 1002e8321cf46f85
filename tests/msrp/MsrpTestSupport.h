#pragma once
// Helpers of the MSRP tests: a scripted raw TCP peer, a listener that records what a
// connection reports, and child processes (openssl, tshark) stopped by their pid.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "msrp/MsrpConnection.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Wait.h"

namespace msrptest {

using namespace std::chrono_literals;

inline sockaddr_in Loopback(const char* ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

// A port the kernel chose and released again (for peers that must be told their port).
inline int FreePort() { return zeltest::FreeLoopbackPort(SOCK_STREAM); }

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// What the command writes to its standard output.
inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[1024];
  while (fgets(buf, sizeof(buf), p)) out += buf;
  pclose(p);
  return out;
}

// One TCP stream of the scripted peer.
class RawStream {
 public:
  explicit RawStream(int fd) : mFd(fd) {}
  ~RawStream() {
    if (mFd >= 0) close(mFd);
  }
  int fd() const { return mFd; }
  bool Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = send(mFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads until `needle` is in what was read, or the peer closes, or the deadline passes.
  bool ReadUntil(const std::string& needle, std::chrono::milliseconds deadline = 5000ms) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (mRead.find(needle) == std::string::npos) {
      if (!ReadSome(end)) return false;
    }
    return true;
  }
  bool ReadBytes(size_t count, std::chrono::milliseconds deadline = 5000ms) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (mRead.size() < count) {
      if (!ReadSome(end)) return false;
    }
    return true;
  }
  // True when the peer closed (read gives 0) before the deadline.
  bool WaitEof(std::chrono::milliseconds deadline = 5000ms) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!mEof) {
      if (!ReadSome(end) && !mEof) return false;
    }
    return true;
  }
  // Abortive close: the other side sees a reset.
  void Reset() {
    linger l{1, 0};
    setsockopt(mFd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    close(mFd);
    mFd = -1;
  }
  void CloseNow() {
    close(mFd);
    mFd = -1;
  }
  std::string& read() { return mRead; }

 private:
  bool ReadSome(std::chrono::steady_clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || mEof) return false;
    pollfd p{mFd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[65536];
    ssize_t n = recv(mFd, buf, sizeof(buf), 0);
    if (n <= 0) {
      mEof = true;
      return false;
    }
    mRead.append(buf, static_cast<size_t>(n));
    return true;
  }
  int mFd;
  bool mEof = false;
  std::string mRead;
};

// A listening raw peer on loopback (port 0: the kernel chooses).
class RawServer {
 public:
  explicit RawServer(int port = 0, const char* ip = "127.0.0.1") {
    mFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(mFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a = Loopback(ip, port);
    bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(mFd, 4);
    socklen_t len = sizeof(a);
    getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len);
    mPort = ntohs(a.sin_port);
  }
  ~RawServer() { close(mFd); }
  int port() const { return mPort; }
  std::unique_ptr<RawStream> Accept(std::chrono::milliseconds deadline = 5000ms) {
    pollfd p{mFd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(deadline.count())) <= 0) return nullptr;
    int fd = accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC);
    return fd < 0 ? nullptr : std::make_unique<RawStream>(fd);
  }

 private:
  int mFd;
  int mPort = 0;
};

// A raw client connecting from `fromIp` (any loopback address works on Linux).
inline std::unique_ptr<RawStream> RawConnect(int port, const char* fromIp = "127.0.0.1",
                                             const char* toIp = "127.0.0.1") {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from = Loopback(fromIp, 0);
  bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from));
  sockaddr_in to = Loopback(toIp, port);
  auto end = std::chrono::steady_clock::now() + 5s;
  // The listener may not be up yet: the connection listens on its own thread.
  while (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
    if (std::chrono::steady_clock::now() > end) {
      close(fd);
      return nullptr;
    }
    close(fd);
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from));
    std::this_thread::sleep_for(5ms);
  }
  return std::make_unique<RawStream>(fd);
}

// What a connection reported, in order.
class Recorder : public msrp::MsrpConnection::Listener {
 public:
  void OnConnected(bool success) override { events.Push(success ? "connected" : "connect-failed"); }
  void OnReceive(std::unique_ptr<msrp::IncomingData> message) override {
    messages.Push(std::shared_ptr<msrp::IncomingData>(std::move(message)));
  }
  void OnSocketFailure() override { events.Push("failure"); }
  void OnSocketReadTimeout() override { events.Push("timeout"); }

  // The next event other than a read timeout, or "" after the deadline.
  std::string NextEvent(std::chrono::milliseconds deadline = 10000ms) {
    auto e = events.PopMatching([](const std::string& s) { return s != "timeout"; }, deadline);
    return e ? *e : std::string();
  }

  zeltest::WaitQueue<std::string> events;
  zeltest::WaitQueue<std::shared_ptr<msrp::IncomingData>> messages;
};

// A child process with its stdin on a pipe we hold and its output in a file.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& outputFile)
      : mOutput(outputFile) {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Under a guard: the peer ends with the test process however it ends.
    if (out >= 0) mChild = zeltest::SpawnGuarded(args.data(), in[0], out, out);
    if (out >= 0) close(out);
    close(in[0]);
    mPid = mChild.guard;
    mStdin = in[1];
  }
  ~Child() { Stop(); }
  bool running() const { return mPid > 0; }
  std::string Output() const { return ReadFile(mOutput); }
  bool WaitOutput(const std::string& needle, std::chrono::milliseconds deadline = 10000ms) {
    return zeltest::WaitUntil([&] { return Output().find(needle) != std::string::npos; },
                              deadline);
  }
  bool WriteStdin(const std::string& bytes) {
    return write(mStdin, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Signal, then wait for the exit with a deadline; the peer's group killed when it does not
  // come.
  void Stop(int sig = SIGTERM, std::chrono::milliseconds deadline = 5000ms) {
    if (mStdin >= 0) {
      close(mStdin);
      mStdin = -1;
    }
    if (mPid <= 0) return;
    zeltest::StopGuarded(mChild, deadline, sig);
    mPid = -1;
  }

 private:
  zeltest::GuardedChild mChild;
  pid_t mPid = -1;
  int mStdin = -1;
  std::string mOutput;
};

inline bool HaveTool(const std::string& name) {
  std::string cmd = "command -v " + name + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

}  // namespace msrptest
