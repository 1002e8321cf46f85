// One call session: the side effects of each state change, the reset that answers every held
// host request once, timers whose identifiers die with them, the SDP of a message, the call
// status rules, the incoming-call report per operator, the legs and the call dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "call/CallDialog.h"
#include "call/CallUacSession.h"
#include "call/CallUasSession.h"
#include "platform/engines/DromoAudioEngineClient.h"
#include "tests/call/CallFixture.h"

namespace calltest {
namespace {

// One audio stream with one SRTP key line. The tests below depend on its details: the SDP test
// expects port 40000, and the incoming-call test searches for the start of the inline value, so a
// change here has to be repeated there. Lines end in a bare newline because Invite adds the
// carriage returns.
const char* const kSdp =
    "v=0\n"
    "o=- 1 1 IN IP4 10.0.0.1\n"
    "s=-\n"
    "c=IN IP4 10.0.0.1\n"
    "t=0 0\n"
    "m=audio 40000 RTP/SAVP 96\n"
    "a=rtpmap:96 AMR-WB/16000\n"
    "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\n";

// An INVITE from the peer; `headers` go before Content-Type.
std::string Invite(const std::string& headers, const std::string& body = kSdp,
                   const std::string& type = "application/sdp") {
  // Content-Length has to count the body as it is sent, so the conversion to CRLF comes first and
  // its size is used below. The four characters "v=0\n" become five. A body that already had
  // carriage returns would get them twice.
  std::string crlf;
  for (char c : std::string(body)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::string text =
      "INVITE sip:+15550100@ims.example.net SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.9:5060;branch=z9hG4bK-1\n"
      "Max-Forwards: 70\n"
      "From: \"From Name\" <sip:+15550199@ims.example.net>;tag=from1\n"
      "To: <sip:+15550100@ims.example.net>\n"
      "Call-ID: call-1@10.0.0.9\n"
      "CSeq: 1 INVITE\n"
      "Contact: <sip:10.0.0.9:5060>\n" +
      headers;
  // An empty body drops Content-Type but still gets a Content-Length of 0, which is the case the
  // "no body" row of the SDP test needs.
  if (!body.empty()) text += "Content-Type: " + type + "\n";
  text += "Content-Length: " + std::to_string(crlf.size()) + "\n\n" + crlf;
  return text;
}

// Builds the peer's answer to an INVITE sent by this side, so the local tag "me" stands in From
// and the peer's tag in To. An empty toTag leaves the tag out, as in a 100 that opens no dialog.
// `extra` must be whole header lines ending in a newline, because Content-Length follows it
// directly.
std::string Response(int code, const std::string& toTag, const std::string& extra = "") {
  return "SIP/2.0 " + std::to_string(code) +
         " X\n"
         "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK-2\n"
         "From: <sip:+15550100@ims.example.net>;tag=me\n"
         "To: <sip:+15550199@ims.example.net>" +
         (toTag.empty() ? "" : ";tag=" + toTag) +
         "\n"
         "Call-ID: out-1@10.0.0.1\n"
         "CSeq: 1 INVITE\n" +
         extra + "Content-Length: 0\n\n";
}

class CallSessionTest : public CallFixture {
 protected:
  // The number 8 is repeated in the requests the tests build and in the session field they expect
  // back, so it can't be changed here alone. Tests that need a second call use Session(7).
  CallSession* S() { return Session(8); }
};

// WAIT_RELEASE is a state that SetState accepts, yet its name reads "Unknown" just like the
// out-of-range value 99. An "Unknown" in the log is therefore no proof of a bad state value.
TEST_F(CallSessionTest, StateNamesAndTheSameStateChangesNothing) {
  EXPECT_EQ(CallSession::GetStateName(IDLE), "IDLE");
  EXPECT_EQ(CallSession::GetStateName(REDIALING), "REDIALING");
  EXPECT_EQ(CallSession::GetStateName(WAIT_RELEASE), "Unknown");
  EXPECT_EQ(CallSession::GetStateName(static_cast<CALL_SESSION_STATE>(99)), "Unknown");
  unsigned int trans = 0;
  // Pooled fills in the transaction number, and the host's answers are looked up by that number
  // later.
  Request* held = Pooled(new CallHold(203, 8), &trans);
  OnScheduler([&] {
    // Writing mState directly puts the session in its starting state without running any
    // transition, so the SetState call under test is the only source of side effects. The other
    // tests use the same step.
    S()->mState = CONNECTED;
    S()->mPendingReq = held;
    S()->SetState(CONNECTED);  // no side effect: the held request stays
    EXPECT_EQ(S()->mPendingReq, held);
    S()->mPendingReq = nullptr;
  });
  // A count of zero shows that the repeated state neither replayed the request nor failed it.
  EXPECT_EQ(host.ResponseCount(trans), 0u);
  OnScheduler([&] { S()->mPendingReq = held; });  // answered by the reset of the tear-down
}

// Every held request is answered once with failure when the call goes back to idle.
TEST_F(CallSessionTest, ResetAnswersEveryHeldRequestOnceWithFailure) {
  // Each of the four request slots gets its own transaction number, so a slot that is skipped or
  // answered twice shows up by itself in the loop below.
  unsigned int t[4] = {};
  Request* pending = Pooled(new CallHold(203, 8), &t[0]);
  Request* modifyType = Pooled(new ModifyCallTypeData(216, 8, 1, 2), &t[1]);
  Request* info = Pooled(new CallSendInfo(229, 0, 8, 12, 0, nullptr), &t[2]);
  Request* modify = Pooled(new CallResume(204, 8), &t[3]);
  OnScheduler([&] {
    S()->mState = CONNECTED;
    S()->mPendingReq = pending;
    S()->mModifyCallTypeReq = modifyType;
    S()->mInfoReq = info;
    S()->mModifyReq = modify;
    S()->SetState(IDLE);
    EXPECT_EQ(S()->mPendingReq, nullptr);
    EXPECT_EQ(S()->mModifyCallTypeReq, nullptr);
    EXPECT_EQ(S()->mInfoReq, nullptr);
    EXPECT_EQ(S()->mModifyReq, nullptr);
    // A second reset has nothing left to answer.
    S()->Reset();
  });
  Drain();
  for (unsigned int trans : t) {
    auto answer = host.WaitResponse(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(host.ResponseCount(trans), 1u);
    EXPECT_EQ(answer->type, "CallRespData");
    EXPECT_EQ(answer->Int("result"), 1);
    EXPECT_EQ(answer->Int("session"), 8);
  }
  // Answering isn't enough: the reset must also give each request back to the pool. A slot that
  // was merely set to null would pass the pointer checks above but leave the pool count above
  // zero.
  EXPECT_EQ(PoolInUse(), 0);
  EXPECT_TRUE(Logged("complete pending request due to callsession reset"));
  EXPECT_TRUE(Logged("complete pending info request due to callsession reset"));
}

TEST_F(CallSessionTest, ModificationSupersedesThe491RetryAndAnswersItsRequestAsNotDone) {
  unsigned int trans = 0;
  Request* retry = Pooled(new CallHold(203, 8), &trans);
  OnScheduler([&] {
    S()->mState = CONNECTED;
    // Retry timers and give-up timers live in two separate maps, both keyed by response code. This
    // call makes the 491 entry in mRetransTimers, and the statement after it puts a 491 entry into
    // the other map by hand.
    S()->StartRetransmissionTimer(491, 500);
    // A 491 retry has no give-up timer of its own; one of another origin must survive.
    S()->mRetransMaxTimers[491] = S()->SendDelayedMessage(
        CreateEventMessage(S(), CallSession::EVENT_RETRANSMISSION_MAX_TIMER, nullptr, 491), 60000);
    S()->mModifyReq = retry;
    // A new modification makes the waiting retry pointless. The transition cancels the 491 retry
    // timer, answers the request kept in mModifyReq with result 1 and empties the slot, so the
    // host isn't left waiting for a retry that will not come.
    S()->SetState(WAIT_UAC_MODIFY);
    EXPECT_EQ(S()->mRetransTimers.count(491), 0u);
    EXPECT_EQ(S()->mRetransMaxTimers.count(491), 1u) << "the give-up timer stays";
    EXPECT_EQ(S()->mModifyReq, nullptr);
  });
  auto answer = host.WaitResponse(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("result"), 1);
}

TEST_F(CallSessionTest, ConnectedReplaysThePendingRequestAsItsEvent) {
  // Each row pairs a request with the event number it must be replayed as. The event can't be
  // computed from the request number: 203 gives 1008, while 206 gives 1102. The rows hold
  // factories because each pass needs a fresh request, made after ResetCalls.
  const std::vector<std::pair<std::function<ImsData*()>, int>> rows = {
      {[] { return new CallHold(203, 8); }, 1008},
      {[] { return new CallResume(204, 8); }, 1009},
      {[] { return new CallUpdateData(206, 8, 0, 0, 0, ""); }, 1102},
      {[] { return new ModifyCallTypeData(216, 8, 1, 2); }, 1016},
      {[] { return new VideoHold(219, 8); }, 1010},
      {[] { return new VideoResume(220, 8); }, 1011},
      {[] { return new ModifyVideoQualityData(232, 8, 1, 2); }, 1020},
  };
  for (auto& row : rows) {
    ResetCalls();
    // The log is emptied for each row so that the trace searched for at the end of the pass can
    // only come from this row's replay.
    platform::logring::Clear();
    unsigned int trans = 0;
    Request* request = Pooled(row.first(), &trans);
    OnScheduler([&] {
      // The session must start outside CONNECTED, since setting the state it already has does
      // nothing. The modification type is set to 3 to show that reaching CONNECTED clears it to 0
      // as well.
      S()->mState = WAIT_UAC_MODIFY;
      S()->mModifyType = 3;
      S()->mPendingReq = request;
      S()->SetState(CONNECTED);
      // The slot is already empty when SetState returns. If it still held the replayed request,
      // the next reset would answer that request a second time.
      EXPECT_EQ(S()->mPendingReq, nullptr);
      EXPECT_EQ(S()->mModifyType, 0);
    });
    auto answer = host.WaitResponse(trans);
    ASSERT_TRUE(answer) << row.second;
    EXPECT_EQ(host.ResponseCount(trans), 1u);
    // Refused by a row not served yet, or taken by its handler (the dispatcher's trace).
    EXPECT_TRUE(Logged("event " + std::to_string(row.second) + " arg 0") ||
                Logged(") CONNECTED " + std::to_string(row.second)))
        << row.second;
  }
  // A kind that has no event stays held (and is answered by the reset).
  ResetCalls();
  unsigned int trans = 0;
  Request* request = Pooled(new CallEndData(202, 8), &trans);
  OnScheduler([&] {
    S()->mState = WAIT_UAC_MODIFY;
    S()->mPendingReq = request;
    S()->SetState(CONNECTED);
    EXPECT_EQ(S()->mPendingReq, request);
  });
  EXPECT_TRUE(Logged("invalid reqId!"));
}

TEST_F(CallSessionTest, FirstCallOfTheDeviceLetsTheModemTuneAwayOnceAndTheLastEndTellsListeners) {
  auto* modem = GetDromoAudioEngineClient();
  // The modem client keeps a record of its calls, so earlier ones are dropped before the exact
  // counts below.
  modem->ClearCalls();
  // Collects the integer payload of each event it receives. An event with a missing payload or one
  // of another type is accepted but adds nothing.
  struct Listener : Handler {
    bool HandleEvent(EventMessage& message) override {
      if (auto* handle = dynamic_cast<PrimitiveData<int>*>(message.GetPayload()))
        handles.push_back(handle->GetValue());
      return true;
    }
    const char* GetName() override { return "CALL-END-LISTENER"; }
    std::vector<int> handles;
  };
  // The listener is added to the scheduler and not removed from it, so it must outlive this test.
  // A local object would leave the scheduler with a dangling pointer. Being static, it is also
  // added only once when the test is repeated, which is why its list is cleared at the start of
  // each run.
  static Listener* listener = [] {
    auto* l = new Listener();
    GetEventScheduler()->AddHandler(l);
    return l;
  }();
  OnScheduler([&] {
    listener->handles.clear();
    Manager()->RegisterForCallEndEvent(listener, 55);
    // The listener is later expected to receive 31, so the call-end event carries the profile
    // handle of the session that ended last.
    Session(7)->SetProfileHandle(31);
    Session(7)->SetState(WAIT_UAC_SESSION);
    Session(8)->SetState(WAIT_UAS_SESSION);  // a second call: no second tune-away
    Session(8)->SetState(IDLE);              // another call remains: no call-end notice
  });
  Drain();
  // Two sessions left idle, but the modem was called once, with 1. The matching call with 0 comes
  // only when session 7, the last one, returns to idle, which makes two calls in total.
  auto tune = modem->CallsOf("KVO_SetCSTuneAway");
  ASSERT_EQ(tune.size(), 1u);
  EXPECT_EQ(tune[0].Int(0), 1);
  EXPECT_TRUE(listener->handles.empty());
  OnScheduler([&] { Session(7)->SetState(IDLE); });
  Drain();
  EXPECT_EQ(listener->handles, (std::vector<int>{31}));
  tune = modem->CallsOf("KVO_SetCSTuneAway");
  ASSERT_EQ(tune.size(), 2u);
  EXPECT_EQ(tune[1].Int(0), 0);
  // The manager would otherwise keep the listener registered and go on reporting call ends to it
  // in later tests.
  OnScheduler([&] { Manager()->UnRegisterForCallEndEvent(listener); });
}

TEST_F(CallSessionTest, WaitReleaseStopsMediaAndReturnsToIdleOnItsTimer) {
  bool pending = false;
  OnScheduler([&] {
    S()->mState = CONNECTED;
    S()->SetState(WAIT_RELEASE);
    // The timer is looked up in the same scheduler task that made the transition, so nothing else
    // on the scheduler can run between the two.
    pending = hasDelayedEventMessages(S(), CallSession::EVENT_RELEASE_TIMER) != 0;
  });
  EXPECT_TRUE(pending);
  EXPECT_TRUE(Logged("release resource after 30 seconds"));
  // The timer's event.
  OnScheduler([&] {
    // The event is built by hand and given straight to the session, so the test checks the handler
    // without waiting out the 30 seconds.
    EventMessage fired(S(), S()->GetIdentity(), CallSession::EVENT_RELEASE_TIMER, nullptr, 0);
    EXPECT_TRUE(S()->HandleEvent(fired));
    EXPECT_TRUE(S()->isSessionIdle());
  });
}

// Timer identifiers die with their timer: cancelled, fired or reset.
TEST_F(CallSessionTest, TimerIdentifiersBecomeMinusOneAndResetCancelsTheHostAlarms) {
  int refresh = -1;
  OnScheduler([&] {
    S()->mRefreshTimerId = S()->SendDelayedMessage(
        CreateEventMessage(S(), CallSession::EVENT_REFRESH_TIMER, nullptr, 1), 60000);
    S()->mMtCallSetupTimerId = S()->SendDelayedMessage(
        CreateEventMessage(S(), CallSession::EVENT_MT_CALL_SETUP_TIMER, nullptr, 8), 60000);
    S()->StartRetransmissionTimer(180, 500);
    // The identifier is copied now because the reset sets the member to -1, and the copy is needed
    // afterwards to look for the alarm at the host.
    refresh = S()->mRefreshTimerId;
  });
  // The identifier of this 60-second message is also the number under which the host lists its
  // alarm. That shared number lets the test check before the reset that the alarm exists and after
  // it that the alarm has gone.
  ASSERT_GE(refresh, 10000);
  auto pending = host.PendingAlarms();
  EXPECT_NE(std::find(pending.begin(), pending.end(), refresh), pending.end());
  OnScheduler([&] {
    // Fired: the identifier is forgotten before the handler runs.
    EventMessage fired(S(), S()->GetIdentity(), CallSession::EVENT_MT_CALL_SETUP_TIMER, nullptr, 8);
    S()->HandleEvent(fired);
    EXPECT_EQ(S()->mMtCallSetupTimerId, -1);
    // The state is forced to CONNECTED first, because SetState(IDLE) on a session that is already
    // idle would skip the reset.
    S()->mState = CONNECTED;
    S()->SetState(IDLE);
    EXPECT_EQ(S()->mRefreshTimerId, -1);
    EXPECT_TRUE(S()->mRetransTimers.empty());
    EXPECT_TRUE(S()->mRetransMaxTimers.empty());
    EXPECT_FALSE(hasDelayedEventMessages(S(), CallSession::EVENT_REFRESH_TIMER));
    EXPECT_FALSE(hasDelayedEventMessages(S(), CallSession::EVENT_RETRANSMISSION_TIMER));
  });
  Drain();
  pending = host.PendingAlarms();
  EXPECT_EQ(std::find(pending.begin(), pending.end(), refresh), pending.end())
      << "the host's wake-up alarm went with the timer";
}

TEST_F(CallSessionTest, CancellingARetransmissionKeepsAGiveUpTimerOfAnotherCode) {
  const int handle = CreateUa(12);
  ASSERT_GT(handle, 0);
  // The interval of 500 passed for code 183 below has to equal this T1. That is how the session
  // recognises the first interval of a series, the one with which it also starts the give-up
  // timer.
  OnScheduler([&] { Profile(handle)->mTimer1 = 500; });
  OnScheduler([&] {
    S()->mRetransMaxTimers[491] = S()->SendDelayedMessage(
        CreateEventMessage(S(), CallSession::EVENT_RETRANSMISSION_MAX_TIMER, nullptr, 491), 60000);
    // The second argument asks for the give-up timer to be cancelled too, but code 491 is an
    // exception and its entry stays even with true. For 183 the flag is obeyed: false leaves the
    // give-up timer in place, true removes it.
    S()->CancelRetransmissionTimer(491, true);
    EXPECT_EQ(S()->mRetransMaxTimers.count(491), 1u);
    // The give-up timer starts with the first interval, the profile's T1.
    S()->SetProfileHandle(handle);
    S()->StartRetransmissionTimer(183, 500);
    S()->CancelRetransmissionTimer(183, false);
    EXPECT_EQ(S()->mRetransTimers.count(183), 0u);
    EXPECT_EQ(S()->mRetransMaxTimers.count(183), 1u);
    S()->StartRetransmissionTimer(183, 500);
    S()->CancelRetransmissionTimer(183, true);
    EXPECT_EQ(S()->mRetransMaxTimers.count(183), 0u);
  });
}

TEST_F(CallSessionTest, SdpOfAMessage) {
  const std::string multipartSdp =
      "--b1\nContent-Type: application/sdp\n\n" + std::string(kSdp) +
      "\n--b1\nContent-Type: application/3gpp-ims+xml\n\n<x/>\n--b1--\n";
  const std::string multipartNone = "--b1\nContent-Type: text/plain\n\nhello\n--b1--\n";
  // `sdp` tells whether a body must be found, and `log` is the text expected in the log when it is
  // not. The last row lacks the closing --b1-- line, so it is reported as unreadable, while a
  // well-formed body of another type is reported as having no SDP.
  struct Row {
    const char* name;
    std::string text;
    bool sdp;
    const char* log;
  } rows[] = {
      {"sdp body", Invite(""), true, nullptr},
      {"no body", Invite("", ""), false, "Content-Length 0"},
      {"multipart with sdp", Invite("", multipartSdp, "multipart/mixed;boundary=b1"), true,
       nullptr},
      {"multipart without sdp", Invite("", multipartNone, "multipart/mixed;boundary=b1"), false,
       "No sdp contents"},
      {"plain text", Invite("", "hello", "text/plain"), false, "No sdp contents"},
      {"broken multipart",
       Invite("", "--b1\nContent-Type: application/sdp\n\nv=0\n", "multipart/mixed;boundary=b1"),
       false, "body not readable"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform::logring::Clear();
    auto msg = ParseSip(row.text);
    // The message must parse even for the row with the broken multipart. The resip library parses
    // bodies only when they are asked for, so that failure first shows inside GetSdpContents.
    ASSERT_TRUE(msg);
    std::ostringstream received;
    msg->encode(received);
    resip::SdpContents* sdp = nullptr;
    OnScheduler([&] { sdp = S()->GetSdpContents(msg.get()); });
    EXPECT_EQ(sdp != nullptr, row.sdp);
    // Looking changes nothing: the message is still written as it came (the host's copy of
    // the INVITE too), not anew from the parsed body.
    std::ostringstream after;
    msg->encode(after);
    EXPECT_EQ(after.str(), received.str());
    if (sdp) {
      // Port 40000 comes from the m=audio line, so a match means the right part was really parsed
      // and not just that some object came back.
      EXPECT_EQ(sdp->session().media().front().port(), 40000u);
    }
    if (row.log) {
      EXPECT_TRUE(Logged(row.log));
    }
  }
}

// Status reports: repeats suppressed but for 8, 10 and 11; status 2 after anything but 1 is
// skipped and remembered.
TEST_F(CallSessionTest, StatusReportsSkipAndRepeatRules) {
  // `statuses` are reported in order, `sent` is what reaches the host, and `last` is what the
  // session remembers. With {4, 2} only the 4 is sent, yet the remembered status becomes 2. With
  // {1, 2} both are sent.
  struct Row {
    const char* name;
    std::vector<int> statuses;
    std::vector<int> sent;
    int last;
  } rows[] = {
      {"first calling sent", {2}, {2}, 2},
      {"calling after trying", {1, 2}, {1, 2}, 2},
      {"calling after alerting skipped", {4, 2}, {4}, 2},
      {"alerting once", {4, 4}, {4}, 4},
      {"end twice", {11, 11}, {11, 11}, 11},
      {"established and hold repeat", {8, 8, 10, 10}, {8, 8, 10, 10}, 10},
      {"early media once elsewhere", {12, 12}, {12}, 12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row must begin without a remembered status. The row "alerting once" would lose its
    // first 4, for example, if a 4 were still remembered from before, and a leftover 4 would also
    // cause a first 2 to be skipped.
    ResetCalls();
    host.Clear();
    int last = -1;
    OnScheduler([&] {
      for (int status : row.statuses) S()->NotifyStatusChanged(status, 0, "", nullptr, "", 0);
      last = S()->GetCallStatus();
    });
    std::vector<int> sent;
    for (auto& n : NotificationsOf(10004)) sent.push_back(n.Int("status"));
    EXPECT_EQ(sent, row.sent);
    EXPECT_EQ(last, row.last);
  }
}

TEST_F(CallSessionTest, StatusRecordFieldsAndTransferSilence) {
  OnScheduler([&] {
    S()->mCallType = IMS_CALL_TYPE_VOICE;
    S()->mDefaultVideoWidth = 640;
    S()->mDefaultVideoHeight = 480;
    S()->mAlertInfoText = "<urn:alert:service:call-waiting>";
    // The text field of the report takes the fifth argument, "AMR-WB", and not the reason phrase
    // "Ringing". Width and height come from the default video size even though this is a voice
    // call.
    S()->NotifyStatusChanged(4, 180, "Ringing", nullptr, "AMR-WB", 0);
  });
  auto status = NotificationsOf(10004);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].Int("session"), 8);
  EXPECT_EQ(status[0].Int("code"), 180);
  EXPECT_EQ(status[0].Text("text"), "AMR-WB");
  EXPECT_EQ(status[0].Int("width"), 640);
  EXPECT_EQ(status[0].Int("height"), 480);
  EXPECT_EQ(status[0].Text("alertInfo"), "<urn:alert:service:call-waiting>");
  // With a REFER held only the end of the call is reported.
  host.Clear();
  OnScheduler([&] {
    // The presence of a message in mReferMsg is what silences the reports, so an INVITE serves as
    // well as a REFER here. Status 8 is then dropped, while 11 still goes out and is remembered.
    S()->mReferMsg = ParseSip(Invite(""));
    S()->NotifyStatusChanged(8, 0, "", nullptr, "", 0);
    S()->NotifyStatusChanged(11, 0, "", nullptr, "", 0);
    EXPECT_EQ(S()->GetCallStatus(), 11);
  });
  status = NotificationsOf(10004);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].Int("status"), 11);
}

TEST_F(CallSessionTest, EarlyMediaRepeatsForChineseOperators) {
  // Without this profile the second 12 is suppressed, as the row "early media once elsewhere"
  // above shows. Operator 9 lifts that rule, so both reports must arrive.
  const int handle = CreateUa(9);
  ASSERT_GT(handle, 0);
  OnScheduler([&] {
    S()->SetProfileHandle(handle);
    S()->NotifyStatusChanged(12, 0, "", nullptr, "", 0);
    S()->NotifyStatusChanged(12, 0, "", nullptr, "", 0);
  });
  EXPECT_EQ(NotificationsOf(10004).size(), 2u);
}

// The caller's identity in the incoming-call report, per operator.
TEST_F(CallSessionTest, IncomingCallIdentityPerOperator) {
  // `mno` selects the operator's rules through the profile; the last four fields are the expected
  // report. For the list 111, 222, 333, operator 12 reports the first entry, while operator 33
  // drops the last one and reports 222. The single entry for operator 9 yields nothing.
  struct Row {
    const char* name;
    unsigned mno;
    std::string headers;
    std::string peer;
    std::string display;
    std::string subId;
    std::string history;
  };
  // Names are cut at a semicolon: "Ann;x" gives Ann, and the user part 5551;p=1 gives 5551.
  // Operator 35 takes the tel number and writes +81 as a leading 0, so +81312345678 becomes
  // 0312345678. In the Korean rows the peer itself changes: it is the asserted identity if there
  // is one, otherwise a placeholder address for an unknown or anonymous caller.
  const std::vector<Row> rows = {
      {"PAI with a name", 12, "P-Asserted-Identity: \"Ann;x\" <sip:+1555@ims.example.net>\n",
       "sip:+15550199@ims.example.net", "Ann", "", ""},
      {"PAI without a name", 12, "P-Asserted-Identity: <sip:5551;p=1@ims.example.net>\n",
       "sip:+15550199@ims.example.net", "5551", "", ""},
      {"no PAI: From", 12, "", "sip:+15550199@ims.example.net", "From Name", "", ""},
      {"national number from tel", 35, "P-Asserted-Identity: \"N\" <sip:x@y>, <tel:+81312345678>\n",
       "sip:+15550199@ims.example.net", "0312345678", "", ""},
      {"restricted", 3, "", "sip:+15550199@ims.example.net", "RESTRICTED", "", ""},
      {"korea without PAI and privacy", 5, "", "sip:unknown@unknown.invalid", "", "", ""},
      {"korea privacy id", 6, "Privacy: id\n", "sip:anonymous@anonymous.invalid", "", "", ""},
      {"korea PAI is the peer", 4, "P-Asserted-Identity: \"K\" <sip:+8210@ims.example.net>\n",
       "sip:+8210@ims.example.net", "From Name", "", ""},
      {"korea sub-number", 4,
       "P-Asserted-Identity: <sip:+8210@ims.example.net>\nP-SKT-NUMP-ID: sip:1234567@skt.net\n",
       "sip:+8210@ims.example.net", "From Name", "1234567", ""},
      {"korea short sub-number taken whole", 4,
       "P-Asserted-Identity: <sip:+8210@ims.example.net>\nP-SKT-NUMP-ID: sip:@skt.net\n",
       "sip:+8210@ims.example.net", "From Name", "sip:@skt.net", ""},
      {"history first entry", 12,
       "History-Info: <sip:111@x>;index=1, <sip:222@x>;index=1.1, <sip:333@x>;index=1.2\n",
       "sip:+15550199@ims.example.net", "From Name", "", "111"},
      {"history last removed", 33,
       "History-Info: <sip:111@x>;index=1, <sip:222@x>;index=1.1, <sip:333@x>;index=1.2\n",
       "sip:+15550199@ims.example.net", "From Name", "", "222"},
      {"single history entry", 9, "History-Info: <sip:111@x>;index=1\n",
       "sip:+15550199@ims.example.net", "From Name", "", ""},
  };
  // Several rows share an operator, so one user agent per operator is created on first use and its
  // handle reused.
  std::map<unsigned, int> handles;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!handles.count(row.mno)) handles[row.mno] = CreateUa(row.mno);
    const int handle = handles[row.mno];
    ASSERT_GT(handle, 0);
    ResetCalls();
    host.Clear();
    OnScheduler([&] {
      S()->SetProfileHandle(handle);
      S()->mInviteMsg = ParseSip(Invite(row.headers));
      S()->NotifyIncomingCall();
    });
    auto calls = NotificationsOf(10005);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Text("peer"), row.peer);
    EXPECT_EQ(calls[0].Text("name"), row.display);
    EXPECT_EQ(calls[0].Text("subId"), row.subId);
    EXPECT_EQ(calls[0].Text("history"), row.history);
    EXPECT_EQ(calls[0].Text("callId"), "call-1@10.0.0.9");
    EXPECT_EQ(calls[0].Int("session"), 8);
    // The INVITE used in all rows offers audio only, hence call type 1.
    EXPECT_EQ(calls[0].Int("callType"), 1);
  }
}

TEST_F(CallSessionTest, IncomingCallCarriesTheInviteWithoutItsSrtpKey) {
  OnScheduler([&] {
    S()->mInviteMsg = ParseSip(Invite(""));
    S()->NotifyIncomingCall();
  });
  auto calls = NotificationsOf(10005);
  ASSERT_EQ(calls.size(), 1u);
  const std::string invite = calls[0].Text("invite");
  EXPECT_NE(invite.find("INVITE sip:+15550100@ims.example.net"), std::string::npos);
  // Only the key after "inline:" is replaced. The crypto tag and the suite name stay readable in
  // the copy given to the host.
  EXPECT_NE(invite.find("a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:xxxxx"), std::string::npos);
  // The search uses just the beginning of the key, so a mask that left the first part of it in
  // place would fail here too.
  EXPECT_EQ(invite.find("WVNfX19zZW1jdGwg"), std::string::npos);
}

TEST_F(CallSessionTest, FakeDialogEventSwitchReportsCannedDialogEvents) {
  platform::properties::Set("sys.ims.fakedialogevent", "reject");
  bool later = false;
  OnScheduler([&] {
    S()->mInviteMsg = ParseSip(Invite(""));
    S()->NotifyIncomingCall();
  });
  // The incoming call alone triggers this notification. Its document takes the call identifier
  // from the stored INVITE and reports the early state with code 180.
  auto first = host.WaitNotify(20005);
  ASSERT_TRUE(first);
  EXPECT_NE(first->Text("body").find("call-id=\"call-1@10.0.0.9\""), std::string::npos);
  EXPECT_NE(first->Text("body").find("<state code=\"180\">early</state>"), std::string::npos);
  OnScheduler([&] { later = hasDelayedEventMessages(S(), CallSession::EVENT_NOTIFY) != 0; });
  EXPECT_TRUE(later) << "the terminated event follows 10 s later";
  std::string doc;
  OnScheduler([&] {
    // The terminated document is built directly instead of waiting for the delayed event. The
    // caller owns the returned object, so it goes into a unique_ptr.
    std::unique_ptr<DialogEventData> data(
        S()->createDialogEventDataForTest("c1", "terminated", "rejected", 486));
    doc = data->mAdditionalContents->mContent;
    EXPECT_EQ(data->GetId(), 20005);
    EXPECT_EQ(data->mAdditionalContents->mContentType, "application/dialog-info+xml");
  });
  EXPECT_NE(doc.find("<state event=\"rejected\" code=\"486\">terminated</state>"),
            std::string::npos);
}

TEST_F(CallSessionTest, PeerIdentityForConferenceQueries) {
  OnScheduler([&] {
    S()->mInviteMsg =
        ParseSip(Invite("P-Asserted-Identity: <tel:+1555>, <sip:+1555@ims.example.net>\n"));
    S()->NotifyIncomingCall();
    // The INVITE asserts two identities. This getter prefers the sip address although the tel one
    // comes first, and the other getter returns the tel address.
    EXPECT_EQ(S()->GetPAssertedIdentity(), "sip:+1555@ims.example.net");
    EXPECT_EQ(S()->GetPAssertedIdentityForSipTelUri(), "tel:+1555");
    // Emptying the stored headers separates the two getters. The first falls back to the INVITE
    // and returns its first identity, now the tel one; the second has no fallback and returns an
    // empty string.
    S()->mInviteHeaders.clear();
    EXPECT_EQ(S()->GetPAssertedIdentity(), "tel:+1555");  // first PAI of the INVITE
    EXPECT_EQ(S()->GetPAssertedIdentityForSipTelUri(), "");
  });
}

TEST_F(CallSessionTest, OutgoingLegsPerEarlyDialog) {
  std::vector<std::string> steps;
  OnScheduler([&] {
    // A 100 carries no To tag and so names no dialog. It creates no leg, but it does cause the
    // trying report that is counted at the end.
    auto trying = ParseSip(Response(100, ""));
    EXPECT_EQ(S()->AllocateUac(trying.get()), nullptr);
    EXPECT_EQ(S()->AllocateUac(trying.get()), nullptr);
    auto a = ParseSip(Response(180, "a"));
    auto b = ParseSip(Response(180, "b"));
    CallUacSession* legA = S()->AllocateUac(a.get());
    CallUacSession* legB = S()->AllocateUac(b.get());
    ASSERT_NE(legA, nullptr);
    ASSERT_NE(legB, nullptr);
    EXPECT_NE(legA, legB);
    EXPECT_EQ(S()->mUacList.size(), 2u);
    // Legs are found by To tag, so this 183 with tag "a" returns the existing leg and replaces its
    // remote contact with the newer one. Requests sent later on that dialog depend on the contact
    // being current.
    auto again = ParseSip(Response(183, "a", "Contact: <sip:new@10.0.0.7>\n"));
    EXPECT_EQ(S()->AllocateUac(again.get()), legA);
    EXPECT_EQ(legA->GetDialog()->GetRemoteContact().front().uri().host(), "10.0.0.7");
    // An unknown tag must remove nothing; both legs remain until "a" is named.
    S()->ClearOneUac("zzz");
    EXPECT_EQ(S()->mUacList.size(), 2u);
    S()->ClearOneUac("a");
    ASSERT_EQ(S()->mUacList.size(), 1u);
    EXPECT_EQ(S()->mUacList.front(), legB);
    // Only responses can open an outgoing leg. This BYE has a To tag like the responses above, yet
    // it yields no leg.
    auto bye = ParseSip(
        "BYE sip:x SIP/2.0\nVia: SIP/2.0/UDP 1.1.1.1;branch=z9hG4bK-3\nFrom: <sip:a@x>;tag=q\n"
        "To: <sip:b@x>;tag=me\nCall-ID: c\nCSeq: 2 BYE\nContent-Length: 0\n\n");
    EXPECT_EQ(S()->AllocateUac(bye.get()), nullptr);
  });
  EXPECT_TRUE(Logged("Cannot create a NEW UAC"));
  // Each 100 before a session dialog reports trying.
  auto status = NotificationsOf(10004);
  ASSERT_EQ(status.size(), 1u) << "the repeat of status 1 is suppressed";
  EXPECT_EQ(status[0].Int("status"), 1);
  EXPECT_TRUE(Logged("notify CALL_TRYING for INVITE"));
}

TEST_F(CallSessionTest, OperatorThreeClosesEarlierLegsOnANewDialog) {
  const int handle = CreateUa(3);
  ASSERT_GT(handle, 0);
  // The ringing leg is closed with its BYE and the host hears calling again, although ringing
  // was the last status; the new leg and a leg with work outstanding are left alone.
  OnScheduler([&] {
    S()->SetProfileHandle(handle);
    // The addresses and the preferred identity are filled in because the BYE for leg a must really
    // be sent: it is read back from the sent messages below.
    Profile(handle)->mPcscfAddrList = {"127.0.0.1"};
    Profile(handle)->mLocalIpAddr = "127.0.0.1";
    Profile(handle)->mPrefId = Profile(handle)->mImpu;
    auto a = ParseSip(Response(180, "a", "Contact: <sip:a@10.0.0.9>\n"));
    CallUacSession* legA = S()->AllocateUac(a.get());
    auto c = ParseSip(Response(183, "c", "Contact: <sip:c@10.0.0.9>\n"));
    CallUacSession* legC = S()->AllocateUac(c.get());
    ASSERT_NE(legA, nullptr);
    ASSERT_NE(legC, nullptr);
    legA->SetState(UAC_PROCESSING);
    legA->mRingingNotified = true;
    legC->SetState(UAC_WAIT_PRACK_RESP);
    // With 4 as the last status, a report of 2 would normally be skipped. The single status 2
    // expected below therefore shows that closing the leg also gets round that rule.
    S()->mCallStatus = 4;
  });
  // Messages and reports from the set-up are dropped so that the counts of one below belong to the
  // third dialog alone.
  ForgetSent();
  host.Clear();
  OnScheduler([&] {
    auto b = ParseSip(Response(183, "b"));
    CallUacSession* legB = S()->AllocateUac(b.get());
    ASSERT_NE(legB, nullptr);
    EXPECT_EQ(S()->mUacList.size(), 3u);
    // The list keeps the order of creation: a in front, c next, b last. Leg a now waits for the
    // answer to its BYE, while c, which still waits for a PRACK response, is unchanged.
    CallUacSession* legA = S()->mUacList.front();
    EXPECT_EQ(legA->GetState(), CALL_UAC_WAIT_BYE_RESP);
    EXPECT_FALSE(legA->mRingingNotified);
    EXPECT_EQ((*std::next(S()->mUacList.begin()))->GetState(), UAC_WAIT_PRACK_RESP);
    EXPECT_EQ(legB->GetState(), UAC_IDLE);
  });
  Drain();
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  // The BYE goes to the Contact given in leg a's 180, not to the address in its To header.
  EXPECT_EQ(sent[0].rfind("BYE sip:a@10.0.0.9", 0), 0u) << sent[0];
  EXPECT_NE(sent[0].find("cause=108"), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("New Dialog Established"), std::string::npos) << sent[0];
  auto status = NotificationsOf(10004);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].Int("status"), 2);
  EXPECT_TRUE(Logged("UAC remain jobs. do not close."));
}

TEST_F(CallSessionTest, IncomingLegReplacesTheOldOne) {
  OnScheduler([&] {
    S()->CreateUas();
    CallUasSession* first = S()->mUas.get();
    // The session's mDialog points at the dialog of the leg held in mUas. It has to move when the
    // leg is replaced, or it would keep pointing at the dialog of a leg that is gone.
    EXPECT_EQ(S()->mDialog, first->GetDialog());
    S()->CreateUas();
    // The new leg isn't compared with the address of the first one, since the allocator may hand
    // out freed memory again.
    EXPECT_NE(S()->mUas.get(), nullptr);
    EXPECT_EQ(S()->mDialog, S()->mUas->GetDialog());
  });
}

TEST_F(CallSessionTest, RemoteVideoCapabilityByOperator) {
  // Operators 33 and 58 count as capable of video without any header, 12 does not. Operator 4
  // needs P-TTA-VoLTE-Info, and if Accept-Contact asks for video it must also carry the icsi-ref
  // feature.
  struct Row {
    unsigned mno;
    std::string headers;
    bool video;
  };
  const std::vector<Row> rows = {
      {12, "", false},
      {33, "", true},
      {58, "", true},
      {4, "P-TTA-VoLTE-Info: x\n", true},
      {4, "", false},
      {4, "P-TTA-VoLTE-Info: x\nAccept-Contact: *;video\n", false},
      {4, "P-TTA-VoLTE-Info: x\nAccept-Contact: *;video;+g.3gpp.icsi-ref=\"a\"\n", true},
  };
  std::map<unsigned, int> handles;
  for (const Row& row : rows) {
    if (!handles.count(row.mno)) handles[row.mno] = CreateUa(row.mno);
    OnScheduler([&] {
      S()->SetProfileHandle(handles[row.mno]);
      S()->mInviteMsg = ParseSip(Invite(row.headers));
      // Passing null makes the session judge by its stored INVITE. Once that is removed the answer
      // is false for each row's operator, including those that were true without any header.
      EXPECT_EQ(S()->RemoteVideoCapa(nullptr), row.video) << row.mno << " " << row.headers;
      S()->mInviteMsg.reset();
      EXPECT_FALSE(S()->RemoteVideoCapa(nullptr));
    });
  }
  // A Contact with the video feature.
  OnScheduler([&] {
    // Operator 12 was refused in the table above, so the true result here can only come from the
    // video feature in the Contact.
    S()->SetProfileHandle(handles[12]);
    auto msg = ParseSip(Response(200, "a", "Contact: <sip:10.0.0.7>;video\n"));
    EXPECT_TRUE(S()->RemoteVideoCapa(msg.get()));
  });
}

TEST(CallDialogTest, DefaultsAndCopy) {
  CallDialog dialog;
  EXPECT_EQ(dialog.mMinSE, 90u);
  EXPECT_EQ(dialog.mSessionExpires, 0u);
  EXPECT_TRUE(dialog.mRefresher);
  EXPECT_TRUE(dialog.mSessionTimerOn);
  EXPECT_FALSE(dialog.mPeerSupportsTimer);
  EXPECT_EQ(dialog.GetLocalSdp(), nullptr);

  auto msg = ParseSip(Invite(""));
  auto* sdp = dynamic_cast<resip::SdpContents*>(msg->getContents());
  ASSERT_NE(sdp, nullptr);
  dialog.SetLocalSdp(sdp);
  dialog.SetRemoteSdp(sdp);
  dialog.SetCandidateSdp(sdp);
  dialog.SetRemoteTag("peer");
  dialog.SetRemoteSessionId("remote-session");
  dialog.SetLocalSessionId("local-session");
  dialog.SetLocalOfferer(true);
  dialog.mSessionExpires = 1800;
  dialog.mLocalHold = true;
  dialog.mModifyVideoDir = 2;
  dialog.mExtraHeaders["X-A"] = "1";
  dialog.mPrecondTable.mVoice.mLocalDesStrength = 0;

  // The copy gets its own local SDP object, along with the remote SDP, tag, local session
  // identifier, offerer role, timer value, hold state and precondition table. The candidate SDP,
  // the remote session identifier and the extra headers are left behind on purpose and must stay
  // empty in the copy.
  CallDialog copy(dialog);
  ASSERT_NE(copy.GetLocalSdp(), nullptr);
  EXPECT_NE(copy.GetLocalSdp(), dialog.GetLocalSdp());
  ASSERT_NE(copy.GetRemoteSdp(), nullptr);
  EXPECT_EQ(copy.GetCandidateSdp(), nullptr);
  EXPECT_EQ(copy.GetRemoteTag(), "peer");
  EXPECT_EQ(copy.GetLocalSessionId(), "local-session");
  EXPECT_TRUE(copy.GetRemoteSessionId().empty());
  EXPECT_TRUE(copy.IsLocalOfferer());
  EXPECT_EQ(copy.mSessionExpires, 1800u);
  EXPECT_TRUE(copy.mLocalHold);
  EXPECT_EQ(copy.mModifyVideoDir, 2);
  EXPECT_TRUE(copy.mExtraHeaders.empty());
  EXPECT_EQ(copy.mPrecondTable.mVoice.mLocalDesStrength, 0);
  // Null is a valid argument and clears the stored local SDP.
  dialog.SetLocalSdp(nullptr);
  EXPECT_EQ(dialog.GetLocalSdp(), nullptr);
}

TEST_F(CallSessionTest, VideoEventsReachTheHostOnce) {
  // A dataSession of -1 names no session. Event 9 is then reported by session 7 but not by 8,
  // which keeps the host from hearing it once per session. Event 5 without a session is reported
  // by 8 itself. Data that names another session is dropped, as in {8, 7, 5, 0}, and event 117 is
  // not passed on.
  struct Row {
    int session;  // reporting session
    int dataSession;
    int event;
    size_t notes;
  } rows[] = {
      {7, -1, 9, 1}, {8, -1, 9, 0}, {8, 8, 9, 1}, {8, 7, 5, 0}, {8, -1, 5, 1}, {8, -1, 117, 0},
  };
  for (const Row& row : rows) {
    host.Clear();
    OnScheduler([&] {
      VideoData data(row.dataSession, row.event, 1, 2);
      Session(row.session)->NotifyVideoEvent(&data);
    });
    EXPECT_EQ(NotificationsOf(10015).size(), row.notes) << row.session << "/" << row.event;
  }
}

TEST_F(CallSessionTest, KoreanIdleReleasesOnlyItsOwnPorts) {
  const int korea = CreateUa(5);
  const int other = CreateUa(12);
  ASSERT_GT(korea, 0);
  ASSERT_GT(other, 0);
  int mine = -1;
  int theirs = -1;
  OnScheduler([&] {
    // One port is taken by each profile before the Korean session goes idle, so the test can tell
    // a release limited to the session's own profile from one that empties the whole set.
    mine = Profile(korea)->getFreeLocalPort(1);
    theirs = Profile(other)->getFreeLocalPort(1);
    S()->SetProfileHandle(korea);
    S()->mState = CONNECTED;
    S()->SetState(IDLE);
    // Both ports are looked up in the set reached through the other profile's global
    // configuration, so the Korean port must disappear from there too.
    std::set<int>& used = Profile(other)->mGlobalConfig->mUsedLocalPorts;
    EXPECT_EQ(used.count(mine), 0u) << "the Korean profile's port came back";
    EXPECT_EQ(used.count(theirs), 1u) << "another profile's port stays taken";
    // The second port is given back by hand, because the transition rightly leaves it taken and it
    // would stay in the set otherwise.
    Profile(other)->ReleaseAllPort();
  });
  // A port that was never assigned would still be -1 and would pass the "came back" check above
  // without proving anything.
  EXPECT_GT(mine, 0);
  EXPECT_GT(theirs, 0);
}

// Side effects of the transitions: connection marks the session dialog's local video, media and
// the ring-back tone stop on the way down.
TEST_F(CallSessionTest, TransitionSideEffects) {
  // The local video flag is written only when a new call connects: type 2 sets it, type 4 clears
  // it even if it was true, and a refresh leaves it alone. The retransmission mark is cleared only
  // when a modification ends in CONNECTED. The ring-back tone stops on cancel and on termination,
  // but not on hold.
  struct Row {
    const char* name;
    CALL_SESSION_STATE from;
    CALL_SESSION_STATE to;
    int callType;
    bool videoFlagBefore;
    bool videoFlagAfter;
    bool retransmittedAfter;  // mReinviteRetransmitted, set before
    bool toneStopped;
  } rows[] = {
      {"video call connected", WAIT_UAC_SESSION, CONNECTED, 2, false, true, true, false},
      {"receive-only video connected", WAIT_UAS_SESSION, CONNECTED, 4, true, false, true, false},
      {"voice connected", WAIT_UAC_SESSION, CONNECTED, 1, false, false, true, false},
      {"modified and connected", WAIT_UAC_MODIFY, CONNECTED, 1, false, false, false, false},
      {"refreshed: no connection marks", REFRESHING, CONNECTED, 2, false, false, true, false},
      {"cancel stops media", WAIT_UAC_SESSION, WAIT_CANCEL, 1, false, false, true, true},
      {"terminating stops media", CONNECTED, TERMINATING, 1, false, false, true, true},
      {"hold keeps media", CONNECTED, WAIT_UAC_MODIFY, 1, false, false, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    platform::logring::Clear();
    OnScheduler([&] {
      S()->mState = row.from;
      S()->mCallType = static_cast<CallType>(row.callType);
      S()->mSessionDialog = new CallDialog();
      S()->mSessionDialog->mLocalVideoSend = row.videoFlagBefore;
      // Set to true so that the one transition that clears it can be told from those that leave it
      // alone.
      S()->mReinviteRetransmitted = true;
      S()->SetState(row.to);
      EXPECT_EQ(S()->GetState(), row.to);
      EXPECT_EQ(S()->mSessionDialog->mLocalVideoSend, row.videoFlagAfter);
      EXPECT_EQ(S()->mReinviteRetransmitted, row.retransmittedAfter);
    });
    // The comparison works both ways: rows with false require the log line to be absent, which is
    // why the log is emptied at the start of each pass.
    EXPECT_EQ(Logged("there is no other ringback calls stop local ringbacktone"), row.toneStopped);
  }
}

TEST_F(CallSessionTest, AHeldRequestIsAnsweredBeforeAnotherTakesItsPlace) {
  unsigned int first = 0;
  unsigned int second = 0;
  Request* a = Pooled(new CallHold(203, 8), &first);
  Request* b = Pooled(new CallResume(204, 8), &second);
  OnScheduler([&] {
    S()->HoldRequest(S()->mModifyCallTypeReq, a);
    // Putting the same request in its slot again must not count as a replacement. Otherwise it
    // would be failed while still held, and answered once more when it completes or the session
    // resets.
    S()->HoldRequest(S()->mModifyCallTypeReq, a);  // the same one again: nothing answered
    S()->HoldRequest(S()->mModifyCallTypeReq, b);
    EXPECT_EQ(S()->mModifyCallTypeReq, b);
  });
  auto answer = host.WaitResponse(first);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("result"), 1);
  EXPECT_EQ(host.ResponseCount(first), 1u);
  // The second request is still in the slot, so it must have no answer yet.
  EXPECT_EQ(host.ResponseCount(second), 0u);
}

// The incoming leg's answers to the host's actions, per leg state.
TEST_F(CallSessionTest, IncomingLegActionsPerState) {
  const int handle = CreateUa(12);
  ASSERT_GT(handle, 0);
  // `result` is what the action returns. In these rows 0 means it was carried out or kept for
  // later, and 7 that progress, accept or reject came in the wrong state. The value -1 comes from
  // ending a call that already has its final response and from rejecting a modification that isn't
  // pending.
  struct Row {
    const char* name;
    CALL_UAS_STATE state;
    std::function<int(CallUasSession&)> action;
    int result;
    CALL_UAS_STATE after;
    std::string journal;  // first journal line, "" for none
  };
  // An early OnAcceptCall(1) returns 0 but sends nothing and leaves the state alone, as the type
  // is only stored. The form without an argument uses the stored type and still needs the right
  // state, so it returns 7 here. Journal entries such as "180 " end in a space because they have
  // no reason phrase.
  const std::vector<Row> rows = {
      {"progress", UAS_WAIT_PROGRESS, [](CallUasSession& l) { return l.OnProgressIncomingCall(); },
       0, UAS_WAIT_USER_ACCEPT, "180 "},
      {"progress too late", UAS_WAIT_ACK,
       [](CallUasSession& l) { return l.OnProgressIncomingCall(); }, 7, UAS_WAIT_ACK, ""},
      {"accept", UAS_WAIT_USER_ACCEPT, [](CallUasSession& l) { return l.OnAcceptCall(1); }, 0,
       UAS_WAIT_ACK, "200 "},
      {"accept early is kept", UAS_WAIT_PROGRESS,
       [](CallUasSession& l) { return l.OnAcceptCall(1); }, 0, UAS_WAIT_PROGRESS, ""},
      {"accept the kept type out of state", UAS_WAIT_PROGRESS,
       [](CallUasSession& l) { return l.OnAcceptCall(); }, 7, UAS_WAIT_PROGRESS, ""},
      {"reject", UAS_WAIT_USER_ACCEPT,
       [](CallUasSession& l) { return l.OnRejectCall(486, "Busy Here"); }, 0, UAS_FAILED,
       "486 Busy Here"},
      {"reject when established", UAS_ESTABLISHED,
       [](CallUasSession& l) { return l.OnRejectCall(486, "Busy Here"); }, 7, UAS_ESTABLISHED, ""},
      // The INVITE's one final response: the leg has failed.
      {"end before the answer", UAS_WAIT_USER_ACCEPT,
       [](CallUasSession& l) { return l.OnEndCall(); }, 0, UAS_FAILED, "500 "},
      {"end after the answer needs a BYE", UAS_WAIT_ACK,
       [](CallUasSession& l) { return l.OnEndCall(); }, -1, UAS_WAIT_ACK, ""},
      // Operator 12 answers a refused modification with the current call type.
      {"reject modification", UAS_WAIT_USER_CONF,
       [](CallUasSession& l) { return l.OnRejectModifyCall(1); }, 0, UAS_WAIT_ACK, "200 "},
      {"reject modification out of state", UAS_WAIT_ACK,
       [](CallUasSession& l) { return l.OnRejectModifyCall(1); }, -1, UAS_WAIT_ACK, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    OnScheduler([&] {
      S()->SetProfileHandle(handle);
      S()->mInviteMsg = ParseSip(Invite(""));
      // The plain 180 route, without the precondition 183 that a missing bearer asks for.
      S()->GetUserProfile()->mSupport183ForIr92v9Precondition = false;
      S()->CreateUas();
      CallUasSession& leg = *S()->mUas;
      // The leg needs the INVITE first, since its responses are built from that request. Only then
      // is the row's state forced and the journal emptied, so the first journal line comes from
      // the action.
      ASSERT_EQ(leg.OnSip(S()->mInviteMsg.get()), 0);
      leg.SetState(row.state);
      leg.mJournal.clear();
    });
    // Anything sent while the leg was being set up is dropped, so that the count below is the
    // action's own output.
    ForgetSent();
    OnScheduler([&] {
      CallUasSession& leg = *S()->mUas;
      EXPECT_EQ(row.action(leg), row.result);
      EXPECT_EQ(leg.GetState(), row.after);
      EXPECT_EQ(leg.mJournal.empty() ? "" : leg.mJournal.front(), row.journal);
    });
    Drain();
    // What the leg said went out as a response to the INVITE, with the leg's To tag.
    auto sent = Sent();
    ASSERT_EQ(sent.size(), row.journal.empty() ? 0u : 1u);
    if (!sent.empty()) {
      // The journal line starts with the three-digit status code, which must also open the status
      // line of the message sent.
      const std::string code = row.journal.substr(0, 3);
      EXPECT_EQ(sent[0].rfind("SIP/2.0 " + code, 0), 0u) << sent[0];
      EXPECT_NE(sent[0].find("CSeq: 1 INVITE"), std::string::npos) << sent[0];
      EXPECT_NE(sent[0].find(";tag="), sent[0].find("To:")) << sent[0];
    }
  }
  // A scripted result replaces the leg's own handling.
  OnScheduler([&] {
    S()->CreateUas();
    // Scripted results are keyed by method name. The value 9 is returned by none of the rows
    // above, so it can only come from the script.
    S()->mUas->mScripted["OnEndCall"] = 9;
    EXPECT_EQ(S()->mUas->OnEndCall(), 9);
  });
}
}  // namespace
}  // namespace calltest
