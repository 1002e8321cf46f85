// The messaging manager: its allocations by service and feature, the host requests it hands
// on or answers itself (each answered once, the pool back after it), the incoming INVITE
// walk and MESSAGE kinds, and the revoke MESSAGE settled by its final response.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "FtFixture.h"
#include "messaging/IMSession.h"
#include "messaging/SlmIMSession.h"
#include "msgcreator/IMMsgCreator.h"
#include "runtime/GeneralRespData.h"
#include "runtime/RequestId.h"
#include "runtime/records/MessagingRecords.h"
#include "runtime/records/PresenceRecords.h"

using fttest::FtFixture;
using fttest::OnScheduler;
using zelhost::HarnessHost;
using zelhost::HostRecord;

namespace {

std::string Crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
    out += c;
  }
  return out;
}

const std::string kSessionIcsi = "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.session";
const std::string kFtIcsi = "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.filetransfer";
const std::string kLargeIcsi = "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.largemsg";
const std::string kPagerIcsi = "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.msg";
const std::string kDeferredIcsi = "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.deferred";
const std::string kComposerIcsi = "urn%3Aurn-7%3A3gpp-service.ims.icsi.gsma.callcomposer";

class ImManagerTest : public FtFixture {
 protected:
  void SetUp() override {
    FtFixture::SetUp();
    AddImCopiers();
    if (sImHandle < 0) sImHandle = CreateImUa();
    ASSERT_GE(sImHandle, 0);
    SetFeatures({10, 11, 12, 19, 21});
    ASSERT_TRUE(fttest::Drain());
    host.Clear();
    platform::logring::Clear();
    ForgetSent();
  }

  void TearDown() override {
    // Every session this test made goes away with the deregistration of its user agent.
    OnScheduler([&] {
      for (int handle : {sImHandle, sHandle})
        SendEventMessage(CreateEventMessage(Manager(), IMManager::EVENT_DEREGISTERED,
                                            new PrimitiveData<int>(handle), 0, true));
    });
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

  void SetFeatures(const std::vector<unsigned>& features) {
    OnScheduler([&] { Profile()->mFeatureList = features; });
  }
  ImsUserProfile* Profile() { return Root()->GetUserAgentManager()->GetUserProfile(sImHandle); }

  // Sends a host request through the root and waits for its one answer.
  std::optional<HostRecord> Ask(ImsData* record) {
    const unsigned int trans = ++mTrans;
    host.Send(trans, record);
    auto answer = host.WaitResponse(trans);
    fttest::Drain();
    EXPECT_EQ(host.ResponseCount(trans), 1u) << "answered once";
    return answer;
  }

  // Hands a request to the manager as the router does: from the profile's P-CSCF.
  void Receive(const std::string& text) {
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
  enum Kind { CHAT, SLM, FT };
  struct Case {
    const char* name;
    Kind kind;
    std::vector<unsigned> features;
    bool made;
  } cases[] = {
      {"chat on the CPM session", CHAT, {11}, true},
      {"chat on the chat IARI alone", CHAT, {19}, true},
      {"chat without either", CHAT, {10, 12, 21, 30}, false},
      {"standalone on standalone messaging", SLM, {10}, true},
      {"standalone without it", SLM, {11, 19}, false},
      {"file transfer on the CPM service", FT, {12}, true},
      {"file transfer on the FT IARI", FT, {21}, true},
      {"file transfer on location push alone", FT, {30}, true},
      {"file transfer without any", FT, {10, 11, 19}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFeatures(c.features);
    int id = -1;
    bool found = false;
    OnScheduler([&] {
      if (c.kind == FT) {
        FTSession* s = Manager()->AllocateFTSession(sImHandle, "k");
        if (s) id = s->GetSessionHandle();
        found = s && Manager()->FindFTSession(id) == s;
      } else {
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
  }
  // No profile: nothing.
  OnScheduler([&] {
    EXPECT_EQ(Manager()->AllocateIMSession(9999, "", ""), nullptr);
    EXPECT_EQ(Manager()->AllocateSlmSession(9999, ""), nullptr);
    EXPECT_EQ(Manager()->AllocateFTSession(9999, ""), nullptr);
  });
}

TEST_F(ImManagerTest, DeregistrationReachesOnlyTheSessionsOfItsHandleAndEmptiesRevokes) {
  FTSession* other = NewSession("other-handle");  // the file-transfer fixture's user agent
  ASSERT_NE(other, nullptr);
  int chat = -1;
  OnScheduler([&] {
    IMSession* s = Manager()->AllocateIMSession(sImHandle, "k", "");
    ASSERT_NE(s, nullptr);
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
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] {
        bool gone = false;
        OnScheduler([&] { gone = Manager()->FindIMSession(chat) == nullptr; });
        return gone;
      },
      std::chrono::milliseconds(2000)));
  EXPECT_TRUE(Alive(other)) << "a session of another handle stays";
  OnScheduler([&] { revokes = Manager()->GetRevokeCount(); });
  EXPECT_EQ(revokes, 0u);
  EXPECT_TRUE(NotificationsOf(NotifySendMessageRevokeResponse::NOTIFY_ID).empty());
}

// ---- host requests ----

// Every request for a session no table holds, or that no record carries, is answered once
// with its own record; TearDown checks the pool is back.
TEST_F(ImManagerTest, RequestsForMissingSessionsAreAnsweredOnceWithTheirFailure) {
  const int missing = 987654;
  struct Case {
    const char* name;
    std::function<ImsData*()> record;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"close chat", [&] { return new RequestCloseImSession(RequestId::REQUEST_IM_CLOSE_SESSION, missing); },
       {{"session", std::to_string(missing)}, {"result", "3"}}},
      {"accept chat",
       [&] { return new RequestAcceptImSession(RequestId::REQUEST_ACCEPT_IM_SESSION, missing, "me"); },
       {{"session", "0"}, {"errorType", "3"}, {"errorCode", "-1"}}},
      {"send message",
       [&] {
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
       [&] { return new FtAcceptSessionData(RequestId::REQUEST_FT_ACCEPT_SESSION, missing, 0, 0, "/tmp/x"); },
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
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Root()->GetRequestPool()->InUseCount(), 0);
  }
}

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
    size_t sessions = 1;
    OnScheduler([&] { sessions = Manager()->GetIMSessionCount() + Manager()->GetFTSessionCount(); });
    EXPECT_EQ(sessions, 0u);
  }
  EXPECT_TRUE(platform::logring::Contains("profile not support FT, So FtSLM not allowed!"));
}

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
  OnScheduler([&] { Manager()->SetMoreInfoToSipUA(""); });
}

TEST_F(ImManagerTest, GroupSubscriptionRequestsAreAnswered) {
  for (int id : {RequestId::REQUEST_GROUP_LIST_SUBSCRIBE, RequestId::REQUEST_GROUP_INFO_SUBSCRIBE}) {
    auto answer = Ask(new ImsData(id));
    ASSERT_TRUE(answer) << id;
    EXPECT_EQ(answer->Int("result"), GeneralRespData::FAILURE) << id;
  }
}

TEST_F(ImManagerTest, GroupSubscriptionsAreKeptByHandleAndTargetUntilTheyEnd) {
  auto count = [&] {
    size_t n = 0;
    OnScheduler([&] { n = Manager()->GetSubscriptionCount(); });
    return n;
  };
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
    const bool anonymous = sent[0].find("From: <sip:anonymous@anonymous.invalid>") != std::string::npos;
    EXPECT_EQ(anonymous, !c.realIdentities) << sent[0];
  }
}

std::string HeaderLine(const std::string& text, const std::string& name) {
  size_t at = text.find("\r\n" + name + ":");
  if (at == std::string::npos) return "";
  at += 2;
  return text.substr(at, text.find("\r\n", at) - at);
}

// A response to a MESSAGE we sent, from its own headers.
std::string ResponseTo(const std::string& request, int code, const std::string& reason) {
  return "SIP/2.0 " + std::to_string(code) + " " + reason + "\r\n" + HeaderLine(request, "Via") +
         "\r\n" + HeaderLine(request, "From") + "\r\n" + HeaderLine(request, "To") +
         ";tag=srv\r\n" + HeaderLine(request, "Call-ID") + "\r\n" + HeaderLine(request, "CSeq") +
         "\r\nContent-Length: 0\r\n\r\n";
}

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
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("MESSAGE ", 0), 0u);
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
  std::string head = "INVITE sip:im-user@127.0.0.1 SIP/2.0\n"
                     "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-" + callId + "\n"
                     "Max-Forwards: 70\n"
                     "From: <sip:peer@ims.example.net>;tag=pt1\n"
                     "To: <sip:im-user@ims.example.net>\n"
                     "Call-ID: " + callId + "\n"
                     "CSeq: 1 INVITE\n"
                     "Contact: <sip:peer@127.0.0.1:5099>\n";
  for (const std::string& value : acceptContacts) head += "Accept-Contact: " + value + "\n";
  const std::string body = Crlf(sdp);
  if (!sdp.empty()) head += "Content-Type: application/sdp\n";
  return Crlf(head + "Content-Length: " + std::to_string(body.size()) + "\n\n") + body;
}

const char* const kFile =
    "a=file-selector:name:\"a.jpg\" type:image/jpeg size:10\n"
    "a=file-transfer-id:ft-1\n";

TEST_F(ImManagerTest, InvitesAreWalkedIntoTheirSessionOrRefused) {
  enum Goes { CHAT, FT, SLM, REFUSED };
  auto icsi = [](const std::string& v) { return "*;+g.3gpp.icsi-ref=\"" + v + "\""; };
  struct Case {
    const char* name;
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
    OnScheduler([&] { ftBefore = Manager()->GetFTSessionCount(); });
    Receive(Invite(c.acceptContacts, c.sdp, "walk-" + std::to_string(++n)));
    size_t ftAfter = 0;
    OnScheduler([&] { ftAfter = Manager()->GetFTSessionCount(); });
    EXPECT_EQ(ftAfter, ftBefore + (c.goes == FT ? 1 : 0));
    EXPECT_EQ(platform::logring::Contains("IMSession(") &&
                  platform::logring::Contains("::HandleEvent(): 100"),
              c.goes == CHAT);
    EXPECT_EQ(platform::logring::Contains("LMMInboundState: session handle"), c.goes == SLM);
    auto lines = SentStartLines();
    if (c.goes == FT || c.goes == CHAT) {
      EXPECT_EQ(lines, std::vector<std::string>{"SIP/2.0 180 Ringing"});
    } else {
      // Refused by the manager's walk, or by the session that is not served yet.
      EXPECT_EQ(lines, std::vector<std::string>{"SIP/2.0 503 Service Unavailable"});
    }
  }
}

TEST_F(ImManagerTest, EnrichedCallingChatRepeatsItsServiceTag) {
  resip::NameAddr composer("<sip:x@y>");
  composer.param(IMMsgCreator::p_ICSI_TAG) = kComposerIcsi.c_str();
  resip::NameAddr session("<sip:x@y>");
  session.param(IMMsgCreator::p_ICSI_TAG) = kSessionIcsi.c_str();
  EXPECT_TRUE(IMManager::IsEnrichedCallService(composer));
  EXPECT_FALSE(IMManager::IsEnrichedCallService(session));
  EXPECT_FALSE(IMManager::IsEnrichedCallService(resip::NameAddr("<sip:x@y>")));
}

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
  auto bare = fttest::ParseSip(Invite({}, "", "bare"));
  EXPECT_FALSE(IMManager::IsFtMsrpMsg(*bare));
}

// ---- incoming MESSAGE ----

std::string Message(const std::string& contentType, const std::string& body,
                    const std::string& extraHeaders, const std::string& callId) {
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
      EXPECT_NE(Sent()[0].find("\r\nAccept: "), std::string::npos) << Sent()[0];
    }
  }
}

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
  void SetUp() override {
    ImManagerTest::SetUp();
    OnScheduler([&] {
      mLimit = Profile()->mGlobalConfig->mRcsConfig.mRcsInt3;
      mRoot = Profile()->mGlobalConfig->mRcsConfig.mRcsText2;
      mMno = Profile()->mMno;
    });
  }
  void TearDown() override {
    OnScheduler([&] {
      Profile()->mGlobalConfig->mRcsConfig.mRcsInt3 = mLimit;
      Profile()->mGlobalConfig->mRcsConfig.mRcsText2 = mRoot;
      Profile()->mMno = mMno;
    });
    ImManagerTest::TearDown();
  }
  void SetLimit(int limit) {
    OnScheduler([&] { Profile()->mGlobalConfig->mRcsConfig.mRcsInt3 = limit; });
  }
  // The session the last request or MESSAGE made.
  BaseIMSession* Last() {
    BaseIMSession* s = nullptr;
    OnScheduler([&] { s = Manager()->FindIMSession(BaseIMSession::sCount); });
    return s;
  }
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
    return zeltest::WaitUntil(
        [&] {
          size_t n = 1;
          OnScheduler([&] { n = Manager()->GetIMSessionCount(); });
          return n == 0;
        },
        std::chrono::milliseconds(3000));
  }
  RequestSendImSlmMessage* Text(const std::string& body) {
    auto* r = new RequestSendImSlmMessage(RequestId::REQUEST_SLM_SEND_MSG, sImHandle);
    r->mMessage.mBody = body;
    r->mMessage.mContentType = "text/plain";
    r->mMessage.mMessageId = "slm-t";
    r->mRecipients = {{"sip:peer@ims.example.net", 1}};
    return r;
  }
  RequestSlmSendFile* File(int64_t size) {
    auto* r = new RequestSlmSendFile(RequestId::REQUEST_SLM_SEND_FILE, sImHandle);
    r->mPayload.mStr1 = "photo.jpg";
    r->mPayload.mStr2 = std::string(::testing::TempDir()) + "slm-source.jpg";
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

TEST_F(SlmSessionTest, TextGoesByModeAndIsAnsweredByTheFinalResponse) {
  struct Case {
    const char* name;
    int limit;
    size_t bodySize;
    std::vector<int> responses;  // to the MESSAGE; empty in large-message mode
    int errorType, errorCode;
  } cases[] = {
      {"at the limit, 202", 5, 5, {100, 202}, 0, -1},
      {"at the limit, 200", 5, 5, {200}, 0, -1},
      {"refused 486", 5, 1, {486}, 1, 486},
      {"other 2xx fails", 5, 1, {204}, 1, 204},
      {"redirect fails", 5, 1, {302}, 1, 302},
      {"a byte above the limit goes large", 5, 6, {}, 3, -1},
      {"limit 0", 0, 1, {}, 3, -1},
      {"negative limit keeps texts in pager mode", -1, 100, {200}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLimit(c.limit);
    ForgetSent();
    host.Clear();
    const unsigned int trans = ++mTrans;
    host.Send(trans, Text(std::string(c.bodySize, 'x')));
    fttest::Drain();
    if (!c.responses.empty()) {
      auto sent = Sent();
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].rfind("MESSAGE ", 0), 0u);
      EXPECT_EQ(host.ResponseCount(trans), 0u) << "answered before the network";
      BaseIMSession* s = Last();
      ASSERT_NE(s, nullptr);
      for (int code : c.responses) Answer(s, sent[0], code);
    } else {
      EXPECT_TRUE(Sent().empty());
    }
    auto answer = host.WaitResponse(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(host.ResponseCount(trans), 1u);
    EXPECT_EQ(answer->Text("messageId"), "slm-t");
    EXPECT_EQ(answer->Int("errorType"), c.errorType);
    EXPECT_EQ(answer->Int("errorCode"), c.errorCode);
    EXPECT_TRUE(AllReleased()) << "the closed session was not deleted";
  }
}

TEST_F(SlmSessionTest, PagerFileIsAnsweredAtOnceAndEndsAtAnyFinal) {
  struct Case {
    const char* name;
    int mno;
    std::vector<int> responses;
    int state;  // of the one progress record; -1: none (large-message mode)
    int errorType, errorCode;
  } cases[] = {
      {"202 completes", 0, {100, 202}, 3, 0, -1},
      {"486 refuses", 0, {486}, 2, 1, 486},
      {"302 ends as refused", 0, {302}, 2, 1, 302},
      {"204 ends as refused", 0, {204}, 2, 1, 204},
      {"carrier 1 sends every file large", 1, {}, -1, 3, -1},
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
    auto sent = Sent();
    if (c.state < 0) {
      EXPECT_EQ(answer->Int("errorType"), c.errorType);
      EXPECT_TRUE(sent.empty());
    } else {
      EXPECT_EQ(answer->Int("errorType"), 0) << "answered when handed to the stack";
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].rfind("MESSAGE ", 0), 0u);
      BaseIMSession* s = Last();
      ASSERT_NE(s, nullptr);
      for (int code : c.responses) Answer(s, sent[0], code);
      auto progress = NotificationsOf(FtProgressNotify::FT_NOTIFY_ID);
      ASSERT_EQ(progress.size(), 1u);
      EXPECT_EQ(progress[0].Int("state"), c.state);
      EXPECT_EQ(progress[0].Int("errorType"), c.errorType);
      EXPECT_EQ(progress[0].Int("errorCode"), c.errorCode);
      EXPECT_EQ(progress[0].Int("total"), 9);
      EXPECT_EQ(progress[0].Int("transferred"), c.state == 3 ? 9 : 0);
    }
    EXPECT_TRUE(AllReleased()) << "the closed session was not deleted";
  }
}

std::string PagerIn(const std::string& cpim, const std::string& callId) {
  return Message("message/cpim", cpim,
                 "Accept-Contact: *;+g.3gpp.icsi-ref=\"" + kPagerIcsi + "\"\n"
                 "Contribution-ID: contrib-9\nConversation-ID: conv-9\n",
                 callId);
}

TEST_F(SlmSessionTest, IncomingPagerReachesTheHostAsTextOrStoredFile) {
  char folder[] = "/tmp/slm-root-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string root = folder;
  const std::string readOnly = root + "/ro";
  ASSERT_EQ(mkdir(readOnly.c_str(), 0500), 0);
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
    EXPECT_EQ(sent[0].rfind("SIP/2.0 200", 0), 0u);
    EXPECT_NE(sent[0].find("Contribution-ID: contrib-9"), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("Conversation-ID: conv-9"), std::string::npos);
    EXPECT_NE(sent[0].find(";tag="), std::string::npos);
    EXPECT_EQ(NotificationsOf(NotifySlmMessageIncoming::kNotifyId).size(), c.texts);
    auto files = NotificationsOf(NotifyFtIncomingSession::NOTIFY_ID);
    ASSERT_EQ(files.size(), c.files);
    if (c.files == 1) {
      EXPECT_EQ(files[0].Text("filePath"), root + "/received_files/");
      EXPECT_EQ(files[0].Text("fileType"), "image/png");
      EXPECT_EQ(files[0].Int("size"), 7);
      EXPECT_EQ(files[0].Text("messageId"), "f-1");
      const std::string name = files[0].Text("fileName");
      ASSERT_GT(name.size(), 9u);
      EXPECT_EQ(name[8], '-');
      const std::string path = files[0].Text("filePath") + name;
      struct stat st {};
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      FILE* f = std::fopen(path.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      char buf[16] = {};
      const size_t got = std::fread(buf, 1, sizeof buf, f);
      std::fclose(f);
      EXPECT_EQ(std::string(buf, got), "PNGDATA");
      unlink(path.c_str());
    }
    EXPECT_TRUE(AllReleased());
  }
  rmdir((root + "/received_files").c_str());
  rmdir(readOnly.c_str());
  rmdir(root.c_str());
}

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
  EXPECT_EQ(host.ResponseCount(trans), 1u);
}
