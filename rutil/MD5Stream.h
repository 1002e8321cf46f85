#pragma once
// An output stream whose bytes are digested with MD5 (OpenSSL EVP).
#include <ostream>

#include "rutil/Data.h"
#include "rutil/DigestBuffer.h"

namespace resip {

// The 16 digest bytes; writing stops counting once the digest is taken.
class MD5Buffer : public DigestBuffer {
 public:
  MD5Buffer() : DigestBuffer(DigestBuffer::MD5) {}
};

class MD5Stream : public std::ostream {
 public:
  MD5Stream() : std::ostream(nullptr) { rdbuf(&mBuf); }

  Data getHex() { return getBin().hex(); }  // 32 lower-case hex chars
  Data getBin() {
    flush();
    return mBuf.getBin();
  }

 private:
  MD5Buffer mBuf;
};

}  // namespace resip
