// Identity header signing and checking over whole SIP requests.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "SipTestUtil.h"
#include "TestCertificates.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Security.h"
#include "resip/stack/SecurityAttributes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/CaptureLogger.h"
#include "rutil/Log.h"
#include "tests/support/TempDir.h"

using namespace resip;
using namespace testcerts;

namespace
{

// Content-Length matches the five bytes of "hello", so edits to the body must keep its length. The
// host in From, atlanta.test, is the domain whose key signs the request.
const std::string kInvite = "INVITE sip:bob@biloxi.test SIP/2.0\r\n"
                            "Via: SIP/2.0/TLS pc33.atlanta.test;branch=z9hG4bKnashds8\r\n"
                            "To: Bob <sip:bob@biloxi.test>\r\n"
                            "From: Alice <sip:alice@atlanta.test>;tag=1928301774\r\n"
                            "Call-ID: a84b4c76e66710\r\n"
                            "CSeq: 314159 INVITE\r\n"
                            "Max-Forwards: 70\r\n"
                            "Date: Thu, 21 Feb 2002 13:02:03 GMT\r\n"
                            "Contact: <sip:alice@pc33.atlanta.test>\r\n"
                            "Content-Type: text/plain\r\n"
                            "Content-Length: 5\r\n\r\n"
                            "hello";

// Sets up two separate parties around one key pair: the signer is given the private key, the
// verifier the matching certificate, both filed under atlanta.test.
class MessageIdentityTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      // Sends log output down to Debug level into mCapture, where tests can search it for the
      // reason a check failed.
      Log::initialize(Log::OnlyExternal, Log::Debug, "test", nullptr, &mCapture);
      mKey = makeRsaKey(2048);
      mCert = makeCert(mKey.get(), CertSpec{{"atlanta.test"}, "DNS:atlanta.test"});
      mSigner = std::make_unique<Security>(Data(mDir.path() + "/signer"));
      // Hands over a duplicate, so the key held by mKey stays independent of the one given to the
      // signer.
      mSigner->addPrivateKeyPKEY(BaseSecurity::DomainPrivateKey, "atlanta.test",
                                 EVP_PKEY_dup(mKey.get()), false);
      // Has its own directory, so signer and verifier share no files.
      mVerifier = std::make_unique<Security>(Data(mDir.path() + "/verifier"));
      mVerifier->addCertX509(BaseSecurity::DomainCert, "atlanta.test", X509_dup(mCert.get()),
                             false);
   }
   // Needed because mCapture dies with the fixture; the global log would otherwise keep a pointer
   // to it.
   void TearDown() override { Log::initialize(Log::Cerr, Log::Err, "test"); }

   // The request as signed by the sender and then carried over the wire.
   std::string signedWire(const std::string& wire = kInvite)
   {
      std::unique_ptr<SipMessage> msg = siptest::parse(wire);
      // The From host selects the signing key, so it must match the name used in SetUp. The
      // signature covers the canonical string, not the raw message.
      const Data sig = mSigner->computeIdentity(msg->header(h_From).uri().host(),
                                                msg->getCanonicalIdentityString());
      // EXPECT rather than ASSERT, which can't be used in a function that returns a value.
      EXPECT_FALSE(sig.empty());
      msg->header(h_Identity).value() = sig;
      return siptest::encoded(*msg);
   }

   // Falls back to a shared empty object, so a message without attributes gives a failed
   // comparison instead of a null dereference. Otherwise the reference is tied to the message's
   // lifetime.
   static const SecurityAttributes& attributes(const SipMessage& msg)
   {
      static const SecurityAttributes none;
      return msg.getSecurityAttributes() ? *msg.getSecurityAttributes() : none;
   }

   // Declared first and so destroyed last, after the Security objects that were given paths inside
   // it.
   zeltest::TempDir mDir;
   CaptureLogger mCapture;
   KeyPtr mKey;
   CertPtr mCert;
   std::unique_ptr<Security> mSigner;
   std::unique_ptr<Security> mVerifier;
};

TEST_F(MessageIdentityTest, SignedRequestChecksOutAfterTheWire)
{
   std::unique_ptr<SipMessage> received = siptest::parse(signedWire());
   mVerifier->checkAndSetIdentity(*received);
   ASSERT_NE(nullptr, received->getSecurityAttributes());
   EXPECT_EQ(SecurityAttributes::Identity, attributes(*received).getIdentityStrength());
   // The recorded identity is user and host from the From header, without the "sip:" scheme.
   EXPECT_EQ(Data("alice@atlanta.test"), attributes(*received).getIdentity());

   // The certificate handed in by the caller is used instead of the stored one.
   Security empty(Data(mDir.path() + "/empty"));
   // Parses a fresh message, as the first already carries a result.
   std::unique_ptr<SipMessage> again = siptest::parse(signedWire());
   empty.checkAndSetIdentity(*again, Data(der(mCert.get())));
   EXPECT_EQ(SecurityAttributes::Identity, attributes(*again).getIdentityStrength());
}

TEST_F(MessageIdentityTest, FailedChecksRecordAFailedIdentity)
{
   // All cases end in the same recorded strength, so logLine is what tells one cause of failure
   // from another.
   struct Case
   {
      const char* label;
      // Edits the encoded text after signing, as a change on the way would.
      std::function<void(std::string&)> mangle;
      std::string certDer;
      const char* logLine;
   };
   // Same domain name but a different key, so the signature is the part that can't match.
   KeyPtr otherKey = makeRsaKey(2048);
   CertPtr otherCert = makeCert(otherKey.get(), CertSpec{{"atlanta.test"}, "DNS:atlanta.test"});
   const Case cases[] = {
      {"body changed", [](std::string& w) { w.replace(w.rfind("hello"), 5, "HELLO"); }, "",
       "rsa verify result is 0"},
      {"Call-ID changed", [](std::string& w) { w.replace(w.find("a84b4c"), 6, "b84b4c"); }, "",
       "rsa verify result is 0"},
      {"another key's certificate", [](std::string&) {}, der(otherCert.get()),
       "rsa verify result is 0"},
      {"DER that is no certificate", [](std::string&) {}, "not a certificate",
       "Could not read DER certificate from "},
      {"no Identity header",
       [](std::string& w) {
          // Cuts the whole header line with its line break. With the name at 100 and the break at
          // 150, it erases 150 + 2 - 100 = 52 characters.
          const size_t a = w.find("Identity:");
          w.erase(a, w.find("\r\n", a) + 2 - a);
       },
       "", "Caught exception: "},
      {"no certificate for the domain",
       [](std::string& w) { w.replace(w.find("alice@atlanta.test"), 18, "alice@nowhere.test"); },
       "", "Caught exception: "},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.label);
      // Without this, a log line left by an earlier case could satisfy the search below.
      mCapture.clear();
      std::string wire = signedWire();
      c.mangle(wire);
      std::unique_ptr<SipMessage> received = siptest::parse(wire);
      mVerifier->checkAndSetIdentity(*received, Data(c.certDer));
      ASSERT_NE(nullptr, received->getSecurityAttributes());
      EXPECT_EQ(SecurityAttributes::IdentityFailed, attributes(*received).getIdentityStrength());
      // A failed check still records an identity, so callers must look at the strength before
      // relying on the name.
      EXPECT_FALSE(attributes(*received).getIdentity().empty());
      EXPECT_TRUE(mCapture.contains(c.logLine)) << c.logLine;
   }
}

}  // namespace
