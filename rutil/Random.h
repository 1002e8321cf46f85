#pragma once
// Random numbers: a pseudo-random source for plain numbers (retry delays, SRV weights) and
// the OpenSSL source for every byte form and the crypto forms. Thread-safe.
#include <cstddef>

#include "rutil/Data.h"

namespace resip {

class Random {
 public:
  // Seeds the pseudo-random source from the crypto source; safe to call more than once
  // (the sources also start themselves on first use).
  static void initialize();

  static int getRandom();                  // 0 .. 2147483647
  static Data getRandom(size_t bytes);     // from the crypto source, like getCryptoRandom
  static Data getRandomHex(size_t bytes);  // 2 x bytes lower-case hex chars

  // From OpenSSL RAND_bytes; throws std::runtime_error when no secure bytes can be had.
  static int getCryptoRandom();            // any 32-bit value (may be negative)
  static Data getCryptoRandom(size_t bytes);
  static Data getCryptoRandomHex(size_t bytes);
};

}  // namespace resip
