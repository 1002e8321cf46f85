// The bridge from the stack thread to the handlers: what post reports and turns into events,
// the header check that sets malformed messages aside, the payload helpers, and the reports
// of a received message (host log, modem line, metrics copy, Echolocate).
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/android/log.h"
#include "resip/stack/AlarmMessage.h"
#include "resip/stack/ConnectionTerminated.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/TuSelector.h"
#include "runtime/EventMessage.h"
#include "runtime/PayloadData.h"
#include "runtime/records/SystemRecords.h"
#include "tests/ua/BasesFixture.h"
#include "ua/TransactionUserHandler.h"

namespace {

using namespace zeltest;

// Overrides only an event handler and a name, so everything the first test sees is the base
// class's default behaviour.
class PlainUser : public TransactionUserHandler {
 public:
  bool HandleEvent(EventMessage&) override { return true; }
  const char* GetName() override { return "PLAIN"; }
};

// Managers and sessions take no new request unless they say so (ClaimNewRequests), so a new request
// reaches the out-of-transaction manager even when they register first.
TEST(TransactionUserHandlerTest, StartsWithNoNoticesAndClaimsNoNewRequest) {
  PlainUser user;
  EXPECT_FALSE(user.isRegisteredForTransactionTermination());
  EXPECT_FALSE(user.isRegisteredForConnectionTermination());
  EXPECT_FALSE(user.isRegisteredForKeepAlivePongs());
  EXPECT_FALSE(user.isRegisteredForAlarm());
  EXPECT_TRUE(user.getMessageFilterRuleList().empty());

  // A well-formed request whose To has no tag, which makes it a new request outside any dialog.
  std::unique_ptr<resip::SipMessage> invite(resip::SipMessage::make(
      "INVITE sip:ue@example.net SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-h1\r\n"
      "To: <sip:ue@example.net>\r\nFrom: <sip:p@example.org>;tag=1\r\n"
      "Call-ID: h1\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n"));
  ASSERT_NE(invite, nullptr);
  EXPECT_FALSE(user.isForMe(*invite));

  // The stack's own selector is used here, to show that a registered user that does not claim the
  // request is really passed over.
  resip::TimeLimitFifo<resip::Message> fallback(0, 0);
  resip::TuSelector selector(fallback);
  selector.registerTransactionUser(*user.GetStackUser());
  EXPECT_EQ(selector.selectTransactionUser(*invite), nullptr);
  selector.unregisterTransactionUser(*user.GetStackUser());
}

// MoveSipMessage takes the message out and destroys the payload, while GetConnMessage only looks.
// Both give null for an empty or foreign payload, and a foreign one is left untouched.
TEST(TransactionUserHandlerTest, PayloadHelpersTakeOnlyTheirOwnKind) {
  platform::logring::Clear();
  std::unique_ptr<Object> none;
  EXPECT_EQ(TransactionUserHandler::MoveSipMessage(none), nullptr);

  std::unique_ptr<resip::SipMessage> msg(Parse(Wire(kOkHead)));
  // Kept so that the pointer comparison below can prove that the same object was handed on, not a
  // copy.
  resip::SipMessage* raw = msg.get();
  std::unique_ptr<Object> sip(new UniquePtrData<resip::SipMessage>(std::move(msg)));
  std::unique_ptr<resip::SipMessage> moved = TransactionUserHandler::MoveSipMessage(sip);
  EXPECT_EQ(moved.get(), raw);
  EXPECT_EQ(sip, nullptr) << "the emptied payload is gone";

  std::unique_ptr<Object> other(new PrimitiveData<int>(7));
  EXPECT_EQ(TransactionUserHandler::MoveSipMessage(other), nullptr);
  EXPECT_NE(other, nullptr) << "another payload is left alone";
  EXPECT_TRUE(platform::logring::Contains("MoveFromUniquePtrData: Object is not"));

  resip::Tuple flow;
  auto* notice = new resip::ConnectionTerminated(flow);
  PointerData<resip::ConnectionTerminated*> conn(notice);
  EXPECT_EQ(TransactionUserHandler::GetConnMessage(&conn), notice);
  EXPECT_EQ(conn.GetValue(), notice) << "the payload keeps the notice";
  EXPECT_EQ(TransactionUserHandler::GetConnMessage(other.get()), nullptr);
  EXPECT_EQ(TransactionUserHandler::GetConnMessage(nullptr), nullptr);
  EXPECT_TRUE(platform::logring::Contains("GetConnMessage() Not ConnMessageData"));
}

// Works on the manager of BasesFixture, whose post is called as the stack would call it. Two views
// of the result are compared: the log lines of all three handlers (Deliveries) and the events that
// the test manager itself recorded (Drain).
class BridgeTest : public BasesFixture {
 protected:
  // The deliveries of the handlers the bridge posts to, in the scheduler's order.
  static std::vector<std::string> Deliveries() {
    // Turns a line such as "TEST-MGR: evt(90)" into "TEST-MGR:90". The anchors drop lines with any
    // other text around it, and other handlers are ignored. It is static so that the pattern is
    // compiled once.
    static const std::regex kEvt("^(TEST-MGR|KA-MGR|OUT-MGR): evt\\((\\d+)\\)$");
    std::vector<std::string> seen;
    for (const auto& line : platform::logring::Snapshot()) {
      std::smatch m;
      if (std::regex_search(line.text, m, kEvt)) seen.push_back(m[1].str() + ":" + m[2].str());
    }
    return seen;
  }

  // Everything posted before it has been handled once the manager sees event 777; what the
  // manager saw until then.
  std::vector<Seen> Drain() {
    // The event acts as a marker: it is posted last and handled in order, so what came before it
    // is complete. A test has to finish its own posts before calling Drain.
    SendEventMessage(CreateEventMessage(&manager, 777));
    std::vector<Seen> seen;
    while (auto one = manager.events.Pop()) {
      // The marker is left out of the result, although Deliveries does list it as "TEST-MGR:777".
      if (one->what == 777) return seen;
      seen.push_back(*one);
    }
    // Reached when Pop comes back without an event, so a lost marker fails the test instead of
    // hanging it.
    ADD_FAILURE() << "event 777 never came";
    return seen;
  }
};

// Only the From address is unreadable; the other headers are well formed, so From alone decides
// that the message is set aside.
const std::string kBadFromHead =
    "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKbad\r\n"
    "From: @@@;tag=1\r\nTo: <sip:bob@ims.example.com>;tag=2\r\n"
    "Call-ID: bad-from@host\r\nCSeq: 7 OPTIONS\r\n";

// Six posts give eight deliveries before the marker. The lost connection becomes 90, the alarm
// with delay 30000 becomes 91, the one with delay 0 becomes 92 and the pong 93. Each SIP message
// first gives the keep-alive manager a 94, even the malformed one, and then becomes 100 for its
// handler or 95 for the out-of-transaction manager.
TEST_F(BridgeTest, PostFromAnotherThreadBecomesEvents90To95And100OnTheSchedulerThreadInOrder) {
  const auto scheduler = HarnessHost::SchedulerThreadId();
  platform::logring::Clear();
  std::thread::id poster;
  std::thread stackThread([&] {
    poster = std::this_thread::get_id();
    resip::Tuple flow;
    manager.post(new resip::ConnectionTerminated(flow));
    manager.post(new resip::AlarmMessage(30000, "z9hG4bK-t1"));
    manager.post(new resip::AlarmMessage(0, "z9hG4bK-t1"));
    manager.post(new resip::KeepAlivePong(flow));
    // post takes a raw pointer, so release() gives the message away. The second argument of Parse
    // marks the message as coming from the network.
    manager.post(Parse(Wire(kOkHead), true).release());
    manager.post(Parse(Wire(kBadFromHead), true).release());
  });
  // Joined before Drain, so the marker is posted after all six messages and poster can be read
  // without a race.
  stackThread.join();
  std::vector<Seen> seen = Drain();

  EXPECT_EQ(Deliveries(), (std::vector<std::string>{"TEST-MGR:90", "TEST-MGR:91", "TEST-MGR:92",
                                                    "TEST-MGR:93", "KA-MGR:94", "TEST-MGR:100",
                                                    "KA-MGR:94", "OUT-MGR:95", "TEST-MGR:777"}));
  // The manager's own share: 90, 91, 92, 93 and 100. The 94 and 95 events went to other handlers.
  // The size is asserted because the checks below use fixed indices.
  ASSERT_EQ(seen.size(), 5u);
  for (const Seen& one : seen) {
    // Posting happens on one thread and handling on another; an event handled directly inside post
    // would show the poster's id here.
    EXPECT_EQ(one.thread, scheduler) << one.what;
    EXPECT_NE(one.thread, poster);
  }
  EXPECT_EQ(seen[2].alarmDelay, 0);
  EXPECT_EQ(seen[1].alarmDelay, 30000);
  EXPECT_TRUE(seen[4].ownsSipMessage);
  EXPECT_EQ(seen[4].callId, "a84b4c76e66710@pc33");
  EXPECT_EQ(SipLogs().size(), 2u) << "both SIP messages are logged before the check";
  EXPECT_EQ(stack->SentCount(), 0u) << "a malformed message is never answered";
}

// Each bad case differs from the well-formed one by a single header that is broken, empty or
// absent, so a failing case names the header whose check has changed.
TEST_F(BridgeTest, HeaderCheckSetsMalformedMessagesAsideAsEvent95Only) {
  const std::string tail = "CSeq: 7 OPTIONS\r\n";
  const std::string via = "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKh\r\n";
  const std::string from = "From: <sip:alice@ims.example.com>;tag=1\r\n";
  const std::string to = "To: <sip:bob@ims.example.com>;tag=2\r\n";
  const std::string callId = "Call-ID: check@host\r\n";
  struct Case {
    const char* name;
    std::string wire;
    // True expects event 100 at the test manager, false expects 95 at the out-of-transaction
    // manager, never both.
    bool delivered;
    bool answered = false;  // a request: the 400 is logged to the host as well
  } cases[] = {
      {"well formed", Wire(via + from + to + callId + tail), true},
      {"malformed From", Wire(via + "From: @@@;tag=1\r\n" + to + callId + tail), false},
      {"malformed To", Wire(via + from + "To: @@@;tag=2\r\n" + callId + tail), false},
      {"no From", Wire(via + to + callId + tail), false},
      {"no To", Wire(via + from + callId + tail), false},
      {"no Call-ID", Wire(via + from + to + tail), false},
      {"empty Call-ID", Wire(via + from + to + "Call-ID: \r\n" + tail), false},
      {"new request, malformed To",
       Wire("INVITE sip:bob@ims.example.com SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKi\r\n" +
            from + "To: @@@\r\n" + callId + "CSeq: 1 INVITE\r\n"),
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsing succeeds even for the broken headers, because resiprocate reads the contents of a
    // header only when it is asked for. That is why post needs a check of its own.
    auto msg = Parse(c.wire, true);
    ASSERT_TRUE(msg);
    // Cleared for each case, since the deliveries and the host's records are counted per case. The
    // sent messages are not cleared, so the count after the loop covers all cases.
    platform::logring::Clear();
    host.Clear();
    manager.post(msg.release());
    // Waits until the case is fully handled. Only then are the deliveries complete and the 400, if
    // there is one, already logged.
    Drain();
    std::vector<std::string> expected = {"KA-MGR:94", c.delivered ? "TEST-MGR:100" : "OUT-MGR:95",
                                         "TEST-MGR:777"};
    EXPECT_EQ(Deliveries(), expected);
    // One record for the received message, and a second for the 400 when a request is answered.
    EXPECT_EQ(SipLogs().size(), c.answered ? 2u : 1u);
  }
  // Only the request is answered (400, by the out-of-transaction manager); responses are not.
  ASSERT_EQ(stack->SentCount(), 1u);
  // rfind with position 0 can only match at the very start, so this is a test for the beginning of
  // the text.
  EXPECT_EQ(stack->SentText(0).rfind("SIP/2.0 400 ", 0), 0u) << stack->SentText(0);
  EXPECT_FALSE(platform::logring::Contains("Malformed"))
      << "what was wrong names the peer's headers and stays out of the log";
}

// A report of a received message is a copy for someone else: one that throws (the modem
// engine's line here) costs that report only, and the message still reaches its handler.
TEST_F(BridgeTest, ReportThatThrowsLeavesTheMessageDelivered) {
  // The hook throws inside SendNotiInfo before the journal entry, so the failure comes from the
  // middle of the reports that post makes.
  engine.beforeLine = [] { throw std::length_error("basic_string::_M_create"); };
  platform::logring::Clear();
  manager.post(Parse(Wire(kOkHead), true).release());
  std::vector<Seen> seen = Drain();
  // Cleared only after Drain, so the hook is not changed while the message is still being handled.
  engine.beforeLine = nullptr;
  EXPECT_EQ(Deliveries(), (std::vector<std::string>{"KA-MGR:94", "TEST-MGR:100", "TEST-MGR:777"}))
      << "the keep-alive refresh after the failed line still ran";
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].ownsSipMessage);
  EXPECT_TRUE(platform::logring::Contains(
      "post: modem line of a received message failed: basic_string::_M_create"));
}

// The line holds the direction sign ("<" received, ">" sent), the method of a request or the code
// and phrase of a response, a colon and the CSeq. A sent 180 to the first INVITE reads ">180
// Ringing:1 INVITE". The text of a Reason header follows after a space, but a Reason without text
// adds nothing.
TEST_F(BridgeTest, ModemLineOfEveryMessageUnlessOnWifi) {
  const std::string invite =
      "INVITE sip:bob@ims.example.com SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKm1\r\n"
      "From: <sip:alice@ims.example.com>;tag=1\r\nTo: <sip:bob@ims.example.com>\r\n"
      "Call-ID: m1@host\r\nCSeq: 1 INVITE\r\n";
  const std::string ringing =
      "SIP/2.0 180 Ringing\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKm1\r\n"
      "From: <sip:alice@ims.example.com>;tag=1\r\nTo: <sip:bob@ims.example.com>;tag=2\r\n"
      "Call-ID: m1@host\r\nCSeq: 1 INVITE\r\n";
  const std::string byeOk =
      "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKm2\r\n"
      "From: <sip:alice@ims.example.com>;tag=1\r\nTo: <sip:bob@ims.example.com>;tag=2\r\n"
      "Call-ID: m1@host\r\nCSeq: 3 BYE\r\n";
  const std::string bye =
      "BYE sip:bob@ims.example.com SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKm2\r\n"
      "From: <sip:alice@ims.example.com>;tag=1\r\nTo: <sip:bob@ims.example.com>;tag=2\r\n"
      "Call-ID: m1@host\r\nCSeq: 3 BYE\r\n"
      "Reason: Q.850;cause=16;text=\"Normal call clearing\"\r\n";
  const std::string byeNoText =
      "BYE sip:bob@ims.example.com SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKm3\r\n"
      "From: <sip:alice@ims.example.com>;tag=1\r\nTo: <sip:bob@ims.example.com>;tag=2\r\n"
      "Call-ID: m1@host\r\nCSeq: 4 BYE\r\nReason: SIP;cause=200\r\n";
  struct Case {
    const char* name;
    std::string head;
    const char* dir;
    bool wifi;
    const char* line;  // after the time; null: nothing is told
  } cases[] = {
      {"received request", invite, "RECEIVED", false, "<INVITE:1 INVITE"},
      {"sent response", ringing, "SENT", false, ">180 Ringing:1 INVITE"},
      {"received response", byeOk, "RECEIVED", false, "<200 OK:3 BYE"},
      {"sent request with a Reason text", bye, "SENT", false, ">BYE:3 BYE Normal call clearing"},
      {"Reason without text", byeNoText, "RECEIVED", false, "<BYE:4 BYE"},
      {"any other direction text reads as received", invite, "OTHER", false, "<INVITE:1 INVITE"},
      {"received on Wi-Fi", invite, "RECEIVED", true, nullptr},
      {"sent on Wi-Fi", ringing, "SENT", true, nullptr},
  };
  // "line:" is added by JournalEngine. The time is hours, minutes, seconds and milliseconds, and
  // the seconds may reach 60 for a leap second. The group catches what follows the time, which is
  // the part compared.
  const std::regex stamp("^line:[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{3}(.*)$");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for each case, since the Wi-Fi state lives in the user agent manager and would carry
    // over from the previous one.
    root->GetUserAgentManager()->SetWifi(c.wifi);
    journal.Clear();
    auto msg = Parse(Wire(c.head), true);
    ASSERT_TRUE(msg);
    // Called directly and not through post, so the direction can be chosen freely and no other
    // report adds to the journal.
    manager.ImsIpcNotifyInfo(*msg, c.dir);
    auto entries = journal.Entries();
    if (!c.line) {
      EXPECT_TRUE(entries.empty());
      continue;
    }
    ASSERT_EQ(entries.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(entries[0], m, stamp)) << entries[0];
    EXPECT_EQ(m[1].str(), c.line);
  }
  // Put back so that nothing that runs later starts on Wi-Fi.
  root->GetUserAgentManager()->SetWifi(false);
}

// The record keeps the message as text that ends at the first NUL. The origin field tells messages
// from the network (1) from those made by the stack itself (0), while the direction is "received"
// for both.
TEST_F(BridgeTest, ReceivedLogRecordCarriesOriginAndTextUpToItsFirstNul) {
  const std::string head =
      "MESSAGE sip:bob@ims.example.com SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKn1\r\n"
      "From: <sip:alice@ims.example.com>;tag=1\r\nTo: <sip:bob@ims.example.com>\r\n"
      "Call-ID: n1@host\r\nCSeq: 1 MESSAGE\r\nContent-Type: text/plain\r\n";
  // The length is given because the constructor would otherwise stop at the NUL and leave only
  // "ab".
  const std::string body("ab\0cd", 5);
  for (bool external : {true, false}) {
    SCOPED_TRACE(external ? "from the network" : "made by the stack");
    host.Clear();
    manager.post(Parse(Wire(head, body), external).release());
    auto logs = SipLogs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].Int("direction"), SipMessageData::SIP_RECEIVED);
    EXPECT_EQ(logs[0].Int("origin"), external ? 1 : 0);
    const std::string text = logs[0].Text("message");
    // The text must end right after "ab": the blank line with its four characters plus these two
    // make the 6. The "cd" behind the NUL is lost.
    EXPECT_EQ(text.size(), text.find("\r\n\r\nab") + 6) << text;
    EXPECT_EQ(logs[0].Text("smsHex"), "");
  }
}

// A received SMS never shows its user data: the host's record and the metrics copy keep the
// header block only, whatever CR LF pairs the binary body holds.
TEST_F(BridgeTest, ReceivedSmsOfOperatorNineIsMaskedInTheLogAndTheMetricsCopy) {
  StartMetrics();
  const unsigned char ackBytes[] = {0x03, 0x05, 0x0d, 0x0a, 0x41};
  // Built with an explicit size, so the bytes are taken as binary data. The CR LF pair in it must
  // not be mistaken for a line end of the message.
  const std::string rpAck(reinterpret_cast<const char*>(ackBytes), sizeof ackBytes);
  const std::string okHead =
      "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKsms1\r\n"
      "From: <sip:alice@ims.example.com>;tag=49583\r\n"
      "To: <sip:+12125551212@ims.example.com>;tag=9\r\n"
      "Call-ID: asd88asd77a@1.2.3.4\r\nCSeq: 1 MESSAGE\r\nContent-Type: application/vnd.3gpp.sms\r\n";
  const std::string inviteHead =
      "INVITE sip:bob@ims.example.com SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKs2\r\n"
      "From: <sip:alice@ims.example.com>;tag=1\r\nTo: <sip:bob@ims.example.com>\r\n"
      "Call-ID: s2@host\r\nCSeq: 1 INVITE\r\nContent-Type: application/vnd.3gpp.sms\r\n";
  // The part of the SMS body that may be shown, 11 bytes: type 01, reference 05, length 02 with
  // 0d0a, length 03 with 0d0a00, user-data length 08 and the first user-data octet 11. The body
  // has 20 bytes, so the other 9 become 18 times "f".
  const std::string rpData = "0105020d0a030d0a000811";
  struct Case {
    const char* name;
    int mno;
    std::string wire;
    std::string hex;  // empty: the message stays whole
    // Zero leaves the header alone. The hex covers the smaller of this length and the body: 64
    // still gives 20 bytes, while 16 gives 11 shown and 5 masked, hence 10 times "f".
    unsigned declaredLength = 0;  // a Content-Length other than the body's
  } cases[] = {
      {"RP-DATA with CR LF inside", 9, Wire(MessageHead(false, "vnd.3gpp.sms"), SmsBody()),
       rpData + std::string(18, 'f')},
      {"other SMS type", 9, Wire(MessageHead(false, "vnd.3gpp2.sms"), SmsBody()),
       rpData + std::string(18, 'f')},
      {"report with In-Reply-To", 9, Wire(MessageHead(true, "vnd.3gpp.sms"), SmsBody()),
       "01" + std::string(38, 'f')},
      {"In-Reply-To but not SMS", 9, Wire(MessageHead(true, "vnd.3gpp2.sms"), SmsBody()),
       rpData + std::string(18, 'f')},
      {"RP-ACK", 9, Wire(MessageHead(false, "vnd.3gpp.sms"), rpAck), "03" + std::string(8, 'f')},
      {"Content-Length beyond the body: padded to the body", 9,
       Wire(MessageHead(false, "vnd.3gpp.sms"), SmsBody()), rpData + std::string(18, 'f'), 64},
      {"Content-Length short of the body: padded to it", 9,
       Wire(MessageHead(false, "vnd.3gpp.sms"), SmsBody()), rpData + std::string(10, 'f'), 16},
      {"response in a MESSAGE transaction", 9, Wire(okHead, SmsBody()), rpData + std::string(18, 'f')},
      {"not a MESSAGE", 9, Wire(inviteHead, SmsBody()), ""},
      {"other operator", 4, Wire(MessageHead(false, "vnd.3gpp.sms"), SmsBody()), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Masking depends on the operator: the same MESSAGE is masked for 9 and left whole for 4.
    SetOperator(c.mno);
    host.Clear();
    auto msg = Parse(c.wire, true);
    ASSERT_TRUE(msg);
    // Changed after parsing, so the parser has already taken the full body and only the declared
    // length disagrees with it.
    if (c.declaredLength) msg->header(resip::h_ContentLength).value() = c.declaredLength;
    // Encoded before post, which takes the message away, and after the length change, so that it
    // matches what the reports see.
    const std::string whole = Encode(*msg);
    // The first blank line ends the headers, so CR LF pairs in the body cannot move the cut. The 4
    // keeps the blank line itself.
    const std::string headers = whole.substr(0, whole.find("\r\n\r\n") + 4);
    manager.post(msg.release());
    std::string copy = ReadMetricsText();
    auto logs = SipLogs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].Text("smsHex"), c.hex);
    if (c.hex.empty()) {
      // An unmasked message ends at its first NUL, and the SMS body has one in its ninth byte.
      // Without a NUL, find gives npos and substr returns the whole text.
      EXPECT_EQ(logs[0].Text("message"), whole.substr(0, whole.find('\0')));
      EXPECT_EQ(copy, whole.substr(0, whole.find('\0')));
    } else {
      EXPECT_EQ(logs[0].Text("message"), headers);
      EXPECT_EQ(copy, headers);
    }
    // Waits for this message to be delivered, so the next case does not change the operator while
    // it is still being handled, and the queue starts empty.
    ASSERT_TRUE(manager.events.Pop().has_value());
  }
}

// The shown part of an RP message whatever its length bytes say: the whole RP header when it
// lies inside the body, else only its fixed part (type and reference), never user data.
TEST_F(BridgeTest, SmsHexShowsTheRpHeaderOnlyWhenItsLengthsFitTheBody) {
  struct Case {
    const char* name;
    std::vector<unsigned char> body;
    // Counts the leading body bytes that stay readable. In the first case these are type and
    // reference (2), originator length and 1 byte (2), destination length and 2 bytes (3),
    // user-data length and first octet (2), together 9 of 11. When a length points past the body,
    // only the first 2 are left, or 1 if the body has no more.
    size_t shown;
  } cases[] = {
      {"RP-DATA", {0x00, 0x07, 0x01, 0x91, 0x02, 0x91, 0x21, 0x03, 0x11, 0x42, 0x43}, 9},
      {"header ends with the body", {0x00, 0x07, 0x00, 0x00, 0x05, 0x11}, 6},
      {"originator length past the body", {0x01, 0x05, 0x7f, 0x0d, 0x0a, 0x41, 0x42}, 2},
      {"originator length reaching the destination length", {0x01, 0x05, 0x02, 0x41, 0x42}, 2},
      {"destination length past the body", {0x01, 0x05, 0x00, 0x09, 0x41, 0x42, 0x43, 0x44}, 2},
      {"no first user-data octet", {0x01, 0x05, 0x00, 0x00, 0x03}, 2},
      {"no user-data length", {0x01, 0x05, 0x00, 0x00}, 2},
      {"type, reference and one byte", {0x01, 0x05, 0x41}, 2},
      {"type and reference", {0x01, 0x05}, 2},
      {"type only", {0x01}, 1},
      {"text, not RP", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body(c.body.begin(), c.body.end());
    auto msg = Parse(Wire(MessageHead(false, "vnd.3gpp.sms"), body), true);
    ASSERT_TRUE(msg);
    // Each hidden byte turns into "ff", so the hex keeps the length of the body: 9 shown of 11
    // give 18 digits and four times "f".
    const std::string expected =
        TransactionUserHandler::byte2hexString(body.data(), static_cast<int>(c.shown)) +
        std::string(2 * (body.size() - c.shown), 'f');
    for (bool received : {true, false}) {
      // Encoded anew for each direction, because MaskSmsText works on the text it is given and the
      // second round needs the full one.
      std::string text = Encode(*msg);
      std::string hex;
      ASSERT_TRUE(TransactionUserHandler::MaskSmsText(*msg, received, text, &hex));
      EXPECT_EQ(hex, expected) << (received ? "received" : "sent");
    }
  }
}

// The mask applies to the copy only. The same send must put the headers alone into the metrics
// text and the complete body on the stack.
TEST_F(BridgeTest, SentSmsMetricsCopyIsMaskedLikeItsLog) {
  StartMetrics();
  SetOperator(9);
  auto msg = Parse(Wire(MessageHead(false, "vnd.3gpp.sms"), SmsBody()));
  // Taken before sending, as the reference for where the headers end.
  const std::string whole = Encode(*msg);
  manager.SendSipToNW(*msg);
  EXPECT_EQ(ReadMetricsText(), whole.substr(0, whole.find("\r\n\r\n") + 4));
  EXPECT_NE(stack->SentText(0).find(SmsBody()), std::string::npos) << "the network gets it whole";
}

// The seven texts of one report in order: direction, Call-ID, CSeq, start line, Reason values, SDP
// and the session number in decimal.
struct Echo {
  std::string s[7];
};

// The Reason values are joined with "/", and the SDP is preceded by a semicolon and a quotation
// mark. Either is empty when the message has none. The start line of a response ends with a space,
// that of a request does not.
TEST_F(BridgeTest, EcholocateSummaryOfAMessage) {
  // A waiting queue, so the test need not know on which thread or when the record reaches the
  // host.
  zeltest::WaitQueue<Echo> echoes;
  host.AddCopier([&](ImsData& record, HostRecord&) {
    auto* e = dynamic_cast<EcholocateData*>(&record);
    if (!e) return false;
    // Only signalling records with id 20009 are kept. Their strings are copied out here, since the
    // record is only lent for the duration of the call.
    if (e->GetId() == 20009 && e->mType == EcholocateData::ECHO_SIGNAL) {
      const auto& m = e->mSignal;
      echoes.Push(Echo{{m.mStr1, m.mStr2, m.mStr3, m.mStr4, m.mStr5, m.mStr6, m.mStr7}});
    }
    return true;
  });
  const std::string sdp =
      "v=0\r\no=alice 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
      "m=audio 49170 RTP/SAVP 0\r\n"
      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR\r\n";
  // Equal to the SDP above except that the key after "inline:" is replaced. The crypto suite and
  // all other lines stay, so a mask that cuts too much fails as well.
  const std::string maskedSdp =
      "v=0\r\no=alice 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
      "m=audio 49170 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:xxxxx\r\n";
  const std::string common =
      "From: <sip:alice@ims.example.com>;tag=1\r\nTo: <sip:bob@ims.example.com>\r\n"
      "Call-ID: echo-1@host\r\n";
  // The SDP is the second part, behind a plain text one. The expected report shows the SDP alone,
  // so "hello" and the boundary lines must not appear in it.
  const std::string multipart =
      "--b1\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
      "--b1\r\nContent-Type: application/sdp\r\n\r\n" + sdp + "\r\n--b1--\r\n";
  struct Case {
    const char* name;
    std::string wire;
    const char* dir;
    int session;
    Echo expected;
  } cases[] = {
      {"INVITE with SDP",
       Wire("INVITE sip:bob@ims.example.com SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKe1\r\n" +
                common + "CSeq: 1 INVITE\r\nContent-Type: application/sdp\r\n",
            sdp),
       "SENT", 3,
       {{"SENT", "echo-1@host", "1 INVITE", "INVITE sip:bob@ims.example.com SIP/2.0", "",
         ";\"" + maskedSdp, "3"}}},
      {"response with two Reasons",
       Wire("SIP/2.0 486 Busy Here\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKe1\r\n" + common +
            "CSeq: 1 INVITE\r\nReason: Q.850;cause=17\r\nReason: SIP;cause=486;text=\"Busy\"\r\n"),
       "RECEIVED", 0,
       {{"RECEIVED", "echo-1@host", "1 INVITE", "SIP/2.0 486 Busy Here ",
         "Q.850;cause=17/SIP;cause=486;text=\"Busy\"", "", "0"}}},
      {"SDP inside multipart/mixed",
       Wire("UPDATE sip:bob@ims.example.com SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKe2\r\n" +
                common + "CSeq: 2 UPDATE\r\nContent-Type: multipart/mixed;boundary=b1\r\n",
            multipart),
       "RECEIVED", 12,
       {{"RECEIVED", "echo-1@host", "2 UPDATE", "UPDATE sip:bob@ims.example.com SIP/2.0", "",
         ";\"" + maskedSdp, "12"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto msg = Parse(c.wire, true);
    ASSERT_TRUE(msg);
    // Encoded before the report runs, so the comparison at the end of the loop can reveal any
    // change that the report makes to the message.
    const std::string received = Encode(*msg);
    manager.NotifyEcholocateSipMsg(*msg, c.dir, c.session);
    auto echo = echoes.Pop();
    ASSERT_TRUE(echo.has_value());
    for (int i = 0; i < 7; ++i) EXPECT_EQ(echo->s[i], c.expected.s[i]) << "text " << i + 1;
    // The report only looks: the message is still written as it came, not from its parts.
    EXPECT_EQ(Encode(*msg), received);
  }
}

}  // namespace
