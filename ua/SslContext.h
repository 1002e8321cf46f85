#pragma once
// One TLS context carrying a freshly generated self-signed certificate for the device's local
// address, for MSRP over TLS only: it accepts every peer certificate, and the MSRP connection
// authenticates its peer by comparing the certificate's fingerprint with the one announced in
// SDP. SIP over TLS never uses it (the stack verifies chains and host names itself).
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

class SslContext {
 public:
  static constexpr const char* RANDOM_FILE = "/dev/urandom";
  // Key size and validity of the generated certificate.
  static constexpr int KEY_BITS = 2048;
  static constexpr long VALID_BEFORE_SECONDS = 86400;
  static constexpr long VALID_AFTER_SECONDS = 2592000;

  SslContext();
  virtual ~SslContext();
  SslContext(const SslContext&) = delete;
  SslContext& operator=(const SslContext&) = delete;

  // Creates the TLS context; 0, or -1 when it cannot be created. A random generator that
  // could not be seeded from the random file makes no context: every key would be guessable.
  int Initialize();
  // New key and self-signed certificate (CN = commonName, subjectAltName IP:ipAddress),
  // installed in the context; 0, or -1 on any failure. The old certificate and key go first;
  // after a failure the object and its context hold no certificate at all.
  int CreateCertificate(std::string const& commonName, std::string const& ipAddress);
  // SHA-1 fingerprint of the certificate as upper-case hex pairs joined by ":", the value SDP's
  // a=fingerprint carries after "sha-1 "; empty without a certificate, which callers take as a
  // failure.
  std::string GetFingerPrint();
  int Finalize();

  SSL_CTX* GetSslCtx() const { return mCtx; }
  X509* GetCertificate() const { return mCertificate; }

  // The file new contexts are seeded from (RANDOM_FILE when null); lets tests make seeding fail.
  static void SetRandomFileForTest(const char* path);

 private:
  int NewContext();
  EVP_PKEY* GenerateKey();
  int BuildCertificate(std::string const& commonName, std::string const& ipAddress);

  SSL_CTX* mCtx;
  EVP_PKEY* mPrivateKey;
  X509* mCertificate;
};
