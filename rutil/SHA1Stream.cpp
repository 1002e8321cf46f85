/*
 * Feeds the bytes written to the buffer into an OpenSSL digest context. The first getBin finalises
 * the context and keeps the result, so later calls return the same digest and later writes report
 * success but are ignored.
 */
#include "rutil/SHA1Stream.h"

#include <openssl/evp.h>

#include <new>

namespace resip {

SHA1Buffer::SHA1Buffer() : mCtx(EVP_MD_CTX_new()) {
  if (!mCtx || EVP_DigestInit_ex(mCtx, EVP_sha1(), nullptr) != 1) {
    // A destructor does not run when its constructor throws, so the context is freed here; null is
    // accepted.
    EVP_MD_CTX_free(mCtx);
    throw std::bad_alloc();
  }
}

SHA1Buffer::~SHA1Buffer() { EVP_MD_CTX_free(mCtx); }

SHA1Buffer::int_type SHA1Buffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
  }
  return traits_type::not_eof(c);
}

std::streamsize SHA1Buffer::xsputn(const char* s, std::streamsize n) {
  if (!mFinal && n > 0) EVP_DigestUpdate(mCtx, s, static_cast<size_t>(n));
  return n;
}

Data SHA1Buffer::getBin() {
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
