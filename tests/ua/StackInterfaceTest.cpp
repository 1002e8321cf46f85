// The stack interface with a stand-in stack: transport arguments, the fallback receiver, and
// the certificate verdict asked of the host with a deadline.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "registration/RegistrationManager.h"
#include "resip/stack/AlarmMessage.h"
#include "resip/stack/Security.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/RequestId.h"
#include "runtime/ZelIms.h"
#include "tests/host/HarnessHost.h"
#include "tests/support/LogLevel.h"
#include "tests/support/Wait.h"
#include "tests/ua/StackSeam.h"
#include "ua/SipStackInterface.h"

namespace {

using zelhost::HarnessHost;
using zeltest::CapturingStack;
using zeltest::Journal;

// Runs the interface against a fresh CapturingStack in each test. SipStackInterface, ZelIms and
// the host are reached through static accessors, so SetUp must put back everything a test relies
// on.
class StackInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeltest::SetTestLogLevel(2);
    // Lines left by an earlier test would satisfy a Contains check, so the ring is emptied first.
    platform::logring::Clear();
    ZelIms::GetInstance();
    auto captured = std::make_unique<CapturingStack>(&journal);
    // The raw pointer has to be taken before the move, which leaves captured empty.
    stack = captured.get();
    SipStackInterface::GetInstance()->InstallStack(std::move(captured));
    // Runs after InstallStack, so that whatever Init starts finds the capturing stack in place.
    ASSERT_EQ(host.Init(), 0);
  }

  SipStackInterface* stackInterface() { return SipStackInterface::GetInstance(); }

  HarnessHost& host = HarnessHost::Instance();
  Journal journal;
  // Borrowed: the interface owns the stack. A test that installs another one must not use this
  // pointer afterwards.
  CapturingStack* stack = nullptr;
};

// CapturingStack begins with statistics true and running false, so both checks prove that a call
// was really made and not just a default read back.
TEST_F(StackInterfaceTest, StartRunsTheStackWithStatisticsOff) {
  EXPECT_TRUE(stackInterface()->IsStarted());
  EXPECT_TRUE(stack->running);
  EXPECT_FALSE(stack->statistics);
  EXPECT_NE(stack->fallbackNotify, nullptr);
  EXPECT_EQ(stackInterface()->TakeSecurity(), nullptr) << "the root's stack took the store";
}

// The capturing stack returns null for each transport, so the returned value tells nothing about
// success. The recorded specs and lastDscp are what is checked.
TEST_F(StackInterfaceTest, TransportArguments) {
  EXPECT_EQ(stackInterface()->AddTransPort(resip::UDP, 5060, resip::V4, "127.0.0.1", 46), nullptr);
  ASSERT_EQ(stack->specs.size(), 1u);
  EXPECT_EQ(stack->lastDscp, 46);
  const auto& udp = stack->specs[0];
  EXPECT_EQ(udp.type, resip::UDP);
  EXPECT_EQ(udp.port, 5060);
  EXPECT_EQ(udp.version, resip::V4);
  EXPECT_EQ(udp.localAddress, resip::Data("127.0.0.1"));
  // Only the UDP transport is expected to carry 0x10; the TLS and TCP ones below expect 0.
  EXPECT_EQ(udp.transportFlags, 0x10u);
  EXPECT_EQ(udp.stun, 0);
  EXPECT_EQ(udp.sslType, 2);
  EXPECT_TRUE(udp.tlsDomain.empty());
  EXPECT_TRUE(udp.certificateFileName.empty());
  EXPECT_EQ(udp.clientVerification, 0);
  EXPECT_FALSE(udp.useEmailAsSip);

  // The overload without an address: the fourth argument is the DSCP and localAddress stays empty.
  // Because lastDscp held 46 before, reading 0 shows that it was set again.
  stackInterface()->AddTransPort(resip::TLS, 5061, resip::V4, 0);
  ASSERT_EQ(stack->specs.size(), 2u);
  EXPECT_EQ(stack->lastDscp, 0);
  EXPECT_EQ(stack->specs[1].type, resip::TLS);
  EXPECT_TRUE(stack->specs[1].localAddress.empty());
  EXPECT_EQ(stack->specs[1].transportFlags, 0u);

  stackInterface()->AddTransPort(resip::TCP, 5060, resip::V6, "::1", 10);
  EXPECT_EQ(stack->specs[2].transportFlags, 0u);

  // What the stack throws for an address of the wrong version ends as null here.
  stack->throwOnAdd = true;
  // The capturing stack throws resip::BaseException after it has recorded the spec. The exception
  // must end inside AddTransPort, or this line would fail the test.
  EXPECT_EQ(stackInterface()->AddTransPort(resip::UDP, 5060, resip::V4, "::1", 46), nullptr);
  EXPECT_EQ(stackInterface()->RemoveTransPort(nullptr), 0);
}

// Counts its own destruction.
class CountedMessage : public resip::AlarmMessage {
 public:
  // The counter is atomic because the message is deleted on the receiver's thread while the test
  // polls the value. It is borrowed and must outlive the message.
  explicit CountedMessage(std::atomic<int>* deleted) : resip::AlarmMessage(1, "fallback"), mDeleted(deleted) {}
  ~CountedMessage() override { ++*mDeleted; }

 private:
  std::atomic<int>* mDeleted;
};

// PutIntoFallback queues the message and calls the handler that the interface registered. The
// receiver then fetches it with receive(), which hands over ownership, so it also has to delete
// it.
TEST_F(StackInterfaceTest, FallbackQueueIsDrainedOnTheReceiversThread) {
  std::atomic<int> deleted{0};
  stack->PutIntoFallback(std::make_unique<CountedMessage>(&deleted));
  EXPECT_TRUE(platform::logring::WaitForLine("OnReceive: Shouldn't be here", zeltest::kDefaultDeadline));
  // The log line does not prove that the deletion has happened yet, so this waits. It also keeps
  // the local counter alive until the destructor has used it.
  EXPECT_TRUE(zeltest::WaitUntil([&] { return deleted.load() == 1; }));
  EXPECT_EQ(stack->receive(), nullptr);
}

// With a null stack installed, Send must return after logging the method name, and AddTransPort
// must give null instead of reaching for a stack.
TEST_F(StackInterfaceTest, WithoutAStackSendsAreDroppedWithALine) {
  stackInterface()->InstallStack(nullptr);
  std::unique_ptr<resip::SipMessage> msg(resip::SipMessage::make(
      "OPTIONS sip:bob@ims.example.com SIP/2.0\r\nCall-ID: x@y\r\nCSeq: 1 OPTIONS\r\n"
      "Content-Length: 0\r\n\r\n"));
  ASSERT_TRUE(msg);
  stackInterface()->Send(*msg, nullptr);
  EXPECT_TRUE(platform::logring::Contains("no SIP stack, OPTIONS dropped"));
  EXPECT_EQ(stackInterface()->AddTransPort(resip::UDP, 5060, resip::V4, 0), nullptr);
}

// ---- certificates ----

struct Cert {
  EVP_PKEY* key = nullptr;
  X509* x509 = nullptr;
  // Frees its own references only: X509_set_pubkey takes another one on the key, so both calls are
  // needed. Both accept null. Copying a Cert would free the same objects twice, so it is passed by
  // reference or pointer.
  ~Cert() {
    X509_free(x509);
    EVP_PKEY_free(key);
  }
  // The first i2d_X509 call, with null, only returns the length. The second writes and moves p
  // past the end, which is why p is a separate variable.
  std::string Der() const {
    int length = i2d_X509(x509, nullptr);
    std::string out(static_cast<size_t>(length), '\0');
    auto* p = reinterpret_cast<unsigned char*>(&out[0]);
    i2d_X509(x509, &p);
    return out;
  }
};

// A null issuer makes a self-signed certificate: its own name as issuer and its own key for the
// signature.
void MakeCert(Cert& cert, const char* commonName, const Cert* issuer, bool ca) {
  // Counts up so that no two certificates share a serial number.
  static long serial = 1;
  cert.key = EVP_EC_gen("P-256");
  cert.x509 = X509_new();
  // The field counts from zero, so 2 means X.509 v3, the version that permits extensions.
  X509_set_version(cert.x509, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.x509), serial++);
  // Valid from a minute ago until an hour from now, so dates are never why the chain is refused.
  X509_gmtime_adj(X509_getm_notBefore(cert.x509), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.x509), 3600);
  X509_set_pubkey(cert.x509, cert.key);
  X509_NAME* name = X509_get_subject_name(cert.x509);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(cert.x509, issuer ? X509_get_subject_name(issuer->x509) : name);
  if (ca) {
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, issuer ? issuer->x509 : cert.x509, cert.x509, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, NID_basic_constraints, "critical,CA:TRUE");
    X509_add_ext(cert.x509, ext, -1);
    // X509_add_ext stores a copy, so the original is freed here.
    X509_EXTENSION_free(ext);
  }
  // Must come last, because the signature covers the names, dates, key and extension set above.
  X509_sign(cert.x509, issuer ? issuer->key : cert.key, EVP_sha256());
}

// Root, intermediate and leaf, none trusted: the library refuses the chain by itself.
class CertChainTest : public StackInterfaceTest {
 protected:
  // Issuers come first, since MakeCert reads the issuer's name and key.
  void SetUp() override {
    StackInterfaceTest::SetUp();
    MakeCert(root, "Zel Test Root", nullptr, true);
    MakeCert(intermediate, "Zel Test Intermediate", &root, true);
    MakeCert(leaf, "pcscf.ims.example.com", &intermediate, false);
  }

  // Runs the library's verification with the system's callback; its result.
  int Verify() {
    // The store holds no trusted certificate, so the library fails the chain and calls the
    // callback with that failure.
    X509_STORE* store = X509_STORE_new();
    X509_STORE_set_verify_cb(store, cert_verify_callback);
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    sk_X509_push(untrusted, intermediate.x509);
    // With the root among the untrusted ones the library can build all three levels, so the
    // callback sees the whole chain.
    sk_X509_push(untrusted, root.x509);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, leaf.x509, untrusted);
    int result = X509_verify_cert(ctx);
    X509_STORE_CTX_free(ctx);
    // Frees the list only; the certificates still belong to the Cert members.
    sk_X509_free(untrusted);
    X509_STORE_free(store);
    return result;
  }

  Cert root, intermediate, leaf;
};

TEST_F(CertChainTest, RefusedChainReachesTheRegistrationSideAsDerBlobsAndTheVerdictDecides) {
  std::vector<std::vector<std::string>> asked;
  // Captured by reference, so the second Verify below gets the changed verdict from the same
  // source.
  int verdict = 1;
  stackInterface()->SetCertVerdictSource([&](std::unique_ptr<X509CertChainData> chain) {
    std::vector<std::string> blobs;
    // Copied with its size, because DER may hold zero bytes and the chain is destroyed when the
    // lambda returns.
    for (auto& der : chain->GetValue()) blobs.emplace_back(der->data(), der->size());
    asked.push_back(blobs);
    return verdict;
  });
  EXPECT_EQ(Verify(), 1) << "the host's acceptance overrides the library's failure";
  // After an acceptance the library goes on and may report another error, so the number of
  // questions is left open. A rejection stops it at once, hence exactly one below.
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0], (std::vector<std::string>{leaf.Der(), intermediate.Der(), root.Der()}));
  EXPECT_TRUE(platform::logring::Contains("cert_verify_callback(): numcerts: 3"));

  asked.clear();
  verdict = 0;
  EXPECT_NE(Verify(), 1);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(platform::logring::Contains("cert_verify_callback(): fw verify failed!"));
}

// The verdict is asked from inside the TLS library: a source that throws (out of memory)
// rejects the chain there, and nothing unwinds through the library.
TEST_F(CertChainTest, VerdictSourceThatThrowsRejectsTheChain) {
  stackInterface()->SetCertVerdictSource(
      [](std::unique_ptr<X509CertChainData>) -> int { throw std::bad_alloc(); });
  // Starts at 1, so an exception leaving Verify would also fail the check for a rejection.
  int result = 1;
  EXPECT_NO_THROW(result = Verify());
  EXPECT_NE(result, 1);
  EXPECT_TRUE(platform::logring::Contains("cert_verify_callback(): chain rejected: std::bad_alloc"));
}

TEST_F(CertChainTest, ChainTheLibraryAcceptsNeverReachesTheHost) {
  int asked = 0;
  stackInterface()->SetCertVerdictSource([&](std::unique_ptr<X509CertChainData>) { return ++asked, 1; });
  // The first argument says that the library is content. The null context shows that it is not
  // needed in that case.
  EXPECT_EQ(cert_verify_callback(1, nullptr), 1);
  EXPECT_EQ(asked, 0);
}

TEST_F(CertChainTest, HostThatNeverAnswersRejectsAfterTheDeadline) {
  // The root's verdict source: the registration manager, which asks the host.
  RegistrationManager* registration = ZelIms::GetInstance()->GetRegistrationManager();
  // Verify blocks this thread until the deadline, so the timeout is kept short.
  registration->SetX509VerdictTimeout(std::chrono::milliseconds(200));
  EXPECT_NE(Verify(), 1);
  EXPECT_TRUE(platform::logring::Contains("no verdict in 200 ms, chain rejected"));
}

TEST_F(CertChainTest, VerdictArrivingWhileTheStackWaitsIsTaken) {
  RegistrationManager* registration = ZelIms::GetInstance()->GetRegistrationManager();
  registration->SetX509VerdictTimeout(std::chrono::milliseconds(10000));
  // Verify blocks until a verdict arrives, so it needs its own thread while this one plays the
  // host.
  auto verification = std::async(std::launch::async, [this] { return Verify(); });
  // The chain reaches the host as notification 20006; the host's verdict decides it.
  ASSERT_TRUE(host.WaitNotify(RegistrationManager::IMS_NOTIFY_X509_CERT_VERITY_REQUEST).has_value());
  // Sent only after the notification, when a question is surely open. The number 41 ties the
  // response awaited below to this request.
  host.Send(41, new PrimitiveData<bool>(RequestId::REQUEST_X509_CERT_VERIFY_RESULT, true));
  ASSERT_EQ(verification.wait_for(zeltest::kDefaultDeadline), std::future_status::ready);
  EXPECT_EQ(verification.get(), 1);
  EXPECT_TRUE(host.WaitResponse(41).has_value());
}

}  // namespace
