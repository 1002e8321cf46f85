// A chat the host starts, through the whole library over the real stack, with sipp as the
// called peer and a scripted raw MSRP peer in the test: INVITE, 180, 200, ACK, the device's
// MSRP connection and its empty SEND. Answered 200 the chat is established; refused, the
// device ends the dialog with a BYE carrying Reason cause 503. sipp ends with success only when
// every message came as its scenario says; the wire decodes cleanly in tshark. A chat sipp
// offers whose 200 is never acknowledged: the same 200 again with growing gaps, the give-up
// after 64 T1, the host told, one BYE. The session timer's refresh, and chats that never
// stand (refused busy, cancelled while ringing); a chat set up only to be ended at once, and
// one the store-and-forward server holds for the device.
#include <atomic>
#include <fstream>
#include <map>
#include <sstream>

#include "messaging/IMSession.h"
#include "messaging/ImHelper.h"
#include "msrp/MsrpSession.h"
#include "ua/OutOfTransManager.h"
#include "platform/clock.h"
#include "runtime/PayloadData.h"
#include "ua/SslContext.h"
#include "tests/messaging/ImSessionProbe.h"
#include "tests/messaging/wire/SippFixture.h"

namespace {

using namespace std::chrono_literals;
using sipptest::FileText;
using sipptest::MsrpHeader;
using zeltest::OnScheduler;
using zelhost::HostRecord;

class ChatSippTest : public sipptest::MessagingSippFixture {
 protected:
  // A record-routing Kamailio between two chat user agents of this library, each with its own
  // address of the proxy: what the first sends out of a dialog goes to the second.
  void StartProxyBetween(int* sender, int* receiver) {
    const int proxyPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    *sender = ChatUserAgent(peerIp, proxyPort);
    *receiver = ChatUserAgent(secondPeerIp, proxyPort);
    const int receiverPort = selfPort;
    ASSERT_GT(*sender, 0);
    ASSERT_GT(*receiver, 0);
    proxy = std::make_unique<zeltest::PeerProcess>(
        std::vector<std::string>{
            "kamailio", "-f", std::string(ZEL_TEST_DATA) + "/../peers/kamailio-ft-proxy.cfg",
            "-l", "udp:" + peerIp + ":" + std::to_string(proxyPort), "-l",
            "udp:" + secondPeerIp + ":" + std::to_string(proxyPort), "-DD", "-E", "-Y",
            dir.path(), "-n", "1", "-m", "16", "-M", "4", "-A",
            "TARGET=\"sip:receiver@127.0.0.1:" + std::to_string(receiverPort) + "\"", "-A",
            "TARGET_SOCKET=\"udp:" + secondPeerIp + ":" + std::to_string(proxyPort) + "\""},
        dir.path() + "/kamailio.log");
    ASSERT_TRUE(zeltest::WaitUntil(
                    [&] { return zeltest::UdpPortBound(proxyPort) || !proxy->Running(); }) &&
                proxy->Running())
        << FileText(dir.path() + "/kamailio.log");
  }

  // The sender's host opens a chat to the receiver through the proxy and the receiver's host
  // takes it: both chats established, the host of each told, neither closed.
  void OpenChat(int sender, const std::string& key, int* out, int* in) {
    auto* param = new ImSessionParam;
    param->mSessionKey = key;
    param->mRecipients = {"sip:receiver@ims.example.net"};
    *out = StartChat(sender, param);
    ASSERT_GT(*out, 0);

    auto offered = host.WaitNotify(IncomingImChatNotification::kNotifyId, 20000ms);
    ASSERT_TRUE(offered) << FileText(dir.path() + "/kamailio.log");
    *in = offered->Int("session");
    const unsigned int accept = ++transCount;
    host.Send(accept,
              new RequestAcceptImSession(RequestId::REQUEST_ACCEPT_IM_SESSION, *in, "Receiver"));
    auto accepted = host.WaitResponse(accept);
    ASSERT_TRUE(accepted);
    ASSERT_EQ(accepted->Int("errorType"), 0);

    EXPECT_TRUE(zeltest::WaitUntil([&] { return StateOf(*out) == IMSession::ESTABLISHED; }, 20000ms));
    EXPECT_TRUE(zeltest::WaitUntil([&] { return StateOf(*in) == IMSession::ESTABLISHED; }, 20000ms));
    auto startedNotes = Of(IMSession::NOTIFY_SESSION_STARTED, *out);
    ASSERT_EQ(startedNotes.size(), 1u);
    EXPECT_EQ(startedNotes[0].Int("errorType"), 0);
    EXPECT_FALSE(Of(IMSession::NOTIFY_SESSION_ESTABLISHED, *in).empty());
    for (int session : {*out, *in}) {
      EXPECT_TRUE(Of(IMSession::NOTIFY_SESSION_CLOSED, session).empty());
    }
  }

  // The host's chat message: UTF-8 text with the date-time the host gives it.
  void SendText(unsigned int trans, int session, const std::string& id, const std::string& body) {
    auto message = std::make_unique<ImMessage>();
    message->mBody = body;
    message->mContentType = "text/plain;charset=UTF-8";
    message->mMessageId = id;
    message->mDateTime = "2026-12-28T10:15:30.000Z";
    host.Send(trans,
              new RequestSendImMessage(RequestId::REQUEST_IM_SENDMSG, session, std::move(message)));
  }

  // A copy of a sipp scenario with a status written in for its placeholder: sipp reads
  // status codes when it loads the scenario.
  std::string WithStatus(const std::string& scenario, const std::string& placeholder,
                         int status) {
    std::string text = FileText(std::string(ZEL_TEST_DATA) + "/../peers/sipp/" + scenario);
    text.replace(text.rfind(placeholder), placeholder.size(), std::to_string(status));
    const std::string path = dir.path() + "/" + scenario;
    std::ofstream out(path);
    out << text;
    return path;
  }

  // A chat user agent with a short T1, so that 64 T1 passes within the test.
  int ShortTimerChatUserAgent() {
    const int handle = ChatUserAgent();
    if (handle < 0) return handle;
    OnScheduler([&] {
      ImsUserProfile* p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(handle);
      if (p) p->mTimer1 = 100;
    });
    return handle;
  }
};

TEST_F(ChatSippTest, ChatIsEstablishedOnceThePeerTakesTheFirstSend) {
  struct Case {
    const char* name;
    const char* scenario;
    int msrpStatus;  // the MSRP peer's answer to the empty SEND
    int state;
  } cases[] = {
      {"taken", "chat-uas.xml", 200, IMSession::ESTABLISHED},
      {"refused", "chat-uas-msrp-refused.xml", 403, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    // The last row's chat ends with a BYE when its MSRP peer goes: not to this row's sipp.
    sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    msrptest::RawServer server;
    ASSERT_TRUE(RunSipp(c.scenario, {"-key", "msrp_port", std::to_string(server.port())}))
        << sipp->Output();
    const int handle = ChatUserAgent();
    ASSERT_GT(handle, 0);

    auto* param = new ImSessionParam;
    param->mSessionKey = std::string("sipp-chat-") + c.name;
    param->mRecipients = {"sip:peer@ims.example.net"};
    const int session = StartChat(handle, param);
    ASSERT_GT(session, 0);

    auto stream = server.Accept(20000ms);
    ASSERT_NE(stream, nullptr) << "no MSRP connection " << FileText(dir.path() + "/sipp-messages.log");
    ASSERT_TRUE(stream->ReadUntil("$\r\n", 10000ms));
    const std::string send = stream->read();
    ASSERT_EQ(sipptest::MsrpMethod(send), "SEND") << send;
    EXPECT_EQ(MsrpHeader(send, "To-Path"), "msrp://127.0.0.1:" + std::to_string(server.port()) +
                                                "/sippchat;tcp");
    ASSERT_TRUE(stream->Write(
        sipptest::MsrpAnswerTo(send, c.msrpStatus, c.msrpStatus == 200 ? "OK" : "Forbidden")));

    ExpectSippPassed();
    auto startedNotes = Of(IMSession::NOTIFY_SESSION_STARTED, session);
    ASSERT_EQ(startedNotes.size(), 1u);
    EXPECT_EQ(startedNotes[0].Int("errorType"), 0);
    if (c.state == IMSession::ESTABLISHED) {
      EXPECT_TRUE(zeltest::WaitUntil([&] { return StateOf(session) == c.state; }, 10000ms));
      EXPECT_TRUE(Of(IMSession::NOTIFY_SESSION_CLOSED, session).empty());
    } else {
      // The BYE was answered: the chat is gone, and the host heard of the refusal.
      EXPECT_TRUE(zeltest::WaitUntil([&] { return StateOf(session) == -1; }, 10000ms));
      auto closed = Of(IMSession::NOTIFY_SESSION_CLOSED, session);
      ASSERT_EQ(closed.size(), 1u);
      EXPECT_EQ(closed[0].Int("errorType"), ImError::MSRP_ERROR);
    }
    ExpectWireClean();
  }
}

// A chat the peer offers and ends with its BYE before any MSRP connection: 180, the host's
// accept, 200 (this end passive, listening), ACK, the peer's BYE answered 200, the host told
// with the BYE's reason, the chat gone.
TEST_F(ChatSippTest, PeerByeBeforeMsrpEndsTheOfferedChat) {
  const int handle = ChatUserAgent();
  ASSERT_GT(handle, 0);
  ASSERT_TRUE(RunSipp("chat-uac-peer-bye.xml",
                      {"-key", "msrp_port", std::to_string(msrptest::FreePort()), "-d", "300",
                       "-s", "device", "127.0.0.1:" + std::to_string(selfPort)}))
      << sipp->Output();
  auto offered = host.WaitNotify(IncomingImChatNotification::kNotifyId, 20000ms);
  ASSERT_TRUE(offered) << FileText(dir.path() + "/sipp-messages.log");
  const int session = offered->Int("session");
  const unsigned int trans = ++transCount;
  host.Send(trans, new RequestAcceptImSession(RequestId::REQUEST_ACCEPT_IM_SESSION, session, "Me"));
  auto accepted = host.WaitResponse(trans);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->Int("errorType"), 0);

  ExpectSippPassed();
  EXPECT_TRUE(zeltest::WaitUntil([&] { return StateOf(session) == -1; }, 10000ms));
  auto closed = Of(IMSession::NOTIFY_SESSION_CLOSED, session);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].Int("errorType"), ImError::CLOSED_BY_PEER);
  EXPECT_EQ(closed[0].Int("cause"), 200);
  EXPECT_TRUE(Of(IMSession::NOTIFY_SESSION_ESTABLISHED, session).empty());
  ExpectWireClean();
}

// Two user agents of the library, each with its own P-CSCF address of a record-routing
// Kamailio, open a chat: the INVITE and its answers through the proxy, the host's accept, the
// MSRP connection between the two (TCP, then TLS with each side's certificate checked
// against the fingerprint of its peer's SDP), both ends established. Each host's message
// crosses as an MSRP SEND the other chat receives and answers; the session timer's refresh,
// fired through the host alarm, crosses the proxy and is answered; the sender's BYE ends both.
TEST_F(ChatSippTest, ChatOpensBetweenTwoUserAgentsThroughAProxy) {
  if (!zeltest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
  int sender = -1;
  int receiver = -1;
  StartProxyBetween(&sender, &receiver);
  if (HasFatalFailure()) return;

  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "TCP");
    host.Clear();
    platform::logring::Clear();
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
    int out = -1;
    int in = -1;
    OpenChat(sender, tls ? "proxy-chat-tls" : "proxy-chat-tcp", &out, &in);
    if (HasFatalFailure()) return;
    if (tls) {
      EXPECT_TRUE(platform::logring::Contains("Fingerprint matched!"));
    }

    // A message each way: the other chat takes it, and the MSRP 200 reaches its sender.
    platform::logring::Clear();
    for (const auto& [from, to] : {std::pair<int, int>{out, in}, std::pair<int, int>{in, out}}) {
      auto message = std::make_unique<ImMessage>();
      message->mBody = from == out ? "hello from the sender" : "hello from the receiver";
      message->mContentType = "text/plain";
      message->mMessageId = "msg-" + std::to_string(from);
      host.Send(++transCount,
                new RequestSendImMessage(RequestId::REQUEST_IM_SENDMSG, from, std::move(message)));
      const std::string received =
          "EstablishedState: session handle = " + std::to_string(to) + ", event = 201";
      const std::string answered =
          "EstablishedState: session handle = " + std::to_string(from) + ", event = 200";
      EXPECT_TRUE(platform::logring::WaitForLine(received, 10000ms)) << received;
      EXPECT_TRUE(platform::logring::WaitForLine(answered, 10000ms)) << answered;
    }

    // The refresher's alarm comes due: its refresh crosses the proxy, the other end answers
    // and both restart their timers.
    int interval = 0;
    OnScheduler([&] {
      auto* s = dynamic_cast<IMSession*>(Manager()->FindIMSession(out));
      if (s && s->GetDialog()) interval = s->GetDialog()->GetSessionInterval();
    });
    ASSERT_GT(interval, 0);
    platform::logring::Clear();
    Advance((interval - interval / 2) * 1000);
    const std::string restart = "sessionInterval(" + std::to_string(interval) + ") isRefresher(";
    EXPECT_TRUE(platform::logring::WaitForLine(restart + "true)", 10000ms));
    EXPECT_TRUE(platform::logring::WaitForLine(restart + "false)", 10000ms));
    for (int session : {out, in}) {
      EXPECT_EQ(StateOf(session), IMSession::ESTABLISHED);
      EXPECT_TRUE(Of(IMSession::NOTIFY_SESSION_CLOSED, session).empty());
    }
    // The sender's host closes: its BYE crosses the proxy, the receiver answers it and is
    // told; both chats are gone before the next row.
    const unsigned int close = ++transCount;
    host.Send(close, new RequestCloseImSession(RequestId::REQUEST_IM_CLOSE_SESSION, out, 200,
                                               "Call completed"));
    ASSERT_TRUE(host.WaitResponse(close));
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] { return !Of(IMSession::NOTIFY_SESSION_CLOSED, in).empty(); }, 10000ms));
    EXPECT_EQ(Of(IMSession::NOTIFY_SESSION_CLOSED, in)[0].Int("errorType"), ImError::CLOSED_BY_PEER);
    EXPECT_EQ(Of(IMSession::NOTIFY_SESSION_CLOSED, in)[0].Int("cause"), 200);
    ResetClock();
    EXPECT_TRUE(NoImSessionsLeft());
    // Each side's release reached the manager once: two release events, one removal each.
    int releases = 0, removedOut = 0, removedIn = 0;
    const auto removal = [](int session) {
      return "OnImSessionReleased(): removing session - " + std::to_string(session) + ",";
    };
    for (const auto& line : platform::logring::Snapshot()) {
      releases += line.text == "IM-MGR: 303" ? 1 : 0;
      removedOut += line.text.find(removal(out)) != std::string::npos ? 1 : 0;
      removedIn += line.text.find(removal(in)) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(releases, 2);
    EXPECT_EQ(removedOut, 1);
    EXPECT_EQ(removedIn, 1);
  }
}

// Two user agents of the library chat through the record-routing Kamailio. Each host's text
// reaches the other host as a received message with the sender and the CPIM fields it wrote;
// the receiving host's delivery notification comes back to the sending host as a received
// notification; each host's composing states, active then idle, reach the other host; a message
// sent with a success report asked brings the report to its sender. Then the receiver's host
// closes while two of the sender's messages wait for their MSRP answer: the sender's chat
// answers both as lost before it tells its host that the peer closed, and each chat reaches
// the manager's release once.
TEST_F(ChatSippTest, ReportsAndNotificationsCrossTheProxyBothWays) {
  if (!zeltest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
  int sender = -1;
  int receiver = -1;
  StartProxyBetween(&sender, &receiver);
  if (HasFatalFailure()) return;
  host.Clear();
  int out = -1;
  int in = -1;
  OpenChat(sender, "proxy-chat-reports", &out, &in);
  if (HasFatalFailure()) return;
  // What the two user agents sent and received through the proxy, for the lint at the end.
  std::vector<std::string> wire;
  auto keepWire = [&] {
    for (const HostRecord& m : host.NotificationsOf(10003)) wire.push_back(m.Text("message"));
  };

  std::map<int, std::string> remote;  // each chat's peer, as its set-up found it
  std::map<int, int> uaOf = {{out, sender}, {in, receiver}};
  std::string senderImpu;
  OnScheduler([&] {
    for (int session : {out, in})
      if (auto* s = dynamic_cast<IMSession*>(Manager()->FindIMSession(session)))
        remote[session] = s->GetRemoteUri();
    senderImpu = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(sender)->mImpu;
  });
  ASSERT_EQ(remote[out], "sip:receiver@ims.example.net");
  ASSERT_FALSE(senderImpu.empty());
  EXPECT_EQ(remote[in], senderImpu);

  auto ofSession = [&](int id, int session, const std::string& key, const std::string& value) {
    std::vector<HostRecord> found;
    for (auto& r : Of(id, session))
      if (key.empty() || r.Text(key) == value) found.push_back(r);
    return found;
  };
  auto sendText = [&](int from, const std::string& id, const std::string& body) {
    const unsigned int trans = ++transCount;
    SendText(trans, from, id, body);
    return trans;
  };

  struct Way {
    const char* name;
    int from;
    int to;
  } ways[] = {{"sender to receiver", out, in}, {"receiver to sender", in, out}};
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    keepWire();
    host.Clear();
    // The text: answered to its host once the peer's MSRP took it, received by the other host
    // with the sender's identity and the CPIM fields.
    const std::string id = "imdn-text-" + std::to_string(w.from);
    const std::string body = std::string("gr\xc3\xbc\xc3\x9f") + "e from chat " + std::to_string(w.from);
    auto answered = host.WaitResponse(sendText(w.from, id, body), 10000ms);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->id, RequestId::REQUEST_IM_SENDMSG);
    EXPECT_EQ(answered->Int("session"), w.from);
    EXPECT_EQ(answered->Text("messageId"), id);
    EXPECT_EQ(answered->Int("errorType"), ImError::NONE);
    EXPECT_EQ(answered->Int("errorCode"), -1);
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] { return !ofSession(NotifyImMessageReceived::NOTIFY_ID, w.to, "messageId", id).empty(); },
        10000ms));
    const HostRecord text = ofSession(NotifyImMessageReceived::NOTIFY_ID, w.to, "messageId", id)[0];
    EXPECT_EQ(text.Text("body"), body);
    EXPECT_EQ(text.Text("contentType"), "text/plain;charset=UTF-8");
    EXPECT_EQ(text.Text("sender"), remote[w.to]);
    EXPECT_EQ(text.Text("displayName"), "");
    EXPECT_EQ(text.Text("dateTime"), "2026-12-28T10:15:30.000Z");
    EXPECT_EQ(text.Text("to"), ImHelper::ANONYMOUS_URI);  // a one-to-one chat's CPIM To
    EXPECT_TRUE(ofSession(NotifyImMessageReceived::NOTIFY_ID, w.from, "messageId", id).empty());

    // The receiving host's delivery notification: answered at hand-over, and back at the
    // sending host as the notification of that message.
    auto* noti = new RequestSendImNotiStatus(RequestId::REQUEST_IM_SEND_NOTI_STATUS, uaOf[w.to]);
    noti->mSessionId = w.to;
    noti->mServiceType = 1;
    noti->mRemoteUri = remote[w.to];
    noti->mMessageId = id;
    noti->mDateTime = "2026-12-28T10:15:31.000Z";
    noti->mStatus = cpmim::POSITIVE_DELIVERY;
    const unsigned int notiTrans = ++transCount;
    host.Send(notiTrans, noti);
    auto notiAnswer = host.WaitResponse(notiTrans, 10000ms);
    ASSERT_TRUE(notiAnswer);
    EXPECT_EQ(notiAnswer->Text("messageId"), id);
    EXPECT_EQ(notiAnswer->Int("errorType"), ImError::NONE);
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] {
          return !ofSession(NotifyImNotificationReceived::NOTIFY_ID, w.from, "messageId", id).empty();
        },
        10000ms));
    const HostRecord imdn =
        ofSession(NotifyImNotificationReceived::NOTIFY_ID, w.from, "messageId", id)[0];
    EXPECT_EQ(imdn.Text("sender"), remote[w.from]);
    EXPECT_EQ(imdn.Text("associatedTo"), "");
    EXPECT_EQ(imdn.Text("dateTime"), "2026-12-28T10:15:31.000Z");
    EXPECT_EQ(imdn.Text("statuses"), std::to_string(cpmim::POSITIVE_DELIVERY) + ",");
    EXPECT_TRUE(Of(NotifyImNotificationReceived::NOTIFY_ID, w.to).empty());

    // Composing, active then idle: each answered to its host, each received in order.
    for (const bool active : {true, false}) {
      auto* composing = new RequestSendImComposingStatus(
          RequestId::REQUEST_IM_SEND_COMPOSING_STATUS, uaOf[w.from]);
      composing->mSessionId = w.from;
      composing->mRemoteUri = remote[w.from];
      composing->mStatus.mContentType = "text/plain";
      composing->mStatus.mRefresh = active ? 60 : 0;
      composing->mStatus.mActive = active;
      const unsigned int trans = ++transCount;
      host.Send(trans, composing);
      auto composingAnswer = host.WaitResponse(trans, 10000ms);
      ASSERT_TRUE(composingAnswer);
      EXPECT_EQ(composingAnswer->id, RequestId::REQUEST_IM_SEND_COMPOSING_STATUS);
      EXPECT_EQ(composingAnswer->Int("errorType"), ImError::NONE);
      EXPECT_EQ(composingAnswer->Text("messageId"), "");
    }
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] { return ofSession(NotifyImComposingStatusReceived::NOTIFY_ID, w.to, "", "").size() >= 2; },
        10000ms));
    const auto states = ofSession(NotifyImComposingStatusReceived::NOTIFY_ID, w.to, "", "");
    ASSERT_EQ(states.size(), 2u);
    for (size_t i = 0; i < states.size(); ++i) {
      SCOPED_TRACE(i == 0 ? "active" : "idle");
      EXPECT_EQ(states[i].Text("active"), i == 0 ? "1" : "0");
      EXPECT_EQ(states[i].Text("sender"), remote[w.to]);
      EXPECT_EQ(states[i].Text("displayName"), "");
      EXPECT_EQ(states[i].Text("contentType"), "text/plain");
      if (i == 0) {
        EXPECT_EQ(states[i].Int("refresh"), 60);
      }
    }
    EXPECT_TRUE(Of(NotifyImComposingStatusReceived::NOTIFY_ID, w.from).empty());
  }
  // No report was asked for so far: none came.
  EXPECT_TRUE(Of(NotifyImMessageReportReceived::NOTIFY_ID).empty());
  keepWire();
  host.Clear();

  // The sender's MSRP asks the peer for success reports: the next message brings one back.
  OnScheduler([&] {
    auto* s = dynamic_cast<IMSession*>(Manager()->FindIMSession(out));
    if (s && ImSessionProbe::Msrp(s))
      ImSessionProbe::Msrp(s)->SetSuccessReportOption(msrp::REPORT_OPTION_YES);
  });
  const std::string reported = "imdn-reported";
  auto reportedAnswer = host.WaitResponse(sendText(out, reported, "report this one"), 10000ms);
  ASSERT_TRUE(reportedAnswer);
  EXPECT_EQ(reportedAnswer->Int("errorType"), ImError::NONE);
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] { return !Of(NotifyImMessageReportReceived::NOTIFY_ID, out).empty(); }, 10000ms));
  const auto reports = Of(NotifyImMessageReportReceived::NOTIFY_ID, out);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Text("imdnId"), reported);
  EXPECT_EQ(reports[0].Int("kind"), NotifyImMessageReportReceived::KIND_MSRP_REPORT);
  EXPECT_EQ(reports[0].Int("status"), 200);
  EXPECT_EQ(reports[0].Text("chat"), "1");
  EXPECT_TRUE(Of(NotifyImMessageReportReceived::NOTIFY_ID, in).empty());
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] { return !ofSession(NotifyImMessageReceived::NOTIFY_ID, in, "messageId", reported).empty(); },
      10000ms));

  // The receiver's host closes while two messages of the sender wait for their MSRP answer.
  // Host requests pass the manager before they reach a chat, the peer's BYE passes the dialog
  // router, and events run in queue order: when the manager forwards the messages after the
  // BYE is queued for the router, the chat takes them (and their SENDs go out) with the BYE
  // queued behind them, and their MSRP answers queue behind the BYE. So the scheduler is held
  // while the close and a first gate queue up; the first gate runs before the receiver's chat
  // takes the close and queues a second gate, then the two messages; the second gate runs
  // once the receiver sent its BYE and waits until that BYE is queued for the router.
  IMSession* outChat = nullptr;
  OnScheduler([&] { outChat = dynamic_cast<IMSession*>(Manager()->FindIMSession(out)); });
  ASSERT_NE(outChat, nullptr);
  keepWire();
  platform::logring::Clear();
  host.Clear();
  Handler* router = ZelIms::GetInstance()->GetOutOfTransManager();
  IMManager* manager = Manager();
  auto go = std::make_shared<zeltest::Latch>(1);
  auto held = zeltest::PostOnScheduler([go] { go->Wait(20000ms); });
  const unsigned int close = ++transCount;
  host.Send(close, new RequestCloseImSession(RequestId::REQUEST_IM_CLOSE_SESSION, in, 200,
                                             "Call completed"));
  const std::vector<std::string> pendingIds = {"imdn-pending-1", "imdn-pending-2"};
  std::vector<unsigned int> pendingTrans;
  for (size_t i = 0; i < pendingIds.size(); ++i) pendingTrans.push_back(++transCount);
  auto gateRan = std::make_shared<zeltest::Latch>(1);
  auto sendsQueued = std::make_shared<std::atomic<bool>>(false);
  auto byeQueued = std::make_shared<std::atomic<bool>>(false);
  auto byeAhead = std::make_shared<std::atomic<bool>>(true);
  zeltest::PostOnScheduler([=] {
    zeltest::PostOnScheduler([=] {
      EventScheduler* scheduler = GetEventScheduler();
      *sendsQueued = scheduler->hasQueuedEventMessages(manager, IMManager::EVENT_SEND_IM_MSG) != 0;
      *byeQueued = zeltest::WaitUntil(
          [&] {
            return scheduler->hasQueuedEventMessages(
                       router, TransactionUserHandler::EVENT_SIP_MESSAGE) != 0;
          },
          20000ms);
      *byeAhead = scheduler->hasQueuedEventMessages(
                      outChat, TransactionUserHandler::EVENT_SIP_MESSAGE) != 0;
      gateRan->CountDown();
    });
    for (size_t i = 0; i < pendingIds.size(); ++i)
      SendText(pendingTrans[i], out, pendingIds[i], "left " + pendingIds[i]);
  });
  go->CountDown();
  ASSERT_TRUE(held->Wait(20000ms));
  ASSERT_TRUE(gateRan->Wait(30000ms));
  EXPECT_TRUE(sendsQueued->load()) << "the messages reached the chat before the BYE came";
  EXPECT_FALSE(byeAhead->load()) << "the BYE reached the chat before the messages";
  ASSERT_TRUE(byeQueued->load()) << FileText(dir.path() + "/kamailio.log");

  ASSERT_TRUE(zeltest::WaitUntil(
      [&] { return !Of(IMSession::NOTIFY_SESSION_CLOSED, out).empty(); }, 10000ms));
  const auto closed = Of(IMSession::NOTIFY_SESSION_CLOSED, out);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].Int("errorType"), ImError::CLOSED_BY_PEER);
  EXPECT_EQ(closed[0].Int("cause"), 200);
  for (size_t i = 0; i < pendingIds.size(); ++i) {
    SCOPED_TRACE(pendingIds[i]);
    auto lost = host.WaitResponse(pendingTrans[i], 10000ms);
    ASSERT_TRUE(lost);
    EXPECT_EQ(host.ResponseCount(pendingTrans[i]), 1u);
    EXPECT_EQ(lost->Int("session"), out);
    EXPECT_EQ(lost->Text("messageId"), pendingIds[i]);
    EXPECT_EQ(lost->Int("errorType"), ImError::TIMEOUT);
    EXPECT_EQ(lost->Int("errorCode"), -1);
    EXPECT_LT(lost->seq, closed[0].seq) << "answered after the closing notice";
  }
  ASSERT_TRUE(host.WaitResponse(close, 10000ms));

  // Both chats reach the manager's release once: gone from its table, one 303 each.
  ASSERT_TRUE(NoImSessionsLeft());
  ASSERT_TRUE(zeltest::Drain());
  int released = 0;
  std::map<int, int> removed;
  const std::string managerName = Manager()->GetName();
  for (const auto& line : platform::logring::Snapshot()) {
    if (line.text.find(managerName + ": evt(" + std::to_string(IMManager::EVENT_IM_SESSION_RELEASED) +
                       ")") != std::string::npos)
      ++released;
    for (int session : {out, in})
      if (line.text.find("removing session - " + std::to_string(session) + ",") != std::string::npos)
        ++removed[session];
  }
  EXPECT_EQ(released, 2);
  EXPECT_EQ(removed[out], 1);
  EXPECT_EQ(removed[in], 1);

  // Everything that crossed the proxy decodes cleanly.
  keepWire();
  ASSERT_FALSE(wire.empty());
  for (const std::string& text : wire) siplint::ExpectParsesBack(text);
  siplint::ExpectTsharkClean(wire);
}

TEST_F(ChatSippTest, UnacknowledgedOkIsSentAgainIdenticallyThenOneByeEndsTheChat) {
  const int handle = ShortTimerChatUserAgent();
  ASSERT_GT(handle, 0);
  ASSERT_TRUE(RunSipp("chat-uac-no-ack.xml",
                      {"-key", "msrp_port", std::to_string(msrptest::FreePort()), "-s", "device",
                       "127.0.0.1:" + std::to_string(selfPort)}))
      << sipp->Output();

  auto offered = host.WaitNotify(IncomingImChatNotification::kNotifyId, 20000ms);
  ASSERT_TRUE(offered) << FileText(dir.path() + "/sipp-messages.log");
  const int session = offered->Int("session");
  chatHandles.push_back(session);
  const unsigned int trans = ++transCount;
  host.Send(trans, new RequestAcceptImSession(RequestId::REQUEST_ACCEPT_IM_SESSION, session, "Me"));
  auto accepted = host.WaitResponse(trans);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->Int("errorType"), 0);

  ExpectSippPassed();
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] { return !Of(IMSession::NOTIFY_SESSION_CLOSED, session).empty(); }, 10000ms));
  auto closed = Of(IMSession::NOTIFY_SESSION_CLOSED, session);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].Int("errorType"), ImError::TIMEOUT);

  std::vector<std::string> oks;
  int byes = 0;
  bool okAfterBye = false;
  for (const std::string& text : Wire()) {
    if (text.rfind("BYE ", 0) == 0) ++byes;
    if (text.rfind("SIP/2.0 200", 0) == 0 && text.find(" INVITE\r\n") != std::string::npos) {
      if (byes > 0) okAfterBye = true;
      oks.push_back(text);
    }
  }
  // With T1 100 ms and T2 4 s: sent at 0, 100, 300, 700, 1500, 3100 ms and on to 6.4 s.
  EXPECT_GE(oks.size(), 5u);
  for (const std::string& ok : oks) EXPECT_EQ(ok, oks.front()) << "a 200 that differs";
  EXPECT_EQ(byes, 1);
  EXPECT_FALSE(okAfterBye);
  ExpectWireClean();
}

// The host's chat, answered with a session timer of 90 s that this end refreshes: the host's
// wake-up alarm is asked for 45 s, and when that time has come the refresh goes out as
// UPDATE, or as a re-INVITE when the peer's Allow lacks UPDATE; its answer restarts the timer.
// The host's close then ends the chat with a BYE carrying the host's reason.
TEST_F(ChatSippTest, RefreshAtHalfTheIntervalGoesAsUpdateOrReinvite) {
  struct Case {
    const char* name;
    const char* allow;
    const char* method;
  } cases[] = {
      {"UPDATE allowed", "INVITE, ACK, BYE, CANCEL, UPDATE", "UPDATE"},
      {"UPDATE not allowed", "INVITE, ACK, BYE, CANCEL", "INVITE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    msrptest::RawServer msrpPeer;
    ASSERT_TRUE(RunSipp("chat-uas-refresh.xml", {"-key", "msrp_port", std::to_string(msrpPeer.port()),
                                                 "-key", "allow", c.allow}))
        << sipp->Output();
    const int handle = ShortTimerChatUserAgent();
    ASSERT_GT(handle, 0);
    auto* param = new ImSessionParam;
    param->mSessionKey = "sipp-chat-refresh";
    param->mRecipients = {"sip:receiver@ims.example.net"};
    const int session = StartChat(handle, param);
    ASSERT_GT(session, 0);
    chatHandles.push_back(session);
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] { return !Of(IMSession::NOTIFY_SESSION_STARTED, session).empty(); }, 20000ms));
    EXPECT_EQ(Of(IMSession::NOTIFY_SESSION_STARTED, session)[0].Int("errorType"), 0);
    // The MSRP set-up is another test's: the chat is put where it stands once MSRP is up.
    bool moved = false;
    OnScheduler([&] {
      auto* s = dynamic_cast<IMSession*>(Manager()->FindIMSession(session));
      if (s == nullptr || s->GetStateKey() < IMSession::STARTED) return;
      ImSessionProbe::SetState(s, IMSession::ESTABLISHED);
      moved = true;
    });
    ASSERT_TRUE(moved);
    bool asked = false;
    for (auto& alarm : host.NotificationsOf(20001)) asked = asked || alarm.Int("second") == 45000;
    EXPECT_TRUE(asked) << "no wake-up alarm for the refresh";
    host.Clear();
    Advance(45000);
    // The answer restarts the timer: a new alarm for the next refresh.
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] {
          for (auto& alarm : host.NotificationsOf(20001))
            if (alarm.Int("second") == 45000) return true;
          return false;
        },
        10000ms))
        << FileText(dir.path() + "/sipp-messages.log");
    const unsigned int close = ++transCount;
    host.Send(close, new RequestCloseImSession(RequestId::REQUEST_IM_CLOSE_SESSION, session, 200,
                                               "Call completed"));
    ASSERT_TRUE(host.WaitResponse(close));
    ExpectSippPassed();
    std::vector<std::string> requests;
    for (const std::string& text : Wire()) {
      if (text.rfind("SIP/2.0", 0) != 0) requests.push_back(text.substr(0, text.find(' ')));
    }
    const std::vector<std::string> expected = {"INVITE", "ACK", c.method, "BYE"};
    std::vector<std::string> seen;
    for (const std::string& m : requests)
      if (seen.empty() || seen.back() != m || m == "INVITE") seen.push_back(m);
    // A re-INVITE brings its own ACK.
    std::vector<std::string> want = expected;
    if (std::string(c.method) == "INVITE") want = {"INVITE", "ACK", "INVITE", "ACK", "BYE"};
    EXPECT_EQ(seen, want);
    ExpectWireClean();
    ResetClock();
    sipp.reset();
  }
}

// The refresh re-INVITE refused by a real peer: the transaction acknowledges the refusal,
// once; a 491 keeps the chat until the host closes it, a 486 ends it at once with a BYE and
// the host told of the failure.
TEST_F(ChatSippTest, RefusedRefreshIsAcknowledgedOnceAndKeepsOrEndsTheChat) {
  struct Case {
    int status;
    bool ends;
  } cases[] = {{491, false}, {486, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    host.Clear();
    sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    msrptest::RawServer msrpPeer;
    const std::string path = WithStatus("chat-uas-refresh-refused.xml", "REFUSAL", c.status);
    ASSERT_TRUE(RunSipp(path, {"-key", "msrp_port", std::to_string(msrpPeer.port()), "-key",
                               "allow", "INVITE, ACK, BYE, CANCEL"}))
        << sipp->Output();
    const int handle = ShortTimerChatUserAgent();
    ASSERT_GT(handle, 0);
    auto* param = new ImSessionParam;
    param->mSessionKey = "sipp-chat-refused";
    param->mRecipients = {"sip:receiver@ims.example.net"};
    const int session = StartChat(handle, param);
    ASSERT_GT(session, 0);
    chatHandles.push_back(session);
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] { return !Of(IMSession::NOTIFY_SESSION_STARTED, session).empty(); }, 20000ms));
    bool moved = false;
    OnScheduler([&] {
      auto* s = dynamic_cast<IMSession*>(Manager()->FindIMSession(session));
      if (s == nullptr || s->GetStateKey() < IMSession::STARTED) return;
      ImSessionProbe::SetState(s, IMSession::ESTABLISHED);
      moved = true;
    });
    ASSERT_TRUE(moved);
    host.Clear();
    Advance(45000);
    auto acks = [&] {
      int n = 0;
      for (const std::string& text : Wire()) n += text.rfind("ACK ", 0) == 0 ? 1 : 0;
      return n;
    };
    // The first INVITE's ACK and the refusal's.
    ASSERT_TRUE(zeltest::WaitUntil([&] { return acks() >= 2; }, 10000ms))
        << FileText(dir.path() + "/sipp-messages.log");
    if (c.ends) {
      ASSERT_TRUE(zeltest::WaitUntil(
          [&] { return !Of(IMSession::NOTIFY_SESSION_CLOSED, session).empty(); }, 10000ms));
      auto closed = Of(IMSession::NOTIFY_SESSION_CLOSED, session);
      EXPECT_EQ(closed[0].Int("errorType"), ImError::TIMEOUT);
      EXPECT_EQ(closed[0].Int("errorCode"), -1);
    } else {
      int state = -1;
      OnScheduler([&] {
        auto* s = dynamic_cast<IMSession*>(Manager()->FindIMSession(session));
        state = s ? s->GetStateKey() : -1;
      });
      EXPECT_EQ(state, IMSession::ESTABLISHED);
      EXPECT_TRUE(Of(IMSession::NOTIFY_SESSION_CLOSED, session).empty());
      const unsigned int close = ++transCount;
      host.Send(close, new RequestCloseImSession(RequestId::REQUEST_IM_CLOSE_SESSION, session, 200,
                                                 "Call completed"));
      ASSERT_TRUE(host.WaitResponse(close));
    }
    ExpectSippPassed();
    EXPECT_EQ(acks(), 2);
    ExpectWireClean();
    ResetClock();
    sipp.reset();
  }
}

// The two ends of a chat that never stands: the host's chat refused busy (the host hears the
// status, Retry-After and Warning), and a peer's chat cancelled while it rings (200 to the
// CANCEL, 487 to the INVITE, the host told). Either way the chat is released.
TEST_F(ChatSippTest, ChatsThatNeverStandEndWithWhatThePeerSaid) {
  struct Case {
    const char* name;
    const char* scenario;
    bool ours;
  } cases[] = {
      {"our chat, peer busy", "chat-uas-busy.xml", true},
      {"peer's chat, cancelled while ringing", "chat-uac-cancel.xml", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    const int handle = ShortTimerChatUserAgent();
    ASSERT_GT(handle, 0);
    std::vector<std::string> extra;
    if (!c.ours) extra = {"-s", "device", "127.0.0.1:" + std::to_string(selfPort)};
    ASSERT_TRUE(RunSipp(c.scenario, extra)) << sipp->Output();
    int session = -1;
    if (c.ours) {
      auto* param = new ImSessionParam;
      param->mSessionKey = "sipp-chat-busy";
      param->mRecipients = {"sip:receiver@ims.example.net"};
      const unsigned int trans = ++transCount;
      host.Send(trans, new ImStartSessionData(RequestId::REQUEST_IM_START_SESSION, handle, param,
                                              std::make_unique<ImMessage>()));
      auto started = host.WaitResponse(trans);
      ASSERT_TRUE(started);
      session = started->Int("session");
    } else {
      auto offered = host.WaitNotify(IncomingImChatNotification::kNotifyId, 20000ms);
      ASSERT_TRUE(offered) << FileText(dir.path() + "/sipp-messages.log");
      session = offered->Int("session");
    }
    chatHandles.push_back(session);
    ExpectSippPassed();
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] {
          bool gone = false;
          OnScheduler([&] { gone = Manager()->FindIMSession(session) == nullptr; });
          return gone;
        },
        10000ms));
    if (c.ours) {
      auto result = Of(IMSession::NOTIFY_SESSION_STARTED, session);
      ASSERT_EQ(result.size(), 1u);
      EXPECT_EQ(result[0].Int("errorType"), ImError::SIP_ERROR);
      EXPECT_EQ(result[0].Int("errorCode"), 486);
      EXPECT_EQ(result[0].Int("retryAfter"), 30);
      EXPECT_EQ(result[0].Int("warningCode"), 399);
      EXPECT_EQ(result[0].Text("warningAgent"), "sipp.example.net");
      EXPECT_EQ(result[0].Text("warningText"), "busy here");
    } else {
      auto closed = Of(IMSession::NOTIFY_SESSION_CLOSED, session);
      ASSERT_EQ(closed.size(), 1u);
      EXPECT_EQ(closed[0].Int("errorType"), ImError::CLOSED_BY_PEER);
    }
    ExpectWireClean();
    sipp.reset();
  }
}

// The host's chat that wants its set-up only, against sipp: INVITE, 180, 200, the device's
// ACK and at once its BYE with Reason cause 200 "Call completed" (sipp checks it and answers
// 200); the host told the chat started, then that it closed; the chat released.
TEST_F(ChatSippTest, CloseAfterSetupSendsTheByeOnceTheChatStands) {
  msrptest::RawServer msrpPeer;
  ASSERT_TRUE(RunSipp("chat-uas-close-after-setup.xml",
                      {"-key", "msrp_port", std::to_string(msrpPeer.port())}))
      << sipp->Output();
  const int handle = ChatUserAgent();
  ASSERT_GT(handle, 0);
  auto* param = new ImSessionParam;
  param->mSessionKey = "sipp-chat-close-after-setup";
  param->mRecipients = {"sip:peer@ims.example.net"};
  param->mCloseAfterSetup = true;
  const int session = StartChat(handle, param);
  ASSERT_GT(session, 0);
  chatHandles.push_back(session);

  ExpectSippPassed();
  EXPECT_TRUE(zeltest::WaitUntil([&] { return StateOf(session) == -1; }, 10000ms));
  const auto started = Of(IMSession::NOTIFY_SESSION_STARTED, session);
  const auto closed = Of(IMSession::NOTIFY_SESSION_CLOSED, session);
  ASSERT_EQ(started.size(), 1u);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(started[0].Int("errorType"), ImError::NONE);
  EXPECT_EQ(closed[0].Int("errorType"), ImError::CLOSED_BY_PEER);
  EXPECT_EQ(closed[0].Int("cause"), -1);
  EXPECT_LT(started[0].seq, closed[0].seq);
  EXPECT_TRUE(Of(IMSession::NOTIFY_SESSION_ESTABLISHED, session).empty());
  std::vector<std::string> requests;
  for (const std::string& text : Wire())
    if (text.rfind("SIP/2.0", 0) != 0) requests.push_back(text.substr(0, text.find(' ')));
  EXPECT_EQ(requests, (std::vector<std::string>{"INVITE", "ACK", "BYE"}));
  ExpectWireClean();
}

// A chat the store-and-forward server holds for the device, from sipp: the host hears it
// offered as deferred and from the server itself, with the original sender as its peer, the
// server's MSRP host and the held message; the host's reject answers it. Where MSRP-CEMA is
// required the server's SDP without it is refused 488 after the 180, and the host hears
// nothing.
TEST_F(ChatSippTest, ChatHeldByTheStoreAndForwardServerIsOfferedAsDeferred) {
  struct Case {
    const char* name;
    bool cemaRequired;
    int final;
  } cases[] = {{"offered, then rejected", false, 603}, {"refused without msrp-cema", true, 488}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    const int handle = ChatUserAgent();
    ASSERT_GT(handle, 0);
    bool savedCema = false;
    OnScheduler([&] {
      ImsUserProfile* p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(handle);
      savedCema = p->mGlobalConfig->mRcsConfig.mRcsFlag1;
      p->mGlobalConfig->mRcsConfig.mRcsFlag1 = c.cemaRequired;
    });
    const std::string path = WithStatus("chat-uac-deferred.xml", "FINAL", c.final);
    ASSERT_TRUE(RunSipp(path, {"-s", "device", "127.0.0.1:" + std::to_string(selfPort)}))
        << sipp->Output();
    if (!c.cemaRequired) {
      auto offered = host.WaitNotify(IncomingImChatNotification::kNotifyId, 20000ms);
      ASSERT_TRUE(offered) << FileText(dir.path() + "/sipp-messages.log");
      const int session = offered->Int("session");
      chatHandles.push_back(session);
      EXPECT_EQ(offered->Text("deferred"), "1");
      EXPECT_EQ(offered->Text("storeAndForward"), "1");
      EXPECT_EQ(offered->Text("remoteUri"), "sip:sender@ims.example.net");
      EXPECT_EQ(offered->Text("msrpHost"), "127.0.0.1");
      EXPECT_EQ(offered->Text("firstFrom"), "sip:sender@ims.example.net");
      EXPECT_EQ(offered->Text("firstBody"), "held for you");
      EXPECT_EQ(offered->Text("firstId"), "held-message-1");
      const unsigned int reject = ++transCount;
      host.Send(reject, new RequestCloseImSession(RequestId::REQUEST_REJECT_IM_SESSION, session,
                                                  c.final));
      auto answered = host.WaitResponse(reject);
      ASSERT_TRUE(answered);
      EXPECT_EQ(answered->Int("result"), ImError::CLOSED_BY_PEER);
    }
    ExpectSippPassed();
    EXPECT_TRUE(NoImSessionsLeft());
    if (c.cemaRequired) {
      EXPECT_TRUE(Of(IncomingImChatNotification::kNotifyId).empty());
    }
    OnScheduler([&] {
      ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(handle)->mGlobalConfig
          ->mRcsConfig.mRcsFlag1 = savedCema;
    });
    ExpectWireClean();
    sipp.reset();
  }
}

}  // namespace
