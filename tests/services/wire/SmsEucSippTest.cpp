// SMS over IP, end-user confirmation and host-driven dialogs over the real stack with sipp as
// the peer on loopback: an SMS the host sends reaches sipp's service centre and tshark reads
// its body as the RP data the host gave; an SMS from sipp reaches the host and is answered only
// after the host's answer; confirmation requests from the configured server and from
// elsewhere; the user's answer answered 100 then 200. sipp passes only when every message came
// as its scenario says; every message decodes in tshark.
#include "runtime/records/SmsRecords.h"
#include "services/ImsSmsManager.h"
#include "ua/ConfigManager.h"
#include "tests/services/wire/SippFixture.h"

using namespace std::chrono_literals;
using sipptest::FileText;

namespace {

// RP-DATA from the phone: reference 1, the centre's address, and an SMS-SUBMIT of "A".
const char* const kRpData = "000100079144872000302" "30e01000b915155050000f100000141";

}  // namespace

class SmsEucSippTest : public sipptest::SippFixture {
 protected:
  void TearDown() override {
    zeltest::OnScheduler([] {
      ZelIms::GetInstance()->GetConfigManager()->GetGlobalConfig()->mRcsConfig.mEndUserConfReqId = "";
    });
    SippFixture::TearDown();
    if (proxy && proxy->Running()) proxy->Stop();
  }
  std::vector<std::string> UacArgs(int handle) {
    int port = 0;
    std::string user;
    zeltest::OnScheduler([&] {
      ImsUserProfile* p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(handle);
      port = p->mSelfPort;
      user = p->mImpu.substr(4, p->mImpu.find('@') - 4);
    });
    return {"127.0.0.1:" + std::to_string(port), "-s", user};
  }
  // A record-routing Kamailio relaying new requests to target; false when it did not come up.
  bool StartProxy(const std::string& target) {
    std::vector<std::string> argv = {"kamailio", "-f",
                                     std::string(ZEL_TEST_DATA) + "/../peers/kamailio-call-proxy.cfg",
                                     "-l", "udp:127.0.0.1:" + std::to_string(proxyPort), "-DD",
                                     "-E", "-Y", dir.path(), "-n", "1", "-m", "16", "-M", "4",
                                     "-A", "TARGET_A=\"" + target + "\""};
    proxy = std::make_unique<zeltest::PeerProcess>(argv, dir.path() + "/kamailio.log");
    return zeltest::WaitUntil([&] { return zeltest::UdpPortBound(proxyPort) || !proxy->Running(); },
                              10000ms) &&
           proxy->Running();
  }
  // The head of the first MESSAGE sipp received, as its message log holds it. The log cuts a
  // binary body at its first zero octet, so the body is read from what the library sent.
  std::string SippReceivedHead() {
    const std::string log = FileText(dir.path() + "/messages.log");
    const size_t at = log.find("MESSAGE sip:", log.find("message received"));
    if (at == std::string::npos) return "";
    const size_t end = log.find("\r\n\r\n", at);
    return end == std::string::npos ? "" : log.substr(at, end + 4 - at);
  }
  // tshark reads the SMS MESSAGE's body as RP-DATA from the phone carrying the test's SUBMIT.
  void ExpectRpData(const std::string& sms) {
    if (!siplint::HaveTshark()) return;
    zeltest::TempDir pcapDir;
    const std::string file = pcapDir.Write("sms.pcap", siplint::Pcap({sms}));
    const std::string read = "timeout 60 tshark -n -r '" + file + "' ";
    const std::string view =
        siplint::Shell(read + "-T fields -e gsm_a.rp.msg_type -e gsm_sms.tp-mti -e gsm_sms.tp-da 2>/dev/null");
    EXPECT_NE(view.find("0x00"), std::string::npos) << "RP-DATA from the phone: " << view;
    EXPECT_NE(view.find("15555000001"), std::string::npos) << "the SUBMIT's destination: " << view;
    EXPECT_EQ(siplint::Shell(read + "-Y _ws.malformed 2>/dev/null"), "");
  }
  // Whether the library has sent a response with that status, by its host log.
  bool SentStatus(int code) {
    for (auto& n : host.Notifications())
      if (n.id == 10003 && n.Int("direction") == 1 &&
          n.Text("message").rfind("SIP/2.0 " + std::to_string(code), 0) == 0)
        return true;
    return false;
  }

  int proxyPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  std::unique_ptr<zeltest::PeerProcess> proxy;
};

TEST_F(SmsEucSippTest, AnSmsSentReachesTheCentreAsTheHostsRpData) {
  const int handle = UserAgent();
  ASSERT_GT(handle, 0);
  ASSERT_TRUE(StartSipp("sms-uas.xml"));
  const std::string hex = kRpData;
  const unsigned int trans = Send(new SendMessageData(
      RequestId::REQUEST_SENDMSG, handle, "sip:smsc@127.0.0.1:" + std::to_string(sippPort),
      "", "application", "vnd.3gpp.sms", static_cast<int>(hex.size() / 2), hex, ""));
  auto answer = host.WaitResponse(trans, 10000ms);
  ASSERT_TRUE(answer) << FileText(dir.path() + "/messages.log");
  EXPECT_EQ(answer->Int("statusCode"), 202);
  EXPECT_EQ(host.ResponseCount(trans), 1u);
  ExpectSippPassed();
  // tshark's SIP dissector flags trailing characters after any SMS body it hands to the RP
  // dissector, even a well-formed one: the SMS MESSAGE is checked by its RP and TP layers and
  // for malformed packets, the rest by the whole lint.
  std::vector<std::string> sms, others;
  for (const std::string& text : Logged()) {
    siplint::ExpectParsesBack(text);
    (text.rfind("MESSAGE ", 0) == 0 ? sms : others).push_back(text);
  }
  ASSERT_EQ(sms.size(), 1u);
  siplint::ExpectTsharkClean(others);
  ExpectRpData(sms[0]);
}

TEST_F(SmsEucSippTest, AnSmsFromTheCentreIsAnsweredOnlyAfterTheHost) {
  const int handle = UserAgent();
  ASSERT_GT(handle, 0);
  ASSERT_TRUE(StartSipp("sms-uac.xml", UacArgs(handle)));
  auto noti = host.WaitNotify(20004, 10000ms);
  ASSERT_TRUE(noti) << FileText(dir.path() + "/messages.log");
  const std::string body = "A-rp-data";
  EXPECT_EQ(noti->Text("pdu").substr(0, 2), "41");
  EXPECT_GE(noti->Int("length"), static_cast<int>(body.size()));
  EXPECT_EQ(noti->Text("smsc"), "sip:+15550009@ims.example.net");
  EXPECT_EQ(noti->Int("uaHandle"), handle);
  // sipp keeps retransmitting; nothing answers it before the host does.
  EXPECT_FALSE(SentStatus(200));
  const unsigned int trans = Send(new SmsReceiveResponse(RequestId::REQUEST_SEND_RECEIVED_SMS_RESP,
                                                         handle, noti->Text("callId"), 200));
  auto answer = host.WaitResponse(trans, 10000ms);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("result"), 0);
  ExpectSippPassed();
  ExpectWireClean();
}

TEST_F(SmsEucSippTest, AConfirmationRequestAndTheUsersAnswer) {
  const int handle = UserAgent();
  ASSERT_GT(handle, 0);
  zeltest::OnScheduler([] {
    ZelIms::GetInstance()->GetConfigManager()->GetGlobalConfig()->mRcsConfig.mEndUserConfReqId =
        "sip:eucr@ims.example.net";
  });
  ASSERT_TRUE(StartSipp("euc-uac.xml", UacArgs(handle)));
  auto noti = host.WaitNotify(10030, 10000ms);
  ASSERT_TRUE(noti) << FileText(dir.path() + "/messages.log");
  ExpectSippPassed();
  // The server then takes the answer on the same address.
  ASSERT_TRUE(StartSipp("euc-answer-uas.xml"));
  const unsigned int trans = Send(new EucResponseData(RequestId::REQUEST_EUCR_SEND_RESPONSE, handle, 0,
                                                      "sipp-1", "",
                                                      "sip:eucr@127.0.0.1:" + std::to_string(sippPort)));
  auto answer = host.WaitResponse(trans, 10000ms);
  ASSERT_TRUE(answer) << FileText(dir.path() + "/messages.log");
  EXPECT_EQ(answer->type, "EucrGeneralResponse");
  EXPECT_EQ(host.ResponseCount(trans), 1u);
  EXPECT_EQ(noti->id, 10030);
  ExpectSippPassed();
  ExpectWireClean();
}

TEST_F(SmsEucSippTest, AConfirmationRequestFromElsewhereIsRefused) {
  const int handle = UserAgent();
  ASSERT_GT(handle, 0);
  zeltest::OnScheduler([] {
    ZelIms::GetInstance()->GetConfigManager()->GetGlobalConfig()->mRcsConfig.mEndUserConfReqId =
        "sip:eucr@ims.example.net";
  });
  ASSERT_TRUE(StartSipp("euc-uac-forbidden.xml", UacArgs(handle)));
  ExpectSippPassed();
  for (int id = 10030; id <= 10034; ++id) EXPECT_TRUE(host.NotificationsOf(id).empty());
  ExpectWireClean();
}

TEST_F(SmsEucSippTest, AnSmsThroughAProxyReachesTheCentreAsTheHostsRpData) {
  if (!zeltest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
  ASSERT_TRUE(StartSipp("sms-uas.xml"));
  const std::string centre = "sip:smsc@127.0.0.1:" + std::to_string(sippPort);
  ASSERT_TRUE(StartProxy(centre)) << proxy->Output();
  // The user agent's P-CSCF is the proxy.
  const int smsc = sippPort;
  sippPort = proxyPort;
  const int handle = UserAgent();
  sippPort = smsc;
  ASSERT_GT(handle, 0);
  const std::string hex = kRpData;
  const unsigned int trans = Send(new SendMessageData(
      RequestId::REQUEST_SENDMSG, handle, "sip:smsc@ims.example.net", "", "application",
      "vnd.3gpp.sms", static_cast<int>(hex.size() / 2), hex, ""));
  auto answer = host.WaitResponse(trans, 10000ms);
  ASSERT_TRUE(answer) << FileText(dir.path() + "/messages.log") << proxy->Output();
  EXPECT_EQ(answer->Int("statusCode"), 202);
  EXPECT_EQ(host.ResponseCount(trans), 1u);
  ExpectSippPassed();
  // What the centre got, after the proxy: the proxy's own Via on top and the whole body, which
  // is the host's RP data as the library sent it.
  const std::string received = SippReceivedHead();
  ASSERT_FALSE(received.empty()) << FileText(dir.path() + "/messages.log");
  EXPECT_NE(received.find("Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(proxyPort)), std::string::npos)
      << received;
  EXPECT_NE(received.find("Content-Length: " + std::to_string(hex.size() / 2) + "\r\n"), std::string::npos)
      << received;
  std::vector<std::string> sms;
  for (const std::string& text : Logged())
    if (text.rfind("MESSAGE ", 0) == 0) sms.push_back(text);
  ASSERT_EQ(sms.size(), 1u);
  ExpectRpData(sms[0]);
}
