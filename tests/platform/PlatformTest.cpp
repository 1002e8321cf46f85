/*
 * Checks the host-side platform layer, driving the Android-style C calls (logging, properties,
 * sockets, wake locks) and reading the outcome back through the platform namespaces. Log ring,
 * properties, features, path root, open hook and wake-lock counts are process-wide state that
 * outlives a test. Tests therefore clear what they count before they start, and the path and open
 * hooks are put back before the test ends. The socket and log tests use real sockets and a real
 * second thread, so they also depend on the order in which calls are made.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/android/localsocket.h"
#include "platform/android/log.h"
#include "platform/android/power.h"
#include "platform/android/properties.h"
#include "platform/android/utf8.h"
#include "platform/device/ZelNativeFeature.h"
#include "platform/paths.h"
#include "tests/support/TempDir.h"

TEST(LogRing, KeepsLinesAndWaitsForOneFromAnotherThread) {
  platform::logring::Clear();
  __android_log_print(ANDROID_LOG_ERROR, "[ZAB7.1]", "%s: value %d", "Foo::Bar", 7);
  auto lines = platform::logring::Snapshot();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(lines[0].tag, "[ZAB7.1]");
  EXPECT_EQ(lines[0].text, "Foo::Bar: value 7");

  // The thread may write before or after the wait begins, so WaitForLine has to find a line
  // already in the ring as well as one that arrives later. Five seconds is only the upper limit.
  std::thread t([] { __android_log_write(ANDROID_LOG_DEBUG, "KVO", "late line"); });
  EXPECT_TRUE(platform::logring::WaitForLine("late", std::chrono::seconds(5), "KVO"));
  t.join();
  // The line is in the ring under the tag KVO, so asking for the same text under another tag must
  // fail.
  EXPECT_FALSE(platform::logring::Contains("late", "[ZAB7.1]"));
}

TEST(LogRing, IsBounded) {
  platform::logring::Clear();
  // Ten lines too many push out the ten oldest, "0" to "9", which leaves "10" in front.
  for (size_t i = 0; i < platform::logring::kCapacity + 10; ++i)
    __android_log_write(ANDROID_LOG_ERROR, "t", std::to_string(i).c_str());
  auto lines = platform::logring::Snapshot();
  ASSERT_EQ(lines.size(), platform::logring::kCapacity);
  EXPECT_EQ(lines.front().text, "10");
}

TEST(LogRing, HoldsAtMostItsBytesTheOldestLinesGoingFirst) {
  // Whole SIP messages logged at the debug levels: lines of 300 kB, then one longer than
  // the whole ring.
  using platform::logring::kCapacityBytes;
  platform::logring::Clear();
  const size_t lineBytes = 300 * 1024;
  // Three times what the ring can hold, so most lines written here must be dropped again.
  const size_t count = 3 * kCapacityBytes / lineBytes;
  for (size_t i = 0; i < count; ++i) {
    std::string text = std::to_string(i) + ":";
    // The number and colon stay in front to identify the line, and padding brings the text to
    // exactly 307200 bytes.
    text.resize(lineBytes, 'm');
    __android_log_write(ANDROID_LOG_ERROR, "t", text.c_str());
    ASSERT_LE(platform::logring::Bytes(), kCapacityBytes);
  }
  auto lines = platform::logring::Snapshot();
  // A line costs its tag as well as its text: the 1 is the tag "t", making 307201 bytes a line.
  // The division rounds down because lines are kept whole here.
  const size_t fit = kCapacityBytes / (lineBytes + 1);
  ASSERT_EQ(fit, lines.size());
  // The survivors are the newest lines, still oldest first. With count 10 and fit 3 they would be
  // numbers 7, 8 and 9.
  for (size_t i = 0; i < fit; ++i)
    EXPECT_EQ(0u, lines[i].text.find(std::to_string(count - fit + i) + ":"));
  EXPECT_TRUE(platform::logring::Contains(std::to_string(count - 1) + ":"));

  std::string huge = "huge:";
  huge.resize(2 * kCapacityBytes, 'h');
  __android_log_write(ANDROID_LOG_ERROR, "t", huge.c_str());
  lines = platform::logring::Snapshot();
  // A line that cannot fit is cut, not refused. It evicts everything else and keeps kCapacityBytes
  // - 1 bytes of text beside its one-byte tag.
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(kCapacityBytes, lines[0].tag.size() + lines[0].text.size());
  EXPECT_EQ(0u, lines[0].text.find("huge:hhh"));
  EXPECT_EQ(kCapacityBytes, platform::logring::Bytes());

  // Short lines again after it: the long one goes for them.
  __android_log_write(ANDROID_LOG_ERROR, "t", "after");
  lines = platform::logring::Snapshot();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("after", lines[0].text);
  platform::logring::Clear();
  EXPECT_EQ(0u, platform::logring::Bytes());
}

TEST(Properties, RoundTripDefaultsCutAndJournal) {
  platform::properties::ClearAll();
  char buf[PROPERTY_VALUE_MAX];
  // The return value is the length of the text put in buf, here the six characters of the default.
  EXPECT_EQ(property_get("ro.debug_level", buf, "0x494d"), 6);
  EXPECT_STREQ(buf, "0x494d");

  EXPECT_EQ(property_set("persist.sys.ims_uuid", "<urn:uuid:1>"), 0);
  EXPECT_EQ(property_get("persist.sys.ims_uuid", buf, ""), 12);
  EXPECT_STREQ(buf, "<urn:uuid:1>");
  // A value of PROPERTY_VALUE_MAX characters leaves no room for the terminating null, so it is
  // refused.
  EXPECT_EQ(property_set("x", std::string(PROPERTY_VALUE_MAX, 'a').c_str()), -1);

  // Set takes a longer value than a caller's buffer can hold, and property_get cuts it on reading
  // so that buf stays terminated.
  platform::properties::Set("long", std::string(200, 'b'));
  EXPECT_EQ(property_get("long", buf, ""), PROPERTY_VALUE_MAX - 1);

  // Only the successful property_set is journalled: neither the refused "x" nor the value stored
  // through Set appears.
  auto journal = platform::properties::Journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].first, "persist.sys.ims_uuid");
}

TEST(FeatureStore, UnknownKeysAreDisabled) {
  auto* f = ZelNativeFeature::getInstance();
  f->clear();
  EXPECT_FALSE(f->getEnableStatus("YorfFeature_Common_SupportLoret", false));
  f->setEnableStatus("YorfFeature_Common_SupportLoret", true);
  EXPECT_TRUE(f->getEnableStatus("YorfFeature_Common_SupportLoret", false));
  EXPECT_EQ(f->getString("YorfFeature_IMS_ConfigMdmnType", "none"), "none");
  f->setString("YorfFeature_IMS_ConfigMdmnType", "Duvivi");
  EXPECT_EQ(f->getString("YorfFeature_IMS_ConfigMdmnType", "none"), "Duvivi");
}

TEST(Paths, MapUnderRoot) {
  platform::paths::SetRoot("");
  EXPECT_EQ(platform::paths::Map("/dev/alarm"), "/dev/alarm");
  // The slash at the end of the root must not double the one that starts the path.
  platform::paths::SetRoot("/tmp/x/");
  EXPECT_EQ(platform::paths::Map("/data/misc/net/rt_tables"), "/tmp/x/data/misc/net/rt_tables");
  platform::paths::SetRoot("");
}

namespace {
std::string gOpenedPath;
int RecordingOpen(const char* path, int) {
  // The hook is a plain function pointer and cannot capture, so the path goes into a global.
  gOpenedPath = path;
  errno = ENXIO;
  return -1;
}
}  // namespace

TEST(Paths, DeviceOpensUnderRootAndThroughTheTestOpen) {
  zeltest::TempDir dir;
  // An ordinary empty file takes the place of the device node, so no real device is needed.
  dir.Write("dev/alarm", "");
  platform::paths::SetRoot(dir.path());
  int fd = platform::paths::OpenDevice("/dev/alarm", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  errno = 0;
  EXPECT_EQ(platform::paths::OpenDevice("/dev/none", O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);

  platform::paths::SetOpenForTest(&RecordingOpen);
  // The file exists under the root, so a real open would succeed. Failure with ENXIO shows that
  // the hook was called and its errno kept.
  EXPECT_EQ(platform::paths::OpenDevice("/dev/alarm", O_RDONLY), -1);
  EXPECT_EQ(errno, ENXIO);
  EXPECT_EQ(gOpenedPath, dir.path() + "/dev/alarm");
  platform::paths::SetOpenForTest(nullptr);
  platform::paths::SetRoot("");
}

TEST(LocalSocket, PeerUserNameThroughTheSeam) {
  // Abstract socket names are shared between processes, so the pid keeps test runs going on at the
  // same time from taking each other's name.
  platform::localsocket::SetNamePrefix("zeltest." + std::to_string(getpid()) + ".");
  int server = socket_local_server("SIPMETRICS", ANDROID_SOCKET_NAMESPACE_ABSTRACT, SOCK_STREAM);
  ASSERT_GE(server, 0);
  // The same name cannot be bound twice.
  EXPECT_LT(socket_local_server("SIPMETRICS", ANDROID_SOCKET_NAMESPACE_ABSTRACT, SOCK_STREAM), 0);

  struct Case {
    std::string mapped;
    bool system;
  } cases[] = {{"system", true}, {"radio", false}};
  for (const auto& c : cases) {
    // The resolver refers to the current case by reference, so it is replaced on each pass and
    // removed after the loop. Both ends belong to this process, so the peer's uid is getuid().
    platform::localsocket::SetUserNameResolver([&](uid_t uid) {
      return uid == getuid() ? c.mapped : std::string("other");
    });
    int client = socket_local_client("SIPMETRICS", ANDROID_SOCKET_NAMESPACE_ABSTRACT, SOCK_STREAM);
    ASSERT_GE(client, 0);
    // The client's connection is already queued on the listening socket, so one thread can connect
    // first and accept afterwards without blocking.
    int accepted = ::accept(server, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(platform::localsocket::PeerUserName(accepted) == "system", c.system) << c.mapped;
    ::close(accepted);
    ::close(client);
  }
  platform::localsocket::SetUserNameResolver(nullptr);
  ::close(server);
}

TEST(Utf8Length, CountsCharactersAndRejectsInvalid) {
  struct Case {
    const char* text;
    ssize_t length;
  } cases[] = {
      {"", 0},
      {"hello", 5},
      {"\xC3\xA9t\xC3\xA9", 3},          // 2-byte
      {"\xE2\x82\xAC", 1},               // 3-byte euro sign
      {"\xF0\x9F\x98\x80!", 2},          // 4-byte emoji
      {"\xE2\x82", -1},                  // truncated
      {"\xC0\xAF", -1},                  // overlong "/"
      {"\xED\xA0\x80", -1},              // surrogate
      {"\x80", -1},                      // stray continuation
      {"\xF4\x90\x80\x80", -1},          // above U+10FFFF
  };
  // The result counts characters, not bytes: the third row is five bytes long but gives 3. An
  // invalid sequence gives -1 for the whole text.
  for (const auto& c : cases) EXPECT_EQ(utf8_length(c.text), c.length) << c.text;
}

namespace {

// Made before the wake-lock state exists, so it is destroyed after it: like a session that
// gives its hold back while the process exits.
struct ReleaseAtExit {
  ~ReleaseAtExit() { release_wake_lock("held-at-exit"); }
} gReleaseAtExit;

}  // namespace

// The hold is given back from a static destructor; under the sanitizers a wake-lock state
// destroyed before it makes this test's process fail at exit.
TEST(WakeLock, HoldGivenBackAtProcessExit) {
  EXPECT_EQ(acquire_wake_lock(PARTIAL_WAKE_LOCK, "held-at-exit"), 0);
  EXPECT_EQ(platform::wakelock::Holds("held-at-exit"), 1);
}

TEST(WakeLock, CountsHoldsPerNameAndRefusesBadCalls) {
  platform::wakelock::Reset();
  EXPECT_EQ(acquire_wake_lock(PARTIAL_WAKE_LOCK, "a"), 0);
  EXPECT_EQ(acquire_wake_lock(PARTIAL_WAKE_LOCK, "a"), 0);
  EXPECT_EQ(acquire_wake_lock(FULL_WAKE_LOCK, "b"), 0);
  EXPECT_EQ(platform::wakelock::Holds("a"), 2);
  EXPECT_EQ(platform::wakelock::Holds("b"), 1);
  EXPECT_EQ(release_wake_lock("a"), 0);
  EXPECT_EQ(platform::wakelock::Holds("a"), 1);
  EXPECT_EQ(release_wake_lock("a"), 0);
  // A release without a hold is refused and the count stays at 0.
  EXPECT_EQ(release_wake_lock("a"), -1);
  EXPECT_EQ(platform::wakelock::Holds("a"), 0);
  // Acquisitions is a running total that releases do not lower, so it stays 2 while the holds are
  // back at 0.
  EXPECT_EQ(platform::wakelock::Acquisitions("a"), 2);
  EXPECT_EQ(acquire_wake_lock(7, "c"), -1);
  EXPECT_EQ(acquire_wake_lock(PARTIAL_WAKE_LOCK, nullptr), -1);
  EXPECT_EQ(release_wake_lock(nullptr), -1);
  // The refused acquire with type 7 must leave no hold behind.
  EXPECT_EQ(platform::wakelock::Holds("c"), 0);
  EXPECT_EQ(platform::wakelock::Holds("never"), 0);
}
