#pragma once
// Blocks of kThreshold bytes or more come straight from the kernel and go back to it when
// they are freed. The heap allocator would keep them: once a large block is freed its
// mmap threshold moves up, later large blocks come from the heap, and a freed heap block is
// seldom given back. A message of megabytes thus leaves its size in the process for good.
// The caller remembers a block's size: it is given again to grow or release it.
#include <atomic>
#include <cstddef>

namespace resip {
namespace LargeBlock {

constexpr std::size_t kThreshold = 256 * 1024;

inline bool isLarge(std::size_t bytes) { return bytes >= kThreshold; }

// A block of at least bytes (isLarge(bytes)); throws std::bad_alloc.
char* allocate(std::size_t bytes);
// The block grown (or shrunk) from oldBytes to newBytes, its first bytes kept, moved
// without a copy when it cannot grow in place; both sizes large. Throws std::bad_alloc
// (the block then stays as it was).
char* resize(char* block, std::size_t oldBytes, std::size_t newBytes);
void release(char* block, std::size_t bytes) noexcept;

// Blocks freed where their size is not known (a receive buffer that may be freed as a small
// one's delete[] would be): a registry of the live ones tells them apart.
char* allocateTracked(std::size_t bytes);
// As resize(); block must be tracked.
char* resizeTracked(char* block, std::size_t newBytes);
// Whether block is a live tracked block; its size, when it is.
bool isTracked(const char* block, std::size_t* bytes = nullptr);
// Releases block when it is a tracked block; false (nothing done) when it is not.
bool releaseTracked(char* block) noexcept;

// What the large blocks hold: the bytes mapped now and the most mapped at once since the
// last resetPeak() (for tests and benchmarks).
std::size_t liveBytes();
std::size_t peakBytes();
void resetPeak();

// Gives the whole pages inside a heap block of bytes at p back to the system, its contents
// becoming zeros: for a block of the heap allocator's (a std::string the interface must hand
// out) about to be freed, whose pages the heap would otherwise keep, whatever its
// thresholds. The block's first bytes, where the allocator keeps what it needs, stay.
void discardPages(char* p, std::size_t bytes) noexcept;

}  // namespace LargeBlock
}  // namespace resip
