#pragma once

#include <cstddef>

// Memory that a pool or an object keeps but that no live object holds is poisoned for the
// address sanitizer, so a use of it is reported as a use of freed heap memory would be;
// in other builds these do nothing. The sanitizer tracks 8-byte granules: a region that
// starts inside a granule leaves the granule's bytes before it addressable, and one that
// ends inside a granule poisons nothing of that granule unless the rest is poisoned
// already, so objects placed on 8-byte boundaries are poisoned exactly.
#if defined(__SANITIZE_ADDRESS__)
#define ZEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_ASAN 1
#endif
#endif

#if defined(ZEL_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace resip
{

#if defined(ZEL_ASAN)
constexpr bool kAsanPoisoning = true;
inline void asanPoison(const void* begin, std::size_t bytes)
{
   ASAN_POISON_MEMORY_REGION(begin, bytes);
}
inline void asanUnpoison(const void* begin, std::size_t bytes)
{
   ASAN_UNPOISON_MEMORY_REGION(begin, bytes);
}
#else
constexpr bool kAsanPoisoning = false;
inline void asanPoison(const void*, std::size_t) {}
inline void asanUnpoison(const void*, std::size_t) {}
#endif

}  // namespace resip
