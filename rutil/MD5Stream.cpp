/*
 * Feeds bytes written through a stream buffer into an OpenSSL MD5 context, both single characters
 * and blocks passing through xsputn(), until getBin() finalises the digest.
 */
#include "rutil/MD5Stream.h"

#include <openssl/evp.h>

#include <new>

namespace resip {

MD5Buffer::MD5Buffer() : mCtx(EVP_MD_CTX_new()) {
  if (!mCtx || EVP_DigestInit_ex(mCtx, EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(mCtx);
    throw std::bad_alloc();
  }
}

MD5Buffer::~MD5Buffer() { EVP_MD_CTX_free(mCtx); }

MD5Buffer::int_type MD5Buffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
  }
  return traits_type::not_eof(c);
}

// Bytes arriving after finalisation are dropped but still reported as written, so the stream sees
// no error.
std::streamsize MD5Buffer::xsputn(const char* s, std::streamsize n) {
  if (!mFinal && n > 0) EVP_DigestUpdate(mCtx, s, static_cast<size_t>(n));
  return n;
}

// Finalises once; later calls return the stored digest.
Data MD5Buffer::getBin() {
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
