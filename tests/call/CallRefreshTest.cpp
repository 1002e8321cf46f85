// Session timers of a connected call: the values taken from requests and 2xx responses (with
// the 90 s floor), when the refresh timer is set for (read from the host's wake-up alarms),
// and what the timer does by state and operator when it fires.
#include "call/CallDialog.h"
#include "tests/call/OutgoingCallFixture.h"

namespace calltest {
namespace {

class CallRefreshTest : public OutgoingCallFixture {
 protected:
  int Connected(unsigned mno) {
    const int handle = Ua(mno);
    EXPECT_GT(handle, 0);
    Connect(handle);
    host.Clear();
    ForgetSent();
    mAlarmsSeen = 0;
    return handle;
  }

  // The delays of the host wake-up alarms asked for since the last call.
  std::vector<int> NewAlarmDelays() {
    std::vector<int> out;
    auto all = NotificationsOf(20001);
    for (size_t i = mAlarmsSeen; i < all.size(); ++i) out.push_back(all[i].Int("second"));
    mAlarmsSeen = all.size();
    return out;
  }

  // The refresh timer armed by `step`: its delay in ms, -1 when none runs.
  int RefreshDelayAfter(const std::function<void()>& step) {
    NewAlarmDelays();
    OnScheduler(step);
    Drain();
    int id = -1;
    OnScheduler([&] { id = S()->mRefreshTimerId; });
    if (id == -1) return -1;
    auto delays = NewAlarmDelays();
    return delays.empty() ? -2 : delays.back();
  }

  // A message parsed from the peer's side of dialog "b1".
  std::unique_ptr<resip::SipMessage> PeerMessage(bool response, const std::string& extra) {
    const std::string text = response ? Response(200, "OK", "b1", extra)
                                      : PeerRequest("UPDATE", "b1", extra);
    return ParseSip(text);
  }

  void Fire(bool refresher) {
    OnScheduler([&] {
      S()->CancelRefreshTimer();
      S()->HandleRefreshTimer(refresher);
    });
    Drain();
  }

  std::vector<std::string> SentWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& text : Sent())
      if (text.rfind(prefix, 0) == 0) out.push_back(text);
    return out;
  }

  size_t mAlarmsSeen = 0;
};

TEST_F(CallRefreshTest, TimerMarginsByRoleAndOperator) {
  struct Row {
    unsigned mno;
    int interval;
    bool refresher;
    int delayMs;  // -1: no timer
  } rows[] = {
      {12, 1800, true, 900000}, {12, 1800, false, 1768000}, {12, 90, false, 60000},
      {4, 90, false, 85000},    {3, 1800, false, 1795000},  {12, 91, true, 46000},
      {12, 0, true, -1},
      // An interval of decades: the longest delay the scheduler takes, not an overflow.
      {12, 2147483647, true, 2147483647},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mno) + " " + std::to_string(row.interval) +
                 (row.refresher ? " refresher" : " refreshed"));
    ResetCalls();
    Connected(row.mno);
    EXPECT_EQ(RefreshDelayAfter([&] { S()->StartRefreshTimer(row.interval, row.refresher); }),
              row.delayMs);
    bool held = false;
    OnScheduler([&] {
      held = hasDelayedEventMessages(S(), CallSession::EVENT_REFRESH_TIMER) != 0;
    });
    EXPECT_EQ(held, row.delayMs > 0);
  }
}

TEST_F(CallRefreshTest, HeaderRulesOfRequestsAndResponses) {
  struct Row {
    const char* name;
    unsigned mno;
    bool response;
    std::string headers;
    uint32_t interval;
    bool refresher;
    int delayMs;
  } rows[] = {
      {"request: the peer refreshes", 12, false,
       "Supported: timer\nSession-Expires: 1800;refresher=uac\n", 1800, false, 1768000},
      {"request: refresher=uas makes us the refresher", 12, false,
       "Supported: timer\nSession-Expires: 1800;refresher=uas\n", 1800, true, 900000},
      {"request: no refresher keeps ours", 12, false, "Supported: timer\nSession-Expires: 1200\n",
       1200, true, 600000},
      {"request: operator 33 defaults to the peer", 33, false,
       "Supported: timer\nSession-Expires: 1200\n", 1200, false, 1168000},
      {"request: a larger Min-SE raises the interval to it", 12, false,
       "Supported: timer\nSession-Expires: 100;refresher=uac\nMin-SE: 150\n", 150, false, 118000},
      {"request: 1 s is raised to 90 s", 12, false,
       "Supported: timer\nSession-Expires: 1;refresher=uac\n", 90, false, 60000},
      {"request without timer support: our own interval", 12, false,
       "Session-Expires: 300;refresher=uac\n", 1800, true, 900000},
      {"request without timer support, operator 70: the peer's", 70, false,
       "Session-Expires: 300;refresher=uac\n", 300, false, 268000},
      {"response: refresher=uac makes us the refresher", 12, true,
       "Supported: timer\nRequire: timer\nSession-Expires: 1000;refresher=uac\n", 1000, true,
       500000},
      {"response: refresher=uas leaves it to the peer", 12, true,
       "Session-Expires: 1000;refresher=uas\n", 1000, false, 968000},
      {"response: Session-Expires 0 runs no timer", 12, true, "Session-Expires: 0\n", 0, true, -1},
      {"response: Require timer without Session-Expires runs no timer", 12, true,
       "Require: timer\n", 0, true, -1},
      {"response: 30 s is raised to 90 s", 12, true, "Session-Expires: 30;refresher=uas\n", 90,
       false, 60000},
      {"response: Min-SE counts with Session-Expires", 12, true,
       "Session-Expires: 100;refresher=uac\nMin-SE: 120\n", 120, true, 60000},
      // An interval beyond an int runs the longest timer, not none.
      {"request: an interval beyond 2^31 s", 12, false,
       "Supported: timer\nSession-Expires: 3000000000;refresher=uac\n", 3000000000u, false,
       2147483647},
      {"response: an interval beyond 2^31 s", 12, true,
       "Session-Expires: 4294967295;refresher=uac\n", 4294967295u, true, 2147483647},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    const int handle = Connected(row.mno);
    OnScheduler([&] {
      Profile(handle)->mSessionExpires = 1800;
      CallDialog* d = S()->GetSessionDialog();
      d->mSessionExpires = 0;
      d->mMinSE = 90;
      d->mRefresher = true;
      d->mPeerSupportsTimer = false;
    });
    auto msg = PeerMessage(row.response, row.headers);
    ASSERT_TRUE(msg);
    const int delay = RefreshDelayAfter([&] {
      if (row.response)
        S()->HandleSessionExpireResponse(msg.get(), S()->GetSessionDialog());
      else
        S()->HandleSessionExpireRequest(msg.get(), S()->GetSessionDialog());
    });
    EXPECT_EQ(delay, row.delayMs);
    OnScheduler([&] {
      EXPECT_EQ(S()->GetSessionDialog()->mSessionExpires, row.interval);
      EXPECT_EQ(S()->GetSessionDialog()->mRefresher, row.refresher);
    });
  }
}

TEST_F(CallRefreshTest, OperatorWhosePeerLacksUpdateRefreshesByReInvite) {
  struct Row {
    unsigned mno;
    std::string allow;
    bool byUpdate;
  } rows[] = {{121, "Allow: INVITE, ACK, BYE\n", false},
              {121, "Allow: INVITE, ACK, BYE, UPDATE\n", true},
              {12, "Allow: INVITE, ACK, BYE\n", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mno) + " " + row.allow);
    ResetCalls();
    Connected(row.mno);
    auto msg = PeerMessage(true, row.allow + "Session-Expires: 600;refresher=uac\n");
    OnScheduler([&] { S()->HandleSessionExpireResponse(msg.get(), S()->GetSessionDialog()); });
    Fire(true);
    if (row.byUpdate) {
      ASSERT_EQ(SentWith("UPDATE ").size(), 1u);
      EXPECT_EQ(State(), REFRESHING);
    } else {
      const auto invites = SentWith("INVITE ");
      ASSERT_EQ(invites.size(), 1u);
      EXPECT_NE(invites[0].find("tag=b1"), std::string::npos) << "a re-INVITE in the dialog";
      EXPECT_EQ(State(), WAIT_UAC_MODIFY);
      OnScheduler([&] { EXPECT_EQ(S()->mModifyType, 9); });
    }
  }
}

TEST_F(CallRefreshTest, TimerFiringByState) {
  struct Row {
    const char* name;
    CALL_SESSION_STATE state;
    bool refresher;
    std::vector<std::string> sent;
    CALL_SESSION_STATE after;
    bool held;
  } rows[] = {
      {"idle", IDLE, true, {}, IDLE, false},
      {"terminating", TERMINATING, false, {}, TERMINATING, false},
      {"waiting for the transferor's BYE", WAIT_BYE, false, {}, WAIT_BYE, false},
      {"set-up", WAIT_UAC_SESSION, true, {}, WAIT_UAC_SESSION, false},
      {"our modification", WAIT_UAC_MODIFY, true, {}, WAIT_UAC_MODIFY, true},
      {"the peer's modification", WAIT_UAS_MODIFY, false, {}, WAIT_UAS_MODIFY, true},
      {"refresh UPDATE unanswered", REFRESHING, true, {"BYE"}, TERMINATING, false},
      {"connected refresher", CONNECTED, true, {"UPDATE"}, REFRESHING, false},
      {"connected, not refresher", CONNECTED, false, {"BYE"}, TERMINATING, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    Connected(12);
    OnScheduler([&] {
      S()->GetSessionDialog()->mSessionExpires = 600;
      S()->GetSessionDialog()->mRefresher = row.refresher;
      S()->mState = row.state;
    });
    Fire(row.refresher);
    std::vector<std::string> methods;
    for (const std::string& line : SentStartLines()) methods.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(methods, row.sent);
    EXPECT_EQ(State(), row.after);
    OnScheduler([&] { EXPECT_EQ(S()->mPendingRefreshEvent != nullptr, row.held); });
    if (row.state == REFRESHING) {
      EXPECT_EQ(HeaderOf(Sent()[0], "Reason"), "SIP;text=\"Session Expired\"");
    }
    if (row.after == REFRESHING) {
      EXPECT_EQ(Sent()[0].find("application/sdp"), std::string::npos) << "a refresh carries no SDP";
      EXPECT_NE(Sent()[0].find("Session-Expires: 600;refresher=uac"), std::string::npos);
      // The timer guards the UPDATE: half the interval later the call ends.
      OnScheduler([&] { EXPECT_NE(S()->mRefreshTimerId, -1); });
    }
  }
}

TEST_F(CallRefreshTest, ExpiryByeReasonPerOperator) {
  struct Row {
    unsigned mno;
    const char* reason;
  } rows[] = {
      {3, "SIP;text=\"Session Expired\""},
      {54, "SIP;text=\"Session Expired\""},
      {15, "SIP;text=\"Session Expired\""},
      {5, "SIP;cause=103;text=\"Session-Expire\";fc=9602"},
      {12, "SIP;text=\"Session-Expired\""},
      {1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mno);
    ResetCalls();
    Connected(row.mno);
    Fire(false);
    const auto byes = SentWith("BYE ");
    ASSERT_EQ(byes.size(), 1u);
    EXPECT_EQ(HeaderOf(byes[0], "Reason"), row.reason);
    EXPECT_EQ(State(), TERMINATING);
  }
}

TEST_F(CallRefreshTest, ARefreshDueDuringAModificationRunsAfterIt) {
  Connected(12);
  OnScheduler([&] {
    S()->GetSessionDialog()->mSessionExpires = 600;
    S()->GetSessionDialog()->mRefresher = true;
  });
  Feed(PeerRequest("INVITE", "b1", "", kAnswerSdp, "application/sdp"));
  ASSERT_EQ(State(), WAIT_UAS_MODIFY);
  Fire(true);
  EXPECT_TRUE(SentWith("UPDATE ").empty());
  // The re-INVITE's ACK ends the exchange; the held refresh follows 200 ms later.
  Feed(PeerRequest("ACK", "b1"));
  EXPECT_EQ(State(), CONNECTED);
  ASSERT_TRUE(zeltest::WaitUntil([&] { return State() == REFRESHING; }));
  EXPECT_EQ(SentWith("UPDATE ").size(), 1u);
}

}  // namespace
}  // namespace calltest
