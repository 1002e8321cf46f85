// The last two states of a chat: the closing state's wait for a group chat's conference
// subscription (the guard by operator, the subscription's own end, the BYE's answer), and the
// closed state, which tells the host once, drops the chat's timers, subscription, dialog and
// MSRP session and reports the chat to its manager once.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChatFixture.h"
#include "msrp/MsrpSession.h"
#include "runtime/EventScheduler.h"
#include "tests/support/Wait.h"

using chattest::kFocusContact;
using chattest::kOneToOneContact;
using chattest::LineValue;
using fttest::OnScheduler;

namespace {

using namespace std::chrono_literals;

constexpr int kSubscriptionEnded = 2;

// Stands in for the chat's manager: counts the chat's release reports, looks at the chat as
// the first one arrives, and hands every report on to the real manager, which removes it.
class ReleaseWatch : public IMManager {
 public:
  ReleaseWatch() : IMManager(ZelIms::GetInstance()) {}
  // Neither a transaction user nor told of deregistrations: the real manager is.
  int Initialize() override { return Handler::Initialize(); }
  int Finalize() override { return Handler::Finalize(); }
  const char* GetName() override { return "RELEASE-WATCH"; }
  bool HandleEvent(EventMessage& message) override {
    if (message.GetWhat() == EVENT_IM_SESSION_RELEASED) {
      auto* chat = dynamic_cast<IMSession*>(message.GetPayload());
      if (++mReports == 1 && chat && mOnFirstReport) mOnFirstReport(chat);
    }
    return ZelIms::GetInstance()->GetIMManager()->HandleEvent(message);
  }

  int mReports = 0;  // scheduler thread
  std::function<void(IMSession*)> mOnFirstReport;
};

// What the closed chat held when it reported its release.
struct AtRelease {
  bool seen = false;
  int state = -1;
  bool subscription = true;
  bool subscriptionScheduled = true;
  bool dialog = true;
  bool msrp = true;
  size_t retransmissions = 1;
  bool closedNotify = true;
  int guard = 1;
  size_t lateSends = 1;  // what the late events made the chat send
};

class ImClosingTest : public chattest::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    AddImCopiers();
  }
  void TearDown() override {
    // The chats a test left still report through the watch.
    ChatFixture::TearDown();
    if (mWatch) OnScheduler([&] { GetEventScheduler()->RemoveHandler(mWatch.get()); });
  }

  // The chat reports to the watch from now on.
  void Watch(IMSession* s) {
    if (!mWatch) {
      mWatch = std::make_unique<ReleaseWatch>();
      OnScheduler([&] { GetEventScheduler()->AddHandler(mWatch.get()); });
    }
    OnScheduler([&] {
      mWatch->mReports = 0;
      ImSessionProbe::SetManager(s, mWatch.get());
    });
  }
  int Reports() {
    int n = -1;
    OnScheduler([&] { n = mWatch->mReports; });
    return n;
  }
  // On its first report the chat's state is read into mAt, then a second release end, a
  // deregistration and a peer BYE reach it, as late events would.
  void ReadAtRelease(Handler* subscription) {
    OnScheduler([=] {
      mAt = AtRelease{};
      AtRelease* out = &mAt;
      mWatch->mOnFirstReport = [=](IMSession* s) {
        out->seen = true;
        out->state = s->GetStateKey();
        out->subscription = s->GetConferenceSubscription() != nullptr;
        out->subscriptionScheduled =
            subscription != nullptr && GetEventScheduler()->HasHandler(subscription);
        out->dialog = ImSessionProbe::Dialog(s) != nullptr;
        out->msrp = ImSessionProbe::MsrpSession(s) != nullptr;
        out->retransmissions = ImSessionProbe::Retransmissions(s);
        out->closedNotify = ImSessionProbe::HoldsClosedNotify(s);
        out->guard = hasDelayedEventMessages(s, IMSession::EVENT_GROUP_CHAT_SUBSCRIBED);
        const size_t sent = sStack->SentCount();
        for (int what : {IMManager::EVENT_RELEASE_DONE, IMManager::EVENT_DEREGISTERED}) {
          std::unique_ptr<EventMessage> late(CreateEventMessage(s, what));
          s->HandleEvent(*late);
        }
        std::unique_ptr<EventMessage> bye(CreateEventMessageUptr(
            s, TransactionUserHandler::EVENT_SIP_MESSAGE,
            std::make_unique<UniquePtrData<resip::SipMessage>>(PeerRequest(s, "BYE"))));
        s->HandleEvent(*bye);
        out->lateSends = sStack->SentCount() - sent;
      };
    });
  }
  std::unique_ptr<resip::SipMessage> PeerRequest(IMSession* s, const std::string& method) {
    const std::string id = std::to_string(s->GetSessionHandle());
    return fttest::ParseSip(method + " sip:chatter@127.0.0.1 SIP/2.0\n"
                            "Via: SIP/2.0/UDP 127.0.0.3:5060;branch=z9hG4bK-late" + id + "\n"
                            "Max-Forwards: 70\n"
                            "From: <sip:peer@ims.example.net>;tag=peer-tag\n"
                            "To: <sip:chatter@ims.example.net>\n"
                            "Call-ID: chat-in-" + id + "\n"
                            "CSeq: 9 " + method + "\n"
                            "Content-Length: 0\n\n");
  }

  Handler* Subscription(IMSession* s) {
    Handler* h = nullptr;
    OnScheduler([&] { h = s->GetConferenceSubscription(); });
    return h;
  }
  // The last sent request of that method, or empty.
  std::string LastSent(const std::string& method) {
    std::string found;
    for (const std::string& text : Sent())
      if (text.rfind(method + " ", 0) == 0) found = text;
    return found;
  }
  int MsrpState(IMSession* s) {
    int state = -1;
    OnScheduler([&] {
      if (msrp::MsrpSession* m = ImSessionProbe::MsrpSession(s)) state = m->GetState();
    });
    return state;
  }
  void HostCloses(IMSession* s, int id) {
    unsigned int trans = 0;
    Post(s, IMManager::EVENT_CLOSE_IM_SESSION,
         Pooled(new RequestCloseImSession(RequestId::REQUEST_IM_CLOSE_SESSION, id, 603, "Bye all"),
                &trans));
    EXPECT_TRUE(host.WaitResponse(trans));
  }
  bool Released(int id) {
    return zeltest::WaitUntil([&] { return !ChatAlive(id); }, 5000ms);
  }

  std::unique_ptr<ReleaseWatch> mWatch;
  AtRelease mAt;  // scheduler thread until the chat is gone
};

// The closing chat waits for a group chat's conference subscription to end, for 2 s, or 5 s
// on operator 54; a chat with no subscription to wait for leaves on the BYE's answer.
TEST_F(ImClosingTest, ClosingGuardByOperatorGroupChatAndSubscription) {
  struct Case {
    const char* name;
    int mno;
    bool group;
    bool subscribes;  // the setting that makes a group chat subscribe
    int guardMs;      // -1: no guard
  } cases[] = {
      {"group chat with its subscription", 1, true, true, 2000},
      {"operator 54 waits longer", 54, true, true, 5000},
      {"operator 9, subscribed since the start", 9, true, true, 2000},
      {"group chat without subscription", 1, true, false, -1},
      {"operator 54 group chat without subscription", 54, true, false, -1},
      {"one-to-one chat", 1, false, true, -1},
      {"operator 54 one-to-one chat", 54, false, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetOperator(c.mno, c.subscribes);
    int id = -1;
    IMSession* s = Established(&id, c.group ? kFocusContact : kOneToOneContact);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Subscription(s) != nullptr, c.group && c.subscribes);
    host.Clear();
    ForgetSent();
    // The guard is armed between these two readings of the clock.
    const int64_t closing = Now();
    HostCloses(s, id);
    const int64_t closed = Now();
    ASSERT_EQ(ChatState(s), IMSession::CLOSING);
    // From here on the MSRP session takes no more chunks.
    EXPECT_EQ(MsrpState(s), msrp::MsrpSession::HOLDING);
    const std::string bye = LastSent("BYE");
    ASSERT_FALSE(bye.empty());
    EXPECT_EQ(AlarmDelays(), c.guardMs < 0 ? std::vector<int>{} : std::vector<int>{c.guardMs});

    if (c.guardMs < 0) {
      // Nothing but the BYE's answer ends the wait.
      Advance(6000);
      EXPECT_EQ(ChatState(s), IMSession::CLOSING);
      DeliverText(s, ResponseTo(bye, 200));
      EXPECT_TRUE(Released(id));
      continue;
    }
    // The BYE's answer, or a BYE of the peer's, leaves the group chat waiting for its
    // subscription.
    DeliverText(s, ResponseTo(bye, 200));
    EXPECT_EQ(ChatState(s), IMSession::CLOSING);
    ForgetSent();
    PeerSends(s, id, "BYE");
    ASSERT_EQ(SentStartLines().size(), 1u);
    EXPECT_EQ(SentStartLines()[0].rfind("SIP/2.0 200", 0), 0u) << SentStartLines()[0];
    EXPECT_EQ(ChatState(s), IMSession::CLOSING);
    // A millisecond before the guard can be due the chat still waits; the check counts only
    // when the clock is still short of that time afterwards (a stalled machine moves on).
    AdvanceTo(closing + c.guardMs - 1);
    const int state = ChatState(s);
    if (Now() < closing + c.guardMs) {
      EXPECT_EQ(state, IMSession::CLOSING) << "the guard ran early";
    }
    AdvanceTo(closed + c.guardMs);
    EXPECT_TRUE(Released(id));
    EXPECT_TRUE(NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED).empty())
        << "the host's own close is answered, not notified";
  }
}

// The subscription's end, before the guard and before the BYE's answer, ends the wait at
// once, and the guard goes with the chat.
TEST_F(ImClosingTest, SubscriptionEndingFirstEndsTheWaitAtOnce) {
  SetOperator(54, true);
  int id = -1;
  IMSession* s = Established(&id, kFocusContact);
  ASSERT_NE(s, nullptr);
  Handler* subscription = Subscription(s);
  ASSERT_NE(subscription, nullptr);
  std::string subscribe;
  ASSERT_TRUE(zeltest::WaitUntil([&] { return !(subscribe = LastSent("SUBSCRIBE")).empty(); }));
  DeliverText(subscription,
              ResponseTo(subscribe, 200, "Contact: <sip:conf@127.0.0.3:5060>\nExpires: 3600\n"));
  Watch(s);
  ReadAtRelease(subscription);
  host.Clear();
  HostCloses(s, id);
  ASSERT_EQ(ChatState(s), IMSession::CLOSING);
  ASSERT_EQ(AlarmDelays(), std::vector<int>{5000});
  ForgetSent();
  // The focus ends the subscription; no time passes.
  DeliverText(subscription,
              FocusNotify(subscribe, 1, "terminated;reason=noresource"));
  EXPECT_TRUE(Released(id));
  EXPECT_EQ(Reports(), 1);
  ASSERT_TRUE(mAt.seen);
  EXPECT_EQ(mAt.guard, 0) << "the guard outlived the wait";
  EXPECT_FALSE(mAt.subscription);
  EXPECT_FALSE(mAt.subscriptionScheduled);
  EXPECT_EQ(mAt.lateSends, 0u);
  // The NOTIFY is answered; the chat, gone, sends nothing more.
  for (const std::string& line : SentStartLines()) {
    EXPECT_EQ(line.rfind("SIP/2.0 200", 0), 0u) << line;
  }
  Advance(5000);
  EXPECT_EQ(Reports(), 1);
}

// However the chat gets there, the closed state tells the host once, drops the kept answers,
// the subscription, the dialog and the MSRP session, and reports the chat once, back in its
// initial state; what reaches it afterwards changes nothing.
TEST_F(ImClosingTest, ClosedStateTellsOnceReleasesAndReportsOnce) {
  enum Route { PEER_BYE, PEER_BYE_GROUP, PEER_BYE_AFTER_REFRESH };
  struct Case {
    const char* name;
    Route route;
  } cases[] = {
      {"peer BYE in a one-to-one chat", PEER_BYE},
      {"peer BYE in a group chat, after the guard", PEER_BYE_GROUP},
      {"peer BYE after its refresh was answered", PEER_BYE_AFTER_REFRESH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetOperator(1, true);
    int id = -1;
    IMSession* s = Established(&id, c.route == PEER_BYE_GROUP ? kFocusContact : kOneToOneContact);
    ASSERT_NE(s, nullptr);
    if (c.route == PEER_BYE_AFTER_REFRESH) {
      // Our 200 to the peer's refresh is kept for sending again.
      PeerSends(s, id, "UPDATE");
      size_t kept = 0;
      OnScheduler([&] { kept = ImSessionProbe::Retransmissions(s); });
      ASSERT_GT(kept, 0u);
    }
    Handler* subscription = Subscription(s);
    ASSERT_EQ(subscription != nullptr, c.route == PEER_BYE_GROUP);
    Watch(s);
    ReadAtRelease(subscription);
    host.Clear();
    ForgetSent();

    PeerSends(s, id, "BYE", "Reason: SIP;cause=480;text=\"Gone away\"\n");
    ASSERT_FALSE(SentStartLines().empty());
    EXPECT_EQ(SentStartLines()[0].rfind("SIP/2.0 200", 0), 0u) << SentStartLines()[0];
    if (c.route == PEER_BYE_GROUP) {
      // The notice waits with the chat for the subscription.
      ASSERT_EQ(ChatState(s), IMSession::CLOSING);
      EXPECT_TRUE(NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED).empty());
      Advance(2000);
    }
    EXPECT_TRUE(Released(id));
    ForgetSent();

    EXPECT_EQ(Reports(), 1);
    ASSERT_TRUE(mAt.seen);
    EXPECT_EQ(mAt.state, IMSession::INITIAL);
    EXPECT_FALSE(mAt.subscription);
    EXPECT_FALSE(mAt.subscriptionScheduled);
    EXPECT_FALSE(mAt.dialog);
    EXPECT_FALSE(mAt.msrp);
    EXPECT_EQ(mAt.retransmissions, 0u);
    EXPECT_FALSE(mAt.closedNotify);
    EXPECT_EQ(mAt.guard, 0);
    EXPECT_EQ(mAt.lateSends, 0u) << "a late event was answered";
    auto closed = NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED);
    // The notice the BYE left, once.
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].Int("session"), id);
    EXPECT_EQ(closed[0].Int("errorType"), ImError::CLOSED_BY_PEER);
    EXPECT_EQ(closed[0].Int("errorCode"), -1);
    EXPECT_EQ(closed[0].Int("cause"), 480);
    EXPECT_EQ(closed[0].Text("reasonText"), "Gone away");
    // Nothing of the chat is left to run.
    for (int i = 0; i < 9; ++i) Advance(4000);
    EXPECT_TRUE(Sent().empty()) << Sent()[0];
    EXPECT_EQ(Reports(), 1);
  }
}

}  // namespace
