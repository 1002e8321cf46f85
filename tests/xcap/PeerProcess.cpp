#include "tests/xcap/PeerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "tests/support/PeerProcess.h"
#include "tests/support/Wait.h"

namespace xcaptest {

// From the blocks claimed for test peers: below the ephemeral range, so a port-0 bind or
// another test process cannot take it before the peer binds.
unsigned short FreePort() {
  const int port = zeltest::FreeLoopbackPort(SOCK_STREAM);
  return port > 0 ? static_cast<unsigned short>(port) : 0;
}

bool HaveProgram(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

std::string Run(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return out;
  }
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  int rc = ::pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::string& folder,
                         const std::string& log) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Under a guard: the peer and its workers end with the test process however it ends.
  if (fd >= 0 && null >= 0) mChild = zeltest::SpawnGuarded(args.data(), null, fd, fd, folder.c_str());
  if (fd >= 0) ::close(fd);
  if (null >= 0) ::close(null);
  mPid = mChild.guard;
}

PeerProcess::~PeerProcess() { Stop(); }

bool PeerProcess::WaitListening(unsigned short port, std::chrono::milliseconds deadline) {
  return zeltest::WaitUntil(
      [&] {
        if (mPid <= 0 || ::waitpid(mPid, nullptr, WNOHANG) == mPid) {
          mPid = -1;
          return true;  // gone: reported below
        }
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
      },
      deadline) &&
         mPid > 0;
}

void PeerProcess::Stop() {
  if (mPid <= 0) mChild.guard = -1;  // already reaped
  zeltest::StopGuarded(mChild, std::chrono::milliseconds(5000));
  mPid = -1;
}

}  // namespace xcaptest
