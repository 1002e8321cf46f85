// What the library holds for requests that have ended: a user agent of the built library
// (loaded with dlopen, as the host does), registered through sipp as its P-CSCF, takes
// rounds of requests sent from a loopback socket. Once the last round's transactions have
// ended, the heap in use must be back within a few hundred kB of where it was after the first
// rounds: nothing a request left behind is kept. The host here answers no alarm, so what the
// library keeps for its timers is bounded by the library alone. The library's in-memory copy
// of its log is made the same before each measure: it keeps its last lines whatever their
// length, and which lines came last (whole messages, or short timer lines) depends on how the
// machine ran the rounds and moves the heap by up to a megabyte.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/android/log.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/tools/LoadedLibrary.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's own allocator, which mallinfo2 does not see (its header is not always
// installed; the runtime always has the function).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#define ZEL_SANITIZED_HEAP 1
#endif

namespace {

using namespace std::chrono_literals;
using hosttest::Fields;

// Bytes the process's allocator has handed out and not taken back.
size_t HeapInUse() {
#ifdef ZEL_SANITIZED_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// Only the answers and the registration reports are kept: a host that kept every
// notification would itself grow with the requests.
bool KeepRegistration(ImsData* notification) {
  return notification && notification->GetId() == 10001;
}
using Host = hosttest::RecordingHost<KeepRegistration>;
using hosttest::Record;

// Sends requests to the user agent from one loopback socket, a window of them at a time,
// each with a Call-ID of its own; one left unanswered is sent again, as a client would. An
// OPTIONS is done with its 200; an INVITE with any answer (it is never acknowledged).
class RequestPeer {
 public:
  RequestPeer(int devicePort, bool invite) : mDevicePort(devicePort), mInvite(invite) {
    mFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (mFd < 0 || bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return;
    socklen_t length = sizeof(a);
    getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &length);
    mPort = ntohs(a.sin_port);
  }
  ~RequestPeer() {
    if (mFd >= 0) close(mFd);
  }
  bool Ready() const { return mPort > 0; }

  // The requests of one round; the number done.
  int Round(int round, int count, std::chrono::milliseconds deadline) {
    constexpr size_t kWindow = 32;
    std::map<int, std::chrono::steady_clock::time_point> open;
    int next = 0;
    int done = 0;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while ((next < count || !open.empty()) && std::chrono::steady_clock::now() < end) {
      while (next < count && open.size() < kWindow) {
        Send(round, next);
        open[next++] = std::chrono::steady_clock::now();
      }
      pollfd p{mFd, POLLIN, 0};
      if (poll(&p, 1, 100) == 1) {
        char buffer[8192];
        const ssize_t got = recv(mFd, buffer, sizeof(buffer), 0);
        if (got <= 0) continue;
        const std::string text(buffer, static_cast<size_t>(got));
        const bool counts = mInvite ? text.rfind("SIP/2.0 ", 0) == 0
                                    : text.rfind("SIP/2.0 200 ", 0) == 0;
        const int i = NumberOf(text, round);
        if (counts && i >= 0 && open.erase(i) == 1) ++done;
        continue;
      }
      // Nothing for a while: what is still open goes again.
      const auto now = std::chrono::steady_clock::now();
      for (auto& o : open) {
        if (now - o.second < 1s) continue;
        Send(round, o.first);
        o.second = now;
      }
    }
    return done;
  }

 private:
  void Send(int round, int i) {
    const std::string id = std::to_string(round) + "-" + std::to_string(i);
    const std::string port = std::to_string(mPort);
    const std::string method = mInvite ? "INVITE" : "OPTIONS";
    const std::string body =
        mInvite ? "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                  "m=audio 40000 RTP/AVP 97\r\na=rtpmap:97 AMR-WB/16000\r\n"
                : "";
    const std::string request =
        method + " sip:alice@127.0.0.1:" + std::to_string(mDevicePort) + " SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK-heap-" + id + ";rport\r\n"
        "Max-Forwards: 70\r\n"
        "From: <sip:peer@ims.example.net>;tag=heap-" + id + "\r\n"
        "To: <sip:alice@ims.example.net>\r\n"
        "Call-ID: heap-" + id + "@127.0.0.1\r\n"
        "CSeq: 1 " + method + "\r\n"
        "Contact: <sip:peer@127.0.0.1:" + port + ">\r\n" +
        (mInvite ? "Content-Type: application/sdp\r\n" : "Accept: application/sdp\r\n") +
        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(mDevicePort));
    sendto(mFd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }
  // The number of the request the answer is to, from its Call-ID; -1 for another round's.
  static int NumberOf(const std::string& text, int round) {
    const std::string key = "Call-ID: heap-" + std::to_string(round) + "-";
    const size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size());
  }

  int mDevicePort;
  bool mInvite;
  int mFd = -1;
  int mPort = 0;
};

struct Flood {
  const char* name;
  bool invite;
  int rounds;
  int perRound;
  // Under the sanitizers, which run several times slower: still enough for the first round
  // to fill the pools and maps to their working size, and far above the slack when each
  // request keeps some hundred bytes.
  int sanitizedPerRound;
};

class RequestHeapTest : public ::testing::TestWithParam<Flood> {
 protected:
  void SetUp() override {
    if (!zeltest::HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
    ASSERT_TRUE(host.loaded) << host.lib.Error();
    ASSERT_EQ(host.initResult, 0);
    host.lib.SetLogLevel(kLogLevel);
    pcscfPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    devicePort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    ASSERT_GT(pcscfPort, 0);
    ASSERT_GT(devicePort, 0);
    pcscf = std::make_unique<zeltest::PeerProcess>(
        std::vector<std::string>{
            "sipp", "-sf", std::string(ZEL_SOURCE_DIR) + "/tests/peers/sipp/pcscf-tcp-uas.xml",
            "-t", "u1", "-i", "127.0.0.1", "-p", std::to_string(pcscfPort), "-s", "alice",
            "-nostdin"},
        dir.path() + "/pcscf.out");
    ASSERT_TRUE(pcscf->Started());
    ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::UdpPortBound(pcscfPort); }, 10s))
        << pcscf->Output();
    CreateAndRegister();
  }

  void TearDown() override {
    if (!handle.empty()) host.Ask("REQUEST_UA_DELETION", {{"value", handle}});
  }

  // Alice on her own UDP port, registered; her transactions end soon after their answer.
  void CreateAndRegister() {
    const Fields fields = hosttest::AliceOn("udp", devicePort, std::to_string(kEnded.count()));
    auto created = host.Ask("REQUEST_UA_CREATION", fields);
    ASSERT_EQ(created["result"], "0");
    handle = created["value"];
    EXPECT_EQ(host.Ask("REQUEST_REGISTRATION", {{"uaHandle", handle},
                                                {"pcscf", "127.0.0.1"},
                                                {"pcscfPort", std::to_string(pcscfPort)},
                                                {"regiExp", "3600"}})["result"],
              "0");
    auto registered = host.records.PopMatching(
        [](const Record& r) {
          return r.transId == 0 && r.fields.count("statusCode") && r.fields.at("statusCode") == "200";
        },
        10s);
    ASSERT_TRUE(registered.has_value()) << "not registered" << pcscf->Output();
  }

  // The log copy filled with lines of one length: each change of level logs one line. The
  // level is the one Init takes with the default properties, so the rounds log as before.
  void FillLogCopy() {
    for (size_t i = 0; i < platform::logring::kCapacity; ++i) host.lib.SetLogLevel(kLogLevel);
  }
  size_t MeasuredHeap() {
    FillLogCopy();
    return HeapInUse();
  }

  static constexpr int kLogLevel = 3;
  // Timers J and H: an answered OPTIONS, and a refused INVITE never acknowledged, end then.
  static constexpr std::chrono::milliseconds kEnded{1000};
  // The heap may differ by this much between the first round and the last.
  static constexpr size_t kSlack = 300 * 1024;
  Host& host = Host::Get();
  zeltest::TempDir dir;
  std::unique_ptr<zeltest::PeerProcess> pcscf;
  int pcscfPort = 0;
  int devicePort = 0;
  std::string handle;
};

TEST_P(RequestHeapTest, HeapAfterTheLastRoundIsBackToTheFirstRounds) {
  const Flood& flood = GetParam();
#ifdef ZEL_SANITIZED_HEAP
  const int perRound = flood.sanitizedPerRound;
#else
  const int perRound = flood.perRound;
#endif
  RequestPeer peer(devicePort, flood.invite);
  ASSERT_TRUE(peer.Ready());
  // An INVITE taken as a call (the first few, until the call limit) is never answered finally.
  const int done = flood.invite ? perRound - 8 : perRound;
  // The pools keep the room of the most requests in flight at once, which a loaded machine
  // can raise in any round: the first half of the rounds sets the mark, so what grows with
  // every round still shows in the second half.
  const int marked = (flood.rounds + 1) / 2;
  size_t first = 0;
  for (int round = 1; round <= flood.rounds; ++round) {
    ASSERT_GE(peer.Round(round, perRound, 60s), done) << "round " << round;
    if (round > marked) continue;
    // The round's transactions end, and the alarms of their timers with them (the library
    // looks for those once a second).
    std::this_thread::sleep_for(kEnded + 2s);
    first = std::max(first, MeasuredHeap());
  }
  size_t last = 0;
  EXPECT_TRUE(zeltest::WaitUntil([&] { return (last = MeasuredHeap()) <= first + kSlack; }, 20s))
      << "heap in use " << last / 1024 << " kB, " << first / 1024
      << " kB at most after the first " << marked << " rounds";
}

INSTANTIATE_TEST_SUITE_P(Floods, RequestHeapTest,
                         ::testing::Values(Flood{"Options", false, 10, 10000, 1000},
                                           Flood{"InvitesNeverAcknowledged", true, 5, 2000, 1000}),
                         [](const ::testing::TestParamInfo<Flood>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
