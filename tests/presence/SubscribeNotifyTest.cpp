// NOTIFY handling (every NOTIFY gets its final answer) and the events of each state.
#include "tests/presence/SubscribeFixture.h"

namespace subtest {
namespace {

const char* kOwnReginfo =
    "<?xml version=\"1.0\"?>\n<reginfo xmlns=\"urn:ietf:params:xml:ns:reginfo\" version=\"1\" "
    "state=\"full\"><registration aor=\"%AOR%\" id=\"a1\" state=\"active\"><contact id=\"c1\" "
    "state=\"active\" event=\"registered\"><uri>sip:127.0.0.1:5070</uri></contact>"
    "</registration></reginfo>";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class NotifyTest : public SubscribeTest {
 protected:
  // A subscription of type in SubscribeConnected.
  std::string OwnReginfo() { return Replace(kOwnReginfo, "%AOR%", Profile()->mImpu); }
};

struct DispatchRow {
  const char* name;
  int type;
  const char* event;
  const char* contentType;
  const char* body;
  int answer;
};

const DispatchRow kDispatchRows[] = {
    {"RegRead", 0, "reg", "application/reginfo+xml", "%OWN%", 200},
    {"RegBodyThatDoesNotParse", 0, "reg", "application/reginfo+xml", "<reginfo><registration",
     400},
    {"RegWithoutBody", 0, "reg", "", "", 200},
    {"RegPackageToAPresenceSubscription", 3, "reg", "application/reginfo+xml", "%OWN%", 489},
    {"MessageSummary", 0, "message-summary", "application/simple-message-summary",
     "Messages-Waiting: no\r\n", 200},
    {"UnknownPackage", 0, "weather", "text/plain", "sunny", 200},
    {"NoEventHeader", 0, "", "", "", 200},
    {"ReferIsRefused", 0, "refer", "message/sipfrag", "SIP/2.0 200 OK\r\n", 489},
    {"Dialog", 4, "dialog", "application/dialog-info+xml", "<dialog-info/>", 200},
    {"Conference", 5, "conference", "application/conference-info+xml", "<conference-info/>",
     200},
    {"Presence", 3, "presence", "application/pidf+xml", "<presence/>", 200},
};

class DispatchTableTest : public NotifyTest, public ::testing::WithParamInterface<DispatchRow> {};

TEST_P(DispatchTableTest, EveryNotifyGetsItsFinalAnswer) {
  const DispatchRow& row = GetParam();
  if (row.type == 5) {
    ASSERT_GT(CreateUa(1), 0);
    MakeSession(5);
    auto* conf = new ImConferenceSubscribeData(-1);
    conf->mRemoteContact = "sip:focus@conf.example.net";
    mOwnedPayload.reset(conf);
    Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION, nullptr, conf);
    Answer(200, "OK", "Contact: <sip:10.1.1.1:5060>\n");
    TakeSent();
  } else {
    Connect(row.type);
  }
  const std::string body = Replace(row.body, "%OWN%", OwnReginfo());
  Deliver(Notify(row.event, "active", row.contentType, body));
  EXPECT_EQ(Answers(), std::vector<int>{row.answer});
  EXPECT_EQ(StateKey(), SubscribeSession::STATE_CONNECTED);
}

INSTANTIATE_TEST_SUITE_P(Package, DispatchTableTest, ::testing::ValuesIn(kDispatchRows), RowName());

TEST_F(NotifyTest, NotifyBeforeThe2xxReachesTheDispatch) {
  ASSERT_GT(CreateUa(1), 0);
  MakeSession(SubscribeSession::TYPE_REG);
  Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION);
  TakeSent();
  Deliver(Notify("reg", "active;expires=600", "application/reginfo+xml", OwnReginfo()));
  EXPECT_EQ(Answers(), std::vector<int>{200});
  EXPECT_EQ(StateKey(), SubscribeSession::STATE_CONNECTING);
}

TEST_F(NotifyTest, NotifyOutsideASubscriptionOrWhileEndingIsStillAnswered) {
  ASSERT_GT(CreateUa(1), 0);
  MakeSession(SubscribeSession::TYPE_REG);
  Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION);
  Answer(403, "Forbidden");
  ASSERT_EQ(StateKey(), SubscribeSession::STATE_INITIAL);
  TakeSent();
  Deliver(Notify("reg", "terminated", "", ""));
  EXPECT_EQ(Answers(), std::vector<int>{481});
  Advance(SubscribeSession::kTerminatedDelayMs);

  host.Clear();
  Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION);
  Answer(200, "OK", "Expires: 600\n");
  Post(SubscribeSession::EVENT_IM_CONF_TRY_DESUBSCRIPTION);
  ASSERT_EQ(StateKey(), SubscribeSession::STATE_DISCONNECTING);
  TakeSent();
  Deliver(Notify("reg", "active", "application/reginfo+xml", "<not xml"));
  EXPECT_EQ(Answers(), std::vector<int>{200});
  EXPECT_FALSE(Pending(mRegistration, RegistrationSession::EVENT_REG_SUBSCRIPTION_TERMINATED));
}

TEST_F(NotifyTest, SubscriptionStateExpiresReschedulesTheRefreshOfRefreshingTypesOnly) {
  for (int type : {0, 3}) {
    Connect(type);
    Deliver(Notify(type == 0 ? "reg" : "presence", "active;expires=1800", "", ""));
    unsigned expires = 0;
    OnScheduler([&] { expires = mSession->mExpires; });
    EXPECT_EQ(expires, 1800u) << type;
    // A reg NOTIFY also opens the signalling window.
    const std::vector<int> expected = type == 0 ? std::vector<int>{1200000, 100} : std::vector<int>{};
    EXPECT_EQ(AlarmDelays(), expected) << type;
  }
}

// The body reaches the chat by a direct call, ahead of the queued end of the subscription.
TEST_F(NotifyTest, TerminatedConferenceNotifyIsReadAndTellsTheChat) {
  ASSERT_GT(CreateUa(1), 0);
  MakeSession(SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE);
  auto* conf = new ImConferenceSubscribeData(-1);
  conf->mRemoteContact = "sip:focus@conf.example.net";
  mOwnedPayload.reset(conf);
  Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION, nullptr, conf);
  Answer(200, "OK");
  auto established = mIm->heard.Pop();
  ASSERT_TRUE(established);
  EXPECT_EQ(established->what, IMSession::EVENT_GROUP_CHAT_SUBSCRIBED);
  EXPECT_EQ(established->arg, 1);
  TakeSent();
  Deliver(Notify("conference", "terminated;reason=noresource", "application/conference-info+xml",
                 "<conference-info/>"));
  auto read = mIm->heard.Pop();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->what, IMSession::EVENT_GROUP_CHAT_SUBSCRIBE_INFO);
  auto terminated = mIm->heard.Pop();
  ASSERT_TRUE(terminated);
  EXPECT_EQ(terminated->what, IMSession::EVENT_GROUP_CHAT_SUBSCRIBED);
  EXPECT_EQ(terminated->arg, 2);
  EXPECT_EQ(Answers(), std::vector<int>{200});
}

TEST_F(NotifyTest, DialogNotifyReachesTheHostAndTerminatedEndsTheSubscription) {
  Connect(SubscribeSession::TYPE_DIALOG);
  const std::string body = "<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\"/>";
  Deliver(Notify("dialog", "terminated", "application/dialog-info+xml", body));
  auto records = Notified(20005);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Text("type"), "application/dialog-info+xml");
  EXPECT_EQ(records[0].Text("body"), body);
  EXPECT_TRUE(Pending(mRegistration, RegistrationSession::EVENT_TRY_DIALOG_UNSUBSCRIBE_DONE));
  EXPECT_EQ(Answers(), std::vector<int>{200});
  host.Clear();
  Deliver(Notify("dialog", "active", "", ""));
  EXPECT_TRUE(Notified(20005).empty()) << "no body, no record";
}

// ---- events by state ----

struct EventRow {
  const char* name;
  unsigned mno;
  int type;
  int event;
  bool withRequest;
  bool unsubscribe;     // an un-SUBSCRIBE with Expires 0 goes out
  int registrationHeard;  // event the registration hears at once, or -1
  int delayedEnd;       // end report pending for the owner, or -1
  int hostResult;       // answer of the carried request, or -1 when none is carried
  int stateAfter;
};

const EventRow kEventRows[] = {
    {"RegDesubscribeOperator1", 1, 0, 102, true, false, 105, -1, -1, 3},
    {"RegDesubscribeOperator3", 3, 0, 102, true, true, 105, -1, -1, 3},
    {"RegDesubscribeWithoutRequest", 1, 0, 102, false, false, -1, -1, -1, 2},
    {"PresenceDesubscribe", 1, 3, 102, true, true, -1, 105, 0, 3},
    {"DialogDesubscribeOperator3", 3, 4, 108, false, true, -1, 116, -1, 3},
    {"DialogDesubscribeOperator1", 1, 4, 108, false, false, -1, -1, -1, 3},
    {"ImConfDesubscribe", 1, 0, 107, false, false, -1, -1, -1, 3},
    {"SubscribeAgainOfReg", 1, 0, 101, true, false, -1, -1, 1, 2},
    {"OutOfRange", 1, 0, 112, false, false, -1, -1, -1, 2},
    {"FinalizeIsTakenByNoState", 1, 0, 103, false, false, -1, -1, -1, 2},
};

class ConnectedEventTest : public NotifyTest, public ::testing::WithParamInterface<EventRow> {};

TEST_P(ConnectedEventTest, EventsOfAnEstablishedSubscription) {
  const EventRow& row = GetParam();
  Connect(row.type, row.mno);
  unsigned trans = 0;
  if (row.withRequest) {
    trans = Post(row.event, new GeneralRespData(RequestId::REQUEST_PRESENCE_UNSUBSCRIBE));
  } else {
    Post(row.event);
  }
  auto sent = TakeSent();
  const bool unsubscribed = !sent.empty() && sent.back().rfind("SUBSCRIBE ", 0) == 0 &&
                            HeaderOf(sent.back(), "Expires") == "0";
  EXPECT_EQ(unsubscribed, row.unsubscribe);
  if (row.registrationHeard >= 0) {
    auto heard = mRegistration->heard.Pop();
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->what, row.registrationHeard);
    EXPECT_NE(heard->payload, nullptr) << "the host's request goes with it";
    // The registration answers the request it was given.
    OnScheduler([&] {
      GeneralRespData answer(mHandle, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
      Root()->OnResponse(static_cast<Request*>(heard->payload), &answer);
    });
  }
  if (row.delayedEnd >= 0) {
    Handler* owner = row.type == 3 ? static_cast<Handler*>(mOwnerManager) : mRegistration;
    EXPECT_TRUE(Pending(owner, row.delayedEnd));
  }
  if (row.hostResult >= 0) {
    auto answer = host.WaitResponse(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("result"), row.hostResult);
  }
  EXPECT_EQ(StateKey(), row.stateAfter);
  if (row.stateAfter == 3) {
    EXPECT_FALSE(Pending(mSession, SubscribeSession::EVENT_TRY_RESUBSCRIPTION)) << "no refresh";
  }
}

INSTANTIATE_TEST_SUITE_P(Event, ConnectedEventTest, ::testing::ValuesIn(kEventRows), RowName());

TEST_F(NotifyTest, KoreanDesubscribeBeforeConnectionDeregistersAndEnds) {
  ASSERT_GT(CreateUa(5), 0);
  MakeSession(SubscribeSession::TYPE_REG);
  Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION);
  ASSERT_EQ(StateKey(), SubscribeSession::STATE_CONNECTING);
  Post(SubscribeSession::EVENT_TRY_DESUBSCRIPTION,
       new GeneralRespData(RequestId::REQUEST_REGISTRATION));
  auto heard = mRegistration->heard.Pop();
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->what, RegistrationSession::EVENT_TRY_DE_REGISTER);
  OnScheduler([&] {
    GeneralRespData answer(mHandle, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
    Root()->OnResponse(static_cast<Request*>(heard->payload), &answer);
  });
  EXPECT_EQ(StateKey(), SubscribeSession::STATE_DISCONNECTING);
}

TEST_F(NotifyTest, AHostRequestInAStateThatDoesNotTakeItIsRefused) {
  ASSERT_GT(CreateUa(1), 0);
  MakeSession(SubscribeSession::TYPE_REG);
  const unsigned trans = Post(SubscribeSession::EVENT_TRY_DESUBSCRIPTION,
                              new GeneralRespData(RequestId::REQUEST_REGISTRATION));
  auto answer = host.WaitResponse(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("result"), 1);
  EXPECT_EQ(answer->Int("reason"), 2);
  EXPECT_EQ(StateKey(), SubscribeSession::STATE_INITIAL);
}

TEST_F(NotifyTest, RefreshCarriesTheNextCSeqInTheDialog) {
  Connect(SubscribeSession::TYPE_REG);
  const std::string first = LastSubscribe();
  Post(SubscribeSession::EVENT_TRY_RESUBSCRIPTION);
  auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  const int before = std::stoi(HeaderOf(first, "CSeq"));
  EXPECT_EQ(std::stoi(HeaderOf(sent[0], "CSeq")), before + 1);
  EXPECT_EQ(HeaderOf(sent[0], "Call-ID"), HeaderOf(first, "Call-ID"));
  EXPECT_EQ(StateKey(), SubscribeSession::STATE_CONNECTING);
}

}  // namespace
}  // namespace subtest
