/*
 * Checks SslContext from creation to failure: its settings, the self-signed certificate it makes,
 * the fingerprint, and what is left when a step fails. Most tests make their own context, call
 * CreateCertificate, and read the result back through OpenSSL; the last one writes the certificate
 * to a file and lets the openssl command read it. Many checks look for a line in the log ring, so
 * the fixture raises the log level and the ring is cleared before the step under test. The random
 * file is shared by the whole process, so the test that changes it must put it back.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "platform/android/log.h"
#include "runtime/Log.h"
#include "tests/support/LogLevel.h"
#include "tests/support/TempDir.h"
#include "ua/SslContext.h"

namespace {

// Gives OpenSSL's one-line form, such as "/CN=name"; a name longer than the buffer is cut.
std::string NameText(X509_NAME* name) {
  char buf[256];
  X509_NAME_oneline(name, buf, sizeof(buf));
  return buf;
}

// Every subjectAltName entry as "IP:<text>" or "DNS:<text>" etc.
std::vector<std::string> AltNames(X509* cert) {
  std::vector<std::string> out;
  auto* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  // A certificate without the extension gives an empty list, so the comparison fails cleanly
  // instead of reading null.
  if (!names) return out;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    GENERAL_NAME* n = sk_GENERAL_NAME_value(names, i);
    if (n->type == GEN_IPADD) {
      // The length tells the family: 4 bytes for IPv4 and 16 for IPv6. Any other length keeps the
      // "?", so 5 bytes would read "IP:?/5".
      const int len = ASN1_STRING_length(n->d.iPAddress);
      char text[INET6_ADDRSTRLEN] = "?";
      if (len == 4 || len == 16)
        inet_ntop(len == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(n->d.iPAddress), text,
                  sizeof(text));
      out.push_back(std::string("IP:") + text + "/" + std::to_string(len));
    } else {
      out.push_back("other:" + std::to_string(n->type));
    }
  }
  // The names were decoded into a fresh structure that belongs to the caller.
  GENERAL_NAMES_free(names);
  return out;
}

long SecondsFromNow(const ASN1_TIME* t) {
  // A null start time means now. Days and seconds carry the same sign, so a time one day ago gives
  // -1 and 0, hence -86400.
  int days = 0, secs = 0;
  ASN1_TIME_diff(&days, &secs, nullptr, t);
  return days * 86400L + secs;
}

// Log lines are part of what the tests check, so the level is raised for each test and restored
// afterwards.
class SslContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mOldLevel = CurrentLogLevel();
    zeltest::SetTestLogLevel(4);
    platform::logring::Clear();
  }
  void TearDown() override { zeltest::SetTestLogLevel(mOldLevel); }
  int mOldLevel = 0;
};

TEST_F(SslContextTest, SelfSignedCertificateFields) {
  SslContext ctx;
  ASSERT_NE(ctx.GetSslCtx(), nullptr);
  EXPECT_TRUE(platform::logring::Contains("Initialize open ssl"));
  EXPECT_EQ(ctx.GetFingerPrint(), "");  // no certificate yet

  struct Case {
    const char* address;
    const char* alt;
  };
  // One address per family, both on the same context, so the second round also replaces a
  // certificate already in use.
  const Case cases[] = {{"10.20.30.40", "IP:10.20.30.40/4"},
                        {"2001:db8::7", "IP:2001:db8::7/16"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    ASSERT_EQ(ctx.CreateCertificate("Quelmar RCS Client", c.address), 0);
    X509* cert = ctx.GetCertificate();
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(NameText(X509_get_subject_name(cert)), "/CN=Quelmar RCS Client");
    EXPECT_EQ(NameText(X509_get_issuer_name(cert)), "/CN=Quelmar RCS Client");
    // The version field counts from zero, so 2 means X.509 v3, which extensions need.
    EXPECT_EQ(X509_get_version(cert), 2);
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(cert)), 1);
    EXPECT_EQ(AltNames(cert), std::vector<std::string>{c.alt});

    // Valid from one day back to 30 days ahead: 30 times 86400 is 2592000. The 120 seconds leave
    // room for key generation and a slow machine.
    EXPECT_NEAR(SecondsFromNow(X509_get0_notBefore(cert)), -86400, 120);
    EXPECT_NEAR(SecondsFromNow(X509_get0_notAfter(cert)), 2592000, 120);

    // A fresh RSA key with exponent 65537 that signs its own certificate.
    EVP_PKEY* pub = X509_get0_pubkey(cert);
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(pub), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(pub), SslContext::KEY_BITS);
    BIGNUM* e = nullptr;
    // With e null, the call allocates the number, and the test has to free it.
    ASSERT_EQ(EVP_PKEY_get_bn_param(pub, "e", &e), 1);
    EXPECT_EQ(BN_get_word(e), 65537u);
    BN_free(e);
    EXPECT_EQ(X509_verify(cert, pub), 1);
    EXPECT_EQ(X509_check_ip_asc(cert, c.address, 0), 1);

    // The context carries this certificate and its matching key.
    EXPECT_EQ(SSL_CTX_get0_certificate(ctx.GetSslCtx()), cert);
    EXPECT_EQ(SSL_CTX_check_private_key(ctx.GetSslCtx()), 1);
  }
}

TEST_F(SslContextTest, ContextSettings) {
  SslContext ctx;
  SSL_CTX* c = ctx.GetSslCtx();
  ASSERT_NE(c, nullptr);
  // Masks the two bits of interest, since OpenSSL may have other mode bits on by default.
  EXPECT_EQ(SSL_CTX_get_mode(c) & 3, 3);
  EXPECT_EQ(SSL_CTX_get_verify_depth(c), 10);
  EXPECT_EQ(SSL_CTX_get_verify_mode(c), SSL_VERIFY_PEER);
  ASSERT_NE(SSL_CTX_get_verify_callback(c), nullptr);
  // Called with a failed pre-check and a null store context, so the callback must answer 1 without
  // touching its second argument.
  EXPECT_EQ(SSL_CTX_get_verify_callback(c)(0, nullptr), 1);  // peers checked by fingerprint

  platform::logring::Clear();
  // A second call succeeds but keeps the same context, so pointers handed out earlier stay valid.
  EXPECT_EQ(ctx.Initialize(), 0);
  EXPECT_EQ(ctx.GetSslCtx(), c);
  EXPECT_TRUE(platform::logring::Contains("Already initialized."));
}

TEST_F(SslContextTest, FingerPrintAndReplacement) {
  SslContext ctx;
  ASSERT_EQ(ctx.CreateCertificate("Quelmar RCS Client", "192.0.2.1"), 0);
  const std::string first = ctx.GetFingerPrint();
  // SHA-1 gives 20 bytes: 19 pairs followed by a colon and one without, in upper case.
  EXPECT_TRUE(std::regex_match(first, std::regex("([0-9A-F]{2}:){19}[0-9A-F]{2}"))) << first;

  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  ASSERT_EQ(X509_digest(ctx.GetCertificate(), EVP_sha1(), md, &n), 1);
  // Room for two digits, the colon and the terminating zero.
  char head[4];
  std::snprintf(head, sizeof(head), "%02X:", md[0]);
  EXPECT_EQ(first.substr(0, 3), head);

  platform::logring::Clear();
  ASSERT_EQ(ctx.CreateCertificate("Quelmar RCS Client", "192.0.2.1"), 0);
  EXPECT_TRUE(platform::logring::Contains("Free old private key"));
  // Name and address are the same as before, so the difference comes from the fresh key and
  // signature.
  EXPECT_NE(ctx.GetFingerPrint(), first);
  EXPECT_EQ(SSL_CTX_check_private_key(ctx.GetSslCtx()), 1);
}

TEST_F(SslContextTest, FailedCreationLeavesNoCertificateAnywhere) {
  struct Case {
    const char* address;
    bool hadOne;  // a good certificate came first
  };
  // Each address must be a single plain IP literal. A list after a comma, an empty text, a host
  // name, an octet of 256 and a zone suffix all fail. The last two rows repeat a failure with a
  // good certificate already in place.
  const Case cases[] = {{"10.0.0.1,DNS:evil.example", false}, {"10.0.0.1, IP:10.9.9.9", false},
                        {"", false}, {"host.example", false}, {"10.0.0.256", false},
                        {"fe80::1%wlan0", false}, {"10.0.0.1,DNS:evil.example", true},
                        {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + (c.hadOne ? " after a good one" : ""));
    SslContext ctx;
    if (c.hadOne) {
      ASSERT_EQ(ctx.CreateCertificate("Quelmar RCS Client", "192.0.2.1"), 0);
    }
    // Cleared after the good creation, so the failure line found below belongs to the failing
    // call.
    platform::logring::Clear();
    EXPECT_EQ(ctx.CreateCertificate("Quelmar RCS Client", c.address), -1);
    EXPECT_TRUE(platform::logring::Contains("subjectAltName failed"));
    EXPECT_EQ(ctx.GetCertificate(), nullptr);
    EXPECT_EQ(ctx.GetFingerPrint(), "");
    // Nor does the context go on offering the certificate before it.
    ASSERT_NE(ctx.GetSslCtx(), nullptr);
    EXPECT_EQ(SSL_CTX_get0_certificate(ctx.GetSslCtx()), nullptr);
    EXPECT_EQ(SSL_CTX_get0_privatekey(ctx.GetSslCtx()), nullptr);
    // Dropping the certificate must not lose the context's other settings.
    EXPECT_EQ(SSL_CTX_get_verify_mode(ctx.GetSslCtx()), SSL_VERIFY_PEER);
    if (!c.hadOne) continue;
    // A later creation works again.
    ASSERT_EQ(ctx.CreateCertificate("Quelmar RCS Client", "192.0.2.2"), 0);
    EXPECT_EQ(SSL_CTX_get0_certificate(ctx.GetSslCtx()), ctx.GetCertificate());
    EXPECT_EQ(SSL_CTX_check_private_key(ctx.GetSslCtx()), 1);
  }
}

TEST_F(SslContextTest, UnseededRandomGeneratorMakesNoContextNorCertificate) {
  zeltest::TempDir dir;
  const std::string shortFile = dir.Write("short", std::string(100, 'x'));
  const std::string missing = dir.path() + "/missing";
  // Three ways to get too little seed: a file that gives no bytes, one with only 100, and one that
  // can't be opened.
  for (const std::string& file : {std::string("/dev/null"), shortFile, missing}) {
    SCOPED_TRACE(file);
    // Has to come before the context is made, because the constructor already tries to read the
    // seed.
    SslContext::SetRandomFileForTest(file.c_str());
    platform::logring::Clear();
    SslContext ctx;
    EXPECT_TRUE(platform::logring::Contains("Potentially insecure TLS - seed was not initiated correctly"));
    EXPECT_EQ(ctx.GetSslCtx(), nullptr);
    EXPECT_EQ(ctx.CreateCertificate("Quelmar RCS Client", "192.0.2.1"), -1);
    EXPECT_EQ(ctx.GetCertificate(), nullptr);
    EXPECT_EQ(ctx.GetFingerPrint(), "");
    // Creation must stop before it gets to key generation, not fail inside it.
    EXPECT_FALSE(platform::logring::Contains("RSA_generate_key_ex failed"));
    // Goes back to the default source. It also drops the pointer into file, which lives only for
    // this round.
    SslContext::SetRandomFileForTest(nullptr);
    EXPECT_EQ(ctx.Initialize(), 0) << "a readable random file makes the context after all";
    EXPECT_EQ(ctx.CreateCertificate("Quelmar RCS Client", "192.0.2.1"), 0);
  }
}

TEST_F(SslContextTest, PrivateKeyNeverLogged) {
  SslContext ctx;
  ASSERT_EQ(ctx.CreateCertificate("Quelmar RCS Client", "192.0.2.1"), 0);
  // The second creation takes the path that frees the old key, so its log lines are searched too.
  ASSERT_EQ(ctx.CreateCertificate("Quelmar RCS Client", "192.0.2.1"), 0);
  // Neither a PEM body nor the private exponent shows in any log line.
  BIGNUM* d = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(SSL_CTX_get0_privatekey(ctx.GetSslCtx()), "d", &d), 1);
  char* hex = BN_bn2hex(d);
  // 24 hex digits are 12 bytes of the exponent, too long to turn up in a line by chance.
  const std::string part = std::string(hex).substr(0, 24);
  OPENSSL_free(hex);
  BN_clear_free(d);
  // With an empty ring the loop below would pass without checking anything.
  ASSERT_FALSE(platform::logring::Snapshot().empty());
  for (const auto& line : platform::logring::Snapshot()) {
    EXPECT_EQ(line.text.find("PRIVATE KEY"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find(part), std::string::npos) << line.text;
  }
}


// What `openssl x509` reads back from the certificate, as the peer's TLS library would.
class SslContextReadBack : public SslContextTest {
 protected:
  // Collects standard output only; a caller that needs the error text adds 2>&1 to the command. A
  // failed start gives an empty string, and the exit status isn't reported.
  static std::string Run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
  }
  static bool HaveOpenssl() { return std::system("openssl version >/dev/null 2>&1") == 0; }

  // The value after "key=" on its own line of the output, empty when absent.
  static std::string Field(const std::string& text, const std::string& key) {
    // The key goes into the expression as it is, so a caller may pass a pattern. Its groups must
    // be non-capturing, as in "(?:SHA1|sha1)", because the value is read from group 2.
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("(^|\n)\\s*" + key + "\\s*=\\s*([^\n]*)")))
      return "";
    return m[2].str();
  }

  // openssl's date form, "Jan  2 03:04:05 2026 GMT", as seconds since the epoch.
  static long long Epoch(const std::string& date) {
    // The text is in GMT, so timegm is used and not the local-time conversion. Text that doesn't
    // parse gives -1, which fails the range checks.
    std::tm tm{};
    if (!strptime(date.c_str(), "%b %d %H:%M:%S %Y GMT", &tm)) return -1;
    return static_cast<long long>(timegm(&tm));
  }

  zeltest::TempDir mDir;
};

TEST_F(SslContextReadBack, OpensslReadsSubjectAltNameValidityAndFingerprint) {
  if (!HaveOpenssl()) GTEST_SKIP() << "openssl not installed";
  struct Case {
    const char* address;
    const char* altName;  // as openssl prints it
  };
  const Case cases[] = {{"10.20.30.40", "IP Address:10.20.30.40"},
                        {"2001:db8::7", "IP Address:2001:DB8:0:0:0:0:0:7"}};
  SslContext ctx;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // The certificate's times are set somewhere between before and after, so each limit is checked
    // from one side. If creation runs from 1000 to 1002, notAfter must lie between 2593000 and
    // 2593002, with no guessed tolerance.
    const long long before = static_cast<long long>(std::time(nullptr));
    ASSERT_EQ(ctx.CreateCertificate("Quelmar RCS Client", c.address), 0);
    const long long after = static_cast<long long>(std::time(nullptr));
    const std::string pem = mDir.path() + "/cert.pem";
    {
      // Closed before the command runs, so that openssl finds the whole PEM text on disk.
      FILE* f = std::fopen(pem.c_str(), "w");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(PEM_write_X509(f, ctx.GetCertificate()), 1);
      std::fclose(f);
    }
    const std::string out = Run("openssl x509 -in " + pem +
                                " -noout -subject -issuer -serial -dates -fingerprint -sha1 -text");
    EXPECT_EQ(Field(out, "subject"), "CN = Quelmar RCS Client") << out;
    EXPECT_EQ(Field(out, "issuer"), "CN = Quelmar RCS Client");
    EXPECT_EQ(Field(out, "serial"), "01");
    // The fingerprint openssl computes is the one SDP announces.
    EXPECT_EQ(Field(out, "(?:SHA1|sha1) Fingerprint"), ctx.GetFingerPrint());
    EXPECT_NE(out.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos);
    EXPECT_NE(out.find("Public-Key: (2048 bit)"), std::string::npos);
    EXPECT_NE(out.find("Exponent: 65537"), std::string::npos);
    std::smatch m;
    // openssl prints the heading on one line and the names on the next. The whole line is
    // captured, so an extra name would make the comparison fail.
    ASSERT_TRUE(std::regex_search(out, m, std::regex("Subject Alternative Name:\\s*\n\\s*([^\n]*)")));
    EXPECT_EQ(m[1].str(), c.altName);
    const long long notBefore = Epoch(Field(out, "notBefore"));
    const long long notAfter = Epoch(Field(out, "notAfter"));
    EXPECT_GE(notBefore, before - 86400);
    EXPECT_LE(notBefore, after - 86400);
    EXPECT_GE(notAfter, before + 2592000);
    EXPECT_LE(notAfter, after + 2592000);
    // Self-signed: it verifies against itself.
    EXPECT_NE(Run("openssl verify -CAfile " + pem + " " + pem + " 2>&1").find(": OK"),
              std::string::npos);
  }
}

}  // namespace
