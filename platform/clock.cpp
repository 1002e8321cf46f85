#include "platform/clock.h"

#include <atomic>
#include <climits>
#include <ctime>

namespace {
std::atomic<int64_t> gOffset{0};
constexpr int64_t kWallClockUnset = INT64_MIN;
std::atomic<int64_t> gWallClock{kWallClockUnset};
}

namespace platform {
namespace clock {
int64_t TestOffsetMs() { return gOffset.load(std::memory_order_relaxed); }
void SetTestOffsetMs(int64_t ms) { gOffset.store(ms, std::memory_order_relaxed); }

int64_t WallClockSeconds() {
  const int64_t fixed = gWallClock.load(std::memory_order_relaxed);
  if (fixed != kWallClockUnset) return fixed;
  return static_cast<int64_t>(::time(nullptr));
}
int64_t WallClockMs() {
  const int64_t fixed = gWallClock.load(std::memory_order_relaxed);
  if (fixed != kWallClockUnset) return fixed * 1000;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
void SetTestWallClockSeconds(int64_t seconds) {
  gWallClock.store(seconds, std::memory_order_relaxed);
}
void ClearTestWallClock() { gWallClock.store(kWallClockUnset, std::memory_order_relaxed); }
}  // namespace clock
}  // namespace platform
