// The messaging manager: its allocations by service and feature, the host requests it hands
// on or answers itself (each answered once, the pool back after it), the incoming INVITE
// walk and MESSAGE kinds, and the revoke MESSAGE settled by its final response.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>

#include "FtFixture.h"
#include "messaging/IMSession.h"
#include "messaging/SlmIMSession.h"
#include "platform/clock.h"
#include "messaging/SlmIMSessionStates.h"
#include "msrp/MsrpIncomingResponse.h"
#include "msrp/MsrpIncomingSendRequest.h"
#include "msrp/MsrpSession.h"
#include "msgcreator/IMMsgCreator.h"
#include "runtime/GeneralRespData.h"
#include "runtime/RequestId.h"
#include "runtime/StringUtil.h"
#include "runtime/records/MessagingRecords.h"
#include "runtime/records/PresenceRecords.h"
#include "rutil/Data.h"
#include "platform/android/log.h"
#include "platform/paths.h"
#include "tests/msgcreator/SipLint.h"
#include "tests/msrp/MsrpSessionSupport.h"
#include "tests/msrp/MsrpTestSupport.h"
#include "tests/msrp/MsrpTshark.h"
#include "tests/support/TempDir.h"
#include "ua/GlobalConfig.h"
#include "ua/OutOfTransManager.h"
#include "ua/SslContext.h"

using fttest::FtFixture;
using fttest::OnScheduler;
using zelhost::HarnessHost;
using zelhost::HostRecord;

namespace {

// Puts a carriage return before each bare line feed and leaves existing pairs alone, so running it
// twice changes nothing. Message and Invite rely on that: they convert a body before counting its
// length, and Receive converts the whole text again without making the count wrong.
std::string Crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
    out += c;
  }
  return out;
}

// Percent-encoded, as they stand inside the quoted icsi-ref value of an Accept-Contact header,
// where %3A is a colon.
const std::string kSessionIcsi = "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.session";
const std::string kFtIcsi = "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.filetransfer";
const std::string kLargeIcsi = "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.largemsg";
const std::string kPagerIcsi = "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.msg";
const std::string kDeferredIcsi = "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.deferred";
const std::string kComposerIcsi = "urn%3Aurn-7%3A3gpp-service.ims.icsi.gsma.callcomposer";

// Adds a second user agent, with chat and standalone messaging, to the one of the file-transfer
// fixture. Its handle is static, so the agent is created by the first test that runs and shared by
// the later ones. A test that changes a field of its profile must put the value back.
class ImManagerTest : public FtFixture {
 protected:
  void SetUp() override {
    FtFixture::SetUp();
    AddImCopiers();
    // A negative handle means that no agent exists yet. If creating it fails the value stays
    // negative, this test stops at the assertion below, and the next one tries again.
    if (sImHandle < 0) sImHandle = CreateImUa();
    ASSERT_GE(sImHandle, 0);
    // Tests narrow this list to provoke refusals, so the full set is written again before each of
    // them.
    SetFeatures({10, 11, 12, 19, 21});
    // The drain has to come before the clearing. Whatever the set-up still has under way must land
    // first, or it would be counted as traffic of the test itself.
    ASSERT_TRUE(fttest::Drain());
    host.Clear();
    platform::logring::Clear();
    ForgetSent();
  }

  // Ends what the test left open and then insists that both session tables become empty, which
  // turns a leaked session of any test into a failure of that test.
  void TearDown() override {
    // Every session this test made goes away with the deregistration of its user agent.
    OnScheduler([&] {
      // Both handles, since some tests make sessions on the user agent of the file-transfer
      // fixture too.
      for (int handle : {sImHandle, sHandle})
        SendEventMessage(CreateEventMessage(Manager(), IMManager::EVENT_DEREGISTERED,
                                            new PrimitiveData<int>(handle), 0, true));
    });
    // Sessions leave on their own events after the deregistration, so the counts are polled
    // instead of read once. They are read on the scheduler, like the other looks into the manager
    // here.
    EXPECT_TRUE(zeltest::WaitUntil(
        [&] {
          size_t n = 0;
          OnScheduler([&] { n = Manager()->GetIMSessionCount() + Manager()->GetFTSessionCount(); });
          return n == 0;
        },
        std::chrono::milliseconds(3000)))
        << "a session was never released";
    FtFixture::TearDown();
  }

  // Registers the user agent through the host interface, as a real host would, and returns its
  // handle. No answer, or an answer with a non-zero result, gives -1, which SetUp takes as a
  // failure.
  int CreateImUa() {
    zeltest::UaFields fields;
    fields.selfPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    fields.impu = "sip:im-user@ims.example.net";
    fields.impi = "im-user@ims.example.net";
    fields.profileId = 301;
    fields.services = {"im", "ft", "slm"};
    fields.featureIds = {10, 11, 12, 19, 21};
    host.Send(++mTrans, zeltest::MakeRecord(fields).release());
    auto answer = host.WaitResponse(mTrans);
    if (!answer || answer->Int("result") != 0) return -1;
    const int handle = answer->Int("value");
    OnScheduler([&] {
      ImsUserProfile* profile = Root()->GetUserAgentManager()->GetUserProfile(handle);
      if (!profile) return;
      // A P-CSCF of its own: requests from it are this profile's, not the other user agent's.
      profile->mPcscfAddrList = {"127.0.0.2"};
      profile->mLocalIpAddr = "127.0.0.1";
      profile->mPrefId = profile->mImpu;
      profile->mUseDedicatedBearer = false;
    });
    return handle;
  }

  // Replaces the whole list instead of adding to it: after SetFeatures({10}) the profile has
  // feature 10 and nothing else.
  void SetFeatures(const std::vector<unsigned>& features) {
    OnScheduler([&] { Profile()->mFeatureList = features; });
  }
  ImsUserProfile* Profile() { return Root()->GetUserAgentManager()->GetUserProfile(sImHandle); }

  // Sends a host request through the root and waits for its one answer.
  std::optional<HostRecord> Ask(ImsData* record) {
    // Waits for the answer, drains the scheduler and counts only then, so that a second answer
    // still in a queue would be noticed. The result is empty when no answer came, and callers must
    // check it before reading a field.
    const unsigned int trans = ++mTrans;
    host.Send(trans, record);
    auto answer = host.WaitResponse(trans);
    fttest::Drain();
    EXPECT_EQ(host.ResponseCount(trans), 1u) << "answered once";
    return answer;
  }

  // Hands a request to the manager as the router does: from the profile's P-CSCF.
  void Receive(const std::string& text) {
    // Gives the text to the manager and returns after the scheduler has drained, so a test can
    // look at Sent() or at the notifications straight away.
    const std::string wire = Crlf(text);
    auto* msg = resip::SipMessage::make(resip::Data(wire.data(), wire.size()), true);
    ASSERT_NE(msg, nullptr) << text;
    resip::Tuple source("127.0.0.1", 5060, resip::UDP);
    OnScheduler([&] {
      ImsUserProfile* p = Profile();
      source = resip::Tuple(p->mPcscfAddrList.front().c_str(), static_cast<int>(p->mSServerPort),
                            resip::UDP);
    });
    msg->setSource(source);
    OnScheduler([&] {
      // The event takes ownership of the parsed message, so it must not be touched after this
      // call; that is why its source is set before.
      SendEventMessage(CreateEventMessageUptr(
          Manager(), TransactionUserHandler::EVENT_SIP_MESSAGE,
          std::make_unique<UniquePtrData<resip::SipMessage>>(std::unique_ptr<resip::SipMessage>(msg))));
    });
    fttest::Drain();
  }


  static inline int sImHandle = -1;
};

// ---- allocations ----

TEST_F(ImManagerTest, AllocationFollowsTheProfilesFeatures) {
  // Each kind goes through its own allocation call, with a feature list that allows or lacks it. A
  // refusal must give null and leave a log line saying what the user agent lacks.
  enum Kind { CHAT, SLM, FT };
  struct Case {
    const char* name;
    Kind kind;
    std::vector<unsigned> features;
    bool made;
    const char* lacks;  // what the log says the user agent lacks, when refused
  } cases[] = {
      {"chat on the CPM session", CHAT, {11}, true, ""},
      {"chat on the chat IARI alone", CHAT, {19}, true, ""},
      {"chat without either", CHAT, {10, 12, 21, 30}, false,
       "neither feature 11 (CPM session) nor 19 (chat)"},
      {"standalone on standalone messaging", SLM, {10}, true, ""},
      {"standalone without it", SLM, {11, 19}, false, "no feature 10 (standalone messaging)"},
      {"file transfer on the CPM service", FT, {12}, true, ""},
      {"file transfer on the FT IARI", FT, {21}, true, ""},
      {"file transfer on location push alone", FT, {30}, true, ""},
      {"file transfer without any", FT, {10, 11, 19}, false, "none of features 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFeatures(c.features);
    platform::logring::Clear();
    // -1 is no handle of a session, so a refused row cannot pass by finding a session left from an
    // earlier row.
    int id = -1;
    bool found = false;
    OnScheduler([&] {
      if (c.kind == FT) {
        FTSession* s = Manager()->AllocateFTSession(sImHandle, "k");
        if (s) id = s->GetSessionHandle();
        // Made means more than a non-null pointer: looking the handle up in the manager's table
        // must give the same object.
        found = s && Manager()->FindFTSession(id) == s;
      } else {
        // The cast gives both arms of the conditional a common pointer type; two unrelated derived
        // pointers would not compile here.
        BaseIMSession* s = c.kind == CHAT
                               ? static_cast<BaseIMSession*>(Manager()->AllocateIMSession(sImHandle, "k", ""))
                               : Manager()->AllocateSlmSession(sImHandle, "k");
        if (s) id = s->GetSessionHandle();
        found = s && Manager()->FindIMSession(id) == s;
        // A standalone session is not a chat's table entry under another name.
        if (s) { EXPECT_EQ(Manager()->FindFTSession(id), nullptr); }
      }
    });
    EXPECT_EQ(found, c.made);
    if (!c.made) {
      // The specified line, then what the profile lacks and how a registration gives it.
      if (c.kind != FT) {
        // This general line is expected although the profile does exist; the line checked next
        // names what is missing from it. File transfer is exempt from the general one.
        EXPECT_TRUE(platform::logring::Contains(": profile not found!"));
      }
      EXPECT_TRUE(platform::logring::Contains("user agent " + std::to_string(sImHandle) +
                                              " has " + c.lacks));
    }
  }
  // No profile: nothing, and the log says there is no such user agent.
  platform::logring::Clear();
  // No user agent of this test has handle 9999. Each of the three calls has to return null for it
  // instead of making a session without a profile.
  OnScheduler([&] {
    EXPECT_EQ(Manager()->AllocateIMSession(9999, "", ""), nullptr);
    EXPECT_EQ(Manager()->AllocateSlmSession(9999, ""), nullptr);
    EXPECT_EQ(Manager()->AllocateFTSession(9999, ""), nullptr);
  });
  EXPECT_TRUE(platform::logring::Contains("AllocateSlmSession(): no user agent 9999"));
  EXPECT_TRUE(platform::logring::Contains("AllocateIMSession(): no user agent 9999"));
}

// Three things are followed through one deregistration: a chat of that handle goes, a
// file-transfer session of another handle stays, and a revoke waiting for its response is dropped.
TEST_F(ImManagerTest, DeregistrationReachesOnlyTheSessionsOfItsHandleAndEmptiesRevokes) {
  FTSession* other = NewSession("other-handle");  // the file-transfer fixture's user agent
  ASSERT_NE(other, nullptr);
  int chat = -1;
  OnScheduler([&] {
    IMSession* s = Manager()->AllocateIMSession(sImHandle, "k", "");
    ASSERT_NE(s, nullptr);
    // Only the id is kept, because the session is deleted during the test and a pointer to it
    // would dangle by the time of the checks.
    chat = s->GetSessionHandle();
  });
  // A revoke waiting for its answer.
  auto* revoke = new RequestSendMsgRevokeRequest(RequestId::REQUEST_SEND_MSG_REVOKE_REQUEST, sImHandle);
  revoke->mRemoteUri = "sip:peer@ims.example.net";
  revoke->mMessageId = "m-dereg";
  auto answer = Ask(revoke);
  ASSERT_TRUE(answer);
  size_t revokes = 0;
  OnScheduler([&] { revokes = Manager()->GetRevokeCount(); });
  EXPECT_EQ(revokes, 1u);

  OnScheduler([&] {
    SendEventMessage(CreateEventMessage(Manager(), IMManager::EVENT_DEREGISTERED,
                                        new PrimitiveData<int>(sImHandle), 0, true));
  });
  // The chat leaves its table some time after the event, so the lookup is repeated until it gives
  // null.
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] {
        bool gone = false;
        OnScheduler([&] { gone = Manager()->FindIMSession(chat) == nullptr; });
        return gone;
      },
      std::chrono::milliseconds(10000)));
  EXPECT_TRUE(Alive(other)) << "a session of another handle stays";
  OnScheduler([&] { revokes = Manager()->GetRevokeCount(); });
  EXPECT_EQ(revokes, 0u);
  // The host had its answer when the revoke was sent. Dropping it at deregistration adds no
  // settlement notification.
  EXPECT_TRUE(NotificationsOf(NotifySendMessageRevokeResponse::NOTIFY_ID).empty());
}

// ---- host requests ----

// Every request for a session no table holds, or that no record carries, is answered once
// with its own record; TearDown checks the pool is back.
TEST_F(ImManagerTest, RequestsForMissingSessionsAreAnsweredOnceWithTheirFailure) {
  // A handle that no table holds. The answers differ in what they put in the session field: some
  // repeat this number, others give 0 or -1, and the rows fix that for each request.
  const int missing = 987654;
  struct Case {
    const char* name;
    // A factory instead of a finished record, because Ask hands the record over to the host. Each
    // one is built just before it is sent.
    std::function<ImsData*()> record;
    // Fields are compared as text, and only those named here. A row that leaves out a field says
    // nothing about its value.
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"close chat", [&] { return new RequestCloseImSession(RequestId::REQUEST_IM_CLOSE_SESSION, missing); },
       {{"session", std::to_string(missing)}, {"result", "3"}}},
      {"accept chat",
       [&] { return new RequestAcceptImSession(RequestId::REQUEST_ACCEPT_IM_SESSION, missing, "me"); },
       {{"session", "0"}, {"errorType", "3"}, {"errorCode", "-1"}}},
      {"send message",
       [&] {
         // The message id comes back in the failure, which lets the host match the answer to its
         // message although there is no session to go by.
         auto message = std::make_unique<ImMessage>();
         message->mMessageId = "imdn-1";
         return new RequestSendImMessage(RequestId::REQUEST_IM_SENDMSG, missing, std::move(message));
       },
       {{"session", std::to_string(missing)}, {"messageId", "imdn-1"}, {"errorType", "3"}}},
      {"send message without a record", [] { return new ImsData(RequestId::REQUEST_IM_SENDMSG); },
       {{"session", "0"}, {"messageId", ""}, {"errorType", "3"}}},
      {"composing",
       [&] {
         auto* r = new RequestSendImComposingStatus(RequestId::REQUEST_IM_SEND_COMPOSING_STATUS, sImHandle);
         r->mSessionId = missing;
         return r;
       },
       {{"session", "-1"}, {"messageId", ""}, {"errorType", "3"}}},
      {"notification without a record", [] { return new ImsData(RequestId::REQUEST_IM_SEND_NOTI_STATUS); },
       {{"session", "-1"}, {"messageId", ""}, {"errorType", "3"}}},
      {"reject chat", [&] { return new RequestCloseImSession(RequestId::REQUEST_REJECT_IM_SESSION, missing); },
       {{"session", std::to_string(missing)}, {"result", "4"}}},
      {"update participants",
       [&] { return new RequestUpdateParticipants(RequestId::REQUEST_GC_UPDATE_PARTICIPANTS, missing, "ref-7"); },
       {{"session", std::to_string(missing)}, {"text", "ref-7"}, {"errorType", "3"}}},
      {"accept large message",
       [&] { return new RequestAcceptSlmLMMSession(RequestId::REQUEST_ACCEPT_SLM_LMM_SESSION, missing, ""); },
       {{"session", "0"}, {"errorType", "3"}}},
      {"reject large message",
       [&] { return new RequestCloseImSession(RequestId::REQUEST_REJECT_SLM_LMM_SESSION, missing); },
       {{"session", std::to_string(missing)}, {"result", "4"}}},
      {"cancel standalone",
       [&] { return new RequestCloseImSession(RequestId::REQUEST_SLM_CANCEL_SESSION, missing); },
       {{"session", std::to_string(missing)}, {"result", "3"}}},
      {"accept file",
       [&] { return new FtAcceptSessionData(RequestId::REQUEST_FT_ACCEPT_SESSION, missing, 0, 0, zeltest::ProcessTempDir() + "/x"); },
       {{"session", std::to_string(missing)}, {"errorType", "3"}}},
      {"cancel file",
       [&] { return new FtCancelSessionData(RequestId::REQUEST_FT_CANCEL_SESSION, missing, 603, -1, "", ""); },
       {{"session", std::to_string(missing)}, {"result", "3"}}},
      {"revoke without a record", [] { return new ImsData(RequestId::REQUEST_SEND_MSG_REVOKE_REQUEST); },
       {{"messageId", ""}, {"errorType", "3"}}},
      {"revoke for no profile",
       [] {
         auto* r = new RequestSendMsgRevokeRequest(RequestId::REQUEST_SEND_MSG_REVOKE_REQUEST, 9999);
         r->mMessageId = "m-9";
         return r;
       },
       {{"messageId", "m-9"}, {"errorType", "3"}}},
      // Deprecated, yet answered: the host's transaction and the pool slot end.
      {"start chat media", [] { return new ImsData(RequestId::REQUEST_IM_START_MEDIA); },
       {{"session", "0"}, {"errorType", "3"}}},
      {"start file media", [] { return new ImsData(RequestId::REQUEST_FT_START_MEDIA); },
       {{"session", "0"}, {"errorType", "3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = Ask(c.record());
    ASSERT_TRUE(answer);
    for (const auto& [key, value] : c.expected) EXPECT_EQ(answer->Text(key), value) << key;
    // A request for a missing session must put nothing on the wire, and the check after it makes
    // sure that its slot in the request pool is free again before the next row.
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Root()->GetRequestPool()->InUseCount(), 0);
  }
}

// These requests fail for want of a feature or a profile, not of a session. The answer must still
// carry the host's own key or message id, and nothing may stay in the tables. A standalone file
// needs more than feature 10, so the row with that feature alone is refused.
TEST_F(ImManagerTest, StartRequestsThatFindNoServiceAreRefusedAndLeaveNoSession) {
  struct Case {
    const char* name;
    std::vector<unsigned> features;
    std::function<ImsData*()> record;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"chat on a profile without chat", {10},
       [] {
         auto* param = new ImSessionParam;
         param->mSessionKey = "chat-key";
         return new ImStartSessionData(RequestId::REQUEST_IM_START_SESSION, sImHandle, param,
                                       std::make_unique<ImMessage>());
       },
       {{"session", "0"}, {"key", "chat-key"}, {"errorType", "3"}}},
      {"file on a profile without file transfer", {10, 11},
       [] {
         auto* param = new FtSessionParam;
         param->mSessionKey = "ft-key";
         return new FtStartSessionData(RequestId::REQUEST_FT_START_SESSION, sImHandle, param,
                                       std::make_unique<FtPayload>(), ReportData{});
       },
       {{"session", "0"}, {"key", "ft-key"}, {"errorType", "3"}}},
      {"standalone text without standalone messaging", {11, 12},
       [] {
         auto* r = new RequestSendImSlmMessage(RequestId::REQUEST_SLM_SEND_MSG, sImHandle);
         r->mMessage.mMessageId = "slm-1";
         return r;
       },
       {{"messageId", "slm-1"}, {"errorType", "3"}, {"retryAfter", "-1"}, {"warningCode", "-1"}}},
      {"standalone file with standalone messaging only", {10},
       [] {
         auto* r = new RequestSlmSendFile(RequestId::REQUEST_SLM_SEND_FILE, sImHandle);
         r->mMessageId = "slm-f";
         return r;
       },
       {{"messageId", "slm-f"}, {"session", "0"}, {"errorType", "3"}, {"retryAfter", "-1"}}},
      {"standalone file for no profile", {10, 12},
       [] {
         auto* r = new RequestSlmSendFile(RequestId::REQUEST_SLM_SEND_FILE, 9999);
         r->mMessageId = "slm-g";
         return r;
       },
       {{"messageId", "slm-g"}, {"session", "0"}, {"errorType", "3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFeatures(c.features);
    auto answer = Ask(c.record());
    ASSERT_TRUE(answer);
    for (const auto& [key, value] : c.expected) EXPECT_EQ(answer->Text(key), value) << key;
    // Starts at 1 so that the check fails if the count was never taken.
    size_t sessions = 1;
    OnScheduler([&] { sessions = Manager()->GetIMSessionCount() + Manager()->GetFTSessionCount(); });
    EXPECT_EQ(sessions, 0u);
  }
  // The log is not cleared between the rows, so this line may come from whichever of them produced
  // it.
  EXPECT_TRUE(platform::logring::Contains("profile not support FT, So FtSLM not allowed!"));
}

// Guards against two chats sharing a session or an answer. The ids must differ, each answer must
// carry its own key, and one INVITE has to go out for each.
TEST_F(ImManagerTest, StartRequestsReachAFreshSessionEach) {
  // Two chats: two sessions with their own ids, each given its own start request and
  // answering it with its own key.
  std::vector<int> ids;
  for (const char* key : {"chat-a", "chat-b"}) {
    auto* param = new ImSessionParam;
    param->mSessionKey = key;
    param->mRecipients = {"sip:peer@ims.example.net"};
    auto answer = Ask(new ImStartSessionData(RequestId::REQUEST_IM_START_SESSION, sImHandle, param,
                                             std::make_unique<ImMessage>()));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("errorType"), 0);
    EXPECT_EQ(answer->Text("key"), key);
    ids.push_back(answer->Int("session"));
  }
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
  // Counts the start events in the log. Two of them for two chats shows that each start request
  // was handed on exactly once.
  auto lines = platform::logring::Snapshot();
  const auto starts = std::count_if(lines.begin(), lines.end(), [](const platform::logring::Line& l) {
    return l.text.find("::HandleEvent(): 101") != std::string::npos;
  });
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(SentStartLines().size(), 2u) << "one INVITE each";
  // Ringing chats cancel on the first deregistration; the fixture's ends them.
  OnScheduler([&] {
    SendEventMessage(CreateEventMessage(Manager(), IMManager::EVENT_DEREGISTERED,
                                        new PrimitiveData<int>(sImHandle), 0, true));
  });
  fttest::Drain();
}

TEST_F(ImManagerTest, UserAgentSuffixIsSetByTheHost) {
  auto answer = Ask(new RequestSetMoreInfoToSipUA(RequestId::REQUEST_IM_SET_MORE_INFO_TO_SIP_UA, "RCS/9"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("result"), GeneralRespData::SUCCESS);
  std::string suffix;
  OnScheduler([&] { suffix = Manager()->GetMoreInfoToSipUA(); });
  EXPECT_EQ(suffix, "RCS/9");
  // The manager outlives this test, so a suffix left behind would show up in the tests that
  // follow.
  OnScheduler([&] { Manager()->SetMoreInfoToSipUA(""); });
}

// A plain record with the right id lacks the subscription data. It has to be answered with a
// failure instead of being dropped, or the host's transaction would stay open.
TEST_F(ImManagerTest, GroupSubscriptionRequestsAreAnswered) {
  for (int id : {RequestId::REQUEST_GROUP_LIST_SUBSCRIBE, RequestId::REQUEST_GROUP_INFO_SUBSCRIBE}) {
    auto answer = Ask(new ImsData(id));
    ASSERT_TRUE(answer) << id;
    EXPECT_EQ(answer->Int("result"), GeneralRespData::FAILURE) << id;
  }
}

// A subscription is known by its handle and target together. The count goes 1, still 1 for the
// same target with a new version, 2 for another target, and then back to 1 and 0 as they end.
// Ending one twice changes nothing.
TEST_F(ImManagerTest, GroupSubscriptionsAreKeptByHandleAndTargetUntilTheyEnd) {
  auto count = [&] {
    size_t n = 0;
    OnScheduler([&] { n = Manager()->GetSubscriptionCount(); });
    return n;
  };
  // Each call builds a new record, since Ask gives the record away. Only the version differs
  // between the calls, and it is not part of the key.
  auto list = [](int version) {
    auto* r = new GroupListSubscribeData(sImHandle, "list-1", version);
    r->SetId(RequestId::REQUEST_GROUP_LIST_SUBSCRIBE);
    return r;
  };
  ASSERT_TRUE(Ask(list(0)));
  EXPECT_EQ(count(), 1u);
  ASSERT_TRUE(Ask(list(3)));
  EXPECT_EQ(count(), 1u) << "the same handle and target reuse the subscription";
  auto* info = new GroupInfoSubscribeData(sImHandle, "info-1", "sip:group-1@ims.example.net");
  info->SetId(RequestId::REQUEST_GROUP_INFO_SUBSCRIBE);
  ASSERT_TRUE(Ask(info));
  EXPECT_EQ(count(), 2u);
  // Plays the end of a subscription as the manager hears of it: an event with the pair of handle
  // and target.
  auto ended = [&](const std::string& target) {
    OnScheduler([&] {
      SendEventMessage(CreateEventMessage(Manager(), IMManager::EVENT_SUBSCRIPTION_TERMINATED,
                                          new PairData<int, std::string>(sImHandle, target), 0, true));
    });
    fttest::Drain();
  };
  ended("list-1");
  EXPECT_EQ(count(), 1u);
  ended("list-1");  // already gone: logged and ignored
  EXPECT_EQ(count(), 1u);
  EXPECT_TRUE(platform::logring::Contains("unable to find the session to release"));
  ended("sip:group-1@ims.example.net");
  EXPECT_EQ(count(), 0u);
}

// ---- notifications outside a session and revokes ----

TEST_F(ImManagerTest, NotificationForNoSessionGoesOutAsAMessage) {
  // No session has the id asked for, so the notification travels in a MESSAGE of its own. The rows
  // differ in whether the user's address may show in From.
  struct Case {
    const char* name;
    int serviceType;
    bool closing;
    bool realIdentities;
  } cases[] = {
      {"standalone message", 0, false, true},
      {"chat", 1, false, false},
      {"file transfer after the session closed", 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetSent();
    auto* r = new RequestSendImNotiStatus(RequestId::REQUEST_IM_SEND_NOTI_STATUS, sImHandle);
    // An id that is in no table. The answer names session -1 instead of repeating it.
    r->mSessionId = 4242;
    r->mServiceType = c.serviceType;
    r->mClosing = c.closing;
    r->mRemoteUri = "sip:peer@ims.example.net";
    r->mMessageId = "imdn-42";
    r->mDateTime = "2024-05-01T10:00:00Z";
    auto answer = Ask(r);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("session"), -1);
    EXPECT_EQ(answer->Text("messageId"), "imdn-42");
    EXPECT_EQ(answer->Int("errorType"), 0);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("MESSAGE ", 0), 0u);
    EXPECT_NE(sent[0].find("imdn-42"), std::string::npos);
    // The anonymous From is expected for the chat row alone; the standalone row and the row for a
    // closed file transfer send the real address.
    const bool anonymous = sent[0].find("From: <sip:anonymous@anonymous.invalid>") != std::string::npos;
    EXPECT_EQ(anonymous, !c.realIdentities) << sent[0];
  }
}

// Returns the whole line, name included, without its line end, or an empty string if there is
// none. The name is matched as written and only the first such header is found.
std::string HeaderLine(const std::string& text, const std::string& name) {
  size_t at = text.find("\r\n" + name + ":");
  if (at == std::string::npos) return "";
  at += 2;
  return text.substr(at, text.find("\r\n", at) - at);
}

// A response to a MESSAGE we sent, from its own headers.
std::string ResponseTo(const std::string& request, int code, const std::string& reason) {
  // Via with its branch, Call-ID and CSeq are copied unchanged, since that is how a response finds
  // its transaction. The To tag is added here because the requests of ours it answers go out
  // without one when they open an exchange.
  return "SIP/2.0 " + std::to_string(code) + " " + reason + "\r\n" + HeaderLine(request, "Via") +
         "\r\n" + HeaderLine(request, "From") + "\r\n" + HeaderLine(request, "To") +
         ";tag=srv\r\n" + HeaderLine(request, "Call-ID") + "\r\n" + HeaderLine(request, "CSeq") +
         "\r\nContent-Length: 0\r\n\r\n";
}

// The host is answered twice in different ways: at once, when the MESSAGE is handed to the stack,
// and later by one notification when the final response comes. A provisional response in between
// must not settle it.
TEST_F(ImManagerTest, RevokeIsAnsweredAtOnceAndSettledByTheFinalResponse) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, const char*>> responses;
    int result;  // of the one 11014
  } cases[] = {
      {"100 then 403", {{100, "Trying"}, {403, "Forbidden"}}, 5},
      {"200", {{200, "OK"}}, 0},
      {"100 then 200", {{100, "Trying"}, {200, "OK"}}, 0},
      {"500", {{500, "Server Internal Error"}}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetSent();
    host.Clear();
    auto* r = new RequestSendMsgRevokeRequest(RequestId::REQUEST_SEND_MSG_REVOKE_REQUEST, sImHandle);
    r->mRemoteUri = "sip:peer@ims.example.net";
    r->mMessageId = "m-revoked";
    r->mConversationId = "conv-1";
    r->mContributionId = "contrib-1";
    auto answer = Ask(r);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Text("messageId"), "m-revoked");
    EXPECT_EQ(answer->Int("errorType"), 0) << "answered before the network";
    // The one MESSAGE is kept, since the responses below are built from its headers.
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("MESSAGE ", 0), 0u);
    // Before each response the list of notifications must still be empty. In the row with 100 and
    // 403 that is checked twice, and only the 403 brings the notification, with error type 5.
    for (const auto& [code, reason] : c.responses) {
      EXPECT_TRUE(NotificationsOf(NotifySendMessageRevokeResponse::NOTIFY_ID).empty())
          << "settled before " << code;
      Receive(ResponseTo(sent[0], code, reason));
    }
    auto settled = NotificationsOf(NotifySendMessageRevokeResponse::NOTIFY_ID);
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].Text("messageId"), "m-revoked");
    EXPECT_EQ(settled[0].Int("errorType"), c.result);
    // A late retransmission of the final response finds nothing.
    Receive(ResponseTo(sent[0], c.responses.back().first, c.responses.back().second));
    EXPECT_EQ(NotificationsOf(NotifySendMessageRevokeResponse::NOTIFY_ID).size(), 1u);
  }
}

// ---- incoming INVITE ----

std::string Sdp(const std::string& acceptTypes, const std::string& direction,
                const std::string& extra) {
  // An offer from a peer that connects by itself, so that our side listens. The lines use bare
  // line feeds and Invite converts them. Anything passed as extra goes to the end and must close
  // its own lines.
  return "v=0\n"
         "o=- 1 1 IN IP4 127.0.0.1\n"
         "s=-\n"
         "c=IN IP4 127.0.0.1\n"
         "t=0 0\n"
         "m=message 9000 TCP/MSRP *\n"
         "a=accept-types:" + acceptTypes + "\n"
         "a=path:msrp://127.0.0.1:9000/in1;tcp\n"
         "a=setup:active\n"
         "a=" + direction + "\n" + extra;
}

std::string Invite(const std::vector<std::string>& acceptContacts, const std::string& sdp,
                   const std::string& callId) {
  // The From tag and the Call-ID matter beyond this function: later BYE and CANCEL requests repeat
  // them to belong to the same dialog. An empty SDP leaves out the Content-Type and gives a length
  // of 0.
  std::string head = "INVITE sip:im-user@127.0.0.1 SIP/2.0\n"
                     "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-" + callId + "\n"
                     "Max-Forwards: 70\n"
                     "From: <sip:peer@ims.example.net>;tag=pt1\n"
                     "To: <sip:im-user@ims.example.net>\n"
                     "Call-ID: " + callId + "\n"
                     "CSeq: 1 INVITE\n"
                     "Contact: <sip:peer@127.0.0.1:5099>\n";
  for (const std::string& value : acceptContacts) head += "Accept-Contact: " + value + "\n";
  // Converted before it is measured. Counting the bare line feeds would give a Content-Length
  // short by one for each line.
  const std::string body = Crlf(sdp);
  if (!sdp.empty()) head += "Content-Type: application/sdp\n";
  return Crlf(head + "Content-Length: " + std::to_string(body.size()) + "\n\n") + body;
}

// The quoted name and the transfer id together make an offer count as a file;
// FileOfferTestReadsTheSelector takes these conditions apart.
const char* const kFile =
    "a=file-selector:name:\"a.jpg\" type:image/jpeg size:10\n"
    "a=file-transfer-id:ft-1\n";

// The Accept-Contact tag picks the service and the SDP refines it. Deferred messages show this
// best: with the same tag, sendonly goes to a standalone session, sendrecv to a chat, and a file
// selector to file transfer.
TEST_F(ImManagerTest, InvitesAreWalkedIntoTheirSessionOrRefused) {
  enum Goes { CHAT, FT, SLM, REFUSED };
  // Wraps a service identifier the way a peer writes it in Accept-Contact.
  auto icsi = [](const std::string& v) { return "*;+g.3gpp.icsi-ref=\"" + v + "\""; };
  struct Case {
    const char* name;
    // Several values are walked in turn, so an unknown service before a known one must not cause a
    // refusal.
    std::vector<std::string> acceptContacts;
    std::string sdp;
    Goes goes;
  } cases[] = {
      {"CPM session with CPIM", {icsi(kSessionIcsi)}, Sdp("message/cpim", "sendrecv", ""), CHAT},
      {"CPM session with CPIM and a file", {icsi(kSessionIcsi)}, Sdp("message/cpim", "sendrecv", kFile), FT},
      {"CPM session without CPIM", {icsi(kSessionIcsi)}, Sdp("text/plain", "sendrecv", ""), REFUSED},
      {"simple IM tag without CPIM", {"*;+g.oma.sip-im"}, Sdp("text/plain", "sendrecv", ""), CHAT},
      {"CPM file transfer", {icsi(kFtIcsi)}, Sdp("*", "sendonly", kFile), FT},
      {"large message", {icsi(kLargeIcsi)}, Sdp("message/cpim", "sendonly", ""), SLM},
      {"call composer", {icsi(kComposerIcsi)}, Sdp("message/cpim", "sendrecv", ""), CHAT},
      {"deferred, sendonly", {icsi(kDeferredIcsi)}, Sdp("message/cpim", "sendonly", ""), SLM},
      {"deferred, sendrecv", {icsi(kDeferredIcsi)}, Sdp("message/cpim", "sendrecv", ""), CHAT},
      {"deferred with a file", {icsi(kDeferredIcsi)}, Sdp("message/cpim", "sendonly", kFile), FT},
      {"no Accept-Contact", {}, Sdp("message/cpim", "sendrecv", ""), REFUSED},
      {"no SDP", {icsi(kSessionIcsi)}, "", REFUSED},
      {"an unknown service, then a chat", {icsi("urn%3Aother"), "*;+g.oma.sip-im"},
       Sdp("message/cpim", "sendrecv", ""), CHAT},
      {"file name without quotes is no file", {icsi(kSessionIcsi)},
       Sdp("message/cpim", "sendrecv", "a=file-selector:name:a.jpg type:image/jpeg\na=file-transfer-id:x\n"), CHAT},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetSent();
    host.Clear();
    platform::logring::Clear();
    size_t ftBefore = 0;
    // File-transfer sessions of earlier rows stay until TearDown, so a row is judged by the
    // difference and not by the total.
    OnScheduler([&] { ftBefore = Manager()->GetFTSessionCount(); });
    Receive(Invite(c.acceptContacts, c.sdp, "walk-" + std::to_string(++n)));
    size_t ftAfter = 0;
    OnScheduler([&] { ftAfter = Manager()->GetFTSessionCount(); });
    EXPECT_EQ(ftAfter, ftBefore + (c.goes == FT ? 1 : 0));
    // A chat is recognised by its log lines: the session's name and the event that hands it the
    // INVITE. The next check does the same for the standalone kind, so a message that went to the
    // wrong kind fails both.
    EXPECT_EQ(platform::logring::Contains("IMSession(") &&
                  platform::logring::Contains("::HandleEvent(): 100"),
              c.goes == CHAT);
    EXPECT_EQ(platform::logring::Contains("LMMInboundState: session handle"), c.goes == SLM);
    auto lines = SentStartLines();
    if (c.goes != REFUSED) {
      // Comparing the whole list also rules out a second response after the 180.
      EXPECT_EQ(lines, std::vector<std::string>{"SIP/2.0 180 Ringing"});
    } else {
      // Refused by the manager's walk.
      EXPECT_EQ(lines, std::vector<std::string>{"SIP/2.0 503 Service Unavailable"});
    }
  }
}

// Our stack's 100 goes out before the chat has read its INVITE, so the peer's CANCEL may reach
// the router while the manager still holds the INVITE: it must follow the INVITE to its chat
// rather than be answered 481 and leave the offer ringing.
TEST_F(ImManagerTest, CancelComingBeforeTheChatReadItsInviteEndsTheChat) {
  // The table holds a chat that is cancelled, an offer already refused, and a CANCEL with no
  // INVITE before it. Only in the first is there something to end; the others are answered 481.
  auto icsi = [](const std::string& v) { return "*;+g.3gpp.icsi-ref=\"" + v + "\""; };
  const std::string chatSdp = Sdp("message/cpim", "sendrecv", "");
  struct Case {
    const char* name;
    std::string invite;  // empty: none
    std::vector<std::string> sent;
  } cases[] = {
      {"offered chat", Invite({icsi(kSessionIcsi)}, chatSdp, "early-cancel-1"),
       {"SIP/2.0 180 Ringing", "SIP/2.0 200 OK", "SIP/2.0 487 Request Terminated"}},
      {"offer the manager refused", Invite({icsi(kSessionIcsi)}, "", "early-cancel-2"),
       {"SIP/2.0 503 Service Unavailable", "SIP/2.0 481 Call/Transaction Does Not Exist"}},
      {"no offer", "", {"SIP/2.0 481 Call/Transaction Does Not Exist"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetSent();
    host.Clear();
    // Gives the same id as the INVITE written in the row, early-cancel-1 for the first. The CANCEL
    // must repeat the Call-ID, the branch and the CSeq number of the INVITE, or it would not match
    // it.
    const std::string callId = "early-cancel-" + std::to_string(++n);
    const std::string cancel = Crlf(
        "CANCEL sip:im-user@127.0.0.1 SIP/2.0\n"
        "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-" + callId + "\n"
        "Max-Forwards: 70\n"
        "From: <sip:peer@ims.example.net>;tag=pt1\n"
        "To: <sip:im-user@ims.example.net>\n"
        "Call-ID: " + callId + "\n"
        "CSeq: 1 CANCEL\n"
        "Content-Length: 0\n\n");
    resip::Tuple source;
    OnScheduler([&] {
      ImsUserProfile* p = Profile();
      source = resip::Tuple(p->mPcscfAddrList.front().c_str(), static_cast<int>(p->mSServerPort),
                            resip::UDP);
    });
    // Both messages get the proxy as their source, so that they are taken as requests for this
    // profile. The caller checks for null before either is posted.
    auto parse = [&](const std::string& wire) {
      resip::SipMessage* msg = resip::SipMessage::make(resip::Data(wire.data(), wire.size()), true);
      if (msg) msg->setSource(source);
      return msg;
    };
    resip::SipMessage* invite = c.invite.empty() ? nullptr : parse(c.invite);
    resip::SipMessage* cancelMsg = parse(cancel);
    ASSERT_TRUE(cancelMsg && (c.invite.empty() || invite));
    // Both reach the router before anything else runs, as when the scheduler lags.
    OnScheduler([&] {
      // Posting both from one task keeps the scheduler from handling the first before the second
      // is there, which is the very situation under test.
      OutOfTransManager* router = Root()->GetOutOfTransManager();
      if (invite) router->post(invite);
      router->post(cancelMsg);
    });
    // First waits for at least the expected number of lines, then drains, then compares exactly,
    // so a surplus response is caught as well.
    EXPECT_TRUE(zeltest::WaitUntil([&] { return SentStartLines().size() >= c.sent.size(); },
                                   std::chrono::milliseconds(5000)));
    fttest::Drain();
    EXPECT_EQ(SentStartLines(), c.sent);
    if (c.sent.size() == 3) {
      // Only the offered chat has three lines. The host has heard of that chat, so it must also be
      // told that the peer closed it.
      auto closed = NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED);
      EXPECT_EQ(closed.size(), 1u);
      if (!closed.empty()) {
        EXPECT_EQ(closed[0].Int("errorType"), ImError::CLOSED_BY_PEER);
      }
    }
    EXPECT_TRUE(zeltest::WaitUntil(
        [&] {
          size_t left = 1;
          OnScheduler([&] { left = Manager()->GetIMSessionCount(); });
          return left == 0;
        },
        std::chrono::milliseconds(5000)))
        << "the offer was left ringing";
  }
}

// The test reads the service tag on the name-addr: the call composer counts, a plain CPM session
// does not, and an address without the tag is simply not one.
TEST_F(ImManagerTest, EnrichedCallingChatRepeatsItsServiceTag) {
  resip::NameAddr composer("<sip:x@y>");
  composer.param(IMMsgCreator::p_ICSI_TAG) = kComposerIcsi.c_str();
  resip::NameAddr session("<sip:x@y>");
  session.param(IMMsgCreator::p_ICSI_TAG) = kSessionIcsi.c_str();
  EXPECT_TRUE(IMManager::IsEnrichedCallService(composer));
  EXPECT_FALSE(IMManager::IsEnrichedCallService(session));
  EXPECT_FALSE(IMManager::IsEnrichedCallService(resip::NameAddr("<sip:x@y>")));
}

// A selector without a name is accepted, but a name that is present needs both its quotes. The
// selector alone or the transfer id alone is not enough.
TEST_F(ImManagerTest, FileOfferTestReadsTheSelector) {
  struct Case {
    const char* name;
    std::string extra;
    bool file;
  } cases[] = {
      {"quoted name", kFile, true},
      {"no name", "a=file-selector:type:image/jpeg size:10\na=file-transfer-id:x\n", true},
      {"unquoted name", "a=file-selector:name:a.jpg size:10\na=file-transfer-id:x\n", false},
      {"name at the end", "a=file-selector:name:\na=file-transfer-id:x\n", false},
      {"one quote only", "a=file-selector:name:\"a.jpg size:10\na=file-transfer-id:x\n", false},
      {"no transfer id", "a=file-selector:name:\"a.jpg\"\n", false},
      {"no selector", "a=file-transfer-id:x\n", false},
  };
  for (const Case& c : cases) {
    auto invite = fttest::ParseSip(Invite({}, Sdp("*", "sendonly", c.extra), "sel"));
    ASSERT_TRUE(invite);
    EXPECT_EQ(IMManager::IsFtMsrpMsg(*invite), c.file) << c.name;
  }
  // An INVITE without a body has no selector to read and must give false.
  auto bare = fttest::ParseSip(Invite({}, "", "bare"));
  EXPECT_FALSE(IMManager::IsFtMsrpMsg(*bare));
}

// ---- incoming MESSAGE ----

std::string Message(const std::string& contentType, const std::string& body,
                    const std::string& extraHeaders, const std::string& callId) {
  // The body is converted and measured first, then joined to the head, so the length given is the
  // length on the wire. Extra headers must end their own lines.
  const std::string wireBody = Crlf(body);
  return Crlf("MESSAGE sip:im-user@127.0.0.1 SIP/2.0\n"
              "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-" + callId + "\n"
              "Max-Forwards: 70\n"
              "From: <sip:peer@ims.example.net>;tag=pm1\n"
              "To: <sip:im-user@ims.example.net>\n"
              "Call-ID: " + callId + "\n"
              "CSeq: 1 MESSAGE\n" + extraHeaders +
              "Content-Type: " + contentType + "\n"
              "Content-Length: " + std::to_string(wireBody.size()) + "\n\n") + wireBody;
}

// Packs one delivery notification for each id into a multipart body inside a single CPIM message.
// The part separator has to agree with the boundary in the inner Content-Type.
std::string ImdnCpim(const std::vector<std::string>& ids) {
  std::string body;
  for (const std::string& id : ids) {
    body += "--imdn\n"
            "Content-Type: message/imdn+xml\n\n"
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<imdn xmlns=\"urn:ietf:params:xml:ns:imdn\"><message-id>" + id +
            "</message-id><datetime>2024-05-01T10:00:00Z</datetime>"
            "<delivery-notification><status><delivered/></status></delivery-notification></imdn>\n";
  }
  body += "--imdn--\n";
  return "From: <sip:peer@ims.example.net>\n"
         "To: <sip:im-user@ims.example.net>\n"
         "NS: imdn <urn:ietf:params:imdn>\n"
         "imdn.Message-ID: n-1\n"
         "DateTime: 2024-05-01T10:00:01Z\n"
         "Content-Disposition: notification\n"
         "\n"
         "Content-Type: multipart/mixed; boundary=imdn\n\n" + body;
}

// Each row names the response, how many records of each kind the host gets, and whether a
// standalone session was made. The service tag is compared whole and without regard to case:
// capitals are accepted, while the same tag with one more letter is answered 415.
TEST_F(ImManagerTest, MessagesAreTakenByKind) {
  struct Case {
    const char* name;
    std::string message;
    const char* answer;
    size_t notifications;  // 11006
    size_t revokeResults;  // 11013
    bool standalone;
  } cases[] = {
      {"two notifications",
       Message("message/cpim", ImdnCpim({"sent-1", "sent-2"}), "P-Associated-To: <sip:me@x>\n", "m1"),
       "SIP/2.0 200 OK", 2, 0, false},
      {"revoke success",
       Message("application/vnd.gsma.rcsrevoke+xml",
               "<?xml version=\"1.0\"?><rcsrevoke><Message-ID>r-1</Message-ID><result>success</result></rcsrevoke>",
               "", "m2"),
       "SIP/2.0 200 OK", 0, 1, false},
      {"revoke not parsable",
       Message("application/vnd.gsma.rcsrevoke+xml", "<<<", "", "m3"), "SIP/2.0 200 OK", 0, 1, false},
      {"standalone pager, upper case",
       Message("message/cpim", "From: <sip:peer@x>\nTo: <sip:me@x>\n\nContent-Type: text/plain\n\nhi",
               "Accept-Contact: *;+g.3gpp.icsi-ref=\"URN%3AURN-7%3A3GPP-SERVICE.IMS.ICSI.OMA.CPM.MSG\"\n", "m4"),
       "SIP/2.0 200 OK", 0, 0, true},
      {"pager ICSI prefix only",
       Message("text/plain", "hi", "Accept-Contact: *;+g.3gpp.icsi-ref=\"" + kPagerIcsi + "x\"\n", "m5"),
       "SIP/2.0 415 Unsupported Media Type", 0, 0, false},
      {"no Accept-Contact", Message("text/plain", "hi", "", "m6"),
       "SIP/2.0 415 Unsupported Media Type", 0, 0, false},
      // What the walk reads that does not parse refuses the request.
      {"Content-Type that does not parse", Message("application", "hi", "", "m7"),
       "SIP/2.0 400 Bad Request", 0, 0, false},
      {"Accept-Contact that does not parse", Message("text/plain", "hi", "Accept-Contact: <>\n", "m8"),
       "SIP/2.0 400 Bad Request", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetSent();
    host.Clear();
    platform::logring::Clear();
    Receive(c.message);
    EXPECT_EQ(SentStartLines(), std::vector<std::string>{c.answer});
    auto notes = NotificationsOf(NotifyImNotificationReceived::NOTIFY_ID);
    EXPECT_EQ(notes.size(), c.notifications);
    // An EXPECT does not stop the test, so the size is checked again before the two records are
    // indexed. They must come in the order of the parts.
    if (notes.size() == 2) {
      EXPECT_EQ(notes[0].Text("messageId"), "sent-1");
      EXPECT_EQ(notes[1].Text("messageId"), "sent-2");
      EXPECT_EQ(notes[0].Int("session"), -1);
      EXPECT_EQ(notes[0].Text("sender"), "sip:peer@ims.example.net");
      EXPECT_EQ(notes[0].Text("associatedTo"), "<sip:me@x>");
    }
    EXPECT_EQ(NotificationsOf(NotifyMessageRevokeResponseReceived::NOTIFY_ID).size(), c.revokeResults);
    EXPECT_EQ(platform::logring::Contains("PagerInboundState: session handle"), c.standalone);
    if (std::string(c.answer).find("415") != std::string::npos) {
      // A 415 has to list what would be accepted, which is why the Accept header is looked for in
      // each such response.
      EXPECT_NE(Sent()[0].find("\r\nAccept: "), std::string::npos) << Sent()[0];
    }
  }
}

// Whatever the document says, the host gets exactly one record. Success needs the word itself:
// another word or no result at all counts as failure, and a body that cannot be parsed gives
// failure with an empty message id.
TEST_F(ImManagerTest, RevokeResultReadsItsDocument) {
  struct Case {
    const char* name;
    std::string body;
    std::string messageId;
    bool success;
  } cases[] = {
      {"success", "<?xml version=\"1.0\"?><x><Message-ID>r-1</Message-ID><result>success</result></x>", "r-1", true},
      {"failed", "<?xml version=\"1.0\"?><x><Message-ID>r-2</Message-ID><result>failed</result></x>", "r-2", false},
      {"no result", "<?xml version=\"1.0\"?><x><Message-ID>r-3</Message-ID></x>", "r-3", false},
      {"not XML", "<<<", "", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    Receive(Message("application/vnd.gsma.rcsrevoke+xml", c.body, "", "rv-" + std::to_string(++n)));
    auto got = NotificationsOf(NotifyMessageRevokeResponseReceived::NOTIFY_ID);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Text("messageId"), c.messageId);
    EXPECT_EQ(got[0].Int("success"), c.success ? 1 : 0);
    EXPECT_EQ(got[0].Text("sender"), "sip:peer@ims.example.net");
  }
}

}  // namespace

// ---- standalone messages ----

class SlmSessionTest : public ImManagerTest {
 protected:
  // The profile is shared with the tests that follow, so the three settings changed here are saved
  // before a test can touch them.
  void SetUp() override {
    ImManagerTest::SetUp();
    OnScheduler([&] {
      mLimit = Profile()->mGlobalConfig->mRcsConfig.mRcsInt3;
      mRoot = Profile()->mGlobalConfig->mRcsConfig.mRcsText2;
      mMno = Profile()->mMno;
    });
  }
  // Restored while the profile is still at hand and before the base class ends the sessions.
  void TearDown() override {
    OnScheduler([&] {
      Profile()->mGlobalConfig->mRcsConfig.mRcsInt3 = mLimit;
      Profile()->mGlobalConfig->mRcsConfig.mRcsText2 = mRoot;
      Profile()->mMno = mMno;
    });
    ImManagerTest::TearDown();
  }
  void SetLimit(int limit) {
    // Sets the largest text that still goes as a MESSAGE. With 5, a text of 5 bytes stays one and
    // 6 bytes becomes an INVITE; 0 sends even one byte large, and a negative value switches the
    // limit off.
    OnScheduler([&] { Profile()->mGlobalConfig->mRcsConfig.mRcsInt3 = limit; });
  }
  // The session the last request or MESSAGE made.
  BaseIMSession* Last() {
    // Looks up the newest handle given out. The result is null if that session has already gone,
    // so it must be asked for before another session is made.
    BaseIMSession* s = nullptr;
    OnScheduler([&] { s = Manager()->FindIMSession(BaseIMSession::sCount); });
    return s;
  }
  // Hands the response straight to the session, past the manager, and drains so that its effect
  // can be checked on return. The text is built from the request's own headers.
  void Answer(BaseIMSession* s, const std::string& request, int code) {
    const std::string wire = ResponseTo(request, code, "Reason");
    auto* msg = resip::SipMessage::make(resip::Data(wire.data(), wire.size()), true);
    ASSERT_NE(msg, nullptr);
    OnScheduler([&] {
      SendEventMessage(CreateEventMessageUptr(
          s, TransactionUserHandler::EVENT_SIP_MESSAGE,
          std::make_unique<UniquePtrData<resip::SipMessage>>(std::unique_ptr<resip::SipMessage>(msg))));
    });
    fttest::Drain();
  }
  bool AllReleased() {
    // Counts chat and standalone sessions only, not file transfers. The value starts at 1, so a
    // count that was not taken cannot pass for an empty table.
    return zeltest::WaitUntil(
        [&] {
          size_t n = 1;
          OnScheduler([&] { n = Manager()->GetIMSessionCount(); });
          return n == 0;
        },
        std::chrono::milliseconds(3000));
  }
  // A request with the fixed message id slm-t, which the tests look for in the answer and in what
  // the receiver is told. The record is given to the host when sent.
  RequestSendImSlmMessage* Text(const std::string& body) {
    auto* r = new RequestSendImSlmMessage(RequestId::REQUEST_SLM_SEND_MSG, sImHandle);
    r->mMessage.mBody = body;
    r->mMessage.mContentType = "text/plain";
    r->mMessage.mMessageId = "slm-t";
    r->mRecipients = {{"sip:peer@ims.example.net", 1}};
    return r;
  }
  // The size is only what the request claims; the file written is nine bytes whatever is passed.
  // Tests that send real content pass 0 here and then replace both the path and the size.
  RequestSlmSendFile* File(int64_t size) {
    auto* r = new RequestSlmSendFile(RequestId::REQUEST_SLM_SEND_FILE, sImHandle);
    r->mPayload.mStr1 = "photo.jpg";
    r->mPayload.mStr2 = zeltest::ProcessTempDir() + "/slm-source.jpg";
    r->mPayload.mStr3 = "image/jpeg";
    FILE* f = std::fopen(r->mPayload.mStr2.c_str(), "wb");
    if (f) {
      std::fwrite("JPEGDATA!", 1, 9, f);
      std::fclose(f);
    }
    r->mFileSize = size;
    r->mMessageId = "slm-f";
    r->mRecipients = {{"sip:peer@ims.example.net", 1}};
    return r;
  }

  int mLimit = 0;
  std::string mRoot;
  ImsUserProfile::MNO mMno{};
};

// A text is answered by the network's final response and not when it is sent. In pager mode 200
// and 202 count as success, while 204 fails with its own code although it is a 2xx.
TEST_F(SlmSessionTest, TextGoesByModeAndIsAnsweredByTheFinalResponse) {
  struct Case {
    const char* name;
    int limit;
    size_t bodySize;
    const char* method;      // what goes out: the pager MESSAGE or the large-message INVITE
    std::vector<int> responses;
    int errorType, errorCode;
  } cases[] = {
      {"at the limit, 202", 5, 5, "MESSAGE ", {100, 202}, 0, -1},
      {"at the limit, 200", 5, 5, "MESSAGE ", {200}, 0, -1},
      {"refused 486", 5, 1, "MESSAGE ", {486}, 1, 486},
      {"other 2xx fails", 5, 1, "MESSAGE ", {204}, 1, 204},
      {"redirect fails", 5, 1, "MESSAGE ", {302}, 1, 302},
      {"a byte above the limit goes large", 5, 6, "INVITE ", {486}, 1, 486},
      {"limit 0", 0, 1, "INVITE ", {100, 486}, 1, 486},
      {"negative limit keeps texts in pager mode", -1, 100, "MESSAGE ", {200}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLimit(c.limit);
    ForgetSent();
    host.Clear();
    const unsigned int trans = ++mTrans;
    host.Send(trans, Text(std::string(c.bodySize, 'x')));
    fttest::Drain();
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind(c.method, 0), 0u) << sent[0];
    // Nothing may have been answered at this point, since the outcome is still unknown.
    EXPECT_EQ(host.ResponseCount(trans), 0u) << "answered before the network";
    BaseIMSession* s = Last();
    ASSERT_NE(s, nullptr);
    // A provisional 100 goes the same way as the final response; if it answered the host, the
    // count below would come to two.
    for (int code : c.responses) Answer(s, sent[0], code);
    auto answer = host.WaitResponse(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(host.ResponseCount(trans), 1u);
    EXPECT_EQ(answer->Text("messageId"), "slm-t");
    EXPECT_EQ(answer->Int("errorType"), c.errorType);
    EXPECT_EQ(answer->Int("errorCode"), c.errorCode);
    EXPECT_TRUE(AllReleased()) << "the closed session was not deleted";
  }
}

// Unlike a text, a file is answered when it is handed to the stack, and its outcome follows in one
// progress record: state 3 for success, 2 for a refusal. The last row shows a carrier rule beating
// the size: nine bytes are far below the limit of 100, yet an INVITE goes out.
TEST_F(SlmSessionTest, PagerFileIsAnsweredAtOnceAndEndsAtAnyFinal) {
  struct Case {
    const char* name;
    int mno;
    const char* method;
    std::vector<int> responses;
    int state;  // of the one progress record
    int errorType, errorCode;
  } cases[] = {
      {"202 completes", 0, "MESSAGE ", {100, 202}, 3, 0, -1},
      {"486 refuses", 0, "MESSAGE ", {486}, 2, 1, 486},
      {"302 ends as refused", 0, "MESSAGE ", {302}, 2, 1, 302},
      {"204 ends as refused", 0, "MESSAGE ", {204}, 2, 1, 204},
      {"carrier 1 sends every file large", 1, "INVITE ", {486}, 2, 1, 486},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLimit(100);
    OnScheduler([&] { Profile()->mMno = static_cast<ImsUserProfile::MNO>(c.mno); });
    ForgetSent();
    host.Clear();
    auto answer = Ask(File(9));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Text("messageId"), "slm-f");
    EXPECT_EQ(answer->Int("errorType"), 0) << "answered when handed to the stack";
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind(c.method, 0), 0u) << sent[0];
    BaseIMSession* s = Last();
    ASSERT_NE(s, nullptr);
    for (int code : c.responses) Answer(s, sent[0], code);
    auto progress = NotificationsOf(FtProgressNotify::SLM_NOTIFY_ID);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].Int("state"), c.state);
    EXPECT_EQ(progress[0].Int("errorType"), c.errorType);
    EXPECT_EQ(progress[0].Int("errorCode"), c.errorCode);
    EXPECT_EQ(progress[0].Int("total"), 9);
    // All or nothing: a completed file reports its nine bytes, a refused one none of them.
    EXPECT_EQ(progress[0].Int("transferred"), c.state == 3 ? 9 : 0);
    EXPECT_TRUE(AllReleased()) << "the closed session was not deleted";
  }
}

// Carries the two conversation headers whose values must come back in our 200.
std::string PagerIn(const std::string& cpim, const std::string& callId) {
  return Message("message/cpim", cpim,
                 "Accept-Contact: *;+g.3gpp.icsi-ref=\"" + kPagerIcsi + "\"\n"
                 "Contribution-ID: contrib-9\nConversation-ID: conv-9\n",
                 callId);
}

// A pager message with a text goes to the host as it is; one marked as an attachment is written to
// the storage folder and the host is given its path.
TEST_F(SlmSessionTest, IncomingPagerReachesTheHostAsTextOrStoredFile) {
  char folder[] = "/tmp/slm-root-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string root = folder;
  const std::string readOnly = root + "/ro";
  // Readable but not writable, so that a folder below it cannot be made by an ordinary user.
  ASSERT_EQ(mkdir(readOnly.c_str(), 0500), 0);
  // The superuser is not held back by the mode, so the row that needs the failure is skipped for
  // it.
  const bool rootUser = geteuid() == 0;
  struct Case {
    const char* name;
    std::string root;
    std::string cpim;
    size_t texts, files;
  } cases[] = {
      {"text", root, "From: <sip:peer@x>\nTo: <sip:me@x>\n\nContent-Type: text/plain\n\nhello", 1, 0},
      {"attachment", root,
       "From: <sip:peer@x>\nTo: <sip:me@x>\nNS: imdn <urn:ietf:params:imdn>\nimdn.Message-ID: f-1\n\n"
       "Content-Type: image/png\nContent-Disposition: attachment; filename=\"a.png\"\n\nPNGDATA",
       0, 1},
      {"attachment, folder cannot be made", readOnly + "/sub",
       "From: <sip:peer@x>\nTo: <sip:me@x>\n\n"
       "Content-Type: image/png\nContent-Disposition: attachment; filename=\"a.png\"\n\nPNGDATA",
       0, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.files == 0 && c.texts == 0 && rootUser) continue;  // root writes anywhere
    OnScheduler([&] { Profile()->mGlobalConfig->mRcsConfig.mRcsText2 = c.root; });
    ForgetSent();
    host.Clear();
    Receive(PagerIn(c.cpim, "slm-in-" + std::to_string(++n)));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The peer gets a 200 even in the row where the file cannot be stored; there the host is told
    // of neither a text nor a file.
    EXPECT_EQ(sent[0].rfind("SIP/2.0 200", 0), 0u);
    EXPECT_NE(sent[0].find("Contribution-ID: contrib-9"), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("Conversation-ID: conv-9"), std::string::npos);
    EXPECT_NE(sent[0].find(";tag="), std::string::npos);
    EXPECT_EQ(NotificationsOf(NotifySlmMessageIncoming::kNotifyId).size(), c.texts);
    auto files = NotificationsOf(NotifyFtIncomingSession::SLM_NOTIFY_ID);
    ASSERT_EQ(files.size(), c.files);
    if (c.files == 1) {
      EXPECT_EQ(files[0].Text("filePath"), root + "/received_files/");
      EXPECT_EQ(files[0].Text("fileType"), "image/png");
      EXPECT_EQ(files[0].Int("size"), 7);
      EXPECT_EQ(files[0].Text("messageId"), "f-1");
      // The stored name is not the sender's: eight characters and a dash come before the rest. The
      // length is asserted first so that the index below stays within the string.
      const std::string name = files[0].Text("fileName");
      ASSERT_GT(name.size(), 9u);
      EXPECT_EQ(name[8], '-');
      const std::string path = files[0].Text("filePath") + name;
      struct stat st {};
      // lstat looks at the entry itself, so a symbolic link would not be taken for the file. The
      // mode must let the owner alone read and write.
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      FILE* f = std::fopen(path.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      char buf[16] = {};
      const size_t got = std::fread(buf, 1, sizeof buf, f);
      std::fclose(f);
      EXPECT_EQ(std::string(buf, got), "PNGDATA");
      // Removed in each row, because rmdir below works on empty folders only.
      unlink(path.c_str());
    }
    EXPECT_TRUE(AllReleased());
  }
  // From the inside out, since a folder that still holds another cannot be removed.
  rmdir((root + "/received_files").c_str());
  rmdir(readOnly.c_str());
  rmdir(root.c_str());
}

// The text has gone out and has no response yet when its user agent is deregistered. The host must
// still get its answer, with error type 8, and no SIP code in it.
TEST_F(SlmSessionTest, DeregistrationWhileAPagerTextWaitsAnswersItOnce) {
  SetLimit(100);
  const unsigned int trans = ++mTrans;
  host.Send(trans, Text("waiting"));
  fttest::Drain();
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(host.ResponseCount(trans), 0u);
  OnScheduler([&] {
    SendEventMessage(CreateEventMessage(Manager(), IMManager::EVENT_DEREGISTERED,
                                        new PrimitiveData<int>(sImHandle), 0, true));
  });
  auto answer = host.WaitResponse(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("errorType"), 8);
  EXPECT_EQ(answer->Int("errorCode"), -1);
  EXPECT_TRUE(AllReleased());
  // Counted again after the release, so that an answer sent while the session closes would be seen
  // as well.
  EXPECT_EQ(host.ResponseCount(trans), 1u);
}

// ---- large-message mode ----

// Reads what the outgoing large-message states keep.
struct SlmSessionProbe {
  // The id of the empty SEND that opens the MSRP session. It is empty until that SEND has been
  // made, so tests wait for it and then use it to play the peer's answer. The cast is unchecked:
  // the session passed must be a standalone one.
  static std::string BodilessId(BaseIMSession* s) {
    return static_cast<SlmIMSession*>(s)->mBodilessSendId;
  }
  // -1 when the session is not in its outgoing large-message state, which keeps it apart from the
  // phases 0 to 2.
  static int Phase(BaseIMSession* s) {
    auto* session = static_cast<SlmIMSession*>(s);
    auto* state = dynamic_cast<SlmIMSession::LMMOutboundState*>(session->mStateMachine.GetCurrentState());
    return state ? state->GetPhase() : -1;
  }
  // An empty string stands for having no temporary file as well as for being in another state.
  static std::string TempPath(BaseIMSession* s) {
    auto* session = static_cast<SlmIMSession*>(s);
    auto* state = dynamic_cast<SlmIMSession::LMMOutboundState*>(session->mStateMachine.GetCurrentState());
    return state ? state->GetTempPath() : std::string();
  }
};

namespace {

using namespace std::chrono_literals;

// Bytes that differ from one position to the next, so a shifted or cut file shows.
std::string Pattern(size_t size) {
  // A fixed seed makes the bytes the same in each run, and a longer pattern starts with the
  // shorter one. The base64 test uses this to get other bytes by cutting a few off the front.
  std::string out(size, '\0');
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x & 0xff);
  }
  return out;
}

// A folder that does not exist gives an empty list, the same as an empty one, so a check for no
// files also passes where the folder was never made. The names come in the order of the directory,
// not sorted.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

// A missing file reads as an empty string, so the content comparisons of the tests fail for it
// without a separate check.
std::string ReadWhole(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::string();
  std::string out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  std::fclose(f);
  return out;
}

// Tells apart responses with the same status: a 200 may belong to the INVITE or the BYE, and only
// the end of the CSeq line says which. For "CSeq: 2 BYE" the method is compared with the last
// three characters.
bool HasCSeq(const std::string& text, const std::string& method) {
  const size_t at = text.find("\r\nCSeq: ");
  if (at == std::string::npos) return false;
  const std::string line = text.substr(at + 2, text.find("\r\n", at + 2) - at - 2);
  return line.size() > method.size() &&
         line.compare(line.size() - method.size(), method.size(), method) == 0;
}

// Runs standalone sessions in large-message mode, with storage in a folder of its own. Some tests
// let two sessions talk over loopback; others play the peer with raw MSRP frames or put events in
// by hand to reach one state.
class SlmLargeTest : public SlmSessionTest {
 protected:
  void SetUp() override {
    SlmSessionTest::SetUp();
    AddLargeCopiers();
    OnScheduler([&] {
      RCS& rcs = Profile()->mGlobalConfig->mRcsConfig;
      mSavedChunk = rcs.mRcsInt1;
      mSavedCema = rcs.mRcsFlag1;
      // The storage root set on the next line is put back by the base class, which saved it; the
      // other two values are this class's to restore.
      rcs.mRcsInt1 = 16 * 1024;
      rcs.mRcsText2 = mDir.path();
      rcs.mRcsFlag1 = false;
    });
    // Ten bytes, so that the texts used here go out as an INVITE instead of a MESSAGE.
    SetLimit(10);
  }
  // The TLS context made for the test is deleted and the profile gets its own one back, before the
  // base class ends the sessions and restores the rest.
  void TearDown() override {
    OnScheduler([&] {
      ImsUserProfile* p = Profile();
      p->mGlobalConfig->mRcsConfig.mRcsInt1 = mSavedChunk;
      p->mGlobalConfig->mRcsConfig.mRcsFlag1 = mSavedCema;
      if (mTls) {
        delete p->mSslContext;
        p->mSslContext = mSavedContext;
        p->mMsrpTransType = mSavedTrans;
      }
    });
    // The offset would otherwise stay for later tests and shift their clock too.
    platform::clock::SetTestOffsetMs(0);
    SlmSessionTest::TearDown();
  }
  using RCS = GlobalConfig::RCS_Config;

  // Moves "now" on and lets what fell due run, after what the scheduler has in hand.
  void Advance(int ms) {
    // The steps add up: timerC - 5000 followed by 5000 lands exactly on timer C. The timers are
    // run directly after the jump, without waiting for the scheduler to wake by itself.
    fttest::Drain();
    mOffset += ms;
    platform::clock::SetTestOffsetMs(mOffset);
    GetEventScheduler()->ProcessTimeout();
    fttest::Drain();
  }
  int64_t mOffset = 0;

  // A second call must do nothing. It would save the test's own context over the profile's, and
  // that one could then not be put back.
  void UseTls() {
    if (mTls) return;
    mTls = true;
    OnScheduler([&] {
      ImsUserProfile* p = Profile();
      mSavedContext = p->mSslContext;
      mSavedTrans = p->mMsrpTransType;
      p->mSslContext = new SslContext();
      p->mSslContext->CreateCertificate("Quelmar RCS Client", "127.0.0.1");
      p->mMsrpTransType = "MSRPoTLS";
    });
  }

  std::string Folder() const { return mDir.path() + "/received_files"; }

  // The first text sent since the last ForgetSent that passes the test, waited for.
  std::string WaitSent(const std::function<bool(const std::string&)>& test,
                       std::chrono::milliseconds deadline = 30000ms) {
    // Returns an empty string if the deadline passes, so a caller that needs the message has to
    // check. A deadline of 0ms asks only about what has already been sent.
    std::string found;
    zeltest::WaitUntil(
        [&] {
          for (std::string& text : Sent()) {
            if (test(text)) {
              found = std::move(text);
              return true;
            }
          }
          return false;
        },
        deadline);
    return found;
  }
  // The text is captured by value, because the function returned is used after the argument has
  // gone.
  static std::function<bool(const std::string&)> StartsWith(const std::string& head) {
    return [head](const std::string& t) { return t.rfind(head, 0) == 0; };
  }
  // Matches the status together with the method in CSeq. This name hides the Answer of the base
  // class, so a test of this class that wants to hand a response to a session uses Deliver or
  // DeliverText.
  static std::function<bool(const std::string&)> Answer(int code, const std::string& method) {
    const std::string head = "SIP/2.0 " + std::to_string(code);
    return [head, method](const std::string& t) { return t.rfind(head, 0) == 0 && HasCSeq(t, method); };
  }
  // Fails on empty text, which is how a WaitSent that ran out of time shows up here.
  void DeliverText(Handler* s, const std::string& text) {
    ASSERT_FALSE(text.empty());
    Deliver(s, std::unique_ptr<resip::SipMessage>(
                   resip::SipMessage::make(resip::Data(text.data(), text.size()), true)));
  }
  // The state of the standalone session of that id; -1 once it is gone.
  int SlmStateOf(int id) {
    // -1 also covers an id that belongs to another kind of session, since the cast gives null for
    // it.
    int key = -1;
    OnScheduler([&] {
      auto* s = dynamic_cast<SlmIMSession*>(Manager()->FindIMSession(id));
      if (s) key = s->GetStateKey();
    });
    return key;
  }
  std::vector<HostRecord> OfSession(int id, int session) {
    std::vector<HostRecord> out;
    for (auto& r : NotificationsOf(id))
      if (r.Int("session") == session) out.push_back(r);
    return out;
  }

  // A large message the peer offers and the host accepts; the session listens for the peer's
  // connection on the port and path of its 200.
  struct Listening {
    // A null session says that some step of the offer failed, so tests check it first. The peer
    // path must stay equal to the one in Sdp(), because the raw frames name it as their sender.
    BaseIMSession* session = nullptr;
    int id = -1;
    int port = 0;
    std::string ourPath;
    std::string peerPath = "msrp://127.0.0.1:9000/in1;tcp";  // Sdp()'s
  };
  // Plays the offer and the host's accept, and then reads from our 200 where the session listens.
  // The offered size goes only into the SDP; what the peer later sends may differ from it.
  Listening AcceptIncoming(const std::string& callId, int64_t offeredSize) {
    Listening l;
    Receive(Invite({"*;+g.3gpp.icsi-ref=\"" + kLargeIcsi + "\""},
                   Sdp("message/cpim", "sendonly",
                       "a=file-selector:size:" + std::to_string(offeredSize) + "\n"),
                   callId));
    auto shown = NotificationsOf(NotifySlmLMMIncomingSession::kNotifyId);
    if (shown.size() != 1) return l;
    l.id = shown[0].Int("session");
    OnScheduler([&] { l.session = Manager()->FindIMSession(l.id); });
    auto accepted =
        Ask(new RequestAcceptSlmLMMSession(RequestId::REQUEST_ACCEPT_SLM_LMM_SESSION, l.id, ""));
    if (!accepted || accepted->Int("errorType") != 0) l.session = nullptr;
    const std::string ok = WaitSent(Answer(200, "INVITE"));
    const size_t media = ok.find("m=message ");
    const size_t path = ok.find("a=path:");
    if (media == std::string::npos || path == std::string::npos) {
      l.session = nullptr;
      return l;
    }
    l.port = std::atoi(ok.c_str() + media + 10);
    // The path runs from behind "a=path:", seven characters, to the end of its line. The port
    // above is read the same way from behind the ten characters of "m=message ".
    l.ourPath = ok.substr(path + 7, ok.find("\r\n", path) - path - 7);
    return l;
  }
  // Sends `message` as SEND chunks of at most `chunk` bytes, each waited for its answer, until
  // one is not 200 or the stream ends; the status codes received.
  static std::vector<int> SendInChunks(msrptest::RawStream& peer, const Listening& l,
                                       const std::string& message, size_t chunk) {
    // With 25000 bytes in chunks of 10000 the ranges are 1-10000/25000, 10001-20000/25000 and
    // 20001-25000/25000, flagged '+', '+' and '$'. Waiting for each answer keeps the codes in the
    // order of the chunks.
    std::vector<int> codes;
    for (size_t at = 0; at < message.size(); at += chunk) {
      const size_t n = std::min(chunk, message.size() - at);
      msrptest::PeerChunk c("t" + std::to_string(at), "lmm-in", l.ourPath, l.peerPath,
                            std::to_string(at + 1) + "-" + std::to_string(at + n) + "/" +
                                std::to_string(message.size()),
                            message.substr(at, n), at + n == message.size() ? '$' : '+');
      c.contentType = "message/cpim";
      if (!peer.Write(msrptest::SendFrame(c))) break;
      // No frame in time means that the receiver gave up. The codes gathered so far are returned,
      // one short of the chunks sent.
      auto answer = msrptest::NextFrame(peer, 10000ms);
      if (!answer) break;
      codes.push_back(std::atoi(answer->method.c_str()));
      if (codes.back() != 200) break;
    }
    return codes;
  }
  // An incoming large message the host is told of (18004) and accepts: its session, and its
  // id; null when it was not offered once or the accept went unanswered.
  BaseIMSession* OfferedAndAccepted(const std::string& invite, int* id) {
    // For tests that put the message in by hand, without a connection: unlike AcceptIncoming it
    // does not read the port and path of the 200.
    Receive(invite);
    auto shown = NotificationsOf(NotifySlmLMMIncomingSession::kNotifyId);
    if (shown.size() != 1u) {
      ADD_FAILURE() << "offered " << shown.size() << " times";
      return nullptr;
    }
    *id = shown[0].Int("session");
    BaseIMSession* s = nullptr;
    OnScheduler([&] { s = Manager()->FindIMSession(*id); });
    if (s == nullptr ||
        !Ask(new RequestAcceptSlmLMMSession(RequestId::REQUEST_ACCEPT_SLM_LMM_SESSION, *id, ""))) {
      ADD_FAILURE() << "not accepted";
      return nullptr;
    }
    return s;
  }
  // The peer's CPIM message as the MSRP session leaves it: written into the one file the
  // accepted session receives into, then its end reported; false when there is no such file.
  bool Arrives(BaseIMSession* s, const std::string& cpim) {
    // Exactly one file may be there, so a test with several rows has to remove what an earlier row
    // stored before it calls this.
    auto files = FilesIn(Folder());
    if (files.size() != 1u) {
      ADD_FAILURE() << files.size() << " receive files";
      return false;
    }
    FILE* f = std::fopen((Folder() + "/" + files[0]).c_str(), "wb");
    if (f == nullptr) return false;
    std::fwrite(cpim.data(), 1, cpim.size(), f);
    std::fclose(f);
    PostOwned(s, IMManager::EVENT_MSRP_RECEIVE_COMPLETE,
              new msrp::MsrpIncomingSendRequest("m1", "", static_cast<int64_t>(cpim.size()),
                                                "message/cpim"));
    return true;
  }
  void PeerBye(BaseIMSession* s, const std::string& callId) {
    // Repeats the Call-ID, the From tag and the addresses of Invite() with the next CSeq number,
    // which makes it a request within that dialog.
    Deliver(s, fttest::ParseSip("BYE sip:im-user@127.0.0.1 SIP/2.0\n"
                                "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-bye" + callId + "\n"
                                "From: <sip:peer@ims.example.net>;tag=pt1\n"
                                "To: <sip:im-user@ims.example.net>\nCall-ID: " + callId + "\n"
                                "CSeq: 2 BYE\nMax-Forwards: 70\nContent-Length: 0\n\n"));
  }

  static void AddLargeCopiers() {
    // The host is one instance for the whole program, so the copier is added once and not for each
    // test.
    static bool added = false;
    if (added) return;
    added = true;
    // Turns the records this class checks into text fields. Returning false for others says that
    // they were not recognised here.
    HarnessHost::Instance().AddCopier([](ImsData& record, HostRecord& out) {
      if (auto* r = dynamic_cast<NotifySlmLMMIncomingSession*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["alias"] = r->mStr1;
        out.fields["associatedTo"] = r->mStr2;
        out.fields["sender"] = r->mStr3;
        return true;
      }
      if (auto* r = dynamic_cast<NotifySlmMessageIncoming*>(&record)) {
        out.fields["body"] = r->mMessage ? r->mMessage->mBody : "";
        out.fields["from"] = r->mMessage ? r->mMessage->mFrom : "";
        out.fields["contentType"] = r->mMessage ? r->mMessage->mContentType : "";
        out.fields["messageId"] = r->mMessage ? r->mMessage->mMessageId : "";
        if (r->mMessage) {
          out.fields["dateTime"] = r->mMessage->mDateTime;
          out.fields["originalTo"] = r->mMessage->mStr2;
          std::string dispositions;
          // Joins the values in the order of the headers, each followed by a semicolon, which is
          // why the tests expect "display;" and not "display". The header name is matched without
          // regard to case.
          for (const auto& [name, value] : r->mMessage->mHeaders) {
            if (toLower(name) == "imdn.disposition-notification") dispositions += value + ";";
          }
          out.fields["dispositions"] = dispositions;
        }
        return true;
      }
      return false;
    });
  }

  zeltest::TempDir mDir;
  int mSavedChunk = 0;
  bool mSavedCema = false;
  bool mTls = false;
  SslContext* mSavedContext = nullptr;
  std::string mSavedTrans;
};

}  // namespace

// Both sessions belong to the same manager and user agent. The test carries each SIP message from
// one to the other by hand, while the content goes over a real MSRP connection between them.
TEST_F(SlmLargeTest, LargeMessageMovesBetweenTwoSessionsOverLoopbackMsrp) {
  struct Case {
    const char* name;
    bool file;
    size_t size;
    bool tls;
    bool capture;  // tshark reads the MSRP frames on the wire
  } cases[] = {
      {"a short text", false, 100, false, true},
      {"1 MB file", true, 1024 * 1024, false, false},
      {"a text over TLS", false, 2000, true, false},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++row;
    if (c.tls) UseTls();
    host.Clear();
    ForgetSent();
    // The letter changes with the row, so a text left over from an earlier row could not be taken
    // for this one.
    const std::string content =
        c.file ? Pattern(c.size) : std::string(c.size, static_cast<char>('a' + row));
    const unsigned int trans = ++mTrans;
    if (c.file) {
      // The small file that File() writes is not used: the path, the type and the size are all
      // replaced.
      RequestSlmSendFile* r = File(0);
      r->mPayload.mStr2 = mDir.Write("source" + std::to_string(row) + ".bin", content);
      r->mPayload.mStr3 = "application/octet-stream";
      r->mFileSize = static_cast<int64_t>(c.size);
      host.Send(trans, r);
    } else {
      host.Send(trans, Text(content));
    }
    fttest::Drain();
    BaseIMSession* sender = Last();
    ASSERT_NE(sender, nullptr);
    // Kept now, since the session is gone by the time its progress records are looked up.
    const int senderId = sender->GetSessionHandle();

    // The receiver is made by the manager from the INVITE, rings and shows it to the host.
    const std::string invite = WaitSent(StartsWith("INVITE "));
    ASSERT_FALSE(invite.empty());
    // Our own INVITE comes back as if a peer had sent it, so the sender shown to the host is the
    // user's own address.
    Receive(invite);
    auto shown = NotificationsOf(NotifySlmLMMIncomingSession::kNotifyId);
    ASSERT_EQ(shown.size(), 1u);
    const int receiverId = shown[0].Int("session");
    EXPECT_EQ(shown[0].Text("sender"), "sip:im-user@ims.example.net");
    BaseIMSession* receiver = nullptr;
    OnScheduler([&] { receiver = Manager()->FindIMSession(receiverId); });
    ASSERT_NE(receiver, nullptr);
    EXPECT_FALSE(WaitSent(Answer(180, "INVITE"), 0ms).empty());

    auto accepted =
        Ask(new RequestAcceptSlmLMMSession(RequestId::REQUEST_ACCEPT_SLM_LMM_SESSION, receiverId, ""));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->Int("errorType"), 0);
    const std::string ok = WaitSent(Answer(200, "INVITE"));
    const size_t media = ok.find("m=message ");
    ASSERT_NE(media, std::string::npos) << ok;
    // The receiver listens from its 200 on, before any ACK.
    const int port = std::atoi(ok.c_str() + media + 10);
    // The port opens some time after the 200 has been sent. Without this wait the sender could
    // connect too early and fail.
    ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::TcpPortListening(port); })) << port;
    std::unique_ptr<msrptest::PortCapture> capture;
    if (c.capture && msrptest::HaveTool("tshark")) {
      capture = std::make_unique<msrptest::PortCapture>(mDir, mDir.path() + "/lmm.pcapng", port);
      if (!capture->Started()) capture.reset();  // no loopback capture here
    }
    // Only now does the sender learn where to connect, so the listening port and the capture both
    // have to be ready before this line.
    DeliverText(sender, ok);
    DeliverText(receiver, WaitSent(StartsWith("ACK ")));

    // The sender ends the dialog once its MSRP SEND is answered.
    const std::string bye = WaitSent(StartsWith("BYE "));
    ASSERT_FALSE(bye.empty()) << "the message never completed";
    DeliverText(receiver, bye);
    DeliverText(sender, WaitSent(Answer(200, "BYE")));
    EXPECT_TRUE(AllReleased());

    // Every SIP message of the exchange and every MSRP frame decodes cleanly.
    siplint::ExpectTsharkClean(Sent());
    if (capture) {
      const std::string decode = capture->Finish(c.size);
      const auto requests = msrptest::Lines(
          msrptest::Shell(decode + "-Y msrp.request.line -T fields -e msrp.request.line 2>/dev/null"));
      // The empty SEND that opens the session and the message's SEND.
      EXPECT_GE(requests.size(), 2u) << msrptest::Shell(decode + "2>/dev/null");
      const std::string bad = msrptest::Warnings(decode);
      EXPECT_TRUE(bad.empty()) << bad << msrptest::Shell(decode + "-V 2>/dev/null");
    }

    // What arrived, at the receiving host.
    if (c.file) {
      auto files = NotificationsOf(NotifyFtIncomingSession::SLM_NOTIFY_ID);
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(files[0].Int("size"), static_cast<int>(c.size));
      EXPECT_EQ(files[0].Text("fileType"), "application/octet-stream");
      EXPECT_EQ(files[0].Text("filePath"), Folder() + "/");
      const std::string stored = files[0].Text("filePath") + files[0].Text("fileName");
      EXPECT_TRUE(ReadWhole(stored) == content) << "the stored file differs";
      struct stat st {};
      ASSERT_EQ(lstat(stored.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      // Nothing else is left: no temporary CPIM file, no received file.
      EXPECT_EQ(FilesIn(Folder()), std::vector<std::string>{files[0].Text("fileName")});
      // The next row expects the folder to hold its own file and nothing else.
      unlink(stored.c_str());
    } else {
      auto texts = NotificationsOf(NotifySlmMessageIncoming::kNotifyId);
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0].Text("body"), content);
      EXPECT_EQ(texts[0].Text("messageId"), "slm-t");
      EXPECT_TRUE(FilesIn(Folder()).empty());
    }

    // At the sender: progress, then one final report.
    if (c.file) {
      // At least one record of a running transfer, state 0, must come before the final one with
      // state 3 and the full size.
      auto progress = OfSession(FtProgressNotify::SLM_NOTIFY_ID, senderId);
      ASSERT_GE(progress.size(), 2u);
      for (size_t i = 0; i + 1 < progress.size(); ++i) EXPECT_EQ(progress[i].Int("state"), 0);
      EXPECT_EQ(progress.back().Int("state"), 3);
      EXPECT_EQ(progress.back().Int("total"), static_cast<int>(c.size));
      EXPECT_EQ(progress.back().Int("transferred"), static_cast<int>(c.size));
    } else {
      auto answer = host.WaitResponse(trans);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->Int("errorType"), 0);
      // A large text reports the 200 itself as its code, while the same success in pager mode
      // gives -1.
      EXPECT_EQ(answer->Int("errorCode"), 200);
    }
    EXPECT_EQ(host.ResponseCount(trans), 1u);
  }
}

namespace {

// An answer to our large-message INVITE whose MSRP side listens on port.
std::string PassiveSdp(int port) {
  // The peer listens here, so our side is the one that connects, to the port of the raw server in
  // the test.
  return "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
         "m=message " + std::to_string(port) + " TCP/MSRP *\n"
         "a=accept-types:message/cpim\n"
         "a=path:msrp://127.0.0.1:" + std::to_string(port) + "/peer1;tcp\n"
         "a=setup:passive\na=recvonly\n";
}

}  // namespace

// Each row brings a new session to a phase, makes one thing happen and checks what goes out, what
// the host hears, that the session goes and that its temporary file goes with it.
TEST_F(SlmLargeTest, OutgoingLargeMessageEndsByPhaseAndEvent) {
  enum Step {
    INVITE_486,      // the INVITE refused
    DEREGISTERED,    // event 300
    CONNECT_FAILED,  // event 203 with 0
    SOCKET_FAILURE,  // event 204
    BEARER_TIMEOUT,  // event 1001
    PEER_BYE,
    CANCEL,          // the host's request 522
    BODILESS_481,    // the empty SEND refused
    CONTENT_200,     // the content's SEND answered
    CONTENT_500,
    NO_SOURCE,       // the empty SEND answered, the file to send is gone
  };
  struct Case {
    const char* name;
    bool file;
    // Phases build on each other: a row for phase 2 has passed through 0 and 1 first.
    int phase;  // 0 INVITE sent, 1 MSRP up, 2 the content is moving
    Step step;
    // Looked for only among what is sent after the step, as the list of sent messages is emptied
    // just before it.
    const char* sent;  // the last request or response of ours; empty: none after the INVITE
    bool reason503;
    // file: the last 18003; text: the answer
    int state, errorType, errorCode;
    // Only files can be cancelled. For a text the request is answered with 3 and the session goes
    // on, so the test has to end it in another way.
    int cancelResult;  // -1: no cancel asked
  } cases[] = {
      {"file, INVITE refused", true, 0, INVITE_486, "", false, 2, 1, 486, -1},
      {"text, INVITE refused", false, 0, INVITE_486, "", false, -1, 1, 486, -1},
      {"file, deregistered while ringing", true, 0, DEREGISTERED, "CANCEL ", false, 1, 8, -1, -1},
      {"text, deregistered while ringing", false, 0, DEREGISTERED, "CANCEL ", false, -1, 8, -1, -1},
      {"file, deregistered", true, 1, DEREGISTERED, "BYE ", true, 1, 8, -1, -1},
      {"text, connection failed", false, 1, CONNECT_FAILED, "BYE ", false, -1, 5, -1, -1},
      {"file, socket failure", true, 1, SOCKET_FAILURE, "BYE ", true, 1, 5, -1, -1},
      {"text, no bearer in time", false, 1, BEARER_TIMEOUT, "BYE ", false, -1, 5, -1, -1},
      {"file, peer BYE", true, 1, PEER_BYE, "SIP/2.0 200", false, 1, 7, -1, -1},
      {"text, peer BYE", false, 1, PEER_BYE, "SIP/2.0 200", false, -1, 7, -1, -1},
      {"file, empty SEND refused", true, 1, BODILESS_481, "BYE ", false, 1, 2, 481, -1},
      {"file, content delivered", true, 2, CONTENT_200, "BYE ", false, 3, 0, -1, -1},
      {"file, content refused", true, 2, CONTENT_500, "BYE ", false, 1, 2, 500, -1},
      {"text, content delivered", false, 2, CONTENT_200, "BYE ", false, -1, 0, 200, -1},
      {"text, content refused", false, 2, CONTENT_500, "BYE ", false, -1, 2, 500, -1},
      {"file, cancel while ringing", true, 0, CANCEL, "CANCEL ", false, -1, 0, 0, 0},
      {"file, cancel once started", true, 1, CANCEL, "BYE ", false, -1, 0, 0, 0},
      {"file, cancel while moving", true, 2, CANCEL, "BYE ", false, -1, 0, 0, 0},
      {"text, cancel is not carried out", false, 1, CANCEL, "", false, -1, 0, 0, 3},
      {"file, source gone", true, 1, NO_SOURCE, "BYE ", false, 1, 5, -1, -1},
  };
  const std::string source = mDir.Write("out.bin", Pattern(50000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    ForgetSent();
    const unsigned int trans = ++mTrans;
    if (c.file) {
      RequestSlmSendFile* r = File(0);
      // The row for a missing source names a file that was never written. The INVITE still goes
      // out; the failure shows only when the content is to be sent.
      r->mPayload.mStr2 = c.step == NO_SOURCE ? mDir.path() + "/gone.bin" : source;
      r->mFileSize = 50000;
      host.Send(trans, r);
    } else {
      host.Send(trans, Text(std::string(200, 't')));
    }
    fttest::Drain();
    BaseIMSession* s = Last();
    ASSERT_NE(s, nullptr);
    const int id = s->GetSessionHandle();
    ASSERT_FALSE(WaitSent(StartsWith("INVITE "), 0ms).empty());
    if (c.file) {
      // A file has its answer by now, with the session id the host needs for a later cancel. A
      // text is answered at the end, so nothing is checked for it here.
      auto answer = host.WaitResponse(trans);
      ASSERT_TRUE(answer) << "a file is answered as soon as the INVITE is out";
      EXPECT_EQ(answer->Int("errorType"), 0);
      EXPECT_EQ(answer->Int("session"), id);
    }
    std::unique_ptr<msrptest::RawServer> peer;
    std::unique_ptr<msrptest::RawStream> stream;
    // The peer's 200 makes our side send its ACK and connect to the raw server.
    if (c.phase >= 1) {
      peer = std::make_unique<msrptest::RawServer>();
      Deliver(s, Response(200, "", PassiveSdp(peer->port())));
      EXPECT_FALSE(WaitSent(StartsWith("ACK "), 0ms).empty());
      stream = peer->Accept();
      ASSERT_TRUE(stream) << "the active side never connected";
      // The connection is made on another thread, and the id of the empty SEND appears after it.
      // The steps below need that id, so the test waits until it is there.
      ASSERT_TRUE(zeltest::WaitUntil([&] {
        std::string bodiless;
        OnScheduler([&] { bodiless = SlmSessionProbe::BodilessId(s); });
        return !bodiless.empty();
      }));
    }
    if (c.phase >= 2) {
      std::string bodiless;
      OnScheduler([&] { bodiless = SlmSessionProbe::BodilessId(s); });
      // Plays the peer's answer to the empty SEND; that success is what lets the content start.
      PostOwned(s, IMManager::EVENT_MSRP_SEND_COMPLETE, new msrp::MsrpIncomingResponse(bodiless, 200));
      // The content starts to move as one SEND of message/cpim.
      ASSERT_TRUE(stream->ReadUntil("Content-Type: message/cpim"));
      if (c.file) {
        int phase = -1;
        OnScheduler([&] { phase = SlmSessionProbe::Phase(s); });
        EXPECT_EQ(phase, 2);
      }
    }
    std::string temp;
    // Read before the step, because the state that knows the path is left during it.
    OnScheduler([&] { temp = SlmSessionProbe::TempPath(s); });
    ForgetSent();
    unsigned int cancelTrans = 0;
    switch (c.step) {
      case INVITE_486: Deliver(s, Response(486, "Retry-After: 30\n", "")); break;
      case DEREGISTERED: Post(s, IMManager::EVENT_DEREGISTERED); break;
      case CONNECT_FAILED: Post(s, IMManager::EVENT_MSRP_CONNECTED, nullptr, 0); break;
      case SOCKET_FAILURE: Post(s, IMManager::EVENT_MSRP_SOCKET_FAILURE); break;
      case BEARER_TIMEOUT: Post(s, BaseIMSession::EVENT_BEARER_WAIT_OVER); break;
      case PEER_BYE: {
        // The BYE comes from the other end of the dialog, so From and To of our INVITE change
        // places and the peer's tag goes to its From. Cutting 4 and 6 characters takes off "To: "
        // and "From: ".
        const std::string invite = LastInviteText();
        auto header = [&](const char* name) {
          const size_t at = invite.find(std::string("\r\n") + name + ": ");
          return invite.substr(at + 2, invite.find("\r\n", at + 2) - at - 2);
        };
        const std::string from = header("From");
        const std::string to = header("To");
        Deliver(s, fttest::ParseSip("BYE sip:im-user@127.0.0.1 SIP/2.0\n"
                                    "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-bye\n"
                                    "From: " + to.substr(4) + ";tag=peer-tag\n"
                                    "To: " + from.substr(6) + "\n" + header("Call-ID") + "\n"
                                    "CSeq: 2 BYE\nMax-Forwards: 70\nContent-Length: 0\n\n"));
        break;
      }
      case CANCEL: {
        cancelTrans = ++mTrans;
        host.Send(cancelTrans,
                  new RequestCloseImSession(RequestId::REQUEST_SLM_CANCEL_SESSION, id));
        fttest::Drain();
        // The MSRP session reports the end of the aborted transfer, as once the peer has
        // answered its chunks.
        if (c.file && c.phase == 2) Post(s, IMManager::EVENT_MSRP_CANCELED);
        break;
      }
      case BODILESS_481:
      case NO_SOURCE: {
        std::string bodiless;
        OnScheduler([&] { bodiless = SlmSessionProbe::BodilessId(s); });
        // Both rows answer the empty SEND. A 481 ends the session at once; a 200 lets it go on to
        // the file, which is not there.
        PostOwned(s, IMManager::EVENT_MSRP_SEND_COMPLETE,
             new msrp::MsrpIncomingResponse(bodiless, c.step == NO_SOURCE ? 200 : 481));
        break;
      }
      case CONTENT_200:
      case CONTENT_500:
        // This id is not the one of the empty SEND, so the response is taken as the answer to the
        // content.
        PostOwned(s, IMManager::EVENT_MSRP_SEND_COMPLETE,
             new msrp::MsrpIncomingResponse("content", c.step == CONTENT_200 ? 200 : 500));
        break;
    }
    if (c.cancelResult >= 0) {
      auto answer = host.WaitResponse(cancelTrans);
      ASSERT_TRUE(answer) << "the cancel was never answered";
      EXPECT_EQ(answer->Int("result"), c.cancelResult);
      EXPECT_EQ(host.ResponseCount(cancelTrans), 1u);
    }
    const std::string last = *c.sent ? WaitSent(StartsWith(c.sent)) : std::string();
    if (*c.sent) {
      ASSERT_FALSE(last.empty()) << c.sent << " never sent";
      // Accepts the header with and without the space before the semicolon. A Reason of 503 is
      // expected in the rows that ask for it and must be missing in all others.
      EXPECT_EQ(last.find("Reason: SIP ;cause=503") != std::string::npos ||
                    last.find("Reason: SIP;cause=503") != std::string::npos,
                c.reason503)
          << last;
    } else {
      // Having nothing to send means that neither a BYE nor a CANCEL may go out after the step.
      EXPECT_TRUE(WaitSent(StartsWith("BYE "), 0ms).empty());
      EXPECT_TRUE(WaitSent(StartsWith("CANCEL "), 0ms).empty());
    }
    if (c.state >= 0) {
      auto progress = OfSession(FtProgressNotify::SLM_NOTIFY_ID, id);
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.back().Int("state"), c.state);
      EXPECT_EQ(progress.back().Int("errorType"), c.errorType);
      EXPECT_EQ(progress.back().Int("errorCode"), c.errorCode);
      EXPECT_EQ(progress.back().Int("total"), 50000);
      // A failed transfer reports none of its bytes, even if some had already moved.
      EXPECT_EQ(progress.back().Int("transferred"), c.state == 3 ? 50000 : 0);
    } else if (!c.file) {
      // The refused cancel left the text waiting for its outcome, so a deregistration ends it here
      // and brings the one answer.
      if (c.cancelResult >= 0) Post(s, IMManager::EVENT_DEREGISTERED);  // ends it
      auto answer = host.WaitResponse(trans);
      ASSERT_TRUE(answer);
      EXPECT_EQ(host.ResponseCount(trans), 1u);
      if (c.cancelResult < 0) {
        EXPECT_EQ(answer->Int("errorType"), c.errorType);
        EXPECT_EQ(answer->Int("errorCode"), c.errorCode);
        if (c.step == INVITE_486) {
          // The value comes from the Retry-After header that the 486 of this row carries.
          EXPECT_EQ(answer->Int("retryAfter"), 30);
        }
      }
    }
    // A BYE of ours that is waited for is answered, and the session goes.
    if (SlmStateOf(id) == SlmIMSession::CLOSING) DeliverText(s, ResponseTo(last, 200, "OK"));
    EXPECT_TRUE(AllReleased()) << "the session was not released";
    // The temporary file has to go on each way out, failures included. An empty path means that
    // this session had none when it was looked at.
    if (!temp.empty()) {
      EXPECT_NE(access(temp.c_str(), F_OK), 0) << "the temporary file stayed";
    }
    EXPECT_TRUE(FilesIn(Folder()).empty());
  }
}

// The type, the size and the disposition decide together. Plain text up to 30720 bytes is shown as
// a text; one byte more, an attachment mark or another type such as text/html makes it a stored
// file, however short it is.
TEST_F(SlmLargeTest, IncomingLargeMessageIsHandedOnAsTextOrStoredFile) {
  const std::string big(30721, 'b');
  struct Case {
    const char* name;
    std::string contentHeaders;  // the MIME headers of the CPIM content
    std::string content;         // as it arrives
    // Empty also chooses which checks run: such a row must produce a text and no file.
    std::string stored;          // a file: what is stored; empty: a text
  } cases[] = {
      {"text/plain at the text bound", "Content-Type: text/plain\n", std::string(30720, 'a'), ""},
      {"text/plain a byte above", "Content-Type: text/plain\n", big, big},
      {"short text/html is a file", "Content-Type: text/html\n", "<b>hi</b>!", "<b>hi</b>!"},
      {"vCard text", "Content-Type: application/card+xml\n", "<card/>", ""},
      {"text as attachment", "Content-Type: text/plain\nContent-Disposition: attachment\n", "abc", "abc"},
      {"base64 in upper case", "Content-Type: image/png\nContent-Transfer-Encoding: BASE64\n",
       "SGVsbG8s\r\nIHdvcmxkIQ==", "Hello, world!"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    ForgetSent();
    const std::string callId = "lmm-in-" + std::to_string(++n);
    Receive(Invite({"*;+g.3gpp.icsi-ref=\"" + kLargeIcsi + "\""},
                   Sdp("message/cpim", "sendonly", "a=file-selector:size:" +
                                                       std::to_string(c.content.size()) + "\n"),
                   callId));
    auto shown = NotificationsOf(NotifySlmLMMIncomingSession::kNotifyId);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text("sender"), "sip:peer@ims.example.net");
    const int id = shown[0].Int("session");
    BaseIMSession* s = nullptr;
    OnScheduler([&] { s = Manager()->FindIMSession(id); });
    ASSERT_NE(s, nullptr);
    auto accepted =
        Ask(new RequestAcceptSlmLMMSession(RequestId::REQUEST_ACCEPT_SLM_LMM_SESSION, id, ""));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->Int("errorType"), 0);
    EXPECT_FALSE(WaitSent(Answer(200, "INVITE"), 0ms).empty());
    // The peer's offer connects, so ours listens and waits: the message is put into the file
    // the MSRP session writes, as it would arrive.
    ASSERT_TRUE(Arrives(s, Crlf("From: <sip:peer@ims.example.net>\nTo: <sip:im-user@ims.example.net>\n"
                                "NS: imdn <urn:ietf:params:imdn>\nimdn.Message-ID: in-" +
                                std::to_string(n) + "\n\n" + c.contentHeaders + "\n") +
                           c.content));
    auto texts = NotificationsOf(NotifySlmMessageIncoming::kNotifyId);
    auto stored = NotificationsOf(NotifyFtIncomingSession::SLM_NOTIFY_ID);
    if (c.stored.empty()) {
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_TRUE(stored.empty());
      EXPECT_EQ(texts[0].Text("body"), c.content);
      EXPECT_EQ(texts[0].Text("messageId"), "in-" + std::to_string(n));
      EXPECT_TRUE(FilesIn(Folder()).empty()) << "the received file stayed";
    } else {
      EXPECT_TRUE(texts.empty());
      ASSERT_EQ(stored.size(), 1u);
      // The size told to the host is that of the stored bytes. For the base64 row that means the
      // 13 decoded ones and not the longer text that came in.
      EXPECT_EQ(stored[0].Int("size"), static_cast<int>(c.stored.size()));
      EXPECT_EQ(stored[0].Text("messageId"), "in-" + std::to_string(n));
      const std::string path = stored[0].Text("filePath") + stored[0].Text("fileName");
      EXPECT_TRUE(ReadWhole(path) == c.stored);
      EXPECT_EQ(FilesIn(Folder()), std::vector<std::string>{stored[0].Text("fileName")});
      // Taken away so that the next row finds a single receive file and the last check of this one
      // finds none.
      unlink(path.c_str());
    }
    // The peer ends the session.
    Deliver(s, fttest::ParseSip("BYE sip:im-user@127.0.0.1 SIP/2.0\n"
                                "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-bye" + callId + "\n"
                                "From: <sip:peer@ims.example.net>;tag=pt1\n"
                                "To: <sip:im-user@ims.example.net>\nCall-ID: " + callId + "\n"
                                "CSeq: 2 BYE\nMax-Forwards: 70\nContent-Length: 0\n\n"));
    EXPECT_FALSE(WaitSent(Answer(200, "BYE"), 0ms).empty());
    EXPECT_TRUE(AllReleased());
    EXPECT_TRUE(FilesIn(Folder()).empty());
  }
}

// Operator 9: a large text takes its IMDN fields (message id, date, the dispositions asked
// for, the original recipient) from the CPIM part of its INVITE rather than from the message
// that came over MSRP; other operators keep the message's own.
TEST_F(SlmLargeTest, CarrierNineTakesTheImdnFieldsOfALargeTextFromItsInvite) {
  // Differs from the received message in the id, the hour, the disposition and the original
  // recipient, so each field shows which of the two it was taken from.
  const std::string inviteCpim =
      "From: <sip:peer@ims.example.net>\nTo: <sip:im-user@ims.example.net>\n"
      "NS: imdn <urn:ietf:params:imdn>\nimdn.Message-ID: invite-id\n"
      "DateTime: 2026-12-28T10:00:00.000Z\nimdn.Disposition-Notification: positive-delivery\n"
      "imdn.Original-To: <sip:original@ims.example.net>\n\nContent-Type: text/plain\n\n";
  const std::string received =
      "From: <sip:peer@ims.example.net>\nTo: <sip:im-user@ims.example.net>\n"
      "NS: imdn <urn:ietf:params:imdn>\nimdn.Message-ID: msrp-id\n"
      "DateTime: 2026-12-28T11:00:00.000Z\nimdn.Disposition-Notification: display\n\n"
      "Content-Type: text/plain\n\n";
  struct Case {
    const char* name;
    int mno;
    const char* messageId;
    const char* dateTime;
    const char* dispositions;
    const char* originalTo;
  } cases[] = {
      {"operator 9", 9, "invite-id", "2026-12-28T10:00:00.000Z", "positive-delivery;",
       "sip:original@ims.example.net"},
      {"another operator", 1, "msrp-id", "2026-12-28T11:00:00.000Z", "display;", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnScheduler([&] { Profile()->mMno = static_cast<ImsUserProfile::MNO>(c.mno); });
    host.Clear();
    ForgetSent();
    const std::string callId = "lmm-cmcc-" + std::to_string(++n);
    // Built without SDP so that it ends in a length of 0; that end is then replaced by a multipart
    // body.
    std::string invite = Invite({"*;+g.3gpp.icsi-ref=\"" + kLargeIcsi + "\""}, "", callId);
    const std::string body =
        Crlf("--b\nContent-Type: application/sdp\n\n" +
             Sdp("message/cpim", "sendonly", "a=file-selector:size:5\n") +
             "\n--b\nContent-Type: message/cpim\n\n" + inviteCpim + "hello\n--b--\n");
    // Everything from the Content-Length to the end of the message gives way to the new headers
    // and the body, which was converted before it was measured.
    invite.replace(invite.find("Content-Length: 0"), std::string::npos,
                   Crlf("Content-Type: multipart/mixed;boundary=b\nContent-Length: " +
                        std::to_string(body.size()) + "\n\n") +
                       body);
    int id = -1;
    BaseIMSession* s = OfferedAndAccepted(invite, &id);
    ASSERT_NE(s, nullptr);
    // The body comes from this message for both operators. Only the fields around it may come from
    // the INVITE.
    ASSERT_TRUE(Arrives(s, Crlf(received) + "hello"));
    auto texts = NotificationsOf(NotifySlmMessageIncoming::kNotifyId);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Text("body"), "hello");
    EXPECT_EQ(texts[0].Text("messageId"), c.messageId);
    EXPECT_EQ(texts[0].Text("dateTime"), c.dateTime);
    EXPECT_EQ(texts[0].Text("dispositions"), c.dispositions);
    EXPECT_EQ(texts[0].Text("originalTo"), c.originalTo);
    PeerBye(s, callId);
    EXPECT_TRUE(AllReleased());
    EXPECT_TRUE(FilesIn(Folder()).empty());
  }
}

// Covers the ways an offered message ends without reaching the host as content. For each row the
// test checks the responses to the INVITE, whether the host was shown the offer, and the one
// failure it is told of, if there is one.
TEST_F(SlmLargeTest, IncomingLargeMessageIsRefusedOrEndsWithTheHostTold) {
  enum Kind {
    CEMA_MISSING,
    REJECT_WITHOUT_STATUS,
    REJECT_486,
    NO_FOLDER,      // the received-files folder cannot be made when the MSRP session opens
    NOT_STORED,     // it cannot be made when the received file is to be stored
    DEREGISTERED,
    SOCKET_FAILURE,
    UNREADABLE_REFERRED_BY,  // where the sender is read from
    UNREADABLE_ASSERTED,
    PEER_BYE,  // while it rings
  };
  struct Case {
    const char* name;
    Kind kind;
    // The first eleven characters of each response, such as "SIP/2.0 180", without the phrase
    // behind them.
    std::vector<std::string> answers;  // our responses to the INVITE, in order
    bool shown;                        // 18004
    int closeResult;                   // the reject's answer; -1 none
    int failed;                        // the failed 18003's error type; -1 none
    bool bye;                          // a BYE of ours with Reason 503
  } cases[] = {
      {"MSRP-CEMA required and missing", CEMA_MISSING, {"SIP/2.0 180", "SIP/2.0 488"}, false, -1, -1, false},
      {"reject without a status", REJECT_WITHOUT_STATUS, {"SIP/2.0 180", "SIP/2.0 603"}, true, 4, -1, false},
      {"reject with 486", REJECT_486, {"SIP/2.0 180", "SIP/2.0 486"}, true, 4, -1, false},
      {"received-files folder cannot be made", NO_FOLDER, {"SIP/2.0 180", "SIP/2.0 200"}, true, -1, 5, true},
      {"received file cannot be stored", NOT_STORED, {"SIP/2.0 180", "SIP/2.0 200"}, true, -1, 5, false},
      {"deregistered after the 200", DEREGISTERED, {"SIP/2.0 180", "SIP/2.0 200"}, true, -1, 8, true},
      {"MSRP socket failure", SOCKET_FAILURE, {"SIP/2.0 180", "SIP/2.0 200"}, true, -1, 5, true},
      {"Referred-By unreadable", UNREADABLE_REFERRED_BY, {"SIP/2.0 400"}, false, -1, -1, false},
      {"P-Asserted-Identity unreadable", UNREADABLE_ASSERTED, {"SIP/2.0 400"}, false, -1, -1, false},
      // A BYE ends the INVITE still unanswered, as a CANCEL would.
      {"peer's BYE while it rings", PEER_BYE, {"SIP/2.0 180", "SIP/2.0 200", "SIP/2.0 487"}, true, -1, 7,
       false},
  };
  // Device folders under the device-path root: under this one "/sdcard" is a plain file, so
  // no folder can be made below it, whoever runs the test.
  const std::string blocked = mDir.path() + "/blocked";
  // Two roots are prepared: one where the folder can be made, and this one where a file stands in
  // its way. A row picks one through SetRoot.
  mDir.Write("blocked/sdcard", "not a folder");
  mDir.Write("sdcard/rcs/.made", "");
  const std::string savedRoot = platform::paths::Root();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    ForgetSent();
    OnScheduler([&] {
      RCS& rcs = Profile()->mGlobalConfig->mRcsConfig;
      rcs.mRcsFlag1 = c.kind == CEMA_MISSING;
      rcs.mRcsText2 = "/sdcard/rcs";
    });
    // Set before the INVITE arrives, so the row without a folder meets the failure as soon as its
    // MSRP session opens.
    platform::paths::SetRoot(c.kind == NO_FOLDER ? blocked : mDir.path());
    const std::string folder = mDir.path() + "/sdcard/rcs/received_files";
    const std::string callId = "lmm-end-" + std::to_string(++n);
    std::string invite = Invite({"*;+g.3gpp.icsi-ref=\"" + kLargeIcsi + "\""},
                                Sdp("message/cpim", "sendonly", "a=file-selector:size:10\n"), callId);
    // The port in the address is no number, so the header does not parse and the request is
    // answered 400 before the host hears of it.
    if (c.kind == UNREADABLE_REFERRED_BY)
      invite.insert(invite.find("CSeq: "), "Referred-By: <sip:referrer@ims.example.net:abc>\r\n");
    if (c.kind == UNREADABLE_ASSERTED)
      invite.insert(invite.find("CSeq: "), "P-Asserted-Identity: <sip:peer@ims.example.net:abc>\r\n");
    Receive(invite);
    auto shown = NotificationsOf(NotifySlmLMMIncomingSession::kNotifyId);
    ASSERT_EQ(shown.size(), c.shown ? 1u : 0u);
    auto peerBye = [&](BaseIMSession* s) {
      Deliver(s, fttest::ParseSip("BYE sip:im-user@127.0.0.1 SIP/2.0\n"
                                  "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-bye" + callId + "\n"
                                  "From: <sip:peer@ims.example.net>;tag=pt1\n"
                                  "To: <sip:im-user@ims.example.net>\nCall-ID: " + callId + "\n"
                                  "CSeq: 2 BYE\nMax-Forwards: 70\nContent-Length: 0\n\n"));
    };
    if (c.shown) {
      const int id = shown[0].Int("session");
      BaseIMSession* s = nullptr;
      OnScheduler([&] { s = Manager()->FindIMSession(id); });
      ASSERT_NE(s, nullptr);
      if (c.kind == PEER_BYE) {
        peerBye(s);
      } else if (c.closeResult >= 0) {
        // A status of 0 means that the host named none; the peer then gets a 603. A 486 is passed
        // on as given.
        auto answer = Ask(new RequestCloseImSession(RequestId::REQUEST_REJECT_SLM_LMM_SESSION, id,
                                                    c.kind == REJECT_486 ? 486 : 0));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->Int("result"), c.closeResult);
      } else {
        auto accepted =
            Ask(new RequestAcceptSlmLMMSession(RequestId::REQUEST_ACCEPT_SLM_LMM_SESSION, id, ""));
        ASSERT_TRUE(accepted);
        if (c.kind == DEREGISTERED) Post(s, IMManager::EVENT_DEREGISTERED);
        if (c.kind == SOCKET_FAILURE) Post(s, IMManager::EVENT_MSRP_SOCKET_FAILURE);
        // The folder must exist when the receive file is opened and be out of reach when the
        // content is to be stored. That is why the root is changed only between writing the file
        // and reporting its end.
        if (c.kind == NOT_STORED) {
          auto files = FilesIn(folder);
          ASSERT_EQ(files.size(), 1u);
          const std::string cpim = Crlf("From: <sip:peer@ims.example.net>\n\nContent-Type: image/png\n\n") + "PNGDATA!!";
          FILE* f = std::fopen((folder + "/" + files[0]).c_str(), "wb");
          ASSERT_NE(f, nullptr);
          std::fwrite(cpim.data(), 1, cpim.size(), f);
          std::fclose(f);
          platform::paths::SetRoot(blocked);
          PostOwned(s, IMManager::EVENT_MSRP_RECEIVE_COMPLETE,
               new msrp::MsrpIncomingSendRequest("m1", "", static_cast<int64_t>(cpim.size()),
                                                 "message/cpim"));
        }
      }
      // A refusal the host asked for is not reported to it as a failure; the other ends give
      // exactly one record with state 1.
      auto failed = OfSession(FtProgressNotify::SLM_NOTIFY_ID, id);
      if (c.failed < 0) {
        EXPECT_TRUE(failed.empty());
      } else {
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].Int("state"), 1);
        EXPECT_EQ(failed[0].Int("errorType"), c.failed);
      }
      EXPECT_TRUE(NotificationsOf(NotifyFtIncomingSession::SLM_NOTIFY_ID).empty());
      const std::string bye = WaitSent(StartsWith("BYE "), 0ms);
      EXPECT_EQ(!bye.empty(), c.bye);
      if (c.bye) {
        EXPECT_NE(bye.find("cause=503"), std::string::npos) << bye;
        // After a deregistration the session sends its BYE but does not stay to hear the answer.
        EXPECT_EQ(SlmStateOf(id) == SlmIMSession::CLOSING, c.kind != DEREGISTERED)
            << "a BYE is waited for while registered";
        if (SlmStateOf(id) == SlmIMSession::CLOSING) DeliverText(s, ResponseTo(bye, 200, "OK"));
      }
      // A file that could not be stored does not end the dialog, as no BYE of ours is expected;
      // the peer has to close it.
      if (c.kind == NOT_STORED) peerBye(s);
    }
    std::vector<std::string> answers;
    // A 200 is taken only straight after the first response. In the accepted rows that is the
    // answer to the INVITE, and a later 200 to a BYE is left out. In the row where the peer hangs
    // up while it rings, it is the 200 to that BYE, followed by the 487.
    for (const std::string& line : SentStartLines())
      if (line.rfind("SIP/2.0 ", 0) == 0 && line.find(" 200 OK") == std::string::npos) {
        answers.push_back(line.substr(0, 11));
      } else if (line.rfind("SIP/2.0 200", 0) == 0 && answers.size() == 1) {
        answers.push_back("SIP/2.0 200");
      }
    EXPECT_EQ(answers, c.answers);
    EXPECT_TRUE(AllReleased());
    platform::paths::SetRoot(savedRoot);
    EXPECT_TRUE(FilesIn(folder).empty()) << "a received file stayed";
  }
}

// A large message the host never answers ends when the proxies give it up, the profile's
// timer C, unless the host or the peer ended it first.
TEST_F(SlmLargeTest, OfferedLargeMessageRingsNoLongerThanTimerC) {
  int timerC = 0;
  OnScheduler([&] { timerC = static_cast<int>(Profile()->mTimerC); });
  // The test goes to five seconds before timer C, so a shorter timer would leave no time to check
  // that the offer still rings.
  ASSERT_GT(timerC, 5000);
  enum Step { NONE, ACCEPT, REJECT };
  struct Case {
    const char* name;
    Step before;
    // The two other rows reach the same moment after the host has acted, and no 408 may go out for
    // them.
    bool refused;  // 408 and a failed 18003 at timer C
  } cases[] = {
      {"never answered", NONE, true},
      {"accepted", ACCEPT, false},
      {"rejected", REJECT, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    ForgetSent();
    Receive(Invite({"*;+g.3gpp.icsi-ref=\"" + kLargeIcsi + "\""},
                   Sdp("message/cpim", "sendonly", "a=file-selector:size:10\n"),
                   "lmm-timer-c-" + std::to_string(++n)));
    auto shown = NotificationsOf(NotifySlmLMMIncomingSession::kNotifyId);
    ASSERT_EQ(shown.size(), 1u);
    const int id = shown[0].Int("session");
    if (c.before == ACCEPT) {
      ASSERT_TRUE(Ask(new RequestAcceptSlmLMMSession(RequestId::REQUEST_ACCEPT_SLM_LMM_SESSION, id, "")));
    }
    if (c.before == REJECT) {
      ASSERT_TRUE(Ask(new RequestCloseImSession(RequestId::REQUEST_REJECT_SLM_LMM_SESSION, id, 486)));
    }
    // Forgets the answers to the offer and to the host's action, so that what is seen below was
    // caused by the clock.
    host.Clear();
    ForgetSent();
    // Stops just short of the end to show that the offer is not given up early; the second step
    // then lands exactly on timer C.
    Advance(timerC - 5000);
    if (c.refused) {
      EXPECT_EQ(SlmStateOf(id), SlmIMSession::LMM_INBOUND) << "still rings just before";
      EXPECT_TRUE(SentStartLines().empty());
    }
    Advance(5000);
    const std::vector<std::string> sent = SentStartLines();
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "SIP/2.0 408 Request Timeout") != sent.end(),
              c.refused);
    if (!c.refused) continue;
    auto failed = OfSession(FtProgressNotify::SLM_NOTIFY_ID, id);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].Int("state"), 1);
    EXPECT_EQ(failed[0].Int("errorType"), 1) << "a SIP error";
    EXPECT_EQ(failed[0].Int("errorCode"), 408);
    EXPECT_TRUE(zeltest::WaitUntil([&] { return SlmStateOf(id) == -1; }, std::chrono::milliseconds(5000)));
  }
}

TEST_F(SlmLargeTest, IncomingBase64FileIsDecodedWholeAcrossItsSteps) {
  // The decoder takes 16 KiB of base64 text a step; sizes around and across those steps, with
  // and without padding and line breaks, arriving in MSRP chunks that cut the text anywhere.
  struct Case {
    const char* name;
    // Three bytes make four characters: 36864 bytes give 49152, three steps of 16384, and 12289
    // bytes give 16388, one step and four characters more. 70001 leaves two bytes over and gets
    // one pad; 49153 leaves one and gets two.
    size_t size;        // of the original file
    size_t lineLength;  // 0: one line
    const char* lineEnd;
    size_t chunk;       // MSRP chunk size of the peer
  } cases[] = {
      {"exactly three steps, no padding", 36864, 0, "", 16384},
      {"a step and four characters, two pads", 12289, 0, "", 4096},
      {"several steps, one pad, MIME lines", 70001, 76, "\r\n", 10000},
      {"several steps, two pads, short LF lines", 49153, 64, "\n", 30000},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    ForgetSent();
    // Makes n bytes more than needed and drops the first n, which gives each row other content
    // from the same generator.
    const std::string bytes = Pattern(c.size + n).substr(n);  // other bytes in each row
    const std::string flat = resip::Data(bytes.data(), bytes.size()).base64encode().c_str();
    std::string encoded;
    if (c.lineLength == 0) {
      encoded = flat + "\r\n";
    } else {
      for (size_t at = 0; at < flat.size(); at += c.lineLength)
        encoded += flat.substr(at, c.lineLength) + c.lineEnd;
    }
    const std::string message =
        Crlf("From: <sip:peer@ims.example.net>\nTo: <sip:im-user@ims.example.net>\n"
             "NS: imdn <urn:ietf:params:imdn>\nimdn.Message-ID: b64-" + std::to_string(++n) +
             "\n\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n\n") +
        encoded;
    const std::string callId = "lmm-b64-" + std::to_string(n);
    Listening l = AcceptIncoming(callId, static_cast<int64_t>(message.size()));
    ASSERT_NE(l.session, nullptr);
    auto peer = msrptest::RawConnect(l.port);
    ASSERT_NE(peer, nullptr);
    const std::vector<int> codes = SendInChunks(*peer, l, message, c.chunk);
    // Rounds up, so a last short chunk counts as well: each chunk must have been answered, and
    // each with 200.
    EXPECT_EQ(codes, std::vector<int>((message.size() + c.chunk - 1) / c.chunk, 200));

    // The content arrives on the connection and is decoded in steps, so the file is handed on some
    // time after the last chunk was answered.
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] { return !NotificationsOf(NotifyFtIncomingSession::SLM_NOTIFY_ID).empty(); }))
        << "the file was never handed on";
    auto stored = NotificationsOf(NotifyFtIncomingSession::SLM_NOTIFY_ID);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Int("size"), static_cast<int>(bytes.size())) << "the decoded size";
    EXPECT_EQ(stored[0].Text("messageId"), "b64-" + std::to_string(n));
    const std::string path = stored[0].Text("filePath") + stored[0].Text("fileName");
    const std::string got = ReadWhole(path);
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes) << "the stored file differs from the original";
    // Only the stored file is left: the received one is gone.
    EXPECT_EQ(FilesIn(Folder()), std::vector<std::string>{stored[0].Text("fileName")});
    unlink(path.c_str());
    PeerBye(l.session, callId);
    EXPECT_FALSE(WaitSent(Answer(200, "BYE"), 0ms).empty());
    EXPECT_TRUE(AllReleased());
  }
}

TEST_F(SlmLargeTest, IncomingLargeMessageOverItsBoundEndsWithServiceUnavailable) {
  // The three shapes reach the bound in different ways: by adding up, by claiming a place beyond
  // it, and inside a single chunk that has not ended yet.
  const size_t bound = static_cast<size_t>(msrp::MsrpSession::DEFAULT_RECEIVE_BOUND);
  enum Shape {
    CHUNKS_RUN_PAST,    // 1 MiB chunks of a message one KiB longer than the bound
    CHUNK_PAST,         // one small chunk placed just past the bound
    ONE_CHUNK_TOO_BIG,  // a single chunk whose body is longer than the bound
  };
  struct Case {
    const char* name;
    Shape shape;
    std::vector<int> codes;  // our MSRP answers, in order
  } cases[] = {
      {"chunks run past the bound", CHUNKS_RUN_PAST,
       [] {
         // Ten chunks of 1 MiB fill the bound to the last byte and are all accepted. The eleventh
         // holds the remaining 1024 bytes and is refused, which shows that the bound itself is
         // still allowed.
         std::vector<int> v(10, 200);  // the tenth ends at the bound exactly
         v.push_back(413);
         return v;
       }()},
      {"a chunk placed past the bound", CHUNK_PAST, {413}},
      // Refused while it arrives: the connection is given up, the chunk never answered.
      {"one chunk longer than the bound", ONE_CHUNK_TOO_BIG, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    ForgetSent();
    const std::string head =
        Crlf("From: <sip:peer@ims.example.net>\nTo: <sip:im-user@ims.example.net>\n\n"
             "Content-Type: application/octet-stream\n\n");
    // One KiB over for the run of chunks, 100 bytes over for the other two shapes.
    const size_t total = c.shape == CHUNKS_RUN_PAST ? bound + 1024 : bound + 100;
    const std::string callId = "lmm-bound-" + std::to_string(++n);
    Listening l = AcceptIncoming(callId, static_cast<int64_t>(total));
    ASSERT_NE(l.session, nullptr);
    auto peer = msrptest::RawConnect(l.port);
    ASSERT_NE(peer, nullptr);
    std::vector<int> codes;
    if (c.shape == CHUNK_PAST) {
      // Carries just the last 100 bytes, so the refusal rests on the place the range claims and
      // not on the amount received.
      msrptest::PeerChunk chunk("t1", "lmm-in", l.ourPath, l.peerPath,
                                std::to_string(bound + 1) + "-" + std::to_string(total) + "/" +
                                    std::to_string(total),
                                std::string(total - bound, 'x'));
      chunk.contentType = "message/cpim";
      ASSERT_TRUE(peer->Write(msrptest::SendFrame(chunk)));
      auto answer = msrptest::NextFrame(*peer, 10000ms);
      ASSERT_TRUE(answer);
      codes.push_back(std::atoi(answer->method.c_str()));
    } else if (c.shape == ONE_CHUNK_TOO_BIG) {
      msrptest::PeerChunk chunk("t1", "lmm-in", l.ourPath, l.peerPath,
                                "1-" + std::to_string(total) + "/" + std::to_string(total),
                                head + Pattern(total - head.size()));
      chunk.contentType = "message/cpim";
      // The write may fail part-way once the receiver gives up.
      peer->Write(msrptest::SendFrame(chunk));
    } else {
      // SendInChunks stops at the first code other than 200, so the 413 is the last entry of the
      // list.
      codes = SendInChunks(*peer, l, head + Pattern(total - head.size()), 1024 * 1024);
    }
    EXPECT_EQ(codes, c.codes);

    // The host hears of the failure once; the peer gets a BYE with the reason.
    const std::string bye = WaitSent(StartsWith("BYE "));
    ASSERT_FALSE(bye.empty()) << "the session never ended";
    EXPECT_NE(bye.find("\r\nReason: SIP;cause=503;text=\"Service Unavailable\"\r\n"),
              std::string::npos)
        << bye;
    auto failed = OfSession(FtProgressNotify::SLM_NOTIFY_ID, l.id);
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.back().Int("state"), 1);
    EXPECT_EQ(failed.back().Int("errorType"), 5);
    // Progress records with state 0 may come before, so only the others are counted, and there
    // must be exactly one.
    EXPECT_EQ(std::count_if(failed.begin(), failed.end(),
                            [](const HostRecord& r) { return r.Int("state") != 0; }),
              1);
    EXPECT_TRUE(NotificationsOf(NotifyFtIncomingSession::SLM_NOTIFY_ID).empty());
    EXPECT_TRUE(NotificationsOf(NotifySlmMessageIncoming::kNotifyId).empty());
    EXPECT_EQ(SlmStateOf(l.id), SlmIMSession::CLOSING);

    // The BYE's answer releases the session and its connection; nothing received is left.
    DeliverText(l.session, ResponseTo(bye, 200, "OK"));
    EXPECT_TRUE(AllReleased());
    // The session closes its side of the connection when it goes, which the peer sees as the end
    // of the stream.
    EXPECT_TRUE(peer->WaitEof(10000ms)) << "the MSRP connection outlived the session";
    EXPECT_TRUE(FilesIn(Folder()).empty()) << "a received file stayed";
    // Compares with the number taken before the release, so a second report sent while closing
    // would be noticed.
    EXPECT_EQ(OfSession(FtProgressNotify::SLM_NOTIFY_ID, l.id).size(), failed.size())
        << "told again after the failure";
  }
}

// The total a peer's Byte-Range claims reaches the host's int as INT_MAX when an int cannot
// carry it, never wrapped into a small or negative size; one that is no 64-bit number is
// refused.
TEST_F(SlmLargeTest, ProgressTotalBeyondAnIntReachesTheHostHeldAtIntMax) {
  // Cutting the totals down to 32 bits would give a negative number for 2^31 and 100 for 2^32 +
  // 100. Both must be held at this value instead.
  constexpr int kMax = 2147483647;
  struct Case {
    const char* name;
    std::string total;
    int code;         // our answer to the chunk
    int hostTotal;    // of the progress the host gets; -1: none
  } cases[] = {
      {"2^31", "2147483648", 200, kMax},
      {"2^32 + 100", "4294967396", 200, kMax},
      {"2^63 - 1", "9223372036854775807", 200, kMax},
      {"within an int", "2147483647", 200, kMax},
      {"a small total", "1000", 200, 1000},
      {"past 64 bits", "99999999999999999999999", 400, -1},
      {"negative", "-5", 400, -1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    ForgetSent();
    const std::string callId = "lmm-total-" + std::to_string(++n);
    // The same size is offered in each row, so a different total at the host can only come from
    // the Byte-Range.
    Listening l = AcceptIncoming(callId, 1000);
    ASSERT_NE(l.session, nullptr);
    auto peer = msrptest::RawConnect(l.port);
    ASSERT_NE(peer, nullptr);
    // The '+' says that more is to follow. The message stays unfinished, and the host is told of
    // progress instead of an end.
    msrptest::PeerChunk chunk("t1", "lmm-in", l.ourPath, l.peerPath, "1-10/" + c.total,
                              "0123456789", '+');
    chunk.contentType = "message/cpim";
    ASSERT_TRUE(peer->Write(msrptest::SendFrame(chunk)));
    auto answer = msrptest::NextFrame(*peer, 10000ms);
    ASSERT_TRUE(answer);
    EXPECT_EQ(std::atoi(answer->method.c_str()), c.code);
    std::vector<HostRecord> progress;
    if (c.hostTotal >= 0) {
      ASSERT_TRUE(zeltest::WaitUntil([&] {
        progress = OfSession(FtProgressNotify::SLM_NOTIFY_ID, l.id);
        return !progress.empty();
      })) << "no progress reached the host";
      EXPECT_EQ(progress[0].Int("state"), 0);
      EXPECT_EQ(progress[0].Int("total"), c.hostTotal);
      EXPECT_EQ(progress[0].Int("transferred"), 10);
    } else {
      // A refused chunk must not count as progress, not even for the ten bytes it carried.
      EXPECT_TRUE(OfSession(FtProgressNotify::SLM_NOTIFY_ID, l.id).empty());
    }
    PeerBye(l.session, callId);
    EXPECT_FALSE(WaitSent(Answer(200, "BYE")).empty());
    EXPECT_TRUE(AllReleased());
  }
}

// With operator 9 the addresses of the sender and the receiver must appear in the log as a mask,
// for a text as well as for a stored file. The host is still told of the message as usual.
TEST_F(SlmSessionTest, CarrierAddressesReachTheLogOnlyMasked) {
  char folder[] = "/tmp/slm-cmcc-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string root = folder;
  struct Case {
    const char* name;
    std::string cpim;
    int notifyId;
  } cases[] = {
      {"text", "From: <sip:peer@x>\nTo: <sip:me@x>\n\nContent-Type: text/plain\n\nhello",
       NotifySlmMessageIncoming::kNotifyId},
      {"file",
       "From: <sip:peer@x>\nTo: <sip:me@x>\n\n"
       "Content-Type: image/png\nContent-Disposition: attachment; filename=\"a.png\"\n\nPNGDATA",
       NotifyFtIncomingSession::SLM_NOTIFY_ID},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnScheduler([&] {
      Profile()->mMno = static_cast<ImsUserProfile::MNO>(9);
      Profile()->mGlobalConfig->mRcsConfig.mRcsText2 = root;
    });
    host.Clear();
    platform::logring::Clear();
    Receive(Message("message/cpim", c.cpim,
                    "Accept-Contact: *;+g.3gpp.icsi-ref=\"" + kPagerIcsi + "\"\n"
                    "P-Asserted-Identity: <sip:asserted-secret@ims.example.net>\n",
                    "slm-cmcc-" + std::to_string(++n)));
    ASSERT_EQ(NotificationsOf(c.notifyId).size(), 1u);
    // Finding the masked lines proves that they were written at all; otherwise the loop below
    // could pass on a log without them.
    EXPECT_TRUE(platform::logring::Contains("mSender = xxxxx"));
    EXPECT_TRUE(platform::logring::Contains("mReceiver = xxxxx"));
    // Looks only at the lines that name the sender or the receiver, and no SIP address may stand
    // in them.
    for (const auto& line : platform::logring::Snapshot()) {
      if (line.text.find("mSender") == std::string::npos &&
          line.text.find("mReceiver") == std::string::npos)
        continue;
      EXPECT_EQ(line.text.find("sip:"), std::string::npos) << line.text;
    }
    EXPECT_TRUE(AllReleased());
  }
  for (const std::string& name : FilesIn(root + "/received_files"))
    unlink((root + "/received_files/" + name).c_str());
  rmdir((root + "/received_files").c_str());
  rmdir(root.c_str());
}

// Our offer carries a fingerprint and the answer has none. The session must end as after a failed
// connection, with error type 5 and a BYE without a Reason.
TEST_F(SlmLargeTest, TlsAnswerWithoutFingerprintEndsAsAFailedConnection) {
  UseTls();
  host.Clear();
  ForgetSent();
  const unsigned int trans = ++mTrans;
  host.Send(trans, Text(std::string(200, 's')));
  fttest::Drain();
  BaseIMSession* s = Last();
  ASSERT_NE(s, nullptr);
  const std::string invite = WaitSent(StartsWith("INVITE "), 0ms);
  ASSERT_NE(invite.find("a=fingerprint:"), std::string::npos) << invite;
  // The answer names no certificate: nothing would tell the peer from anyone else.
  msrptest::RawServer peer;
  Deliver(s, Response(200, "", PassiveSdp(peer.port())));
  auto answer = host.WaitResponse(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("errorType"), 5);
  const std::string bye = WaitSent(StartsWith("BYE "));
  ASSERT_FALSE(bye.empty());
  EXPECT_EQ(bye.find("Reason:"), std::string::npos) << bye;
  // The raw server did listen, so no connection within 200 ms shows that our side did not even
  // try.
  EXPECT_FALSE(peer.Accept(200ms)) << "connected without a fingerprint";
  EXPECT_TRUE(AllReleased());
}

TEST_F(SlmLargeTest, ClosingWaitsForItsByeAnswerOnlySoLong) {
  struct Case {
    const char* name;
    // The T1 values keep the two ways out apart: 64 times 5 ms is 320 ms, well within the three
    // seconds of AllReleased, while 64 times 60000 ms is over an hour, so in that row only the
    // deregistration can end the wait.
    bool deregister;  // else the wait of 64 T1 runs out
  } cases[] = {
      {"the wait runs out", false},
      {"de-registration", true},
  };
  unsigned savedT1 = 0;
  OnScheduler([&] { savedT1 = Profile()->mTimer1; });
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    ForgetSent();
    // A short T1 unless the wait must not end by itself.
    OnScheduler([&] { Profile()->mTimer1 = c.deregister ? 60000 : 5; });
    const std::string callId = "lmm-closing-" + std::to_string(++n);
    int id = -1;
    BaseIMSession* s = OfferedAndAccepted(
        Invite({"*;+g.3gpp.icsi-ref=\"" + kLargeIcsi + "\""},
               Sdp("message/cpim", "sendonly", "a=file-selector:size:10\n"), callId),
        &id);
    ASSERT_NE(s, nullptr);
    // The failure makes the session send a BYE and wait for its answer, which this test holds
    // back.
    Post(s, IMManager::EVENT_MSRP_SOCKET_FAILURE);
    ASSERT_FALSE(WaitSent(StartsWith("BYE "), 0ms).empty());
    // The BYE is never answered.
    if (c.deregister) {
      EXPECT_EQ(SlmStateOf(id), SlmIMSession::CLOSING);
      Post(s, IMManager::EVENT_DEREGISTERED);
    }
    EXPECT_TRUE(AllReleased()) << "the closing session waited for ever";
  }
  // T1 belongs to the shared profile, so the saved value goes back for the tests that follow.
  OnScheduler([&] { Profile()->mTimer1 = savedT1; });
}

// "Direction: Out" marks a message the user sent from another device. The sender shown is then the
// user's own address instead of the one in From, while the alias still comes from the display name
// there.
TEST_F(SlmLargeTest, IncomingLargeMessageNamesItsSender) {
  struct Case {
    const char* name;
    std::string extra;  // headers added to the INVITE
    std::string sender, alias, associatedTo;
  } cases[] = {
      {"from the peer", "", "sip:peer@ims.example.net", "Peer Name", ""},
      {"from the user's other device", "Direction: Out\r\nP-Associated-To: <sip:other@x>\r\n",
       "sip:im-user@ims.example.net", "Peer Name", "<sip:other@x>"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    ForgetSent();
    const std::string callId = "lmm-sender-" + std::to_string(++n);
    std::string invite = Invite({"*;+g.3gpp.icsi-ref=\"" + kLargeIcsi + "\""},
                                Sdp("message/cpim", "sendonly", "a=file-selector:size:10\n"), callId);
    // Replaces the seven characters of "From: <" to put a display name before the address; the
    // rest of the header, tag included, stays.
    invite.replace(invite.find("From: <"), 7, "From: \"Peer Name\" <");
    invite.insert(invite.find("CSeq: "), c.extra);
    Receive(invite);
    auto shown = NotificationsOf(NotifySlmLMMIncomingSession::kNotifyId);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text("sender"), c.sender);
    EXPECT_EQ(shown[0].Text("alias"), c.alias);
    EXPECT_EQ(shown[0].Text("associatedTo"), c.associatedTo);
    // Turns the offer down so that the session goes before the next row.
    ASSERT_TRUE(Ask(new RequestCloseImSession(RequestId::REQUEST_REJECT_SLM_LMM_SESSION,
                                              shown[0].Int("session"), 486)));
    EXPECT_TRUE(AllReleased());
  }
}
