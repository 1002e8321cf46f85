#pragma once

#include <openssl/ssl.h>

#include <list>
#include <map>

#include "rutil/BaseException.h"
#include "rutil/Data.h"

namespace resip
{

class SipMessage;

// The stack's certificate and key store: trusted roots, domain and user certificates and
// keys, user pass phrases, and the two TLS contexts built over the trust stores. Used on the
// stack thread; no lock.
class BaseSecurity
{
public:
   class Exception : public BaseException
   {
   public:
      Exception(const Data& msg, const Data& file, int line) : BaseException(msg, file, line) {}
      const char* name() const noexcept override { return "SecurityException"; }
   };

   class CipherList
   {
   public:
      CipherList() = default;
      explicit CipherList(const Data& cipherList) : mCipherList(cipherList) {}
      const Data& cipherList() const { return mCipherList; }

   private:
      Data mCipherList;
   };

   static const CipherList ExportableSuite;
   static const CipherList StrongestSuite;

   enum PEMType
   {
      RootCert = 1,
      DomainCert = 2,
      DomainPrivateKey = 3,
      UserCert = 4,
      UserPrivateKey = 5
   };

   enum NameType
   {
      SubjectAltName = 0,
      CommonName = 1
   };

   struct PeerName
   {
      NameType mType;
      Data mName;
   };

   // The certificate verification callback handed to the TLS library.
   typedef int (*VerifyCallback)(int preverifyOk, X509_STORE_CTX* ctx);

   // Set by every store constructor to whether a verification callback was given.
   static bool mUseCustomVerifyCallback;
   // Selects the wildcard form of host-name matching; nothing sets it.
   static bool mAllowWildcardCertificates;

   explicit BaseSecurity(const CipherList& cipherSuite = ExportableSuite,
                         VerifyCallback verifyCallback = nullptr);
   virtual ~BaseSecurity();
   BaseSecurity(const BaseSecurity&) = delete;
   BaseSecurity& operator=(const BaseSecurity&) = delete;

   virtual void preload() = 0;

   static void initialize() {}

   SSL_CTX* getTlsCtx() { return mTlsCtx; }
   // The host's verdict callback given at construction (null when none).
   VerifyCallback getVerifyCallback() const { return mVerifyCallback; }
   SSL_CTX* getSslCtx() { return mSslCtx; }
   const CipherList& getCipherList() const { return mCipherList; }

   // The callback of contexts made without a custom one: logs a failed certificate and
   // keeps the library's verdict.
   static int builtInVerifyCallback(int preverifyOk, X509_STORE_CTX* ctx);

   // Generic operations. The X509 and EVP_PKEY forms take ownership of the object.
   void addCertPEM(PEMType type, const Data& name, const Data& certPEM, bool write);
   void addCertDER(PEMType type, const Data& name, const Data& certDER, bool write);
   void addCertX509(PEMType type, const Data& name, X509* cert, bool write);
   bool hasCert(PEMType type, const Data& name) const;
   void removeCert(PEMType type, const Data& name);
   Data getCertDER(PEMType type, const Data& name) const;

   void addPrivateKeyPEM(PEMType type, const Data& name, const Data& privateKeyPEM, bool write);
   void addPrivateKeyDER(PEMType type, const Data& name, const Data& privateKeyDER, bool write);
   void addPrivateKeyPKEY(PEMType type, const Data& name, EVP_PKEY* privateKey, bool write);
   bool hasPrivateKey(PEMType type, const Data& name) const;
   void removePrivateKey(PEMType type, const Data& name);
   Data getPrivateKeyPEM(PEMType type, const Data& name) const;
   Data getPrivateKeyDER(PEMType type, const Data& name) const;

   // Named forms.
   void addRootCertPEM(const Data& x509PEMEncodedRootCerts);
   void addDomainCertPEM(const Data& domainName, const Data& certPEM);
   void addDomainCertDER(const Data& domainName, const Data& certDER);
   bool hasDomainCert(const Data& domainName) const;
   void removeDomainCert(const Data& domainName);
   Data getDomainCertDER(const Data& domainName) const;

   void addDomainPrivateKeyPEM(const Data& domainName, const Data& privateKeyPEM);
   bool hasDomainPrivateKey(const Data& domainName) const;
   void removeDomainPrivateKey(const Data& domainName);
   Data getDomainPrivateKeyPEM(const Data& domainName) const;

   void addUserCertPEM(const Data& aor, const Data& certPEM);
   void addUserCertDER(const Data& aor, const Data& certDER);
   bool hasUserCert(const Data& aor) const;
   void removeUserCert(const Data& aor);
   Data getUserCertDER(const Data& aor) const;

   void setUserPassPhrase(const Data& aor, const Data& passPhrase);
   bool hasUserPassPhrase(const Data& aor) const;
   void removeUserPassPhrase(const Data& aor);
   Data getUserPassPhrase(const Data& aor) const;

   void addUserPrivateKeyPEM(const Data& aor, const Data& privateKeyPEM);
   void addUserPrivateKeyDER(const Data& aor, const Data& privateKeyDER);
   bool hasUserPrivateKey(const Data& aor) const;
   void removeUserPrivateKey(const Data& aor);
   Data getUserPrivateKeyPEM(const Data& aor) const;
   Data getUserPrivateKeyDER(const Data& aor) const;

   // In-memory look-ups (no file access); null when absent. The store keeps ownership.
   X509* getDomainCert(const Data& domain) const;
   X509* getUserCert(const Data& aor) const;
   EVP_PKEY* getDomainKey(const Data& domain) const;
   EVP_PKEY* getUserPrivateKey(const Data& aor) const;

   // Self-signed certificate and RSA key for an address of record, both stored and written.
   void generateUserCert(const Data& aor, int expireDays, int keyLen);

   std::list<Data> getRootCertDescriptions() const { return std::list<Data>(); }

   // Message identity: Base64 RSA/SHA-1 signature of `in` with the domain's key (empty when
   // signing fails), and its check against `cert` or the domain's stored certificate.
   Data computeIdentity(const Data& signerDomain, const Data& in) const;
   bool checkIdentity(const Data& signerDomain, const Data& in, const Data& sigBase64,
                      X509* cert = nullptr) const;
   // Checks the request's Identity header (against the DER certificate when given, else
   // the From domain's stored certificate) and attaches the result to the message as its
   // security attributes. Never throws for missing keys, certificates or headers.
   void checkAndSetIdentity(SipMessage& msg, const Data& certDer = Data::Empty()) const;

   // Certificate names and matching.
   static void getCertNames(X509* cert, std::list<PeerName>& peerNames,
                            bool useEmailAsSip = false);
   static Data getCertName(X509* cert);
   static bool matchHostName(const Data& certificateName, const Data& domainName);
   static bool matchHostNameWithWildcards(const Data& certificateName, const Data& domainName);
   static bool isSelfSigned(const X509* cert);

protected:
   virtual void onReadPEM(const Data& name, PEMType type, Data& buffer) const = 0;
   virtual void onWritePEM(const Data& name, PEMType type, const Data& buffer) const = 0;
   virtual void onRemovePEM(const Data& name, PEMType type) const = 0;

   // File-name prefix of a kind ("user_key_" for an unknown kind).
   static Data pemTypePrefixes(PEMType pType);

   // The shared steps of reading a private key and of writing one out.
   template <class Read>
   void addPrivateKey(PEMType type, const Data& name, const Data& bytes, bool write, Read read);
   template <class Write>
   Data encodePrivateKey(PEMType type, const Data& name, Write write) const;

   typedef std::map<Data, X509*> X509Map;
   typedef std::map<Data, EVP_PKEY*> PrivateKeyMap;
   typedef std::map<Data, Data> PassPhraseMap;

   VerifyCallback mVerifyCallback = nullptr;
   SSL_CTX* mTlsCtx = nullptr;
   SSL_CTX* mSslCtx = nullptr;
   CipherList mCipherList;
   std::list<X509*> mRootCerts;
   X509_STORE* mRootTlsCerts = nullptr;
   X509_STORE* mRootSslCerts = nullptr;
   X509Map mDomainCerts;
   PrivateKeyMap mDomainPrivateKeys;
   X509Map mUserCerts;
   PassPhraseMap mUserPassPhrases;
   PrivateKeyMap mUserPrivateKeys;
};

// The store over one certificate directory. Every file access goes through the platform's
// path mapper.
class Security : public BaseSecurity
{
public:
   // The directory is $HOME/.sipCerts/.
   explicit Security(const CipherList& cipherSuite = ExportableSuite,
                     VerifyCallback verifyCallback = nullptr);
   explicit Security(const Data& pathToCerts, const CipherList& cipherSuite = ExportableSuite,
                     VerifyCallback verifyCallback = nullptr);

   void addCADirectory(const Data& caDirectory);
   void addCAFile(const Data& caFile);

   const Data& getPath() const { return mPath; }

   void preload() override;

   // New server context for `domain` (the caller owns it), trusting the store's roots and
   // loading the domain's chain and key files. Every context is version-flexible with
   // TLS 1.2 as the floor, whatever `method` names.
   virtual SSL_CTX* createDomainCtx(const SSL_METHOD* method, const Data& domain,
                                    const Data& certificateFilename,
                                    const Data& privateKeyFilename);

protected:
   void onReadPEM(const Data& name, PEMType type, Data& buffer) const override;
   void onWritePEM(const Data& name, PEMType type, const Data& buffer) const override;
   void onRemovePEM(const Data& name, PEMType type) const override;

private:
   Data pemFileName(const Data& name, PEMType type) const;

   Data mPath;
   std::list<Data> mCADirectories;
   std::list<Data> mCAFiles;
};

}  // namespace resip
