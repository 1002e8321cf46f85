#pragma once
// A real peer program for the XCAP client tests: started on a free loopback port, waited for
// until it accepts connections, stopped with its process group, and ended with the test.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/PeerProcess.h"

namespace xcaptest {

// A loopback port free for TCP and UDP, held for this process; 0 when none can be had.
unsigned short FreePort();
bool HaveProgram(const std::string& path);
// Output of a shell command; status gets its exit status.
std::string Run(const std::string& command, int* status);

class PeerProcess {
 public:
  // Runs argv[0] with its arguments in the folder, output to log.
  PeerProcess(const std::vector<std::string>& argv, const std::string& folder,
              const std::string& log);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // True once the port takes a TCP connection.
  bool WaitListening(unsigned short port, std::chrono::milliseconds deadline);
  void Stop();
  pid_t pid() const { return mPid; }

 private:
  zeltest::GuardedChild mChild;
  pid_t mPid = -1;
};

}  // namespace xcaptest
