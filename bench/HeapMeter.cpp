#include "bench/HeapMeter.h"

#include <execinfo.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace
{

std::atomic<long long> gLive{0};
std::atomic<long long> gPeak{0};
std::atomic<unsigned long long> gAllocated{0};
std::atomic<unsigned long long> gAllocations{0};
thread_local int tUncounted = 0;

// ZEL_HEAP_TRACE=<bytes>: the call stack of every counted block of that size or more, on
// stderr (where the large copies are made).
std::size_t traceFrom()
{
   static const std::size_t from = []
   {
      const char* e = std::getenv("ZEL_HEAP_TRACE");
      return e != nullptr ? static_cast<std::size_t>(std::strtoull(e, nullptr, 10)) : 0;
   }();
   return from;
}

void trace(std::size_t size)
{
   ++tUncounted;  // the trace's own blocks
   char line[64];
   const int n = std::snprintf(line, sizeof line, "=== %zu bytes\n", size);
   (void)!::write(2, line, static_cast<std::size_t>(n));
   void* frames[24];
   backtrace_symbols_fd(frames, backtrace(frames, 24), 2);
   --tUncounted;
}

// Each block starts with the size it was counted with (0 when it was not), so that a free
// on any thread takes back exactly what was counted.
constexpr std::size_t kHeader = 16;

void* allocate(std::size_t size)
{
   auto* raw = static_cast<unsigned char*>(std::malloc(size + kHeader));
   if (raw == nullptr)
   {
      throw std::bad_alloc();
   }
   const bool counted = tUncounted == 0;
   *reinterpret_cast<std::size_t*>(raw) = counted ? size : 0;
   if (counted)
   {
      if (traceFrom() != 0 && size >= traceFrom())
      {
         trace(size);
      }
      gAllocated += size;
      ++gAllocations;
      const long long live = gLive += static_cast<long long>(size);
      long long peak = gPeak.load(std::memory_order_relaxed);
      while (live > peak && !gPeak.compare_exchange_weak(peak, live))
      {
      }
   }
   return raw + kHeader;
}

void release(void* p)
{
   if (p == nullptr)
   {
      return;
   }
   auto* raw = static_cast<unsigned char*>(p) - kHeader;
   gLive -= static_cast<long long>(*reinterpret_cast<std::size_t*>(raw));
   std::free(raw);
}

}  // namespace

zelbench::HeapFigures zelbench::heapFigures()
{
   HeapFigures f;
   f.allocated = gAllocated.load();
   f.allocations = gAllocations.load();
   f.live = gLive.load();
   f.peak = gPeak.load();
   return f;
}

void zelbench::resetPeak()
{
   gPeak = gLive.load();
}

zelbench::UncountedScope::UncountedScope()
{
   ++tUncounted;
}

zelbench::UncountedScope::~UncountedScope()
{
   --tUncounted;
}

void* operator new(std::size_t size)
{
   return allocate(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size)
{
   return allocate(size == 0 ? 1 : size);
}

void operator delete(void* p) noexcept
{
   release(p);
}

void operator delete[](void* p) noexcept
{
   release(p);
}

void operator delete(void* p, std::size_t) noexcept
{
   release(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
   release(p);
}
