// Requests from an address that is no user agent's P-CSCF, over the real stack on loopback:
// the managers drop them unanswered, as they always have, and now their transactions end
// at once (the call manager's INVITE, the OPTIONS and the MESSAGE alike), their
// retransmissions make none, and the P-CSCF the user agent has is given room in the stack's
// server budget.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/android/localsocket.h"
#include "resip/stack/Security.h"
#include "resip/stack/Transport.h"
#include "runtime/ZelIms.h"
#include "tests/host/HarnessHost.h"
#include "tests/resip/stack/TransportTestUtil.h"
#include "tests/support/LogLevel.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/RealStack.h"
#include "tests/support/SchedulerJobs.h"
#include "tests/support/Wait.h"
#include "tests/ua/ProfileRecord.h"
#include "ua/ImsUserProfile.h"
#include "ua/ResipStackBackend.h"
#include "ua/SipStackInterface.h"
#include "ua/UserAgentManager.h"

namespace {

constexpr std::chrono::milliseconds kArrives{30000};

std::string Request(const std::string& method, const std::string& branch,
                    const resip::Tuple& from, int devicePort) {
  const std::string body =
      method == "INVITE" ? "v=0\r\no=peer 1 1 IN IP4 127.0.0.9\r\ns=-\r\nc=IN IP4 127.0.0.9\r\n"
                           "t=0 0\r\nm=audio 40000 RTP/AVP 97\r\na=rtpmap:97 AMR-WB/16000\r\n"
      : method == "MESSAGE" ? "hello"
                            : "";
  const std::string type = method == "INVITE" ? "application/sdp" : "text/plain";
  const std::string host = resip::Tuple::inet_ntop(from).c_str();
  const std::string port = std::to_string(from.getPort());
  return method + " sip:alice@127.0.0.1:" + std::to_string(devicePort) + " SIP/2.0\r\n"
         "Via: SIP/2.0/UDP " + host + ":" + port + ";branch=" + branch + ";rport\r\n"
         "Max-Forwards: 70\r\n"
         "From: <sip:stranger@example.org>;tag=" + branch + "\r\n"
         "To: <sip:alice@ims.example.net>\r\n"
         "Call-ID: " + branch + "@" + host + "\r\n"
         "CSeq: 1 " + method + "\r\n"
         "Contact: <sip:stranger@" + host + ":" + port + ">\r\n" +
         (body.empty() ? "" : "Content-Type: " + type + "\r\n") +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class StrangerRequestsTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    platform::localsocket::SetNamePrefix("zeltest.stranger." + std::to_string(::getpid()) + ".");
  }
  void SetUp() override {
    zeltest::SetTestLogLevel(2);
    zeltest::StartRealStack(host);
    if (HasFatalFailure()) return;
    transport = Stack()->AddTransPort(resip::UDP, zeltest::FreeLoopbackPort(), resip::V4, "127.0.0.1", 0);
    ASSERT_NE(transport, nullptr);
    host.Clear();
    ASSERT_TRUE(UserAgent(zeltest::FreeLoopbackPort(SOCK_DGRAM)));
  }
  void TearDown() override {
    if (transport) Stack()->RemoveTransPort(transport);
    Stack()->Stop();
  }
  static SipStackInterface* Stack() { return SipStackInterface::GetInstance(); }
  static resip::TransactionController::Load Load() {
    auto* backend = dynamic_cast<ResipStackBackend*>(Stack()->GetStack());
    return backend ? backend->load() : resip::TransactionController::Load();
  }

  // A user agent whose P-CSCF is 127.0.0.1 on a port nothing listens on.
  bool UserAgent(int pcscfPort) {
    zeltest::UaFields fields;
    fields.mno = 12;
    fields.selfPort = transport->port();
    fields.transType = "udp";
    host.Send(92, zeltest::MakeRecord(fields).release());
    auto answer = host.WaitResponse(92);
    if (!answer || answer->Int("result") != 0) return false;
    const int handle = answer->Int("value");
    bool made = false;
    const bool ran = zeltest::OnScheduler([&] {
      ImsUserProfile* p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(handle);
      if (!p) return;
      p->mPcscfAddrList = {"127.0.0.1"};
      p->mSClientPort = p->mSServerPort = static_cast<unsigned>(pcscfPort);
      p->mLocalIpAddr = "127.0.0.1";
      made = true;
    });
    return ran && made;
  }

  zelhost::HarnessHost& host = zelhost::HarnessHost::Instance();
  resip::Transport* transport = nullptr;
};

TEST_P(StrangerRequestsTest, DroppedRequestEndsItsTransactionAndItsRetransmissionMakesNone) {
  const std::string method = GetParam();
  transporttest::RawUdp stranger(resip::V4, "127.0.0.9");
  const resip::Tuple device("127.0.0.1", transport->port(), resip::V4, resip::UDP);
  const std::string branch = "z9hG4bK-stranger-" + method;
  const std::string wire = Request(method, branch, stranger.tuple(), transport->port());
  const resip::TransactionController::Load before = Load();

  stranger.sendTo(device, wire);
  // Dropped by its manager: nothing of it is held. (Before, an INVITE was held three minutes,
  // the others 32 s.)
  ASSERT_TRUE(zeltest::WaitUntil([&] { return Load().dropped > before.dropped; }, kArrives))
      << method << " still held: " << Load().serverTransactions << " server transactions";
  EXPECT_LE(Load().serverTransactions, before.serverTransactions);
  // The lookup of its source told the stack the user agent's P-CSCF.
  EXPECT_GE(Load().reservedSources, 1u);

  // Its retransmission is dropped before a transaction is made for it.
  stranger.sendTo(device, wire);
  ASSERT_TRUE(
      zeltest::WaitUntil([&] { return Load().droppedAgain > before.droppedAgain; }, kArrives));
  EXPECT_EQ(Load().dropped, before.dropped + 1);
  EXPECT_LE(Load().serverTransactions, before.serverTransactions);
  // The stranger heard no final answer (a 100 to the INVITE is all it may get).
  while (auto d = stranger.receive(std::chrono::milliseconds(0))) {
    if (d->find(branch) != std::string::npos) {
      EXPECT_EQ(d->rfind("SIP/2.0 100 ", 0), 0u) << *d;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, StrangerRequestsTest,
                         ::testing::Values("INVITE", "OPTIONS", "MESSAGE"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
