// Modifications of a connected call inside the library: the host's hold, resume, update,
// call-type, video, camera and INFO requests by state, the answers to our re-INVITE (with
// glare and the retry after 491), the peer's re-INVITE and the local-only video change. Every
// host request is answered exactly once and the request pool ends empty.
#include <functional>
#include <regex>

#include "call/CallDialog.h"
#include "call/CallUasSession.h"
#include "tests/call/OutgoingCallFixture.h"

namespace calltest {
namespace {

std::string WithDirection(const std::string& sdp, const std::string& direction) {
  return std::regex_replace(sdp, std::regex("a=sendrecv"), "a=" + direction);
}

class CallModificationTest : public OutgoingCallFixture {
 protected:
  void SetUp() override {
    OutgoingCallFixture::SetUp();
    OnScheduler([&] { mRandom = CallSession::sReinviteRandom; });
  }
  void TearDown() override {
    OnScheduler([&] { CallSession::sReinviteRandom = mRandom; });
    OutgoingCallFixture::TearDown();
  }
  int (*mRandom)() = nullptr;

  // A call of the operator connected in dialog "b1"; the records start here.
  int Connected(unsigned mno) {
    ResetCalls();
    const int handle = Ua(mno);
    EXPECT_GT(handle, 0);
    Connect(handle);
    host.Clear();
    ForgetSent();
    platform::logring::Clear();
    return handle;
  }

  // The answer of our last re-INVITE (its To already carries the tag).
  void Answer(int code, const std::string& phrase, const std::string& body = "") {
    Feed(Response(code, phrase, "", "", body));
  }

  int Result(unsigned int trans) {
    auto answer = AnswerOf(trans);
    return answer ? answer->Int("result") : -1;
  }

  std::vector<HostRecord> Reports(int status) {
    std::vector<HostRecord> out;
    for (auto& n : NotificationsOf(10004))
      if (n.Int("status") == status) out.push_back(n);
    return out;
  }

  void SetState(CALL_SESSION_STATE state) {
    OnScheduler([&] { S()->mState = state; });
  }

  // What the 491 retry timer would do when it fires.
  void FireRetry() {
    OnScheduler([&] { S()->HandleRetransmissionTimer(491); });
    Drain();
  }

  int RetryInterval() {
    int interval = -1;
    OnScheduler([&] {
      auto it = S()->mRetransTimers.find(491);
      if (it != S()->mRetransTimers.end()) interval = it->second.second;
    });
    return interval;
  }
};

// Hold and resume by the session's state: sent, postponed or refused; whatever is held is
// answered by the reset.
TEST_F(CallModificationTest, HoldAndResumeBySessionState) {
  enum Outcome { SENT, POSTPONED, REFUSED };
  struct Row {
    CALL_SESSION_STATE state;
    Outcome outcome;
  } rows[] = {
      {CONNECTED, SENT},         {REFRESHING, POSTPONED}, {WAIT_UAC_MODIFY, POSTPONED},
      {WAIT_UAS_MODIFY, POSTPONED}, {TERMINATING, REFUSED}, {WAIT_BYE, REFUSED},
      {TRANSFERRING, REFUSED},   {WAIT_CANCEL, REFUSED},
  };
  for (const Row& row : rows) {
    for (bool hold : {true, false}) {
      SCOPED_TRACE(CallSession::GetStateName(row.state) + (hold ? " hold" : " resume"));
      Connected(12);
      const int poolStart = PoolInUse();
      if (!hold) OnScheduler([&] { S()->GetSessionDialog()->mLocalHold = true; });
      SetState(row.state);
      ImsData* record = hold ? static_cast<ImsData*>(new CallHold(203, 7))
                             : static_cast<ImsData*>(new CallResume(204, 7));
      const unsigned int trans = SendRequest(record);
      const auto invites = SentWith("INVITE ");
      switch (row.outcome) {
        case SENT:
          ASSERT_EQ(invites.size(), 1u);
          EXPECT_NE(invites[0].find(hold ? "a=sendonly" : "a=sendrecv"), std::string::npos);
          EXPECT_EQ(State(), WAIT_UAC_MODIFY);
          EXPECT_FALSE(AnswerOf(trans));
          OnScheduler([&] { EXPECT_EQ(S()->GetSessionDialog()->mLocalHold, hold); });
          break;
        case POSTPONED:
          EXPECT_TRUE(invites.empty());
          EXPECT_EQ(State(), row.state);
          EXPECT_FALSE(AnswerOf(trans));
          OnScheduler([&] { EXPECT_NE(S()->mPendingReq, nullptr); });
          break;
        case REFUSED:
          EXPECT_TRUE(invites.empty());
          EXPECT_EQ(Result(trans), 1);
          break;
      }
      ResetCalls();
      EXPECT_TRUE(AnswerOf(trans));
      EXPECT_EQ(PoolInUse(), poolStart);
    }
  }
}

// The answers to our hold re-INVITE: the host's answer, the hold flag, the report and the state.
TEST_F(CallModificationTest, AnswersToOurHoldReInvite) {
  struct Row {
    int code;
    const char* phrase;
    int result;             // host answer, -1 for none yet
    bool heldAfter;         // the dialog's local-hold flag afterwards
    int reportCode;         // status-14 report code, -1 for none
    CALL_SESSION_STATE state;
    bool bye;
  } rows[] = {
      {200, "OK", 0, true, -1, CONNECTED, false},
      {408, "Request Timeout", 1, false, 408, CONNECTED, false},
      {486, "Busy Here", 1, false, 486, CONNECTED, false},
      {481, "Call Does Not Exist", 1, false, -1, IDLE, true},
      {491, "Request Pending", -1, true, -1, CONNECTED, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    Connected(12);
    const unsigned int trans = SendRequest(new CallHold(203, 7));
    ASSERT_EQ(State(), WAIT_UAC_MODIFY);
    ForgetSent();
    Answer(row.code, row.phrase,
           row.code == 200 ? WithDirection(kAnswerSdp, "recvonly") : std::string());
    EXPECT_EQ(Result(trans), row.result);
    EXPECT_EQ(State(), row.state);
    if (row.state != IDLE)
      OnScheduler([&] { EXPECT_EQ(S()->GetSessionDialog()->mLocalHold, row.heldAfter); });
    const auto reports = Reports(14);
    if (row.reportCode < 0) {
      EXPECT_TRUE(reports.empty());
    } else {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].Int("code"), row.reportCode);
      EXPECT_EQ(reports[0].Text("reasonText"), row.phrase);
    }
    EXPECT_EQ(SentWith("BYE ").size(), row.bye ? 1u : 0u);
    if (row.bye) {
      EXPECT_EQ(Reports(11).size(), 1u);
    }
    if (row.code == 200) {
      EXPECT_EQ(SentWith("ACK ").size(), 1u);
      OnScheduler([&] { EXPECT_TRUE(S()->IsAudioHold()); });
    }
    ResetCalls();
    EXPECT_TRUE(AnswerOf(trans)) << "answered by the reset at the latest";
  }
}

// After 491 the request waits for the retry, whose delay depends on who owns the Call-ID; the
// retry posts the request again, which sends a new re-INVITE and is answered by its 2xx.
TEST_F(CallModificationTest, RetryAfter491) {
  struct Row {
    int incoming;
    int random;
    int delay;
  } rows[] = {
      {0, 0, 2100}, {0, 190, 4000}, {0, 191, 2100}, {1, 0, 500}, {1, 150, 2000}, {1, 151, 500},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.incoming) + " " + std::to_string(row.random));
    Connected(12);
    static int sRandom;
    OnScheduler([&] {
      sRandom = row.random;
      CallSession::sReinviteRandom = [] { return sRandom; };
    });
    OnScheduler([&] { S()->mIsIncomingCall = row.incoming; });
    const unsigned int trans = SendRequest(new CallHold(203, 7));
    Answer(491, "Request Pending");
    EXPECT_EQ(State(), CONNECTED);
    EXPECT_EQ(RetryInterval(), row.delay);
    EXPECT_FALSE(AnswerOf(trans));
    OnScheduler([&] { EXPECT_NE(S()->mModifyReq, nullptr); });
    ForgetSent();
    FireRetry();
    ASSERT_EQ(SentWith("INVITE ").size(), 1u) << "the retry re-INVITE";
    EXPECT_EQ(State(), WAIT_UAC_MODIFY);
    EXPECT_FALSE(AnswerOf(trans));
    Answer(200, "OK", WithDirection(kAnswerSdp, "recvonly"));
    EXPECT_EQ(Result(trans), 0);
    EXPECT_EQ(State(), CONNECTED);
    ResetCalls();
  }
}

// The retry by the state it finds and by the kind of request kept.
TEST_F(CallModificationTest, RetryByStateAndRequest) {
  // Another transaction runs: the request waits for it.
  Connected(12);
  unsigned int trans = SendRequest(new CallHold(203, 7));
  Answer(491, "Request Pending");
  SetState(REFRESHING);
  ForgetSent();
  FireRetry();
  EXPECT_TRUE(SentWith("INVITE ").empty());
  OnScheduler([&] {
    EXPECT_EQ(S()->mModifyReq, nullptr);
    EXPECT_NE(S()->mPendingReq, nullptr);
  });
  EXPECT_FALSE(AnswerOf(trans));
  ResetCalls();
  EXPECT_EQ(Result(trans), 1);

  // The call is ending: the request is refused.
  Connected(12);
  trans = SendRequest(new CallHold(203, 7));
  Answer(491, "Request Pending");
  SetState(TERMINATING);
  FireRetry();
  EXPECT_EQ(Result(trans), 1);
  OnScheduler([&] { EXPECT_EQ(S()->mModifyReq, nullptr); });

  // The peer made the call-type change meanwhile: nothing is sent, the host has its change.
  Connected(12);
  unsigned int typeTrans = 0;
  Request* change = Pooled(new ModifyCallTypeData(216, 7, 1, 2), &typeTrans);
  OnScheduler([&] {
    S()->mModifyReq = change;
    S()->mCallType = IMS_CALL_TYPE_VIDEO;
    S()->mRetransTimers[491] = {-1, 2100};
  });
  ForgetSent();
  FireRetry();
  EXPECT_TRUE(SentWith("INVITE ").empty());
  EXPECT_EQ(Result(typeTrans), 0);
}

// Carriers that do not retry: the request is refused with the 491 report, and the 491 is
// acknowledged in the dialog.
TEST_F(CallModificationTest, CarrierWithoutRetryRefusesAt491) {
  Connected(54);
  const unsigned int trans = SendRequest(new CallHold(203, 7));
  ForgetSent();
  Answer(491, "Request Pending");
  EXPECT_EQ(Result(trans), 1);
  const auto reports = Reports(14);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Int("code"), 491);
  EXPECT_EQ(RetryInterval(), -1);
  EXPECT_EQ(SentWith("ACK ").size(), 1u);
  EXPECT_EQ(State(), CONNECTED);
}

// A re-INVITE of the peer crossing ours is answered 491; an UPDATE without body is no glare.
TEST_F(CallModificationTest, GlareWhileOurReInviteRuns) {
  Connected(12);
  const unsigned int trans = SendRequest(new CallHold(203, 7));
  ForgetSent();
  Feed(PeerRequest("INVITE", "b1", "", kAnswerSdp, "application/sdp"));
  ASSERT_EQ(SentWith("SIP/2.0 491").size(), 1u);
  EXPECT_EQ(State(), WAIT_UAC_MODIFY);
  Feed(PeerRequest("UPDATE", "b1", "", kAnswerSdp, "application/sdp"));
  EXPECT_EQ(SentWith("SIP/2.0 491").size(), 2u);
  Feed(PeerRequest("UPDATE", "b1"));
  EXPECT_EQ(SentWith("SIP/2.0 491").size(), 2u);
  EXPECT_EQ(State(), WAIT_UAC_MODIFY);
  EXPECT_FALSE(AnswerOf(trans));
}

// The host's update by cause and state.
TEST_F(CallModificationTest, UpdateByCauseAndState) {
  struct Row {
    const char* name;
    CALL_SESSION_STATE state;
    int cause;
    const char* reason;
    const char* sent;  // start line prefix of what goes out, "" for nothing
    int result;        // -1: not answered yet
  } rows[] = {
      {"connected, cause 0", CONNECTED, 0, "", "INVITE ", -1},
      {"connected, cause 487", CONNECTED, 487, "gone", "INVITE ", -1},
      {"cause 100", CONNECTED, 100, "", "", 1},
      {"cause 200", CONNECTED, 200, "", "", 1},
      {"reason with a line break", CONNECTED, 487, "a\r\nX-Injected: 1", "", 1},
      {"postponed during a modification", WAIT_UAC_MODIFY, 0, "", "", -1},
      {"other cause during a modification", WAIT_UAC_MODIFY, 487, "", "", 1},
      {"idle", IDLE, 0, "", "", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Connected(12);
    SetState(row.state);
    const unsigned int trans = SendRequest(new CallUpdateData(206, 7, 0, 0, row.cause, row.reason));
    const auto sent = Sent();
    if (std::string(row.sent).empty()) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].rfind(row.sent, 0), 0u);
      if (row.cause != 0) {
        EXPECT_NE(sent[0].find("cause=487"), std::string::npos);
      }
      EXPECT_EQ(State(), WAIT_UAC_MODIFY);
    }
    EXPECT_EQ(Result(trans), row.result);
    ResetCalls();
    EXPECT_TRUE(AnswerOf(trans));
  }
}

// Requests meeting a running modification: an update waits without taking the hold's place
// (whose 2xx answers the hold), a second postponed update is refused, a hold replacing a
// waiting request answers the one it replaces.
TEST_F(CallModificationTest, PostponedRequestsKeepOneOwnerEach) {
  Connected(12);
  const unsigned int hold = SendRequest(new CallHold(203, 7));
  const unsigned int update = SendRequest(new CallUpdateData(206, 7, 0, 0, 0, ""));
  const unsigned int update2 = SendRequest(new CallUpdateData(206, 7, 0, 0, 0, ""));
  EXPECT_EQ(Result(update2), 1);
  EXPECT_FALSE(AnswerOf(update));
  ForgetSent();
  Answer(200, "OK", WithDirection(kAnswerSdp, "recvonly"));
  EXPECT_EQ(Result(hold), 0);
  // Connected again: the waiting update goes out as the next re-INVITE.
  EXPECT_EQ(SentWith("INVITE ").size(), 1u);
  EXPECT_EQ(State(), WAIT_UAC_MODIFY);
  EXPECT_FALSE(AnswerOf(update));
  const unsigned int resume = SendRequest(new CallResume(204, 7));
  const unsigned int resume2 = SendRequest(new CallResume(204, 7));
  EXPECT_EQ(Result(resume), 1) << "replaced by the later resume";
  EXPECT_FALSE(AnswerOf(resume2));
  ResetCalls();
  EXPECT_EQ(Result(update), 1);
  EXPECT_EQ(Result(resume2), 1);
}

// A re-INVITE that cannot be built: refused at once, no report, the state and flags stay.
TEST_F(CallModificationTest, UnsentReInviteRefusesTheRequest) {
  for (int kind : {0, 1, 2}) {
    SCOPED_TRACE(kind);
    const int handle = Connected(12);
    SdpCreator* creator = nullptr;
    OnScheduler([&] {
      creator = Profile(handle)->mSdpCreator;
      Profile(handle)->mSdpCreator = nullptr;
    });
    ImsData* record = kind == 0   ? static_cast<ImsData*>(new CallHold(203, 7))
                      : kind == 1 ? static_cast<ImsData*>(new CallUpdateData(206, 7, 0, 0, 0, ""))
                                  : static_cast<ImsData*>(new ModifyCallTypeData(216, 7, 1, 2));
    const unsigned int trans = SendRequest(record);
    OnScheduler([&] { Profile(handle)->mSdpCreator = creator; });
    EXPECT_EQ(Result(trans), 1);
    EXPECT_TRUE(Reports(14).empty());
    EXPECT_EQ(State(), CONNECTED);
    OnScheduler([&] { EXPECT_FALSE(S()->GetSessionDialog()->mLocalHold); });
    EXPECT_TRUE(Sent().empty());
  }
}

// The call-type change by modify type and by the checks before it.
TEST_F(CallModificationTest, CallTypeChangeByModifyType) {
  struct Row {
    const char* name;
    int oldType;
    int newType;
    int modifyType;
    int callStatus;
    bool sent;
    int result;             // -1: not answered yet
    const char* report;     // the 403 report's text, "" for none
  } rows[] = {
      {"upgrade to video", 1, 2, 5, 8, true, -1, ""},
      {"add text", 1, 14, 8, 8, true, -1, ""},
      {"old type differs", 2, 1, 6, 8, false, 1, "Call switch failed"},
      {"call not active", 1, 2, 5, 11, false, 1, "Call state mismatch"},
      {"unknown modify type", 1, 2, 3, 8, false, 1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Connected(12);
    OnScheduler([&] { S()->mCallStatus = row.callStatus; });
    auto* record = new ModifyCallTypeData(216, 7, row.oldType, row.newType);
    record->mModifyType = row.modifyType;
    const unsigned int trans = SendRequest(record);
    EXPECT_EQ(SentWith("INVITE ").size(), row.sent ? 1u : 0u);
    EXPECT_EQ(Result(trans), row.result);
    const auto reports = Reports(14);
    if (std::string(row.report).empty()) {
      EXPECT_TRUE(reports.empty());
    } else {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].Int("code"), 403);
      EXPECT_EQ(reports[0].Text("reasonText"), row.report);
    }
    if (row.sent) {
      EXPECT_EQ(State(), WAIT_UAC_MODIFY);
      if (row.modifyType == 5)
        OnScheduler([&] { EXPECT_TRUE(S()->GetSessionDialog()->mLocalVideoSend); });
    }
    ResetCalls();
    EXPECT_TRUE(AnswerOf(trans));
  }
}

// Video hold and resume meeting a running transaction: squashed, replaced or refused.
TEST_F(CallModificationTest, VideoRequestsDuringATransaction) {
  struct Row {
    const char* name;
    std::function<ImsData*()> first;
    std::function<ImsData*()> second;
    int firstResult;   // after the second request, -1: still waiting
    int secondResult;
  } rows[] = {
      {"hold then resume squash", [] { return new VideoHold(219, 7); },
       [] { return new VideoResume(220, 7); }, 0, 0},
      {"hold twice keeps the later", [] { return new VideoHold(219, 7); },
       [] { return new VideoHold(219, 7); }, 0, -1},
      {"call hold waiting", [] { return new CallHold(203, 7); },
       [] { return new VideoHold(219, 7); }, -1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Connected(12);
    OnScheduler([&] { S()->mCallType = IMS_CALL_TYPE_VIDEO; });
    SetState(REFRESHING);
    const unsigned int first = SendRequest(row.first());
    const unsigned int second = SendRequest(row.second());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Result(first), row.firstResult);
    EXPECT_EQ(Result(second), row.secondResult);
    ResetCalls();
    EXPECT_TRUE(AnswerOf(first));
    EXPECT_TRUE(AnswerOf(second));
  }
}

// Video quality, camera and the reply to the peer's change outside their states.
TEST_F(CallModificationTest, VideoQualityCameraAndReplies) {
  struct Row {
    const char* name;
    std::function<ImsData*()> record;
    CALL_SESSION_STATE state;
    int result;
    bool invite;
  } rows[] = {
      {"quality down", [] { return new ModifyVideoQualityData(232, 7, 2, 1); }, CONNECTED, -1,
       true},
      {"quality without its modify type", [] { return new ModifyVideoQualityData(232, 7, 1, 2); },
       CONNECTED, 1, false},
      {"camera while idle", [] { return new StartCamera(223, 7, 1); }, IDLE, 0, false},
      {"camera stop", [] { return new StopCamera(226); }, CONNECTED, 0, false},
      {"reply without a peer change", [] { return new ReplyModifyCallType(217, 7, 2, 1, 2); },
       CONNECTED, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Connected(12);
    SetState(row.state);
    const unsigned int trans = SendRequest(row.record());
    EXPECT_EQ(Result(trans), row.result);
    EXPECT_EQ(SentWith("INVITE ").size(), row.invite ? 1u : 0u);
    ResetCalls();
    EXPECT_TRUE(AnswerOf(trans));
  }
}

// INFO: refused while idle, one at a time, the dialog's CSeq advanced before it is built; its
// answer reaches the host once.
TEST_F(CallModificationTest, InfoInTheCall) {
  Connected(12);
  SetState(IDLE);
  auto body = [] { return std::make_unique<AdditionalContents>("application/vnd.3gpp.ussd+xml",
                                                               "<ussd-data/>"); };
  unsigned int trans = SendRequest(new CallSendInfo(229, 0, 7, 12, 0, body()));
  EXPECT_EQ(Result(trans), 1);
  EXPECT_TRUE(Sent().empty());

  Connected(12);
  uint32_t cseq = 0;
  OnScheduler([&] { cseq = S()->GetSessionDialog()->GetLocalCSeq(); });
  trans = SendRequest(new CallSendInfo(229, 0, 7, 12, 0, body()));
  const auto infos = SentWith("INFO ");
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(HeaderOf(infos[0], "CSeq"), std::to_string(cseq + 1) + " INFO");
  const unsigned int second = SendRequest(new CallSendInfo(229, 0, 7, 12, 0, body()));
  EXPECT_EQ(Result(second), 1);
  EXPECT_EQ(SentWith("INFO ").size(), 1u);
  EXPECT_FALSE(AnswerOf(trans));
  ResetCalls();
  EXPECT_TRUE(AnswerOf(trans));
}

// The peer's re-INVITE by what the incoming leg makes of it.
TEST_F(CallModificationTest, PeerReInviteByLegState) {
  // Answered and acknowledged: connected again with the held direction.
  Connected(12);
  Feed(PeerRequest("INVITE", "b1", "", WithDirection(kAnswerSdp, "sendonly"), "application/sdp"));
  EXPECT_EQ(State(), WAIT_UAS_MODIFY);
  const auto ok = SentWith("SIP/2.0 200");
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_NE(ok[0].find("a=recvonly"), std::string::npos);
  Feed(PeerRequest("ACK", "b1"));
  EXPECT_EQ(State(), CONNECTED);
  OnScheduler([&] {
    EXPECT_EQ(S()->mUas, nullptr);
    EXPECT_TRUE(S()->IsAudioHold());
  });

  // The leg waits for the user: the host is asked to confirm the requested type.
  Connected(12);
  OnScheduler([&] {
    S()->mInviteMsg = ParseSip(PeerRequest("INVITE", "b1", "", kAnswerSdp, "application/sdp"));
    S()->CreateUas();
    S()->mUas->mState = UAS_WAIT_USER_CONF;
    S()->mUas->mRequestedCallType = 2;
    S()->mState = WAIT_UAS_MODIFY;
    S()->OnSip_WaitUasModify(S()->mInviteMsg.get());
  });
  Drain();
  EXPECT_EQ(NotificationsOf(10011).size(), 1u);
  EXPECT_EQ(State(), WAIT_UAS_MODIFY);

  // The leg refused it: connected again, the dialog kept.
  OnScheduler([&] {
    S()->mUas->mState = UAS_FAILED;
    S()->OnSip_WaitUasModify(S()->mInviteMsg.get());
    EXPECT_EQ(S()->mUas, nullptr);
    EXPECT_NE(S()->GetSessionDialog(), nullptr);
  });
  EXPECT_EQ(State(), CONNECTED);
}

// A call extended to a conference completes with the conference report of the default frame.
TEST_F(CallModificationTest, ConferenceCompletionReport) {
  Connected(5);
  OnScheduler([&] { S()->mExtendToConf = 1; });
  Feed(PeerRequest("INVITE", "b1", "", kAnswerSdp, "application/sdp"));
  Feed(PeerRequest("ACK", "b1"));
  EXPECT_EQ(State(), CONNECTED);
  const auto reports = Reports(18);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Int("callType"), 5);
  EXPECT_EQ(reports[0].Int("width"), 640);
  EXPECT_EQ(reports[0].Int("height"), 480);
  OnScheduler([&] { EXPECT_EQ(S()->mExtendToConf, 0); });
}

// The local-only video change: done in WAIT_UAC_MODIFY, ignored elsewhere.
TEST_F(CallModificationTest, LocalModification) {
  Connected(12);
  unsigned int trans = 0;
  Request* request = Pooled(new VideoHold(219, 7), &trans);
  OnScheduler([&] {
    S()->mModifyCallTypeReq = request;
    S()->mState = WAIT_UAC_MODIFY;
    S()->OnFakeSip(SDP_DIRECTION_INACTIVE);
  });
  Drain();
  EXPECT_EQ(State(), CONNECTED);
  EXPECT_EQ(Result(trans), 0);
  const auto reports = Reports(14);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Text("reasonText"), "ModifyCall");
  EXPECT_TRUE(Sent().empty());
  host.Clear();
  OnScheduler([&] { S()->OnFakeSip(SDP_DIRECTION_INACTIVE); });
  Drain();
  EXPECT_TRUE(Reports(14).empty());
}

TEST_F(CallModificationTest, RetryAfterAndMmtelChecks) {
  Connected(12);
  OnScheduler([&] {
    for (int code : {404, 413, 480, 486, 500, 503, 600, 603})
      EXPECT_TRUE(S()->IsRetryAfterAllowedResp(code)) << code;
    for (int code : {400, 408, 488, 491, 504})
      EXPECT_FALSE(S()->IsRetryAfterAllowedResp(code)) << code;
  });
  const std::string mmtel = ImsUserProfile::mFeatureTagMap[9];
  ASSERT_FALSE(mmtel.empty());
  struct Row {
    std::string contact;
    bool mmtel;
  } rows[] = {
      {"Contact: <sip:b@127.0.0.1>;+g.3gpp.icsi-ref=\"" + mmtel + "\"\n", true},
      {"Contact: <sip:b@127.0.0.1>;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.other\"\n", false},
      {"Contact: <sip:b@127.0.0.1>\n", false},
  };
  for (const Row& row : rows) {
    auto msg = ParseSip(Response(200, "OK", "", row.contact));
    ASSERT_TRUE(msg);
    OnScheduler([&] { EXPECT_EQ(S()->RemoteMmtelCapa(msg.get()), row.mmtel) << row.contact; });
  }
}


// A re-INVITE the call cannot take is refused and leaves the call as it was: connected, its
// dialog and media kept, no end reported; the peer's ACK of the refusal changes nothing.
TEST_F(CallModificationTest, RefusedReInviteKeepsTheCall) {
  const std::string badOffer =
      "v=0\no=callee 1 3 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
      "m=audio 40002 RTP/AVP 99\na=rtpmap:99 FOO/8000\na=sendrecv\n";
  Connected(12);
  std::string remoteBefore;
  OnScheduler([&] {
    ASSERT_NE(S()->GetSessionDialog(), nullptr);
    ASSERT_NE(S()->GetSessionDialog()->GetRemoteSdp(), nullptr);
    remoteBefore = S()->GetSessionDialog()->GetRemoteSdp()->getBodyData().c_str();
  });
  Feed(PeerRequest("INVITE", "b1", "", badOffer, "application/sdp"));
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("SIP/2.0 488", 0), 0u) << sent[0];
  EXPECT_EQ(State(), CONNECTED);
  Feed(PeerRequest("ACK", "b1"));
  EXPECT_EQ(State(), CONNECTED);
  EXPECT_TRUE(Reports(11).empty());
  OnScheduler([&] {
    EXPECT_EQ(S()->mUas, nullptr);
    ASSERT_NE(S()->GetSessionDialog(), nullptr);
    ASSERT_NE(S()->GetSessionDialog()->GetRemoteSdp(), nullptr);
    EXPECT_EQ(std::string(S()->GetSessionDialog()->GetRemoteSdp()->getBodyData().c_str()),
              remoteBefore);
  });
}

}  // namespace
}  // namespace calltest

namespace calltest {
namespace {

// The 2xx of our re-INVITE by modify type: a call-type change always reports, an update only
// when something changed; a failed video resume leaves the video held without a report.
TEST_F(CallModificationTest, AnswersByModifyType) {
  struct Row {
    const char* name;
    std::function<ImsData*()> record;
    std::function<void(CallSession*)> prepare;
    int code;
    int result;
    int reports;  // status-14 reports
  } rows[] = {
      {"update answered", [] { return new CallUpdateData(206, 7, 0, 0, 0, ""); }, {}, 200, 0, 0},
      {"update refused", [] { return new CallUpdateData(206, 7, 0, 0, 0, ""); }, {}, 488, 1, 0},
      {"call-type change answered", [] { return new ModifyCallTypeData(216, 7, 1, 3); },
       [](CallSession* s) { s->mCallStatus = 8; }, 200, 0, 1},
      {"call-type change refused", [] { return new ModifyCallTypeData(216, 7, 1, 3); },
       [](CallSession* s) { s->mCallStatus = 8; }, 488, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Connected(12);
    if (row.prepare) OnScheduler([&] { row.prepare(S()); });
    const unsigned int trans = SendRequest(row.record());
    ASSERT_EQ(State(), WAIT_UAC_MODIFY);
    Answer(row.code, row.code == 200 ? "OK" : "Not Acceptable Here",
           row.code == 200 ? std::string(kAnswerSdp) : std::string());
    EXPECT_EQ(Result(trans), row.result);
    EXPECT_EQ(Reports(14).size(), static_cast<size_t>(row.reports));
    EXPECT_EQ(State(), CONNECTED);
  }
}

// 709 ends the call as 481 does; operator 54 gives its BYE the Reason "Session Expired".
TEST_F(CallModificationTest, LostDialogEndsTheCallWithTheOperatorsReason) {
  struct Row {
    unsigned mno;
    int code;
    const char* reason;
  } rows[] = {{12, 709, ""}, {54, 481, "SIP;text=\"Session Expired\""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mno);
    Connected(row.mno);
    const unsigned int trans = SendRequest(new CallHold(203, 7));
    ForgetSent();
    Answer(row.code, "Gone");
    EXPECT_EQ(Result(trans), 1);
    const auto byes = SentWith("BYE ");
    ASSERT_EQ(byes.size(), 1u);
    EXPECT_EQ(HeaderOf(byes[0], "Reason"), row.reason);
    EXPECT_EQ(Reports(11).size(), 1u);
    EXPECT_EQ(State(), IDLE);
  }
}

// Operator rules before a call-type change: operator 54 refuses it on a held call; operator 3
// completes it locally while the peer holds the video.
TEST_F(CallModificationTest, CallTypeChangeByOperator) {
  Connected(54);
  // Our last SDP holds the call.
  auto carrier = ParseSip(Response(200, "OK", "", "", WithDirection(kAnswerSdp, "sendonly")));
  ASSERT_TRUE(carrier);
  OnScheduler([&] {
    S()->mCallStatus = 8;
    S()->GetSessionDialog()->SetLocalSdp(S()->GetSdpContents(carrier.get()));
  });
  unsigned int trans = SendRequest(new ModifyCallTypeData(216, 7, 1, 2));
  EXPECT_EQ(Result(trans), 1);
  auto reports = Reports(14);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Text("reasonText"), "Call switch failed");
  EXPECT_TRUE(Sent().empty());

  Connected(3);
  OnScheduler([&] {
    S()->mCallStatus = 8;
    S()->GetSessionDialog()->mRemoteVideoHold = true;
  });
  trans = SendRequest(new ModifyCallTypeData(216, 7, 1, 4));
  ASSERT_TRUE(zeltest::WaitUntil([&] { return State() == CONNECTED; }));
  Drain();
  EXPECT_TRUE(SentWith("INVITE ").empty()) << "completed without a re-INVITE";
  EXPECT_EQ(Result(trans), 0);
  OnScheduler([&] { EXPECT_EQ(S()->GetSessionDialog()->mModifyVideoDir, SDP_DIRECTION_RECVONLY); });
  EXPECT_EQ(Reports(14).size(), 1u);
}


}  // namespace
}  // namespace calltest

namespace calltest {
namespace {

// A USSD session the user released, for operators 104 and 80: a BYE instead of the INFO.
TEST_F(CallModificationTest, ReleasedUssdSendsByeForTheOperatorsThatAskIt) {
  for (unsigned mno : {80u, 104u, 12u}) {
    SCOPED_TRACE(mno);
    Connected(mno);
    auto body = std::make_unique<AdditionalContents>("application/vnd.3gpp.ussd+xml",
                                                     "<ussd-data/>");
    const unsigned int trans = SendRequest(new CallSendInfo(229, 0, 7, 12, 3, std::move(body)));
    const bool bye = mno != 12;
    EXPECT_EQ(SentWith("BYE ").size(), bye ? 1u : 0u);
    EXPECT_EQ(SentWith("INFO ").size(), bye ? 0u : 1u);
    EXPECT_EQ(State(), bye ? TERMINATING : CONNECTED);
    EXPECT_FALSE(AnswerOf(trans));
    ResetCalls();
    EXPECT_TRUE(AnswerOf(trans));
  }
}


}  // namespace
}  // namespace calltest

namespace calltest {
namespace {

// An update before the call is answered goes out as one UPDATE, on the first early dialog.
TEST_F(CallModificationTest, EarlyUpdateUsesTheFirstEarlyDialog) {
  int handle = 0;
  ASSERT_NO_FATAL_FAILURE(Dial(12, handle));
  Feed(Response(183, "Session Progress", "e1", "", kAnswerSdp));
  Feed(Response(183, "Session Progress", "e2", "", kAnswerSdp));
  ASSERT_EQ(State(), WAIT_UAC_SESSION);
  ForgetSent();
  const unsigned int trans = SendRequest(new CallUpdateData(206, 7, 0, 0, 487, "moved"));
  const auto updates = SentWith("UPDATE ");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_NE(HeaderOf(updates[0], "To").find("tag=e1"), std::string::npos) << updates[0];
  EXPECT_EQ(Result(trans), 0);
  EXPECT_EQ(State(), WAIT_UAC_SESSION);
}


}  // namespace
}  // namespace calltest
