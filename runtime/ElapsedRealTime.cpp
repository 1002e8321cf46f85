#include "runtime/ElapsedRealTime.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/clock.h"
#include "platform/paths.h"
#include "runtime/Log.h"

namespace {

// Alarm device request: get time of its elapsed-realtime clock.
constexpr unsigned long kAlarmGetElapsedRealtime = 0x40086134;

// The device's descriptor, or what is known without one.
constexpr int kNotAsked = -1;  // not opened yet, or only failed in passing so far
constexpr int kAbsent = -2;    // no such device here: the clocks serve from now on

std::atomic<int> gAlarmFd{kNotAsked};
// One opener at a time: threads reading the clock together ask for a missing device once.
std::mutex gOpenLock;
std::atomic<bool> gMonotonicLogged{false};

// The device is not there and will not come (most devices today have none).
bool NoSuchDevice(int error) { return error == ENOENT || error == ENODEV || error == ENXIO; }

int AlarmFd() {
  int fd = gAlarmFd.load(std::memory_order_acquire);
  if (fd != kNotAsked) return fd;
  std::lock_guard<std::mutex> g(gOpenLock);
  fd = gAlarmFd.load(std::memory_order_acquire);
  if (fd != kNotAsked) return fd;
  fd = platform::paths::OpenDevice("/dev/alarm", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    gAlarmFd.store(fd, std::memory_order_release);
    return fd;
  }
  const int error = errno;
  if (NoSuchDevice(error)) {
    gAlarmFd.store(kAbsent, std::memory_order_release);
    IMS_LOG(2, "ElapsedRealTime: no alarm device (errno %d), the boot clock serves", error);
    return kAbsent;
  }
  // Interrupted, or out of descriptors for now (EINTR, EMFILE, ENFILE...): asked again on
  // the next reading.
  return kNotAsked;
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

void ForgetAlarmDeviceForTest() {
  std::lock_guard<std::mutex> g(gOpenLock);
  const int fd = gAlarmFd.exchange(kNotAsked);
  if (fd >= 0) close(fd);
}
