// File transfers through the whole library over the real stack, with sipp (Debian sip-tester)
// as the SIP peer on loopback and a scripted raw MSRP peer in the test: a file the host sends
// (multipart INVITE, 180, 200, ACK, the file over MSRP, BYE) and a file a peer offers (the
// host's accept of a range, the 200 repeated until the ACK, the range written at its place,
// the peer's BYE). sipp ends with success only when every message came as its scenario says;
// every SIP message on the wire decodes in tshark without a malformed packet or a warning.
#include "tests/messaging/wire/SippFixture.h"

namespace {

using namespace std::chrono_literals;
using sipptest::FileText;
using sipptest::Letters;
using sipptest::MsrpPeer;
using zelhost::HostRecord;
using zeltest::OnScheduler;

class FtSippTest : public sipptest::MessagingSippFixture {};

}  // namespace

// The host's file goes out: multipart INVITE, 180, 200, ACK, the file in chunks to the MSRP
// peer, then the BYE once every chunk is confirmed.
TEST_F(FtSippTest, FileIsSentToThePeer) {
  const std::string content = Letters(5000);
  const std::string source = dir.Write("out.bin", content);
  msrptest::RawServer server;
  ASSERT_TRUE(RunSipp("ft-uas-receive.xml", {"-key", "msrp_port", std::to_string(server.port()),
                                             "-key", "size", std::to_string(content.size())}))
      << sipp->Output();
  const int handle = UserAgent();
  ASSERT_GT(handle, 0);

  auto* param = new FtSessionParam();
  param->mSessionKey = "sipp-out-1";
  param->mRecipients = {"sip:receiver@ims.example.net"};
  auto payload = std::make_unique<FtPayload>();
  payload->mStr1 = "out.bin";
  payload->mStr2 = source;
  payload->mStr3 = "application/octet-stream";
  payload->mInt1 = static_cast<int>(content.size());
  payload->mSendOnly = true;
  const unsigned int trans = ++transCount;
  host.Send(trans, new FtStartSessionData(550, handle, param, std::move(payload), ReportData()));
  auto started = host.WaitResponse(trans);
  ASSERT_TRUE(started);
  ASSERT_EQ(started->Int("errorType"), 0);
  handles.push_back(started->Int("session"));

  auto stream = server.Accept(20000ms);
  ASSERT_NE(stream, nullptr) << "no MSRP connection";
  MsrpPeer peer(std::move(stream));
  // The empty SEND that opens the session, then the file.
  ASSERT_TRUE(peer.Serve(0));
  ASSERT_TRUE(peer.Serve(content.size()));
  EXPECT_EQ(peer.body, content);
  ExpectSippPassed();

  EXPECT_EQ(Of(SessionStartedNotify::FT_NOTIFY_ID).size(), 1u);
  EXPECT_EQ(Of(SessionEstablishedNotify::FT_NOTIFY_ID).size(), 1u);
  auto progress = Of(FtProgressNotify::FT_NOTIFY_ID);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().Int("state"), FtProgressNotify::COMPLETED);
  EXPECT_EQ(progress.back().Int("transferred"), static_cast<int>(content.size()));
  EXPECT_TRUE(Of(SessionClosedNotify::FT_NOTIFY_ID).empty());
  ExpectWireClean();
}

// The host's start, ended by the peer's refusal or by the host's cancel while it rings: the
// host hears the outcome and the session is released.
TEST_F(FtSippTest, RefusedOrCancelledStartEndsTheSession) {
  struct Case {
    const char* name;
    const char* scenario;
    bool hostCancel;
    int startedError;  // error type of the start record; -1: none
    int startedCode;
  } cases[] = {
      {"busy peer", "call-uas-busy.xml", false, ImError::SIP_ERROR, 486},
      {"host cancel while ringing", "call-uas-cancelled.xml", true, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    ASSERT_TRUE(RunSipp(c.scenario, {})) << sipp->Output();
    const int handle = UserAgent();
    ASSERT_GT(handle, 0);
    auto* param = new FtSessionParam();
    param->mSessionKey = "sipp-refused";
    param->mRecipients = {"sip:receiver@ims.example.net"};
    auto payload = std::make_unique<FtPayload>();
    payload->mStr1 = "out.bin";
    payload->mStr2 = dir.Write("refused.bin", "0123456789");
    payload->mStr3 = "application/octet-stream";
    payload->mInt1 = 10;
    payload->mSendOnly = true;
    const unsigned int trans = ++transCount;
    host.Send(trans, new FtStartSessionData(550, handle, param, std::move(payload), ReportData()));
    auto started = host.WaitResponse(trans);
    ASSERT_TRUE(started);
    ASSERT_EQ(started->Int("errorType"), 0);
    const int session = started->Int("session");
    handles.push_back(session);
    if (c.hostCancel) {
      const unsigned int cancel = ++transCount;
      host.Send(cancel, new FtCancelSessionData(552, session, 480, -1, "", "stop"));
      auto closed = host.WaitResponse(cancel);
      ASSERT_TRUE(closed);
      EXPECT_EQ(closed->Int("result"), CloseSessionResponse::ACCEPTED);
    }
    ExpectSippPassed();
    EXPECT_TRUE(zeltest::WaitUntil([&] {
      bool gone = false;
      OnScheduler([&] { gone = Manager()->FindFTSession(session) == nullptr; });
      return gone;
    }, 10000ms));
    auto startRecords = Of(SessionStartedNotify::FT_NOTIFY_ID, session);
    ASSERT_EQ(startRecords.size(), c.startedError < 0 ? 0u : 1u);
    if (!startRecords.empty()) {
      EXPECT_EQ(startRecords[0].Int("errorType"), c.startedError);
      EXPECT_EQ(startRecords[0].Int("errorCode"), c.startedCode);
    }
    EXPECT_TRUE(Of(FtProgressNotify::FT_NOTIFY_ID, session).empty());
    ExpectWireClean();
    sipp.reset();
  }
}

// The receiver ends the dialog while the file is still moving: the host hears that the
// transfer failed at the peer, and the BYE is answered.
TEST_F(FtSippTest, PeerByeMidTransferIsReportedAsFailed) {
  const std::string content = Letters(20000);
  const std::string source = dir.Write("mid.bin", content);
  msrptest::RawServer server;
  ASSERT_TRUE(RunSipp("ft-uas-peer-bye.xml",
                      {"-key", "msrp_port", std::to_string(server.port()), "-key", "size",
                       std::to_string(content.size()), "-d", "500"}))
      << sipp->Output();
  const int handle = UserAgent();
  ASSERT_GT(handle, 0);
  auto* param = new FtSessionParam();
  param->mSessionKey = "sipp-mid-1";
  param->mRecipients = {"sip:receiver@ims.example.net"};
  auto payload = std::make_unique<FtPayload>();
  payload->mStr1 = "mid.bin";
  payload->mStr2 = source;
  payload->mStr3 = "application/octet-stream";
  payload->mInt1 = static_cast<int>(content.size());
  payload->mSendOnly = true;
  const unsigned int trans = ++transCount;
  host.Send(trans, new FtStartSessionData(550, handle, param, std::move(payload), ReportData()));
  auto started = host.WaitResponse(trans);
  ASSERT_TRUE(started);
  const int session = started->Int("session");
  handles.push_back(session);
  auto stream = server.Accept(20000ms);
  ASSERT_NE(stream, nullptr);
  MsrpPeer peer(std::move(stream));
  // The session opens; the file's chunks then go unanswered until the peer's BYE.
  ASSERT_TRUE(peer.Serve(0));
  ExpectSippPassed();
  EXPECT_TRUE(zeltest::WaitUntil([&] {
    bool gone = false;
    OnScheduler([&] { gone = Manager()->FindFTSession(session) == nullptr; });
    return gone;
  }, 10000ms));
  auto progress = Of(FtProgressNotify::FT_NOTIFY_ID, session);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().Int("state"), FtProgressNotify::FAILED);
  EXPECT_EQ(progress.back().Int("errorType"), ImError::CLOSED_BY_PEER);
  EXPECT_LT(progress.back().Int("transferred"), static_cast<int>(content.size()));
  ExpectWireClean();
}

// A peer's file comes in: the host accepts a range, our 200 goes out until the ACK, the range
// arrives at its place in the file, and the peer's BYE ends the session.
TEST_F(FtSippTest, OfferedRangeIsReceivedAtItsPlace) {
  const std::string content = Letters(3000);
  const int first = 1001;
  const int last = 2500;
  const int length = last - first + 1;
  const std::string target = dir.path() + "/in.bin";
  const int handle = UserAgent();
  ASSERT_GT(handle, 0);
  const int peerPort = msrptest::FreePort();
  // sipp offers the file to the device, then ends the session after its pause.
  ASSERT_TRUE(RunSipp("ft-uac-send.xml",
                      {"-key", "msrp_port", std::to_string(peerPort), "-key", "size",
                       std::to_string(content.size()), "-d", "3000", "-s", "device",
                       "127.0.0.1:" + std::to_string(selfPort)}))
      << sipp->Output();

  auto offered = host.WaitNotify(NotifyFtIncomingSession::NOTIFY_ID, 20000ms);
  ASSERT_TRUE(offered) << FileText(dir.path() + "/sipp-messages.log");
  EXPECT_EQ(offered->Text("key"), "sipp-ft-1");
  const int session = offered->Int("session");
  handles.push_back(session);
  const unsigned int trans = ++transCount;
  host.Send(trans, new FtAcceptSessionData(553, session, first, last, target));
  auto accepted = host.WaitResponse(trans);
  ASSERT_TRUE(accepted);
  ASSERT_EQ(accepted->Int("errorType"), 0);

  // This side listens at the address its answer named.
  msrp::MsrpAddress local;
  OnScheduler([&] {
    FTSession* s = Manager()->FindFTSession(session);
    if (s && s->GetDialog()) local = s->GetDialog()->GetLocalMsrpAddress();
  });
  ASSERT_GT(local.mPort, 0);
  auto stream = msrptest::RawConnect(local.mPort);
  ASSERT_NE(stream, nullptr);
  const std::string peerPath = "msrp://127.0.0.1:" + std::to_string(peerPort) + "/sipptx;tcp";
  const std::string chunk = "MSRP t0001 SEND\r\nTo-Path: " + local.mPath + "\r\nFrom-Path: " +
                            peerPath + "\r\nMessage-ID: sippfile1\r\nByte-Range: 1-" +
                            std::to_string(length) + "/" + std::to_string(length) +
                            "\r\nContent-Type: application/octet-stream\r\n\r\n" +
                            content.substr(first - 1, length) + "\r\n-------t0001$\r\n";
  ASSERT_TRUE(stream->Write(chunk));
  ASSERT_TRUE(stream->ReadUntil("MSRP t0001 200 OK", 10000ms)) << stream->read();
  ASSERT_TRUE(zeltest::WaitUntil([&] {
    for (auto& p : Of(FtProgressNotify::FT_NOTIFY_ID))
      if (p.Int("state") == FtProgressNotify::COMPLETED) return true;
    return false;
  }, 10000ms));
  ExpectSippPassed();

  const std::string arrived = FileText(target);
  ASSERT_EQ(arrived.size(), static_cast<size_t>(last));
  EXPECT_EQ(arrived.substr(first - 1), content.substr(first - 1, length));
  EXPECT_EQ(Of(SessionEstablishedNotify::FT_NOTIFY_ID).size(), 1u);
  auto progress = Of(FtProgressNotify::FT_NOTIFY_ID);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().Int("state"), FtProgressNotify::COMPLETED);
  EXPECT_EQ(progress.back().Int("total"), length);
  EXPECT_TRUE(Of(SessionClosedNotify::FT_NOTIFY_ID).empty());
  // Our 200 went out again while its ACK was held back, and not once it came. The offer
  // named no timer: the 200 leaves the refreshes to this end and requires nothing of sipp.
  size_t oks = 0;
  size_t afterAck = 0;
  bool acked = false;
  for (const std::string& text : Wire()) {
    if (text.rfind("ACK ", 0) == 0) acked = true;
    if (text.rfind("SIP/2.0 200", 0) == 0 && text.find(" INVITE\r\n") != std::string::npos) {
      ++(acked ? afterAck : oks);
      EXPECT_EQ(text.find("\r\nRequire:"), std::string::npos) << text;
      const size_t se = text.find("\r\nSession-Expires: ");
      ASSERT_NE(se, std::string::npos) << text;
      const std::string value = text.substr(se + 2, text.find("\r\n", se + 2) - se - 2);
      EXPECT_NE(value.find(";refresher=uas"), std::string::npos) << value;
    }
  }
  EXPECT_GE(oks, 2u);
  // At most the one that crossed the ACK on the wire.
  EXPECT_LE(afterAck, 1u);
  ExpectWireClean();
}

// Two user agents of the library, each behind its own address of a record-routing Kamailio,
// move a 1 MB file over MSRP on TCP and on TLS (each with its own certificate, checked against
// the fingerprint of the other's SDP): identical on arrival, progress paced by whole percents,
// a completed record on both sides, both sessions released and every host request answered.
TEST_F(FtSippTest, FileMovesBetweenTwoUserAgentsThroughAProxy) {
  if (!zeltest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
  const int proxyPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  const int sender = UserAgent(peerIp, proxyPort);
  const int senderPort = selfPort;
  const int receiver = UserAgent(secondPeerIp, proxyPort);
  const int receiverPort = selfPort;
  ASSERT_GT(sender, 0);
  ASSERT_GT(receiver, 0);
  (void)senderPort;
  proxy = std::make_unique<zeltest::PeerProcess>(
      std::vector<std::string>{
          "kamailio", "-f", std::string(ZEL_TEST_DATA) + "/../peers/kamailio-ft-proxy.cfg", "-l",
          "udp:" + peerIp + ":" + std::to_string(proxyPort), "-l",
          "udp:" + secondPeerIp + ":" + std::to_string(proxyPort), "-DD", "-E", "-Y", dir.path(), "-n", "1",
          "-m", "16", "-M", "4", "-A",
          "TARGET=\"sip:receiver@127.0.0.1:" + std::to_string(receiverPort) + "\"", "-A",
          "TARGET_SOCKET=\"udp:" + secondPeerIp + ":" + std::to_string(proxyPort) + "\""},
      dir.path() + "/kamailio.log");
  ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::UdpPortBound(proxyPort) || !proxy->Running(); }) &&
              proxy->Running())
      << FileText(dir.path() + "/kamailio.log");

  const std::string content = [] {
    std::string out(1024 * 1024, '\0');
    uint32_t x = 88172645u;
    for (char& c : out) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x & 0xff);
    }
    return out;
  }();
  const std::string source = dir.Write("mega.bin", content);
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "TCP");
    host.Clear();
    if (tls) {
      OnScheduler([&] {
        for (int h : {sender, receiver}) {
          ImsUserProfile* p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(h);
          p->mMsrpTransType = "MSRPoTLS";
          delete p->mSslContext;  // a certificate of its own
          p->mSslContext = new SslContext();
          p->mSslContext->CreateCertificate("Quelmar RCS Client", "127.0.0.1");
        }
      });
    }
    const std::string target = dir.path() + (tls ? "/mega-tls.bin" : "/mega-tcp.bin");
    auto* param = new FtSessionParam();
    param->mSessionKey = tls ? "mega-tls" : "mega-tcp";
    param->mRecipients = {"sip:receiver@ims.example.net"};
    auto payload = std::make_unique<FtPayload>();
    payload->mStr1 = "mega.bin";
    payload->mStr2 = source;
    payload->mStr3 = "application/octet-stream";
    payload->mInt1 = static_cast<int>(content.size());
    payload->mSendOnly = true;
    const unsigned int start = ++transCount;
    host.Send(start, new FtStartSessionData(550, sender, param, std::move(payload), ReportData()));
    auto started = host.WaitResponse(start);
    ASSERT_TRUE(started);
    ASSERT_EQ(started->Int("errorType"), 0);
    const int out = started->Int("session");
    handles.push_back(out);

    auto offered = host.WaitNotify(NotifyFtIncomingSession::NOTIFY_ID, 20000ms);
    ASSERT_TRUE(offered) << FileText(dir.path() + "/kamailio.log");
    const int in = offered->Int("session");
    handles.push_back(in);
    const unsigned int accept = ++transCount;
    host.Send(accept, new FtAcceptSessionData(553, in, 1, static_cast<int>(content.size()), target));
    auto accepted = host.WaitResponse(accept);
    ASSERT_TRUE(accepted);
    ASSERT_EQ(accepted->Int("errorType"), 0);

    ASSERT_TRUE(zeltest::WaitUntil(
        [&] {
          size_t n = 1;
          OnScheduler([&] { n = Manager()->GetFTSessionCount(); });
          return n == 0;
        },
        60000ms))
        << "the sessions were never released";
    EXPECT_TRUE(FileText(target) == content) << "the file arrived changed";
    // Over TLS the active side checked the peer's certificate against its SDP fingerprint.
    if (tls) {
      EXPECT_TRUE(platform::logring::Contains("Fingerprint matched!"));
    }
    for (int session : {out, in}) {
      SCOPED_TRACE(session == out ? "sender" : "receiver");
      EXPECT_EQ(Of(SessionEstablishedNotify::FT_NOTIFY_ID, session).size(), 1u);
      EXPECT_TRUE(Of(SessionClosedNotify::FT_NOTIFY_ID, session).empty());
      auto progress = Of(FtProgressNotify::FT_NOTIFY_ID, session);
      ASSERT_FALSE(progress.empty());
      EXPECT_LE(progress.size(), 101u);
      EXPECT_EQ(progress.back().Int("state"), FtProgressNotify::COMPLETED);
      EXPECT_EQ(progress.back().Int("total"), static_cast<int>(content.size()));
      EXPECT_EQ(progress.back().Int("transferred"), static_cast<int>(content.size()));
      long long last = -1;
      for (size_t i = 0; i + 1 < progress.size(); ++i) {
        const long long percent = progress[i].Int("transferred") * 100LL / progress[i].Int("total");
        EXPECT_GT(percent, last);
        last = percent;
      }
    }
    EXPECT_EQ(ZelIms::GetInstance()->GetRequestPool()->InUseCount(), 0);
  }
}

// The messaging manager's intake over the real stack, sipp as the profile's P-CSCF: the
// notifications of an IMDN MESSAGE and a revoke result reach the host and are answered 200,
// a MESSAGE no messaging service takes gets 415, an invitation the profile cannot take the
// walk's 503; the device's own revoke, answered 100 and then 403, is settled once, by the 403.
TEST_F(FtSippTest, MessagingManagerAnswersWhatThePcscfBrings) {
  const int handle = UserAgent();
  ASSERT_GT(handle, 0);
  ASSERT_TRUE(RunSipp("im-mgr-uac.xml", {"-s", "device", "127.0.0.1:" + std::to_string(selfPort)}))
      << sipp->Output();

  auto revoked = host.WaitNotify(NotifyMessageRevokeResponseReceived::NOTIFY_ID, 20000ms);
  ASSERT_TRUE(revoked) << FileText(dir.path() + "/sipp-messages.log");
  EXPECT_EQ(revoked->Text("messageId"), "sipp-revoked-1");
  EXPECT_EQ(revoked->Int("success"), 1);
  auto notes = Of(NotifyImNotificationReceived::NOTIFY_ID);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].Text("messageId"), "sipp-sent-1");
  EXPECT_EQ(notes[1].Text("messageId"), "sipp-sent-2");
  EXPECT_EQ(notes[0].Text("sender"), "sip:peer@ims.example.net");
  EXPECT_EQ(notes[0].Text("associatedTo"), "<sip:device@ims.example.net>");

  ExpectSippPassed();
  std::vector<std::string> wire = Wire();
  // The 415 names what the device takes.
  bool accept = false;
  for (const std::string& text : wire)
    if (text.rfind("SIP/2.0 415", 0) == 0) accept = text.find("\r\nAccept: ") != std::string::npos;
  EXPECT_TRUE(accept);
  bool refused = false;
  for (const std::string& text : wire) refused = refused || text.rfind("SIP/2.0 503", 0) == 0;
  EXPECT_TRUE(refused) << "the invitation nobody takes";

  // The device's revoke, to the same P-CSCF.
  ASSERT_TRUE(RunSipp("im-mgr-revoke-uas.xml", {})) << sipp->Output();
  auto* revoke = new RequestSendMsgRevokeRequest(509, handle);
  revoke->mRemoteUri = "sip:peer@ims.example.net";
  revoke->mMessageId = "device-msg-1";
  revoke->mConversationId = "conv-1";
  revoke->mContributionId = "contrib-1";
  const unsigned int trans = ++transCount;
  host.Send(trans, revoke);
  auto answer = host.WaitResponse(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("errorType"), 0);
  auto settled = host.WaitNotify(NotifySendMessageRevokeResponse::NOTIFY_ID, 20000ms);
  ASSERT_TRUE(settled) << FileText(dir.path() + "/sipp-messages.log");
  EXPECT_EQ(settled->Text("messageId"), "device-msg-1");
  EXPECT_EQ(settled->Int("errorType"), 5) << "the 403 settles it, not the 100";
  ExpectSippPassed();
  EXPECT_EQ(Of(NotifySendMessageRevokeResponse::NOTIFY_ID).size(), 1u);
  size_t revokes = 1;
  OnScheduler([&] { revokes = Manager()->GetRevokeCount(); });
  EXPECT_EQ(revokes, 0u);
  for (const std::string& text : Wire()) wire.push_back(text);
  for (const std::string& text : wire) siplint::ExpectParsesBack(text);
  siplint::ExpectTsharkClean(wire);
}

TEST_F(FtSippTest, PagerTextAndFileAreSettledByTheReceiversAnswer) {
  struct Case {
    const char* status;
    const char* reason;
    int errorType, errorCode;
  } cases[] = {
      {"202", "Accepted", 0, -1},
      {"486", "Busy Here", 1, 486},
      {"302", "Moved Temporarily", 1, 302},
  };
  const int handle = PagerUserAgent(1000);
  ASSERT_GT(handle, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    host.Clear();
    // sipp reads the status line when it loads the scenario: the answer is written in first.
    std::string scenario =
        FileText(std::string(ZEL_TEST_DATA) + "/../peers/sipp/slm-uas-pager.xml");
    scenario.replace(scenario.find("[status] [reason]"), 17,
                     std::string(c.status) + " " + c.reason);
    ASSERT_TRUE(RunSipp(dir.Write(std::string("slm-") + c.status + ".xml", scenario), {}))
        << sipp->Output();
    auto* r = new RequestSendImSlmMessage(RequestId::REQUEST_SLM_SEND_MSG, handle);
    r->mMessage.mBody = "hello over the pager";
    r->mMessage.mContentType = "text/plain";
    r->mMessage.mMessageId = std::string("slm-sipp-") + c.status;
    r->mRecipients = {{"sip:receiver@ims.example.net", 1}};
    const unsigned int trans = ++transCount;
    host.Send(trans, r);
    auto answer = host.WaitResponse(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Text("messageId"), std::string("slm-sipp-") + c.status);
    EXPECT_EQ(answer->Int("errorType"), c.errorType);
    EXPECT_EQ(answer->Int("errorCode"), c.errorCode);
    ExpectSippPassed();
    ExpectWireClean();
    EXPECT_TRUE(NoImSessionsLeft())
        << "the closed session was not deleted";
  }
  // A file in pager mode: answered at once, settled by a progress record.
  const std::string source = dir.Write("pager.png", "PNG-BYTES");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("file ") + c.status);
    host.Clear();
    std::string scenario =
        FileText(std::string(ZEL_TEST_DATA) + "/../peers/sipp/slm-uas-pager.xml");
    scenario.replace(scenario.find("[status] [reason]"), 17,
                     std::string(c.status) + " " + c.reason);
    ASSERT_TRUE(RunSipp(dir.Write(std::string("slm-file-") + c.status + ".xml", scenario), {}))
        << sipp->Output();
    auto* r = new RequestSlmSendFile(RequestId::REQUEST_SLM_SEND_FILE, handle);
    r->mPayload.mStr1 = "pager.png";
    r->mPayload.mStr2 = source;
    r->mPayload.mStr3 = "image/png";
    r->mFileSize = 9;
    r->mMessageId = std::string("slm-sipp-file-") + c.status;
    r->mRecipients = {{"sip:receiver@ims.example.net", 1}};
    const unsigned int trans = ++transCount;
    host.Send(trans, r);
    auto answer = host.WaitResponse(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("errorType"), 0);
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] { return !host.NotificationsOf(FtProgressNotify::SLM_NOTIFY_ID).empty(); }, 10000ms));
    auto progress = host.NotificationsOf(FtProgressNotify::SLM_NOTIFY_ID);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].Int("state"), c.errorType == 0 ? 3 : 2);
    EXPECT_EQ(progress[0].Int("errorType"), c.errorType);
    EXPECT_EQ(progress[0].Int("errorCode"), c.errorCode);
    ExpectSippPassed();
    ExpectWireClean();
    EXPECT_TRUE(NoImSessionsLeft())
        << "the closed session was not deleted";
  }
}

TEST_F(FtSippTest, LargeMessageRefusedByABusyReceiverReachesTheHostOnce) {
  const int handle = UserAgent();
  ASSERT_GT(handle, 0);
  const std::string source = dir.Write("large.bin", Letters(5000));
  OnScheduler([&] {
    ImsUserProfile* p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(handle);
    if (!p) return;
    p->mFeatureList = {10, 21};
    p->mGlobalConfig->mRcsConfig.mRcsInt3 = 100;
  });
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "file" : "text");
    host.Clear();
    ASSERT_TRUE(RunSipp("slm-uas-large-busy.xml", {})) << sipp->Output();
    const unsigned int trans = ++transCount;
    if (file) {
      auto* r = new RequestSlmSendFile(RequestId::REQUEST_SLM_SEND_FILE, handle);
      r->mPayload.mStr1 = "large.bin";
      r->mPayload.mStr2 = source;
      r->mPayload.mStr3 = "application/octet-stream";
      r->mFileSize = 5000;
      r->mMessageId = "lmm-sipp-file";
      r->mRecipients = {{"sip:receiver@ims.example.net", 1}};
      host.Send(trans, r);
    } else {
      auto* r = new RequestSendImSlmMessage(RequestId::REQUEST_SLM_SEND_MSG, handle);
      r->mMessage.mBody = Letters(500);
      r->mMessage.mContentType = "text/plain";
      r->mMessage.mMessageId = "lmm-sipp-text";
      r->mRecipients = {{"sip:receiver@ims.example.net", 1}};
      host.Send(trans, r);
    }
    auto answer = host.WaitResponse(trans);
    ASSERT_TRUE(answer);
    if (file) {
      EXPECT_EQ(answer->Int("errorType"), 0) << "a file is answered once its INVITE is out";
      ASSERT_TRUE(zeltest::WaitUntil(
          [&] { return !host.NotificationsOf(FtProgressNotify::SLM_NOTIFY_ID).empty(); }, 10000ms));
      auto progress = host.NotificationsOf(FtProgressNotify::SLM_NOTIFY_ID);
      ASSERT_EQ(progress.size(), 1u);
      EXPECT_EQ(progress[0].Int("state"), 2);
      EXPECT_EQ(progress[0].Int("errorType"), 1);
      EXPECT_EQ(progress[0].Int("errorCode"), 486);
    } else {
      EXPECT_EQ(answer->Int("errorType"), 1);
      EXPECT_EQ(answer->Int("errorCode"), 486);
    }
    EXPECT_EQ(host.ResponseCount(trans), 1u);
    ExpectSippPassed();
    ExpectWireClean();
    EXPECT_TRUE(NoImSessionsLeft())
        << "the closed session was not deleted";
  }
}

// Two user agents of the library behind a record-routing Kamailio: a pager text and a pager
// file, then a short text and a 1 MB file in large-message mode, reach the other host as a
// text and as a stored file, intact, with a final report at the sender (and progress for the
// large file); no temporary file stays and every session is released.
TEST_F(FtSippTest, StandaloneMessagesMoveBetweenTwoUserAgentsThroughAProxy) {
  if (!zeltest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
  const int proxyPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  const int sender = UserAgent(peerIp, proxyPort);
  const int receiver = UserAgent(secondPeerIp, proxyPort);
  const int receiverPort = selfPort;
  ASSERT_GT(sender, 0);
  ASSERT_GT(receiver, 0);
  dir.Write("tx/.made", "");
  dir.Write("rx/.made", "");
  OnScheduler([&] {
    for (int h : {sender, receiver}) {
      ImsUserProfile* p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(h);
      p->mFeatureList = {10, 21};
      p->mGlobalConfig->mRcsConfig.mRcsText2 = dir.path() + (h == sender ? "/tx" : "/rx");
    }
  });
  proxy = std::make_unique<zeltest::PeerProcess>(
      std::vector<std::string>{
          "kamailio", "-f", std::string(ZEL_TEST_DATA) + "/../peers/kamailio-slm-proxy.cfg", "-l",
          "udp:" + peerIp + ":" + std::to_string(proxyPort), "-l",
          "udp:" + secondPeerIp + ":" + std::to_string(proxyPort), "-DD", "-E", "-Y", dir.path(), "-n", "1",
          "-m", "16", "-M", "4", "-A",
          "TARGET=\"sip:receiver@127.0.0.1:" + std::to_string(receiverPort) + "\"", "-A",
          "TARGET_SOCKET=\"udp:" + secondPeerIp + ":" + std::to_string(proxyPort) + "\""},
      dir.path() + "/kamailio.log");
  ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::UdpPortBound(proxyPort) || !proxy->Running(); }) &&
              proxy->Running())
      << FileText(dir.path() + "/kamailio.log");

  struct Case {
    const char* name;
    bool file;
    size_t size;
    int limit;  // the sender's pager limit
  } cases[] = {
      {"pager text", false, 40, 1000},
      {"pager file", true, 600, 1000},
      {"large-message text", false, 400, 100},
      {"large-message 1 MB file", true, 1024 * 1024, 100},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++row;
    host.Clear();
    OnScheduler([&] {
      ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(sender)->mGlobalConfig
          ->mRcsConfig.mRcsInt3 = c.limit;
    });
    const std::string content = Letters(c.size);
    const std::string messageId = "slm-proxy-" + std::to_string(row);
    const unsigned int trans = ++transCount;
    if (c.file) {
      auto* r = new RequestSlmSendFile(RequestId::REQUEST_SLM_SEND_FILE, sender);
      r->mPayload.mStr1 = "letters.txt";
      r->mPayload.mStr2 = dir.Write("letters" + std::to_string(row) + ".bin", content);
      r->mPayload.mStr3 = "application/octet-stream";
      r->mFileSize = static_cast<int64_t>(c.size);
      r->mMessageId = messageId;
      r->mRecipients = {{"sip:receiver@ims.example.net", 1}};
      host.Send(trans, r);
    } else {
      auto* r = new RequestSendImSlmMessage(RequestId::REQUEST_SLM_SEND_MSG, sender);
      r->mMessage.mBody = content;
      r->mMessage.mContentType = "text/plain";
      r->mMessage.mMessageId = messageId;
      r->mRecipients = {{"sip:receiver@ims.example.net", 1}};
      host.Send(trans, r);
    }
    if (c.limit < static_cast<int>(c.size)) {
      // Large-message mode: the receiving host accepts.
      auto shown = host.WaitNotify(NotifySlmLMMIncomingSession::kNotifyId, 20000ms);
      ASSERT_TRUE(shown) << FileText(dir.path() + "/kamailio.log");
      const unsigned int accept = ++transCount;
      host.Send(accept, new RequestAcceptSlmLMMSession(RequestId::REQUEST_ACCEPT_SLM_LMM_SESSION,
                                                       shown->Int("session"), ""));
      auto accepted = host.WaitResponse(accept);
      ASSERT_TRUE(accepted);
      EXPECT_EQ(accepted->Int("errorType"), 0);
    }
    auto answer = host.WaitResponse(trans, 30000ms);
    ASSERT_TRUE(answer);
    if (c.file) {
      EXPECT_EQ(answer->Int("errorType"), 0);
      const int out = answer->Int("session");
      ASSERT_TRUE(zeltest::WaitUntil(
          [&] {
            auto p = Of(FtProgressNotify::SLM_NOTIFY_ID, out);
            return !p.empty() && p.back().Int("state") != 0;
          },
          30000ms));
      auto progress = Of(FtProgressNotify::SLM_NOTIFY_ID, out);
      EXPECT_EQ(progress.back().Int("state"), 3);
      EXPECT_EQ(progress.back().Int("transferred"), static_cast<int>(c.size));
      if (c.limit < static_cast<int>(c.size)) {
        EXPECT_GE(progress.size(), 2u) << "no progress";
      }
      auto stored = host.WaitNotify(NotifyFtIncomingSession::SLM_NOTIFY_ID, 20000ms);
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->Text("filePath"), dir.path() + "/rx/received_files/");
      const std::string path = stored->Text("filePath") + stored->Text("fileName");
      EXPECT_TRUE(FileText(path) == content) << "the file arrived changed";
      unlink(path.c_str());
    } else {
      EXPECT_EQ(answer->Int("errorType"), 0);
      auto text = host.WaitNotify(NotifySlmMessageIncoming::kNotifyId, 20000ms);
      ASSERT_TRUE(text);
      EXPECT_EQ(text->Text("body"), content);
      EXPECT_EQ(text->Text("messageId"), messageId);
    }
    EXPECT_EQ(host.ResponseCount(trans), 1u);
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] {
          size_t n = 1;
          OnScheduler([&] { n = Manager()->GetIMSessionCount(); });
          return n == 0;
        },
        30000ms))
        << "the sessions were never released";
    // No temporary file on either side.
    for (const char* side : {"/tx/received_files", "/rx/received_files"}) {
      const std::string folder = dir.path() + side;
      EXPECT_TRUE(msrptest::Shell("ls -A " + folder + " 2>/dev/null").empty()) << folder;
    }
    EXPECT_EQ(ZelIms::GetInstance()->GetRequestPool()->InUseCount(), 0);
  }
}
