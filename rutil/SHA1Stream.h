#pragma once
// An output stream whose bytes are digested with SHA-1 (OpenSSL EVP).
#include <ostream>

#include "rutil/Data.h"
#include "rutil/DigestBuffer.h"

namespace resip {

// The 20 digest bytes; writing stops counting once the digest is taken.
class SHA1Buffer : public DigestBuffer {
 public:
  SHA1Buffer() : DigestBuffer(DigestBuffer::SHA1) {}
};

class SHA1Stream : public std::ostream {
 public:
  SHA1Stream() : std::ostream(nullptr) { rdbuf(&mBuf); }

  Data getHex() { return getBin().hex(); }  // 40 lower-case hex chars
  Data getBin() {
    flush();
    return mBuf.getBin();
  }
  // The leading bits of the digest (at most 160), a partial last byte keeping its high bits.
  Data getBin(unsigned bits) {
    Data all = getBin();
    if (bits >= 160) return all;
    Data out = all.substr(0, (bits + 7) / 8);
    if (bits % 8) out[out.size() - 1] = static_cast<char>(out[out.size() - 1] & (0xff << (8 - bits % 8)));
    return out;
  }

 private:
  SHA1Buffer mBuf;
};

}  // namespace resip
