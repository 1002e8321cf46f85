// The alarm device behind ElapsedRealTime is asked for through the platform's open seam: a
// device that is not there is asked for once, one that failed in passing again on the next
// reading, whatever the number of threads reading.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "runtime/ElapsedRealTime.h"

namespace {

std::atomic<int> gOpens{0};
std::atomic<int> gTransientLeft{0};
std::atomic<int> gTransientErrno{0};
std::atomic<int> gFinalErrno{0};

// Fails the first gTransientLeft opens with gTransientErrno, every later one with gFinalErrno.
int FailingOpen(const char* path, int) {
  if (std::strstr(path, "/dev/alarm") == nullptr) {
    errno = EINVAL;
    return -1;
  }
  ++gOpens;
  if (gTransientLeft.fetch_sub(1) > 0) {
    errno = gTransientErrno.load();
    return -1;
  }
  errno = gFinalErrno.load();
  return -1;
}

long long BootMs() {
  struct timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

class AlarmDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gOpens = 0;
    gTransientLeft = 0;
    ForgetAlarmDeviceForTest();
    platform::paths::SetOpenForTest(&FailingOpen);
  }
  void TearDown() override {
    platform::paths::SetOpenForTest(nullptr);
    ForgetAlarmDeviceForTest();
  }
};

struct Errno {
  int value;
  const char* name;
};
void PrintTo(const Errno& e, std::ostream* out) { *out << e.name; }
std::string NameOf(const ::testing::TestParamInfo<Errno>& info) { return info.param.name; }

class AbsentDeviceTest : public AlarmDeviceTest, public ::testing::WithParamInterface<Errno> {};

TEST_P(AbsentDeviceTest, IsAskedForOnceAndTheBootClockServes) {
  gFinalErrno = GetParam().value;
  const long long before = BootMs();
  long long previous = 0;
  for (int i = 0; i < 50; ++i) {
    const long long t = ElapsedRealTime();
    EXPECT_GE(t, previous);
    previous = t;
  }
  EXPECT_GE(previous, before);
  EXPECT_LE(previous, BootMs());
  EXPECT_EQ(gOpens.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(NoSuchDevice, AbsentDeviceTest,
                         ::testing::Values(Errno{ENOENT, "ENOENT"}, Errno{ENODEV, "ENODEV"},
                                           Errno{ENXIO, "ENXIO"}),
                         NameOf);

class PassingFailureTest : public AlarmDeviceTest, public ::testing::WithParamInterface<Errno> {};

TEST_P(PassingFailureTest, IsAskedAgainOnTheNextReadingUntilTheDeviceIsKnown) {
  gTransientErrno = GetParam().value;
  gTransientLeft = 3;
  gFinalErrno = ENOENT;
  for (int i = 0; i < 3; ++i) {
    ElapsedRealTime();
    EXPECT_EQ(gOpens.load(), i + 1) << "reading " << i;
  }
  // The fourth open finds no device; nothing is asked after it.
  for (int i = 0; i < 20; ++i) ElapsedRealTime();
  EXPECT_EQ(gOpens.load(), 4);
}

INSTANTIATE_TEST_SUITE_P(Transient, PassingFailureTest,
                         ::testing::Values(Errno{EINTR, "EINTR"}, Errno{EMFILE, "EMFILE"},
                                           Errno{ENFILE, "ENFILE"}),
                         NameOf);

TEST_F(AlarmDeviceTest, ThreadsReadingTogetherAskForAnAbsentDeviceOnce) {
  gFinalErrno = ENOENT;
  std::atomic<bool> go{false};
  std::vector<std::thread> readers;
  for (int n = 0; n < 8; ++n) {
    readers.emplace_back([&go] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 200; ++i) ElapsedRealTime();
    });
  }
  go = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(gOpens.load(), 1);
}

}  // namespace
