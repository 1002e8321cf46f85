// operator new that measures the heap, for the bench programs that ask what the library
// holds: bytes allocated, bytes live and the most live at once, over every thread.
#pragma once

namespace zelbench
{

struct HeapFigures
{
   unsigned long long allocated = 0;  // bytes, as the allocator handed them out
   unsigned long long allocations = 0;
   long long live = 0;
   long long peak = 0;  // most live at once since the last resetPeak
};

HeapFigures heapFigures();
// The peak starts again from what is live now.
void resetPeak();

// While one lives on a thread, what that thread allocates is not counted (a host callback:
// what the host copies is the host's). What it frees still is, when it was counted.
class UncountedScope
{
public:
   UncountedScope();
   ~UncountedScope();
   UncountedScope(const UncountedScope&) = delete;
   UncountedScope& operator=(const UncountedScope&) = delete;
};

}  // namespace zelbench
