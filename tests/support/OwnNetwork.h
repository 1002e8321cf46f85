#pragma once
// A network namespace of the test's own, with just its loopback.
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/PeerProcess.h"

namespace zeltest {

inline bool WriteFile(const char* path, const std::string& text) {
  std::ofstream f(path);
  f << text;
  return static_cast<bool>(f.flush());
}

// Moves this process, and the peers it starts, into a network namespace of its own with just
// its loopback: no port the library or its peers take meets a process beside it. As root a network namespace; otherwise
// one inside a user namespace where this user is root (which takes a process of one thread:
// call it before any thread starts). The loopback carries the default route, so that a peer
// finds an address of its own. Stays where it was (*moved false) where neither namespace is
// permitted or iproute2 is missing; false for a namespace whose loopback did not come up.
inline bool OwnLoopback(bool* moved) {
  *moved = false;
  if (!HaveProgram("ip")) return true;
  if (unshare(CLONE_NEWNET) != 0) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return true;
    WriteFile("/proc/self/setgroups", "deny");
    if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
      return false;
    }
  }
  *moved = true;
  return std::system("ip link set lo up && ip route add default dev lo src 127.0.0.1") == 0;
}

// Runs body on a thread of its own inside a new network namespace (its loopback down); false,
// body not run, where the kernel refuses one (no privilege), so the caller can skip. Only that
// thread changes namespace.
inline bool OnThreadInOwnNetwork(const std::function<void()>& body) {
  bool entered = false;
  std::thread worker([&] {
    if (unshare(CLONE_NEWNET) != 0) return;
    entered = true;
    body();
  });
  worker.join();
  return entered;
}

}  // namespace zeltest
