// A peer that opens thousands of TCP connections to the library's SIP port and leaves them:
// the library loaded with dlopen as the host does, a user agent registered over TCP (sipp as
// the P-CSCF, tests/peers/sipp/pcscf-tcp-uas.xml) and listening on TCP 5060. The peer, a
// child process, opens more connections than the library keeps and than select can watch,
// holds them, writes half a request on some, then closes them all. The library's descriptors
// must come back to their count before, its CPU must stay idle while they are held, and it
// must still answer an OPTIONS, set up and end a call over TCP and register again. One run
// lowers the descriptor limit of the process, so that accept runs out of descriptors.
// The process runs in a network namespace of its own, where port 5060 meets no other test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FdLimit.h"
#include "tests/support/OwnNetwork.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/tools/LoadedLibrary.h"

namespace {

using namespace std::chrono_literals;
using hosttest::Fields;

constexpr int kSelfPort = 5060;  // the client port of a REGISTER from 5060 is the kernel's
constexpr int kPcscfPort = 5090;
// Inbound connections one transport keeps (the stack's default).
constexpr int kCap = 64;

bool gOwnNetwork = false;

// Before anything starts a thread: a network namespace of the process's own with just its
// loopback, as root or inside a user namespace.
class OwnNetwork : public ::testing::Environment {
 public:
  void SetUp() override {
    bool moved = false;
    gOwnNetwork = zeltest::OwnLoopback(&moved) && moved;
  }
};
[[maybe_unused]] const auto* const gNetwork =
    ::testing::AddGlobalTestEnvironment(new OwnNetwork);

// The library as one host process has it, with the answers and notifications it sent.
using Host = hosttest::RecordingHost<>;

// Connections to the TCP port the listener has yet to take: those in its accept queue and
// those whose handshake the kernel has not finished for want of room in that queue.
int PendingConnections(int port) {
  int pending = 0;
  for (const zeltest::TcpSocketRow& row : zeltest::TcpSockets()) {
    if (row.localPort != static_cast<unsigned>(port)) continue;
    if (row.state == 0x0A) pending += static_cast<int>(row.rxQueue);  // LISTEN: the accept queue
    if (row.state == 0x03) ++pending;                                  // SYN_RECV
  }
  return pending;
}

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

// The status line's code of the answer to an OPTIONS sent over a new TCP connection; 0 for
// none within the deadline.
int OptionsAnswer(int cseq) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in to = Loopback(kSelfPort);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
    close(fd);
    return 0;
  }
  const std::string n = std::to_string(cseq);
  const std::string request =
      "OPTIONS sip:alice@127.0.0.1:5060 SIP/2.0\r\n"
      "Via: SIP/2.0/TCP 127.0.0.1:9;branch=z9hG4bKflood" + n + "\r\n"
      "To: <sip:alice@127.0.0.1:5060>\r\n"
      "From: <sip:peer@127.0.0.1>;tag=f" + n + "\r\n"
      "Call-ID: flood-options-" + n + "\r\n"
      "CSeq: " + n + " OPTIONS\r\n"
      "Max-Forwards: 70\r\n"
      "Content-Length: 0\r\n\r\n";
  int code = 0;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (got.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      char buffer[2048];
      const ssize_t got1 = recv(fd, buffer, sizeof(buffer), 0);
      if (got1 <= 0) break;
      got.append(buffer, static_cast<size_t>(got1));
    }
    if (got.rfind("SIP/2.0 ", 0) == 0) code = std::atoi(got.c_str() + 8);
  }
  close(fd);
  return code;
}

// The peer: a child process that opens the connections and acts on one command byte at a
// time from the test ('o' open, 'h' half a request on the first ones, 'c' close all and end),
// answering each with a number. Everything it uses is made before the fork: the test process
// has the library's threads, so the child only makes system calls.
class FloodPeer {
 public:
  FloodPeer(int count, int halfRequests)
      : mFds(static_cast<size_t>(count), -1), mPoll(static_cast<size_t>(count)), mHalf(halfRequests) {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return;
    }
    mPid = fork();
    if (mPid == 0) {
      Child(toChild[0], fromChild[1]);
      _exit(0);
    }
    close(toChild[0]);
    close(fromChild[1]);
    mCommands = toChild[1];
    mAnswers = fromChild[0];
  }
  ~FloodPeer() {
    if (mPid > 0) {
      kill(mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
    }
    if (mCommands >= 0) close(mCommands);
    if (mAnswers >= 0) close(mAnswers);
  }

  bool Started() const { return mPid > 0 && mCommands >= 0; }
  // The connections opened; -1 when the peer did not answer.
  int Open() { return Command('o', 30s); }
  int WriteHalfRequests() { return Command('h', 10s); }
  // Closes them all; the peer ends.
  bool CloseAll() {
    const bool done = Command('c', 30s) >= 0;
    int status = 0;
    if (mPid > 0 && waitpid(mPid, &status, 0) == mPid) mPid = -1;
    close(mCommands);
    close(mAnswers);
    mCommands = mAnswers = -1;
    return done;
  }

 private:
  int Command(char c, std::chrono::milliseconds deadline) {
    if (write(mCommands, &c, 1) != 1) return -1;
    pollfd p{mAnswers, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(deadline.count())) != 1) return -1;
    int n = -1;
    return read(mAnswers, &n, sizeof(n)) == static_cast<ssize_t>(sizeof(n)) ? n : -1;
  }

  void Child(int commands, int answers) {
    // None of the library's descriptors stays open here: its sockets must close when it
    // closes them.
    rlimit l{};
    getrlimit(RLIMIT_NOFILE, &l);
    for (int fd = 3; fd < static_cast<int>(l.rlim_cur); ++fd)
      if (fd != commands && fd != answers) close(fd);
    // The test may have lowered its own limit for the library; the peer needs its count.
    l.rlim_cur = l.rlim_max;
    setrlimit(RLIMIT_NOFILE, &l);
    static const char kHalf[] =
        "OPTIONS sip:alice@127.0.0.1:5060 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:9;branch=z9hG4bK";
    const sockaddr_in to = Loopback(kSelfPort);
    char c = 0;
    while (read(commands, &c, 1) == 1) {
      int n = 0;
      if (c == 'o') {
        // Every connect at once, then the ones done within the deadline: a listener that
        // accepts nothing more leaves the rest waiting.
        size_t pending = 0;
        for (int& fd : mFds) {
          fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
          if (fd < 0) break;
          if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0 &&
              errno != EINPROGRESS) {
            close(fd);
            fd = -1;
            continue;
          }
          mPoll[pending++] = pollfd{fd, POLLOUT, 0};
        }
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
          timespec now{};
          clock_gettime(CLOCK_MONOTONIC, &now);
          const long left = 3000 - ((now.tv_sec - start.tv_sec) * 1000 +
                                    (now.tv_nsec - start.tv_nsec) / 1000000);
          size_t waiting = 0;
          for (size_t i = 0; i < pending; ++i) waiting += mPoll[i].fd >= 0 ? 1 : 0;
          if (waiting == 0 || left <= 0) break;
          if (poll(mPoll.data(), pending, static_cast<int>(left)) <= 0) break;
          for (size_t i = 0; i < pending; ++i) {
            if (mPoll[i].fd < 0 || mPoll[i].revents == 0) continue;
            int error = 0;
            socklen_t length = sizeof(error);
            getsockopt(mPoll[i].fd, SOL_SOCKET, SO_ERROR, &error, &length);
            // Reset by the library after it accepted counts as opened too.
            if (error == 0 || error == ECONNRESET) ++n;
            mPoll[i].fd = -1;  // done with: connected, or failed and closed with the rest
          }
        }
      } else if (c == 'h') {
        for (int& fd : mFds) {
          if (n == mHalf) break;
          if (fd >= 0 && send(fd, kHalf, sizeof(kHalf) - 1, MSG_NOSIGNAL) > 0) ++n;
        }
      } else {
        for (int& fd : mFds) {
          if (fd >= 0) close(fd);
          fd = -1;
        }
      }
      if (write(answers, &n, sizeof(n)) != static_cast<ssize_t>(sizeof(n))) return;
      if (c == 'c') return;
    }
  }

  std::vector<int> mFds;
  std::vector<pollfd> mPoll;
  int mHalf;
  pid_t mPid = -1;
  int mCommands = -1;
  int mAnswers = -1;
};

class ConnectionFloodTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!gOwnNetwork || !zeltest::HaveProgram("sipp")) return;
    // The P-CSCF first: started after the library it would inherit the library's sockets.
    sDir = new zeltest::TempDir();
    sPcscf = new zeltest::PeerProcess(
        {"sipp", "-sf", std::string(ZEL_SOURCE_DIR) + "/tests/peers/sipp/pcscf-tcp-uas.xml",
         "-t", "t1", "-i", "127.0.0.1", "-p", std::to_string(kPcscfPort), "-s", "alice",
         "-nostdin"},
        sDir->path() + "/pcscf.out");
  }
  static void TearDownTestSuite() {
    delete sPcscf;
    sPcscf = nullptr;
    delete sDir;
    sDir = nullptr;
  }

  void SetUp() override {
    if (!gOwnNetwork) GTEST_SKIP() << "no network namespace of the test's own to hold port 5060";
    if (!zeltest::HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
    ASSERT_TRUE(sPcscf && sPcscf->Started());
    ASSERT_TRUE(zeltest::WaitUntil([] { return zeltest::TcpPortListening(kPcscfPort); }, 10s))
        << sPcscf->Output();
    ASSERT_TRUE(host.loaded) << host.lib.Error();
    ASSERT_EQ(host.initResult, 0);
    CreateAndRegister();
    if (HasFatalFailure()) return;
    // The library settles (its first connections and timers) before its count is taken.
    ASSERT_TRUE(zeltest::WaitUntil([&] { return OptionsAnswer(++cseq) == 200; }));
    std::this_thread::sleep_for(200ms);
  }

  // The user agent on TCP 5060, registered over TCP.
  void CreateAndRegister() {
    const Fields fields = hosttest::AliceOn("tcp", kSelfPort);
    // A user agent just deleted goes on the scheduler's next turn: until then its profile
    // is still taken.
    std::map<std::string, std::string> created;
    ASSERT_TRUE(zeltest::WaitUntil([&] {
      created = host.Ask("REQUEST_UA_CREATION", fields);
      return created["result"] == "0";
    }));
    handle = created["value"];
    EXPECT_EQ(host.Ask("REQUEST_REGISTRATION", {{"uaHandle", handle},
                                                {"pcscf", "127.0.0.1"},
                                                {"pcscfPort", std::to_string(kPcscfPort)},
                                                {"regiExp", "600"}})["result"],
              "0");
    ASSERT_TRUE(host.Notified("10001", {{"statusCode", "200"}, {"regiType", "0"}}))
        << "not registered over TCP";
  }

  // What the library still does once the peer has gone: a call set up and ended through
  // the P-CSCF, a registration ended and made again.
  void StillServes() {
    auto call = host.Ask("REQUEST_MAKE_CALL", {{"uaHandle", handle},
                                               {"destination", "sip:bob@ims.example.net"},
                                               {"callType", "1"}});
    ASSERT_EQ(call["result"], "0");
    const std::string session = call["sessionId"];
    EXPECT_TRUE(host.Notified("10004", {{"sessionId", session}, {"callStatus", "8"}}))
        << "the call was not set up";
    EXPECT_EQ(host.Ask("REQUEST_END_CALL", {{"sessionId", session}})["result"], "0");
    EXPECT_TRUE(host.Notified("10004", {{"sessionId", session}, {"callStatus", "11"}}))
        << "the call did not end";
    // De-registered and deleted as a host does, then made and registered again: a new
    // listener and a new connection to the P-CSCF.
    EXPECT_EQ(host.Ask("REQUEST_REGISTRATION",
                       {{"uaHandle", handle}, {"regiExp", "0"}, {"flag", "1"}})["result"],
              "0");
    ASSERT_TRUE(host.Notified("10001", {{"statusCode", "200"}, {"regiType", "1"}}))
        << "not de-registered over TCP";
    EXPECT_EQ(host.Ask("REQUEST_UA_DELETION", {{"value", handle}})["result"], "0");
    handle.clear();
    CreateAndRegister();
  }

  // Raises the soft descriptor limit to the hard one; false when that holds too few.
  bool RaiseLimit(rlim_t needed) {
    return zeltest::ScopedFdLimit::Hard() >= needed && limit.Set(zeltest::ScopedFdLimit::Hard());
  }

  void TearDown() override {
    limit.Restore();
    if (!handle.empty()) host.Ask("REQUEST_UA_DELETION", {{"value", handle}});
  }

  // The process's descriptors come back to their count before, once the peer has gone.
  static void ExpectDescriptorsBack(int before) {
    EXPECT_TRUE(zeltest::WaitUntil([&] { return zeltest::OpenDescriptors() == before; }, 10s))
        << zeltest::OpenDescriptors() << " descriptors, " << before << " before";
  }

  // Waits out a hold of the connections; the CPU the process took meanwhile, in ms, and the
  // time held.
  static void Hold(std::chrono::milliseconds hold, long* cpuMs, long* wallMs) {
    const double cpu0 = zeltest::ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < hold) std::this_thread::sleep_for(50ms);
    *cpuMs = static_cast<long>((zeltest::ProcessCpuSeconds() - cpu0) * 1000);
    *wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - t0)
                  .count();
  }

  Host& host = Host::Get();
  std::string handle;
  int cseq = 0;
  zeltest::ScopedFdLimit limit;
  static inline zeltest::TempDir* sDir = nullptr;
  static inline zeltest::PeerProcess* sPcscf = nullptr;
};

TEST_F(ConnectionFloodTest, MoreConnectionsThanKeptAreClosedAsAcceptedAndCounted) {
  constexpr int kCount = FD_SETSIZE + 500;
  if (!RaiseLimit(kCount + 512))
    GTEST_SKIP() << "the hard descriptor limit (" << zeltest::ScopedFdLimit::Hard()
                 << ") is too low for " << kCount << " connections";
  const int before = zeltest::OpenDescriptors();
  FloodPeer peer(kCount, 100);
  ASSERT_TRUE(peer.Started());
  const int opened = peer.Open();
  ASSERT_GT(opened, FD_SETSIZE + kCap) << "the peer could not open its connections";
  EXPECT_TRUE(zeltest::WaitUntil([] { return PendingConnections(kSelfPort) == 0; }, 20s))
      << PendingConnections(kSelfPort) << " connections not accepted";

  long cpuMs = 0;
  long wallMs = 0;
  Hold(1500ms, &cpuMs, &wallMs);
  // On the first hundred: those the library took.
  EXPECT_GT(peer.WriteHalfRequests(), 0);
  long cpuMs2 = 0;
  long wallMs2 = 0;
  Hold(1000ms, &cpuMs2, &wallMs2);
  // The library holds what one transport keeps, not the peer's count (the peer's pipes too).
  EXPECT_LE(zeltest::OpenDescriptors(), before + 2 + kCap) << opened << " opened";
  EXPECT_LT(cpuMs + cpuMs2, (wallMs + wallMs2) / 2) << "CPU while the connections are held";

  ASSERT_TRUE(peer.CloseAll());
  ExpectDescriptorsBack(before);
  EXPECT_EQ(OptionsAnswer(++cseq), 200);
  StillServes();
  EXPECT_EQ(OptionsAnswer(++cseq), 200);
}

TEST_F(ConnectionFloodTest, ConnectionsNumberedBeyondWhatSelectWatchesAreClosedAsAccepted) {
  constexpr int kCount = 300;
  if (!RaiseLimit(FD_SETSIZE + kCount + 512))
    GTEST_SKIP() << "the hard descriptor limit (" << zeltest::ScopedFdLimit::Hard()
                 << ") is too low to go past " << FD_SETSIZE;
  // Every free number below the select limit, as a process holding many files takes them:
  // whatever the library accepts then is numbered beyond what select can watch.
  zeltest::HeldDescriptors taken;
  taken.FillBelow(FD_SETSIZE);
  const int before = zeltest::OpenDescriptors();
  {
    FloodPeer peer(kCount, 100);
    ASSERT_TRUE(peer.Started());
    ASSERT_GT(peer.Open(), kCap) << "the peer could not open its connections";
    EXPECT_TRUE(zeltest::WaitUntil([] { return PendingConnections(kSelfPort) == 0; }, 20s))
        << PendingConnections(kSelfPort) << " connections not accepted";
    // Bytes on a connection whose handshake the kernel finished with a cookie bring it to
    // the listener only now.
    peer.WriteHalfRequests();
    EXPECT_TRUE(zeltest::WaitUntil([] { return PendingConnections(kSelfPort) == 0; }, 20s));
    long cpuMs = 0;
    long wallMs = 0;
    Hold(1000ms, &cpuMs, &wallMs);
    // None is kept unread: each was closed (reset) as it was accepted.
    EXPECT_LE(zeltest::OpenDescriptors(), before + 2);
    EXPECT_LT(cpuMs, wallMs / 2) << "CPU while the connections are held";
    ASSERT_TRUE(peer.CloseAll());
  }
  ExpectDescriptorsBack(before);
  // With every low number still taken, the user agent made again and its connection to the
  // P-CSCF take the stack's reserved ones.
  StillServes();
  // A new connection from a peer needs a low number of its own.
  taken.Release();
  EXPECT_EQ(OptionsAnswer(++cseq), 200);
}

TEST_F(ConnectionFloodTest, AcceptOutOfDescriptorsDoesNotSpin) {
  constexpr int kCount = 300;
  if (!RaiseLimit(kCount + 512))
    GTEST_SKIP() << "the hard descriptor limit (" << zeltest::ScopedFdLimit::Hard()
                 << ") is too low";
  const int before = zeltest::OpenDescriptors();
  FloodPeer peer(kCount, 10);
  ASSERT_TRUE(peer.Started());
  // Room for a few accepted connections, then none: fewer than the library would keep.
  const rlim_t low = static_cast<rlim_t>(zeltest::LowestFree() + 16);
  ASSERT_LT(low, zeltest::ScopedFdLimit::Hard());
  ASSERT_TRUE(limit.Set(low));
  const int opened = peer.Open();
  ASSERT_GT(opened, 16) << "the peer could not open its connections";

  long cpuMs = 0;
  long wallMs = 0;
  Hold(2000ms, &cpuMs, &wallMs);
  EXPECT_LT(cpuMs, wallMs / 2) << "CPU while accept has no descriptor to give";

  ASSERT_TRUE(limit.Set(zeltest::ScopedFdLimit::Hard()));
  ASSERT_TRUE(peer.CloseAll());
  ExpectDescriptorsBack(before);
  EXPECT_EQ(OptionsAnswer(++cseq), 200);
  StillServes();
  EXPECT_EQ(OptionsAnswer(++cseq), 200);
}

}  // namespace
