#pragma once
// Clock seams: a test may move "now" forward for code that compares times since boot, and fix
// the wall clock for code that writes the date.
#include <cstdint>

namespace platform {
namespace clock {

// Milliseconds added to every elapsed-time reading; 0 unless a test sets it.
int64_t TestOffsetMs();
void SetTestOffsetMs(int64_t ms);

// Wall-clock seconds since the epoch (UTC); a test may fix the reading.
int64_t WallClockSeconds();
// The same in milliseconds; a fixed reading gives its whole seconds.
int64_t WallClockMs();
void SetTestWallClockSeconds(int64_t seconds);
void ClearTestWallClock();

}  // namespace clock
}  // namespace platform
