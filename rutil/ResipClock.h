#pragma once
// The stack's clocks: wall time for protocol values, a monotonic count for due times.
#include <cstdint>

namespace resip {

class ResipClock {
 public:
  // Microseconds since the epoch (wall clock), e.g. for SDP session ids.
  static uint64_t getSystemTime();
  // Milliseconds of a monotonic clock (never jumps with clock changes): timer due times,
  // expiries and idle times are all measured on it.
  static uint64_t getTimeMs();
  static uint64_t getTimeSecs() { return getTimeMs() / 1000; }
  // Longest wait any process loop is asked to sleep.
  static constexpr uint64_t mMaxSystemTimeWaitMs = 4294967295u;
};

}  // namespace resip
