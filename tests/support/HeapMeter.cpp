#include "tests/support/HeapMeter.h"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> gLive{0};
std::atomic<long long> gPeak{0};
std::atomic<unsigned long long> gAllocated{0};
std::atomic<unsigned long long> gAllocations{0};
thread_local int tUncounted = 0;

// Each block starts with the size it was counted with (0 when it was not), so that a free on
// any thread takes back exactly what was counted. 16 bytes keep the alignment malloc gives.
constexpr std::size_t kHeader = 16;

// ZEL_HEAP_TRACE=<bytes>: the call stack of every counted block of that size or more, on
// stderr (where the large copies are made); addr2line -f -C -e <binary> names the addresses.
std::size_t TraceFrom() {
  static const std::size_t from = [] {
    const char* e = std::getenv("ZEL_HEAP_TRACE");
    return e ? static_cast<std::size_t>(std::strtoull(e, nullptr, 10)) : 0;
  }();
  return from;
}

void Trace(std::size_t size) {
  ++tUncounted;  // the trace's own blocks
  char line[64];
  const int n = std::snprintf(line, sizeof line, "=== %zu bytes\n", size);
  (void)!::write(2, line, static_cast<std::size_t>(n));
  void* frames[24];
  backtrace_symbols_fd(frames, backtrace(frames, 24), 2);
  --tUncounted;
}

void* Allocate(std::size_t size) {
  auto* raw = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!raw) throw std::bad_alloc();
  const bool counted = tUncounted == 0;
  *reinterpret_cast<std::size_t*>(raw) = counted ? size : 0;
  if (counted) {
    if (TraceFrom() != 0 && size >= TraceFrom()) Trace(size);
    gAllocated += size;
    ++gAllocations;
    const long long live = gLive += static_cast<long long>(size);
    long long peak = gPeak.load(std::memory_order_relaxed);
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
  }
  return raw + kHeader;
}

void Release(void* p) {
  if (!p) return;
  auto* raw = static_cast<unsigned char*>(p) - kHeader;
  gLive -= static_cast<long long>(*reinterpret_cast<std::size_t*>(raw));
  std::free(raw);
}

}  // namespace

zeltest::HeapFigures zeltest::GetHeapFigures() {
  HeapFigures f;
  f.allocated = gAllocated.load();
  f.allocations = gAllocations.load();
  f.live = gLive.load();
  f.peak = gPeak.load();
  return f;
}

void zeltest::ResetHeapPeak() { gPeak = gLive.load(); }

zeltest::UncountedScope::UncountedScope() { ++tUncounted; }

zeltest::UncountedScope::~UncountedScope() { --tUncounted; }

void* operator new(std::size_t size) { return Allocate(size == 0 ? 1 : size); }
void* operator new[](std::size_t size) { return Allocate(size == 0 ? 1 : size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
