// A peer a test starts ends with the test process however that ends: a holder process (this
// binary, running its one disabled test) starts a peer, reports the peer's processes and
// waits; it is then killed with SIGKILL, as ctest's timeout or a sanitizer's abort would end
// it, and every process of the peer must be gone within a deadline.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;

// The process's state from /proc/<pid>/stat; false when it is gone.
bool ProcessState(pid_t pid, char* state) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t name = text.rfind(')');
  if (name == std::string::npos) return false;
  std::istringstream rest(text.substr(name + 1));
  rest >> *state;
  return static_cast<bool>(rest);
}

// A zombie has ended: only its parent has not reaped it yet.
bool Alive(pid_t pid) {
  char state = 0;
  return ProcessState(pid, &state) && state != 'Z';
}

// The live processes whose environment holds the text: a peer's processes inherit the one
// the holder was given.
std::set<pid_t> ProcessesWith(const std::string& text) {
  std::set<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0 || pid == getpid()) continue;
    std::ifstream f("/proc/" + std::string(e->d_name) + "/environ", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (line.find(text) != std::string::npos && Alive(pid)) found.insert(pid);
  }
  closedir(proc);
  return found;
}

struct Peer {
  const char* name;
  const char* program;  // must be installed
};
void PrintTo(const Peer& peer, std::ostream* os) { *os << peer.name; }

// The holder's side: what it is asked to start, from the environment.
const char* const kHolderPeer = "ZEL_PEER_HOLDER";
const char* const kHolderDir = "ZEL_PEER_HOLDER_DIR";
std::string Mark(const std::string& dir) { return std::string(kHolderDir) + "=" + dir + '\0'; }

// Starts the peer, waits until its processes are up, writes "ready" to the folder and waits
// to be killed. Run only as the holder.
TEST(PeerHolder, DISABLED_StartsThePeerAndWaits) {
  const char* peer = std::getenv(kHolderPeer);
  const char* folder = std::getenv(kHolderDir);
  ASSERT_TRUE(peer && folder);
  const std::string dir = folder;
  // A test process has the library's threads: the peer is started beside a busy one.
  struct Busy {
    std::atomic<bool> stop{false};
    std::thread thread{[this] {
      while (!stop.load()) std::make_unique<std::string>(64, 'x');
    }};
    ~Busy() {
      stop = true;
      thread.join();
    }
  } busy;
  std::unique_ptr<zeltest::PeerProcess> process;
  if (std::string(peer) == "shell") {
    // A worker in the peer's group, and one that leaves it with a session of its own.
    process = std::make_unique<zeltest::PeerProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "sleep 300 & setsid sleep 300 & wait"},
        dir + "/peer.out");
    // The shell and its two workers.
    ASSERT_TRUE(zeltest::WaitUntil([&] { return ProcessesWith(Mark(dir)).size() >= 3; }, 20s));
  } else {
    // Kamailio as the registrar tests run it: a main process and its forked workers.
    const int port = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    ASSERT_GT(port, 0);
    process = std::make_unique<zeltest::PeerProcess>(
        std::vector<std::string>{
            "kamailio", "-f", std::string(ZEL_TEST_DATA) + "/../peers/kamailio-registrar.cfg",
            "-l", "udp:127.0.0.1:" + std::to_string(port), "-A", "REG_PASSWORD=\"pw\"", "-DD",
            "-E", "-Y", dir, "-n", "1", "-m", "16", "-M", "4"},
        dir + "/peer.out");
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] { return zeltest::UdpPortBound(port) || !process->Running(); }, 30s));
    ASSERT_TRUE(process->Running()) << process->Output();
    ASSERT_GE(ProcessesWith(Mark(dir)).size(), 2u) << process->Output();
  }
  std::ofstream(dir + "/ready") << getpid();
  for (;;) pause();
}

class PeerProcessTest : public ::testing::TestWithParam<Peer> {};

TEST_P(PeerProcessTest, EveryProcessOfThePeerEndsWithTheTestProcessKilled) {
  const Peer& peer = GetParam();
  if (!zeltest::HaveProgram(peer.program)) GTEST_SKIP() << peer.program << " is not installed";
  zeltest::TempDir dir;
  setenv(kHolderPeer, peer.name, 1);
  setenv(kHolderDir, dir.path().c_str(), 1);
  // The holder is started as a plain child, as ctest starts a test process.
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    execl("/proc/self/exe", "holder", "--gtest_also_run_disabled_tests",
          "--gtest_filter=PeerHolder.DISABLED_StartsThePeerAndWaits", nullptr);
    _exit(127);
  }
  unsetenv(kHolderPeer);
  unsetenv(kHolderDir);
  const bool ready = zeltest::WaitUntil(
      [&] {
        std::ifstream f(dir.path() + "/ready");
        pid_t pid = 0;
        return (f >> pid && pid == holder) || waitpid(holder, nullptr, WNOHANG) == holder;
      },
      60s);
  const std::set<pid_t> started = ProcessesWith(Mark(dir.path()));
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  const bool gone = zeltest::WaitUntil([&] { return ProcessesWith(Mark(dir.path())).empty(); }, 10s);
  const std::set<pid_t> left = ProcessesWith(Mark(dir.path()));
  // Nothing of this test may outlive it, whatever the verdict.
  for (pid_t pid : left) kill(pid, SIGKILL);
  ASSERT_TRUE(ready) << "the holder did not start the peer";
  ASSERT_TRUE(std::ifstream(dir.path() + "/ready").good())
      << "the holder ended before its peer was up";
  ASSERT_FALSE(started.empty());
  EXPECT_TRUE(gone) << left.size() << " of the peer's " << started.size()
                    << " processes still run 10 s after the test process was killed";
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerProcessTest,
                         ::testing::Values(Peer{"shell", "sh"}, Peer{"kamailio", "kamailio"}),
                         [](const ::testing::TestParamInfo<Peer>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
