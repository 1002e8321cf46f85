#include "runtime/ElapsedRealTime.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "platform/clock.h"
#include "platform/paths.h"
#include "runtime/Log.h"

namespace {

// Alarm device request: get time of its elapsed-realtime clock.
constexpr unsigned long kAlarmGetElapsedRealtime = 0x40086134;

std::atomic<int> gAlarmFd{-1};
std::atomic<bool> gMonotonicLogged{false};

int AlarmFd() {
  int fd = gAlarmFd.load();
  if (fd >= 0) return fd;
  fd = open(platform::paths::Map("/dev/alarm").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int expected = -1;
  if (!gAlarmFd.compare_exchange_strong(expected, fd)) {
    close(fd);
    return expected;
  }
  return fd;
}

}  // namespace

long long ElapsedRealTime() {
  struct timespec ts = {0, 0};
  int fd = AlarmFd();
  if (fd < 0 || ioctl(fd, kAlarmGetElapsedRealtime, &ts) < 0) {
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) {
      // Not time since boot across sleep, but never goes backwards like the wall clock.
      clock_gettime(CLOCK_MONOTONIC, &ts);
      if (!gMonotonicLogged.exchange(true)) {
        IMS_LOG(2, "monotonic=%lld",
                static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
      }
    }
  }
  long long ms = (static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec) / 1000000;
  return ms + platform::clock::TestOffsetMs();
}
