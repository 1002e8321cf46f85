#pragma once
// An operator new that measures the heap, for the one test binary and the bench programs that
// ask what the library holds: bytes allocated, bytes live and the most live at once, over
// every thread. Compiled into those binaries only (never into a library): it replaces the
// allocator the others keep.
namespace zeltest {

struct HeapFigures {
  unsigned long long allocated = 0;  // bytes asked for
  unsigned long long allocations = 0;
  long long live = 0;
  long long peak = 0;  // most live at once since the last ResetHeapPeak
};

HeapFigures GetHeapFigures();
// The peak starts again from what is live now.
void ResetHeapPeak();

// While one lives on a thread, what that thread allocates is not counted (a host callback:
// what the host copies is the host's). A block is taken back as it was counted when freed.
class UncountedScope {
 public:
  UncountedScope();
  ~UncountedScope();
  UncountedScope(const UncountedScope&) = delete;
  UncountedScope& operator=(const UncountedScope&) = delete;
};

}  // namespace zeltest
