#pragma once
// One TLS context carrying a freshly generated self-signed certificate for the device's local
// address; peers are authenticated by the certificate fingerprint announced in SDP.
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

  // Creates the TLS context; 0, or -1 when it cannot be created.
  int Initialize();
  // New key and self-signed certificate (CN = commonName, subjectAltName IP:ipAddress),
  // installed in the context; 0, or -1 on any failure.
  int CreateCertificate(std::string const& commonName, std::string const& ipAddress);
  // SHA-1 fingerprint of the certificate as "AB:CD:..."; empty without a certificate.
  std::string GetFingerPrint();
  int Finalize();

  SSL_CTX* GetSslCtx() const { return mCtx; }
  X509* GetCertificate() const { return mCertificate; }

 private:
  EVP_PKEY* GenerateKey();
  int BuildCertificate(std::string const& commonName, std::string const& ipAddress);

  SSL_CTX* mCtx;
  EVP_PKEY* mPrivateKey;
  X509* mCertificate;
};
