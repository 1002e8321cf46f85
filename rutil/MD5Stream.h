#pragma once
// An output stream whose bytes are digested with MD5 (OpenSSL EVP).
#include <memory>
#include <ostream>
#include <streambuf>

#include "rutil/Data.h"

struct evp_md_ctx_st;

namespace resip {

class MD5Buffer : public std::streambuf {
 public:
  MD5Buffer();
  ~MD5Buffer() override;
  MD5Buffer(const MD5Buffer&) = delete;
  MD5Buffer& operator=(const MD5Buffer&) = delete;

  // The 16 digest bytes; writing stops counting once the digest is taken.
  Data getBin();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  evp_md_ctx_st* mCtx;
  bool mFinal = false;
  Data mDigest;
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
