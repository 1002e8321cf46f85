// The call manager: its pool of call sessions, allocation in turn, the hand-over of every host
// call request (or its answer when there is nothing to hand it to), the SIM information and the
// counts over the pool. Every row leaves the request pool with its slots back.
#include <gtest/gtest.h>

#include "platform/engines/DromoAudioEngineClient.h"
#include "runtime/ElapsedRealTime.h"
#include "tests/call/CallFixture.h"

namespace calltest {
namespace {

using Factory = std::function<ImsData*()>;

class CallManagerTest : public CallFixture {
 protected:
  void Set(int id, CALL_SESSION_STATE state, int callType = 1, int handle = -1) {
    OnScheduler([=] {
      CallSession* s = Session(id);
      s->mState = state;
      s->mCallType = static_cast<CallType>(callType);
      s->SetProfileHandle(handle);
    });
  }
};

TEST_F(CallManagerTest, PoolHoldsThreeCallSessionsAndTheConferenceSession) {
  for (int id : {7, 8, 9, 20}) {
    ASSERT_NE(Session(id), nullptr) << id;
    EXPECT_EQ(Session(id)->GetSessionId(), id);
  }
  EXPECT_EQ(Session(20), Manager()->GetConfSession());
  for (int id : {-1, 0, 5, 6, 10, 19, 21}) EXPECT_EQ(Session(id), nullptr) << id;
  EXPECT_TRUE(CallManager::isConfCall(20));
  EXPECT_FALSE(CallManager::isConfCall(7));
}

TEST_F(CallManagerTest, AllocationTakesTheNextIdleSessionInTurn) {
  struct Row {
    const char* name;
    std::vector<int> busy;  // sessions made busy before the allocations
    int allocations;
    std::vector<int> expected;  // session ids given out, 0 for none
  } rows[] = {
      // A session handed out stays taken until its call reaches it: requests queued behind
      // one another never share one.
      {"in turn, none twice", {}, 4, {7, 8, 9, 0}},
      {"busy ones passed over", {8}, 3, {7, 9, 0}},
      {"all busy", {7, 8, 9}, 2, {0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    for (int id : row.busy) Set(id, CONNECTED);
    std::vector<int> got;
    OnScheduler([&] {
      for (int i = 0; i < row.allocations; ++i) {
        CallSession* s = Manager()->AllocateCallSession(5, "sip:+100@x");
        got.push_back(s ? s->GetSessionId() : 0);
      }
    });
    EXPECT_EQ(got, row.expected);
  }
  // With all busy the cursor went round once: freeing 8 gives 8 next.
  ResetCalls();
  Set(7, CONNECTED);
  Set(8, CONNECTED);
  Set(9, CONNECTED);
  int next = -1;
  OnScheduler([&] {
    EXPECT_EQ(Manager()->AllocateCallSession(5, "n"), nullptr);
    Session(8)->mState = IDLE;
    CallSession* s = Manager()->AllocateCallSession(5, "n");
    next = s ? s->GetSessionId() : 0;
  });
  EXPECT_EQ(next, 8);
  EXPECT_TRUE(Logged("Failed to allocate CallSession(All CallSession Used)"));
}

TEST_F(CallManagerTest, AllocationAfterSevenTriesEightFirstEvenWhenSevenIsIdleAgain) {
  std::vector<int> got;
  std::string uri;
  OnScheduler([&] {
    CallSession* first = Manager()->AllocateCallSession(3, "sip:first@x");
    got.push_back(first->GetSessionId());
    uri = first->GetSessionUri();
    got.push_back(Manager()->AllocateCallSession(3, "sip:second@x")->GetSessionId());
  });
  EXPECT_EQ(got, (std::vector<int>{7, 8}));
  EXPECT_EQ(uri, "sip:first@x");
  EXPECT_EQ(Session(7)->GetHandle(), 3);
}

TEST_F(CallManagerTest, RequestDoneAnswersWithTheCallRecord) {
  struct Row {
    int code;
    int result;
  } rows[] = {{0, 0}, {-1, 0}, {7, 1}, {1, 1}};
  for (const Row& row : rows) {
    unsigned int trans = 0;
    Request* request = Pooled(new CallHold(RequestId::REQUEST_HOLD_CALL, 8), &trans);
    OnScheduler([&] { Manager()->OnCallRequestDone(request, 4, 8, row.code); });
    auto answer = host.WaitResponse(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, "CallRespData");
    EXPECT_EQ(answer->Int("result"), row.result) << row.code;
    EXPECT_EQ(answer->Int("reason"), row.result) << row.code;
    EXPECT_EQ(answer->Int("session"), 8);
    EXPECT_EQ(answer->Int("handle"), 4);
  }
  OnScheduler([&] { EXPECT_EQ(Manager()->OnCallRequestDone(nullptr, 1, 7, 0), 0); });
}

TEST_F(CallManagerTest, UnknownAndUnservedManagerEventsAreIgnored) {
  for (int event : {104, 105, 107, 108, 999}) {
    platform::logring::Clear();
    bool handled = true;
    OnScheduler([&] {
      EventMessage message(Manager(), Manager()->GetIdentity(), event, nullptr, 0);
      handled = Manager()->HandleEvent(message);
    });
    EXPECT_FALSE(handled) << event;
    EXPECT_TRUE(Logged("Unknown event ignored")) << event;
  }
}

// Each host call request, for a session that exists, one that does not, and without its
// record: the session gets it as its event (and, serving none of them yet, refuses it with a
// call record), or the manager answers fail(id).
TEST_F(CallManagerTest, EveryHostCallRequestIsHandedOverOrAnsweredOnce) {
  struct Row {
    const char* name;
    Factory record;
    std::function<void()> prepare;  // on the scheduler thread; may be empty
    const char* type;               // type of the one answer
    int answerId;                   // session of the call record, or value of the general one
    int event;                      // session event posted, 0 for none
    int arg;
  };
  auto conf = [](int id, std::vector<int> sessions) {
    auto* r = new ConfCallSetupData(id);
    r->mSessionIds = std::move(sessions);
    return r;
  };
  auto video = [this] { Session(8)->mCallType = IMS_CALL_TYPE_VIDEO; };
  auto uasModify = [this] { Session(8)->mState = WAIT_UAS_MODIFY; };
  const std::vector<Row> rows = {
      {"end", [] { return new CallEndData(202, 8); }, {}, "CallRespData", 8, 1100, 0},
      {"end unknown", [] { return new CallEndData(202, 3); }, {}, "GeneralRespData", 3, 0, 0},
      {"hold", [] { return new CallHold(203, 9); }, {}, "CallRespData", 9, 1008, 0},
      {"hold unknown", [] { return new CallHold(203, 3); }, {}, "GeneralRespData", 3, 0, 0},
      {"resume", [] { return new CallResume(204, 8); }, {}, "CallRespData", 8, 1009, 0},
      {"accept", [] { return new CallAcceptData(205, 8, 1); }, {}, "CallRespData", 8, 1006, 0},
      {"update",
       [] { return new CallUpdateData(206, 8, 1, 0, 0, "x"); },
       {},
       "CallRespData",
       8,
       1102,
       0},
      // The in-call media requests are answered by the session itself, naming its user agent
      // (none here: -1).
      {"dtmf", [] { return new CallSendDtmf(207, 8, 5); }, {}, "GeneralRespData", -1, 1015, 0},
      {"dtmf unknown", [] { return new CallSendDtmf(207, 4, 5); }, {}, "GeneralRespData", 4, 0, 0},
      {"conference", [&] { return conf(209, {}); }, {}, "CallRespData", 20, 7000, 0},
      {"accept transfer",
       [] { return new CallTransferSessionData(213, 8); },
       {},
       "CallRespData",
       8,
       1301,
       0},
      {"reject",
       [] { return new CallRejectData(214, 8, 486, "Busy Here"); },
       {},
       "CallRespData",
       8,
       1014,
       0},
      {"update conference",
       [] { return new ConfCallUpdateSession(215, 8, 1, 0, "sip:p@x"); },
       {},
       "CallRespData",
       8,
       7001,
       0},
      {"modify call type",
       [] { return new ModifyCallTypeData(216, 8, 1, 2); },
       {},
       "CallRespData",
       8,
       1016,
       0},
      {"reply modify", [] { return new ReplyModifyCallType(217, 8, 2, 1, 2); }, uasModify,
       "CallRespData", 8, 1017, 0},
      {"reply modify wrong state",
       [] { return new ReplyModifyCallType(217, 8, 2, 1, 2); },
       {},
       "GeneralRespData",
       8,
       0,
       0},
      {"progress", [] { return new CallSessionId(218, 8); }, {}, "CallRespData", 8, 1004, 0},
      {"video hold", [] { return new VideoHold(219, 8); }, video, "CallRespData", 8, 1010, 0},
      {"video hold on voice", [] { return new VideoHold(219, 8); }, {}, "GeneralRespData", 8, 0, 0},
      {"video resume", [] { return new VideoResume(220, 8); }, {}, "CallRespData", 8, 1011, 0},
      {"reject modify", [] { return new RejectModifyCallType(221, 8, 1); }, uasModify,
       "CallRespData", 8, 1104, 0},
      {"reject modify wrong state",
       [] { return new RejectModifyCallType(221, 8, 1); },
       {},
       "GeneralRespData",
       8,
       0,
       0},
      {"extend",
       [&] {
         return conf(222, {8, 9});
       },
       {},
       "CallRespData",
       8,
       1106,
       0},
      {"extend unknown", [&] { return conf(222, {4}); }, {}, "GeneralRespData", 4, 0, 0},
      {"extend nothing listed", [&] { return conf(222, {}); }, {}, "GeneralRespData", 20, 0, 0},
      {"start camera without session",
       [] { return new StartCamera(223, -1, 1); },
       {},
       "CallRespData",
       7,
       1018,
       0},
      {"stop camera", [] { return new StopCamera(226); }, {}, "CallRespData", 7, 1019, 0},
      {"cancel transfer",
       [] { return new CallTransferSessionData(227, 9); },
       {},
       "CallRespData",
       9,
       1304,
       0},
      {"cancel transfer unknown",
       [] { return new CallTransferSessionData(227, 1); },
       {},
       "GeneralRespData",
       1,
       0,
       0},
      {"info",
       [] { return new CallSendInfo(229, 0, 8, 12, 0, nullptr); },
       {},
       "CallRespData",
       8,
       1107,
       0},
      {"video quality",
       [] { return new ModifyVideoQualityData(232, 8, 2, 1); },
       {},
       "CallRespData",
       8,
       1020,
       0},
      {"text", [] { return new CallSendText(233, 8, "hi"); }, {}, "GeneralRespData", -1, 1108, 0},
      {"text unknown",
       [] { return new CallSendText(233, 2, "hi"); },
       {},
       "GeneralRespData",
       2,
       0,
       0},
      {"video early media",
       [] { return new CallStartVideoEarlymedia(234, 1, 8); },
       {},
       "GeneralRespData",
       -1,
       1109,
       0},
      {"pcm",
       [] { return new CallUpdateLoretPcm(235, 8, 1, 1, "/data/x.pcm"); },
       {},
       "GeneralRespData",
       -1,
       1110,
       0},
      {"pcm unknown",
       [] { return new CallUpdateLoretPcm(235, 30, 1, 1, "/x"); },
       {},
       "GeneralRespData",
       30,
       0,
       0},
      {"transfer blind",
       [] { return new CallTransferData(212, 8, "sip:+1555@x.net"); },
       {},
       "CallRespData",
       8,
       1300,
       0},
      {"transfer target not a URI",
       [] { return new CallTransferData(212, 8, "<sip:"); },
       {},
       "GeneralRespData",
       8,
       0,
       0},
      {"transfer unknown",
       [] { return new CallTransferData(212, 5, "sip:1@x"); },
       {},
       "GeneralRespData",
       5,
       0,
       0},
      // The publication session refuses a record it cannot publish, naming the handle.
      {"publish dialog",
       [] { return new PublishDialogData(228, 3, nullptr); },
       {},
       "GeneralRespData",
       3,
       0,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    if (row.prepare) OnScheduler(row.prepare);
    platform::logring::Clear();
    ImsData* record = row.record();
    const int reqId = record->GetId();
    auto answer = Ask(record);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, row.type);
    EXPECT_EQ(answer->id, reqId);
    // The camera requests are answered success at once, whatever the camera does.
    const bool camera = reqId == RequestId::REQUEST_START_CAMERA ||
                        reqId == RequestId::REQUEST_STOP_CAMERA;
    EXPECT_EQ(answer->Int("result"), camera ? 0 : 1);
    const char* field = std::string(row.type) == "CallRespData" ? "session" : "value";
    EXPECT_EQ(answer->Int(field), row.answerId);
    if (row.event) {
      // Refused by a session that does not serve the event, or answered by its handler, which
      // the dispatcher's entry trace shows.
      EXPECT_TRUE(Logged("event " + std::to_string(row.event) + " arg " + std::to_string(row.arg) +
                         " request " + std::to_string(reqId)) ||
                  Logged(":(" + std::to_string(row.answerId) + ") IDLE " +
                         std::to_string(row.event)) ||
                  Logged(":(" + std::to_string(row.answerId) + ") WAIT_UAS_MODIFY " +
                         std::to_string(row.event)) ||
                  (row.answerId == -1 && Logged(":(8) IDLE " + std::to_string(row.event))));
    }
    EXPECT_EQ(PoolInUse(), 0);
  }
}

TEST_F(CallManagerTest, RequestsWithoutTheirRecordAreAnsweredOnce) {
  const int ids[] = {201, 202, 203, 204, 205, 206, 207, 209, 212, 213, 214, 215, 216, 217, 218,
                     219, 220, 221, 222, 223, 224, 226, 227, 228, 229, 232, 233, 234, 235};
  for (int id : ids) {
    SCOPED_TRACE(id);
    auto answer = Ask(new ImsData(id));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->id, id);
    EXPECT_EQ(answer->Int("result"), 1);
    EXPECT_EQ(PoolInUse(), 0);
  }
}

TEST_F(CallManagerTest, ConsultativeTransferToTheConnectedCallOfTheLocalNumber) {
  struct Row {
    const char* target;
    int event;
    int arg;
  } rows[] = {
      {"sip:5551234;phone-context=ims.net@x.net;user=phone", 1303, 9},  // cut at ";"
      {"sip:+15550000@x.net", 1303, 9},                                 // looked up unchanged
      {"sip:7777@x.net", 1300, 0},                                      // no such call
      {"sip:@x.net", 1300, 0},                                          // empty number: none
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    ResetCalls();
    OnScheduler([this] {
      Session(9)->mState = CONNECTED;
      Session(9)->SetSessionUri("tel:5551234 +15550000");
    });
    platform::logring::Clear();
    auto answer = Ask(new CallTransferData(212, 8, row.target));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("session"), 8);
    EXPECT_TRUE(Logged("event " + std::to_string(row.event) + " arg " + std::to_string(row.arg)));
  }
}

TEST_F(CallManagerTest, MakeCallRefusedInsideTheRetryAfterPeriodExceptForTwoOperatorsAndEmergency) {
  struct Row {
    unsigned mno;
    int callType;
    bool blocked;
    const char* type;
  } rows[] = {{12, 1, true, "CallRespData"},  {61, 1, false, "CallRespData"},
              {33, 1, false, "CallRespData"}, {12, 7, false, "CallRespData"},
              {12, 8, false, "CallRespData"}, {12, 18, false, "CallRespData"},
              {12, 19, false, "CallRespData"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mno) + " type " + std::to_string(row.callType));
    ResetCalls();
    const int handle = CreateUa(row.mno);
    ASSERT_GT(handle, 0);
    OnScheduler([&] { Profile(handle)->mRetryAfterUntil = ElapsedRealTime() + 600000; });
    platform::logring::Clear();
    auto* setup = new CallSetupData(201, handle, "sip:+1555@x", "", "", "", "", row.callType, 0, 0,
                                    0, nullptr, "", "", {}, "", "", false);
    auto answer = Ask(setup);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, row.type);
    EXPECT_EQ(answer->Int("result"), 1);
    // A refused call stays with the manager: no session took it.
    EXPECT_EQ(answer->Int("session"), row.blocked ? -1 : 7);
    EXPECT_EQ(Logged("blocking calls!"), row.blocked);
    // The session that took the request refuses it: with no P-CSCF there is no INVITE.
    EXPECT_EQ(Logged("DoMakeCall(): :(7)"), !row.blocked);
    EXPECT_TRUE(Session(7)->isSessionIdle());
    OnScheduler([&] { Profile(handle)->mRetryAfterUntil = 0; });
  }
}

TEST_F(CallManagerTest, MakeCallAndPullWithoutAnIdleSession) {
  for (int id : {7, 8, 9}) Set(id, CONNECTED);
  auto answer = Ask(new CallSetupData(201, 1, "sip:+1@x", "", "", "", "", 1, 0, 0, 0, nullptr, "",
                                      "", {}, "", "", false));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, "CallRespData");
  EXPECT_EQ(answer->Int("session"), -1);
  EXPECT_EQ(answer->Int("result"), 1);
  answer = Ask(new CallPullingRequest(224, 1, "sip:pull@x", 1, 4, 0, false));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, "GeneralRespData");
  EXPECT_EQ(answer->Int("value"), 0);
  // Handed over once a session is free.
  ResetCalls();
  platform::logring::Clear();
  answer = Ask(new CallPullingRequest(224, 1, "sip:pull@x", 1, 4, 0, false));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, "CallRespData");
  EXPECT_TRUE(Logged("event 1302"));
}

// Four calls the host places at once reach the manager before any session has run: each of
// the first three gets a session of its own and the fourth none.
TEST_F(CallManagerTest, CallsQueuedTogetherNeverShareASession) {
  ResetCalls();
  const int handle = CreateUa(0);
  ASSERT_GT(handle, 0);
  unsigned int trans[4];
  OnScheduler([&] {
    for (int i = 0; i < 4; ++i) {
      trans[i] = ++mTrans;
      host.Send(trans[i], new CallSetupData(201, handle, "sip:+" + std::to_string(i) + "@x", "",
                                            "", "", "", 1, 0, 0, 0, nullptr, "", "", {}, "", "",
                                            false));
    }
  });
  std::vector<int> sessions;
  for (unsigned int t : trans) {
    auto answer = host.WaitResponse(t);
    ASSERT_TRUE(answer);
    EXPECT_EQ(host.ResponseCount(t), 1u);
    sessions.push_back(answer->Int("session"));
  }
  EXPECT_EQ(sessions, (std::vector<int>{7, 8, 9, -1}));
}

// A session handed out stays taken when what reaches it first is a late answer to the last
// call's BYE: only its own call (or a new INVITE) frees it.
TEST_F(CallManagerTest, LateAnswerOfTheLastCallDoesNotFreeAHandedOutSession) {
  ResetCalls();
  std::vector<int> given;
  OnScheduler([&] {
    for (int i = 0; i < 3; ++i) {
      CallSession* s = Manager()->AllocateCallSession(-1, "");
      given.push_back(s ? s->GetSessionId() : -1);
    }
    auto answer = ParseSip(
        "SIP/2.0 200 OK\r\n"
        "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-late\r\n"
        "From: <sip:a@x>;tag=1\r\nTo: <sip:b@x>;tag=2\r\nCall-ID: late-bye\r\n"
        "CSeq: 2 BYE\r\nContent-Length: 0\r\n\r\n");
    std::unique_ptr<EventMessage> event(CreateEventMessageUptr(
        Session(7), CallSession::EVENT_SIP,
        std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(answer))));
    Session(7)->HandleEvent(*event);
    CallSession* next = Manager()->AllocateCallSession(-1, "");
    given.push_back(next ? next->GetSessionId() : -1);
    for (int id : {7, 8, 9}) Session(id)->SetHandedOut(false);
  });
  EXPECT_EQ(given, (std::vector<int>{7, 8, 9, -1}));
}

TEST_F(CallManagerTest, SimInformationAnsweredAndRetriedOnFailure) {
  auto* client = GetDromoAudioEngineClient();
  ASSERT_NE(client, nullptr);
  client->ResetScripts();
  auto answer = Ask(new UpdateSimInfoData(111, 1));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("result"), 0);
  EXPECT_EQ(client->Last("KVO_SimInfo").Int(0), 1);

  // The engine refuses its handler: failure now, a retry pending.
  client->Script("KVO_SetVoLTESimInfoEventHandler", {-1});
  answer = Ask(new UpdateSimInfoData(111, 2));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("result"), 1);
  EXPECT_EQ(answer->Int("reason"), 4);
  bool pending = false;
  OnScheduler([&] {
    pending = hasDelayedEventMessages(Manager(), CallManager::EVENT_RETRY_SIM_INFO) != 0;
  });
  EXPECT_TRUE(pending);
  // A new request while the retry is pending sends at once and drops the retry.
  client->ClearCalls();
  answer = Ask(new UpdateSimInfoData(111, 3));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("result"), 0);
  EXPECT_EQ(client->Last("KVO_SimInfo").Int(0), 3);
  OnScheduler([&] {
    pending = hasDelayedEventMessages(Manager(), CallManager::EVENT_RETRY_SIM_INFO) != 0;
  });
  EXPECT_FALSE(pending);
  EXPECT_TRUE(Logged("Retry in progress phoneId=3"));
}

TEST_F(CallManagerTest, SimInformationFailuresRetryThreeTimesThenTellTheHost) {
  OnScheduler([&] {
    for (int i = 0; i < 4; ++i) Manager()->OnVoLTESimInfoEvent(-1);
    RemoveEventMessage(Manager(), CallManager::EVENT_RETRY_SIM_INFO);
  });
  auto note = host.WaitNotify(10026);
  ASSERT_TRUE(note);
  EXPECT_EQ(NotificationsOf(10026).size(), 1u);
  // The count starts again.
  host.Clear();
  OnScheduler([&] {
    Manager()->OnVoLTESimInfoEvent(-1);
    Manager()->OnVoLTESimInfoEvent(0);
    RemoveEventMessage(Manager(), CallManager::EVENT_RETRY_SIM_INFO);
  });
  Drain();
  EXPECT_TRUE(NotificationsOf(10026).empty());
}

TEST_F(CallManagerTest, CountsOverThePool) {
  const int a = 11;
  const int b = 12;
  Set(7, CONNECTED, 1, a);
  Set(9, CONNECTED, 1, b);
  Set(8, WAIT_UAC_SESSION, 1, a);
  OnScheduler([&] {
    EXPECT_EQ(Manager()->GetActiveCallCount(-1), 3);
    EXPECT_EQ(Manager()->GetActiveCallCount(a), 2);
    EXPECT_EQ(Manager()->GetActiveCallCount(99), 0);
    EXPECT_TRUE(Manager()->isNormalCallOngoing(b));
    EXPECT_FALSE(Manager()->isNormalCallOngoing(99));
    EXPECT_EQ(Manager()->GetActiveSessionId(), 9);
    EXPECT_EQ(Manager()->GetActiveSessionIdExceptConf(), 7);
    Session(8)->mCallStatus = 4;
    EXPECT_EQ(Manager()->GetCallCountByStatus(4), 1);
    // Without a profile no call is an emergency call.
    Session(7)->mCallType = IMS_CALL_TYPE_E911_VOICE;
    EXPECT_FALSE(Manager()->isEmergencyCallOngoing());
    // The conference session counts whatever its handle, and wins the active id.
    Session(20)->mState = CONNECTED;
    EXPECT_EQ(Manager()->GetActiveCallCount(99), 1);
    EXPECT_EQ(Manager()->GetActiveSessionId(), 20);
    EXPECT_EQ(Manager()->GetSessionIdByNumber(""), -1);
  });
}

TEST_F(CallManagerTest, EmergencyCallsByProfileOrByCallTypeOverWifi) {
  const int handle = CreateUa(12);
  ASSERT_GT(handle, 0);
  struct Row {
    bool emergencyProfile;
    int callType;
    std::string pani;
    CALL_SESSION_STATE state;
    bool any;
    bool ofHandle;
  } rows[] = {
      {true, 1, "3GPP-E-UTRAN-FDD", CONNECTED, true, true},
      {true, 1, "3GPP-E-UTRAN-FDD", TERMINATING, false, true},
      {false, 7, "IEEE-802.11;x", WAIT_UAC_SESSION, true, true},
      {false, 7, "3GPP-E-UTRAN-FDD", CONNECTED, false, false},
      {false, 1, "IEEE-802.11;x", CONNECTED, false, false},
  };
  for (const Row& row : rows) {
    ResetCalls();
    OnScheduler([&] {
      ImsUserProfile* p = Profile(handle);
      p->mIsEmergency = row.emergencyProfile;
      p->mCurPani = row.pani;
      CallSession* s = Session(8);
      s->SetProfileHandle(handle);
      s->mState = row.state;
      s->mCallType = static_cast<CallType>(row.callType);
      EXPECT_EQ(Manager()->isEmergencyCallOngoing(), row.any) << row.callType << row.pani;
      EXPECT_EQ(Manager()->isEmergencyCallOngoing(handle), row.ofHandle)
          << row.callType << row.pani;
    });
  }
  OnScheduler([&] {
    Profile(handle)->mIsEmergency = false;
    Profile(handle)->mCurPani = "";
  });
}


TEST_F(CallManagerTest, EmergencyCallsAskForEmergencyReRegistration) {
  const int handle = CreateUa(12);
  ASSERT_GT(handle, 0);
  struct Row {
    int callType;
    bool asked;
  } rows[] = {{1, false}, {2, false}, {7, true}, {8, true}, {18, true}, {19, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.callType);
    ResetCalls();
    platform::logring::Clear();
    auto answer = Ask(new CallSetupData(201, handle, "sip:911@x", "", "", "", "", row.callType, 0,
                                        0, 0, nullptr, "", "", {}, "", "", false));
    ASSERT_TRUE(answer);
    EXPECT_EQ(Logged("TryEmergencyReRegistration for handle: " + std::to_string(handle)),
              row.asked);
  }
}
}  // namespace
}  // namespace calltest
