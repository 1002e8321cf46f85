// The presence manager between the host and its sessions: every request it cannot hand on is
// answered once, sessions are shared by handle (publication) and by handle and key
// (subscription), the host's un-subscription reaches its subscription, and sessions go when
// they end or their registration does.
#include "tests/presence/PresenceFixture.h"

namespace subtest {
namespace {

class PresenceManagerTest : public PresenceTest {
 protected:
  PresenceManager* Manager() { return Root()->GetPresenceManager(); }
  size_t Publications() {
    size_t n = 0;
    OnScheduler([&] { n = Manager()->PublishSessionCount(); });
    return n;
  }
  size_t Subscriptions() {
    size_t n = 0;
    OnScheduler([&] { n = Manager()->SubscribeSessionCount(); });
    return n;
  }
  // Builds the record without sending it; id 711 subscribes and 712 unsubscribes with the same
  // record type. A handle of -2 stands for the current mHandle, since a non-static member cannot
  // be a default argument.
  ImsData* Subscribe(int id, const std::string& key, int handle = -2) {
    return new PresenceSubscribeData(id, handle == -2 ? mHandle : handle, key,
                                     {"sip:friend@ims.example.net"}, false, false, false, 600);
  }
  // Drains before returning, so a caller can check the event's effect at once.
  void ToManager(int event, Object* payload) {
    OnScheduler([&] { SendEventMessage(CreateEventMessage(Manager(), event, payload, 0, true)); });
    Drain();
  }
};

TEST_F(PresenceManagerTest, EveryRefusedRequestIsAnsweredOnce) {
  ASSERT_GT(Ua(7), 0);
  const int handle = mHandle;
  struct Row {
    const char* name;
    // A function and not a record, so that a record is created only when its row runs and goes
    // straight to Ask().
    std::function<ImsData*()> record;
    // Tells the two refusals apart: rows refused for want of a record or a session carry -1 and
    // reason 4, while the refusal by the newly made session carries its handle, 424242, and reason
    // 2.
    int value;
    int reason;
  };
  const std::vector<Row> rows = {
      {"publish without record", [] { return new ImsData(701); }, -1, 4},
      {"unpublish without record", [] { return new ImsData(702); }, -1, 4},
      {"subscribe without record", [] { return new ImsData(711); }, -1, 4},
      {"unsubscribe without record", [] { return new ImsData(712); }, -1, 4},
      {"unpublish never published",
       [&] { return new PresencePublishData(702, handle, nullptr, 0, ""); }, -1, 4},
      {"unsubscribe of no subscription", [&] { return Subscribe(712, "nobody"); }, -1, 4},
      // The session is made; it cannot publish for a handle without profile.
      {"publish without profile",
       [&] { return new PresencePublishData(701, 424242, Document(), 600, ""); }, 424242, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TakeSent();
    auto answer = Ask(row.record());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, "GeneralRespData");
    EXPECT_EQ(answer->Int("result"), 1);
    EXPECT_EQ(answer->Int("reason"), row.reason);
    EXPECT_EQ(answer->Int("value"), row.value);
    EXPECT_TRUE(TakeSent().empty());
    // A refusal has to give its pooled request back as well; a leaked one would remain counted
    // here.
    EXPECT_EQ(Root()->GetRequestPool()->InUseCount(), 0);
  }
}

TEST_F(PresenceManagerTest, SessionsAreSharedByHandleAndBySubscriptionKey) {
  ASSERT_GT(Ua(7), 0);
  auto first = Publish(600);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Int("result"), 0);
  // The second publication finds the first one's PUBLISH still out: refused by the session.
  auto second = Publish(600);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Int("result"), 1);
  EXPECT_EQ(second->Int("reason"), 2);
  EXPECT_EQ(Publications(), 1u);
  EXPECT_EQ(SentStarting("PUBLISH ").size(), 1u);

  // The third turn repeats key a and finds the first turn's session, so three requests leave two
  // sessions and two SUBSCRIBEs.
  for (const char* key : {"a", "b", "a"}) {
    auto answer = Ask(Subscribe(711, key));
    ASSERT_TRUE(answer);
  }
  EXPECT_EQ(Subscriptions(), 2u);
  EXPECT_EQ(SentStarting("SUBSCRIBE ").size(), 2u);
}

TEST_F(PresenceManagerTest, UnsubscriptionReachesItsSubscriptionWhichThenGoes) {
  ASSERT_GT(Ua(7), 0);
  auto answer = Ask(Subscribe(711, "watch-1"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("result"), 0);
  const std::string subscribe = LastSentRequest("SUBSCRIBE");
  ASSERT_FALSE(subscribe.empty());
  SubscribeSession* s = nullptr;
  OnScheduler([&] { s = Manager()->FindSubscribeSession(mHandle, "watch-1"); });
  ASSERT_NE(s, nullptr);
  // The 200 goes to the session before the removal is asked for, so that the un-subscription acts
  // on an accepted subscription.
  DeliverTo(s, ResponseTo(subscribe, 200, "OK", "Expires: 600\n"));
  TakeSent();

  auto removal = Ask(Subscribe(712, "watch-1"));
  ASSERT_TRUE(removal);
  EXPECT_EQ(removal->Int("result"), 0);
  auto sent = SentStarting("SUBSCRIBE ");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(HeaderOf(sent[0], "Expires"), "0");
  // The same Call-ID shows that the removal is sent within the existing subscription and not as a
  // new one; Expires 0 is what ends it.
  EXPECT_EQ(HeaderOf(sent[0], "Call-ID"), HeaderOf(subscribe, "Call-ID"));
  // It reports its end a little later; the manager then drops it.
  Advance(SubscribeSession::kTerminatedDelayMs);
  EXPECT_EQ(Subscriptions(), 0u);
  auto again = Ask(Subscribe(712, "watch-1"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Int("result"), 1);
  EXPECT_EQ(again->Int("reason"), 4);
}

TEST_F(PresenceManagerTest, DeregistrationEndsThePublicationLocally) {
  ASSERT_GT(Ua(7), 0);
  ASSERT_TRUE(Publish(600));
  PublishSession* s = PubSession();
  ASSERT_NE(s, nullptr);
  AnswerPublish(s, 200, "OK", "SIP-ETag: e-1\nExpires: 600\n");
  TakeSent();
  EXPECT_TRUE(Pending(s, PublishSession::EVENT_TRY_REPUBLISH));

  ToManager(PresenceManager::EVENT_DEREGISTERED, new PrimitiveData<int>(mHandle));
  EXPECT_EQ(Publications(), 0u);
  EXPECT_TRUE(TakeSent().empty()) << "no removal PUBLISH is sent";
  // The refresh went with the session.
  Advance(420000);
  // Operator 7 refreshes at 70 percent of the expiry: 600 s gives 420 s, hence the 420000 ms. A
  // refresh timer that outlived the session would have fired by now.
  EXPECT_TRUE(TakeSent().empty());

  // Cleared first so that an older line cannot satisfy the search. For a handle without a session,
  // the log line is the one effect this part checks.
  platform::logring::Clear();
  ToManager(PresenceManager::EVENT_DEREGISTERED, new PrimitiveData<int>(12345));
  bool logged = false;
  for (const auto& line : platform::logring::Snapshot())
    if (line.text.find("cannot find a session bind to 12345") != std::string::npos) logged = true;
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace subtest
