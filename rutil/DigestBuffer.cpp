/*
 * Hashes the bytes written through a stream with MD5 or SHA-1 as they arrive, and finishes the
 * digest at the first request for it.
 */
#include "rutil/DigestBuffer.h"

#include <openssl/evp.h>

#include <new>

namespace resip {

DigestBuffer::DigestBuffer(Algorithm algorithm) : mCtx(EVP_MD_CTX_new()) {
  const EVP_MD* md = algorithm == MD5 ? EVP_md5() : EVP_sha1();
  if (!mCtx || EVP_DigestInit_ex(mCtx, md, nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here; freeing
    // null does nothing.
    EVP_MD_CTX_free(mCtx);
    throw std::bad_alloc();
  }
}

DigestBuffer::~DigestBuffer() { EVP_MD_CTX_free(mCtx); }

DigestBuffer::int_type DigestBuffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
  }
  return traits_type::not_eof(c);
}

std::streamsize DigestBuffer::xsputn(const char* s, std::streamsize n) {
  // Bytes that come too late are still reported as written, so the stream stays good.
  if (!mFinal && n > 0) EVP_DigestUpdate(mCtx, s, static_cast<size_t>(n));
  return n;
}

Data DigestBuffer::getBin() {
  if (!mFinal) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(mCtx, md, &len);
    mDigest = Data(md, len);
    mFinal = true;
  }
  return mDigest;
}

}  // namespace resip
