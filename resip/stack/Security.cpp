/*
 * Keeps certificates and private keys for SIP over TLS and signs and checks message identities.
 * Objects enter as PEM, DER or OpenSSL pointers, and each route ends in addCertX509() or
 * addPrivateKeyPKEY(), which take ownership and file them by name. BaseSecurity reaches storage
 * through onReadPEM(), onWritePEM() and onRemovePEM(), which Security implements on a directory of
 * files. The has...() look-ups load a missing item from its file, while getters that return
 * pointers see just what is in memory. Pass phrases have to be set before the user keys they
 * protect are added.
 */
#include "resip/stack/Security.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "platform/paths.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SecurityAttributes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/Uri.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/FileSystem.h"
#include "rutil/Logger.h"
#include "rutil/Random.h"
#include "rutil/SHA1Stream.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP

namespace resip
{

// OpenSSL cipher-list text: @STRENGTH sorts the suites named so far by key length, and those named
// after it are appended behind them. The contexts built below stay with the library's default
// suites, so this text does not change what they negotiate.
const BaseSecurity::CipherList BaseSecurity::ExportableSuite(
   "!SSLv2:aRSA+AES:aDSS+AES:@STRENGTH:aRSA+3DES:aDSS+3DES:aRSA+RC4+MEDIUM:aDSS+RC4+MEDIUM:"
   "aRSA+DES:aDSS+DES:aRSA+RC4:aDSS+RC4");
const BaseSecurity::CipherList BaseSecurity::StrongestSuite(
   "!SSLv2:aRSA+AES:aDSS+AES:@STRENGTH:aRSA+3DES:aDSS+3DES");

// Static, so shared by all instances: each constructor overwrites it, and the object built last
// decides its value.
bool BaseSecurity::mUseCustomVerifyCallback = false;
// Also shared by all instances; matchHostName() reads it on each call, so a change takes effect at
// once.
bool BaseSecurity::mAllowWildcardCertificates = false;

namespace
{

// preload() filters by this suffix and cuts it off again, and pemFileName() appends it, so both
// have to use this one constant.
const char* const kPemSuffix = ".pem";

// Deleter for unique_ptr, so that a BIO is released on each path, including the ones that throw.
struct BioFree
{
   void operator()(BIO* b) const { BIO_free(b); }
};

// Never prompts on a terminal: a key without a stored pass phrase just fails to decrypt.
int passPhraseCallback(char* buf, int size, int /*rwflag*/, void* userData)
{
   // userData is null for certificates and for contexts that set no user data; the library then
   // gets an empty phrase.
   if (!userData || size <= 0)
   {
      return 0;
   }
   const Data* pass = static_cast<const Data*>(userData);
   // A phrase longer than the buffer is refused as a whole. Cutting it to fit would hand over a
   // different phrase.
   if (pass->size() > static_cast<size_t>(size))
   {
      return 0;
   }
   // No terminating NUL is written: the library goes by the returned length.
   memcpy(buf, pass->data(), pass->size());
   return static_cast<int>(pass->size());
}

Data bioContents(BIO* bio)
{
   char* p = nullptr;
   // Sets p to memory that belongs to the BIO, so the bytes have to be taken while the BIO still
   // exists.
   long len = BIO_get_mem_data(bio, &p);
   if (len <= 0 || !p)
   {
      return Data();
   }
   return Data(p, static_cast<size_t>(len));
}

// Certificates and keys go through the same steps: kept in a map by name, found there or
// loaded from the store's files on look-up, written to the files as PEM text, removed.

// Renders an object as PEM text in memory and hands the text to `store`; a failure is
// logged and leaves the object where it was added.
template <class Render, class Store>
void writePemText(const char* what, Render render, Store store)
{
   try
   {
      std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
      if (!out)
      {
         ErrLog(<< "Failed to create BIO: " << what << " will not be written.");
         return;
      }
      if (!render(out.get()))
      {
         ERR_clear_error();
         throw BaseSecurity::Exception(Data("Could not write ") + what + " as PEM", __FILE__,
                                       __LINE__);
      }
      const Data text = bioContents(out.get());
      if (text.empty())
      {
         throw BaseSecurity::Exception(Data("BIO_get_mem_data failed for ") + what, __FILE__,
                                       __LINE__);
      }
      // The store callback may throw as well, for instance from onWritePEM(). The handler below
      // catches that too, so a full disk costs the file but not the object in memory.
      store(text);
   }
   catch (BaseException& e)
   {
      ErrLog(<< "Caught exception: " << e);
   }
}

// True when `map` holds `name`, after `load` (which reads the store's file and adds what it
// holds; false when there is none) had its chance.
template <class Map, class Load>
bool findOrLoad(const Map& map, const Data& name, Load load)
{
   // An item already in memory wins, and its file is not read again.
   if (map.count(name))
   {
      return true;
   }
   // Look-ups answer yes or no: a missing file, which makes Security::onReadPEM() throw, ends here
   // as a log line and false.
   try
   {
      if (!load())
      {
         return false;
      }
   }
   catch (BaseException& e)
   {
      ErrLog(<< "Caught exception: " << e);
      return false;
   }
   catch (...)
   {
      ErrLog(<< "Caught exception: ");
      return false;
   }
   // Looks again instead of trusting load(): the add functions return without an exception for
   // some input they skip. `map` must be the very map that load() fills.
   return map.count(name) > 0;
}

// Drops `name` from `map`, freeing its object; false when it was not there.
template <class Map, class Free>
bool eraseAndFree(Map& map, const Data& name, Free release)
{
   auto it = map.find(name);
   if (it == map.end())
   {
      return false;
   }
   // Frees the object before its entry goes, so pointers handed out for this name earlier are dead
   // after the call.
   release(it->second);
   map.erase(it);
   return true;
}

// Text for an error line about a PEM input: private-key blocks never reach the log.
Data loggablePem(const Data& text)
{
   // "PRIVATE KEY" occurs in the header line of plain, encrypted and algorithm-specific key
   // blocks; "ENCRYPTED" also catches the older form that marks encryption in a separate header. A
   // text of 1700 bytes with either marker is logged as "<1700 bytes withheld: holds key
   // material>".
   if (text.find("PRIVATE KEY") != Data::npos || text.find("ENCRYPTED") != Data::npos)
   {
      return Data("<") + Data(static_cast<unsigned long>(text.size())) +
             " bytes withheld: holds key material>";
   }
   return text;
}

Data readWholeFile(const Data& fileName)
{
   // Binary mode, because the content may be anything and must arrive byte for byte.
   std::ifstream in(fileName.c_str(), std::ios::binary);
   if (!in)
   {
      throw BaseSecurity::Exception("Failed opening file " + fileName, __FILE__, __LINE__);
   }
   std::ostringstream s;
   s << in.rdbuf();
   // bad() reports a real read error. An empty file is not one: it yields empty Data, which the
   // callers treat as nothing to load.
   if (in.bad())
   {
      throw BaseSecurity::Exception("Failed reading file " + fileName, __FILE__, __LINE__);
   }
   return Data(s.str());
}

// Translates a path for the platform. It is applied at the point where a path goes to the file
// system, while stored and logged paths keep their unmapped form, so no path is mapped twice.
Data mapped(const Data& path)
{
   return Data(platform::paths::Map(path.str()));
}

// The parts of a SIP-style URI that the certificate code needs.
struct UriParts
{
   Data host;
   Data aor;  // user@host[:port], without parameters
};

// Succeeds just for one plain URI with a host and, when there is an "@", a user. "sip:example.com"
// passes; text without a colon does not. `out` is filled on success alone.
bool parseUri(const Data& text, UriParts& out)
{
   // Certificate text is never trusted to be a single token.
   for (size_t i = 0; i < text.size(); ++i)
   {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      // Excludes controls, space and NUL (up to 0x20), DEL and non-ASCII bytes (from 0x7f), and
      // the characters that delimit a URI inside a header.
      if (c <= 0x20 || c >= 0x7f || c == '<' || c == '>' || c == '"')
      {
         return false;
      }
   }
   // No hierarchical (web) URIs, and an "@" needs a user before it.
   const size_t colon = text.find(':');
   if (colon == Data::npos || text.substr(colon + 1).prefix("//"))
   {
      return false;
   }
   const size_t at = text.find('@');
   // In "sip:@example.com" the colon is at 3 and the "@" at 4, so there is no user between them.
   if (at != Data::npos && at == colon + 1)
   {
      return false;
   }
   try
   {
      Uri uri(text);
      // Forces the parse inside this try block, so that text the URI parser refuses ends as false.
      uri.checkParsed();
      if (uri.host().empty() || (at != Data::npos && uri.user().empty()))
      {
         return false;
      }
      out.host = uri.host();
      out.aor = uri.getAor(false);
      return true;
   }
   catch (const BaseException&)
   {
      return false;
   }
}

// Text of an ASN.1 string from a certificate; false for one with an embedded NUL, which
// could make one name pass for another.
bool asn1Text(const ASN1_STRING* s, Data& out)
{
   if (!s)
   {
      return false;
   }
   const unsigned char* p = ASN1_STRING_get0_data(s);
   const int len = ASN1_STRING_length(s);
   if (!p || len < 0)
   {
      return false;
   }
   // `out` is written before the NUL check, so its content means nothing when the result is false.
   out = Data(p, static_cast<size_t>(len));
   return out.find('\0') == Data::npos;
}

// ERR_get_error() removes each entry it returns, so the thread's error queue is empty afterwards.
void dumpOpenSslErrors()
{
   while (unsigned long code = ERR_get_error())
   {
      char buf[256];
      ERR_error_string_n(code, buf, sizeof(buf));
      ErrLog(<< "OpenSSL error stack: " << buf);
   }
}

// Builds a context that demands a peer certificate and checks it against `store`. Returns null on
// failure, and the store then still belongs to the caller.
SSL_CTX* makeStoreContext(X509_STORE* store, BaseSecurity::VerifyCallback callback)
{
   SSL_CTX* ctx = SSL_CTX_new(TLS_method());
   DebugLog(<< "USE_BORING_SSL Initialize TLS_method");
   if (!ctx)
   {
      ErrLog(<< "SSL_CTX_new failed, dumping OpenSSL error stack:");
      dumpOpenSslErrors();
      return nullptr;
   }
   // From here on the context owns the store and frees it with itself; the destructor of
   // BaseSecurity relies on this.
   SSL_CTX_set_cert_store(ctx, store);
   SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER,
                      callback ? callback : &BaseSecurity::builtInVerifyCallback);
   // No TLS below 1.2 and the library's default cipher suites: the configured text may name
   // RC4, DES and 3DES suites.
   SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
   SSL_CTX_set_default_passwd_cb(ctx, &passPhraseCallback);
   return ctx;
}

// File names are built from the name; one that could leave the directory is refused.
void checkFileNamePart(const Data& name)
{
   if (name.find('/') != Data::npos || name.find('\0') != Data::npos)
   {
      ErrLog(<< "Refusing PEM file name for " << name.escaped());
      throw BaseSecurity::Exception("Invalid PEM file name", __FILE__, __LINE__);
   }
}

}  // namespace

// ---------------------------------------------------------------- construction

BaseSecurity::BaseSecurity(const CipherList& cipherSuite, VerifyCallback verifyCallback)
   : mVerifyCallback(verifyCallback), mCipherList(cipherSuite)
{
   DebugLog(<< "BaseSecurity::BaseSecurity");
   // There are two stores because each context frees the one installed in it; one store shared by
   // both would be freed twice. addCertX509() keeps their roots the same.
   mRootTlsCerts = X509_STORE_new();
   mRootSslCerts = X509_STORE_new();
   mTlsCtx = makeStoreContext(mRootTlsCerts, verifyCallback);
   mSslCtx = makeStoreContext(mRootSslCerts, verifyCallback);
   mUseCustomVerifyCallback = verifyCallback != nullptr;
}

BaseSecurity::~BaseSecurity()
{
   DebugLog(<< "BaseSecurity::~BaseSecurity");
   // These loops give back the references taken over by the add functions. The stores hold
   // references of their own to the roots, so the order against the contexts below does not
   // matter. Pointers obtained from the getters end here.
   for (X509* cert : mRootCerts)
   {
      X509_free(cert);
   }
   for (auto& m : {&mDomainCerts, &mUserCerts})
   {
      for (auto& e : *m)
      {
         X509_free(e.second);
      }
   }
   for (auto& m : {&mDomainPrivateKeys, &mUserPrivateKeys})
   {
      for (auto& e : *m)
      {
         EVP_PKEY_free(e.second);
      }
   }
   // A context frees the store installed in it; a store whose context failed is ours.
   if (mTlsCtx)
   {
      SSL_CTX_free(mTlsCtx);
   }
   else
   {
      X509_STORE_free(mRootTlsCerts);
   }
   if (mSslCtx)
   {
      SSL_CTX_free(mSslCtx);
   }
   else
   {
      X509_STORE_free(mRootSslCerts);
   }
}

// Reports the first details of a failed check and returns the library's verdict unchanged, so it
// neither accepts nor rejects anything by itself.
int BaseSecurity::builtInVerifyCallback(int preverifyOk, X509_STORE_CTX* ctx)
{
   char subject[256] = {0};
   X509* cert = X509_STORE_CTX_get_current_cert(ctx);
   const int err = X509_STORE_CTX_get_error(ctx);
   const int depth = X509_STORE_CTX_get_error_depth(ctx);
   // Some errors do not concern one particular certificate; the subject then stays empty.
   if (cert)
   {
      X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof(subject));
   }
   char line[500];
   // The subject was already cut to fit its 256 bytes, so the line of 500 has room for it and the
   // depth.
   snprintf(line, sizeof(line), ", depth=%d %s\n", depth, subject);
   if (!preverifyOk)
   {
      ErrLog(<< "Error when verifying peer's chain of certificates: "
             << X509_verify_cert_error_string(err) << line);
      DebugLog(<< "additional validation checks may have failed but only one is ever logged - "
                  "please check peer certificate carefully");
   }
   return preverifyOk;
}

// These texts begin the file names that pemFileName() builds. preload() has the same five in its
// own table; change both together, or files written under one prefix are not recognised at the
// next start.
Data BaseSecurity::pemTypePrefixes(PEMType pType)
{
   switch (pType)
   {
      case RootCert:
         return "root_cert_";
      case DomainCert:
         return "domain_cert_";
      case DomainPrivateKey:
         return "domain_key_";
      case UserCert:
         return "user_cert_";
      case UserPrivateKey:
         return "user_key_";
   }
   ErrLog(<< "Some unkonw pem type prefix requested" << static_cast<int>(pType));
   return "user_key_";
}

// ---------------------------------------------------------------- certificates

void BaseSecurity::addCertPEM(PEMType type, const Data& name, const Data& certPEM, bool write)
{
   if (certPEM.empty())
   {
      ErrLog(<< name << " is empty. Skipping.");
      return;
   }
   // BIO_new_mem_buf() takes an int length, so a larger size would be cut or turn negative in the
   // cast.
   if (certPEM.size() > static_cast<size_t>(INT_MAX))
   {
      throw Exception("Could not create BIO buffer", __FILE__, __LINE__);
   }
   std::unique_ptr<BIO, BioFree> in(BIO_new_mem_buf(certPEM.data(), static_cast<int>(certPEM.size())));
   if (!in)
   {
      ErrLog(<< "Could not create BIO buffer from '" << loggablePem(certPEM) << "'");
      throw Exception("Could not create BIO buffer", __FILE__, __LINE__);
   }
   // The callback gets no phrase, so an encrypted block cannot cause a prompt on the terminal.
   X509* cert = PEM_read_bio_X509(in.get(), nullptr, &passPhraseCallback, nullptr);
   if (!cert)
   {
      ErrLog(<< "Could not load X509 cert from '" << loggablePem(certPEM) << "'");
      // The error queue belongs to the thread and outlives this call. Entries left in it could be
      // taken by a later SSL_get_error() for a failure of its own connection.
      ERR_clear_error();
      throw Exception("Could not load X509 cert from BIO buffer", __FILE__, __LINE__);
   }
   addCertX509(type, name, cert, write);
}

void BaseSecurity::addCertDER(PEMType type, const Data& name, const Data& certDER, bool write)
{
   if (certDER.empty())
   {
      ErrLog(<< "File is empty. Skipping.");
      return;
   }
   // d2i_X509() advances the pointer it is given, so it works on a copy and not on the start of
   // the data.
   const unsigned char* p = reinterpret_cast<const unsigned char*>(certDER.data());
   X509* cert = certDER.size() > static_cast<size_t>(LONG_MAX)
                   ? nullptr
                   : d2i_X509(nullptr, &p, static_cast<long>(certDER.size()));
   if (!cert)
   {
      // The bytes could be anything, key material included: only their size is logged.
      ErrLog(<< "Could not read DER certificate from <"
             << static_cast<unsigned long>(certDER.size()) << " bytes>");
      ERR_clear_error();
      throw Exception("Could not read DER certificate ", __FILE__, __LINE__);
   }
   addCertX509(type, name, cert, write);
}

// Takes ownership of `cert` in each case: it goes to the roots, into a map, or is freed at the
// end. Callers must not use or free it after this call unless they look it up again.
void BaseSecurity::addCertX509(PEMType type, const Data& name, X509* cert, bool write)
{
   if (!cert)
   {
      return;
   }
   bool kept = false;
   switch (type)
   {
      case RootCert:
         // The list keeps the reference passed in, while each store takes one of its own.
         // createDomainCtx() later fills new stores from this list.
         mRootCerts.push_back(cert);
         if (mRootTlsCerts)
         {
            X509_STORE_add_cert(mRootTlsCerts, cert);
         }
         if (mRootSslCerts)
         {
            X509_STORE_add_cert(mRootSslCerts, cert);
         }
         // Errors from adding to the stores are dropped, so that they do not show up in unrelated
         // TLS calls on this thread.
         ERR_clear_error();
         kept = true;
         break;
      case UserCert:
      case DomainCert:
      {
         X509Map& certs = type == DomainCert ? mDomainCerts : mUserCerts;
         // insert() does not replace: under a name already taken the first certificate stays, and
         // the new one is marked to be freed below. Remove the old entry first to exchange it.
         kept = certs.insert(X509Map::value_type(name, cert)).second;
         break;
      }
      default:
         break;
   }

   // An object the map did not take is freed however this ends.
   std::unique_ptr<X509, decltype(&X509_free)> spare(kept ? nullptr : cert, &X509_free);
   // Runs while `spare` still holds a certificate the map did not take, so the lambda can read
   // `cert` in either case. A write error is logged inside and does not reach the caller.
   if (write)
   {
      writePemText("this cert", [cert](BIO* out) { return PEM_write_bio_X509(out, cert); },
                   [&](const Data& text) { onWritePEM(name, type, text); });
   }
}

bool BaseSecurity::hasCert(PEMType type, const Data& name) const
{
   // Each type other than DomainCert is looked up among the user certificates.
   return findOrLoad(type == DomainCert ? mDomainCerts : mUserCerts, name, [&] {
      Data certPEM;
      onReadPEM(name, type, certPEM);
      // An empty file counts as no certificate.
      if (certPEM.empty())
      {
         return false;
      }
      // Loading on look-up fills the maps of an object callers see as const.
      const_cast<BaseSecurity*>(this)->addCertPEM(type, name, certPEM, false);
      return true;
   });
}

void BaseSecurity::removeCert(PEMType type, const Data& name)
{
   // Storage is told only if there was an entry. Security leaves the file in place, so a later
   // hasCert() for this name loads the certificate from it again.
   if (eraseAndFree(type == DomainCert ? mDomainCerts : mUserCerts, name, &X509_free))
   {
      onRemovePEM(name, type);
   }
}

Data BaseSecurity::getCertDER(PEMType type, const Data& name) const
{
   // Loads from the file when needed and makes sure that the find() below hits, so its result can
   // be used without a check.
   if (!hasCert(type, name))
   {
      ErrLog(<< "Could not find certificate for '" << name << "'");
      throw Exception("Could not find certificate", __FILE__, __LINE__);
   }
   const X509Map& certs = type == DomainCert ? mDomainCerts : mUserCerts;
   X509* cert = certs.find(name)->second;
   unsigned char* buf = nullptr;
   // With a null buffer i2d_X509() allocates one itself; it has to be released with OPENSSL_free()
   // once the bytes are in `der`.
   const int len = i2d_X509(cert, &buf);
   if (len <= 0 || !buf)
   {
      ErrLog(<< "Could encode certificate of '" << name << "' to DER form");
      ERR_clear_error();
      throw Exception("Could encode certificate to DER form", __FILE__, __LINE__);
   }
   Data der(buf, static_cast<size_t>(len));
   OPENSSL_free(buf);
   return der;
}

// ---------------------------------------------------------------- private keys

template <class Read>
void BaseSecurity::addPrivateKey(PEMType type, const Data& name, const Data& bytes, bool write,
                                 Read read)
{
   if (bytes.empty())
   {
      ErrLog(<< name << " is empty. Skipping.");
      return;
   }
   // A key that cannot be read ends as a plain standard exception.
   try
   {
      std::unique_ptr<BIO, BioFree> in;
      // A length beyond int leaves `in` null, so both reasons for having no BIO share the error
      // path below.
      if (bytes.size() <= static_cast<size_t>(INT_MAX))
      {
         in.reset(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
      }
      if (!in)
      {
         ErrLog(<< "Could not create BIO buffer for the private key of " << name);
         throw Exception("Could not create BIO buffer", __FILE__, __LINE__);
      }
      const Data* pass = nullptr;
      // Domain keys have no stored phrase, so an encrypted one cannot be loaded. For a user key
      // the phrase must have been set under the same name before this call.
      if (type == UserPrivateKey)
      {
         auto it = mUserPassPhrases.find(name);
         if (it != mUserPassPhrases.end())
         {
            pass = &it->second;
         }
      }
      // The const_cast is there because the library passes user data as void*;
      // passPhraseCallback() reads it as const again.
      EVP_PKEY* key = read(in.get(), const_cast<Data*>(pass));
      if (!key)
      {
         ErrLog(<< "Could not read private key of " << name);
         ERR_clear_error();
         throw Exception("Could not read private key ", __FILE__, __LINE__);
      }
      // Ownership moves here, whether or not the name is still free.
      addPrivateKeyPKEY(type, name, key, write);
   }
   catch (std::exception& e)
   {
      ErrLog(<< "Caught exception: " << e.what());
      throw std::runtime_error(e.what());
   }
}

void BaseSecurity::addPrivateKeyPEM(PEMType type, const Data& name, const Data& privateKeyPEM,
                                    bool write)
{
   addPrivateKey(type, name, privateKeyPEM, write, [](BIO* in, Data* pass) {
      return PEM_read_bio_PrivateKey(in, nullptr, &passPhraseCallback, pass);
   });
}

void BaseSecurity::addPrivateKeyDER(PEMType type, const Data& name, const Data& privateKeyDER,
                                    bool write)
{
   addPrivateKey(type, name, privateKeyDER, write, [&privateKeyDER](BIO* in, Data* pass) {
      // Encrypted PKCS#8 first; the unencrypted form (what getPrivateKeyDER gives) after.
      EVP_PKEY* key = d2i_PKCS8PrivateKey_bio(in, nullptr, &passPhraseCallback, pass);
      if (!key)
      {
         ERR_clear_error();
         const unsigned char* p = reinterpret_cast<const unsigned char*>(privateKeyDER.data());
         // The first attempt has consumed the BIO, so this one starts again from the original
         // bytes. The cast to long is in range because addPrivateKey() has already refused sizes
         // above INT_MAX.
         key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(privateKeyDER.size()));
      }
      return key;
   });
}

// Takes ownership of `privateKey`, like addCertX509() does for certificates. A key already held
// under the name stays, and the new one is then freed on return.
void BaseSecurity::addPrivateKeyPKEY(PEMType type, const Data& name, EVP_PKEY* privateKey,
                                     bool write)
{
   if (!privateKey)
   {
      return;
   }
   PrivateKeyMap& keys = type == DomainPrivateKey ? mDomainPrivateKeys : mUserPrivateKeys;
   const bool kept = keys.insert(PrivateKeyMap::value_type(name, privateKey)).second;

   // Declared before the write, so a key the map did not take lives until its text has been
   // rendered.
   std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> spare(kept ? nullptr : privateKey,
                                                             &EVP_PKEY_free);
   if (write)
   {
      // A user key with a stored phrase is written encrypted under it, and loading the file needs
      // the same phrase. Otherwise both pointers stay null and the text is unencrypted PKCS#8.
      const EVP_CIPHER* cipher = nullptr;
      const Data* pass = nullptr;
      if (type != DomainPrivateKey)
      {
         auto it = mUserPassPhrases.find(name);
         if (it != mUserPassPhrases.end())
         {
            cipher = EVP_des_ede3_cbc();
            pass = &it->second;
         }
      }
      writePemText(
         "the private key",
         [&](BIO* out) {
            // The phrase is passed directly with its length, so no callback is needed and a NUL
            // inside it does no harm.
            return PEM_write_bio_PKCS8PrivateKey(
               out, privateKey, cipher, pass ? const_cast<char*>(pass->data()) : nullptr,
               pass ? static_cast<int>(pass->size()) : 0, nullptr, nullptr);
         },
         [&](const Data& text) { onWritePEM(name, type, text); });
   }
}

bool BaseSecurity::hasPrivateKey(PEMType type, const Data& name) const
{
   return findOrLoad(type == DomainPrivateKey ? mDomainPrivateKeys : mUserPrivateKeys, name, [&] {
      Data keyPEM;
      onReadPEM(name, type, keyPEM);
      if (keyPEM.empty())
      {
         return false;
      }
      // Adds without writing: the text has just come from the file. A failure to decode is thrown
      // as a standard exception and turned into false by findOrLoad().
      const_cast<BaseSecurity*>(this)->addPrivateKeyPEM(type, name, keyPEM, false);
      return true;
   });
}

void BaseSecurity::removePrivateKey(PEMType type, const Data& name)
{
   if (eraseAndFree(type == DomainPrivateKey ? mDomainPrivateKeys : mUserPrivateKeys, name,
                    &EVP_PKEY_free))
   {
      onRemovePEM(name, type);
   }
}

template <class Write>
Data BaseSecurity::encodePrivateKey(PEMType type, const Data& name, Write write) const
{
   // As in getCertDER(), this makes the unchecked find() below valid.
   if (!hasPrivateKey(type, name))
   {
      ErrLog(<< "Could find private key for '" << name << "'");
      throw Exception("Could not find private key", __FILE__, __LINE__);
   }
   const PrivateKeyMap& keys = type == DomainPrivateKey ? mDomainPrivateKeys : mUserPrivateKeys;
   std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
   // `write` gets the key just to read it; the map remains its owner.
   if (!out || !write(out.get(), keys.find(name)->second))
   {
      ERR_clear_error();
      throw Exception("Could not encode private key", __FILE__, __LINE__);
   }
   return bioContents(out.get());
}

Data BaseSecurity::getPrivateKeyPEM(PEMType type, const Data& name) const
{
   return encodePrivateKey(type, name, [](BIO* out, EVP_PKEY* key) {
      // No cipher is passed, so the caller receives the key in unencrypted form even if its file
      // is encrypted.
      return PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
   });
}

Data BaseSecurity::getPrivateKeyDER(PEMType type, const Data& name) const
{
   return encodePrivateKey(type, name, [](BIO* out, EVP_PKEY* key) {
      // The result is unencrypted PKCS#8 in DER, which addPrivateKeyDER() reads with its second
      // attempt.
      return i2d_PKCS8PrivateKey_bio(out, key, nullptr, nullptr, 0, nullptr, nullptr);
   });
}

// ---------------------------------------------------------------- named forms

void BaseSecurity::addRootCertPEM(const Data& x509PEMEncodedRootCerts)
{
   // Roots have no name and are not written to the store; they have to be added again after a
   // restart or lie in the directory as files.
   addCertPEM(RootCert, Data::Empty(), x509PEMEncodedRootCerts, false);
}

void BaseSecurity::addDomainCertPEM(const Data& domainName, const Data& certPEM)
{
   // Held in memory only, unlike the DER form below, which is also written to the store.
   addCertPEM(DomainCert, domainName, certPEM, false);
}

void BaseSecurity::addDomainCertDER(const Data& domainName, const Data& certDER)
{
   addCertDER(DomainCert, domainName, certDER, true);
}

bool BaseSecurity::hasDomainCert(const Data& domainName) const
{
   return hasCert(DomainCert, domainName);
}

void BaseSecurity::removeDomainCert(const Data& domainName)
{
   removeCert(DomainCert, domainName);
}

Data BaseSecurity::getDomainCertDER(const Data& domainName) const
{
   return getCertDER(DomainCert, domainName);
}

void BaseSecurity::addDomainPrivateKeyPEM(const Data& domainName, const Data& privateKeyPEM)
{
   addPrivateKeyPEM(DomainPrivateKey, domainName, privateKeyPEM, true);
}

bool BaseSecurity::hasDomainPrivateKey(const Data& domainName) const
{
   return hasPrivateKey(DomainPrivateKey, domainName);
}

void BaseSecurity::removeDomainPrivateKey(const Data& domainName)
{
   removePrivateKey(DomainPrivateKey, domainName);
}

Data BaseSecurity::getDomainPrivateKeyPEM(const Data& domainName) const
{
   return getPrivateKeyPEM(DomainPrivateKey, domainName);
}

void BaseSecurity::addUserCertPEM(const Data& aor, const Data& certPEM)
{
   addCertPEM(UserCert, aor, certPEM, true);
}

void BaseSecurity::addUserCertDER(const Data& aor, const Data& certDER)
{
   addCertDER(UserCert, aor, certDER, true);
}

bool BaseSecurity::hasUserCert(const Data& aor) const
{
   return hasCert(UserCert, aor);
}

void BaseSecurity::removeUserCert(const Data& aor)
{
   removeCert(UserCert, aor);
}

Data BaseSecurity::getUserCertDER(const Data& aor) const
{
   return getCertDER(UserCert, aor);
}

void BaseSecurity::setUserPassPhrase(const Data& aor, const Data& passPhrase)
{
   // insert() keeps a phrase that is already there. To change one, call removeUserPassPhrase()
   // first. Keys already loaded are not affected by either.
   mUserPassPhrases.insert(PassPhraseMap::value_type(aor, passPhrase));
}

bool BaseSecurity::hasUserPassPhrase(const Data& aor) const
{
   return mUserPassPhrases.count(aor) > 0;
}

void BaseSecurity::removeUserPassPhrase(const Data& aor)
{
   mUserPassPhrases.erase(aor);
}

Data BaseSecurity::getUserPassPhrase(const Data& aor) const
{
   auto it = mUserPassPhrases.find(aor);
   // An unknown name gives empty Data, the same as a stored empty phrase; hasUserPassPhrase()
   // tells the two apart.
   return it == mUserPassPhrases.end() ? Data() : it->second;
}

void BaseSecurity::addUserPrivateKeyPEM(const Data& aor, const Data& privateKeyPEM)
{
   addPrivateKeyPEM(UserPrivateKey, aor, privateKeyPEM, true);
}

void BaseSecurity::addUserPrivateKeyDER(const Data& aor, const Data& privateKeyDER)
{
   addPrivateKeyDER(UserPrivateKey, aor, privateKeyDER, true);
}

bool BaseSecurity::hasUserPrivateKey(const Data& aor) const
{
   return hasPrivateKey(UserPrivateKey, aor);
}

void BaseSecurity::removeUserPrivateKey(const Data& aor)
{
   removePrivateKey(UserPrivateKey, aor);
}

Data BaseSecurity::getUserPrivateKeyPEM(const Data& aor) const
{
   return getPrivateKeyPEM(UserPrivateKey, aor);
}

Data BaseSecurity::getUserPrivateKeyDER(const Data& aor) const
{
   return getPrivateKeyDER(UserPrivateKey, aor);
}

// Looks in memory alone and returns null for an unknown name; call hasDomainCert() first to have
// the file loaded. The pointer still belongs to this object and is dead after removal or
// destruction. The three getters below follow the same rules.
X509* BaseSecurity::getDomainCert(const Data& domain) const
{
   auto it = mDomainCerts.find(domain);
   return it == mDomainCerts.end() ? nullptr : it->second;
}

X509* BaseSecurity::getUserCert(const Data& aor) const
{
   auto it = mUserCerts.find(aor);
   return it == mUserCerts.end() ? nullptr : it->second;
}

EVP_PKEY* BaseSecurity::getDomainKey(const Data& domain) const
{
   auto it = mDomainPrivateKeys.find(domain);
   return it == mDomainPrivateKeys.end() ? nullptr : it->second;
}

EVP_PKEY* BaseSecurity::getUserPrivateKey(const Data& aor) const
{
   auto it = mUserPrivateKeys.find(aor);
   return it == mUserPrivateKeys.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- names and matching

void BaseSecurity::getCertNames(X509* cert, std::list<PeerName>& peerNames, bool useEmailAsSip)
{
   if (!cert)
   {
      return;
   }
   peerNames.clear();

   X509_NAME* subject = X509_get_subject_name(cert);
   if (!subject)
   {
      ErrLog(<< "Invalid certificate: subject not found ");
      return;
   }

   Data commonName;
   int i = -1;
   // The search continues after index i, so it starts at -1 to include entry 0, and -1 is also the
   // result when there are no more. With several common names the last usable one remains.
   while ((i = X509_NAME_get_index_by_NID(subject, NID_commonName, i)) != -1)
   {
      X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, i);
      ASN1_STRING* s = entry ? X509_NAME_ENTRY_get_data(entry) : nullptr;
      if (!s)
      {
         continue;
      }
      unsigned char* utf8 = nullptr;
      const int len = ASN1_STRING_to_UTF8(&utf8, s);
      if (len < 0 || !utf8)
      {
         continue;
      }
      Data name(utf8, static_cast<size_t>(len));
      // The buffer was allocated by ASN1_STRING_to_UTF8(), so each path that got one has to
      // release it.
      OPENSSL_free(utf8);
      DebugLog(<< "got x509 string type=" << ASN1_STRING_type(s) << " len=" << len
               << " data=" << name.escaped());
      // Software that stops at the NUL would read a shorter name than the one that was certified.
      if (name.find('\0') != Data::npos)
      {
         DebugLog(<< "Common name with an embedded NUL ignored");
         continue;
      }
      DebugLog(<< "Found common name in cert of " << name);
      commonName = name;
   }

   GENERAL_NAMES* gens = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
   // `gens` is null when the certificate has no such extension. The loop is then skipped, and
   // freeing null does nothing.
   for (int n = 0; gens && n < sk_GENERAL_NAME_num(gens); ++n)
   {
      const GENERAL_NAME* gen = sk_GENERAL_NAME_value(gens, n);
      DebugLog(<< "subjectAltName of cert contains type <" << gen->type << ">");
      Data text;
      switch (gen->type)
      {
         case GEN_DNS:
            if (asn1Text(gen->d.dNSName, text))
            {
               DebugLog(<< "subjectAltName of TLS session cert contains DNS <" << text << ">");
               peerNames.push_back(PeerName{SubjectAltName, text});
            }
            break;
         case GEN_EMAIL:
            if (!useEmailAsSip)
            {
               DebugLog(<< "subjectAltName of cert has EMAIL type");
            }
            else if (asn1Text(gen->d.rfc822Name, text))
            {
               DebugLog(<< "subjectAltName of TLS session cert contains EMAIL <" << text << ">");
               peerNames.push_back(PeerName{SubjectAltName, text});
            }
            break;
         case GEN_URI:
         {
            UriParts parts;
            if (asn1Text(gen->d.uniformResourceIdentifier, text) && parseUri(text, parts))
            {
               DebugLog(<< "subjectAltName of TLS session cert contains URI <" << text << ">");
               // Only the host of a URI is kept, because the names are compared with domains:
               // "sip:example.com" contributes "example.com".
               peerNames.push_back(PeerName{SubjectAltName, parts.host});
            }
            else
            {
               DebugLog(<< "subjectAltName of TLS session cert contains unparseable URI");
            }
            break;
         }
         default:
            break;
      }
   }
   GENERAL_NAMES_free(gens);
   ERR_clear_error();

   if (peerNames.empty())
   {
      // The common name counts only if no alternative name was accepted. It may be empty here, and
      // matchHostName() refuses empty names.
      peerNames.push_back(PeerName{CommonName, commonName});
   }
}

// Returns the first alternative name if there is one, else the common name, else empty Data.
// E-mail entries are not considered.
Data BaseSecurity::getCertName(X509* cert)
{
   std::list<PeerName> names;
   getCertNames(cert, names, false);
   for (const PeerName& n : names)
   {
      if (n.mType == SubjectAltName)
      {
         return n.mName;
      }
   }
   for (const PeerName& n : names)
   {
      if (n.mType == CommonName)
      {
         return n.mName;
      }
   }
   ErrLog(<< "This certificate doesn't have neither subjectAltName nor commonName");
   return Data();
}

bool BaseSecurity::matchHostName(const Data& certificateName, const Data& domainName)
{
   // The flag sends the whole comparison to the wildcard version, which treats names without "*."
   // just as the code below does.
   if (mAllowWildcardCertificates)
   {
      return matchHostNameWithWildcards(certificateName, domainName);
   }
   // A certificate without names must not pass for a connection without a domain.
   if (certificateName.empty() || domainName.empty())
   {
      return false;
   }
   return certificateName.size() == domainName.size() && isEqualNoCase(certificateName, domainName);
}

// A "*." certificate name stands for exactly one left-most label of a domain of at least
// three labels; any other "*" is literal text. A domain without "." matches only itself.
bool BaseSecurity::matchHostNameWithWildcards(const Data& certificateName, const Data& domainName)
{
   if (certificateName.empty() || domainName.empty())
   {
      return false;
   }
   const size_t dot = domainName.find('.');
   if (dot != Data::npos && certificateName.prefix("*."))
   {
      // For "*.example.com" and "sip.example.com" both rests are "example.com", a match. For
      // "a.sip.example.com" the domain rest is "sip.example.com", whose length already differs.
      // "example.com" itself leaves "com" and does not match either.
      const Data certRest = certificateName.substr(2);
      const Data domainRest = domainName.substr(dot + 1);
      // The replaced label exists, and the wildcard never covers a top-level domain alone.
      if (dot == 0 || certRest.find('.') == Data::npos)
      {
         return false;
      }
      return certRest.size() == domainRest.size() && isEqualNoCase(certRest, domainRest);
   }
   return certificateName.size() == domainName.size() && isEqualNoCase(certificateName, domainName);
}

bool BaseSecurity::isSelfSigned(const X509* cert)
{
   if (!cert)
   {
      return false;
   }
   // Compares just the issuer and subject names; the signature is not examined.
   return X509_NAME_cmp(X509_get_issuer_name(cert), X509_get_subject_name(cert)) == 0;
}

// ---------------------------------------------------------------- user certificate

void BaseSecurity::generateUserCert(const Data& aor, int expireDays, int keyLen)
{
   DebugLog(<< "Generating new user cert for " << aor);
   UriParts uri;
   // The address is given without a scheme. One is put in front because parseUri() demands it.
   if (!parseUri("sip:" + aor, uri))
   {
      ErrLog(<< "Invalid aor passed to generateUserCert");
      throw Exception("Bad aor passed to generateUserCert", __FILE__, __LINE__);
   }
   // The names come from the parsed URI and not from the argument text. The results are filed
   // under uri.aor, so later look-ups have to use that form.
   const Data& domain = uri.host;
   const Data& name = uri.aor;

   RAND_load_file("/dev/urandom", 1024);

   EVP_PKEY* pkey = nullptr;
   {
      EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
      BIGNUM* e = BN_new();
      // 0x10001 is 65537, the usual RSA public exponent. The chain stops at the first step that
      // fails, and both helper objects are freed in either case.
      const bool ok = kctx && e && BN_set_word(e, 0x10001) == 1 &&
                      EVP_PKEY_keygen_init(kctx) == 1 &&
                      EVP_PKEY_CTX_set_rsa_keygen_bits(kctx, keyLen) == 1 &&
                      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(kctx, e) == 1 &&
                      EVP_PKEY_keygen(kctx, &pkey) == 1;
      BN_free(e);
      EVP_PKEY_CTX_free(kctx);
      if (!ok || !pkey)
      {
         // Freeing a null key is allowed, so this covers failures before and after the key was
         // made.
         EVP_PKEY_free(pkey);
         ERR_clear_error();
         ErrLog(<< "Failed to generate an RSA key of " << keyLen << " bits");
         throw Exception("Failed to generate a key for generateUserCert", __FILE__, __LINE__);
      }
   }

   X509* cert = X509_new();
   bool ok = cert != nullptr;
   if (ok)
   {
      int serial = Random::getRandom();
      // The version field counts from 0, so 2 means X.509 v3, which the extensions below require.
      // The serial number must not be 0, hence the replacement by 1.
      ok = X509_set_version(cert, 2) == 1 &&
           ASN1_INTEGER_set(X509_get_serialNumber(cert), serial ? serial : 1) == 1;
   }
   if (ok)
   {
      // This points into the certificate, so the entries added here change it directly. Using the
      // same name as issuer is what makes isSelfSigned() true.
      X509_NAME* subject = X509_get_subject_name(cert);
      ok = X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char*>(domain.c_str()),
                                      static_cast<int>(domain.size()), -1, 0) == 1 &&
           X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char*>(name.c_str()),
                                      static_cast<int>(name.size()), -1, 0) == 1 &&
           X509_set_issuer_name(cert, subject) == 1;
   }
   if (ok)
   {
      // One reading of the clock for both ends, so the validity is exactly expireDays long.
      time_t now = time(nullptr);
      // With expireDays 365 the end lies 365 * 86400 = 31536000 seconds after the start.
      ok = X509_time_adj_ex(X509_getm_notBefore(cert), 0, 0, &now) != nullptr &&
           X509_time_adj_ex(X509_getm_notAfter(cert), static_cast<int>(expireDays), 0, &now) !=
              nullptr &&
           X509_set_pubkey(cert, pkey) == 1;
   }
   if (ok)
   {
      // Built entry by entry, not from a configuration text: the address may hold ",".
      GENERAL_NAMES* gens = sk_GENERAL_NAME_new_null();
      ok = gens != nullptr;
      for (const char* scheme : {"sip:", "im:", "pres:"})
      {
         if (!ok)
         {
            break;
         }
         const Data uriText = Data(scheme) + name;
         GENERAL_NAME* gen = GENERAL_NAME_new();
         ASN1_IA5STRING* ia5 = ASN1_IA5STRING_new();
         ok = gen && ia5 &&
              ASN1_STRING_set(ia5, uriText.data(), static_cast<int>(uriText.size())) == 1;
         if (ok)
         {
            // The name entry owns the string from here on. Setting ia5 to null keeps the free call
            // below from releasing it a second time.
            GENERAL_NAME_set0_value(gen, GEN_URI, ia5);
            ia5 = nullptr;
            ok = sk_GENERAL_NAME_push(gens, gen) > 0;
            if (ok)
            {
               // After a successful push the list owns the entry, so this pointer is cleared as
               // well. If the push fails, it stays set and the entry is freed below.
               gen = nullptr;
            }
         }
         ASN1_IA5STRING_free(ia5);
         GENERAL_NAME_free(gen);
      }
      // The extension is encoded from the list and does not take it over, so the list is freed
      // here on success and on failure.
      ok = ok && X509_add1_ext_i2d(cert, NID_subject_alt_name, gens, 0, X509V3_ADD_DEFAULT) == 1;
      GENERAL_NAMES_free(gens);
   }
   if (ok)
   {
      // A new object has its CA flag off, so the certificate states that it may not issue others.
      BASIC_CONSTRAINTS* bc = BASIC_CONSTRAINTS_new();
      ok = bc && X509_add1_ext_i2d(cert, NID_basic_constraints, bc, 0, X509V3_ADD_DEFAULT) == 1;
      BASIC_CONSTRAINTS_free(bc);
   }
   // SHA-256: the TLS library refuses SHA-1 certificate signatures at its security levels.
   ok = ok && X509_sign(cert, pkey, EVP_sha256()) > 0;
   if (!ok)
   {
      ERR_clear_error();
      X509_free(cert);
      EVP_PKEY_free(pkey);
      ErrLog(<< "Failed to build the user certificate for " << name);
      throw Exception("Failed to build the user certificate", __FILE__, __LINE__);
   }

   // Both calls take ownership, so neither pointer may be freed here. Their write errors are
   // logged and leave the pair usable in memory.
   addCertX509(UserCert, name, cert, true);
   addPrivateKeyPKEY(UserPrivateKey, name, pkey, true);
}

// ---------------------------------------------------------------- message identity

Data BaseSecurity::computeIdentity(const Data& signerDomain, const Data& in) const
{
   DebugLog(<< "Compute identity for " << in);
   // Sees only keys in memory; it does not read the key file, so the key must have been added or
   // loaded before.
   EVP_PKEY* key = getDomainKey(signerDomain);
   if (!key)
   {
      DebugLog(<< "No private key for " << signerDomain);
      throw Exception("Missing private key when computing identity", __FILE__, __LINE__);
   }
   if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
   {
      ErrLog(<< "Private key (type=" << EVP_PKEY_get_base_id(key) << "for " << signerDomain
             << " is not of type RSA");
      throw Exception("No RSA private key when computing identity", __FILE__, __LINE__);
   }

   SHA1Stream sha;
   sha << in;
   const Data digest = sha.getBin();
   DebugLog(<< "hash of string is 0x" << digest.hex());

   // PKCS #1 v1.5 over a SHA-1 DigestInfo: the signature RSA_sign(NID_sha1, ...) makes.
   EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
   // The signature is as long as the key's modulus, so 4096 bytes are enough for keys up to 32768
   // bits.
   unsigned char sig[4096];
   size_t sigLen = sizeof(sig);
   int result = -1;
   // The signing call with a null buffer just reports the size needed, which is checked against
   // the buffer before the real call. Setting the digest type makes the library wrap the 20 raw
   // bytes in a DigestInfo, which the verifier expects.
   if (ctx && EVP_PKEY_sign_init(ctx) == 1 &&
       EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
       EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1()) == 1 &&
       EVP_PKEY_sign(ctx, nullptr, &sigLen, reinterpret_cast<const unsigned char*>(digest.data()),
                     digest.size()) == 1 &&
       sigLen <= sizeof(sig))
   {
      // Sets sigLen to the length really produced, which may be less than the maximum reported
      // before.
      result = EVP_PKEY_sign(ctx, sig, &sigLen,
                             reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
   }
   EVP_PKEY_CTX_free(ctx);
   if (result != 1)
   {
      ERR_clear_error();
      ErrLog(<< "RSA_sign failed with return " << result);
      return Data();
   }
   const Data signature(sig, sigLen);
   DebugLog(<< "rsa encrypt of hash is 0x" << signature.hex());
   return signature.base64encode();
}

bool BaseSecurity::checkIdentity(const Data& signerDomain, const Data& in, const Data& sigBase64,
                                 X509* cert) const
{
   // A certificate given by the caller takes precedence over the stored one. Neither is freed
   // here: one belongs to the caller, the other to the map.
   if (!cert)
   {
      cert = getDomainCert(signerDomain);
      if (!cert)
      {
         ErrLog(<< "No public key for " << signerDomain);
         throw Exception("Missing public key when verifying identity", __FILE__, __LINE__);
      }
   }
   DebugLog(<< "Check identity for " << in);
   DebugLog(<< " base64 data is " << sigBase64);
   const Data sig = sigBase64.base64decode();
   DebugLog(<< "decoded sig is 0x" << sig.hex());

   // Digest, padding and digest type have to stay the same as in computeIdentity(), or its
   // signatures no longer verify.
   SHA1Stream sha;
   sha << in;
   const Data digest = sha.getBin();
   DebugLog(<< "hash of string is 0x" << digest.hex());

   EVP_PKEY* pub = X509_get0_pubkey(cert);
   // Stays 0 for a key that is not RSA or a setup step that fails, so these cases count as a bad
   // signature.
   int result = 0;
   if (pub && EVP_PKEY_get_base_id(pub) == EVP_PKEY_RSA)
   {
      EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pub, nullptr);
      if (ctx && EVP_PKEY_verify_init(ctx) == 1 &&
          EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
          EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1()) == 1)
      {
         result = EVP_PKEY_verify(ctx, reinterpret_cast<const unsigned char*>(sig.data()),
                                  sig.size(), reinterpret_cast<const unsigned char*>(digest.data()),
                                  digest.size());
      }
      EVP_PKEY_CTX_free(ctx);
   }
   ERR_clear_error();
   DebugLog(<< "rsa verify result is " << result);
   // Only 1 is a good signature; a negative result is an error, not a pass.
   return result == 1;
}

// Checks the message's Identity header and attaches the outcome to the message. Problems met on
// the way are recorded as IdentityFailed instead of being thrown, so the caller reads the result
// from the security attributes.
void BaseSecurity::checkAndSetIdentity(SipMessage& msg, const Data& certDer) const
{
   auto sec = std::make_unique<SecurityAttributes>();
   X509* cert = nullptr;
   try
   {
      const Data identity = msg.header(h_From).uri().getAor(false);
      // A certificate passed in is used for this check alone. Without one, `cert` stays null and
      // checkIdentity() takes the stored certificate of the sender's domain.
      if (!certDer.empty())
      {
         const unsigned char* in = reinterpret_cast<const unsigned char*>(certDer.data());
         cert = d2i_X509(nullptr, &in, static_cast<long>(certDer.size()));
         if (cert == nullptr)
         {
            ERR_clear_error();
            DebugLog(<< "Could not read DER certificate from " << certDer.hex());
            sec->setIdentity(identity);
            sec->setIdentityStrength(SecurityAttributes::IdentityFailed);
            msg.setSecurityAttributes(std::move(sec));
            return;
         }
      }
      if (!msg.exists(h_Identity))
      {
         throw Exception("Missing Identity header", __FILE__, __LINE__);
      }
      // The host of the From header is the signer domain, and the signature covers the canonical
      // identity string of the message.
      const bool ok = checkIdentity(msg.header(h_From).uri().host(),
                                    msg.getCanonicalIdentityString(),
                                    msg.header(h_Identity).value(), cert);
      sec->setIdentity(identity);
      sec->setIdentityStrength(ok ? SecurityAttributes::Identity
                                  : SecurityAttributes::IdentityFailed);
   }
   catch (const BaseException& e)
   {
      ErrLog(<< "Caught exception: " << e);
      // The exception may have come from the From header itself, so reading it again needs its own
      // try block. If that fails too, the result is recorded without an identity.
      if (msg.exists(h_From))
      {
         try
         {
            sec->setIdentity(msg.header(h_From).uri().getAor(false));
         }
         catch (const BaseException&)
         {
         }
      }
      sec->setIdentityStrength(SecurityAttributes::IdentityFailed);
   }
   // Frees only the certificate decoded here; null, for a stored certificate or none, is accepted.
   X509_free(cert);
   msg.setSecurityAttributes(std::move(sec));
}

// ---------------------------------------------------------------- Security

namespace
{

// "/certs" becomes "/certs/" and "/certs/" stays as it is, so file names can simply be appended.
// An empty path stays empty and means the working directory; a slash would turn it into the root.
Data withSlash(const Data& dir)
{
   if (!dir.empty() && !dir.postfix("/"))
   {
      return dir + "/";
   }
   return dir;
}

Data homeCertDir()
{
   const char* home = std::getenv("HOME");
   // Without HOME the result is "/.sipCerts/".
   return Data(home ? home : "") + "/.sipCerts/";
}

}  // namespace

Security::Security(const CipherList& cipherSuite, VerifyCallback verifyCallback)
   : BaseSecurity(cipherSuite, verifyCallback), mPath(homeCertDir())
{
}

Security::Security(const Data& pathToCerts, const CipherList& cipherSuite,
                   VerifyCallback verifyCallback)
   : BaseSecurity(cipherSuite, verifyCallback), mPath(withSlash(pathToCerts))
{
}

// Just remembers the directory; its files are read by preload(), so this has to be called before
// it.
void Security::addCADirectory(const Data& caDirectory)
{
   mCADirectories.push_back(withSlash(caDirectory));
}

void Security::addCAFile(const Data& caFile)
{
   mCAFiles.push_back(caFile);
}

// Loads the store's directory first and the CA files after it. One unreadable file is logged and
// passed over, so it does not keep the rest from loading. Encrypted user keys need their pass
// phrases set before this call.
void Security::preload()
{
   FileSystem::Directory dir(mapped(mPath));
   for (const FileSystem::Entry& entry : dir)
   {
      const Data& name = entry.name;
      if (!name.postfix(kPemSuffix))
      {
         continue;
      }
      DebugLog(<< "Checking to load file " << name);
      const Data fileName = mPath + name;
      struct Kind
      {
         const char* prefix;
         PEMType type;
      };
      static const Kind kinds[] = {{"user_cert_", UserCert},
                                   {"user_key_", UserPrivateKey},
                                   {"domain_cert_", DomainCert},
                                   {"domain_key_", DomainPrivateKey},
                                   {"root_cert_", RootCert}};
      const Kind* kind = nullptr;
      for (const Kind& k : kinds)
      {
         if (name.prefix(k.prefix))
         {
            kind = &k;
            break;
         }
      }
      if (!kind)
      {
         DebugLog(<< "PEM file " << name << " does not have appropriate resip prefix, skipping...");
         continue;
      }
      const size_t prefixLen = strlen(kind->prefix);
      // "domain_cert_example.com.pem" has 27 characters; less 12 for the prefix and 4 for the
      // suffix leaves the 11 of "example.com". The prefixes contain no dot, so prefix and suffix
      // cannot overlap and the subtraction cannot go below zero.
      const Data itemName = kind->type == RootCert
                               ? Data()
                               : name.substr(prefixLen, name.size() - prefixLen - strlen(kPemSuffix));
      try
      {
         const Data content = readWholeFile(mapped(fileName));
         if (kind->type == UserPrivateKey || kind->type == DomainPrivateKey)
         {
            // Nothing is written back, because the content has just been read from the store.
            addPrivateKeyPEM(kind->type, itemName, content, false);
         }
         else
         {
            addCertPEM(kind->type, itemName, content, false);
         }
         DebugLog(<< "Successfully loaded " << fileName);
      }
      catch (Exception& e)
      {
         ErrLog(<< "Some problem reading " << fileName << ": " << e);
      }
      catch (...)
      {
         ErrLog(<< "Some problem reading " << fileName);
      }
   }

   for (const Data& caDir : mCADirectories)
   {
      FileSystem::Directory ca(mapped(caDir));
      for (const FileSystem::Entry& entry : ca)
      {
         if (!entry.isDirectory)
         {
            // Files found here join those named by addCAFile(), so one loop below loads both.
            // Neither the suffix nor a prefix is required of them.
            mCAFiles.push_back(caDir + entry.name);
         }
      }
   }
   for (const Data& caFile : mCAFiles)
   {
      try
      {
         addCertPEM(RootCert, Data::Empty(), readWholeFile(mapped(caFile)), false);
         DebugLog(<< "Successfully loaded " << caFile);
      }
      catch (Exception& e)
      {
         ErrLog(<< "Some problem reading " << caFile << ": " << e);
      }
      catch (...)
      {
         ErrLog(<< "Some problem reading " << caFile);
      }
   }
}

// For "/certs/", DomainCert and "example.com" this gives "/certs/domain_cert_example.com.pem";
// preload() takes such names apart again. Throws if the name could lead to another directory.
Data Security::pemFileName(const Data& name, PEMType type) const
{
   checkFileNamePart(name);
   return mPath + pemTypePrefixes(type) + name + kPemSuffix;
}

// A file that cannot be opened throws; findOrLoad() turns that into a plain no for the look-ups.
void Security::onReadPEM(const Data& name, PEMType type, Data& buffer) const
{
   const Data fileName = pemFileName(name, type);
   DebugLog(<< "Reading PEM file " << fileName << " into " << name);
   buffer = readWholeFile(mapped(fileName));
}

void Security::onWritePEM(const Data& name, PEMType type, const Data& buffer) const
{
   const Data fileName = pemFileName(name, type);
   DebugLog(<< "Writing PEM file " << fileName << " for " << name);
   const bool isKey = type == DomainPrivateKey || type == UserPrivateKey;
   // Keys are for this process only.
   const mode_t mode = isKey ? 0600 : 0644;
   const int fd = ::open(mapped(fileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
   if (fd < 0)
   {
      ErrLog(<< "Can't write to " << fileName);
      throw Exception("Failed opening PEM file", __FILE__, __LINE__);
   }
   // The mode given to open() applies only when the file is created. A key file that already
   // exists keeps its old permissions, so they are narrowed here, before any key bytes are
   // written.
   if (isKey)
   {
      ::fchmod(fd, 0600);
   }
   size_t done = 0;
   // write() may take fewer bytes than asked for, so the loop goes on from `done`; a call
   // interrupted by a signal is simply repeated.
   while (done < buffer.size())
   {
      const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
      if (n < 0 && errno == EINTR)
      {
         continue;
      }
      if (n <= 0)
      {
         break;
      }
      done += static_cast<size_t>(n);
   }
   // Some file systems report a failed write only on close, so its result counts as part of the
   // write.
   const bool closed = ::close(fd) == 0;
   if (done != buffer.size() || !closed)
   {
      ErrLog(<< "Failed writing to " << fileName << " " << static_cast<unsigned long>(buffer.size())
             << " bytes");
      throw Exception("Failed writing PEM file", __FILE__, __LINE__);
   }
}

void Security::onRemovePEM(const Data& /*name*/, PEMType /*type*/) const
{
   // Files are never deleted.
}

// Builds a server or client context for one domain from files, not from the certificates in
// memory. The object keeps no pointer to it, so the caller has to free it. An empty domain gives a
// context without a certificate of its own.
SSL_CTX* Security::createDomainCtx(const SSL_METHOD* /*method*/, const Data& domain,
                                   const Data& certificateFilename,
                                   const Data& privateKeyFilename)
{
   // A fixed-version method would allow TLS 1.0; every context is version-flexible.
   SSL_CTX* ctx = SSL_CTX_new(TLS_method());
   if (!ctx)
   {
      ErrLog(<< "SSL_CTX_new failed, dumping OpenSSL error stack:");
      dumpOpenSslErrors();
      throw Exception("Failed creating the domain context", __FILE__, __LINE__);
   }
   SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
   SSL_CTX_set_default_passwd_cb(ctx, &passPhraseCallback);

   // A store of its own, because the context frees it. It takes references to the roots known now;
   // roots added later do not reach this context.
   X509_STORE* store = X509_STORE_new();
   if (store)
   {
      for (X509* root : mRootCerts)
      {
         X509_STORE_add_cert(store, root);
      }
      SSL_CTX_set_cert_store(ctx, store);
   }
   ERR_clear_error();

   if (!domain.empty())
   {
      try
      {
         // A file name given by the caller is used as it is; otherwise the name comes from the
         // domain in the same form as written by onWritePEM().
         const Data certFile =
            certificateFilename.empty() ? pemFileName(domain, DomainCert) : certificateFilename;
         // Reads a chain: the domain's own certificate has to come first in the file, followed by
         // the intermediate ones.
         if (SSL_CTX_use_certificate_chain_file(ctx, mapped(certFile).c_str()) != 1)
         {
            ErrLog(<< "Error reading domain chain file " << certFile);
            throw Exception("Failed opening PEM chain file", __FILE__, __LINE__);
         }
         const Data keyFile =
            privateKeyFilename.empty() ? pemFileName(domain, DomainPrivateKey) : privateKeyFilename;
         // The context has no user data for the pass phrase callback, so an encrypted key file
         // fails to load here.
         if (SSL_CTX_use_PrivateKey_file(ctx, mapped(keyFile).c_str(), SSL_FILETYPE_PEM) != 1)
         {
            ErrLog(<< "Error reading domain private key file " << keyFile);
            throw Exception("Failed opening PEM private key file", __FILE__, __LINE__);
         }
         // Catches a key file that does not belong to the certificate now, not in the first
         // handshake.
         if (!SSL_CTX_check_private_key(ctx))
         {
            ErrLog(<< "Invalid domain private key from file: " << keyFile);
            throw Exception("Invalid domain private key", __FILE__, __LINE__);
         }
      }
      catch (...)
      {
         ERR_clear_error();
         // Frees the store as well, since the context owns it by now; the exception then goes on
         // to the caller.
         SSL_CTX_free(ctx);
         throw;
      }
   }

   SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &BaseSecurity::builtInVerifyCallback);
   return ctx;
}

}  // namespace resip
