#pragma once
// MSRP ports come from one fixed range counted from its start in every process: each test
// process claims a block of it by a lock file held for its life, so processes that run side
// by side never listen on the same port.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/PeerProcess.h"

namespace fttest {

// Where this process's profiles should start counting their MSRP ports.
inline int SpreadMsrpPortStart() {
  constexpr int kFirst = 8880;
  constexpr int kBlock = 25;
  constexpr int kBlocks = 1000 / kBlock;  // the profile counts within 8880..9880
  static int claimed = -1;
  if (claimed >= 0) return claimed;
  const std::string dir = "/tmp/zel-test-ports";
  ::mkdir(dir.c_str(), 0777);
  // Block 0 is left to processes that never claim: their profiles count from the start.
  const int offset = static_cast<int>(static_cast<unsigned>(getpid()) % (kBlocks - 1));
  for (int i = 0; i < kBlocks - 1; ++i) {
    const int block = 1 + (offset + i) % (kBlocks - 1);
    const std::string path = dir + "/msrp-" + std::to_string(block) + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    // Kept open: the claim goes with the process. Its first port must be free too.
    const int port = kFirst + block * kBlock;
    if (!zeltest::LoopbackPortFree(port, SOCK_STREAM)) {
      ::flock(fd, LOCK_UN);
      close(fd);
      continue;
    }
    claimed = port;
    return claimed;
  }
  return kFirst;
}

}  // namespace fttest
