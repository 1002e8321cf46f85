// SMS over IP through the real SMS manager with the stack captured: the host's sends per
// profile group and the answer each response class gives; received MESSAGEs by their shape;
// the host's answers; the waits that end a received MESSAGE or an abandoned send. Every host
// request is answered once and its slot comes back.
#include <climits>

#include "media/AudioEventData.h"
#include "platform/engines/DromoAudioEngineClient.h"
#include "resip/stack/Uri.h"
#include "runtime/RequestId.h"
#include "runtime/records/SmsRecords.h"
#include "services/ImsSmsManager.h"
#include "services/XqManager.h"
#include "tests/services/ShareFixture.h"

namespace {

using sharetest::Crlf;
using sharetest::Drain;
using sharetest::OnScheduler;
using zelhost::HostRecord;
using sharetest::ShareFixture;

std::string Hex(const std::string& bytes) {
  return ImsSmsManager::byte2hexString(bytes.data(), static_cast<int>(bytes.size()));
}

class ImsSmsManagerTest : public ShareFixture {
 protected:
  void SetUp() override {
    ShareFixture::SetUp();
    OnScheduler([&] {
      ImsUserProfile* p = Profile();
      mSavedMno = p->mMno;
      mSavedGcf = p->mIsGcfMode;
      mSavedFeatures = p->mFeatureList;
    });
  }
  void TearDown() override {
    OnScheduler([&] {
      ImsUserProfile* p = Profile();
      p->mMno = static_cast<ImsUserProfile::MNO>(mSavedMno);
      p->mIsGcfMode = mSavedGcf;
      p->mFeatureList = mSavedFeatures;
      Root()->GetUserAgentManager()->SetWifi(false);
    });
    // Whatever a test left waiting ends by its own wait.
    Advance(static_cast<int>(ImsSmsManager::kHostAnswerMs) + 1);
    EXPECT_EQ(Received(), 0u);
    EXPECT_EQ(Pending(), 0u);
    ShareFixture::TearDown();
  }
  ImsSmsManager* Sms() { return Root()->GetImsSmsManager(); }
  void SetMno(int mno, bool gcf = false) {
    OnScheduler([&] {
      Profile()->mMno = static_cast<ImsUserProfile::MNO>(mno);
      Profile()->mIsGcfMode = gcf;
    });
  }
  size_t Pending() {
    size_t n = 0;
    OnScheduler([&] { n = Sms()->PendingSendCount(); });
    return n;
  }
  size_t Received() {
    size_t n = 0;
    OnScheduler([&] { n = Sms()->ReceivedCount(); });
    return n;
  }
  unsigned int Send(int handle, int bytes, const std::string& inReplyTo = "") {
    std::string pdu;
    for (int i = 0; i < bytes; ++i) pdu += i == 0 ? "01" : "a5";
    unsigned int trans = 0;
    Request(Sms(), ImsSmsManager::EVENT_SEND_IMSSMS,
            new SendMessageData(RequestId::REQUEST_SENDMSG, handle, "sip:+15550001@ims.example.net",
                                "sip:sharer@ims.example.net", "application", "vnd.3gpp.sms", bytes,
                                pdu, inReplyTo),
            &trans);
    return trans;
  }
  // A MESSAGE from the P-CSCF's address with a binary body.
  static std::string Message(const std::string& callId, const std::string& body,
                             const std::string& extra = "",
                             const std::string& subtype = "vnd.3gpp.sms") {
    return Crlf("MESSAGE sip:sharer@127.0.0.1 SIP/2.0\n"
                "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-" + callId + "\n"
                "Max-Forwards: 70\n"
                "From: <sip:+15550001@ims.example.net>;tag=sc1\n"
                "To: <sip:sharer@ims.example.net>\n"
                "Call-ID: " + callId + "\n"
                "CSeq: 1 MESSAGE\n" + extra +
                "Content-Type: application/" + subtype + "\n"
                "Content-Length: " + std::to_string(body.size()) + "\n\n") +
           body;
  }
  void Incoming(const std::string& text, const char* source = "127.0.0.1") {
    auto msg = std::unique_ptr<resip::SipMessage>(
        resip::SipMessage::make(resip::Data(text.data(), text.size()), true));
    ASSERT_NE(msg, nullptr) << text;
    msg->setSource(resip::Tuple(resip::Data(source), 5060, resip::UDP));
    resip::SipMessage* raw = msg.release();
    OnScheduler([=] {
      SendEventMessage(CreateEventMessageUptr(
          Sms(), ImsSmsManager::EVENT_INCOMING_IMSSMS,
          std::make_unique<UniquePtrData<resip::SipMessage>>(std::unique_ptr<resip::SipMessage>(raw))));
    });
    Drain();
  }
  std::vector<std::string> SentResponses() {
    std::vector<std::string> out;
    for (const std::string& text : Sent())
      if (text.rfind("SIP/2.0 ", 0) == 0) out.push_back(text);
    return out;
  }

  int mSavedMno = 0;
  bool mSavedGcf = false;
  std::vector<unsigned> mSavedFeatures;
};

TEST_F(ImsSmsManagerTest, SendsPerProfileGroupAndResponseClass) {
  // The size of a DIZ MESSAGE of 100 body bytes, to find the body of exactly 1300.
  SetMno(3);
  const unsigned int probe = Send(sHandle, 100);
  const std::string probeText = LastSent("MESSAGE ");
  ASSERT_FALSE(probeText.empty());
  Deliver(Sms(), sharetest::ResponseTo(probeText, 200));
  ASSERT_TRUE(Answer(probe));
  const int at1300 = 100 + (1300 - static_cast<int>(probeText.size()));
  ASSERT_GT(at1300, 100);
  ASSERT_LT(at1300, 1000);

  struct Row {
    const char* name;
    int mno;
    bool gcf;
    bool wifi;
    bool known;  // the handle has a profile
    int bytes;
    int response;  // 0: none sent
    int status;    // reported to the host
    bool barring;  // hand-off to the modem before sending
  };
  const Row rows[] = {
      {"no profile", 7, false, false, false, 10, 0, -1, false},
      {"DIZ at 1300 bytes", 3, false, false, true, at1300, 200, 200, false},
      {"DIZ over 1300 bytes", 3, false, false, true, at1300 + 1, 0, -1, false},
      {"other profile, no limit", 7, false, false, true, at1300 + 1, 202, 202, false},
      {"Korean profile off Wi-Fi", 4, false, false, true, 20, 200, 200, true},
      {"Korean profile on Wi-Fi", 4, false, true, true, 20, 200, 200, false},
      {"operator 34 off Wi-Fi", 34, false, false, true, 20, 404, 404, true},
      {"conformance mode off Wi-Fi", 7, true, false, true, 20, 500, 500, true},
      {"operator 2, time-out becomes 408", 2, false, false, true, 20, 708, 408, true},
      {"local 709 as it is", 7, false, false, true, 20, 709, 709, false},
      {"redirect", 7, false, false, true, 20, 302, 302, false},
  };
  DromoAudioEngineClient* modem = GetDromoAudioEngineClient();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetMno(row.mno, row.gcf);
    OnScheduler([&] { Root()->GetUserAgentManager()->SetWifi(row.wifi); });
    modem->ResetScripts();
    const size_t acbBefore = modem->CallsOf("KVO_SIPInfoForACB").size();
    ForgetSent();
    const unsigned int trans = Send(row.known ? sHandle : 999, row.bytes);
    const std::string sent = LastSent("MESSAGE ");
    EXPECT_EQ(!sent.empty(), row.response != 0);
    const size_t acb = modem->CallsOf("KVO_SIPInfoForACB").size() - acbBefore;
    EXPECT_EQ(acb, row.barring ? 1u : 0u);
    if (row.barring && acb) {
      EXPECT_EQ(modem->Last("KVO_SIPInfoForACB").Int(0), 5);
    }
    if (row.response != 0) {
      if (row.mno == 3) {
        EXPECT_EQ(sent.size(), row.bytes == at1300 ? 1300u : 1301u);
      }
      EXPECT_NE(sent.find("Content-Type: application/vnd.3gpp.sms"), std::string::npos);
      EXPECT_EQ(AnswersOf(trans), 0u) << "answered before the response";
      Deliver(Sms(), sharetest::ResponseTo(sent, row.response, "", "Answer"));
    }
    auto answer = Answer(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, "SendMessageResponse");
    EXPECT_EQ(answer->Int("statusCode"), row.status);
    EXPECT_EQ(answer->Int("uaHandle"), row.known ? sHandle : 999);
    if (row.response != 0) {
      EXPECT_EQ(answer->Text("callId"), sharetest::ParseSip(sent)->header(resip::h_CallId).value().c_str());
      EXPECT_EQ(answer->Int("retryAfter"), -1);
    } else {
      EXPECT_EQ(answer->Text("callId"), "");
      EXPECT_EQ(answer->Text("reason"), row.known ? "total size of the SIP message should not exceed 1300 bytes"
                                                  : "ProfileHandle NULL exception");
    }
    EXPECT_EQ(AnswersOf(trans), 1u);
  }
}

TEST_F(ImsSmsManagerTest, OnlyTheFinalResponseEndsASendAndCarriesItsDetails) {
  const unsigned int trans = Send(sHandle, 12, "earlier@example");
  const std::string sent = LastSent("MESSAGE ");
  ASSERT_FALSE(sent.empty());
  EXPECT_NE(sent.find("In-Reply-To: earlier@example"), std::string::npos);
  for (int code : {100, 180, 183}) Deliver(Sms(), sharetest::ResponseTo(sent, code));
  EXPECT_EQ(AnswersOf(trans), 0u);
  EXPECT_EQ(Pending(), 1u);
  // A final answer with Retry-After and a body.
  std::string response = sharetest::ResponseTo(sent, 503);
  const size_t end = response.find("Content-Length:");
  response = response.substr(0, end) + "Retry-After: 60\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nbusy";
  Deliver(Sms(), response);
  auto answer = Answer(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("statusCode"), 503);
  EXPECT_EQ(answer->Int("retryAfter"), 60);
  EXPECT_EQ(answer->Text("body"), "busy");
  EXPECT_EQ(answer->Text("contentType"), "text");
  EXPECT_EQ(answer->Text("contentSubType"), "plain");
  // A late copy of the answer finds nothing.
  Deliver(Sms(), response);
  EXPECT_EQ(AnswersOf(trans), 1u);
}

TEST_F(ImsSmsManagerTest, AFinalAnswerWithHeadersThatDoNotReadStillEndsTheSend) {
  // Each value is read as absent (or held to the int range), never as a wrapped number, and
  // the host hears the status either way.
  struct Row {
    const char* name;
    int code;
    std::string headers;
    int retryAfter;
    const char* contentType;
  };
  const Row rows[] = {
      {"letters", 503, "Retry-After: x\r\n", -1, "text"},
      {"empty", 503, "Retry-After: \r\n", -1, "text"},
      {"2^32", 500, "Retry-After: 4294967296\r\n", -1, "text"},
      {"huge", 503, "Retry-After: 99999999999999999999999\r\n", -1, "text"},
      {"negative", 503, "Retry-After: -5\r\n", -1, "text"},
      {"beyond an int", 503, "Retry-After: 3000000000\r\n", INT_MAX, "text"},
      {"largest", 503, "Retry-After: 4294967295 (later)\r\n", INT_MAX, "text"},
      {"success with a bad one", 202, "Retry-After: soon\r\n", -1, "text"},
      {"unreadable Content-Type", 503, "Retry-After: 30\r\nContent-Type: text\r\n", 30, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const unsigned int trans = Send(sHandle, 6);
    const std::string sent = LastSent("MESSAGE ");
    ASSERT_FALSE(sent.empty());
    std::string response = sharetest::ResponseTo(sent, row.code);
    response = response.substr(0, response.find("Content-Length:")) + row.headers +
               (std::string(row.contentType).empty() ? "" : "Content-Type: text/plain\r\n") +
               "Content-Length: 4\r\n\r\nbusy";
    Deliver(Sms(), response);
    auto answer = Answer(trans);
    if (!answer) {
      ADD_FAILURE() << "the send was never answered";
      continue;
    }
    EXPECT_EQ(answer->Int("statusCode"), row.code);
    EXPECT_EQ(answer->Int("retryAfter"), row.retryAfter);
    EXPECT_EQ(answer->Text("body"), "busy");
    EXPECT_EQ(answer->Text("contentType"), row.contentType);
    EXPECT_EQ(AnswersOf(trans), 1u);
    EXPECT_EQ(Pending(), 0u);
    EXPECT_EQ(Root()->GetRequestPool()->InUseCount(), 0) << "the send kept its slot";
  }
}

TEST_F(ImsSmsManagerTest, ReceivedMessagesReachTheHostByTheirShape) {
  const std::string longBody(300, '\x41');
  struct Row {
    const char* name;
    std::string callId;
    std::string body;
    std::string extra;
    std::string subtype;
    int notification;
    std::string key;
    std::string smsc;
  };
  const Row rows[] = {
      {"RP-ACK to a send", "r1", std::string("\x03\x07\x41", 3), "In-Reply-To: sent-1@x\n",
       "vnd.3gpp.sms", 20003, "sent-1@x 1", ""},
      {"second RP-ACK to it", "r2", std::string("\x03\x08", 2), "In-Reply-To: sent-1@x\n",
       "vnd.3gpp.sms", 20003, "sent-1@x 2", ""},
      {"In-Reply-To on another subtype", "r3", std::string("\x01\x02", 2),
       "In-Reply-To: sent-1@x\n", "octet-stream", 20004, "r3", "sip:+15550001@ims.example.net"},
      {"network RP-ACK without In-Reply-To", "r4", std::string("\x03\x00\x10", 3), "",
       "vnd.3gpp.sms", 20003, "r4", ""},
      {"RP-DATA", "r5", std::string("\x01\x00\xff\x0a\x0d", 5), "", "vnd.3gpp.sms", 20004, "r5",
       "sip:+15550001@ims.example.net"},
      {"SMSC from P-Asserted-Identity", "r6", std::string("\x01\x01", 2),
       "P-Asserted-Identity: <sip:smsc@ims.example.net>, <tel:+15550002>\n", "vnd.3gpp.sms", 20004,
       "r6", "sip:smsc@ims.example.net"},
      {"long body whole", "r7", std::string("\x01", 1) + longBody, "", "vnd.3gpp.sms", 20004, "r7",
       "sip:+15550001@ims.example.net"},
      {"empty body", "r8", "", "", "vnd.3gpp.sms", 20004, "r8", "sip:+15550001@ims.example.net"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host.Clear();
    ForgetSent();
    Incoming(Message(row.callId, row.body, row.extra, row.subtype));
    EXPECT_TRUE(SentResponses().empty()) << "answered before the host";
    auto notes = NotificationsOf(row.notification);
    ASSERT_EQ(notes.size(), 1u);
    const HostRecord& n = notes[0];
    EXPECT_EQ(n.Text("callId"), row.key);
    EXPECT_EQ(n.Text("pdu"), Hex(row.body));
    EXPECT_EQ(n.Text("pdu").size(), row.body.size() * 2);
    EXPECT_EQ(n.Int("length"), static_cast<int>(row.body.size()));
    EXPECT_EQ(n.Text("contentSubType"), row.subtype);
    if (row.notification == 20004) {
      EXPECT_EQ(n.Text("smsc"), row.smsc);
      EXPECT_EQ(n.Int("uaHandle"), sHandle);
    }
  }
  EXPECT_EQ(Hex(std::string("\x01\xab\x00\xff", 4)), "01ab00ff");
  EXPECT_EQ(ImsSmsManager::byte2hexString("x", 0), "");
  EXPECT_EQ(Received(), sizeof(rows) / sizeof(rows[0]));

  // A second MESSAGE with a waiting Call-ID is refused; the waiting one stays.
  host.Clear();
  ForgetSent();
  Incoming(Message("r5", std::string("\x01\x09", 2)));
  auto refusals = SentResponses();
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(sharetest::StartLine(refusals[0]).substr(0, 11), "SIP/2.0 606");
  EXPECT_TRUE(NotificationsOf(20003).empty() && NotificationsOf(20004).empty());

  // Not for one of our user agents: dropped, nobody told.
  ForgetSent();
  Incoming(Message("r9", std::string("\x01\x01", 2)), "192.0.2.9");
  EXPECT_TRUE(SentResponses().empty());
  EXPECT_TRUE(NotificationsOf(20003).empty() && NotificationsOf(20004).empty());
}

TEST_F(ImsSmsManagerTest, TheElevenRpAckKeysCycleAndTheEleventhReplacesTheFirst) {
  std::vector<std::string> keys;
  for (int i = 0; i < 11; ++i) {
    host.Clear();
    Incoming(Message("ack-" + std::to_string(i), std::string("\x03\x01", 2), "In-Reply-To: cyc@x\n"));
    auto notes = NotificationsOf(20003);
    ASSERT_EQ(notes.size(), 1u);
    keys.push_back(notes[0].Text("callId"));
  }
  EXPECT_EQ(keys[0], "cyc@x " + std::to_string((std::stoi(keys[0].substr(6)))));
  for (int i = 1; i < 11; ++i) {
    EXPECT_EQ(std::stoi(keys[i].substr(6)), (std::stoi(keys[i - 1].substr(6)) + 1) % 10);
  }
  EXPECT_EQ(keys[10], keys[0]);
  EXPECT_EQ(Received(), 10u);
}

TEST_F(ImsSmsManagerTest, SmsOverIpNotRegisteredOnSprIsRefused488) {
  SetMno(8);
  OnScheduler([&] { Profile()->mFeatureList = {}; });
  Incoming(Message("spr-1", std::string("\x01\x01", 2)));
  auto sent = SentResponses();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].substr(0, 11), "SIP/2.0 488");
  EXPECT_TRUE(NotificationsOf(20004).empty());
  OnScheduler([&] { Profile()->mFeatureList = {4}; });
  ForgetSent();
  Incoming(Message("spr-2", std::string("\x01\x01", 2)));
  EXPECT_TRUE(SentResponses().empty());
  EXPECT_EQ(NotificationsOf(20004).size(), 1u);
}

TEST_F(ImsSmsManagerTest, HostAnswersPerKey) {
  Incoming(Message("k1", std::string("\x03\x01", 2), "In-Reply-To: ans@x\n"));
  auto ack = NotificationsOf(20003);
  ASSERT_EQ(ack.size(), 1u);
  const std::string ackKey = ack[0].Text("callId");
  Incoming(Message("k2", std::string("\x01\x01", 2)));
  struct Row {
    const char* name;
    int event;
    int handle;
    std::string key;
    int code;
    int result;     // 0 success
    int sentCode;   // 0: nothing sent
  };
  const Row rows[] = {
      {"RP-ACK answer, unknown key", ImsSmsManager::EVENT_SEND_RP_ACK_RESP, sHandle, "nope", 0, 1, 0},
      {"RP-ACK answer, no profile", ImsSmsManager::EVENT_SEND_RP_ACK_RESP, 999, ackKey, 0, 1, 0},
      {"RP-ACK answer", ImsSmsManager::EVENT_SEND_RP_ACK_RESP, sHandle, ackKey, 0, 0, 200},
      {"RP-ACK answered twice", ImsSmsManager::EVENT_SEND_RP_ACK_RESP, sHandle, ackKey, 0, 1, 0},
      {"SMS answer, no profile", ImsSmsManager::EVENT_SEND_RECEIVED_SMS_RESP, 999, "k2", 202, 1, 0},
      {"SMS answer, not a status", ImsSmsManager::EVENT_SEND_RECEIVED_SMS_RESP, sHandle, "k2", 42, 1, 0},
      {"SMS answer 202", ImsSmsManager::EVENT_SEND_RECEIVED_SMS_RESP, sHandle, "k2", 202, 0, 202},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ForgetSent();
    unsigned int trans = 0;
    ImsData* record = row.event == ImsSmsManager::EVENT_SEND_RP_ACK_RESP
                          ? static_cast<ImsData*>(new RpAckResponse(RequestId::REQUEST_SEND_RP_ACK_RESP,
                                                                    row.handle, row.key))
                          : new SmsReceiveResponse(RequestId::REQUEST_SEND_RECEIVED_SMS_RESP,
                                                   row.handle, row.key, row.code);
    Request(Sms(), row.event, record, &trans);
    auto answer = Answer(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("result"), row.result);
    EXPECT_EQ(AnswersOf(trans), 1u);
    auto sent = SentResponses();
    ASSERT_EQ(sent.size(), row.sentCode ? 1u : 0u);
    if (row.sentCode) {
      EXPECT_EQ(sent[0].substr(8, 3), std::to_string(row.sentCode));
    }
  }
  EXPECT_EQ(Received(), 0u);

  // The application text set by the host goes on the User-Agent of later sends.
  unsigned int trans = 0;
  Request(Sms(), ImsSmsManager::EVENT_MSG_SET_MSGAPP_INFO_TO_SIP_UA,
          new PrimitiveData<std::string>(RequestId::REQUEST_MSG_SET_MSGAPP_INFO_TO_SIP_UA,
                                         std::string("SmsApp/2")),
          &trans);
  auto set = Answer(trans);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->Int("result"), 0);
  const unsigned int send = Send(sHandle, 4);
  const std::string sent = LastSent("MESSAGE ");
  EXPECT_NE(sent.find("SmsApp/2"), std::string::npos) << sent;
  Deliver(Sms(), sharetest::ResponseTo(sent, 200));
  ASSERT_TRUE(Answer(send));
  Request(Sms(), ImsSmsManager::EVENT_MSG_SET_MSGAPP_INFO_TO_SIP_UA,
          new PrimitiveData<std::string>(RequestId::REQUEST_MSG_SET_MSGAPP_INFO_TO_SIP_UA, std::string()),
          &trans);
  ASSERT_TRUE(Answer(trans));
}

TEST_F(ImsSmsManagerTest, AMessageTheHostLeavesGets408AfterThirtySecondsAndFreesItsCallId) {
  Incoming(Message("wait-1", std::string("\x01\x01", 2)));
  ASSERT_EQ(Received(), 1u);
  // Well short of the wait (the clock also runs on by itself), then past it.
  Advance(static_cast<int>(ImsSmsManager::kHostAnswerMs) - 10000);
  EXPECT_TRUE(SentResponses().empty());
  EXPECT_EQ(Received(), 1u);
  Advance(10001);
  auto sent = SentResponses();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].substr(0, 11), "SIP/2.0 408");
  EXPECT_EQ(Received(), 0u);
  // The Call-ID is free again; a late host answer finds nothing.
  host.Clear();
  ForgetSent();
  Incoming(Message("wait-1", std::string("\x01\x02", 2)));
  EXPECT_EQ(NotificationsOf(20004).size(), 1u);
  EXPECT_TRUE(SentResponses().empty());
}

TEST_F(ImsSmsManagerTest, RrcEventsAbandonDizSendsAndAnswerThemAsTimedOut) {
  struct Row {
    const char* name;
    int mno;
    int state;
    bool ended;
  };
  const Row rows[] = {
      {"DIZ, connection event 1", 3, 1, true},
      {"DIZ, connection event 2", 3, 2, true},
      {"DIZ, other report", 3, 0, false},
      {"other operator", 7, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetMno(row.mno);
    const unsigned int trans = Send(sHandle, 8);
    const std::string sent = LastSent("MESSAGE ");
    ASSERT_FALSE(sent.empty());
    OnScheduler([&] {
      SendEventMessage(CreateEventMessageUptr(Sms(), ImsSmsManager::EVENT_RRC_CONNECTION,
                                              std::make_unique<RrcConnectionData>(row.state)));
    });
    Drain();
    EXPECT_EQ(AnswersOf(trans), row.ended ? 1u : 0u);
    if (!row.ended) Deliver(Sms(), sharetest::ResponseTo(sent, 200));
    auto answer = Answer(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("statusCode"), row.ended ? 408 : 200);
    EXPECT_EQ(AnswersOf(trans), 1u);
  }
}

TEST_F(ImsSmsManagerTest, QualityReportHooksAreIdleAndTheirManagerRefusesEvents) {
  XqManager* xq = Root()->GetXqManager();
  resip::SipMessage msg;
  EXPECT_EQ(xq->IsXqEnabled(sHandle), 0);
  EXPECT_EQ(xq->getNextMtripSeq(), 0);
  EXPECT_EQ(xq->send01Mtrip(1, nullptr, 1, 2), 0);
  EXPECT_EQ(xq->send01Mtrip(1, &msg, 1, 2), 0);
  EXPECT_EQ(xq->send02Mtrip(1, 3), 0);
  EXPECT_EQ(xq->send03Mtrip(1, 4), 0);
  EXPECT_EQ(xq->send04Mtrip(1, nullptr, true, "x"), 0);
  EXPECT_EQ(xq->send05Mtrip(1, 5, "y"), 0);
  EXPECT_EQ(xq->send06Mtrip(1, false, 6, "z"), 0);
  EXPECT_EQ(xq->sendSPRXMtrip(1, nullptr), 0);
  EXPECT_EQ(xq->sendSPTXMtrip(1, &msg), 0);
  bool handled = true;
  OnScheduler([&] {
    EventMessage event(xq, 0, 101, nullptr, 0);
    handled = xq->HandleEvent(event);
  });
  EXPECT_FALSE(handled);
}

}  // namespace
