// The file-transfer session's frame: its name, the fallbacks every state shares, the session
// timer, the closing of the started states, and the release that ends in the manager.
#include <set>
#include <string>

#include "FtFixture.h"
#include "ua/ImDialog.h"

using fttest::FtFixture;
using fttest::OnScheduler;
using fttest::ParseSip;

namespace {

// Extra headers are put in before Content-Length, so each must end with its own newline. Ok below
// repeats the Call-ID, the From tag and the CSeq, which makes it a response within the same call.
std::unique_ptr<resip::SipMessage> Invite(const std::string& extra = "") {
  return ParseSip(
      "INVITE sip:sender@ims.example.net SIP/2.0\n"
      "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-ft1\n"
      "Max-Forwards: 70\n"
      "From: <sip:peer@ims.example.net>;tag=p1\n"
      "To: <sip:sender@ims.example.net>\n"
      "Call-ID: ft-call-1\n"
      "CSeq: 1 INVITE\n"
      "Contact: <sip:peer@127.0.0.1:5099>\n" +
      extra + "Content-Length: 0\n\n");
}

std::unique_ptr<resip::SipMessage> Ok(const std::string& extra) {
  return ParseSip(
      "SIP/2.0 200 OK\n"
      "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-ft1\n"
      "From: <sip:peer@ims.example.net>;tag=p1\n"
      "To: <sip:sender@ims.example.net>;tag=s1\n"
      "Call-ID: ft-call-1\n"
      "CSeq: 1 INVITE\n"
      "Contact: <sip:peer@127.0.0.1:5099>\n" +
      extra + "Content-Length: 0\n\n");
}

class FtSessionTest : public FtFixture {
 protected:
  // A session with the dialog of a received INVITE, put in that state.
  FTSession* InState(int key) {
    FTSession* s = NewSession();
    EXPECT_NE(s, nullptr);
    // EXPECT does not leave the function, and gtest's ASSERT cannot be used in one that returns a
    // value, so null is passed on for the caller to assert.
    if (!s) return nullptr;
    OnScheduler([&] {
      auto invite = Invite();
      // The dialog is made before the state is set, and both in one run on the scheduler. The
      // probe puts the session straight into the state without the events that normally lead
      // there, and the dialog is an incoming one even for the UAC states.
      s->CreateIncomingDialog(invite.get());
      FtSessionProbe::SetState(s, key);
    });
    return s;
  }
  // The delays of the wake-up alarms asked since the last clear.
  std::vector<int> AlarmDelays() {
    std::vector<int> out;
    // Despite its name the field holds milliseconds: an interval of 90 seconds with this side
    // refreshing gives 45000.
    for (auto& n : NotificationsOf(20001)) out.push_back(n.Int("second"));
    return out;
  }
  // What the established session's dialog keeps of the session timer once the session took
  // the headers in a received INVITE (request) or in the 200 to ours; host records cleared
  // before, the alarms asked for it handed over after.
  struct Timer {
    int interval = -1;
    int minSe = -1;
    bool refresher = false;
    // Minus 1 means that no timer is set, so the starting value is -2, which cannot be mistaken
    // for a result that was read.
    int timerId = -2;
  };
  Timer TakeSessionExpires(FTSession* s, bool request, const char* headers) {
    host.Clear();
    Timer t;
    OnScheduler([&] {
      // The same refresher value names opposite sides in the two branches. In a received INVITE
      // the uac is the peer, while in the 200 to our own INVITE the uac is this side.
      if (request) {
        auto msg = Invite(headers);
        s->HandleSessionExpireRequest(msg.get());
      } else {
        auto msg = Ok(headers);
        s->HandleSessionExpireResponse(msg.get());
      }
      t.interval = FtSessionProbe::Dialog(s)->GetSessionInterval();
      t.minSe = FtSessionProbe::Dialog(s)->GetMinSE();
      t.refresher = FtSessionProbe::Dialog(s)->IsRefresher();
      t.timerId = s->GetRefreshTimerId();
    });
    fttest::Drain();
    return t;
  }
  std::vector<zelhost::HostRecord> FtRecords() {
    std::vector<zelhost::HostRecord> out;
    for (auto& n : host.Notifications())
      if (n.id >= 12001 && n.id <= 12005) out.push_back(n);
    return out;
  }
};

}  // namespace

TEST_F(FtSessionTest, NameCarriesTheHandleAndTheKeysFirstEightCharacters) {
  struct Case {
    const char* key;
    const char* inName;
  } cases[] = {{"abcdefghijkl", "-abcdefgh)"}, {"", "-)"}, {"k1", "-k1)"}};
  for (const Case& c : cases) {
    FTSession* s = NewSession(c.key);
    ASSERT_NE(s, nullptr);
    const std::string name = s->GetName();
    // Only the name shortens the key: "abcdefghijkl" shows as "abcdefgh", while GetSessionKey
    // gives back all twelve characters. An empty key leaves the dash in place.
    EXPECT_EQ(name, "FTSession(" + std::to_string(s->GetSessionHandle()) + c.inName) << c.key;
    EXPECT_EQ(s->GetSessionKey(), c.key);
    EXPECT_EQ(StateOf(s), FTSession::INITIAL);
  }
  // The name stays within its 30 bytes whatever the handle.
  FTSession* s = NewSession(std::string(40, 'x'));
  // Thirty bytes with the closing zero leave 29 characters. The fixed text, the dash, the bracket
  // and eight key characters take 20 of them, which leaves nine digits for the handle.
  EXPECT_LE(std::string(s->GetName()).size(), 29u);
}

// The refresher acts at half the interval, rounded up to a whole second: 91 gives 46 seconds. The
// other side waits until the interval less a third of it, at most 32 seconds: 95 - 31 gives 64,
// and 1800 - 32 gives 1768. The function is called without a session, so no fixture is needed.
TEST(FtSessionTimerTest, RefreshDelayDependsOnTheRole) {
  struct Case {
    int interval;
    bool refresher;
    int delayMs;
  } cases[] = {{90, true, 45000},     {90, false, 60000},     {1800, true, 900000},
               {1800, false, 1768000}, {91, true, 46000},      {95, false, 64000}};
  for (const Case& c : cases) {
    EXPECT_EQ(FTSession::RefreshDelayMs(c.interval, c.refresher), c.delayMs)
        << c.interval << (c.refresher ? " refresher" : " not refresher");
  }
}

TEST_F(FtSessionTest, SessionTimerIsReadFromRequestsAndResponses) {
  struct Case {
    const char* name;
    bool request;
    const char* headers;
    int interval;
    bool refresher;
    std::vector<int> alarms;
  } cases[] = {
      {"request, peer refreshes", true, "Supported: timer\nSession-Expires: 1800;refresher=uac\n",
       1800, false, {1768000}},
      {"request, we refresh", true, "Supported: timer\nSession-Expires: 90;refresher=uas\n", 90,
       true, {45000}},
      // Without timer support the profile's interval holds and this side refreshes.
      {"request without timer", true, "Session-Expires: 600;refresher=uac\n", 1800, true,
       {900000}},
      {"response, we refresh", false, "Supported: timer\nSession-Expires: 1800;refresher=uac\n",
       1800, true, {900000}},
      {"response, peer refreshes", false, "Session-Expires: 90;refresher=uas\n", 90, false,
       {60000}},
      {"response requires timer without interval", false, "Require: timer\n", 0, true, {}},
  };
  // In the row without timer support the peer's 600 is ignored in favour of 1800. In the last row
  // the interval is 0, so no timer may run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FTSession* s = InState(FTSession::ESTABLISHED);
    ASSERT_NE(s, nullptr);
    const Timer t = TakeSessionExpires(s, c.request, c.headers);
    EXPECT_EQ(t.interval, c.interval);
    EXPECT_EQ(t.refresher, c.refresher);
    // The timer id and the alarm have to agree: an id of -1 goes with no alarm, any other id with
    // one.
    EXPECT_EQ(t.timerId == -1, c.alarms.empty());
    EXPECT_EQ(AlarmDelays(), c.alarms);
  }
}

// A peer's interval or Min-SE past INT_MAX is held at INT_MAX, and so is the timer's delay:
// wrapped, the interval went negative (no timer at all) and the delay overflowed.
TEST_F(FtSessionTest, SessionTimerBeyondAnIntIsHeldNotWrapped) {
  constexpr int kMax = 2147483647;
  struct Case {
    const char* name;
    bool request;
    const char* headers;
    int interval;
    int minSe;
    std::vector<int> alarms;
  } cases[] = {
      {"2^31, we refresh", true, "Supported: timer\nSession-Expires: 2147483648;refresher=uas\n",
       kMax, 90, {kMax}},
      {"2^32 - 1, peer refreshes", true,
       "Supported: timer\nSession-Expires: 4294967295;refresher=uac\n", kMax, 90, {kMax}},
      {"delay past an int, peer refreshes", true,
       "Supported: timer\nSession-Expires: 3000000;refresher=uac\n", 3000000, 90, {kMax}},
      {"delay just within an int, we refresh", true,
       "Supported: timer\nSession-Expires: 4294966;refresher=uas\n", 4294966, 90, {2147483000}},
      {"Min-SE 2^32 - 1", true,
       "Supported: timer\nSession-Expires: 1800;refresher=uas\nMin-SE: 4294967295\n", 1800, kMax,
       {900000}},
      {"response, 2^31, we refresh", false,
       "Session-Expires: 2147483648;refresher=uac\nMin-SE: 2147483648\n", kMax, kMax, {kMax}},
  };
  // The two rows near the limit show where the hold begins. Half of 4294966 is 2147483 seconds, or
  // 2147483000 ms, which still fits below 2147483647. For 3000000 with the peer refreshing, the
  // delay would be 2999968 seconds, or 2999968000 ms, so it is held. A message without Min-SE
  // leaves the value at 90.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FTSession* s = InState(FTSession::ESTABLISHED);
    ASSERT_NE(s, nullptr);
    const Timer t = TakeSessionExpires(s, c.request, c.headers);
    EXPECT_EQ(t.interval, c.interval);
    EXPECT_EQ(t.minSe, c.minSe);
    EXPECT_EQ(AlarmDelays(), c.alarms);
  }
}

TEST_F(FtSessionTest, MinSeOnlyGrows) {
  FTSession* s = InState(FTSession::ESTABLISHED);
  ASSERT_NE(s, nullptr);
  std::vector<int> seen;
  OnScheduler([&] {
    // All three requests go to the same dialog, as the rule is about what it already keeps: 100
    // after 120 changes nothing, and 300 raises it.
    for (const char* minSe : {"Min-SE: 120\n", "Min-SE: 100\n", "Min-SE: 300\n"}) {
      auto msg = Invite(std::string("Supported: timer\nSession-Expires: 1800\n") + minSe);
      s->HandleSessionExpireRequest(msg.get());
      seen.push_back(FtSessionProbe::Dialog(s)->GetMinSE());
    }
  });
  EXPECT_EQ(seen, (std::vector<int>{120, 120, 300}));
}

TEST_F(FtSessionTest, CancelIsRefusedWhereNoStateTakesIt) {
  for (int key : {FTSession::INITIAL, FTSession::CLOSING, FTSession::CLOSED}) {
    SCOPED_TRACE(key);
    FTSession* s = InState(key);
    ASSERT_NE(s, nullptr);
    unsigned int trans = 0;
    // Pooled also fills in the transaction number, under which the host's side later waits for the
    // answer. The event carries the request itself, so the session has something to reply to.
    Request* request = Pooled(new FtCancelSessionData(552, s->GetSessionHandle(), 603, -1, "", ""),
                              &trans);
    Post(s, IMManager::EVENT_CANCEL_FT_SESSION, request);
    auto answer = host.WaitResponse(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("result"), CloseSessionResponse::REFUSED);
    EXPECT_EQ(answer->Int("reason"), -1);
    EXPECT_EQ(answer->Int("session"), s->GetSessionHandle());
    // A refusal leaves the session exactly as it was, and after the loop nothing may have been
    // sent to the peer either.
    EXPECT_EQ(StateOf(s), key);
    // The probe set CLOSED without a release having taken place. Back in CLOSING, the session is
    // again in a state from which a deregistration can end it, as the next test shows.
    if (key == FTSession::CLOSED) OnScheduler([&] { FtSessionProbe::SetState(s, FTSession::CLOSING); });
  }
  EXPECT_TRUE(Sent().empty());
}

TEST_F(FtSessionTest, DeregistrationInQuietStatesEndsTheSessionSilently) {
  for (int key : {FTSession::INITIAL, FTSession::CLOSING}) {
    SCOPED_TRACE(key);
    FTSession* s = InState(key);
    ASSERT_NE(s, nullptr);
    // Neither state has anything to tell: the host gets no closed notice and the peer no request.
    // This differs from a pending INVITE, where deregistration sends a CANCEL and notifies the
    // host.
    Post(s, IMManager::EVENT_DEREGISTERED);
    // Closed releases: the worker reports back and the manager lets the session go.
    EXPECT_TRUE(zeltest::WaitUntil([&] { return !Alive(s); }));
  }
  EXPECT_TRUE(FtRecords().empty());
  EXPECT_TRUE(Sent().empty());
}

TEST_F(FtSessionTest, ReleaseAnswersAHeldCancel) {
  FTSession* s = InState(FTSession::CLOSING);
  ASSERT_NE(s, nullptr);
  unsigned int trans = 0;
  Request* request =
      Pooled(new FtCancelSessionData(552, s->GetSessionHandle(), 486, -1, "", ""), &trans);
  // The probe stores the request as if an earlier cancel were still waiting for its result.
  // Deregistration then ends the session, and the release has to answer that request with
  // ACCEPTED, or the host would go on waiting for this transaction.
  OnScheduler([&] { FtSessionProbe::SetCancelRequest(s, request); });
  Post(s, IMManager::EVENT_DEREGISTERED);
  auto answer = host.WaitResponse(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("result"), CloseSessionResponse::ACCEPTED);
  EXPECT_TRUE(zeltest::WaitUntil([&] { return !Alive(s); }));
}

TEST_F(FtSessionTest, RefreshTimerRefreshesOrEndsTheSession) {
  {
    SCOPED_TRACE("refresher");
    FTSession* s = InState(FTSession::ESTABLISHED);
    ASSERT_NE(s, nullptr);
    ForgetSent();
    // The last argument selects the role: 1 means that this side has to refresh, and 0 that the
    // peer should have done so and the time is up. A refresh is an UPDATE within the dialog which
    // neither changes the state nor reaches the host.
    Post(s, IMManager::EVENT_REFRESH_TIMER, nullptr, 1);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("UPDATE ", 0), 0u) << sent[0];
    EXPECT_NE(sent[0].find("CSeq: 2 UPDATE"), std::string::npos) << sent[0];
    EXPECT_EQ(StateOf(s), FTSession::ESTABLISHED);
    EXPECT_TRUE(FtRecords().empty());
  }
  {
    SCOPED_TRACE("expired");
    FTSession* s = InState(FTSession::ESTABLISHED);
    ASSERT_NE(s, nullptr);
    ForgetSent();
    host.Clear();
    Post(s, IMManager::EVENT_REFRESH_TIMER, nullptr, 0);
    auto closed = NotificationsOf(SessionClosedNotify::FT_NOTIFY_ID);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].Int("errorType"), ImError::TIMEOUT);
    EXPECT_EQ(closed[0].Int("errorCode"), -1);
    EXPECT_EQ(closed[0].Int("cause"), -1);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("BYE ", 0), 0u) << sent[0];
    // The expiry ends the dialog with a BYE that has no Reason header, unlike the started states
    // below, whose BYE gives cause 503. The cause of -1 told to the host says that no peer
    // supplied one.
    EXPECT_EQ(sent[0].find("Reason:"), std::string::npos) << sent[0];
    EXPECT_EQ(StateOf(s), FTSession::CLOSING);
  }
}

TEST_F(FtSessionTest, StartedStatesCloseOnSocketFailureOrBearerTimeout) {
  // Both started states are paired with both events, four sessions in all, and each pair must end
  // alike: one TIMEOUT notice to the host, one BYE to the peer, and CLOSING.
  for (int key : {FTSession::UAC_STARTED, FTSession::UAS_STARTED}) {
    for (int event : {IMManager::EVENT_MSRP_SOCKET_FAILURE, BaseIMSession::EVENT_BEARER_WAIT_OVER}) {
      SCOPED_TRACE(std::to_string(key) + " on " + std::to_string(event));
      FTSession* s = InState(key);
      ASSERT_NE(s, nullptr);
      // Clearing both records for each pair keeps the notice and the BYE of the previous session
      // out of the counts of exactly one below.
      ForgetSent();
      host.Clear();
      Post(s, event);
      auto closed = NotificationsOf(SessionClosedNotify::FT_NOTIFY_ID);
      ASSERT_EQ(closed.size(), 1u);
      EXPECT_EQ(closed[0].Int("errorType"), ImError::TIMEOUT);
      EXPECT_EQ(closed[0].Int("cause"), -1);
      auto sent = Sent();
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].rfind("BYE ", 0), 0u);
      EXPECT_NE(sent[0].find("cause=503"), std::string::npos) << sent[0];
      EXPECT_EQ(StateOf(s), FTSession::CLOSING);
    }
  }
}
