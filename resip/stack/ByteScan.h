#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace resip
{

// Finding the first of a few given bytes in a run of text, for the scans that read every
// byte of a message: 16 bytes at a time with SSE2, 8 at a time in a machine word elsewhere
// (and for the rest of a run), then byte by byte. skipUntil returns the first byte in
// [p, end) that is one of Cs, or end.
template <unsigned char... Cs>
inline bool isOneOf(unsigned char c)
{
   return ((c == Cs) || ...);
}

namespace bytescan
{
constexpr uint64_t kLowBits = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Non-zero when some byte of w is zero (exact as a yes/no; the byte itself is then found
// byte by byte, so the word's byte order does not matter).
inline uint64_t hasZeroByte(uint64_t w)
{
   return (w - kLowBits) & ~w & kHighBits;
}
}  // namespace bytescan

template <unsigned char... Cs, class Char>
inline Char* skipUntil(Char* p, Char* const end)
{
#if defined(__SSE2__)
   while (end - p >= 16)
   {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i hits = _mm_setzero_si128();
      ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(Cs))))),
       ...);
      const int mask = _mm_movemask_epi8(hits);
      if (mask != 0)
      {
         return p + __builtin_ctz(static_cast<unsigned int>(mask));
      }
      p += 16;
   }
#endif
   while (end - p >= 8)
   {
      uint64_t w;
      std::memcpy(&w, p, sizeof(w));
      if ((bytescan::hasZeroByte(w ^ (bytescan::kLowBits * Cs)) | ...) != 0)
      {
         break;
      }
      p += 8;
   }
   while (p != end && !isOneOf<Cs...>(static_cast<unsigned char>(*p)))
   {
      ++p;
   }
   return p;
}

}  // namespace resip
