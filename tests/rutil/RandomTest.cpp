// The crypto forms are checked against a replaced OpenSSL RAND method, which needs the
// deprecated method API.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "rutil/Random.h"

using resip::Data;
using resip::Random;

namespace {

std::atomic<int> gFakeCalls{0};

// Fills the buffer with one known byte, so results drawn from it can be predicted, and returns 1,
// OpenSSL's value for success.
int fakeBytes(unsigned char* buf, int num) {
  ++gFakeCalls;
  std::memset(buf, 0xAB, static_cast<size_t>(num));
  return 1;
}
int fakeStatus() { return 1; }

bool isLowerHex(const Data& d) {
  for (char c : d.str()) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

TEST(Random, HexLengthsAndAlphabet) {
  Random::initialize();
  // n counts bytes, so the hex forms return two characters for each: 5 gives 10, and 0 gives an
  // empty string.
  for (size_t n : {0u, 1u, 5u, 8u, 16u, 33u}) {
    const Data h = Random::getRandomHex(n);
    EXPECT_EQ(h.size(), 2 * n);
    EXPECT_TRUE(isLowerHex(h)) << h;
    const Data c = Random::getCryptoRandomHex(n);
    EXPECT_EQ(c.size(), 2 * n);
    EXPECT_TRUE(isLowerHex(c)) << c;
    EXPECT_EQ(Random::getRandom(n).size(), n);
    EXPECT_EQ(Random::getCryptoRandom(n).size(), n);
  }
  EXPECT_NE(Random::getCryptoRandomHex(8), Random::getCryptoRandomHex(8));
  EXPECT_NE(Random::getRandomHex(16), Random::getRandomHex(16));
  for (int i = 0; i < 1000; ++i) ASSERT_GE(Random::getRandom(), 0);
}

TEST(Random, CryptoFormsDrawFromTheOpenSslSource) {
  // The method table is on the stack, so the previous one has to be put back before this test
  // returns; that happens right after the draws.
  RAND_METHOD fake{};
  fake.bytes = fakeBytes;
  fake.status = fakeStatus;
  const RAND_METHOD* original = RAND_get_rand_method();
  ASSERT_EQ(RAND_set_rand_method(&fake), 1);
  gFakeCalls = 0;
  const Data key = Random::getCryptoRandom(30);
  const Data hex = Random::getCryptoRandomHex(2);
  const int v = Random::getCryptoRandom();
  const Data keyHex = Random::getRandomHex(2);  // byte forms are key material too
  RAND_set_rand_method(original);
  EXPECT_EQ(keyHex, "abab");
  EXPECT_EQ(key, Data(30, '\xAB'));
  EXPECT_EQ(hex, "abab");
  // Compared as unsigned because the top bit is set: the crypto form can return a negative int,
  // unlike getRandom().
  EXPECT_EQ(static_cast<unsigned>(v), 0xABABABABu);
  EXPECT_GE(gFakeCalls.load(), 4);
}

TEST(Random, ConcurrentCallsFromTwoThreads) {
  std::vector<Data> a, b;
  // Each thread fills its own vector, so the generator is the only thing they share.
  auto work = [](std::vector<Data>& out) {
    for (int i = 0; i < 2000; ++i) {
      out.push_back(Random::getRandomHex(8));
      (void)Random::getRandom();
      out.push_back(Random::getCryptoRandomHex(8));
    }
  };
  std::thread t1(work, std::ref(a)), t2(work, std::ref(b));
  t1.join();
  t2.join();
  std::set<Data> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  // Each thread adds 4000 values, so 8000 distinct ones are expected; state corrupted by a race
  // could show up as repeats.
  EXPECT_EQ(all.size(), a.size() + b.size());  // 64-bit values: no repeats expected
}

}  // namespace
