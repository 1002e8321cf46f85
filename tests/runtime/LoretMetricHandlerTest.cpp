#include "runtime/LoretMetricHandler.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <future>
#include <new>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/android/localsocket.h"
#include "platform/android/log.h"
#include "platform/device/ZelNativeFeature.h"
#include "runtime/Log.h"
#include "tests/support/FdLimit.h"
#include "tests/support/LogLevel.h"
#include "tests/support/Wait.h"

namespace {

using platform::logring::WaitForLine;
constexpr std::chrono::milliseconds kLineWait{5000};

std::mutex gUserMutex;
std::string gPeerUser = "system";

void SetPeerUser(const std::string& user) {
  std::lock_guard<std::mutex> g(gUserMutex);
  gPeerUser = user;
}

uint64_t NowMs() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u;
}

LoretMetricHandler* Server() { return LoretMetricHandler::GetInstance(); }

bool Send(int direction, const std::string& text) {
  return Server()->SendLoretSIPData(direction, text.data(), static_cast<int>(text.size()));
}

// Reads exactly n bytes, or fails when the deadline passes or the connection ends first.
bool ReadExact(int fd, size_t n, std::string& out,
               std::chrono::milliseconds deadline = zeltest::kDefaultDeadline) {
  out.assign(n, '\0');
  size_t have = 0;
  auto end = std::chrono::steady_clock::now() + deadline;
  while (have < n) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t got = ::recv(fd, &out[have], n - have, 0);
    if (got <= 0) return false;
    have += static_cast<size_t>(got);
  }
  return true;
}

// True once the server has closed its side (end of stream or reset).
bool WaitClosed(int fd) {
  return zeltest::WaitUntil([fd] {
    char c;
    ssize_t got = ::recv(fd, &c, 1, MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  });
}

size_t CountLines(const std::string& needle) {
  auto lines = platform::logring::Snapshot();
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
    return l.text.find(needle) != std::string::npos;
  }));
}

// Connects a socket made beforehand to the server's name (connect opens no descriptor).
bool ConnectSocket(int fd) {
  const std::string name =
      platform::localsocket::NamePrefix() + LoretMetricHandler::kSocketName;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  const socklen_t len =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
}

bool NothingPending(int fd) {
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

struct Record {
  int32_t direction = 0;
  int32_t length = 0;
  std::string filler;
  uint64_t ms = 0;
  std::string text;
};

bool ReadRecord(int fd, Record& r) {
  std::string head;
  if (!ReadExact(fd, LoretMetricHandler::kHeaderSize, head)) return false;
  std::memcpy(&r.direction, head.data(), 4);
  std::memcpy(&r.length, head.data() + 4, 4);
  r.filler = head.substr(8, 8);
  std::memcpy(&r.ms, head.data() + 16, 8);
  if (r.length < 0 || r.length >= LoretMetricHandler::kMaxTextLength) return false;
  return ReadExact(fd, static_cast<size_t>(r.length), r.text);
}

class LoretMetricHandlerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Abstract names are shared by every process here: keep ours apart.
    platform::localsocket::SetNamePrefix("zeltest." + std::to_string(::getpid()) + ".");
  }

  void SetUp() override {
    zeltest::SetTestLogLevel(2);
    platform::logring::Clear();
    SetPeerUser("system");
    platform::localsocket::SetUserNameResolver([](uid_t) {
      std::lock_guard<std::mutex> g(gUserMutex);
      return gPeerUser;
    });
    LoretMetricHandler::SetEngineMetricsSwitch([this](bool on) { engine.Push(on); });
    ASSERT_TRUE(Server()->StartLoretServer());
  }

  void TearDown() override {
    Server()->StopLoretServer();
    LoretMetricHandler::SetEngineMetricsSwitch(nullptr);
    platform::localsocket::SetUserNameResolver(nullptr);
    for (int fd : mPeers) ::close(fd);
    ZelNativeFeature::getInstance()->clear();
  }

  int Connect() {
    int fd = -1;
    zeltest::WaitUntil([&] {
      fd = socket_local_client(LoretMetricHandler::kSocketName, ANDROID_SOCKET_NAMESPACE_ABSTRACT,
                               SOCK_STREAM);
      return fd >= 0;
    });
    if (fd >= 0) mPeers.push_back(fd);
    return fd;
  }

  static bool Command(int fd, const std::string& text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }

  // A system peer that has switched logging on.
  int LoggingPeer() {
    int fd = Connect();
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(Command(fd, "startimslog"));
    EXPECT_TRUE(zeltest::WaitUntil(LoretMetricHandler::IsLoretLoggingStarted));
    auto on = engine.Pop();
    EXPECT_TRUE(on.has_value() && *on);
    return fd;
  }

  zeltest::WaitQueue<bool> engine;
  std::vector<int> mPeers;
};

TEST_F(LoretMetricHandlerTest, FeatureKeyEnablesTheServer) {
  auto* store = ZelNativeFeature::getInstance();
  EXPECT_FALSE(LoretMetricHandler::IsLoretEnabled(nullptr));
  store->setEnableStatus("YorfFeature_Common_SupportLoret", true);
  EXPECT_TRUE(LoretMetricHandler::IsLoretEnabled(nullptr));
  store->setEnableStatus("YorfFeature_Common_SupportLoret", false);
  EXPECT_FALSE(LoretMetricHandler::IsLoretEnabled(nullptr));
}

TEST_F(LoretMetricHandlerTest, SystemPeerGetsRecordsOfDirectionLengthFillerTimeAndText) {
  EXPECT_FALSE(LoretMetricHandler::IsLoretLoggingStarted());
  int peer = LoggingPeer();
  EXPECT_TRUE(WaitForLine("LoretMetricHandler::StartLoretLogging(): starting Loret logging",
                          kLineWait));

  const std::string sent = "OPTIONS sip:bob@ims.example.com SIP/2.0\r\nCSeq: 1 OPTIONS\r\n\r\n";
  const std::string received = "SIP/2.0 200 OK\r\nCSeq: 1 OPTIONS\r\n\r\n";
  uint64_t before = NowMs();
  ASSERT_TRUE(Send(LoretMetricHandler::kDirectionSent, sent));
  uint64_t after = NowMs();
  ASSERT_TRUE(Send(LoretMetricHandler::kDirectionReceived, received));

  Record r;
  ASSERT_TRUE(ReadRecord(peer, r));
  EXPECT_EQ(r.direction, 1);
  EXPECT_EQ(r.length, static_cast<int32_t>(sent.size()));
  EXPECT_EQ(r.filler, std::string(8, '\0'));
  EXPECT_GE(r.ms, before);
  EXPECT_LE(r.ms, after);
  EXPECT_EQ(r.text, sent);
  ASSERT_TRUE(ReadRecord(peer, r));
  EXPECT_EQ(r.direction, 2);
  EXPECT_EQ(r.text, received);
  // Each record went out whole in one send: no terminating NUL or anything else follows.
  EXPECT_TRUE(NothingPending(peer));
}

TEST_F(LoretMetricHandlerTest, CopiesCarryNoCredentialsOrKeys) {
  int peer = LoggingPeer();
  const std::string text =
      "REGISTER sip:ims.example.com SIP/2.0\r\n"
      "Authorization: Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"sip:r\", "
      "response=\"ab\", auts=\"QXV0c1ZhbHVlCg==\"\r\n"
      "Access_Token: tok.en\r\n"
      "\r\n"
      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR\r\n";
  const std::string expected =
      "REGISTER sip:ims.example.com SIP/2.0\r\n"
      "Authorization: Digest username=\"u\", realm=\"r\", nonce=\"xxxxx\", uri=\"sip:r\", "
      "response=\"xxxxx\", auts=\"xxxxx\"\r\n"
      "Access_Token: xxxxx\r\n"
      "\r\n"
      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:xxxxx\r\n";
  ASSERT_TRUE(Send(1, text));
  Record r;
  ASSERT_TRUE(ReadRecord(peer, r));
  EXPECT_EQ(r.text, expected);
  EXPECT_EQ(r.length, static_cast<int32_t>(expected.size()));
}

TEST_F(LoretMetricHandlerTest, TextsShorterThan3072BytesAreCopied) {
  int peer = LoggingPeer();
  const std::string longest(3071, 'a');
  ASSERT_TRUE(Send(1, longest));
  std::string raw;
  ASSERT_TRUE(ReadExact(peer, 3095, raw));
  EXPECT_EQ(raw.substr(24), longest);
  EXPECT_TRUE(NothingPending(peer));

  EXPECT_FALSE(Send(1, std::string(3072, 'b')));
  EXPECT_TRUE(platform::logring::Contains("message len is 3072 large"));
  EXPECT_FALSE(Send(1, std::string(5000, 'c')));
  EXPECT_FALSE(Server()->SendLoretSIPData(1, nullptr, 10));
  EXPECT_FALSE(Server()->SendLoretSIPData(1, "x", -1));
  EXPECT_TRUE(platform::logring::Contains("SendLoretSIPData(): invalid arg"));
  // A secret shorter than "xxxxx" lengthens the copy past the limit: not sent either.
  std::string grows = "Authorization: Digest response=a\r\n";
  grows += std::string(3071 - grows.size(), 'd');
  EXPECT_FALSE(Send(1, grows));

  // Nothing was written for the refused texts: the next record follows directly.
  ASSERT_TRUE(Send(2, "next"));
  Record r;
  ASSERT_TRUE(ReadRecord(peer, r));
  EXPECT_EQ(r.direction, 2);
  EXPECT_EQ(r.text, "next");
}

TEST_F(LoretMetricHandlerTest, PeerOfAnotherUserIsRefusedAndLeavesTheSystemPeerAlone) {
  int system = LoggingPeer();
  SetPeerUser("u0_a77");
  int other = Connect();
  ASSERT_GE(other, 0);
  EXPECT_TRUE(WaitClosed(other));
  EXPECT_TRUE(WaitForLine("ValidateClient(): can't accept socket from process u0_a77", kLineWait));
  EXPECT_TRUE(platform::logring::Contains("client validation failed closing client FD"));

  EXPECT_TRUE(LoretMetricHandler::IsLoretLoggingStarted());
  ASSERT_TRUE(Send(1, "still here"));
  Record r;
  ASSERT_TRUE(ReadRecord(system, r));
  EXPECT_EQ(r.text, "still here");
}

TEST_F(LoretMetricHandlerTest, RefusedPeerCannotStartLogging) {
  SetPeerUser("shell");
  int other = Connect();
  ASSERT_GE(other, 0);
  Command(other, "startimslog");
  EXPECT_TRUE(WaitClosed(other));
  EXPECT_FALSE(LoretMetricHandler::IsLoretLoggingStarted());
  EXPECT_FALSE(Send(1, "nobody listens"));
}

TEST_F(LoretMetricHandlerTest, StopCommandClosesTheConnectionAndEndsCopies) {
  int peer = LoggingPeer();
  ASSERT_TRUE(Command(peer, "stopimslog"));
  EXPECT_TRUE(WaitClosed(peer));
  EXPECT_FALSE(LoretMetricHandler::IsLoretLoggingStarted());
  auto off = engine.Pop();
  ASSERT_TRUE(off.has_value());
  EXPECT_FALSE(*off);
  EXPECT_FALSE(Send(1, "after stop"));
}

TEST_F(LoretMetricHandlerTest, OnlyWholeCommandsCount) {
  int peer = Connect();
  ASSERT_GE(peer, 0);
  struct Step {
    const char* text;
    const char* line;
  };
  const Step steps[] = {
      {"hello", "no of bytes read :5 index 0 data=hello"},
      {"start", "no of bytes read :5 index 0 data=start"},  // split over two reads
      {"imslog", "no of bytes read :6 index 0 data=imslog"},
      {"startimslog\n", "no of bytes read :12 index 0 data=startimslog\n"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    ASSERT_TRUE(Command(peer, s.text));
    EXPECT_TRUE(WaitForLine(s.line, kLineWait));
    EXPECT_FALSE(LoretMetricHandler::IsLoretLoggingStarted());
  }
  EXPECT_TRUE(NothingPending(peer));  // still connected
  EXPECT_EQ(engine.Size(), 0u);
}

TEST_F(LoretMetricHandlerTest, PeerThatLeavesEndsLoggingAndAnotherMayConnect) {
  int first = LoggingPeer();
  ::shutdown(first, SHUT_RDWR);
  EXPECT_TRUE(zeltest::WaitUntil([] { return !LoretMetricHandler::IsLoretLoggingStarted(); }));
  EXPECT_TRUE(WaitForLine("has closed the connection, remove from select", kLineWait));
  auto off = engine.Pop();
  ASSERT_TRUE(off.has_value());
  EXPECT_FALSE(*off);

  int second = LoggingPeer();
  ASSERT_TRUE(Send(2, "again"));
  Record r;
  ASSERT_TRUE(ReadRecord(second, r));
  EXPECT_EQ(r.text, "again");
}

TEST_F(LoretMetricHandlerTest, NewSystemPeerTakesTheSlotOfTheOldOne) {
  int first = LoggingPeer();
  int second = Connect();
  ASSERT_GE(second, 0);
  EXPECT_TRUE(WaitClosed(first));
  EXPECT_TRUE(LoretMetricHandler::IsLoretLoggingStarted());
  ASSERT_TRUE(Send(1, "to the new one"));
  Record r;
  ASSERT_TRUE(ReadRecord(second, r));
  EXPECT_EQ(r.text, "to the new one");
}

TEST_F(LoretMetricHandlerTest, PeerThatStopsReadingDoesNotStallTheSender) {
  int peer = LoggingPeer();
  SetLogLevel(1);  // a record a line would flood the log ring; the server thread reads it
  const std::string text(3000, 'm');
  auto flood = std::async(std::launch::async, [&] {
    int sent = 0;
    for (int i = 0; i < 100000; ++i) {
      if (!Send(1, text)) return sent;
      ++sent;
    }
    return -1;  // never dropped
  });
  ASSERT_EQ(flood.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  int sent = flood.get();
  ASSERT_GT(sent, 0);

  // What went out is whole records; the dropped one left no trace.
  for (int i = 0; i < sent; ++i) {
    Record r;
    ASSERT_TRUE(ReadRecord(peer, r)) << i;
    ASSERT_EQ(r.length, 3000);
    ASSERT_EQ(r.text, text);
  }
  EXPECT_TRUE(NothingPending(peer));
  EXPECT_TRUE(LoretMetricHandler::IsLoretLoggingStarted());
  ASSERT_TRUE(Send(2, "drained"));
  Record r;
  ASSERT_TRUE(ReadRecord(peer, r));
  EXPECT_EQ(r.text, "drained");
}

TEST_F(LoretMetricHandlerTest, ClosedPeerDoesNotRaiseSigpipe) {
  // The default action of SIGPIPE would end this process.
  struct sigaction old;
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof(dfl));
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &old);

  int peer = LoggingPeer();
  ::shutdown(peer, SHUT_RD);  // our side of the connection stays, writes to it fail
  EXPECT_FALSE(Send(1, "into the void"));
  EXPECT_FALSE(Send(1, "and again"));
  // The failed connection is ended, so the server stops logging.
  EXPECT_TRUE(zeltest::WaitUntil([] { return !LoretMetricHandler::IsLoretLoggingStarted(); }));
  auto off = engine.Pop();
  EXPECT_TRUE(off.has_value() && !*off);

  int second = LoggingPeer();
  ::close(second);
  for (int i = 0; i < 20; ++i) Send(2, "racing the close");
  EXPECT_TRUE(zeltest::WaitUntil([] { return !LoretMetricHandler::IsLoretLoggingStarted(); }));

  sigaction(SIGPIPE, &old, nullptr);
}

TEST_F(LoretMetricHandlerTest, StoppingTheServerEndsLoggingWithoutSignals) {
  int peer = LoggingPeer();
  EXPECT_TRUE(Server()->StartLoretServer());  // already running
  Server()->StopLoretServer();
  EXPECT_TRUE(platform::logring::Contains("Run(): shutting down Loret server"));
  EXPECT_TRUE(platform::logring::Contains("Run(): stopping Loret Server"));
  EXPECT_FALSE(LoretMetricHandler::IsLoretLoggingStarted());
  EXPECT_TRUE(WaitClosed(peer));
  auto off = engine.Pop();
  ASSERT_TRUE(off.has_value());
  EXPECT_FALSE(*off);
  EXPECT_FALSE(Send(1, "server is down"));
  Server()->StopLoretServer();  // twice is harmless

  // A restart serves again on the socket it kept.
  ASSERT_TRUE(Server()->StartLoretServer());
  int again = LoggingPeer();
  ASSERT_TRUE(Send(1, "back"));
  Record r;
  ASSERT_TRUE(ReadRecord(again, r));
  EXPECT_EQ(r.text, "back");
}

// Out of descriptors, accept fails and leaves the connection queued, the socket readable:
// the server rests between tries instead of failing on every pass, and takes the
// connection once descriptors are free again.
TEST_F(LoretMetricHandlerTest, AcceptOutOfDescriptorsRestsInsteadOfSpinning) {
  int first = Connect();
  ASSERT_GE(first, 0);
  ASSERT_TRUE(Command(first, "hello"));
  ASSERT_TRUE(WaitForLine("no of bytes read :5 index 0 data=hello", kLineWait));
  int next = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(next, 0);
  mPeers.push_back(next);
  {
    zeltest::DescriptorSqueeze squeeze(0);
    ASSERT_TRUE(squeeze.ok());
    platform::logring::Clear();
    ASSERT_TRUE(ConnectSocket(next));
    ASSERT_TRUE(WaitForLine("HandleClientConnection(): socket accept failed", kLineWait));
    const double cpu = zeltest::ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the connection waits this long
    const double used = zeltest::ProcessCpuSeconds() - cpu;
    // One try a back-off (four a second), where each pass would be thousands.
    EXPECT_LE(CountLines("socket accept failed"), 10u);
    EXPECT_LT(used, 0.5);
  }
  // The queued system peer is taken and replaces the first.
  EXPECT_TRUE(WaitClosed(first));
  ASSERT_TRUE(Command(next, "startimslog"));
  EXPECT_TRUE(zeltest::WaitUntil(LoretMetricHandler::IsLoretLoggingStarted));
  auto on = engine.Pop();
  EXPECT_TRUE(on.has_value() && *on);
}

// What one accept or one command throws (the engine's metrics switch, the user lookup out
// of memory) stops there: the peer is refused or the command dropped, and the server serves
// the next connection and command.
TEST_F(LoretMetricHandlerTest, AcceptOrCommandThatThrowsLeavesTheServerServing) {
  platform::localsocket::SetUserNameResolver([](uid_t) -> std::string { throw std::bad_alloc(); });
  int refused = Connect();
  ASSERT_GE(refused, 0);
  EXPECT_TRUE(WaitClosed(refused)) << "the peer whose user could not be read is refused";
  EXPECT_TRUE(WaitForLine("client validation failed: std::bad_alloc", kLineWait));

  platform::localsocket::SetUserNameResolver([](uid_t) { return std::string("system"); });
  LoretMetricHandler::SetEngineMetricsSwitch([this](bool on) {
    engine.Push(on);
    if (on) throw std::runtime_error("engine gone");
  });
  int peer = Connect();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(Command(peer, "startimslog"));
  EXPECT_TRUE(WaitForLine("command failed: engine gone", kLineWait));
  auto on = engine.Pop();
  EXPECT_TRUE(on.has_value() && *on);

  ASSERT_TRUE(Command(peer, "stopimslog"));
  EXPECT_TRUE(WaitClosed(peer));
  auto off = engine.Pop();
  ASSERT_TRUE(off.has_value());
  EXPECT_FALSE(*off);
  EXPECT_FALSE(LoretMetricHandler::IsLoretLoggingStarted());
}

}  // namespace
