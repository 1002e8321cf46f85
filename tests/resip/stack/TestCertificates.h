/*
 * Builds RSA or EC keys and X.509 certificates in memory through OpenSSL and turns them into PEM
 * or DER strings. A CertSpec describes the subject, names, CA flag and lifetime, and makeCert
 * signs the result with its own key or with an issuer's. TestPki puts these together: it makes two
 * separate CAs once and then issues leaves under either of them. Keys and certificates are held by
 * unique_ptr types whose deleters call the matching OpenSSL free function.
 */
#pragma once
// Certificates and keys made at test time; nothing here is ever committed as a file.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <vector>

namespace testcerts
{

struct X509Free
{
   void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree
{
   void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using CertPtr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

inline KeyPtr makeRsaKey(unsigned bits = 2048)
{
   return KeyPtr(EVP_RSA_gen(bits));
}

inline KeyPtr makeEcKey()
{
   return KeyPtr(EVP_EC_gen("P-256"));
}

// Days count from the moment of creation. The defaults give a certificate that is already valid
// and lasts 30 more days, while -10 and -1 give one that expired yesterday.
struct CertSpec
{
   std::vector<std::string> commonNames;
   std::string subjectAltName;  // configuration text, e.g. "DNS:a.test,URI:sip:b@c.test"
   bool ca = false;
   long daysFrom = -1;
   long daysTo = 30;
};

// With a null issuer the certificate is self-signed: its own subject is the issuer name and key
// signs it. For a leaf, pass issuer and issuerKey together, or the signature will not belong to
// the named issuer.
inline CertPtr makeCert(EVP_PKEY* key, const CertSpec& spec, X509* issuer = nullptr,
                        EVP_PKEY* issuerKey = nullptr)
{
   static long serial = 1000;
   CertPtr cert(X509_new());
   // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
   X509_set_version(cert.get(), 2);
   ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
   X509_NAME* name = X509_get_subject_name(cert.get());
   X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                              reinterpret_cast<const unsigned char*>("zel test"), -1, -1, 0);
   for (const std::string& cn : spec.commonNames)
   {
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
   }
   X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
   X509_gmtime_adj(X509_getm_notBefore(cert.get()), spec.daysFrom * 86400L);
   X509_gmtime_adj(X509_getm_notAfter(cert.get()), spec.daysTo * 86400L);
   X509_set_pubkey(cert.get(), key);
   X509V3_CTX ctx;
   X509V3_set_ctx_nodb(&ctx);
   X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
   // X509_add_ext stores a copy, so ext is freed here. Text that OpenSSL cannot parse fails the
   // test, and the certificate goes on without that extension.
   auto addExt = [&](int nid, const std::string& value) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
      EXPECT_NE(nullptr, ext) << value;
      if (ext)
      {
         X509_add_ext(cert.get(), ext, -1);
         X509_EXTENSION_free(ext);
      }
   };
   addExt(NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "CA:FALSE");
   if (spec.ca)
   {
      addExt(NID_key_usage, "critical,keyCertSign,cRLSign");
   }
   if (!spec.subjectAltName.empty())
   {
      addExt(NID_subject_alt_name, spec.subjectAltName);
   }
   // Signing comes last because the signature covers the names, dates, key and extensions set
   // above.
   X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
   return cert;
}

inline std::string pem(X509* cert)
{
   BIO* b = BIO_new(BIO_s_mem());
   PEM_write_bio_X509(b, cert);
   char* p = nullptr;
   long n = BIO_get_mem_data(b, &p);
   // BIO_get_mem_data only points into the BIO's own buffer, so the text is copied before
   // BIO_free.
   std::string s(p, static_cast<size_t>(n));
   BIO_free(b);
   return s;
}

inline std::string pem(EVP_PKEY* key)
{
   BIO* b = BIO_new(BIO_s_mem());
   PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
   char* p = nullptr;
   long n = BIO_get_mem_data(b, &p);
   std::string s(p, static_cast<size_t>(n));
   BIO_free(b);
   return s;
}

inline std::string der(X509* cert)
{
   // A null buf makes i2d_X509 allocate the memory, which then has to go back through
   // OPENSSL_free.
   unsigned char* buf = nullptr;
   int n = i2d_X509(cert, &buf);
   std::string s(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
   OPENSSL_free(buf);
   return s;
}

// A test CA with leaves under it, and one self-made CA nobody trusts.
struct TestPki
{
   TestPki()
   {
      caKey = makeRsaKey();
      ca = makeCert(caKey.get(), CertSpec{{"Zel Test CA"}, "", true, -1, 365});
      strangerKey = makeRsaKey();
      stranger = makeCert(strangerKey.get(), CertSpec{{"Stranger CA"}, "", true, -1, 365});
   }

   struct Leaf
   {
      KeyPtr key;
      CertPtr cert;
   };

   Leaf leaf(const std::string& name, long daysFrom = -1, long daysTo = 30,
             bool byStranger = false) const
   {
      Leaf l;
      l.key = makeRsaKey();
      // The name is both the CN and a DNS entry. The issuer and its key are chosen by the same
      // flag, so they stay a pair.
      l.cert = makeCert(l.key.get(), CertSpec{{name}, "DNS:" + name, false, daysFrom, daysTo},
                        byStranger ? stranger.get() : ca.get(),
                        byStranger ? strangerKey.get() : caKey.get());
      return l;
   }

   KeyPtr caKey;
   CertPtr ca;
   KeyPtr strangerKey;
   CertPtr stranger;
};

}  // namespace testcerts
