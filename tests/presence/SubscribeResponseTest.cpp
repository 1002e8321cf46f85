// The responses to a SUBSCRIBE: retries by status, operator and type, the error path and its
// reports, and what a 2xx sets up (dialog, target, route set, refresh).
#include <climits>

#include "tests/presence/SubscribeFixture.h"

namespace subtest {
namespace {

constexpr int kNone = -1;

struct ResponseRow {
  const char* name;
  unsigned mno;
  int type;
  int code;
  const char* extra;  // response headers
  const char* body;
  bool resendNow;     // a new SUBSCRIBE at once
  int retryAlarmMs;   // host alarm of a delayed retry, kNone for none
  int hostId;         // the host record, kNone for none
  int hostCode;
  int ownerEvent;     // what the owner hears (now or after the end delay), kNone for nothing
  int stateAfter;
};

const char* kInitRegi =
    "<?xml version=\"1.0\"?><ims-3gpp version=\"1\"><alternative-service><type>restoration"
    "</type><reason>Register Request\n</reason><action>\ninitial-registration\n</action>"
    "</alternative-service></ims-3gpp>";

const ResponseRow kRows[] = {
    {"Reg423WithMinExpiresRetriesAtOnce", 1, 0, 423, "Min-Expires: 1800\n", "", true, kNone, 10013,
     423, kNone, 1},
    {"Reg423WithoutMinExpiresTakesTheErrorPath", 1, 0, 423, "", "", false, kNone, 10013, 423, 121, 0},
    {"Reg423NonNumericMinExpiresTakesTheErrorPath", 1, 0, 423, "Min-Expires: soon\n", "", false,
     kNone, 10013, 423, 121, 0},
    {"Reg503RetryAfter30WaitsThirtySeconds", 1, 0, 503, "Retry-After: 30\n", "", false, 30000, 10013,
     503, kNone, 1},
    {"Reg503WithoutRetryAfterWaitsTheDefault", 1, 0, 503, "", "", false, 10000, 10013, 503, kNone, 1},
    {"Reg481WithoutRetryAfterWaitsTheDefault", 1, 0, 481, "", "", false, 10000, 10013, 481, kNone, 1},
    {"Reg503GarbageRetryAfterCountsAsAbsent", 1, 0, 503, "Retry-After: later\n", "", false, 10000,
     10013, 503, kNone, 1},
    {"Reg503HugeRetryAfterIsCapped", 1, 0, 503, "Retry-After: 99999999999999\n", "", false, INT_MAX,
     10013, 503, kNone, 1},
    // The error handling leaves the state in place (result 1) with the move to initial pending.
    {"Dialog503GoesToTheErrorPath", 1, 4, 503, "Retry-After: 30\n", "", false, kNone, 20008, 503,
     kNone, 1},
    {"Kddi503OfRegGoesToTheErrorPath", 34, 0, 503, "", "", false, kNone, 10013, 503, 121, 1},
    {"Kddi500OfRegGoesToTheErrorPath", 34, 0, 500, "", "", false, kNone, 10013, 500, 121, 0},
    {"Kddi486OfRegRetriesAfterTenSeconds", 34, 0, 486, "", "", false, 10000, 10013, 486, kNone, 1},
    {"Korean403OfRegSkipsTheEndReport", 5, 0, 403, "", "", false, kNone, 10013, 403, kNone, 0},
    {"Presence489EndsThroughTheManager", 1, 3, 489, "", "", false, kNone, 13004, 489, 105, 0},
    {"GroupList403EndsThroughTheManager", 1, 6, 403, "", "", false, kNone, 11009, 403, 310, 0},
    {"GroupChat403ReachesTheChat", 1, 5, 403, "", "", false, kNone, kNone, 0, 403, 0},
    {"Reg504WithInitialRegistrationHint", 1, 0, 504, "Content-Type: application/3gpp-ims+xml\n",
     kInitRegi, false, kNone, 10013, 504, kNone, 1},
    {"Reg504MalformedBodyTakesTheErrorPath", 1, 0, 504, "Content-Type: application/3gpp-ims+xml\n",
     "<ims-3gpp><alternative", false, kNone, 10013, 504, 121, 0},
    {"Dialog504WithHintTakesTheErrorPath", 1, 4, 504, "Content-Type: application/3gpp-ims+xml\n",
     kInitRegi, false, kNone, 20008, 504, kNone, 0},
    // The stack's own 703 (the target did not resolve) ends the attempt as any failure does.
    {"Reg703NoDnsTakesTheErrorPath", 1, 0, 703, "", "", false, kNone, 10013, 703, 121, 0},
    {"Kddi703OfRegRetriesAfterTenSeconds", 34, 0, 703, "", "", false, 10000, 10013, 703, kNone, 1},
    {"Presence703EndsThroughTheManager", 1, 3, 703, "", "", false, kNone, 13004, 703, 105, 0},
    {"Dialog703GoesToTheErrorPath", 1, 4, 703, "", "", false, kNone, 20008, 703, kNone, 0},
    // A provisional answer other than 100 is not a failure: the attempt waits for the final.
    {"Reg183KeepsWaitingForTheFinalAnswer", 1, 0, 183, "", "", false, kNone, kNone, 0, kNone, 1},
};

class ResponseTableTest : public SubscribeTest, public ::testing::WithParamInterface<ResponseRow> {};

TEST_P(ResponseTableTest, RetriesReportsAndState) {
  const ResponseRow& row = GetParam();
  ASSERT_GT(CreateUa(row.mno), 0);
  SubscribeSession* s = MakeSession(row.type);
  ImsData* record = nullptr;
  if (row.type == 3) record = new PresenceSubscribeData({"sip:friend@ims.example.net"}, false, false, false, 0);
  if (row.type == 6) {
    record = new GroupListSubscribeData(mHandle, "sub-1", 3);
    OnScheduler([&] { Profile()->mGlobalConfig->mGroupListUri = "sip:grouplist@ims.example.net"; });
  }
  if (row.type == 5) {
    auto* conf = new ImConferenceSubscribeData(-1);
    conf->mRemoteContact = "sip:focus@conf.example.net";
    mOwnedPayload.reset(conf);
    Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION, nullptr, conf);
  } else {
    Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION, record);
  }
  auto first = TakeSent();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(first[0].rfind("SUBSCRIBE ", 0), 0u) << first[0];
  host.Clear();

  Answer(row.code, "Status", row.extra, row.body);
  auto sent = TakeSent();
  EXPECT_EQ(!sent.empty(), row.resendNow);
  std::vector<int> alarms = AlarmDelays();
  if (row.retryAlarmMs == kNone) {
    EXPECT_TRUE(alarms.empty());
  } else {
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0], row.retryAlarmMs);
    EXPECT_TRUE(Pending(s, SubscribeSession::EVENT_TRY_RESUBSCRIPTION));
  }
  if (row.hostId != kNone) {
    auto records = Notified(row.hostId);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Int("code"), row.hostCode);
    EXPECT_EQ(records[0].Int("handle"), mHandle);
  }
  if (row.type == 0 || row.type == 4) {
    const int end = row.type == 0 ? 121 : 116;
    EXPECT_EQ(Pending(mRegistration, end), row.ownerEvent == end);
  } else if (row.type == 5) {
    auto heard = mIm->heard.Pop(std::chrono::milliseconds(10000));
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->what, row.ownerEvent);
    EXPECT_EQ(heard->arg, row.code);
  } else {
    EXPECT_TRUE(Pending(mOwnerManager, row.ownerEvent));
    Advance(SubscribeSession::kTerminatedDelayMs);
    auto heard = mOwnerManager->heard.Pop();
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->what, row.ownerEvent);
    EXPECT_EQ(heard->handle, mHandle);
    EXPECT_EQ(heard->text, "sub-1");
  }
  EXPECT_EQ(StateKey(), row.stateAfter);
}

INSTANTIATE_TEST_SUITE_P(Status, ResponseTableTest, ::testing::ValuesIn(kRows), RowName());

TEST_F(SubscribeTest, MinExpiresOf423GoesIntoTheRetryOfKddiOnly) {
  for (unsigned mno : {34u, 1u}) {
    ASSERT_GT(CreateUa(mno), 0);
    MakeSession(SubscribeSession::TYPE_REG);
    Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION);
    TakeSent();
    Answer(423, "Interval Too Brief", "Min-Expires: 1800\n");
    auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(HeaderOf(sent[0], "Expires"), mno == 34 ? "1800" : "600000") << mno;
  }
}

// Each retry is counted: four in a row, then the error path, for 423 and (bounded now) 503.
TEST_F(SubscribeTest, RetriesInARowAreBoundedThenTheErrorPathRuns) {
  struct Case {
    int code;
    const char* extra;
  } cases[] = {{423, "Min-Expires: 1200\n"}, {503, ""}};
  for (const Case& c : cases) {
    ASSERT_GT(CreateUa(1), 0);
    SubscribeSession* s = MakeSession(SubscribeSession::TYPE_REG);
    Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION);
    ASSERT_EQ(TakeSent().size(), 1u);
    host.Clear();
    int subscribes = 0;
    for (int i = 0; i < 5; ++i) {
      Answer(c.code, "Again", c.extra);
      // A paced retry runs when its time comes.
      if (Pending(s, SubscribeSession::EVENT_TRY_RESUBSCRIPTION)) Advance(10000);
      for (const std::string& text : TakeSent()) subscribes += text.rfind("SUBSCRIBE ", 0) == 0;
    }
    EXPECT_EQ(subscribes, 4) << c.code;
    EXPECT_EQ(Notified(10013).size(), 5u) << c.code;
    EXPECT_TRUE(Pending(mRegistration, RegistrationSession::EVENT_REG_SUBSCRIPTION_TERMINATED))
        << c.code;
  }
}

TEST_F(SubscribeTest, AResponseOfAnotherTransactionIsIgnored) {
  ASSERT_GT(CreateUa(1), 0);
  MakeSession(SubscribeSession::TYPE_REG);
  Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION);
  TakeSent();
  std::string other = Response(200, "OK", "Expires: 600\n");
  const size_t branch = other.find("branch=");
  ASSERT_NE(branch, std::string::npos);
  other.insert(branch + 7, "z9hG4bKother");
  Deliver(other);
  EXPECT_EQ(StateKey(), SubscribeSession::STATE_CONNECTING);
  EXPECT_TRUE(AlarmDelays().empty());
}

struct RefreshRow {
  const char* name;
  const char* expires;
  int alarmMs;  // kNone: no refresh armed
};

const RefreshRow kRefreshRows[] = {
    {"Expires3600", "3600", 3000000}, {"Expires600", "600", 300000}, {"Expires1199", "1199", 599000},
    {"Expires1200", "1200", 600000},  {"Expires0", "0", kNone},      {"Expires1", "1", kNone},
    {"ExpiresNotANumber", "soon", kNone},
};

class RefreshTableTest : public SubscribeTest, public ::testing::WithParamInterface<RefreshRow> {};

TEST_P(RefreshTableTest, TheRefreshOfA2xxFollowsItsExpires) {
  const RefreshRow& row = GetParam();
  ASSERT_GT(CreateUa(1), 0);
  SubscribeSession* s = MakeSession(SubscribeSession::TYPE_REG);
  Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION);
  TakeSent();
  host.Clear();
  Answer(200, "OK", std::string("Expires: ") + row.expires + "\n");
  EXPECT_EQ(StateKey(), SubscribeSession::STATE_CONNECTED);
  auto alarms = AlarmDelays();
  if (row.alarmMs == kNone) {
    EXPECT_TRUE(alarms.empty());
    EXPECT_FALSE(Pending(s, SubscribeSession::EVENT_TRY_RESUBSCRIPTION));
  } else {
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0], row.alarmMs);
    Advance(row.alarmMs);
    auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("SUBSCRIBE ", 0), 0u);
    EXPECT_EQ(TagOf(HeaderOf(sent[0], "To")), "notifier-tag") << "the refresh is in the dialog";
    EXPECT_EQ(StateKey(), SubscribeSession::STATE_CONNECTING);
  }
}

INSTANTIATE_TEST_SUITE_P(Expires, RefreshTableTest, ::testing::ValuesIn(kRefreshRows),
                         RowName());

struct TargetRow {
  const char* name;
  unsigned mno;
  int type;
  const char* target;
  std::vector<std::string> routes;  // first the hop nearest to the device
};

const TargetRow kTargetRows[] = {
    {"RegOperator1", 1, 0, "sip:10.1.1.1:5060;expires=600", {"<sip:10.0.0.1;lr>", "<sip:10.0.0.2;lr>"}},
    {"RegKddiKeepsTheEntries", 34, 0, "sip:10.1.1.1:5060;expires=600",
     {"<sip:pcscf@10.0.0.1:5070;transport=udp;lr>", "<sip:10.0.0.2:5060;lr>"}},
    {"GroupChatTargetWithoutParameters", 1, 5, "sip:10.1.1.1:5060",
     {"<sip:10.0.0.1;lr>", "<sip:10.0.0.2;lr>"}},
};

class TargetTableTest : public SubscribeTest, public ::testing::WithParamInterface<TargetRow> {};

// Record-Route lists the hop next to the notifier first; the route set starts at our side.
TEST_P(TargetTableTest, TargetAndRouteSetOfA2xx) {
  const TargetRow& row = GetParam();
  ASSERT_GT(CreateUa(row.mno), 0);
  SubscribeSession* s = MakeSession(row.type);
  auto* conf = new ImConferenceSubscribeData(-1);
  conf->mRemoteContact = "sip:focus@conf.example.net";
  mOwnedPayload.reset(conf);
  Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION, nullptr, row.type == 5 ? conf : nullptr);
  TakeSent();
  Answer(200, "OK",
         "Contact: <sip:10.1.1.1:5060>;expires=600\n"
         "Record-Route: <sip:10.0.0.2:5060;lr>\n"
         "Record-Route: <sip:pcscf@10.0.0.1:5070;transport=udp;lr>\n"
         "Expires: 600\n");
  std::string target;
  std::vector<std::string> routes;
  std::string regTarget;
  OnScheduler([&] {
    target = s->mRemoteTarget;
    for (const resip::NameAddr& r : s->mDialog.GetRouteSet()) {
      routes.push_back(resip::Data::from(r).c_str());
    }
    regTarget = Profile()->mRegSubscribeContact;
  });
  EXPECT_EQ(target, row.target);
  EXPECT_EQ(routes, row.routes);
  if (row.type == 0) {
    EXPECT_EQ(regTarget, row.target);
  }
  // The refresh goes to the target through that route set.
  OnScheduler([&] { SendEventMessage(CreateEventMessage(s, SubscribeSession::EVENT_TRY_RESUBSCRIPTION)); });
  auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(HeaderOf(sent[0], "Route").find(row.routes[0].substr(1, row.routes[0].size() - 2)),
            std::string::npos)
      << sent[0];
}

INSTANTIATE_TEST_SUITE_P(Answer, TargetTableTest, ::testing::ValuesIn(kTargetRows),
                         RowName());

// A 2xx whose Record-Route does not parse still makes the subscription, without a route set:
// the host hears of it either way.
TEST_F(SubscribeTest, A2xxWithAnUnreadableRecordRouteStillReportsTheSubscription) {
  ASSERT_GT(CreateUa(1), 0);
  SubscribeSession* s = MakeSession(SubscribeSession::TYPE_PRESENCE, "buddy-8");
  Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION,
       new PresenceSubscribeData({"sip:friend@ims.example.net"}, false, false, false, 0));
  TakeSent();
  host.Clear();
  Answer(200, "OK",
         "Contact: <sip:10.1.1.1:5060>\n"
         "Record-Route: <sip:10.0.0.2:5060;lr>, <sip:10.0.0.1:99999;lr>\n"
         "Expires: 3600\n");
  auto status = Notified(13004);
  ASSERT_EQ(status.size(), 1u) << "the subscription was never reported";
  EXPECT_EQ(status[0].Int("success"), 1);
  EXPECT_EQ(status[0].Text("id"), "buddy-8");
  EXPECT_EQ(StateKey(), SubscribeSession::STATE_CONNECTED);
  size_t routes = 1;
  std::string target;
  OnScheduler([&] {
    routes = s->mDialog.GetRouteSet().size();
    target = s->mRemoteTarget;
  });
  EXPECT_EQ(routes, 0u);
  EXPECT_EQ(target, "sip:10.1.1.1:5060");
}

TEST_F(SubscribeTest, PresenceSubscriptionEndsSixtySecondsAfterIts2xx) {
  ASSERT_GT(CreateUa(1), 0);
  MakeSession(SubscribeSession::TYPE_PRESENCE, "buddy-7");
  const unsigned trans = Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION,
                              new PresenceSubscribeData({"sip:friend@ims.example.net"}, false, false,
                                                        false, 0));
  auto answer = host.WaitResponse(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("result"), 0);
  TakeSent();
  host.Clear();
  Answer(200, "OK", "Expires: 3600\n");
  auto status = Notified(13004);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].Int("success"), 1);
  EXPECT_EQ(status[0].Text("id"), "buddy-7");
  // No refresh for presence: the one alarm is the NOTIFY wait.
  EXPECT_EQ(AlarmDelays(), std::vector<int>{SubscribeSession::kPresenceNotifyWaitMs});
  Deliver(Notify("presence", "active;expires=1800", "application/pidf+xml", "<presence/>"));
  EXPECT_EQ(Answers(), std::vector<int>{200});
  Advance(SubscribeSession::kPresenceNotifyWaitMs + SubscribeSession::kTerminatedDelayMs);
  auto heard = mOwnerManager->heard.Pop();
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->what, SubscribeSession::EVENT_PRESENCE_SUBSCRIPTION_ENDED);
  EXPECT_EQ(heard->text, "buddy-7");
}

}  // namespace
}  // namespace subtest
