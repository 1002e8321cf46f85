#pragma once
// A stack whose TLS transports carry a certificate of the test PKI, and the TLS client of a
// peer that trusts only that PKI's CA.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/resip/stack/TransportTestUtil.h"
#include "TestCertificates.h"
#include "resip/stack/Security.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/Transport.h"
#include "tests/resip/stack/StackTestUtil.h"
#include "tests/support/TempDir.h"

namespace siptest
{

// The name the stack's certificate is for.
inline const char* const kCertifiedDomain = "pcscf.test";

inline const testcerts::TestPki& certifiedPki()
{
   static const testcerts::TestPki p;
   return p;
}

// The stack with a leaf for kCertifiedDomain and the CA in its files; once started, it runs on
// its own thread with tu as its one transaction user.
class CertifiedStack
{
protected:
   explicit CertifiedStack(const char* user) : tu(user) {}

   void makeStack()
   {
      const auto leaf = certifiedPki().leaf(kCertifiedDomain);
      mChain = mDir.Write("files/chain.pem", testcerts::pem(leaf.cert.get()) +
                                                testcerts::pem(certifiedPki().ca.get()));
      mKey = mDir.Write("files/key.pem", testcerts::pem(leaf.key.get()));
      std::filesystem::create_directories(mDir.path() + "/store");
      stack = std::make_unique<resip::SipStack>(
         new resip::Security(resip::Data(mDir.path() + "/store")));
      stack->statisticsManagerEnabled() = false;
   }
   // A transport of the type on a free loopback port, with the stack's certificate.
   resip::Transport* add(resip::TransportType type)
   {
      return stack->addTransport(type, transporttest::ownPort(), resip::V4,
                                 resip::StunDisabled, "127.0.0.1", kCertifiedDomain, resip::Data::Empty(),
                                 resip::SecurityTypes::SSLv23, 0, resip::Data(mChain),
                                 resip::Data(mKey));
   }
   void start() { run = std::make_unique<StackRun>(*stack, tu); }
   void stop()
   {
      run.reset();
      stack.reset();
   }

   zeltest::TempDir mDir;
   std::string mChain;
   std::string mKey;
   QueueUser tu;
   std::unique_ptr<resip::SipStack> stack;
   std::unique_ptr<StackRun> run;
};

// The TLS session of a client over the connected socket, trusting only the test CA and
// checking the stack's name; null, with the errors cleared, when the handshake or the check
// fails. The context made for it is left in ctx for the caller to free.
inline SSL* certifiedTlsClient(int fd, SSL_CTX*& ctx)
{
   ctx = SSL_CTX_new(TLS_client_method());
   X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), certifiedPki().ca.get());
   SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
   SSL* ssl = SSL_new(ctx);
   SSL_set_tlsext_host_name(ssl, kCertifiedDomain);
   SSL_set1_host(ssl, kCertifiedDomain);
   SSL_set_fd(ssl, fd);
   if (SSL_connect(ssl) == 1 && SSL_get_verify_result(ssl) == X509_V_OK)
   {
      return ssl;
   }
   ERR_clear_error();
   SSL_free(ssl);
   return nullptr;
}

}  // namespace siptest
