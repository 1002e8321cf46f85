/*
 * Reads the system's wall clock in microseconds and its monotonic clock in milliseconds, dropping
 * any smaller remainder of the nanoseconds.
 */
#include "rutil/ResipClock.h"

#include <time.h>

namespace resip {

uint64_t ResipClock::getSystemTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

uint64_t ResipClock::getTimeMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

}  // namespace resip
