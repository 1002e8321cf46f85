/*
 * Tests the certificate and key store: its TLS contexts, the files it loads and writes, the names
 * it takes from certificates, certificate generation and identity signatures. Keys and
 * certificates are made in memory for each test and put into a temporary directory or handed to
 * the store, and results are compared with the originals through OpenSSL. Several tests open a
 * second store on the same directory, so that what they find can only have come from the files.
 * The fixture routes the log into a capture object and resets the static settings that tests
 * change, which matters because stores share them.
 */
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "resip/stack/Security.h"
#include "rutil/CaptureLogger.h"
#include "rutil/Log.h"
#include "TestCertificates.h"
#include "tests/support/TempDir.h"

namespace
{

using resip::BaseSecurity;
using resip::Data;
using resip::Security;

// ---------------------------------------------------------------- test certificates

using testcerts::CertPtr;
using testcerts::CertSpec;
using testcerts::KeyPtr;
using testcerts::der;
using testcerts::makeCert;
using testcerts::makeEcKey;
using testcerts::makeRsaKey;
using testcerts::pem;

CertPtr certFromPem(const std::string& text)
{
   // The memory BIO reads straight from the string without copying it, so the string must stay
   // alive until the BIO is freed. Text without a certificate gives a null pointer, which callers
   // have to check.
   BIO* b = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
   X509* x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
   BIO_free(b);
   return CertPtr(x);
}

KeyPtr keyFromPem(const std::string& text)
{
   BIO* b = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
   // No pass phrase callback is given, so this helper is meant for unencrypted keys only; with an
   // encrypted one OpenSSL's default callback would ask on the terminal.
   EVP_PKEY* k = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
   BIO_free(b);
   return KeyPtr(k);
}

std::string readFile(const std::string& path)
{
   // A file that cannot be opened gives an empty string, the same as an empty file, so tests that
   // care check for existence first.
   std::ifstream in(path, std::ios::binary);
   std::ostringstream s;
   s << in.rdbuf();
   return s.str();
}

bool fileExists(const std::string& path)
{
   return std::filesystem::exists(path);
}

// Verifies `leaf` against the trust store installed in `ctx`.
bool verifiesIn(SSL_CTX* ctx, X509* leaf)
{
   X509_STORE_CTX* sc = X509_STORE_CTX_new();
   // No intermediate certificates are passed, so the leaf must be issued directly by a certificate
   // in the store or be in it itself. Host names play no part in this check.
   X509_STORE_CTX_init(sc, SSL_CTX_get_cert_store(ctx), leaf, nullptr);
   const bool ok = X509_verify_cert(sc) == 1;
   X509_STORE_CTX_free(sc);
   // A failed verification is an expected answer here. Its entries in the thread's error queue
   // must go, or a later OpenSSL call could seem to have failed for this reason.
   ERR_clear_error();
   return ok;
}

// A test CA and leaf certificates under it.
struct TestPki
{
   // The order of these members matters: they are initialized as declared, and each certificate
   // needs the keys above it. The server certificate is signed with the CA key, so it verifies
   // only where the CA certificate is trusted.
   KeyPtr caKey = makeEcKey();
   CertPtr ca = makeCert(caKey.get(), CertSpec{{"Zel Test CA"}, "", true});
   KeyPtr serverKey = makeEcKey();
   CertPtr server = makeCert(serverKey.get(), CertSpec{{"pcscf.test"}, "DNS:pcscf.test"},
                             ca.get(), caKey.get());
};

class SecurityTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      // Sends all entries from Debug upwards to the capture object and nowhere else, so tests can
      // check for messages and for their absence.
      resip::Log::initialize(resip::Log::OnlyExternal, resip::Log::Debug, "test", nullptr,
                             &capture);
      // The flag is static and so shared by all stores in the process; without the reset, a test
      // that switched it on would change the result of the next one.
      BaseSecurity::mAllowWildcardCertificates = false;
   }
   void TearDown() override
   {
      // Points the logger away from the capture object before the fixture destroys it. Stores
      // created in a test body are already gone by then, so their destructor messages are still
      // captured.
      resip::Log::initialize(resip::Log::Cerr, resip::Log::Err, "test");
      // Undoes the path mapping that one test installs; otherwise later tests would have their
      // paths moved below a deleted directory.
      platform::paths::SetRoot("");
   }

   // Has the trailing slash, so file names can be appended directly and the result equals the path
   // the store reports.
   std::string dirPath() const { return dir.path() + "/"; }

   resip::CaptureLogger capture;
   zeltest::TempDir dir;
};

// ---------------------------------------------------------------- contexts

int acceptAll(int, X509_STORE_CTX*)
{
   // Returning 1 tells OpenSSL to carry on whatever the verification found. Here only the
   // function's address matters, as no handshake takes place.
   return 1;
}

TEST_F(SecurityTest, StoreContextsRefuseOldTlsAndUseTheGivenCallback)
{
   {
      // The inner block ends this store's life before the test does, so that the message of its
      // destructor can be checked right after it.
      Security store(Data(dirPath()), BaseSecurity::ExportableSuite);
      EXPECT_FALSE(BaseSecurity::mUseCustomVerifyCallback);
      for (SSL_CTX* ctx : {store.getTlsCtx(), store.getSslCtx()})
      {
         ASSERT_NE(nullptr, ctx);
         EXPECT_EQ(TLS1_2_VERSION, SSL_CTX_get_min_proto_version(ctx));
         EXPECT_EQ(SSL_VERIFY_PEER, SSL_CTX_get_verify_mode(ctx));
         EXPECT_EQ(&BaseSecurity::builtInVerifyCallback, SSL_CTX_get_verify_callback(ctx));
         // The exportable text would allow RC4, DES and 3DES; none of them may be offered.
         SSL* ssl = SSL_new(ctx);
         // The list is read from a connection object, since that shows what would really be
         // offered. It belongs to that object and is not freed separately. Searching for "DES"
         // covers 3DES too, as OpenSSL names those suites with "DES" in them.
         STACK_OF(SSL_CIPHER)* ciphers = SSL_get_ciphers(ssl);
         for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i)
         {
            const std::string name = SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i));
            EXPECT_EQ(std::string::npos, name.find("RC4")) << name;
            EXPECT_EQ(std::string::npos, name.find("DES")) << name;
         }
         SSL_free(ssl);
      }
      EXPECT_NE(store.getTlsCtx(), store.getSslCtx());
      EXPECT_TRUE(capture.contains(resip::Log::Debug, "BaseSecurity::BaseSecurity"));
   }
   EXPECT_TRUE(capture.contains(resip::Log::Debug, "BaseSecurity::~BaseSecurity"));

   Security custom(Data(dirPath()), BaseSecurity::CipherList(""), &acceptAll);
   // The static flag follows the constructor that ran last: the store above left it false, this
   // one with its own callback sets it true.
   EXPECT_TRUE(BaseSecurity::mUseCustomVerifyCallback);
   EXPECT_EQ(&acceptAll, SSL_CTX_get_verify_callback(custom.getTlsCtx()));
   EXPECT_EQ(&acceptAll, SSL_CTX_get_verify_callback(custom.getSslCtx()));
}

TEST_F(SecurityTest, DirectoryEndsWithSlash)
{
   EXPECT_EQ(Data(dir.path() + "/"), Security(Data(dir.path())).getPath());
   EXPECT_EQ(Data(dir.path() + "/"), Security(Data(dir.path() + "/")).getPath());
   // An empty path stays empty. Adding a slash here would turn it into the root directory.
   EXPECT_EQ(Data(), Security(Data("")).getPath());
   ::setenv("HOME", "/home/zel", 1);
   EXPECT_EQ(Data("/home/zel/.sipCerts/"), Security().getPath());
}

// ---------------------------------------------------------------- preload

TEST_F(SecurityTest, PreloadDispatchesByPrefix)
{
   TestPki pki;
   KeyPtr userKey = makeEcKey();
   CertPtr user = makeCert(userKey.get(), CertSpec{{"alice@example.test"}, ""});
   // The files cover each way a name can be treated: a known prefix for key, certificate or root,
   // a name whose ending is not .pem, a .pem file without a known prefix, and a proper name with
   // unusable content. What follows the prefix, less the ending, becomes the name for look-ups.
   dir.Write("domain_key_example.test.pem", pem(pki.serverKey.get()));
   dir.Write("domain_cert_example.test.pem", pem(pki.server.get()));
   dir.Write("user_cert_alice@example.test.pem", pem(user.get()));
   dir.Write("user_key_alice@example.test.pem", pem(userKey.get()));
   dir.Write("root_cert_zel.pem", pem(pki.ca.get()));
   dir.Write("domain_cert_other.test.pem.bak", pem(pki.server.get()));
   dir.Write("other_thing.pem", pem(pki.server.get()));
   dir.Write("user_cert_broken.pem", "no certificate here\n");

   Security store{Data(dirPath())};
   // The negative check before loading shows that the later success comes from the root file and
   // not from certificates that were trusted from the start.
   ASSERT_FALSE(verifiesIn(store.getTlsCtx(), pki.server.get()));
   store.preload();

   ASSERT_NE(nullptr, store.getDomainKey("example.test"));
   // The two comparisons count differently: EVP_PKEY_eq() returns 1 for equal keys, while
   // X509_cmp() returns 0 for equal certificates.
   EXPECT_EQ(1, EVP_PKEY_eq(pki.serverKey.get(), store.getDomainKey("example.test")));
   ASSERT_NE(nullptr, store.getDomainCert("example.test"));
   EXPECT_EQ(0, X509_cmp(pki.server.get(), store.getDomainCert("example.test")));
   ASSERT_NE(nullptr, store.getUserCert("alice@example.test"));
   EXPECT_EQ(0, X509_cmp(user.get(), store.getUserCert("alice@example.test")));
   EXPECT_NE(nullptr, store.getUserPrivateKey("alice@example.test"));
   EXPECT_EQ(nullptr, store.getDomainCert("other.test"));
   EXPECT_EQ(nullptr, store.getUserCert("broken"));
   // The root joined both trust stores.
   EXPECT_TRUE(verifiesIn(store.getTlsCtx(), pki.server.get()));
   EXPECT_TRUE(verifiesIn(store.getSslCtx(), pki.server.get()));

   EXPECT_TRUE(capture.contains(resip::Log::Debug, "Checking to load file root_cert_zel.pem"));
   EXPECT_TRUE(capture.contains(resip::Log::Debug,
                                Data("Successfully loaded ") + dirPath() + "root_cert_zel.pem"));
   EXPECT_TRUE(capture.contains(
      resip::Log::Debug, "PEM file other_thing.pem does not have appropriate resip prefix, skipping..."));
   // The file with the wrong ending is dropped before the first log line, unlike the one with the
   // wrong prefix, which is logged as skipped.
   EXPECT_FALSE(capture.contains(".bak"));
   const Data broken = Data(dirPath()) + "user_cert_broken.pem";
   // The unreadable file is logged as an error, with the reason in an entry of its own, and
   // preload() still returns normally with the other entries in place.
   EXPECT_TRUE(capture.contains(resip::Log::Err, "Some problem reading " + broken + ": "));
   EXPECT_TRUE(capture.contains(resip::Log::Err, "Could not load X509 cert from BIO buffer"));
   EXPECT_FALSE(capture.contains("Successfully loaded " + broken));
}

TEST_F(SecurityTest, PreloadAddsEveryFileOfCaDirectoriesAndCaFiles)
{
   TestPki pki;
   KeyPtr otherCaKey = makeEcKey();
   CertPtr otherCa = makeCert(otherCaKey.get(), CertSpec{{"Other CA"}, "", true});
   KeyPtr otherLeafKey = makeEcKey();
   CertPtr otherLeaf = makeCert(otherLeafKey.get(), CertSpec{{"x.test"}, "DNS:x.test"},
                                otherCa.get(), otherCaKey.get());
   zeltest::TempDir caDir;
   caDir.Write("any-name.crt", pem(pki.ca.get()));
   caDir.Write("sub/ignored.crt", pem(otherCa.get()));
   // This name has neither a known prefix nor the .pem ending, so only addCAFile() can bring it
   // into the store.
   const std::string caFile = dir.Write("bundle/other.crt", pem(otherCa.get()));

   Security store{Data(dirPath())};
   store.addCADirectory(Data(caDir.path()));
   store.addCAFile(Data(caFile));
   store.preload();
   EXPECT_TRUE(verifiesIn(store.getTlsCtx(), pki.server.get()));
   EXPECT_TRUE(verifiesIn(store.getSslCtx(), otherLeaf.get()));
   EXPECT_TRUE(capture.contains(Data("Successfully loaded ") + caDir.path() + "/any-name.crt"));
   // Only files directly in the CA directory are read; the one in its subdirectory is not even
   // mentioned in the log.
   EXPECT_FALSE(capture.contains("ignored.crt"));
}

TEST_F(SecurityTest, MissingDirectoryLeavesTheStoreEmpty)
{
   Security store{Data(dir.path() + "/does-not-exist")};
   store.preload();
   // Counts the objects in each trust store: zero means that neither context picked up roots from
   // somewhere else, such as the system's own set.
   EXPECT_EQ(0, sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(store.getTlsCtx()))));
   EXPECT_EQ(0, sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(store.getSslCtx()))));
   EXPECT_FALSE(capture.contains(resip::Log::Err, ""));
   EXPECT_FALSE(capture.contains("Checking to load file"));
}

TEST_F(SecurityTest, DevicePathGoesThroughThePathMapper)
{
   TestPki pki;
   const std::string device = "/data/data/com.zel.imsservice/files/certs/";
   // The same path as above, but below the temporary directory. With the root set to that
   // directory, the mapper turns the absolute device path into this file.
   dir.Write("data/data/com.zel.imsservice/files/certs/domain_cert_pcscf.test.pem",
             pem(pki.server.get()));
   platform::paths::SetRoot(dir.path());

   Security store{Data(device), BaseSecurity::CipherList("")};
   // getPath() still reports the device path. The mapping is applied only when files are touched,
   // both on reading and, as the last check shows, on writing.
   EXPECT_EQ(Data(device), store.getPath());
   store.preload();
   EXPECT_NE(nullptr, store.getDomainCert("pcscf.test"));

   store.addUserCertDER("bob@example.test", der(pki.server.get()));
   EXPECT_TRUE(fileExists(dir.path() + device + "user_cert_bob@example.test.pem"));
}

// ---------------------------------------------------------------- round trips

TEST_F(SecurityTest, CertificatesRoundTripThroughPemDerAndFiles)
{
   TestPki pki;
   const std::string serverDer = der(pki.server.get());
   {
      Security store{Data(dirPath())};
      store.addDomainCertPEM("pcscf.test", Data(pem(pki.server.get())));  // memory only
      // The DER form must equal the original byte for byte, although the certificate went in as
      // PEM: both carry the same encoded content.
      EXPECT_EQ(Data(serverDer), store.getDomainCertDER("pcscf.test"));
      EXPECT_FALSE(fileExists(dirPath() + "domain_cert_pcscf.test.pem"));

      // Unlike the PEM call above, the DER calls also write a file, and the second store below
      // depends on that.
      store.addUserCertDER("alice@example.test", Data(serverDer));
      store.addDomainCertDER("other.test", Data(serverDer));
   }
   const std::string userFile = dirPath() + "user_cert_alice@example.test.pem";
   ASSERT_TRUE(fileExists(userFile));
   CertPtr fromFile = certFromPem(readFile(userFile));
   ASSERT_TRUE(fromFile);
   EXPECT_EQ(0, X509_cmp(pki.server.get(), fromFile.get()));

   // A fresh store finds both by lazy look-up.
   Security again{Data(dirPath())};
   // The plain getter looks only in memory. It is hasUserCert() that goes to the directory and
   // keeps what it finds, so the same getter succeeds right after it.
   EXPECT_EQ(nullptr, again.getUserCert("alice@example.test"));
   EXPECT_TRUE(again.hasUserCert("alice@example.test"));
   EXPECT_NE(nullptr, again.getUserCert("alice@example.test"));
   EXPECT_EQ(Data(serverDer), again.getUserCertDER("alice@example.test"));
   // No has-call comes before this one: the DER getters look for the file themselves and throw if
   // there is none.
   EXPECT_EQ(Data(serverDer), again.getDomainCertDER("other.test"));

   // Without a file: false, and no exception escapes.
   EXPECT_FALSE(again.hasDomainCert("nowhere.test"));
   try
   {
      again.getDomainCertDER("nowhere.test");
      ADD_FAILURE() << "no exception";
   }
   catch (const BaseSecurity::Exception& e)
   {
      EXPECT_EQ(Data("Could not find certificate"), e.getMessage());
      EXPECT_STREQ("SecurityException", e.name());
   }

   again.removeUserCert("alice@example.test");
   // Removal affects memory only. The getter answers null because it does not go back to the file,
   // which still exists.
   EXPECT_EQ(nullptr, again.getUserCert("alice@example.test"));
   EXPECT_TRUE(fileExists(userFile));  // files are never deleted
}

TEST_F(SecurityTest, PrivateKeysRoundTripAndKeyFilesArePrivate)
{
   KeyPtr key = makeEcKey();
   KeyPtr rsa = makeRsaKey(1024);
   {
      Security store{Data(dirPath())};
      store.addDomainPrivateKeyPEM("pcscf.test", Data(pem(key.get())));
      store.addUserPrivateKeyPEM("alice@example.test", Data(pem(rsa.get())));

      // DER out and back in under another name.
      const Data keyDer = store.getUserPrivateKeyDER("alice@example.test");
      // Storing the exported key under a second name shows that the DER form is complete: the key
      // read back from it equals the original RSA key.
      store.addUserPrivateKeyDER("carol@example.test", keyDer);
      EXPECT_EQ(1, EVP_PKEY_eq(rsa.get(), store.getUserPrivateKey("carol@example.test")));
   }
   const std::string keyFile = dirPath() + "domain_key_pcscf.test.pem";
   ASSERT_TRUE(fileExists(keyFile));
   struct stat st;
   ASSERT_EQ(0, ::stat(keyFile.c_str(), &st));
   // The mask leaves just the permission bits. The value 0600 means read and write for the owner
   // and nothing for group or others, as the file holds an unencrypted key.
   EXPECT_EQ(0600u, st.st_mode & 0777);
   EXPECT_NE(std::string::npos, readFile(keyFile).find("BEGIN PRIVATE KEY"));

   Security again{Data(dirPath())};
   const Data text = again.getDomainPrivateKeyPEM("pcscf.test");
   KeyPtr back = keyFromPem(text.str());
   ASSERT_TRUE(back);
   EXPECT_EQ(1, EVP_PKEY_eq(key.get(), back.get()));
   // This key reached the disk through the DER call, so the line also shows that this way in
   // writes a readable file.
   EXPECT_EQ(1, EVP_PKEY_eq(rsa.get(), keyFromPem(again.getUserPrivateKeyPEM("carol@example.test").str()).get()));

   try
   {
      again.getDomainPrivateKeyPEM("unknown.test");
      ADD_FAILURE() << "no exception";
   }
   catch (const BaseSecurity::Exception& e)
   {
      EXPECT_EQ(Data("Could not find private key"), e.getMessage());
   }
   EXPECT_THROW(again.getUserPrivateKeyDER("unknown@example.test"), BaseSecurity::Exception);
}

TEST_F(SecurityTest, UserKeyWithPassPhraseIsWrittenEncrypted)
{
   KeyPtr key = makeEcKey();
   const Data aor("alice@example.test");
   const Data pass("correct horse battery");
   {
      Security store{Data(dirPath())};
      store.setUserPassPhrase(aor, pass);
      // The pass phrase must not change once set: a key file may already be encrypted with the
      // first one and would become unreadable under another.
      store.setUserPassPhrase(aor, "second");  // the first is kept
      EXPECT_EQ(pass, store.getUserPassPhrase(aor));
      store.addUserPrivateKeyPEM(aor, Data(pem(key.get())));
   }
   const std::string file = readFile(dirPath() + "user_key_alice@example.test.pem");
   // The header is the one for an encrypted PKCS #8 key, in contrast to the plain "BEGIN PRIVATE
   // KEY" when no pass phrase is set.
   EXPECT_NE(std::string::npos, file.find("BEGIN ENCRYPTED PRIVATE KEY"));
   EXPECT_EQ(std::string::npos, file.find(pass.str()));

   Security withPass{Data(dirPath())};
   // The pass phrase has to be in place before the look-up, because the key file is read and
   // decrypted in the call that follows.
   withPass.setUserPassPhrase(aor, pass);
   ASSERT_TRUE(withPass.hasUserPrivateKey(aor));
   EXPECT_EQ(1, EVP_PKEY_eq(key.get(), withPass.getUserPrivateKey(aor)));

   // Without the pass phrase the key cannot be read, and nothing prompts for one.
   Security without{Data(dirPath())};
   EXPECT_FALSE(without.hasUserPrivateKey(aor));
   EXPECT_FALSE(without.hasUserPassPhrase(aor));
   EXPECT_EQ(Data(), without.getUserPassPhrase(aor));
   withPass.removeUserPassPhrase(aor);
   EXPECT_FALSE(withPass.hasUserPassPhrase(aor));
}

TEST_F(SecurityTest, FirstEntryUnderANameIsKept)
{
   TestPki pki;
   KeyPtr otherKey = makeEcKey();
   CertPtr other = makeCert(otherKey.get(), CertSpec{{"other.test"}, ""});
   Security store{Data(dirPath())};
   store.addDomainCertPEM("pcscf.test", Data(pem(pki.server.get())));
   // The second certificate is a valid one and raises no exception; it is simply not taken.
   // Replacing an entry therefore needs a removal first.
   store.addDomainCertPEM("pcscf.test", Data(pem(other.get())));
   EXPECT_EQ(0, X509_cmp(pki.server.get(), store.getDomainCert("pcscf.test")));

   store.addPrivateKeyPEM(BaseSecurity::DomainPrivateKey, "pcscf.test", Data(pem(pki.serverKey.get())), false);
   store.addPrivateKeyPEM(BaseSecurity::DomainPrivateKey, "pcscf.test", Data(pem(otherKey.get())), false);
   EXPECT_EQ(1, EVP_PKEY_eq(pki.serverKey.get(), store.getDomainKey("pcscf.test")));
}

TEST_F(SecurityTest, BadInputIsRefusedWithItsException)
{
   Security store{Data(dirPath())};
   struct Case
   {
      const char* what;
      std::function<void()> call;
      const char* message;
   };
   // The lambdas delay each call until the loop runs it inside its try block, so one case that
   // fails to throw does not keep the others from running.
   const Case cases[] = {
      {"PEM without certificate", [&] { store.addDomainCertPEM("a.test", "garbage"); },
       "Could not load X509 cert from BIO buffer"},
      {"truncated PEM",
       [&] { store.addDomainCertPEM("a.test", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"); },
       "Could not load X509 cert from BIO buffer"},
      {"DER garbage", [&] { store.addUserCertDER("a@a.test", Data("\x30\x82\x01", 3)); },
       "Could not read DER certificate "},
   };
   for (const Case& c : cases)
   {
      try
      {
         c.call();
         ADD_FAILURE() << c.what << ": no exception";
      }
      catch (const BaseSecurity::Exception& e)
      {
         EXPECT_EQ(Data(c.message), e.getMessage()) << c.what;
      }
   }
   // An unreadable key ends as a plain standard exception.
   try
   {
      store.addDomainPrivateKeyPEM("a.test", "not a key");
      ADD_FAILURE() << "no exception";
   }
   catch (const BaseSecurity::Exception&)
   {
      ADD_FAILURE() << "a store exception escaped";
   }
   catch (const std::exception&)
   {
   }
   // The length is passed because the last byte is zero; as a C string the input would lose it.
   EXPECT_THROW(store.addUserPrivateKeyDER("a@a.test", Data("\x30\x03\x02\x01\x00", 5)), std::exception);
   // A refused input must leave nothing behind under its name, neither in memory nor as a file
   // that the look-up would find.
   EXPECT_FALSE(store.hasDomainPrivateKey("a.test"));
   EXPECT_FALSE(store.hasDomainCert("a.test"));

   // Empty inputs are skipped with a log line.
   capture.clear();
   store.addDomainCertPEM("empty.test", "");
   EXPECT_TRUE(capture.contains(resip::Log::Err, "empty.test is empty. Skipping."));
   store.addUserCertDER("e@empty.test", "");
   EXPECT_TRUE(capture.contains(resip::Log::Err, "File is empty. Skipping."));
}

TEST_F(SecurityTest, NamesThatWouldLeaveTheDirectoryNeverBecomeFiles)
{
   TestPki pki;
   zeltest::TempDir outside;
   Security store{Data(dirPath())};
   // Builds a relative name that would lead out of the store's directory and into the second
   // temporary one, so a file written there would be noticed.
   const Data escape = Data("../") + Data(std::filesystem::path(outside.path()).filename().string()) + "/x";
   // The failed write does not surface as an exception: it is caught and logged, and the caller
   // still has the certificate in memory.
   store.addUserCertDER(escape, Data(der(pki.server.get())));
   EXPECT_TRUE(capture.contains(resip::Log::Err, "Caught exception: "));
   EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
   EXPECT_NE(nullptr, store.getUserCert(escape));  // kept in memory, like any failed write
   EXPECT_FALSE(store.hasUserCert("../../etc/passwd"));
}

// ---------------------------------------------------------------- domain contexts

TEST_F(SecurityTest, DomainContextNeedsItsOwnMatchingKey)
{
   TestPki pki;
   KeyPtr otherKey = makeEcKey();
   dir.Write("domain_cert_pcscf.test.pem", pem(pki.server.get()));
   dir.Write("domain_key_pcscf.test.pem", pem(pki.serverKey.get()));
   const std::string wrongKey = dir.Write("wrong.key", pem(otherKey.get()));

   Security store{Data(dirPath())};
   store.addRootCertPEM(Data(pem(pki.ca.get())));

   // Empty file arguments make the store use its own files for the domain, here the certificate
   // and key written above. The caller owns the returned context and frees it.
   SSL_CTX* ctx = store.createDomainCtx(TLS_method(), "pcscf.test", "", "");
   ASSERT_NE(nullptr, ctx);
   EXPECT_EQ(TLS1_2_VERSION, SSL_CTX_get_min_proto_version(ctx));
   EXPECT_EQ(&BaseSecurity::builtInVerifyCallback, SSL_CTX_get_verify_callback(ctx));
   EXPECT_TRUE(verifiesIn(ctx, pki.server.get()));
   SSL_CTX_free(ctx);

   struct Case
   {
      const char* what;
      Data domain, certFile, keyFile;
      std::vector<const char*> messages;
   };
   // A mismatched key can be noticed at two points: OpenSSL may refuse it while loading, as the
   // certificate is already set, or the separate check afterwards does. Both messages are
   // therefore accepted. The other cases allow one message each, which shows the chain is loaded
   // before the key.
   const Case cases[] = {
      {"mismatched key", "pcscf.test", "", Data(wrongKey),
       {"Failed opening PEM private key file", "Invalid domain private key"}},
      {"no chain file", "missing.test", "", "", {"Failed opening PEM chain file"}},
      {"no key file", "pcscf.test", "", Data(dirPath() + "none.key"),
       {"Failed opening PEM private key file"}},
   };
   for (const Case& c : cases)
   {
      try
      {
         SSL_CTX* bad = store.createDomainCtx(TLS_method(), c.domain, c.certFile, c.keyFile);
         // If the call wrongly succeeds, the context is freed before the failure is recorded, so
         // the test does not leak it.
         SSL_CTX_free(bad);
         ADD_FAILURE() << c.what << ": no exception";
      }
      catch (const BaseSecurity::Exception& e)
      {
         bool known = false;
         for (const char* m : c.messages)
         {
            known = known || e.getMessage() == m;
         }
         EXPECT_TRUE(known) << c.what << ": " << e.getMessage();
      }
   }
   EXPECT_TRUE(capture.contains(resip::Log::Err, "Error reading domain chain file"));

   // Even a fixed-version method gives a context that refuses anything below TLS 1.2.
   SSL_CTX* old = store.createDomainCtx(TLS_client_method(), "", "", "");
   ASSERT_NE(nullptr, old);
   EXPECT_EQ(TLS1_2_VERSION, SSL_CTX_get_min_proto_version(old));
   SSL_CTX_free(old);
}

// ---------------------------------------------------------------- names

TEST_F(SecurityTest, CertNamesPreferSubjectAltNames)
{
   struct Case
   {
      const char* what;
      CertSpec spec;
      bool useEmailAsSip;
      std::vector<std::pair<BaseSecurity::NameType, std::string>> names;
   };
   // Alternative names hide the common name altogether, as soon as one usable name is found. From
   // a URI only the host is taken: "sips:[::1]:5061" gives "::1", without brackets and port. Email
   // names count only with the flag; without it the certificate is treated as having no
   // alternative name and the common name is used. Of several common names the last one wins, and
   // with no name at all the list still holds one empty entry.
   const Case cases[] = {
      {"DNS names win over CN",
       CertSpec{{"cn.test"}, "DNS:a.test,DNS:b.test"},
       false,
       {{BaseSecurity::SubjectAltName, "a.test"}, {BaseSecurity::SubjectAltName, "b.test"}}},
      {"URI gives its host",
       CertSpec{{"cn.test"}, "URI:sip:alice@example.test;transport=tls,URI:sips:[::1]:5061"},
       false,
       {{BaseSecurity::SubjectAltName, "example.test"}, {BaseSecurity::SubjectAltName, "::1"}}},
      {"unparseable URI passed over",
       CertSpec{{"cn.test"}, "URI:https://evil.test/,DNS:ok.test"},
       false,
       {{BaseSecurity::SubjectAltName, "ok.test"}}},
      {"email only with the flag",
       CertSpec{{"cn.test"}, "email:bob@example.test"},
       true,
       {{BaseSecurity::SubjectAltName, "bob@example.test"}}},
      {"email ignored without the flag",
       CertSpec{{"cn.test"}, "email:bob@example.test"},
       false,
       {{BaseSecurity::CommonName, "cn.test"}}},
      {"last CN without SAN",
       CertSpec{{"first.test", "last.test"}, ""},
       false,
       {{BaseSecurity::CommonName, "last.test"}}},
      {"no names at all: one empty CN", CertSpec{{}, ""}, false, {{BaseSecurity::CommonName, ""}}},
   };
   KeyPtr key = makeEcKey();
   for (const Case& c : cases)
   {
      CertPtr cert = makeCert(key.get(), c.spec);
      // The list starts with an old entry to show that the call replaces its content and does not
      // append to it.
      std::list<BaseSecurity::PeerName> names{{BaseSecurity::CommonName, "stale"}};
      BaseSecurity::getCertNames(cert.get(), names, c.useEmailAsSip);
      // Equal sizes are required before the loop walks both lists in step; otherwise the iterator
      // could run past the end.
      ASSERT_EQ(c.names.size(), names.size()) << c.what;
      auto it = names.begin();
      for (const auto& expected : c.names)
      {
         EXPECT_EQ(expected.first, it->mType) << c.what;
         EXPECT_EQ(Data(expected.second), it->mName) << c.what;
         ++it;
      }
   }

   CertPtr dns = makeCert(key.get(), CertSpec{{"cn.test"}, "DNS:a.test"});
   EXPECT_EQ(Data("a.test"), BaseSecurity::getCertName(dns.get()));
   CertPtr cn = makeCert(key.get(), CertSpec{{"cn.test"}, ""});
   EXPECT_EQ(Data("cn.test"), BaseSecurity::getCertName(cn.get()));
   std::list<BaseSecurity::PeerName> none;
   // A null certificate is allowed and gives an empty list, unlike a certificate without names,
   // which gives one empty name.
   BaseSecurity::getCertNames(nullptr, none, false);
   EXPECT_TRUE(none.empty());
}

TEST_F(SecurityTest, NameWithEmbeddedNulIsNotTaken)
{
   KeyPtr key = makeEcKey();
   CertPtr cert = makeCert(key.get(), CertSpec{{"fallback.test"}, ""});
   // A DNS name "pcscf.test\0.evil.test", which C strings would read as "pcscf.test".
   GENERAL_NAMES* gens = sk_GENERAL_NAME_new_null();
   GENERAL_NAME* gen = GENERAL_NAME_new();
   ASN1_IA5STRING* ia5 = ASN1_IA5STRING_new();
   const char raw[] = "pcscf.test\0.evil.test";
   // The length is given as sizeof(raw) - 1 = 21: 10 characters, the NUL and 10 more. A length
   // taken with strlen() would be 10 and lose the very part this test is about.
   ASN1_STRING_set(ia5, raw, sizeof(raw) - 1);
   // Ownership moves along with these calls: the string goes to the name and the name to the list,
   // so freeing the list at the end frees all three. The certificate keeps its own encoded copy.
   GENERAL_NAME_set0_value(gen, GEN_DNS, ia5);
   sk_GENERAL_NAME_push(gens, gen);
   X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, gens, 0, X509V3_ADD_DEFAULT);
   GENERAL_NAMES_free(gens);

   std::list<BaseSecurity::PeerName> names;
   BaseSecurity::getCertNames(cert.get(), names, false);
   // The name is dropped as a whole and not cut at the NUL. As no alternative name is left, the
   // common name takes its place, which is the single entry expected here.
   ASSERT_EQ(1u, names.size());
   EXPECT_EQ(BaseSecurity::CommonName, names.front().mType);
   EXPECT_EQ(Data("fallback.test"), names.front().mName);
}

TEST_F(SecurityTest, HostNameMatching)
{
   struct Case
   {
      const char* cert;
      const char* domain;
      bool exact;     // wildcard matching off
      bool wildcard;  // wildcard matching on
   };
   // Case is ignored throughout, and a trailing dot counts as a difference. With wildcards on, "*"
   // stands for exactly one whole label: "a.example.test" matches "*.example.test", but
   // "a.b.example.test" and ".example.test" do not. The star must be the entire first label and
   // needs more than a top-level domain behind it. "*.example.test" equals itself in both modes,
   // because that is plain text comparison.
   const Case cases[] = {
      {"pcscf.test", "pcscf.test", true, true},
      {"PCSCF.Test", "pcscf.test", true, true},
      {"pcscf.test", "pcscf.test.", false, false},
      {"pcscf.test", "pcscf.tes", false, false},
      {"*.example.test", "*.example.test", true, true},
      {"*.example.test", "a.example.test", false, true},
      {"*.example.test", "A.EXAMPLE.test", false, true},
      {"*.example.test", "a.b.example.test", false, false},  // one label only
      {"*.example.test", "example.test", false, false},
      {"*.example.test", ".example.test", false, false},
      {"*.test", "a.test", false, false},                      // not a whole top-level domain
      {"f*.example.test", "foo.example.test", false, false},   // no partial wildcards
      {"*oo.example.test", "foo.example.test", false, false},
      {"xn--*.example.test", "xn--bcher-kva.example.test", false, false},
      {"a.*.test", "a.b.test", false, false},
      {"pcscf.evil.test", "pcscf", false, false},  // a bare name matches only itself
      {"pcscf", "pcscf", true, true},
      {"", "", false, false},  // an empty name never matches
      {"pcscf.test", "", false, false},
   };
   for (const Case& c : cases)
   {
      // Set again in each round, because the second half of the previous round left the static
      // flag on.
      BaseSecurity::mAllowWildcardCertificates = false;
      EXPECT_EQ(c.exact, BaseSecurity::matchHostName(c.cert, c.domain)) << c.cert << " / " << c.domain;
      BaseSecurity::mAllowWildcardCertificates = true;
      EXPECT_EQ(c.wildcard, BaseSecurity::matchHostName(c.cert, c.domain)) << c.cert << " / " << c.domain;
      EXPECT_EQ(c.wildcard, BaseSecurity::matchHostNameWithWildcards(c.cert, c.domain));
   }
   BaseSecurity::mAllowWildcardCertificates = false;
}

// ---------------------------------------------------------------- generated user certificates

std::vector<std::string> uriNames(X509* cert)
{
   std::vector<std::string> out;
   GENERAL_NAMES* gens =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
   // A certificate without the extension gives a null list; the check in the loop condition then
   // skips the loop and an empty result is returned.
   for (int i = 0; gens && i < sk_GENERAL_NAME_num(gens); ++i)
   {
      const GENERAL_NAME* g = sk_GENERAL_NAME_value(gens, i);
      if (g->type == GEN_URI)
      {
         // The length comes from the string object, since ASN.1 strings may contain NUL bytes and
         // would be cut short if read as C strings.
         const ASN1_STRING* s = g->d.uniformResourceIdentifier;
         out.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                          static_cast<size_t>(ASN1_STRING_length(s)));
      }
      else
      {
         // Other kinds of names are recorded and not skipped, so an unexpected DNS or email entry
         // makes the comparison in the tests fail.
         out.emplace_back("other");
      }
   }
   GENERAL_NAMES_free(gens);
   return out;
}

std::string nameEntry(X509* cert, int nid)
{
   // The buffer starts out zeroed, so a missing entry comes back as an empty string. Values longer
   // than 255 characters are cut.
   char buf[256] = {0};
   X509_NAME_get_text_by_NID(X509_get_subject_name(cert), nid, buf, sizeof(buf));
   return buf;
}

TEST_F(SecurityTest, GeneratedUserCertIsSelfSignedAndVerifiable)
{
   const Data aor("alice@example.test");
   Security store{Data(dirPath())};
   // The numbers are the validity in days and the key size in bits. The certificate and the key
   // end up in memory and in the directory, and the checks below use both.
   store.generateUserCert(aor, 10, 2048);
   X509* cert = store.getUserCert(aor);
   EVP_PKEY* key = store.getUserPrivateKey(aor);
   ASSERT_NE(nullptr, cert);
   ASSERT_NE(nullptr, key);
   EXPECT_TRUE(capture.contains(resip::Log::Debug, "Generating new user cert for alice@example.test"));

   EXPECT_EQ(EVP_PKEY_RSA, EVP_PKEY_get_base_id(key));
   EXPECT_EQ(2048, EVP_PKEY_get_bits(key));
   EXPECT_EQ(1, X509_check_private_key(cert, key));
   // The signature verifies with the certificate's own public key, so it really is self-signed;
   // matching issuer and subject names alone would not prove that.
   EXPECT_EQ(1, X509_verify(cert, X509_get0_pubkey(cert)));
   EXPECT_TRUE(BaseSecurity::isSelfSigned(cert));
   // The encoded version counts from zero, so 2 means X.509 version 3, which is needed for the
   // alternative names.
   EXPECT_EQ(2, X509_get_version(cert));
   EXPECT_EQ(0, X509_check_ca(cert));
   EXPECT_EQ("alice@example.test", nameEntry(cert, NID_commonName));
   EXPECT_EQ("example.test", nameEntry(cert, NID_organizationName));
   EXPECT_EQ((std::vector<std::string>{"sip:alice@example.test", "im:alice@example.test",
                                       "pres:alice@example.test"}),
             uriNames(cert));
   int days = 0, secs = 0;
   ASSERT_EQ(1, ASN1_TIME_diff(&days, &secs, X509_get0_notBefore(cert), X509_get0_notAfter(cert)));
   EXPECT_EQ(10, days);
   EXPECT_EQ(0, secs);

   // Trusted as its own root, it verifies as a chain.
   Security verifier{Data(dir.path() + "/verifier")};
   verifier.addRootCertPEM(Data(pem(cert)));
   EXPECT_TRUE(verifiesIn(verifier.getTlsCtx(), cert));

   // Both files were written and read back as the same pair.
   Security again{Data(dirPath())};
   ASSERT_TRUE(again.hasUserCert(aor));
   ASSERT_TRUE(again.hasUserPrivateKey(aor));
   EXPECT_EQ(1, X509_check_private_key(again.getUserCert(aor), again.getUserPrivateKey(aor)));
}

TEST_F(SecurityTest, GeneratedUserCertKeepsTheAddressOfRecordOnly)
{
   Security store{Data(dirPath())};
   // Parameters and the password part are dropped; "," cannot add names of its own.
   store.generateUserCert("a,DNS:evil.test@example.test;transport=tcp", 1, 1024);
   const Data aor("a,DNS@example.test");
   X509* cert = store.getUserCert(aor);
   ASSERT_NE(nullptr, cert);
   // Comparing the complete list proves that the comma started no further entry: a DNS name would
   // have shown up as "other".
   EXPECT_EQ((std::vector<std::string>{"sip:" + aor.str(), "im:" + aor.str(), "pres:" + aor.str()}),
             uriNames(cert));
   std::list<BaseSecurity::PeerName> names;
   BaseSecurity::getCertNames(cert, names, false);
   for (const auto& n : names)
   {
      EXPECT_EQ(Data("example.test"), n.mName);
   }
}

TEST_F(SecurityTest, GenerateUserCertRefusesABadAddress)
{
   Security store{Data(dirPath())};
   // In order: nothing at all, no host, a blank in the host, no user, and a port above 65535.
   for (const char* bad : {"", "alice@", "alice@exa mple.test", "@example.test", "alice@host:99999"})
   {
      try
      {
         store.generateUserCert(bad, 1, 1024);
         ADD_FAILURE() << bad << ": no exception";
      }
      catch (const BaseSecurity::Exception& e)
      {
         EXPECT_EQ(Data("Bad aor passed to generateUserCert"), e.getMessage()) << bad;
      }
      EXPECT_EQ(nullptr, store.getUserCert(bad));
   }
   EXPECT_TRUE(capture.contains(resip::Log::Err, "Invalid aor passed to generateUserCert"));
   // The address is checked before any file is written, so a refused call leaves the directory as
   // empty as it was.
   EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// ---------------------------------------------------------------- key material and logs

TEST_F(SecurityTest, PrivateKeysAndPassPhrasesNeverReachTheLog)
{
   KeyPtr key = makeRsaKey(1024);
   const std::string keyPem = pem(key.get());
   const std::string pass = "pass-phrase-never-logged";
   // A line from the middle of the key's Base64 body.
   const std::string bodyLine = keyPem.substr(keyPem.find('\n', 40) + 1, 40);
   const Data aor("alice@example.test");

   dir.Write("domain_key_pcscf.test.pem", keyPem);
   dir.Write("domain_cert_keyinstead.test.pem", keyPem);  // a key where a certificate belongs
   // Cut in half, the file still has its BEGIN line but no END line, so loading it goes down the
   // error path, where a message might quote the input.
   dir.Write("user_key_broken.pem", keyPem.substr(0, keyPem.size() / 2));
   {
      Security store{Data(dirPath())};
      store.preload();
      store.setUserPassPhrase(aor, Data(pass));
      store.addUserPrivateKeyPEM(aor, Data(keyPem));
      store.getUserPrivateKeyPEM(aor);
      store.getUserPrivateKeyDER(aor);
      // The failing calls matter as much as the good ones, since error messages are the likeliest
      // place for input text to be repeated. Keys are passed here where certificates belong, once
      // as PEM and once as DER.
      EXPECT_THROW(store.addDomainCertPEM("x.test", Data(keyPem)), BaseSecurity::Exception);
      EXPECT_THROW(store.addUserCertDER("y@x.test", store.getUserPrivateKeyDER(aor)), BaseSecurity::Exception);
      EXPECT_THROW(store.addDomainPrivateKeyPEM("z.test", Data(keyPem.substr(0, 200))), std::exception);
      store.generateUserCert("bob@example.test", 1, 1024);
   }
   Security again{Data(dirPath())};
   again.setUserPassPhrase(aor, Data(pass));
   EXPECT_TRUE(again.hasUserPrivateKey(aor));

   const auto entries = capture.entries();
   // Without any entries the loop below would pass and prove nothing, for example if the logger
   // were not connected.
   ASSERT_FALSE(entries.empty());
   for (const auto& e : entries)
   {
      EXPECT_EQ(std::string::npos, e.message.str().find("PRIVATE KEY")) << e.message;
      EXPECT_EQ(std::string::npos, e.message.str().find(bodyLine)) << e.message;
      EXPECT_EQ(std::string::npos, e.message.str().find(pass)) << e.message;
   }
}

// ---------------------------------------------------------------- message identity

TEST_F(SecurityTest, IdentitySignatureRoundTrip)
{
   KeyPtr key = makeRsaKey(2048);
   CertPtr cert = makeCert(key.get(), CertSpec{{"example.test"}, "DNS:example.test"});
   Security store{Data(dirPath())};
   // The store is handed duplicates, so the test's own key and certificate stay with their smart
   // pointers and can be used again below.
   store.addPrivateKeyPKEY(BaseSecurity::DomainPrivateKey, "example.test", EVP_PKEY_dup(key.get()), false);
   store.addCertX509(BaseSecurity::DomainCert, "example.test", X509_dup(cert.get()), false);

   const Data in("sip:alice@example.test|sip:bob@example.test|a84b4c76e66710|314159 INVITE|"
                 "Thu, 21 Feb 2002 13:02:03 GMT|sip:alice@pc33.example.test|");
   const Data sig = store.computeIdentity("example.test", in);
   ASSERT_FALSE(sig.empty());
   // An RSA signature is as long as the modulus: 2048 bits / 8 = 256 bytes once the Base64 is
   // decoded.
   EXPECT_EQ(256u, sig.base64decode().size());
   EXPECT_TRUE(store.checkIdentity("example.test", in, sig));
   // A certificate passed in is used in place of the store's own, so the check works for a domain
   // that the store knows nothing about.
   EXPECT_TRUE(store.checkIdentity("other.test", in, sig, cert.get()));

   Data changed = in;
   changed[0] = 'S';
   EXPECT_FALSE(store.checkIdentity("example.test", changed, sig));
   // Valid Base64, but it decodes to 3 bytes, far short of the 256 needed. A signature of the
   // wrong size is answered with false and not with an exception, and so is an empty one.
   EXPECT_FALSE(store.checkIdentity("example.test", in, "AAAA"));
   EXPECT_FALSE(store.checkIdentity("example.test", in, ""));

   // The signature is plain PKCS #1 v1.5 over SHA-1, as any RFC 4474 peer checks it.
   EVP_MD_CTX* md = EVP_MD_CTX_new();
   // Checks the signature with OpenSSL directly, without the store. An RSA key uses PKCS #1 v1.5
   // padding here by default, so none has to be set.
   ASSERT_EQ(1, EVP_DigestVerifyInit(md, nullptr, EVP_sha1(), nullptr, X509_get0_pubkey(cert.get())));
   const Data raw = sig.base64decode();
   EXPECT_EQ(1, EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                                 reinterpret_cast<const unsigned char*>(in.data()), in.size()));
   EVP_MD_CTX_free(md);
}

TEST_F(SecurityTest, IdentityNeedsAnRsaKeyInMemory)
{
   KeyPtr ec = makeEcKey();
   // Exists as a file only and is never looked up through the store. Signing does not search the
   // directory, so this domain must be reported as having no key.
   dir.Write("domain_key_disk.test.pem", pem(ec.get()));
   Security store{Data(dirPath())};
   store.addPrivateKeyPKEY(BaseSecurity::DomainPrivateKey, "ec.test", EVP_PKEY_dup(ec.get()), false);

   struct Case
   {
      const char* domain;
      const char* message;
   };
   for (const Case& c : {Case{"disk.test", "Missing private key when computing identity"},
                         Case{"ec.test", "No RSA private key when computing identity"}})
   {
      try
      {
         store.computeIdentity(c.domain, "x");
         ADD_FAILURE() << c.domain << ": no exception";
      }
      catch (const BaseSecurity::Exception& e)
      {
         EXPECT_EQ(Data(c.message), e.getMessage()) << c.domain;
      }
   }
   try
   {
      // With no certificate at hand nothing can be checked, and that is an exception, so a caller
      // can tell it from a signature that was checked and found wrong.
      store.checkIdentity("none.test", "x", "AAAA");
      ADD_FAILURE() << "no exception";
   }
   catch (const BaseSecurity::Exception& e)
   {
      EXPECT_EQ(Data("Missing public key when verifying identity"), e.getMessage());
   }
   // An EC certificate never checks an RSA identity.
   CertPtr ecCert = makeCert(ec.get(), CertSpec{{"ec.test"}, ""});
   // Here a key is present but of the wrong kind, which gives a plain false and not an exception
   // as in the case above.
   EXPECT_FALSE(store.checkIdentity("ec.test", "x", "AAAA", ecCert.get()));
}

}  // namespace
