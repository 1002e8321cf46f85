// A manager and a session on the bases, with a stand-in for the stack that captures what
// reaches it: the order of what goes with every sent message, the host's record with its
// secrets masked, the SMS body mask, and the bridge turning stack notices into events.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/android/localsocket.h"
#include "platform/android/log.h"
#include "platform/android/properties.h"
#include "platform/device/ZelNativeFeature.h"
#include "resip/stack/AlarmMessage.h"
#include "resip/stack/ConnectionTerminated.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/LoretMetricHandler.h"
#include "runtime/PayloadData.h"
#include "runtime/ZelIms.h"
#include "runtime/records/ConfigData.h"
#include "runtime/records/SystemRecords.h"
#include "tests/host/HarnessHost.h"
#include "tests/support/Wait.h"
#include "tests/ua/BasesFixture.h"
#include "tests/ua/StackSeam.h"
#include "ua/BaseManager.h"
#include "ua/BaseSession.h"
#include "ua/ConfigManager.h"
#include "ua/SipStackInterface.h"
#include "ua/UserAgentManager.h"

namespace {

using namespace zeltest;

// Adds nothing to its base; it only names the suite. The members used below without a declaration
// here (host, journal, stack, engine, manager, session, root) come from BasesFixture.
class BasesTest : public BasesFixture {};

// Sends one message through the manager and then through the session, and expects the same six
// journal entries from each. The hooks run inside the modem engine's calls, so an entry records
// what was already done at that moment, not just that a step happened.
TEST_F(BasesTest, EverySendGoesHostLogSignallingMetricsModemLineThenStack) {
  EnableSignalingInfo();
  StartMetrics();
  // The metrics copy is written before the modem line and not before the signalling info.
  engine.beforeSignal = [this] { journal.Add(MetricsCopyPending() ? "metrics:early" : "-"); };
  // A copy that is still unread when the modem line goes out gives "metrics"; a changed order
  // would leave "metrics:missing" in the journal and fail the comparison below.
  engine.beforeLine = [this] { journal.Add(MetricsCopyPending() ? "metrics" : "metrics:missing"); };
  auto msg = Parse(Wire(kOptionsHead));
  ASSERT_TRUE(msg);

  manager.SendSipToNW(*msg);
  // Reading takes the first copy away before the second send. If it stayed pending, the session's
  // signalling hook would journal "metrics:early" instead of "-".
  std::string copy = ReadMetricsText();
  session.SendSipMsg(*msg);

  std::vector<std::string> entries = journal.Entries();
  ASSERT_EQ(entries.size(), 12u);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "manager" : "session");
    // Each send fills six slots, so the manager's entries start at 0 and the session's at 6, which
    // gives the 12 entries asserted above.
    size_t at = static_cast<size_t>(round) * 6;
    EXPECT_EQ(entries[at], "host:10003");
    // The dash comes from the signalling hook and means that no metrics copy existed yet at that
    // point.
    EXPECT_EQ(entries[at + 1], "-");
    EXPECT_EQ(entries[at + 2], "signal:1");
    EXPECT_EQ(entries[at + 3], "metrics");
    EXPECT_EQ(entries[at + 4].substr(0, 5), "line:");
    EXPECT_EQ(entries[at + 5], "stack:OPTIONS");
  }
  // Slot 4 is the manager's modem line (0 * 6 + 4). The mark ">" stands before a sent message; the
  // received response in a later test carries "<".
  EXPECT_NE(entries[4].find(">OPTIONS:7 OPTIONS"), std::string::npos) << entries[4];
  EXPECT_EQ(copy, Encode(*msg));

  ASSERT_EQ(stack->SentCount(), 2u);
  // Each send must name its own sender's stack user. Passing the manager's user for a session's
  // message would fail the second of these two lines.
  EXPECT_EQ(stack->SentUser(0), manager.GetStackUser());
  EXPECT_EQ(stack->SentUser(1), session.GetStackUser());
  auto logs = SipLogs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].Int("direction"), SipMessageData::SIP_SENT);
  EXPECT_EQ(logs[0].Int("origin"), 1);
  EXPECT_EQ(logs[0].Text("message"), Encode(*msg));
  // The hex text is filled only when an SMS body has been masked, so it stays empty for this
  // OPTIONS.
  EXPECT_EQ(logs[0].Text("smsHex"), "");
}

TEST_F(BasesTest, StackIsTheLastStepOfASend) {
  // Every report has been made by the time the stack has the message.
  stack->beforeSend = [this] { journal.Add("before-stack:" + std::to_string(journal.Entries().size())); };
  auto msg = Parse(Wire(kOptionsHead));
  manager.SendSipToNW(*msg);
  auto entries = journal.Entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], "host:10003");
  EXPECT_EQ(entries[1].substr(0, 5), "line:") << "no signalling info without its settings";
  // The hook counts the entries before it adds its own: the host record and the modem line make 2.
  // With neither signalling settings nor metrics enabled, those are the only reports.
  EXPECT_EQ(entries[2], "before-stack:2");
  EXPECT_EQ(entries[3], "stack:OPTIONS");
}

// One message with something to hide. The text in secret must vanish from the reports, while kept,
// taken from the same header or SDP line, must survive, so a mask that swallowed the whole line
// would fail too.
struct SecretCase {
  const char* name;
  std::string wire;
  std::string secret;
  std::string kept;
};

// Builds five cases: two digest responses, an AKA auts, an AKA nonce and an SDP media key. Each
// wire text is complete, so it can be parsed for sending and again for receiving.
std::vector<SecretCase> SecretCases() {
  // Ends with a line break after CSeq, so a case can append its Authorization line directly.
  const std::string registerHead =
      "REGISTER sip:ims.example.com SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKnashds7\r\n"
      "From: <sip:alice@ims.example.com>;tag=456248\r\n"
      "To: <sip:alice@ims.example.com>\r\n"
      "Call-ID: 843817637684230@998sdasdh09\r\n"
      "CSeq: 2 REGISTER\r\n";
  // Ends with Content-Type for the SDP case. The Proxy-Authorization case has no body and
  // therefore cuts the text off just before that header.
  const std::string inviteHead =
      "INVITE sip:bob@ims.example.com SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK74bf9\r\n"
      "From: <sip:alice@ims.example.com>;tag=9fxced76sl\r\n"
      "To: <sip:bob@ims.example.com>\r\n"
      "Call-ID: 3848276298220188511@atlanta\r\n"
      "CSeq: 1 INVITE\r\n"
      "Content-Type: application/sdp\r\n";
  // In the crypto attribute the secret is the key text between "inline:" and the first "|". The
  // suite name in front of it is no secret and is expected to stay readable.
  const std::string sdp =
      "v=0\r\no=alice 2890844526 2890844526 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
      "m=audio 49170 RTP/SAVP 0\r\n"
      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR|2^20|1:4\r\n";
  // The two AKA rows have an empty response, so a mask that looked at response alone would miss
  // them. One hides auts and the other the nonce, which in AKA carries the RAND and AUTN values.
  return {
      {"Authorization",
       Wire(registerHead +
            "Authorization: Digest username=\"alice@ims.example.com\", realm=\"ims.example.com\", "
            "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"sip:ims.example.com\", "
            "response=\"6629fae49393a05397450978507c4ef1\", algorithm=AKAv1-MD5\r\n"),
       "6629fae49393a05397450978507c4ef1", "username=\"alice@ims.example.com\""},
      {"Proxy-Authorization",
       Wire(inviteHead.substr(0, inviteHead.find("Content-Type")) +
            "Proxy-Authorization: Digest username=\"alice\", realm=\"ims.example.com\", "
            "nonce=\"wf84f1ceczx41ae6cbe5aea9c8e88d359\", uri=\"sip:bob@ims.example.com\", "
            "response=\"42ce3cef44b22f50c6a6071bc8\"\r\n"),
       "42ce3cef44b22f50c6a6071bc8", "username=\"alice\", realm=\"ims.example.com\""},
      {"AKA auts",
       Wire(registerHead +
            "Authorization: Digest username=\"alice@ims.example.com\", realm=\"ims.example.com\", "
            "nonce=\"CjkyMzRfOiwg5CFfJSkLQ1lEq4QKygAAAA==\", uri=\"sip:ims.example.com\", "
            "response=\"\", auts=\"5UT3Fq9VGmhFuTqQr8I=\", algorithm=AKAv1-MD5\r\n"),
       "5UT3Fq9VGmhFuTqQr8I=", "algorithm=AKAv1-MD5"},
      {"AKA nonce (RAND and AUTN)",
       Wire(registerHead +
            "Authorization: Digest username=\"alice@ims.example.com\", realm=\"ims.example.com\", "
            "nonce=\"CjkyMzRfOiwg5CFfJSkLQ1lEq4QKygAAAA==\", uri=\"sip:ims.example.com\", "
            "response=\"\", cnonce=\"0a4f113b9c\", algorithm=AKAv1-MD5\r\n"),
       "CjkyMzRfOiwg5CFfJSkLQ1lEq4QKygAAAA==", "algorithm=AKAv1-MD5"},
      {"a=crypto", Wire(inviteHead, sdp), "PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR",
       "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:"},
  };
}

// Runs each case once out and once in, then inspects four texts: the sent and received metrics
// copies and the two host records.
TEST_F(BasesTest, SecretsAreMaskedInBothDirectionsButTheStackGetsTheMessageWhole) {
  StartMetrics();
  for (const auto& c : SecretCases()) {
    SCOPED_TRACE(c.name);
    // Drops the records of the previous case, so exactly two are expected for this one.
    host.Clear();
    // The stack's list is not cleared between cases, so the count taken here is also the index of
    // the message about to be sent.
    size_t sentBefore = stack->SentCount();
    auto msg = Parse(c.wire);
    ASSERT_TRUE(msg);
    manager.SendSipToNW(*msg);
    // Read before the receive starts, so the sent copy and the received copy are checked as
    // separate texts.
    std::string sentCopy = ReadMetricsText();
    // post takes a bare pointer, hence the release; from here on the event made from the message
    // owns it.
    manager.post(Parse(c.wire, true).release());
    std::string receivedCopy = ReadMetricsText();
    // Confirms that the message reached the manager's handler and empties the queue for the next
    // case.
    ASSERT_TRUE(manager.events.Pop().has_value());

    auto logs = SipLogs();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].Int("direction"), SipMessageData::SIP_SENT);
    EXPECT_EQ(logs[1].Int("direction"), SipMessageData::SIP_RECEIVED);
    std::vector<std::string> texts = {sentCopy, receivedCopy};
    for (const auto& log : logs) texts.push_back(log.Text("message"));
    for (const auto& text : texts) {
      EXPECT_EQ(text.find(c.secret), std::string::npos) << text;
      // The mask text must be present as well. Absence of the secret alone would also hold if the
      // header had been dropped or the text were empty.
      EXPECT_NE(text.find("xxxxx"), std::string::npos) << text;
      EXPECT_NE(text.find(c.kept), std::string::npos) << text;
    }
    ASSERT_EQ(stack->SentCount(), sentBefore + 1);
    // Masking has to work on a copy. A digest response or key altered in the message itself would
    // reach the network as "xxxxx" and be useless to the peer.
    EXPECT_NE(stack->SentText(sentBefore).find(c.secret), std::string::npos);
  }
}

TEST_F(BasesTest, SmsBodyOfOperatorNineIsCutAtTheHeaderBlockAndShownAsItsRpHeader) {
  // Operator 9 masks every row here except the one that has both In-Reply-To and the subtype
  // vnd.3gpp.sms. Either condition alone is not enough to leave the body visible, and operator 4
  // masks nothing.
  struct Case {
    const char* name;
    int mno;
    bool inReplyTo;
    const char* subtype;
    bool masked;
  } cases[] = {
      {"operator 9, SMS", 9, false, "vnd.3gpp.sms", true},
      {"operator 9, other type", 9, false, "vnd.3gpp2.sms", true},
      {"operator 9, reply with In-Reply-To", 9, true, "vnd.3gpp.sms", false},
      {"operator 9, In-Reply-To but not SMS", 9, true, "vnd.3gpp2.sms", true},
      {"operator 4", 4, false, "vnd.3gpp.sms", false},
  };
  // Eleven bytes are shown as 22 digits and the remaining nine as 18 times "f", giving 40 digits
  // for a 20-byte body. The shown bytes contain 0d 0a twice, so code that searched for line ends
  // inside the body would cut in the wrong place.
  const std::string expectedHex = "0105020d0a030d0a000811" + std::string(18, 'f');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetOperator(c.mno);
    // Makes sure the operator has reached the configuration before the send; otherwise a row could
    // pass or fail under the previous row's operator.
    ASSERT_EQ(root->GetConfigManager()->GetXdmConfig().mMno, c.mno);
    host.Clear();
    auto msg = Parse(Wire(MessageHead(c.inReplyTo, c.subtype), SmsBody()));
    ASSERT_TRUE(msg);
    manager.SendSipToNW(*msg);
    auto logs = SipLogs();
    ASSERT_EQ(logs.size(), 1u);
    std::string whole = Encode(*msg);
    if (!c.masked) {
      EXPECT_EQ(logs[0].Text("message"), whole);
      EXPECT_EQ(logs[0].Text("smsHex"), "");
      continue;
    }
    // The first blank line ends the headers, and the 4 added characters keep that blank line in
    // the expected text.
    std::string headers = whole.substr(0, whole.find("\r\n\r\n") + 4);
    EXPECT_EQ(logs[0].Text("message"), headers) << "nothing of the body, whatever CR LF it holds";
    EXPECT_EQ(logs[0].Text("smsHex"), expectedHex);
    EXPECT_EQ(logs[0].Text("smsHex").size(), 40u);
  }
}

// Feeds length bytes that are too large, first for a tiny body and then for one long enough to hit
// the limit on shown digits.
TEST_F(BasesTest, SmsLengthBytesPointingPastTheBodyShowOnlyTheFixedRpHeader) {
  const unsigned char bytes[5] = {0x01, 0x05, 0x7f, 0x0d, 0x0a};  // address length 127
  auto msg = Parse(Wire(MessageHead(false, "vnd.3gpp.sms"),
                        std::string(reinterpret_cast<const char*>(bytes), sizeof bytes)));
  // Calls the record builder directly with the operator as an argument, so neither the
  // configuration nor a send is involved.
  auto record = BaseManager::BuildSentLogRecord(*msg, 9);
  // Length 127 reaches far beyond five bytes, so only 01 05 is shown. The length byte itself is
  // hidden with the two after it, which gives three ff pairs.
  EXPECT_EQ(record->mSmsHex, "0105ffffff");
  std::string big(400, '\x07');
  // An address length of 255 still fits in 400 bytes, so here the digit limit ends the shown part
  // and not the size of the body.
  big[2] = static_cast<char>(0xff);
  msg = Parse(Wire(MessageHead(false, "vnd.3gpp.sms"), big));
  record = BaseManager::BuildSentLogRecord(*msg, 9);
  // The text stays twice as long as the body: 255 shown bytes make 510 digits, and the other 145
  // bytes add 290 times "f".
  EXPECT_EQ(record->mSmsHex.size(), 800u) << "510 shown digits, then ff pairs to twice the length";
  // Position 510 is the first hidden digit. The body holds 07 there, so a missing limit would show
  // "0707".
  EXPECT_EQ(record->mSmsHex.substr(510, 4), "ffff");
}

TEST_F(BasesTest, HexOfBytes) {
  // The length argument decides where the bytes end, so the zero byte is converted like the others
  // and does not end the text.
  EXPECT_EQ(BaseManager::byte2hexString("\x0a\xff\x00", 3), "0aff00");
  std::string many(300, '\x01');
  // 300 bytes would need 600 digits; the conversion stops after 255 bytes. A zero or negative
  // length gives an empty text.
  EXPECT_EQ(BaseManager::byte2hexString(many.data(), 300).size(), 510u);
  EXPECT_EQ(BaseManager::byte2hexString(many.data(), 0), "");
  EXPECT_EQ(BaseManager::byte2hexString(many.data(), -4), "");
}

// Posts from the test's thread and checks that the handler ran on the scheduler's thread, with the
// message handed over inside the event.
TEST_F(BasesTest, ReceivedResponseBecomesEvent100OwningItOnTheSchedulerThread) {
  auto scheduler = HarnessHost::SchedulerThreadId();
  session.post(Parse(Wire(kOkHead), true).release());
  auto seen = session.events.Pop();
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->what, TransactionUserHandler::EVENT_SIP_MESSAGE);
  EXPECT_EQ(seen->thread, scheduler);
  EXPECT_NE(seen->thread, std::this_thread::get_id());
  // The caller has released its pointer, so the event must own the message or nothing would free
  // it.
  EXPECT_TRUE(seen->ownsSipMessage);
  EXPECT_EQ(seen->callId, "a84b4c76e66710@pc33");
  auto logs = SipLogs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].Int("direction"), SipMessageData::SIP_RECEIVED);
  EXPECT_EQ(logs[0].Int("origin"), SipMessageData::SIP_ORIGIN_EXTERNAL);
  auto entries = journal.Entries();
  ASSERT_FALSE(entries.empty());
  // The modem line is the last report of a receive, since no stack step follows it as it does for
  // a send.
  EXPECT_NE(entries.back().find("<200 OK:7 OPTIONS"), std::string::npos) << entries.back();
}

// A closed connection gives 90 and a keep-alive pong 93. An alarm gives 91 while it has a delay
// and 92 when the delay is 0.
TEST_F(BasesTest, StackNoticesBecomeEvents90To93) {
  resip::Tuple flow;
  manager.post(new resip::ConnectionTerminated(flow));
  manager.post(new resip::KeepAlivePong(flow));
  manager.post(new resip::AlarmMessage(30000, "z9hG4bK-timer"));
  // Same name as the alarm before it, so only the delay can account for the different event.
  manager.post(new resip::AlarmMessage(0, "z9hG4bK-timer"));
  std::vector<Seen> seen;
  for (int i = 0; i < 4; ++i) {
    auto one = manager.events.Pop();
    ASSERT_TRUE(one.has_value());
    seen.push_back(*one);
  }
  EXPECT_EQ(seen[0].what, 90);
  EXPECT_TRUE(seen[0].ownsNotice);
  EXPECT_EQ(seen[1].what, 93);
  EXPECT_TRUE(seen[1].ownsNotice);
  EXPECT_EQ(seen[2].what, 91);
  EXPECT_EQ(seen[2].alarmName, "z9hG4bK-timer");
  EXPECT_EQ(seen[2].alarmDelay, 30000);
  EXPECT_EQ(seen[3].what, 92);
  EXPECT_EQ(seen[3].alarmDelay, 0);
  // None of the four notices is a SIP message, so the host gets no SIP record for them.
  EXPECT_TRUE(SipLogs().empty());
}

TEST_F(BasesTest, NothingForTheModemEngineOnWifi) {
  root->GetUserAgentManager()->SetWifi(true);
  EnableSignalingInfo();
  auto msg = Parse(Wire(kOptionsHead));
  session.SendSipMsg(*msg);
  session.CheckACBBeforeSend(SIP_INFO_ACB_TYPE_MMTEL_VOICE);
  session.post(Parse(Wire(kOkHead), true).release());
  ASSERT_TRUE(session.events.Pop().has_value());
  // Comparing the whole list shows what is absent: no signalling info, modem line or ACB entry,
  // only the host record of each message and the send itself.
  EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"host:10003", "stack:OPTIONS", "host:10003"}));

  // Back off Wi-Fi the same kind of check does reach the engine, so the silence above was due to
  // Wi-Fi.
  root->GetUserAgentManager()->SetWifi(false);
  journal.Clear();
  session.CheckACBBeforeSend(SIP_INFO_ACB_TYPE_SMS);
  EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"acb:3"}));
}

TEST_F(BasesTest, SignallingInfoSettingsTable) {
  // Mode 1 needs start_ipc and mode 2 needs end_ipc to be exactly "true". In addition the two SIM
  // values must differ, and the feature text must contain "TRUE" in capitals. Two unset SIM values
  // count as equal, so nothing is sent.
  struct Case {
    const char* name;
    const char* start;
    const char* end;
    const char* volte;  // null: unset
    const char* dds;
    const char* feature;
    int mode;
    bool sent;
  } cases[] = {
      {"start", "true", "false", "0", "1", "TRUE", 1, true},
      {"feature text holds TRUE", "true", "false", "0", "1", "xTRUEx", 1, true},
      {"end", "false", "true", "0", "1", "TRUE", 2, true},
      {"start off", "false", "true", "0", "1", "TRUE", 1, false},
      {"end off", "true", "false", "0", "1", "TRUE", 2, false},
      {"same SIM for VoLTE and data", "true", "true", "1", "1", "TRUE", 1, false},
      {"both unset", "true", "true", nullptr, nullptr, "TRUE", 1, false},
      {"feature lower case", "true", "true", "0", "1", "true", 1, false},
      {"start not exactly true", "TRUE", "true", "0", "1", "TRUE", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the values of the previous row. The row with null SIM values sets neither, and would
    // otherwise inherit "1" and "1" from the row before it.
    platform::properties::ClearAll();
    platform::properties::Set("persist.ims.dsds.start_ipc", c.start);
    platform::properties::Set("persist.ims.dsds.end_ipc", c.end);
    if (c.volte) platform::properties::Set("persist.ims.dsds.volte_simid", c.volte);
    if (c.dds) platform::properties::Set("ril.dds.socket_num", c.dds);
    ZelNativeFeature::getInstance()->setString("YorfFeature_IMS_SupportDualLteSingleIms", c.feature);
    journal.Clear();
    manager.ImsIpcSignalingInfo(static_cast<unsigned char>(c.mode));
    auto entries = journal.Entries();
    if (c.sent)
      EXPECT_EQ(entries, (std::vector<std::string>{"signal:" + std::to_string(c.mode)}));
    else
      EXPECT_TRUE(entries.empty());
  }
}

// Covers a session that has a handle but no manager, and then one with a manager but the handle
// -1. Both must give no profile, and the first must not send.
TEST_F(BasesTest, SessionWithoutManagerSendsNothing) {
  TestSession orphan{3, nullptr, root};
  auto msg = Parse(Wire(kOptionsHead));
  orphan.SendSipMsg(*msg);
  orphan.SendSipToNW(*msg);
  EXPECT_EQ(stack->SentCount(), 0u);
  EXPECT_TRUE(journal.Entries().empty());
  EXPECT_TRUE(platform::logring::Contains("BaseSession::SendSipToNW(): BaseMgr is NULL"));
  EXPECT_EQ(orphan.GetUserProfile(), nullptr);
  EXPECT_TRUE(platform::logring::Contains("BaseSession::GetUserProfile(): failed"));
  TestSession noHandle{-1, &manager, root};
  EXPECT_EQ(noHandle.GetUserProfile(), nullptr);
}

TEST_F(BasesTest, DelayedMessagesAreBackedByHostAlarms) {
  // The delay is long enough for the alarm to be still pending when it is inspected and cancelled
  // below.
  int first = session.SendDelayedMessage(CreateEventMessage(&session, 77), 60000);
  EXPECT_GE(first, 10000);
  EXPECT_LE(first, 19999);
  EXPECT_EQ(host.PendingAlarms(), (std::vector<int>{first}));
  // A delay of 0 is refused with -1, and the log names the call to use for it.
  EXPECT_EQ(session.SendDelayedMessage(CreateEventMessage(&session, 78), 0), -1);
  EXPECT_TRUE(platform::logring::Contains("Use Handler::SendDelayedEventMessage()"));
  // The first cancel removes the host alarm and returns 0. Repeating it finds nothing and returns
  // -1, and the scheduler holds no leftover event either.
  EXPECT_EQ(session.CancelDelayedMessage(first), 0);
  EXPECT_TRUE(host.PendingAlarms().empty());
  EXPECT_EQ(session.CancelDelayedMessage(first), -1);
  EXPECT_EQ(GetEventScheduler()->hasDelayedEventMessages(&session, 77), 0);

  // A short delay lets the alarm really fire, which tests the way back from the host to the
  // session's handler.
  int fires = session.SendDelayedMessage(CreateEventMessage(&session, 79), 1);
  EXPECT_GE(fires, 10000);
  auto seen = session.events.Pop();
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->what, 79);
}

TEST_F(BasesTest, AbandonAndLastMessage) {
  session.DoAbandonClientTransaction();
  // A null argument makes the manager abandon its own transaction, as its stack user in the second
  // entry shows.
  manager.DoAbandonClientTransaction(nullptr);
  ASSERT_EQ(stack->abandoned.size(), 2u);
  EXPECT_EQ(stack->abandoned[0], session.GetStackUser());
  EXPECT_EQ(stack->abandoned[1], manager.GetStackUser());
  session.SetLastSipMsg(Parse(Wire(kOptionsHead)));
  ASSERT_NE(session.GetLastSipMsg(), nullptr);
  // The session takes ownership of the message, and the second call replaces the first; the getter
  // then returns the response.
  session.SetLastSipMsg(Parse(Wire(kOkHead)));
  EXPECT_TRUE(session.GetLastSipMsg()->isResponse());
}

TEST_F(BasesTest, ManagersAndSessionsAreTransactionUsersWhileScheduled) {
  auto* stackInterface = SipStackInterface::GetInstance();
  EXPECT_TRUE(stackInterface->IsRegisteredTransactionUser(&manager));
  EXPECT_TRUE(stackInterface->IsRegisteredTransactionUser(&session));
  EXPECT_EQ(manager.name(), resip::Data("TEST-MGR"));
  // Removing the handler from the scheduler also ends its registration with the stack, while the
  // configuration manager keeps its own.
  GetEventScheduler()->RemoveHandler(&session);
  EXPECT_FALSE(stackInterface->IsRegisteredTransactionUser(&session));
  EXPECT_TRUE(stackInterface->IsRegisteredTransactionUser(root->GetConfigManager()));
}

TEST_F(BasesTest, UnknownEventsAreIgnoredWithALine) {
  // Overrides nothing but the name, so the calls below run the default event and message handling
  // of BaseManager.
  class Plain : public BaseManager {
   public:
    using BaseManager::BaseManager;
    const char* GetName() override { return "PLAIN-MGR"; }
  } plain{root};
  EventMessage message;
  EXPECT_FALSE(plain.HandleEvent(message));
  // The line carries the base's tag and not PLAIN-MGR, so searching the log for the derived name
  // would not find it.
  EXPECT_TRUE(platform::logring::Contains("BASE-MGR: Unknown event ignored"));
  EXPECT_FALSE(plain.ProcessSipMessage(nullptr));
}

}  // namespace
