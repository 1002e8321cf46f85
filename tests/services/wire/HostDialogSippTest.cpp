// Host-driven dialogs over the real stack with sipp as the peer on loopback: the host's INVITE
// and SUBSCRIBE reach sipp as the host wrote them (the stack's ACK follows the INVITE's
// refusal), and an INVITE for the host's client while its dialogs are closed is refused 480 on
// the wire. sipp passes only when every message came as its scenario says; every message
// decodes in tshark.
#include "runtime/EventMessage.h"
#include "runtime/Request.h"
#include "runtime/RequestPool.h"
#include "services/DizSipDialogManager.h"
#include "services/DizSipDialogSendEvent.h"
#include "tests/services/wire/SippFixture.h"
#include "tests/support/SchedulerJobs.h"

using namespace std::chrono_literals;
using sipptest::FileText;

namespace {

// As the registration keeps the feature tags the host's client registered.
const char* const kHostService = "+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.hostapp\"";

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

class HostDialogSippTest : public sipptest::SippFixture {
 protected:
  static DizSipDialogManager* Diz() { return ZelIms::GetInstance()->GetDizSipDialogManager(); }

  // The host's text as the registered state passes it on; the host's answer.
  std::optional<zelhost::HostRecord> HostSend(int handle, const std::string& text) {
    const unsigned int trans = ++transCount;
    ::Request* request = ZelIms::GetInstance()->GetRequestPool()->AllocateRequest(
        trans, RequestId::REQUEST_SIP_DIALOG_SEND_SIP,
        new SendSipData(RequestId::REQUEST_SIP_DIALOG_SEND_SIP, handle, text));
    zeltest::OnScheduler([=] {
      SendEventMessage(CreateEventMessage(Diz(), DizSipDialogManager::EVENT_DIZSIPDIALOG_SEND_SIP,
                                          new DizSipDialogSendEvent(request, nullptr, handle), 0, true));
    });
    auto answer = host.WaitResponse(trans, 10000ms);
    EXPECT_EQ(host.ResponseCount(trans), 1u);
    return answer;
  }

  std::string HostRequest(const std::string& method, const std::string& extra) {
    const std::string target = "sip:peer@127.0.0.1:" + std::to_string(sippPort);
    return Crlf(method + " " + target + " SIP/2.0\n"
                "Via: SIP/2.0/UDP 10.9.9.9:5999;branch=z9hG4bKhost-" + method + "\n"
                "Max-Forwards: 70\n"
                "From: <sip:sharer@ims.example.net>;tag=host-tag\n"
                "To: <" + target + ">\n"
                "Call-ID: host-" + method + "@10.9.9.9\n"
                "CSeq: 1 " + method + "\n"
                "Contact: <sip:sharer@10.9.9.9:5999>\n" + extra +
                "Content-Length: 0\n\n");
  }
};

TEST_F(HostDialogSippTest, HostRequestsReachThePeer) {
  struct Row {
    const char* method;
    const char* scenario;
    const char* extra;
  };
  const Row rows[] = {
      {"INVITE", "dialog-invite-uas.xml", "X-Host-Probe: invite-1\n"},
      {"SUBSCRIBE", "dialog-subscribe-uas.xml",
       "X-Host-Probe: subscribe-1\nEvent: dialog\nExpires: 600\nAccept: application/dialog-info+xml\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method);
    host.Clear();
    if (transport) Stack()->RemoveTransPort(transport);
    transport = nullptr;
    const int handle = UserAgent();
    ASSERT_GT(handle, 0);
    ASSERT_TRUE(StartSipp(row.scenario));
    auto answer = HostSend(handle, HostRequest(row.method, row.extra));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, "SendSipResponse");
    EXPECT_EQ(answer->Int("result"), 1);
    ExpectSippPassed();
    ExpectWireClean();
  }
  zeltest::OnScheduler([] { Diz()->OnDeregistered(); });
}

TEST_F(HostDialogSippTest, AnInviteWhileTheSwitchIsClosedIsRefused) {
  const int handle = UserAgent();
  ASSERT_GT(handle, 0);
  int port = 0;
  std::string user;
  bool closed = false;
  zeltest::OnScheduler([&] {
    UserAgentManager* agents = ZelIms::GetInstance()->GetUserAgentManager();
    ImsUserProfile* p = agents->GetUserProfile(handle);
    port = p->mSelfPort;
    // The host's own client serves the service the INVITE asks for, on the profile the router
    // finds for sipp's address (an earlier user agent on the same P-CSCF may be that one).
    ImsUserProfile* routed = agents->GetUserProfile(resip::Tuple("127.0.0.1", sippPort, resip::UDP), "");
    if (!routed) return;
    routed->mMno = static_cast<decltype(routed->mMno)>(3);
    routed->mThirdPartyFeatureTags = {kHostService};
    user = p->mImpu.substr(4, p->mImpu.find('@') - 4);
    closed = !Diz()->IsDialogsOpen();
  });
  ASSERT_TRUE(closed);
  ASSERT_TRUE(StartSipp("dialog-uac-closed.xml", {"127.0.0.1:" + std::to_string(port), "-s", user}));
  ExpectSippPassed();
  bool refused = false;
  for (const std::string& text : Logged()) refused |= text.rfind("SIP/2.0 480", 0) == 0;
  EXPECT_TRUE(refused);
  ExpectWireClean();
}
