// Host-driven SIP dialogs through the real manager with the stack captured: the host's
// messages per method and Expires, the dialogs they leave registered with the out-of-dialog
// router, received requests with the switch open and closed, and de-registration. Every host
// request is answered once.
#include "runtime/GeneralRespData.h"
#include "runtime/RequestId.h"
#include "runtime/records/SystemRecords.h"
#include "services/DizSipDialogManager.h"
#include "services/DizSipDialogSendEvent.h"
#include "tests/services/ShareFixture.h"
#include "ua/BaseDialog.h"
#include "ua/OutOfTransManager.h"

namespace {

using sharetest::Crlf;
using sharetest::Drain;
using sharetest::OnScheduler;
using sharetest::ShareFixture;

// Drives the manager from its two sides, HostSend for the host's texts and FromNetwork for the
// peer's. What a message leaves behind is read back through Call, Subscription and Routed, and
// what went out through Sent.
class DizSipDialogManagerTest : public ShareFixture {
 protected:
  void TearDown() override {
    // Dialogs and held requests of the test are dealt with before the base class tears down. Open
    // sends a host request and waits for its answer, so it too has to come before
    // ShareFixture::TearDown.
    OnScheduler([&] { Diz()->OnDeregistered(); });
    Open(0x100);
    ShareFixture::TearDown();
  }
  DizSipDialogManager* Diz() { return Root()->GetDizSipDialogManager(); }
  void Open(int value) {
    unsigned int trans = 0;
    // The switch value travels in the argument that HostSend uses for the profile handle.
    Request(Diz(), DizSipDialogManager::EVENT_OPEN_SIP_DIALOG,
            new SendSipData(RequestId::REQUEST_SIP_DIALOG_OPEN, value, ""), &trans);
    auto answer = Answer(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("result"), 0);
    EXPECT_EQ(AnswersOf(trans), 1u);
  }
  // The host's text sent through the manager as the registration passes it on.
  std::optional<zelhost::HostRecord> HostSend(const std::string& text, int handle = -1) {
    // The event carries a request from the pool, so the transaction number is taken here and not
    // by the fixture's Request helper. That helper is also why the type is written ::Request
    // below: inside the class the plain name means the member function.
    const unsigned int trans = ++mTrans;
    ::Request* request = Root()->GetRequestPool()->AllocateRequest(
        trans, RequestId::REQUEST_SIP_DIALOG_SEND_SIP,
        new SendSipData(RequestId::REQUEST_SIP_DIALOG_SEND_SIP, handle < 0 ? sHandle : handle, text));
    // A negative handle stands for the fixture's own profile, so a test that wants no profile has
    // to pass an unused positive number such as 999.
    const int h = handle < 0 ? sHandle : handle;
    OnScheduler([=] {
      SendEventMessage(CreateEventMessage(Diz(), DizSipDialogManager::EVENT_DIZSIPDIALOG_SEND_SIP,
                                          new DizSipDialogSendEvent(request, nullptr, h), 0, true));
    });
    Drain();
    auto answer = Answer(trans);
    // Checked for every text sent, valid or not. If there was no answer, the returned optional is
    // empty, and callers that need the answer assert on it.
    EXPECT_EQ(AnswersOf(trans), 1u);
    return answer;
  }
  // The branch is made of Call-ID and method, so two requests that agree in both also share their
  // branch. Lines in extra must end with a line feed, since Content-Length follows directly after
  // them.
  static std::string HostRequest(const std::string& method, const std::string& callId,
                                 const std::string& extra = "") {
    return Crlf(method + " sip:peer@ims.example.net SIP/2.0\n"
                "Via: SIP/2.0/UDP 127.0.0.1:5555;branch=z9hG4bKhost-" + callId + method + "\n"
                "Max-Forwards: 70\n"
                "From: <sip:sharer@ims.example.net>;tag=host-tag\n"
                "To: <sip:peer@ims.example.net>\n"
                "Call-ID: " + callId + "\n"
                "CSeq: 1 " + method + "\n" + extra +
                "Content-Length: 0\n\n");
  }
  void FromNetwork(const std::string& text, const char* source = "127.0.0.1") {
    auto msg = sharetest::ParseSip(text);
    ASSERT_NE(msg, nullptr) << text;
    msg->setSource(resip::Tuple(resip::Data(source), 5060, resip::UDP));
    resip::SipMessage* raw = msg.release();
    OnScheduler([=] {
      SendEventMessage(CreateEventMessageUptr(
          Diz(), 100, std::make_unique<UniquePtrData<resip::SipMessage>>(std::unique_ptr<resip::SipMessage>(raw))));
    });
    Drain();
  }
  // The branch again joins Call-ID and method, which lets a test write a response that fits the
  // request: BYE in call in-3 has the branch z9hG4bK-peer-in-3BYE.
  static std::string PeerRequest(const std::string& method, const std::string& callId) {
    return "" + method + " sip:sharer@127.0.0.1 SIP/2.0\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-peer-" + callId + method + "\n"
           "Max-Forwards: 70\n"
           "From: <sip:peer@ims.example.net>;tag=peer-tag\n"
           "To: <sip:sharer@ims.example.net>\n"
           "Call-ID: " + callId + "\n"
           "CSeq: 1 " + method + "\n"
           "Contact: <sip:peer@127.0.0.1:5060>\n"
           "Content-Length: 0\n\n";
  }
  bool Routed(BaseDialog* dialog) {
    bool routed = false;
    // A null dialog counts as not routed, so a single check covers both a missing dialog and one
    // the router does not know.
    OnScheduler([&] { routed = dialog && Root()->GetOutOfTransManager()->HasDialogHandler(Diz(), dialog); });
    return routed;
  }
  BaseDialog* Call(const std::string& callId) {
    BaseDialog* d = nullptr;
    OnScheduler([&] { d = Diz()->FindCallDialog(callId); });
    return d;
  }
  BaseDialog* Subscription(const std::string& event) {
    BaseDialog* d = nullptr;
    OnScheduler([&] { d = Diz()->FindSubscriptionDialog(event); });
    return d;
  }
  std::vector<std::string> SentResponses() {
    std::vector<std::string> out;
    for (const std::string& text : Sent())
      if (text.rfind("SIP/2.0 ", 0) == 0) out.push_back(text);
    return out;
  }
};

TEST_F(DizSipDialogManagerTest, HostMessagesAreSentAndAnsweredWithTheirText) {
  struct Row {
    const char* name;
    std::string text;
    // -1 selects the fixture's profile, as in HostSend.
    int handle;
    bool result;
  };
  const Row rows[] = {
      {"INVITE", HostRequest("INVITE", "h-inv"), -1, true},
      {"MESSAGE", HostRequest("MESSAGE", "h-msg"), -1, true},
      {"OPTIONS", HostRequest("OPTIONS", "h-opt"), -1, true},
      {"not SIP", "hello there", -1, false},
      {"no profile", HostRequest("INVITE", "h-none"), 999, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ForgetSent();
    auto answer = HostSend(row.text, row.handle);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, "SendSipResponse");
    // Here 1 means success, unlike the answer to Open, where 0 does.
    EXPECT_EQ(answer->Int("result"), row.result ? 1 : 0);
    const auto sent = Sent();
    size_t requests = 0;
    // A request starts with its method and a response with the SIP version, so adding the
    // comparison counts the requests among the messages sent.
    for (const std::string& s : sent) requests += s.rfind("SIP/2.0", 0) != 0;
    EXPECT_EQ(requests, row.result ? 1u : 0u);
    if (row.result) {
      // Compares the start of both texts: 20 characters reach as far as "INVITE sip:peer@ims.",
      // which is enough to see the method and the target without requiring equal headers.
      EXPECT_EQ(answer->Text("text").substr(0, 20), sent.back().substr(0, 20));
      EXPECT_NE(answer->Text("text").find("Call-ID: h-"), std::string::npos);
    } else {
      EXPECT_EQ(answer->Text("text"), "");
    }
  }
  // Only the INVITE leaves a call dialog, registered with the router.
  EXPECT_TRUE(Routed(Call("h-inv")));
  EXPECT_EQ(Call("h-msg"), nullptr);
  EXPECT_EQ(Call("h-none"), nullptr);
  // A second INVITE of the Call-ID is not registered twice.
  BaseDialog* first = Call("h-inv");
  ASSERT_TRUE(HostSend(HostRequest("INVITE", "h-inv")));
  // The same pointer must come back, so the repeated INVITE neither replaces the dialog nor
  // removes it.
  EXPECT_EQ(Call("h-inv"), first);
  // An error answer to it ends the dialog.
  FromNetwork(sharetest::ResponseTo(LastSent("INVITE "), 486));
  EXPECT_EQ(Call("h-inv"), nullptr);
}

// Subscriptions are looked up by event package and not by Call-ID, so s-2 takes the place of s-1
// for "reg" while "presence" stands beside it.
TEST_F(DizSipDialogManagerTest, SubscriptionsPerEventAndExpires) {
  ASSERT_TRUE(HostSend(HostRequest("SUBSCRIBE", "s-1", "Event: reg\nExpires: 600\n")));
  BaseDialog* first = Subscription("reg");
  ASSERT_TRUE(Routed(first));
  // A new subscription for the package frees the old dialog.
  ASSERT_TRUE(HostSend(HostRequest("SUBSCRIBE", "s-2", "Event: reg\nExpires: 600\n")));
  BaseDialog* second = Subscription("reg");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(Routed(second));
  // The Call-ID is compared and not the pointer: the first dialog has been freed, and a new object
  // may well get the same address.
  EXPECT_EQ(second->GetCallId().value(), "s-2");
  size_t count = 0;
  OnScheduler([&] { count = Diz()->SubscriptionDialogCount(); });
  // A count of one shows that the old entry was removed and not merely hidden behind the new one.
  EXPECT_EQ(count, 1u);
  // Another package has its own.
  ASSERT_TRUE(HostSend(HostRequest("SUBSCRIBE", "s-3", "Event: presence\nExpires: 600\n")));
  EXPECT_TRUE(Routed(Subscription("presence")));
  // Unsubscribing (Expires 0, or none) erases the entry.
  ASSERT_TRUE(HostSend(HostRequest("SUBSCRIBE", "s-2", "Event: reg\nExpires: 0\n")));
  EXPECT_EQ(Subscription("reg"), nullptr);
  ASSERT_TRUE(HostSend(HostRequest("SUBSCRIBE", "s-9", "Event: dialog\n")));
  EXPECT_EQ(Subscription("dialog"), nullptr);
  // De-registration ends what remains, calls and subscriptions.
  ASSERT_TRUE(HostSend(HostRequest("INVITE", "s-call")));
  BaseDialog* call = Call("s-call");
  ASSERT_TRUE(Routed(call));
  OnScheduler([&] {
    // Goes through the event, where TearDown calls OnDeregistered directly. The presence
    // subscription and the call s-call are still open at this point.
    SendEventMessage(CreateEventMessage(Diz(), DizSipDialogManager::EVENT_DEREGISTERED));
  });
  Drain();
  // Starting at 1 keeps the zero checks from passing if the counts were not read.
  size_t calls = 1, subs = 1;
  OnScheduler([&] {
    calls = Diz()->CallDialogCount();
    subs = Diz()->SubscriptionDialogCount();
  });
  EXPECT_EQ(calls, 0u);
  EXPECT_EQ(subs, 0u);
}

TEST_F(DizSipDialogManagerTest, ReceivedRequestsWithTheSwitchClosedAndOpen) {
  struct Row {
    const char* name;
    const char* method;
    bool open;
    const char* source;
    int answered;  // status sent, 0 for none
    bool dialog;
    // Kept for the host, which answers it with its own text (its transaction held with it).
    bool held;
  };
  const Row rows[] = {
      {"INVITE, closed", "INVITE", false, "127.0.0.1", 480, false, false},
      {"MESSAGE, closed", "MESSAGE", false, "127.0.0.1", 480, false, false},
      {"INVITE, open", "INVITE", true, "127.0.0.1", 0, true, true},
      {"MESSAGE, open", "MESSAGE", true, "127.0.0.1", 0, false, true},
      {"OPTIONS ignored", "OPTIONS", false, "127.0.0.1", 0, false, true},
      {"INVITE for no user agent", "INVITE", true, "192.0.2.9", 0, false, false},
  };
  auto held = [&] {
    size_t count = 0;
    OnScheduler([&] { count = Diz()->HeldForHostCount(); });
    return count;
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The two values differ in the lowest bit alone, and the row's open column chooses between
    // them. The switch is set anew for each row, so no row depends on the one before.
    Open(row.open ? 0x301 : 0x300);
    ForgetSent();
    // Held requests pile up from row to row, because the host answers none of them inside the
    // loop. The check is therefore on the difference: by the expectations above, the fifth row
    // starts with two held and ends with three.
    const size_t before = held();
    // The number follows the order of the rows, and the code after the loop relies on it: in-3 is
    // the INVITE received with the switch open. Moving that row means changing the name there too.
    const std::string callId = "in-" + std::to_string(++n);
    FromNetwork(PeerRequest(row.method, callId), row.source);
    auto sent = SentResponses();
    ASSERT_EQ(sent.size(), row.answered ? 1u : 0u);
    if (row.answered) {
      // The status stands at characters 8 to 10 of "SIP/2.0 480 ...".
      EXPECT_EQ(sent[0].substr(8, 3), std::to_string(row.answered));
    }
    EXPECT_EQ(Routed(Call(callId)), row.dialog);
    EXPECT_EQ(held(), before + (row.held ? 1 : 0));
  }
  // The peer's BYE ends the dialog it made (the host answers the BYE).
  ASSERT_NE(Call("in-3"), nullptr);
  const size_t before = held();
  FromNetwork(PeerRequest("BYE", "in-3"));
  EXPECT_EQ(Call("in-3"), nullptr);
  // The dialog ends on receipt of the BYE, but the request itself stays until the host has
  // answered it.
  EXPECT_EQ(held(), before + 1);
  // The host's final answer lets the request go.
  HostSend(Crlf("SIP/2.0 200 OK\n"
                "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-peer-in-3BYE\n"
                "From: <sip:peer@ims.example.net>;tag=peer-tag\n"
                "To: <sip:sharer@ims.example.net>;tag=host-tag\n"
                "Call-ID: in-3\n"
                "CSeq: 1 BYE\n"
                "Content-Length: 0\n\n"));
  // The host's 200 carries the branch, Call-ID and CSeq of the BYE, so that request is the one
  // released. The INVITE held from in-3 stays, which is why the count returns to its value before
  // the BYE and not to zero.
  EXPECT_EQ(held(), before);
}

}  // namespace
