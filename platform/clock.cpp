#include "platform/clock.h"

#include <atomic>

namespace {
std::atomic<int64_t> gOffset{0};
}

namespace platform {
namespace clock {
int64_t TestOffsetMs() { return gOffset.load(std::memory_order_relaxed); }
void SetTestOffsetMs(int64_t ms) { gOffset.store(ms, std::memory_order_relaxed); }
}  // namespace clock
}  // namespace platform
