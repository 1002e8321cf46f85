// A chat the host starts: the INVITE, the answers it gets (provisional, success, error, and
// those a starting chat does not take), the cancel while it rings, deregistration, and what
// the host is told at each step.
#include <string>
#include <vector>

#include "ChatFixture.h"
#include "messaging/IMSession.h"
#include "runtime/RequestId.h"
#include "runtime/records/MessagingRecords.h"

using chattest::kChatAnswerSdp;
using fttest::OnScheduler;

namespace {

using chattest::kChatAnswerSdp;

class ImSessionSetupTest : public chattest::ChatFixture {};

TEST_F(ImSessionSetupTest, StartSendsTheInviteAndAnswersWithTheSessionKey) {
  std::optional<zelhost::HostRecord> answer;
  IMSession* s = Start(&answer);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(answer->Text("key"), "chat-key-0001");
  EXPECT_EQ(answer->Int("errorType"), 0);
  EXPECT_EQ(answer->Int("session"), s->GetSessionHandle());
  EXPECT_EQ(MethodsSent(), std::vector<std::string>{"INVITE"});
  EXPECT_EQ(ChatState(s), IMSession::UAC_STARTING);
}

TEST_F(ImSessionSetupTest, InviteAnswersMoveTheChatAndTellTheHost) {
  struct Case {
    const char* name;
    std::vector<int> statuses;
    std::string extra;
    int state;                        // -1: released
    std::vector<std::string> methods;  // sent after the INVITE
    std::vector<int> progress;         // 11012 codes
    int startedType;                   // 11001 error type, -1: none
    int startedCode;
    int retryAfter;
    int warningCode;
  } cases[] = {
      {"ringing, then accepted", {180, 200}, "", IMSession::STARTED, {"ACK"}, {180}, 0, -1, -1, -1},
      {"accepted with 202", {202}, "", IMSession::STARTED, {"ACK"}, {}, 0, -1, -1, -1},
      {"busy with Retry-After and Warning", {486},
       "Retry-After: 30\nWarning: 399 peer.example.net \"busy here\"\n", -1, {}, {}, 1, 486, 30,
       399},
      {"local time-out code", {709}, "", -1, {}, {}, 1, 709, -1, -1},
      {"a 2xx a start does not take", {204}, "", IMSession::UAC_STARTING, {}, {}, -1, 0, 0, 0},
      {"above the error range", {710}, "", IMSession::UAC_STARTING, {}, {}, -1, 0, 0, 0},
      {"session progress twice", {183, 183}, "", IMSession::UAC_STARTING, {}, {183, 183}, -1, 0,
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    IMSession* s = Start();
    ASSERT_NE(s, nullptr);
    const int id = s->GetSessionHandle();
    ForgetSent();
    for (int status : c.statuses) {
      Deliver(s, Response(status, c.extra, status / 100 == 2 ? kChatAnswerSdp : ""));
    }
    if (c.state < 0) {
      EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); },
                                     std::chrono::milliseconds(2000)));
    } else {
      EXPECT_EQ(ChatState(s), c.state);
    }
    EXPECT_EQ(MethodsSent(), c.methods);
    auto progress = NotificationsOf(IMSession::NOTIFY_SESSION_PROGRESS);
    ASSERT_EQ(progress.size(), c.progress.size());
    for (size_t i = 0; i < progress.size(); ++i) {
      EXPECT_EQ(progress[i].Int("errorType"), ImError::PROVISIONAL);
      EXPECT_EQ(progress[i].Int("errorCode"), c.progress[i]);
      EXPECT_EQ(progress[i].Int("session"), id);
    }
    auto started = NotificationsOf(IMSession::NOTIFY_SESSION_STARTED);
    if (c.startedType < 0) {
      EXPECT_TRUE(started.empty());
    } else {
      ASSERT_EQ(started.size(), 1u);
      EXPECT_EQ(started[0].Int("errorType"), c.startedType);
      EXPECT_EQ(started[0].Int("errorCode"), c.startedCode);
      EXPECT_EQ(started[0].Int("retryAfter"), c.retryAfter);
      EXPECT_EQ(started[0].Int("warningCode"), c.warningCode);
    }
    if (c.warningCode == 399) {
      EXPECT_EQ(started[0].Text("warningText"), "busy here");
    }
  }
}

// The session type makes the chat a group chat, new (sent to the factory with the list) or
// rejoined (sent to the group's own URI); the rejoin flag alone does not.
TEST_F(ImSessionSetupTest, SessionTypeMakesTheChatAGroupChat) {
  struct Case {
    const char* name;
    int sessionType;
    bool rejoin;
    std::vector<std::string> recipients;
    bool group;
    const char* requestLine;
  } cases[] = {  // the chats are closed by the fixture
      {"one-to-one", 0, false, {"sip:peer@ims.example.net"}, false,
       "INVITE sip:peer@ims.example.net SIP/2.0"},
      {"new group at the factory", 1, false,
       {"sip:alice@ims.example.net", "sip:bob@ims.example.net"}, true,
       "INVITE sip:factory@ims.example.net SIP/2.0"},
      {"rejoined group", 1, true, {"sip:group-7@ims.example.net"}, true,
       "INVITE sip:group-7@ims.example.net SIP/2.0"},
  };
  std::string savedFactory;
  OnScheduler([&] {
    ImsUserProfile* p = Root()->GetUserAgentManager()->GetUserProfile(sChatHandle);
    savedFactory = p->mGlobalConfig->mRcsConfig.mRcsText1;
    p->mGlobalConfig->mRcsConfig.mRcsText1 = "sip:factory@ims.example.net";
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetSent();
    IMSession* s = Start(nullptr, [&](ImSessionParam& p) {
      p.mSessionType = c.sessionType;
      p.mGroupFlag = c.rejoin;
      p.mRecipients = c.recipients;
    });
    ASSERT_NE(s, nullptr);
    bool group = !c.group;
    OnScheduler([&] { group = s->IsConferenceSession(); });
    EXPECT_EQ(group, c.group);
    ASSERT_FALSE(SentStartLines().empty());
    EXPECT_EQ(SentStartLines().front(), c.requestLine);
  }
  OnScheduler([&] {
    Root()->GetUserAgentManager()->GetUserProfile(sChatHandle)->mGlobalConfig->mRcsConfig.mRcsText1 =
        savedFactory;
  });
}

TEST_F(ImSessionSetupTest, ClosingARingingChatCancelsIt) {
  struct Case {
    const char* name;
    int event;
    bool hostRequest;
    int closedType;  // 11002 error type, -1: none
  } cases[] = {
      {"host close", IMManager::EVENT_CLOSE_IM_SESSION, true, -1},
      {"internal close", IMManager::EVENT_CLOSE_IM_SESSION_INTERNAL, false, -1},
      {"deregistration", IMManager::EVENT_DEREGISTERED, false, ImError::DEREGISTERED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    IMSession* s = Start();
    ASSERT_NE(s, nullptr);
    const int id = s->GetSessionHandle();
    Deliver(s, Response(180, "", ""));
    ForgetSent();
    unsigned int trans = 0;
    Request* request = nullptr;
    if (c.hostRequest) {
      request = Pooled(new RequestCloseImSession(RequestId::REQUEST_IM_CLOSE_SESSION, id), &trans);
    }
    Post(s, c.event, request);
    EXPECT_EQ(MethodsSent(), std::vector<std::string>{"CANCEL"});
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].find("\r\nReason:"), std::string::npos) << "a CANCEL without Reason";
    EXPECT_EQ(ChatState(s), IMSession::CLOSING);
    if (c.hostRequest) {
      auto answer = host.WaitResponse(trans);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->Int("result"), ImError::CLOSED_BY_PEER);
      EXPECT_EQ(answer->Int("session"), id);
    }
    auto closed = NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED);
    if (c.closedType < 0) {
      EXPECT_TRUE(closed.empty());
    } else {
      ASSERT_EQ(closed.size(), 1u);
      EXPECT_EQ(closed[0].Int("errorType"), c.closedType);
    }
    // The INVITE's 487 ends the cancelled chat.
    Deliver(s, Response(487, "", ""));
    EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); }, std::chrono::milliseconds(2000)));
  }
}

TEST_F(ImSessionSetupTest, AnAcceptThatCrossesTheCancelIsAcknowledgedAndEnded) {
  IMSession* s = Start();
  ASSERT_NE(s, nullptr);
  const int id = s->GetSessionHandle();
  Post(s, IMManager::EVENT_CLOSE_IM_SESSION_INTERNAL);
  ForgetSent();
  Deliver(s, Response(200, "", kChatAnswerSdp));
  EXPECT_EQ(MethodsSent(), (std::vector<std::string>{"ACK", "BYE"}));
  EXPECT_EQ(ChatState(s), IMSession::CLOSING);
  EXPECT_TRUE(ChatAlive(id));
}

TEST_F(ImSessionSetupTest, OfferedChatRingsAndTellsTheHost) {
  struct Case {
    const char* name;
    std::string headers;
    bool group;
    std::string alias;
    std::string remote;
  } cases[] = {
      {"one-to-one", "Contact: <sip:peer@127.0.0.3:5060>\n", false, "Peer Name",
       "sip:peer@ims.example.net"},
      {"focus contact", "Contact: <sip:conf@127.0.0.3:5060>;isfocus\n", true, "Peer Name",
       "sip:peer@ims.example.net"},
      {"referred", "Contact: <sip:peer@127.0.0.3:5060>\nReferred-By: \"Ref\" <sip:ref@ims.example.net>\n",
       false, "Ref", "sip:ref@ims.example.net"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    ForgetSent();
    int id = -1;
    IMSession* s = Offer(c.headers, &id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 180 Ringing"});
    EXPECT_EQ(ChatState(s), IMSession::UAS_STARTING);
    auto offered = NotificationsOf(IncomingImChatNotification::kNotifyId);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].Int("session"), id);
    EXPECT_EQ(offered[0].Int("group"), c.group ? 1 : 0);
    EXPECT_EQ(offered[0].Text("alias"), c.alias);
    EXPECT_EQ(offered[0].Text("remoteUri"), c.remote);
    EXPECT_EQ(offered[0].Text("contribution"), "contrib-1");
    if (c.group) {
      EXPECT_EQ(offered[0].Text("conferenceUri"), "sip:conf@127.0.0.3:5060");
    } else {
      EXPECT_EQ(offered[0].Text("participants"), "sip:chatter@ims.example.net");
    }
  }
}

TEST_F(ImSessionSetupTest, InviteWithoutContactIsRefused) {
  int id = -1;
  IMSession* s = Offer("", &id);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 400 Bad Request"});
  EXPECT_TRUE(NotificationsOf(IncomingImChatNotification::kNotifyId).empty());
  EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); }, std::chrono::milliseconds(2000)));
}

TEST_F(ImSessionSetupTest, OfferedChatFollowsTheHostAndThePeer) {
  const std::string contact = "Contact: <sip:peer@127.0.0.3:5060>\n";
  enum Step { ACCEPT, REJECT0, CLOSE, DEREGISTER, ACK, CANCEL };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> sent;  // after the 180
    int state;                      // -1: released
    int closedType;                 // 11002, -1: none
  } cases[] = {
      {"accepted, then acknowledged", {ACCEPT, ACK}, {"SIP/2.0 200 OK"}, IMSession::STARTED, -1},
      {"an ACK before the accept is ignored", {ACK}, {}, IMSession::UAS_STARTING, -1},
      {"reject without a code", {REJECT0}, {"SIP/2.0 603 Decline"}, -1, -1},
      {"host close before the accept", {CLOSE}, {"SIP/2.0 603 Decline"}, -1, -1},
      {"deregistration before the accept", {DEREGISTER}, {"SIP/2.0 503 Service Unavailable"}, -1,
       ImError::DEREGISTERED},
      {"cancel while ringing", {CANCEL}, {"SIP/2.0 200 OK", "SIP/2.0 487 Request Terminated"}, -1,
       ImError::CLOSED_BY_PEER},
      {"cancel after our 200 changes nothing", {ACCEPT, CANCEL},
       {"SIP/2.0 200 OK", "SIP/2.0 200 OK"}, IMSession::UAS_STARTING, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int id = -1;
    IMSession* s = Offer(contact, &id);
    ASSERT_NE(s, nullptr);
    host.Clear();
    ForgetSent();
    std::vector<unsigned int> answers;
    for (Step step : c.steps) {
      unsigned int trans = 0;
      switch (step) {
        case ACCEPT:
          Post(s, IMManager::EVENT_ACCEPT_IM_SESSION,
               Pooled(new RequestAcceptImSession(RequestId::REQUEST_ACCEPT_IM_SESSION, id, "Me"),
                      &trans));
          answers.push_back(trans);
          break;
        case REJECT0:
        case CLOSE:
          Post(s, step == CLOSE ? IMManager::EVENT_CLOSE_IM_SESSION : IMManager::EVENT_REJECT_IM_SESSION,
               Pooled(new RequestCloseImSession(step == CLOSE ? RequestId::REQUEST_IM_CLOSE_SESSION : RequestId::REQUEST_REJECT_IM_SESSION, id, 0), &trans));
          answers.push_back(trans);
          break;
        case DEREGISTER: Post(s, IMManager::EVENT_DEREGISTERED); break;
        case ACK: PeerSends(s, id, "ACK"); break;
        case CANCEL: PeerSends(s, id, "CANCEL"); break;
      }
    }
    EXPECT_EQ(SentStartLines(), c.sent);
    for (unsigned int trans : answers) {
      auto answer = host.WaitResponse(trans);
      EXPECT_TRUE(answer);
      EXPECT_EQ(host.ResponseCount(trans), 1u);
    }
    if (c.state < 0) {
      EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); }, std::chrono::milliseconds(2000)));
    } else {
      EXPECT_EQ(ChatState(s), c.state);
    }
    auto closed = NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED);
    if (c.closedType < 0) {
      EXPECT_TRUE(closed.empty());
    } else {
      ASSERT_EQ(closed.size(), 1u);
      EXPECT_EQ(closed[0].Int("errorType"), c.closedType);
    }
  }
}

}  // namespace
