#pragma once
// Elapsed-time seam: a test may move "now" forward for code that compares times since boot.
#include <cstdint>

namespace platform {
namespace clock {

// Milliseconds added to every elapsed-time reading; 0 unless a test sets it.
int64_t TestOffsetMs();
void SetTestOffsetMs(int64_t ms);

}  // namespace clock
}  // namespace platform
