#pragma once
// A stream buffer whose bytes are digested with OpenSSL EVP; base of the digest streams.
#include <streambuf>

#include "rutil/Data.h"

struct evp_md_ctx_st;

namespace resip {

class DigestBuffer : public std::streambuf {
 public:
  enum Algorithm { MD5, SHA1 };

  explicit DigestBuffer(Algorithm algorithm);
  ~DigestBuffer() override;
  DigestBuffer(const DigestBuffer&) = delete;
  DigestBuffer& operator=(const DigestBuffer&) = delete;

  // The digest bytes; writing stops counting once the digest is taken.
  Data getBin();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  evp_md_ctx_st* mCtx;
  bool mFinal = false;
  Data mDigest;
};

}  // namespace resip
