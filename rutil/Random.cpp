/*
 * Serves random numbers from two sources. cryptoFill takes bytes from OpenSSL, or from the kernel
 * when that fails, and supplies both the crypto forms and the seed of the pseudo-random engine.
 * That engine is one process-wide Mersenne Twister behind a mutex, seeded by initialize or on
 * first use, and only the plain getRandom() draws from it.
 */
#include "rutil/Random.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>

namespace resip {

namespace {

void cryptoFill(unsigned char* out, size_t n) {
  while (n > 0) {
    // RAND_bytes takes an int count, so a larger request goes through in pieces of at most
    // INT_MAX.
    const int chunk = n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
    if (RAND_bytes(out, chunk) != 1) {
      // OpenSSL could not seed; the kernel source is just as good.
      size_t got = 0;
      // getrandom may return fewer bytes than asked for, so the loop goes on from where it
      // stopped.
      while (got < static_cast<size_t>(chunk)) {
        const ssize_t r = ::getrandom(out + got, static_cast<size_t>(chunk) - got, 0);
        if (r <= 0) throw std::runtime_error("no cryptographic random bytes available");
        got += static_cast<size_t>(r);
      }
    }
    out += chunk;
    n -= static_cast<size_t>(chunk);
  }
}

struct PseudoSource {
  std::mutex mutex;
  std::mt19937_64 engine;
  bool seeded = false;

  // The caller holds mutex. If cryptoFill throws, seeded stays false and the next call tries
  // again.
  void seedLocked() {
    std::seed_seq::result_type words[8];
    cryptoFill(reinterpret_cast<unsigned char*>(words), sizeof(words));
    std::seed_seq seq(std::begin(words), std::end(words));
    engine.seed(seq);
    seeded = true;
  }
  uint64_t next() {
    std::lock_guard<std::mutex> g(mutex);
    if (!seeded) seedLocked();
    return engine();
  }
};

PseudoSource& pseudo() {
  // Never deleted, so code running during static destruction can still draw numbers.
  static PseudoSource& s = *new PseudoSource();
  return s;
}

}  // namespace

void Random::initialize() {
  PseudoSource& s = pseudo();
  std::lock_guard<std::mutex> g(s.mutex);
  if (!s.seeded) s.seedLocked();
}

// The mask keeps the low 31 bits, so the int is never negative.
int Random::getRandom() { return static_cast<int>(pseudo().next() & 0x7fffffffu); }

// Byte forms end up as keys (HMAC keys, nonce keys), so they come from the crypto source.
Data Random::getRandom(size_t bytes) { return getCryptoRandom(bytes); }

Data Random::getRandomHex(size_t bytes) { return getRandom(bytes).hex(); }

int Random::getCryptoRandom() {
  uint32_t v = 0;
  cryptoFill(reinterpret_cast<unsigned char*>(&v), sizeof(v));
  int r;
  // Copying the bits avoids converting a value above INT_MAX to int.
  std::memcpy(&r, &v, sizeof(r));
  return r;
}

Data Random::getCryptoRandom(size_t bytes) {
  Data out(bytes, '\0');
  if (bytes) cryptoFill(reinterpret_cast<unsigned char*>(out.writableData()), bytes);
  return out;
}

Data Random::getCryptoRandomHex(size_t bytes) { return getCryptoRandom(bytes).hex(); }

}  // namespace resip
