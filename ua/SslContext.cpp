/*
 * Holds a TLS context and the self-signed RSA certificate offered with it, and gives that
 * certificate's SHA-1 fingerprint as text. The constructor makes the context; CreateCertificate
 * then makes a key and a certificate, keeps both in members and installs them in the context, and
 * GetFingerPrint reads the kept certificate. The context holds references of its own, so freeing
 * the members does not take the certificate out of it. A failed step shows as a null member, which
 * the later calls test.
 */
#include "ua/SslContext.h"

#include <arpa/inet.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <ctime>

#include "runtime/Log.h"

namespace {

// Null selects RANDOM_FILE. Only the pointer is kept, so the text has to outlive every later
// NewContext.
std::atomic<const char*> gRandomFile{nullptr};

// Peers present self-signed certificates; the fingerprint from SDP authenticates them.
int AcceptAnyCertificate(int, X509_STORE_CTX*) { return 1; }

// subjectAltName holding exactly one IP address; null when the text is not an address.
X509_EXTENSION* MakeIpAltName(const std::string& ipAddress) {
  // Sixteen bytes hold either family in network order; IPv4 uses the first four.
  unsigned char bytes[16];
  int length = 0;
  if (inet_pton(AF_INET, ipAddress.c_str(), bytes) == 1) {
    length = 4;
  } else if (inet_pton(AF_INET6, ipAddress.c_str(), bytes) == 1) {
    length = 16;
  } else {
    return nullptr;
  }
  GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
  GENERAL_NAME* name = GENERAL_NAME_new();
  ASN1_OCTET_STRING* ip = ASN1_OCTET_STRING_new();
  X509_EXTENSION* ext = nullptr;
  // Ownership moves inwards step by step: ip to name, then name to names. Each pointer is cleared
  // once handed over, so the three frees below release everything exactly once. If the push fails,
  // ip is null already and freeing name takes the address with it.
  if (names && name && ip && ASN1_OCTET_STRING_set(ip, bytes, length) == 1) {
    GENERAL_NAME_set0_value(name, GEN_IPADD, ip);
    ip = nullptr;
    if (sk_GENERAL_NAME_push(names, name) > 0) {
      name = nullptr;
      // The extension is an encoded copy, so names can be freed afterwards.
      ext = X509V3_EXT_i2d(NID_subject_alt_name, 0, names);
    }
  }
  ASN1_OCTET_STRING_free(ip);
  GENERAL_NAME_free(name);
  GENERAL_NAMES_free(names);
  return ext;
}

}  // namespace

void SslContext::SetRandomFileForTest(const char* path) { gRandomFile = path; }

// A failure is not reported from here; it leaves mCtx null, and CreateCertificate then returns -1.
SslContext::SslContext() : mCtx(nullptr), mPrivateKey(nullptr), mCertificate(nullptr) {
  Initialize();
}

SslContext::~SslContext() { Finalize(); }

int SslContext::Initialize() {
  IMS_LOG(2, "%s: Initialize open ssl", METHOD_NAME);
  if (mCtx) {
    IMS_LOG(1, "%s: Already initialized.", METHOD_NAME);
    return 0;
  }
  return NewContext();
}

// Overwrites mCtx without freeing it, so callers come here only with a null mCtx. On failure it
// stays null.
int SslContext::NewContext() {
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  const char* randomFile = gRandomFile.load();
  // RAND_load_file returns the number of bytes read, or -1 when the file cannot be opened; 1023
  // bytes fail just as a missing file does.
  if (RAND_load_file(randomFile ? randomFile : RANDOM_FILE, 1024) < 1024) {
    IMS_LOG(1, "%s: Potentially insecure TLS - seed was not initiated correctly", METHOD_NAME);
    return -1;
  }

  mCtx = SSL_CTX_new(TLS_method());
  IMS_LOG(2, "%s: USE_BORING_SSL Initialize TLS_method", METHOD_NAME);
  if (!mCtx) {
    IMS_LOG(1, "%s: SSL_CTX_new failed", METHOD_NAME);
    return -1;
  }
  // A write may finish after part of the data, and a repeated write may pass the same data from
  // another buffer address. Without the second mode the library refuses such a retry.
  SSL_CTX_set_mode(mCtx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_CTX_set_options(mCtx, 0);
  SSL_CTX_set_verify_depth(mCtx, 10);
  // With SSL_VERIFY_PEER a server asks the client for its certificate as well; otherwise a client
  // would send none.
  SSL_CTX_set_verify(mCtx, SSL_VERIFY_PEER, AcceptAnyCertificate);
  return 0;
}

EVP_PKEY* SslContext::GenerateKey() {
  EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  if (!kctx) {
    IMS_LOG(1, "%s: EVP_PKEY_new failed", METHOD_NAME);
    return nullptr;
  }
  EVP_PKEY* key = nullptr;
  BIGNUM* e = BN_new();
  // The chain stops at the first failure, and all outcomes share the clean-up below. The key setup
  // takes a copy of the exponent, so e is freed either way. The caller owns the returned key.
  bool ok = e && BN_set_word(e, RSA_F4) == 1 && EVP_PKEY_keygen_init(kctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_keygen_bits(kctx, KEY_BITS) == 1 &&
            EVP_PKEY_CTX_set1_rsa_keygen_pubexp(kctx, e) == 1 &&
            EVP_PKEY_keygen(kctx, &key) == 1;
  BN_free(e);
  EVP_PKEY_CTX_free(kctx);
  if (!ok) {
    IMS_LOG(1, "%s: RSA_generate_key_ex failed", METHOD_NAME);
    EVP_PKEY_free(key);
    return nullptr;
  }
  return key;
}

// The old key and certificate go first, so after any failure both members are null and
// GetFingerPrint gives an empty string.
int SslContext::CreateCertificate(std::string const& commonName, std::string const& ipAddress) {
  if (mPrivateKey) {
    IMS_LOG(2, "%s: Free old private key", METHOD_NAME);
    EVP_PKEY_free(mPrivateKey);
    mPrivateKey = nullptr;
  }
  X509_free(mCertificate);
  mCertificate = nullptr;
  if (!mCtx) {
    IMS_LOG(1, "%s: no TLS context", METHOD_NAME);
    return -1;
  }
  if (BuildCertificate(commonName, ipAddress) == 0) return 0;
  // A half-built certificate is never offered (nor its fingerprint), and neither is the one
  // before it: the context still holds that one, so it is replaced by a fresh one.
  X509_free(mCertificate);
  mCertificate = nullptr;
  EVP_PKEY_free(mPrivateKey);
  mPrivateKey = nullptr;
  // True when an earlier certificate is still installed, or when the new one went in but its key
  // was refused. A context that never had one is kept. SSL objects made from the old context hold
  // their own reference to it. If NewContext fails too, mCtx stays null and the next call returns
  // -1 at once.
  if (SSL_CTX_get0_certificate(mCtx)) {
    SSL_CTX_free(mCtx);
    mCtx = nullptr;
    NewContext();
  }
  return -1;
}

// Returns at the first failure and leaves the members as they are; CreateCertificate cleans up.
int SslContext::BuildCertificate(std::string const& commonName, std::string const& ipAddress) {
  mPrivateKey = GenerateKey();
  if (!mPrivateKey) return -1;

  mCertificate = X509_new();
  if (!mCertificate) {
    IMS_LOG(1, "%s: X509_new failed", METHOD_NAME);
    return -1;
  }
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  X509_set_version(mCertificate, 2);
  X509_set_pubkey(mCertificate, mPrivateKey);
  ASN1_INTEGER_set(X509_get_serialNumber(mCertificate), 1);

  X509_NAME* name = X509_NAME_new();
  if (!name) {
    IMS_LOG(1, "%s: X509_NAME_new failed", METHOD_NAME);
    return -1;
  }
  // Failures are collected so that name is freed in one place; the certificate takes copies of it.
  // Subject and issuer are the same name, as the certificate is signed with its own key.
  int result = 0;
  if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>(commonName.c_str()),
                                 int(commonName.size()), -1, 0) != 1) {
    IMS_LOG(1, "%s: X509_NAME_add_entry_by_txt failed", METHOD_NAME);
    result = -1;
  } else if (X509_set_subject_name(mCertificate, name) != 1) {
    IMS_LOG(1, "%s: X509_set_subject_name failed", METHOD_NAME);
    result = -1;
  } else if (X509_set_issuer_name(mCertificate, name) != 1) {
    IMS_LOG(1, "%s: X509_set_issuer_name failed", METHOD_NAME);
    result = -1;
  }
  X509_NAME_free(name);
  if (result != 0) return -1;

  // Built from the parsed address, never from a configuration text, so the address cannot
  // smuggle in further names.
  X509_EXTENSION* altName = MakeIpAltName(ipAddress);
  if (!altName) {
    IMS_LOG(1, "%s: subjectAltName failed", METHOD_NAME);
    return -1;
  }
  // X509_add_ext adds a copy, so altName is freed whether or not it worked.
  int added = X509_add_ext(mCertificate, altName, -1);
  X509_EXTENSION_free(altName);
  if (added != 1) {
    IMS_LOG(1, "%s: X509_add_ext failed", METHOD_NAME);
    return -1;
  }

  // One reading of the clock for both ends of the validity.
  time_t now = time(nullptr);
  if (!X509_time_adj_ex(X509_getm_notBefore(mCertificate), 0, -VALID_BEFORE_SECONDS, &now) ||
      !X509_time_adj_ex(X509_getm_notAfter(mCertificate), 0, VALID_AFTER_SECONDS, &now)) {
    IMS_LOG(1, "%s: X509_gmtime_adj failed", METHOD_NAME);
    return -1;
  }

  // Signing comes after every field is set, since a later change would invalidate the signature.
  // Success returns the signature's length, not 1.
  if (X509_sign(mCertificate, mPrivateKey, EVP_sha256()) <= 0) {
    IMS_LOG(1, "%s: X509_sign failed", METHOD_NAME);
    return -1;
  }

  // The certificate goes in before the key: the library checks a new key against the installed
  // certificate, so on a second CreateCertificate the new key would be refused against the old
  // one.
  if (SSL_CTX_use_certificate(mCtx, mCertificate) != 1) {
    IMS_LOG(1, "%s: SSL_CTX_use_certificate failed", METHOD_NAME);
    return -1;
  }
  if (SSL_CTX_use_PrivateKey(mCtx, mPrivateKey) != 1) {
    IMS_LOG(1, "%s: SSL_CTX_use_PrivateKey failed", METHOD_NAME);
    return -1;
  }
  return 0;
}

// Upper-case hex pairs joined by colons: bytes 0A and FF give "0A:FF", and the 20 bytes of SHA-1
// give 59 characters. Without a certificate the result is empty.
std::string SslContext::GetFingerPrint() {
  if (!mCertificate) return std::string();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (X509_digest(mCertificate, EVP_sha1(), md, &n) != 1 || n == 0) return std::string();
  char buffer[256];
  size_t pos = 0;
  // A step writes at most three characters and the terminator, hence the room of four.
  for (unsigned int i = 0; i < n && pos + 4 <= sizeof(buffer); ++i)
    pos += std::snprintf(buffer + pos, sizeof(buffer) - pos, i + 1 < n ? "%02X:" : "%02X", md[i]);
  return std::string(buffer, pos);
}

// The pointers are cleared and the free functions accept null, so a second call, such as the
// destructor's, does nothing. Initialize can build a new context afterwards.
int SslContext::Finalize() {
  X509_free(mCertificate);
  mCertificate = nullptr;
  EVP_PKEY_free(mPrivateKey);
  mPrivateKey = nullptr;
  SSL_CTX_free(mCtx);
  mCtx = nullptr;
  return 0;
}
