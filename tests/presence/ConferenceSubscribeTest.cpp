// The conference subscription of a call sent inside the call's own dialog: its numbering is
// the call dialog's, and the call session hears every outcome.
#include "call/CallDialog.h"
#include "call/CallSession.h"
#include "tests/presence/SubscribeFixture.h"

namespace subtest {
namespace {

class RecordingCall : public CallSession {
 public:
  explicit RecordingCall(ZelIms* root) : CallSession(42, root) {}
  bool HandleEvent(EventMessage& message) override {
    heard.Push(Describe(message));
    return true;
  }
  zeltest::WaitQueue<Heard> heard;
};

class ConferenceSubscribeTest : public SubscribeTest {
 protected:
  void Start(unsigned mno) {
    ASSERT_GT(CreateUa(mno), 0);
    resip::CallID callId;
    callId.value() = "conf-call-1@10.2.2.2";
    dialog.SetCallId(callId);
    dialog.SetLocalTag(resip::Data("ue-tag"));
    dialog.SetRemoteTag(resip::Data("focus-tag"));
    dialog.SetLocalCSeq(5);
    dialog.SetLocalNameAddr(resip::NameAddr(resip::Data(Profile()->mImpu)));
    dialog.SetRemoteNameAddr(resip::NameAddr(resip::Data("sip:conf@ims.example.net")));
    BaseDialog::NameAddrs contacts;
    contacts.push_back(resip::NameAddr(resip::Data("<sip:focus@10.2.2.2:5060>;isfocus")));
    dialog.SetRemoteContact(contacts);
    OnScheduler([&] {
      call = new RecordingCall(Root());
      GetEventScheduler()->AddHandler(call);
      mOwners.push_back(call);
      mSession = new SubscribeSession(mHandle, RegiManager(), Root(), static_cast<CallSession*>(call),
                                      SubscribeSession::TYPE_CALL_CONFERENCE);
      GetEventScheduler()->AddHandler(mSession);
      mSessions.push_back(mSession);
    });
    data = std::make_unique<ConfSubscribeData>(&dialog, resip::NameAddr(resip::Data("sip:conf@ims.example.net")),
                                               true, "stale", static_cast<CALL_DIRECTION>(0));
    Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION, nullptr, data.get());
  }
  int CSeqOf(const std::string& text) { return std::stoi(HeaderOf(text, "CSeq")); }

  CallDialog dialog;
  RecordingCall* call = nullptr;
  std::unique_ptr<ConfSubscribeData> data;
};

TEST_F(ConferenceSubscribeTest, InDialogSubscriptionSharesTheCallsNumberingAndReportsToTheCall) {
  Start(1);
  auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(HeaderOf(sent[0], "Call-ID"), "conf-call-1@10.2.2.2");
  EXPECT_EQ(CSeqOf(sent[0]), 6);
  EXPECT_TRUE(data->mStr.empty()) << "the originating URI is only for operator 2";

  Answer(200, "OK", "Contact: <sip:focus@10.2.2.2:5060>;isfocus\nExpires: 3600\n");
  auto established = call->heard.Pop();
  ASSERT_TRUE(established);
  EXPECT_EQ(established->what, CallSession::EVENT_CONF_SUBSCRIBED);
  EXPECT_EQ(established->arg, 1);

  // The refresh and the removal take the call dialog's next numbers.
  Post(SubscribeSession::EVENT_TRY_RESUBSCRIPTION);
  sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(CSeqOf(sent[0]), 7);
  Answer(200, "OK", "Expires: 3600\n");
  call->heard.Pop();
  Post(SubscribeSession::EVENT_CONF_TRY_DESUBSCRIPTION);
  sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(CSeqOf(sent[0]), 8);
  EXPECT_EQ(HeaderOf(sent[0], "Expires"), "0");
  auto unsubscribed = call->heard.Pop();
  ASSERT_TRUE(unsubscribed);
  EXPECT_EQ(unsubscribed->what, CallSession::EVENT_CONF_UNSUBSCRIBED);
  EXPECT_EQ(StateKey(), SubscribeSession::STATE_DISCONNECTING);
  uint32_t callCSeq = 0;
  OnScheduler([&] { callCSeq = dialog.GetLocalCSeq(); });
  EXPECT_EQ(callCSeq, 8u);
}

TEST_F(ConferenceSubscribeTest, FailureAndTerminationReachTheCall) {
  Start(1);
  TakeSent();
  Answer(488, "Not Acceptable Here");
  auto failed = call->heard.Pop();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->what, CallSession::EVENT_CONF_SUBSCRIPTION_FAILED);
  EXPECT_EQ(failed->arg, 488);
  EXPECT_EQ(StateKey(), SubscribeSession::STATE_INITIAL);

  Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION, nullptr, data.get());
  Answer(200, "OK");
  call->heard.Pop();
  TakeSent();
  Deliver(Notify("conference", "terminated;reason=noresource", "application/conference-info+xml",
                 "<conference-info/>"));
  auto terminated = call->heard.Pop();
  ASSERT_TRUE(terminated);
  EXPECT_EQ(terminated->what, CallSession::EVENT_CONF_SUBSCRIBED);
  EXPECT_EQ(terminated->arg, 2);
  EXPECT_EQ(Answers(), std::vector<int>{200});
}

}  // namespace
}  // namespace subtest
