// Outgoing calls end to end inside the library: the host's make-call request, the INVITE that
// goes out, the peer's answers fed back as the stack would, and what the host is told.
#include <climits>
#include <regex>

#include "call/CallDialog.h"
#include "call/CallUacSession.h"
#include "tests/call/OutgoingCallFixture.h"
#include "ua/GlobalConfig.h"
#include "ua/VoiceEngineLink.h"

namespace calltest {
namespace {

using namespace std::chrono_literals;

class CallSetupTest : public OutgoingCallFixture {
 protected:
  void TearDown() override {
    platform::properties::Unset("sys.ims.fakecallendstatuscode");
    OutgoingCallFixture::TearDown();
  }

  // A call from a clean slate, its user agent's session interval 1800 s.
  void CallWithInterval1800(int handle) {
    ResetCalls();
    host.Clear();
    ForgetSent();
    OnScheduler([&] { Profile(handle)->mSessionExpires = 1800; });
    ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
  }
  // The peer's 422 asking for an interval of minSe at least.
  void Feed422(int minSe) {
    Feed(Response(422, "Session Interval Too Small", "m1",
                  "Min-SE: " + std::to_string(minSe) + "\n"));
  }
};

TEST_F(CallSetupTest, CallRingsConnectsAndTheHostHearsEachStep) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
  const std::string invite = LastInvite();
  ASSERT_FALSE(invite.empty());
  EXPECT_NE(invite.find("application/sdp"), std::string::npos);
  EXPECT_EQ(State(), WAIT_UAC_SESSION);
  Feed(Response(100, "Trying", ""));
  Feed(Response(180, "Ringing", "b1"));
  Feed(Response(200, "OK", "b1", "", kAnswerSdp));
  EXPECT_EQ(State(), CONNECTED);
  auto lines = SentStartLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("ACK sip:callee@127.0.0.1:5070", 0), 0u) << lines.back();
  const std::vector<int> expected = {2, 1, 4, 8};
  EXPECT_EQ(Statuses(), expected);
}

TEST_F(CallSetupTest, MakeCallByState) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  struct Row {
    CALL_SESSION_STATE state;
    int result;
    bool invite;
  } rows[] = {{IDLE, 0, true}, {WAIT_RELEASE, 0, true}, {CONNECTED, 1, false},
              {TERMINATING, 1, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.state);
    ResetCalls();
    host.Clear();
    ForgetSent();
    ForgetInvites();
    OnScheduler([&] {
      S()->SetProfileHandle(handle);
      S()->mState = row.state;
    });
    // Straight to session 7: the manager would pass over a busy session.
    unsigned int trans = 0;
    Request* request = Pooled(new CallSetupData(201, handle, "sip:callee@ims.example.net", "", "",
                                                "", "", 1, 0, 0, 0, nullptr, "", "", {}, "", "",
                                                false),
                              &trans);
    SendEventMessage(CreateEventMessage(S(), CallSession::EVENT_MAKE_CALL, request));
    auto answer = host.WaitResponse(trans);
    Drain();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("result"), row.result);
    EXPECT_EQ(!LastInvite().empty(), row.invite);
    EXPECT_EQ(State(), row.invite ? WAIT_UAC_SESSION : row.state);
    EXPECT_EQ(Statuses(), row.invite ? std::vector<int>{2} : std::vector<int>{});
  }
}

TEST_F(CallSetupTest, CdpnPlaceholderHoldsADialogAndSendsNothing) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(MakeCall(handle, "sip:+15550100@ims.example.net;+cdpn"), 0);
  EXPECT_TRUE(LastInvite().empty());
  EXPECT_EQ(State(), WAIT_UAC_SESSION);
  EXPECT_TRUE(Statuses().empty());
  OnScheduler([&] {
    ASSERT_NE(S()->GetSessionDialog(), nullptr);
    const std::string remote(S()->GetSessionDialog()->GetRemoteNameAddr().uri().toString().c_str());
    EXPECT_EQ(remote.find("cdpn"), std::string::npos) << remote;
    EXPECT_FALSE(S()->GetSessionDialog()->GetLocalTag().empty());
  });
}

TEST_F(CallSetupTest, AnInviteThatCannotBeBuiltFailsTheRequestAndReportsNothing) {
  // No P-CSCF: the INVITE has no route.
  const int handle = CreateUa(12);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 1);
  EXPECT_TRUE(LastInvite().empty());
  EXPECT_EQ(State(), IDLE);
  EXPECT_TRUE(Statuses().empty());
}

TEST_F(CallSetupTest, ByeFromThePeerReportsItsReason) {
  struct Row {
    const char* extra;
    const char* body;
    int reason;
    const char* text;
  } rows[] = {
      {"Reason: SIP;cause=503;text=\"Busy here\"\n", "", 5503, "Busy here"},
      {"Reason: Q.850;cause=16;text=\"Normal\"\n", "", 0, "Normal"},
      {"Reason: Q.850;cause=41;text=\"Failure\"\n", "", 6041, "Failure"},
      {"Reason: RTP;cause=1;text=\"first\", Q.850;cause=34\n", "", 6034, "first"},
      {"Reason: SIP;cause=200;text=\"Call completed elsewhere\"\n", "", 0,
       "Call completed elsewhere"},
      {"Reason: Q.850;cause=41\n", "", 0, ""},
      {"Reason: Q.850;text=\"only text\"\n", "", 0, "only text"},
      {"Reason: SIP;cause=503;text=\"ignored\"\n", "some text\n", 0, ""},
      {"", "", 0, ""},
  };
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.extra);
    ResetCalls();
    host.Clear();
    Connect(handle);
    ForgetSent();
    Feed(PeerRequest("BYE", "b1", row.extra, row.body, *row.body ? "text/plain" : ""));
    auto lines = SentStartLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "SIP/2.0 200 OK");
    EXPECT_EQ(State(), IDLE);
    HostRecord last = LastStatus();
    EXPECT_EQ(last.Int("status"), 11);
    EXPECT_EQ(last.Int("code"), row.reason);
    EXPECT_EQ(last.Text("reasonText"), row.text);
  }
}

TEST_F(CallSetupTest, FailedInviteReportsTheStatusAsTheOperatorMapsIt) {
  struct Row {
    unsigned mno;
    int code;
    const char* extra;
    int reported;
  } rows[] = {
      {7, 480, "Reason: Q.850;cause=17\n", 486},
      {8, 480, "Reason: Q.850;cause=17\n", 480},
      {7, 480, "", 480},
      {12, 487, "Reason: Q.850;cause=16\n", 487},
      {52, 487, "Reason: Q.850;cause=18\n", 408},
      {12, 487, "Reason: Q.850;cause=18\n", 487},
      {120, 600, "", 486},
      {12, 600, "", 600},
      {12, 486, "", 486},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mno) + " " + std::to_string(row.code));
    ResetCalls();
    host.Clear();
    const int handle = Ua(row.mno);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
    Feed(Response(row.code, "Failed", "b1", row.extra));
    EXPECT_EQ(State(), IDLE);
    HostRecord last = LastStatus();
    EXPECT_EQ(last.Int("status"), 11);
    EXPECT_EQ(last.Int("code"), row.reported);
  }
}

TEST_F(CallSetupTest, RedirectIsFollowedOnceAndOnlyToASipOrTelContact) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
  Feed(Response(302, "Moved", "r1", "Contact: <sip:other@127.0.0.1:5080>\n"));
  const std::string second = LastInvite();
  EXPECT_EQ(second.rfind("INVITE sip:other@127.0.0.1:5080", 0), 0u) << second;
  EXPECT_EQ(State(), WAIT_UAC_SESSION);
  Feed(Response(302, "Moved", "r2", "Contact: <sip:third@127.0.0.1:5090>\n"));
  EXPECT_EQ(State(), IDLE);
  EXPECT_EQ(LastStatus().Int("code"), 503);
  EXPECT_EQ(LastStatus().Text("reasonText"), "Retry Fail");

  // A Contact of another scheme ends the call with the 3xx itself.
  ResetCalls();
  host.Clear();
  ForgetSent();
  ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
  const std::string first = LastInvite();
  Feed(Response(301, "Moved Permanently", "r3", "Contact: <http://evil.example/x>\n"));
  EXPECT_EQ(LastInvite(), first);
  EXPECT_EQ(State(), IDLE);
  EXPECT_EQ(LastStatus().Int("code"), 301);
  EXPECT_EQ(LastStatus().Text("reasonText"), "Moved Permanently");
}

// Each call follows a redirect once: the redirect of an earlier call on the same session does
// not count for the next one.
TEST_F(CallSetupTest, EachCallFollowsItsOwnRedirect) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    ResetCalls();
    host.Clear();
    ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
    Feed(Response(302, "Moved", "r1", "Contact: <sip:other@127.0.0.1:5080>\n"));
    EXPECT_EQ(LastInvite().rfind("INVITE sip:other@127.0.0.1:5080", 0), 0u) << LastInvite();
    EXPECT_EQ(State(), WAIT_UAC_SESSION);
    // The redirected call connects.
    Feed(Response(200, "OK", "r2", "", kAnswerSdp));
    EXPECT_EQ(State(), CONNECTED);
  }
}

// A 422 redials only with an interval above the one the refused INVITE offered, and a call
// redials for 422 a few times at most: a peer that refuses every interval, or asks for a
// longer one each time, ends the call with its 422 instead of keeping it from ever ending.
TEST_F(CallSetupTest, IntervalTooBriefRedialsAreBounded) {
  struct Row {
    const char* name;
    std::vector<int> minSes;  // of the 422s, one to each INVITE
    int invites;              // INVITEs sent in all
  } rows[] = {
      {"the same Min-SE again", {1801, 1801}, 2},
      {"a longer Min-SE each time", {1801, 1802, 1803, 1804, 1805}, 4},
  };
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(CallWithInterval1800(handle));
    for (int minSe : row.minSes) {
      if (State() == IDLE) break;
      Feed422(minSe);
    }
    EXPECT_EQ(SentWith("INVITE ").size(), static_cast<size_t>(row.invites));
    EXPECT_EQ(State(), IDLE);
    EXPECT_EQ(LastStatus().Int("status"), 11);
    EXPECT_EQ(LastStatus().Int("code"), 422);
  }
}

TEST_F(CallSetupTest, IntervalTooBriefRedialsInTheSameDialogOnlyAboveTheProfileExpiry) {
  struct Row {
    int minSe;
    bool redial;
  } rows[] = {{1800, false}, {1801, true}};
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.minSe);
    ASSERT_NO_FATAL_FAILURE(CallWithInterval1800(handle));
    const std::string first = LastInvite();
    Feed422(row.minSe);
    const std::string again = LastInvite();
    if (!row.redial) {
      EXPECT_EQ(again, first);
      EXPECT_EQ(State(), IDLE);
      EXPECT_EQ(LastStatus().Int("code"), 422);
      continue;
    }
    ASSERT_NE(again, first);
    EXPECT_EQ(State(), WAIT_UAC_SESSION);
    EXPECT_EQ(HeaderOf(again, "Call-ID"), HeaderOf(first, "Call-ID"));
    EXPECT_EQ(HeaderOf(again, "Min-SE"), std::to_string(row.minSe));
    EXPECT_EQ(HeaderOf(again, "Session-Expires").substr(0, 4), std::to_string(row.minSe));
    const std::string tag = std::regex_replace(HeaderOf(first, "From"), std::regex(".*tag="), "");
    EXPECT_NE(HeaderOf(again, "From").find("tag=" + tag), std::string::npos);
    EXPECT_NE(HeaderOf(again, "CSeq"), HeaderOf(first, "CSeq"));
    // The host saw status 2 once: the redial is the same call.
    EXPECT_EQ(Statuses(), std::vector<int>{2});
  }
}

TEST_F(CallSetupTest, FakeEndStatusSwitchTakesOnlyStatusCodes) {
  struct Row {
    const char* value;
    int reported;
  } rows[] = {{"486", 486}, {"99", 480}, {"700", 480}, {"4x6", 480}};
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    ResetCalls();
    host.Clear();
    platform::properties::Set("sys.ims.fakecallendstatuscode", row.value);
    ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
    Feed(Response(480, "Unavailable", "f1"));
    EXPECT_EQ(LastStatus().Int("code"), row.reported);
    EXPECT_EQ(State(), IDLE);
  }
}

TEST_F(CallSetupTest, ASecondAnswerFromAnotherForkIsAcknowledgedAndEnded) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  Connect(handle);
  ForgetSent();
  host.Clear();
  Feed(Response(200, "OK", "b2", "", kAnswerSdp));
  auto lines = SentStartLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("ACK ", 0), 0u);
  EXPECT_EQ(lines[1].rfind("BYE ", 0), 0u);
  EXPECT_NE(HeaderOf(Sent()[1], "To").find("tag=b2"), std::string::npos);
  EXPECT_EQ(State(), CONNECTED);
  EXPECT_TRUE(Statuses().empty());
  OnScheduler([&] { EXPECT_EQ(S()->GetSessionDialog()->GetRemoteTag(), "b1"); });

  // Its retransmission is acknowledged again, and the dialog is not ended twice.
  ForgetSent();
  Feed(Response(200, "OK", "b2", "", kAnswerSdp));
  lines = SentStartLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("ACK ", 0), 0u);
  EXPECT_EQ(State(), CONNECTED);
}

TEST_F(CallSetupTest, EarlyDialogsAreCappedAtSixteenLegs) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
  for (int i = 0; i < 18; ++i) Feed(Response(180, "Ringing", "fork" + std::to_string(i)));
  size_t legs = 0;
  OnScheduler([&] { legs = S()->mUacList.size(); });
  EXPECT_EQ(legs, 16u);
  EXPECT_TRUE(Logged("too many early dialogs"));
  // A known leg still progresses.
  Feed(Response(200, "OK", "fork3", "", kAnswerSdp));
  EXPECT_EQ(State(), CONNECTED);
}

TEST_F(CallSetupTest, DeregistrationEndsACallLocally) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  // Idle: nothing reported.
  OnScheduler([&] { S()->OnDeregistered(); });
  EXPECT_TRUE(Statuses().empty());
  ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
  ForgetSent();
  OnScheduler([&] { S()->OnDeregistered(); });
  EXPECT_EQ(State(), IDLE);
  EXPECT_TRUE(Sent().empty()) << "no CANCEL or BYE";
  EXPECT_EQ(LastStatus().Int("status"), 11);
  EXPECT_EQ(LastStatus().Text("reasonText"), "deregistered");
}

TEST_F(CallSetupTest, ByeHeldWhileSuspendedGoesOutOnResumeOfItsOwnHandle) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  Connect(handle);
  ForgetSent();
  host.Clear();
  OnScheduler([&] {
    Profile(handle)->mIsTransSuspended = true;
    CallEndData::Reason reason("SIP", 200, "User ended", 0);
    S()->SendBye(&reason);
    S()->SetState(TERMINATING);
  });
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(LastStatus().Int("status"), 11);
  EXPECT_EQ(LastStatus().Text("reasonText"), "User ended");
  OnScheduler([&] {
    Profile(handle)->mIsTransSuspended = false;
    PrimitiveData<int> other(handle + 100);
    S()->OnTransportResume(&other);
  });
  EXPECT_TRUE(Sent().empty()) << "another user agent's resume";
  EXPECT_EQ(State(), TERMINATING);
  OnScheduler([&] {
    PrimitiveData<int> mine(handle);
    S()->OnTransportResume(&mine);
  });
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("BYE ", 0), 0u);
  EXPECT_NE(HeaderOf(sent[0], "Reason").find("User ended"), std::string::npos) << sent[0];
  EXPECT_EQ(State(), IDLE);
}

TEST_F(CallSetupTest, UpdateDuringAModificationIsAnsweredByItsBody) {
  struct Row {
    const char* body;
    const char* answer;
  } rows[] = {{kAnswerSdp, "SIP/2.0 491"}, {"", "SIP/2.0 200"}};
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    ResetCalls();
    Connect(handle);
    OnScheduler([&] { S()->mState = WAIT_UAC_MODIFY; });
    ForgetSent();
    Feed(PeerRequest("UPDATE", "b1", "Contact: <sip:callee@127.0.0.1:5070>\n", row.body,
                     *row.body ? "application/sdp" : ""));
    auto lines = SentStartLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(row.answer, 0), 0u) << lines[0];
    EXPECT_EQ(State(), WAIT_UAC_MODIFY);
  }
}

// RFC 3261 12.2.2: a request below the dialog's remote CSeq is late or out of order; it is
// answered 500 and must not roll the call back. ACK keeps the INVITE's number.
TEST_F(CallSetupTest, InDialogRequestBelowTheDialogsCSeqIsAnswered500AndChangesNothing) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  Connect(handle);
  OnScheduler([&] { S()->mState = WAIT_UAC_MODIFY; });
  struct Step {
    const char* method;
    int cseq;
    const char* answer;  // empty: nothing is sent
    CALL_SESSION_STATE after;
  } steps[] = {
      {"UPDATE", 9, "SIP/2.0 200", WAIT_UAC_MODIFY},
      {"BYE", 5, "SIP/2.0 500", WAIT_UAC_MODIFY},
      {"UPDATE", 8, "SIP/2.0 500", WAIT_UAC_MODIFY},
      {"ACK", 1, "", WAIT_UAC_MODIFY},
      {"BYE", 10, "SIP/2.0 200", IDLE},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.method) + " " + std::to_string(step.cseq));
    ForgetSent();
    host.Clear();
    std::string text = PeerRequest(step.method, "b1", "Contact: <sip:callee@127.0.0.1:5070>\n");
    text = std::regex_replace(text, std::regex("CSeq: 9 "), "CSeq: " + std::to_string(step.cseq) + " ");
    Feed(text);
    auto lines = SentStartLines();
    if (*step.answer) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].rfind(step.answer, 0), 0u) << lines[0];
      EXPECT_EQ(HeaderOf(Sent()[0], "CSeq"), std::to_string(step.cseq) + " " + step.method);
    } else {
      EXPECT_TRUE(lines.empty());
    }
    EXPECT_EQ(State(), step.after);
    if (step.after != IDLE) {
      EXPECT_TRUE(Statuses().empty());
    }
  }
  EXPECT_EQ(LastStatus().Int("status"), 11);
}

TEST_F(CallSetupTest, RetryAfterReachesTheHostForItsOperatorsAndStatuses) {
  struct Row {
    unsigned mno;
    bool waitRelease;
    int code;
    const char* extra;
    int retryAfter;
  } rows[] = {
      {34, false, 503, "Retry-After: 30\n", 30}, {9, false, 486, "Retry-After: 120\n", 120},
      {17, false, 603, "Retry-After: 5\n", 5},   {12, true, 480, "Retry-After: 30\n", 30},
      {12, false, 503, "Retry-After: 30\n", 0},  {34, false, 403, "Retry-After: 30\n", 0},
      {34, false, 503, "", 0},
      // A wait beyond an int is the longest one, not a wrapped negative number.
      {34, false, 503, "Retry-After: 3000000000\n", INT_MAX},
      {9, false, 486, "Retry-After: 4294967295\n", INT_MAX},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mno) + " " + std::to_string(row.code) + " " + row.extra);
    ResetCalls();
    host.Clear();
    const int handle = Ua(row.mno);
    ASSERT_GT(handle, 0);
    OnScheduler([&] { Profile(handle)->mWaitRelease = row.waitRelease; });
    ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
    Feed(Response(row.code, "Failed", "ra", row.extra));
    HostRecord last = LastStatus();
    EXPECT_EQ(last.Int("status"), 11);
    EXPECT_EQ(last.Int("code"), row.code);
    EXPECT_EQ(last.Int("retryAfter"), row.retryAfter);
  }
}

// The answer offers no audio that can start: the call ends with BYE at once, or, for one
// operator on the modem engine with its SRVCC setting, connects and sends the BYE a second later.
TEST_F(CallSetupTest, AnsweredCallWhoseAudioCannotStartEndsByByeAtOnceOrDelayed) {
  const char* const kNoAudio =
      "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
      "m=audio 0 RTP/AVP 0\na=rtpmap:0 PCMU/8000\n";
  struct Row {
    unsigned mno;
    int srvcc;
    bool delayed;
    const char* reason;  // text of the BYE's Reason, empty for none
  } rows[] = {
      {67, 10, true, ""}, {67, 9, false, ""}, {12, 10, false, ""}, {54, 0, false, "Internal Error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mno) + " " + std::to_string(row.srvcc));
    ResetCalls();
    host.Clear();
    const int handle = Ua(row.mno);
    ASSERT_GT(handle, 0);
    OnScheduler([&] { Profile(handle)->mGlobalConfig->mSrvccConfig = row.srvcc; });
    ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
    ForgetSent();
    Feed(Response(200, "OK", "na", "", kNoAudio));
    auto byes = [&] {
      std::vector<std::string> out;
      for (const std::string& text : Sent())
        if (text.rfind("BYE ", 0) == 0) out.push_back(text);
      return out;
    };
    if (row.delayed) {
      EXPECT_TRUE(byes().empty());
      EXPECT_EQ(State(), CONNECTED);
      EXPECT_EQ(LastStatus().Int("status"), 8);
      ASSERT_TRUE(zeltest::WaitUntil([&] { return !byes().empty(); }, 5000ms));
      Drain();
    } else {
      EXPECT_EQ(byes().size(), 1u);
      EXPECT_NE(LastStatus().Int("status"), 8);
    }
    EXPECT_EQ(State(), TERMINATING);
    ASSERT_EQ(byes().size(), 1u);
    const std::string reason = HeaderOf(byes()[0], "Reason");
    if (*row.reason) {
      EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
    } else {
      EXPECT_EQ(reason, "");
    }
  }
}

TEST_F(CallSetupTest, KoreanReInviteCarriesCallWaitingAlertInfoOnlyWithTwoActiveCalls) {
  const int handle = Ua(4);
  ASSERT_GT(handle, 0);
  for (bool second : {true, false}) {
    SCOPED_TRACE(second);
    ResetCalls();
    Connect(handle);
    OnScheduler([&] {
      Session(8)->SetProfileHandle(handle);
      Session(8)->mState = second ? CONNECTED : IDLE;
    });
    CallSetupData data(201, handle, "sip:callee@ims.example.net", "", "", "", "", 1, 0, 0, 0,
                       nullptr, "", "", {}, "", "", false);
    data.mAlertInfo = "stale";
    int sent = -1;
    OnScheduler([&] { sent = S()->SendInvite(static_cast<SESSION_MODIFY_TYPE>(3), &data, nullptr); });
    ASSERT_EQ(sent, 0);
    const std::string expected = second ? "<urn:alert:service:call-waiting>" : "";
    EXPECT_EQ(data.mAlertInfo, expected);
    EXPECT_EQ(HeaderOf(LastInvite(), "Alert-Info"), expected);
  }
}

TEST_F(CallSetupTest, AccessBarringCheckedByOperatorCallTypeAndScmVersion) {
  zeltest::Journal journal;
  zeltest::JournalEngine engine(&journal);
  VoiceEngineLink* before = VoiceEngineLink::Installed();
  VoiceEngineLink::Install(&engine);
  struct Row {
    unsigned mno;
    bool waitRelease;
    int scm;
    int callType;
    const char* acb;  // empty: no check
  } rows[] = {
      {4, false, 12, 1, "acb:3"},  {5, false, 0, 5, "acb:0"},   {6, false, 12, 14, "acb:3"},
      {33, false, 12, 2, "acb:4"}, {34, false, 11, 8, "acb:0"}, {2, false, 12, 18, "acb:3"},
      {12, true, 12, 6, "acb:4"},  {12, false, 12, 1, ""},      {4, false, 12, 9, ""},
      {33, false, 12, 12, ""},     {34, false, 12, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mno) + " scm " + std::to_string(row.scm) + " type " +
                 std::to_string(row.callType));
    ResetCalls();
    const int handle = Ua(row.mno);
    ASSERT_GT(handle, 0);
    OnScheduler([&] {
      Profile(handle)->mWaitRelease = row.waitRelease;
      Profile(handle)->mScmVersion = row.scm;
    });
    journal.Clear();
    MakeCall(handle, "sip:callee@ims.example.net", row.callType);
    std::vector<std::string> checks;
    for (const std::string& entry : journal.Entries())
      if (entry.rfind("acb:", 0) == 0) checks.push_back(entry);
    EXPECT_EQ(checks, *row.acb ? std::vector<std::string>{row.acb} : std::vector<std::string>{});
  }
  VoiceEngineLink::Install(before);
}

// Operator 2, video call refused 488 with an SDP: a new INVITE follows, as a video call when
// the peer's SDP has video at a port with a codec of our offer, as a voice call otherwise.
TEST_F(CallSetupTest, NotAcceptableHereRetriesTheCallTypeThePeerCanTake) {
  const std::string kVideoAnswer = std::string(kAnswerSdp) +
                                   "m=video 40002 RTP/AVP 112\na=rtpmap:112 H264/90000\n";
  const std::string kVideoOff = std::string(kAnswerSdp) + "m=video 0 RTP/AVP 112\n";
  const std::string kOtherCodec = std::string(kAnswerSdp) +
                                  "m=video 40002 RTP/AVP 96\na=rtpmap:96 VP8/90000\n";
  struct Row {
    const std::string* body;
    bool video;
  } rows[] = {{&kVideoAnswer, true}, {&kVideoOff, false}, {&kOtherCodec, false}};
  const int handle = Ua(2);
  ASSERT_GT(handle, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(*row.body);
    ResetCalls();
    host.Clear();
    ForgetSent();
    ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net", 2), 0);
    const std::string first = LastInvite();
    ASSERT_NE(first.find("m=video "), std::string::npos) << first;
    Feed(Response(488, "Not Acceptable Here", "n1", "", *row.body));
    const std::string again = LastInvite();
    ASSERT_NE(again, first);
    EXPECT_EQ(State(), WAIT_UAC_SESSION);
    const std::regex video("\r\nm=video [1-9]");
    EXPECT_EQ(std::regex_search(again, video), row.video) << again;
    CallType type = static_cast<CallType>(0);
    OnScheduler([&] { type = S()->mCallSetupData.mCallType; });
    EXPECT_EQ(static_cast<int>(type), row.video ? 2 : 1);
    for (int status : Statuses()) EXPECT_NE(status, 11);
  }
}

// A new INVITE after a 422 or a 488 that cannot be built ends the call the host saw being set
// up: status 11, back to IDLE, nothing sent.
TEST_F(CallSetupTest, ARetryThatCannotBeBuiltEndsTheCall) {
  const std::string kVideoAnswer = std::string(kAnswerSdp) +
                                   "m=video 40002 RTP/AVP 112\na=rtpmap:112 H264/90000\n";
  struct Row {
    unsigned mno;
    int callType;
    int code;
    std::string extra;
    std::string body;
  } rows[] = {
      {12, 1, 422, "Min-SE: 1900\n", ""},
      {2, 2, 488, "", kVideoAnswer},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    ResetCalls();
    host.Clear();
    const int handle = Ua(row.mno);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net", row.callType), 0);
    const std::string first = LastInvite();
    // Without a P-CSCF the next INVITE has no route.
    OnScheduler([&] { Profile(handle)->mPcscfAddrList.clear(); });
    Feed(Response(row.code, "Retry", "x1", row.extra, row.body));
    EXPECT_EQ(LastInvite(), first);
    EXPECT_EQ(State(), IDLE);
    EXPECT_EQ(LastStatus().Int("status"), 11);
  }
}

// A 2xx to our INVITE that is not the call's (an idle session, another Call-ID) is
// acknowledged and ended in its own dialog and changes nothing else.
TEST_F(CallSetupTest, TwoHundredThatIsNotTheCallsIsAcknowledgedAndEnded) {
  struct Row {
    const char* name;
    bool ended;  // the call ended before the 2xx came
    bool otherCallId;
    CALL_SESSION_STATE after;
  } rows[] = {
      {"idle session", true, false, IDLE},
      {"another Call-ID", false, true, WAIT_UAC_SESSION},
  };
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    host.Clear();
    ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
    std::string ok = Response(200, "OK", "s1", "", kAnswerSdp);
    if (row.otherCallId) ok = std::regex_replace(ok, std::regex("Call-ID: [^\n]*"), "Call-ID: other-call");
    if (row.ended) {
      Feed(Response(486, "Busy Here", "s0"));
      ASSERT_EQ(State(), IDLE);
    }
    host.Clear();
    ForgetSent();
    Feed(ok);
    auto lines = SentStartLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("ACK ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("BYE ", 0), 0u);
    EXPECT_NE(HeaderOf(Sent()[1], "To").find("tag=s1"), std::string::npos);
    EXPECT_EQ(HeaderOf(Sent()[1], "Call-ID"),
              row.otherCallId ? "other-call" : HeaderOf(LastInvite(), "Call-ID"));
    EXPECT_EQ(State(), row.after);
    EXPECT_TRUE(Statuses().empty());
  }
}

TEST_F(CallSetupTest, UpdateIsSentOnlyWhenItCanBeBuilt) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  Connect(handle);
  struct Row {
    const char* name;
    bool dialog;
    bool pcscf;
    int result;
  } rows[] = {
      {"no dialog", false, true, -1},
      {"no route", true, false, -1},
      {"built", true, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ForgetSent();
    int result = 1;
    OnScheduler([&] {
      Profile(handle)->mPcscfAddrList = row.pcscf ? std::list<std::string>{"127.0.0.1"}
                                                  : std::list<std::string>{};
      result = S()->SendUpdate(static_cast<SESSION_MODIFY_TYPE>(9),
                               row.dialog ? S()->GetSessionDialog() : nullptr,
                               &S()->mCallSetupData);
    });
    EXPECT_EQ(result, row.result);
    auto lines = SentStartLines();
    if (row.result == 0) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].rfind("UPDATE ", 0), 0u) << lines[0];
      EXPECT_EQ(HeaderOf(Sent()[0], "Content-Type"), "application/sdp");
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST_F(CallSetupTest, ProgressOfTheOutgoingCallByResponseAndOperator) {
  const char* const kTwoEntries =
      "History-Info: <sip:first@ims.example.net>;index=1, <sip:second@ims.example.net>;index=1.1\n";
  const char* const kOneEntry = "History-Info: <sip:only@ims.example.net>;index=1\n";
  struct Row {
    unsigned mno;
    int code;
    const char* extra;
    int status;  // reported for the response, 0 for none
    const char* info;
    size_t legs;
  } rows[] = {
      {12, 181, kTwoEntries, 5, "second", 1}, {9, 181, kOneEntry, 5, "", 1},
      {17, 181, kTwoEntries, 5, "second", 1}, {95, 181, kTwoEntries, 5, "", 1},
      {4, 181, kTwoEntries, 0, "second", 1},  {12, 183, "", 15, "", 1},
      {4, 710, "", 0, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mno) + " " + std::to_string(row.code));
    int handle = 0;
    ASSERT_NO_FATAL_FAILURE(Dial(row.mno, handle));
    host.Clear();
    Feed(Response(row.code, "Progress", "p1", row.extra));
    EXPECT_EQ(State(), WAIT_UAC_SESSION);
    EXPECT_EQ(Statuses(), row.status ? std::vector<int>{row.status} : std::vector<int>{});
    std::string info;
    size_t legs = 0;
    OnScheduler([&] {
      info = S()->mUacInfoText;
      legs = S()->mUacList.size();
    });
    EXPECT_EQ(info, row.info);
    EXPECT_EQ(legs, row.legs);
  }
}

TEST_F(CallSetupTest, DeregistrationAndTransportResumeByState) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  struct Row {
    CALL_SESSION_STATE state;
    bool ended;  // de-registration reports the end
  } rows[] = {{IDLE, false}, {WAIT_UAC_SESSION, true}, {CONNECTED, true},
              {WAIT_RELEASE, true}, {TERMINATING, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.state);
    ResetCalls();
    host.Clear();
    ForgetSent();
    OnScheduler([&] {
      S()->SetProfileHandle(handle);
      S()->mState = row.state;
      S()->OnDeregistered();
    });
    EXPECT_EQ(State(), IDLE);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Statuses(), row.ended ? std::vector<int>{11} : std::vector<int>{});
    if (row.ended) {
      EXPECT_EQ(LastStatus().Text("reasonText"), "deregistered");
    }
  }
  // A resume outside TERMINATING sends nothing and leaves the state as it is.
  Connect(handle);
  ForgetSent();
  OnScheduler([&] {
    PrimitiveData<int> mine(handle);
    S()->OnTransportResume(&mine);
  });
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(State(), CONNECTED);
}

TEST_F(CallSetupTest, SipEventCodes) {
  struct Row {
    const char* start;
    const char* method;
    int code;
  } rows[] = {
      {"INVITE sip:a@b SIP/2.0", "INVITE", 1},   {"SIP/2.0 100 T", "INVITE", 2},
      {"SIP/2.0 183 S", "INVITE", 6},            {"SIP/2.0 200 OK", "INVITE", 7},
      {"SIP/2.0 486 B", "INVITE", 8},            {"SIP/2.0 708 L", "PRACK", 12},
      {"SIP/2.0 500 E", "PRACK", 13},            {"UPDATE sip:a@b SIP/2.0", "UPDATE", 14},
      {"SIP/2.0 491 R", "UPDATE", 18},           {"SIP/2.0 599 X", "UPDATE", 21},
      {"CANCEL sip:a@b SIP/2.0", "CANCEL", 22},  {"SIP/2.0 481 N", "CANCEL", 24},
      {"ACK sip:a@b SIP/2.0", "ACK", 25},        {"SIP/2.0 200 OK", "BYE", 27},
      {"SIP/2.0 401 U", "REFER", 0},             {"SIP/2.0 488 N", "REFER", 36},
      {"SIP/2.0 100 T", "NOTIFY", 37},           {"SIP/2.0 481 N", "NOTIFY", 0},
      {"SUBSCRIBE sip:a@b SIP/2.0", "SUBSCRIBE", 0}, {"SIP/2.0 403 F", "SUBSCRIBE", 40},
      {"SIP/2.0 200 OK", "SUBSCRIBE", 41},       {"SIP/2.0 404 N", "MESSAGE", 42},
      {"SIP/2.0 500 E", "INFO", 45},             {"OPTIONS sip:a@b SIP/2.0", "OPTIONS", 46},
      {"SIP/2.0 200 OK", "OPTIONS", 0},          {"REGISTER sip:b SIP/2.0", "REGISTER", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.start) + " " + row.method);
    auto msg = ParseSip(std::string(row.start) +
                        "\nVia: SIP/2.0/UDP 1.1.1.1;branch=z9hG4bK-1\nFrom: <sip:a@x>;tag=1\n"
                        "To: <sip:b@x>\nCall-ID: e\nCSeq: 1 " + row.method +
                        "\nContent-Length: 0\n\n");
    ASSERT_TRUE(msg);
    int code = -1;
    OnScheduler([&] { code = S()->SipToEvent(msg.get()); });
    EXPECT_EQ(code, row.code);
  }
}

}  // namespace
}  // namespace calltest
