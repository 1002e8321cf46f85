// A group chat the host starts, through the whole library over the real stack, with sipp as
// the conference focus and a scripted raw MSRP peer in the test: the INVITE to the factory
// with its recipient list, a 200 from a focus, the MSRP connection; the conference
// subscription in a dialog of its own, whose full NOTIFY reaches the host as the group's
// participants; the host's participant updates as REFERs the focus accepts or refuses; the
// subscription's refresh with a partial NOTIFY; the host's close (through the subscription's
// end for the carrier that leaves so, by the closing guard for others) and the release.
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "messaging/IMSession.h"
#include "platform/clock.h"
#include "runtime/PayloadData.h"
#include "runtime/records/GroupChatRecords.h"
#include "tests/messaging/wire/SippFixture.h"

namespace {

using namespace std::chrono_literals;
using sipptest::FileText;
using sipptest::MsrpHeader;
using zeltest::OnScheduler;

constexpr const char* kFactory = "sip:factory@ims.example.net";

// A participant of a conference picture as the host got it: entity, own flag, status.
std::string UserLine(const ImConfUser& user) {
  return user.mEntity + "|" + (user.mYourOwn ? "own" : "other") + "|" + user.mEndpoint.mStatus;
}

class GroupChatSippTest : public sipptest::MessagingSippFixture {
 protected:
  void SetUp() override {
    MessagingSippFixture::SetUp();
    if (IsSkipped()) return;
    static bool added = false;
    if (added) return;
    added = true;
    host.AddCopier([](ImsData& record, zelhost::HostRecord& out) {
      if (auto* r = dynamic_cast<NotifyImConfInfoUpdated*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["state"] = r->mState;
        out.fields["max"] = std::to_string(r->mMaxUserCount);
        std::string users;
        for (const ImConfUser& user : r->mUsers) users += (users.empty() ? "" : ",") + UserLine(user);
        out.fields["users"] = users;
        return true;
      }
      if (auto* r = dynamic_cast<UpdateParticipantsResponse*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["text"] = r->mText;
        out.fields["errorType"] = std::to_string(r->mError.mType);
        out.fields["errorCode"] = std::to_string(r->mError.mCode);
        return true;
      }
      return false;
    });
  }

  void TearDown() override {
    MessagingSippFixture::TearDown();
    OnScheduler([&] {
      for (auto& [handle, saved] : mSaved) {
        ImsUserProfile* p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(handle);
        if (p == nullptr) continue;
        p->mGlobalConfig->mRcsConfig.mRcsText1 = saved.first;
        p->mGlobalConfig->mRcsConfig.mRcsFlag2 = saved.second;
      }
    });
  }

  // A user agent that starts group chats at the factory and subscribes to their conference.
  int GroupChatUserAgent(int mno, const std::string& profileVersion) {
    const int handle = ChatUserAgent();
    if (handle < 0) return -1;
    OnScheduler([&] {
      ImsUserProfile* p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(handle);
      if (p == nullptr) return;
      p->mMno = static_cast<ImsUserProfile::MNO>(mno);
      p->mRcsProfileVersion = profileVersion;
      mSaved[handle] = {p->mGlobalConfig->mRcsConfig.mRcsText1,
                        p->mGlobalConfig->mRcsConfig.mRcsFlag2};
      p->mGlobalConfig->mRcsConfig.mRcsText1 = kFactory;
      p->mGlobalConfig->mRcsConfig.mRcsFlag2 = true;
    });
    return handle;
  }

  // The host's update request; its answer, or none.
  std::optional<zelhost::HostRecord> Update(int session, int type,
                                            std::vector<std::string> participants,
                                            const std::string& subject, const std::string& ref) {
    auto* record =
        new RequestUpdateParticipants(RequestId::REQUEST_GC_UPDATE_PARTICIPANTS, session, ref);
    record->mType = type;
    record->mParticipants = std::move(participants);
    record->mSubject = subject;
    const unsigned int trans = ++transCount;
    host.Send(trans, record);
    return host.WaitResponse(trans);
  }

  std::map<int, std::pair<std::string, bool>> mSaved;
};

TEST_F(GroupChatSippTest, FocusReportsTheGroupAndAnswersItsUpdates) {
  struct Case {
    const char* name;
    int mno;
    const char* profileVersion;
    bool leavesThroughSubscription;  // the close unsubscribes first, then ends the chat
  } cases[] = {
      {"UP 1.0 profile leaves through the subscription", 0, "UP_1.0", true},
      {"carrier 8 leaves through the subscription", 8, "UP_2.0", true},
      {"other profile ends the chat alone", 0, "UP_2.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    ResetClock();
    sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    msrptest::RawServer msrpPeer;
    std::string scenario = FileText(std::string(ZEL_TEST_DATA) + "/../peers/sipp/chat-focus.xml");
    if (!c.leavesThroughSubscription) {
      // No un-SUBSCRIBE comes: the focus's subscription ends after the refresh.
      const size_t from = scenario.find("<!-- LEAVE -->");
      const size_t to = scenario.find("<!-- /LEAVE -->");
      ASSERT_NE(from, std::string::npos);
      ASSERT_NE(to, std::string::npos);
      scenario.erase(from, to - from);
    }
    const std::string path = dir.path() + "/chat-focus.xml";
    {
      std::ofstream out(path);
      out << scenario;
    }
    ASSERT_TRUE(RunSipp(path, {"-key", "msrp_port", std::to_string(msrpPeer.port()), "-m", "2"}))
        << sipp->Output();
    const int handle = GroupChatUserAgent(c.mno, c.profileVersion);
    ASSERT_GT(handle, 0);

    auto* param = new ImSessionParam;
    param->mSessionKey = std::string("sipp-group-") + c.name;
    param->mSessionType = 1;
    param->mRecipients = {"sip:alice@ims.example.net", "sip:bob@ims.example.net"};
    param->mContributionId = "contribution-1";
    param->mConversationId = "conversation-1";
    const int session = StartChat(handle, param);
    ASSERT_GT(session, 0);
    chatHandles.push_back(session);

    // The MSRP session stands once the focus takes the empty SEND.
    auto stream = msrpPeer.Accept(20000ms);
    ASSERT_NE(stream, nullptr) << "no MSRP connection " << FileText(dir.path() + "/sipp-messages.log");
    ASSERT_TRUE(stream->ReadUntil("$\r\n", 10000ms));
    const std::string send = stream->read();
    ASSERT_EQ(sipptest::MsrpMethod(send), "SEND") << send;
    stream->read().clear();
    ASSERT_TRUE(stream->Write(sipptest::MsrpAnswerTo(send, 200, "OK")));
    ASSERT_TRUE(zeltest::WaitUntil([&] { return StateOf(session) == IMSession::ESTABLISHED; },
                                   20000ms));
    bool group = false;
    OnScheduler([&] {
      auto* s = dynamic_cast<IMSession*>(Manager()->FindIMSession(session));
      group = s && s->IsConferenceSession();
    });
    EXPECT_TRUE(group) << "a chat started at the factory is a group chat";

    // The focus's full picture of the group reaches the host.
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] { return !Of(NotifyImConfInfoUpdated::ID, session).empty(); }, 20000ms))
        << FileText(dir.path() + "/sipp-messages.log");
    auto full = Of(NotifyImConfInfoUpdated::ID, session)[0];
    EXPECT_EQ(full.Text("state"), "full");
    EXPECT_EQ(full.Int("max"), 10);
    EXPECT_EQ(full.Text("users"),
              "sip:device@ims.example.net|own|connected,sip:alice@ims.example.net|other|connected,"
              "sip:bob@ims.example.net|other|pending");

    // Each update is one REFER; the focus accepts the first and refuses the others, and the
    // host is answered once each. A 491 is not tried again by this carrier.
    struct Change {
      int type;
      std::vector<std::string> participants;
      const char* subject;
      int errorType;
    } changes[] = {
        {0, {"sip:carol@ims.example.net", "sip:dave@ims.example.net"}, "", ImError::NONE},
        {1, {"sip:bob@ims.example.net"}, "", ImError::TIMEOUT},
        {4, {}, "Weekend plans", ImError::TIMEOUT},
    };
    int n = 0;
    for (const Change& u : changes) {
      SCOPED_TRACE(u.type);
      const std::string ref = "ref-" + std::to_string(++n);
      auto answer = Update(session, u.type, u.participants, u.subject, ref);
      ASSERT_TRUE(answer) << FileText(dir.path() + "/sipp-messages.log");
      EXPECT_EQ(answer->Int("session"), session);
      EXPECT_EQ(answer->Text("text"), ref);
      EXPECT_EQ(answer->Int("errorType"), u.errorType);
      EXPECT_EQ(answer->Int("errorCode"), -1);
    }

    // The subscription's refresh comes due; the focus answers it with what changed. A retry
    // of the refused REFER, had one been waiting, would fall due here too and break sipp's
    // sequence.
    Advance(310000);
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] { return Of(NotifyImConfInfoUpdated::ID, session).size() >= 2; }, 20000ms))
        << FileText(dir.path() + "/sipp-messages.log");
    auto partial = Of(NotifyImConfInfoUpdated::ID, session)[1];
    EXPECT_EQ(partial.Text("state"), "partial");
    EXPECT_EQ(partial.Text("users"), "sip:carol@ims.example.net|other|connected");
    EXPECT_EQ(StateOf(session), IMSession::ESTABLISHED);

    const unsigned int close = ++transCount;
    host.Send(close, new RequestCloseImSession(RequestId::REQUEST_IM_CLOSE_SESSION, session, 200,
                                               "Call completed"));
    ASSERT_TRUE(host.WaitResponse(close));
    ExpectSippPassed();
    ASSERT_TRUE(NoImSessionsLeft());
    EXPECT_EQ(Of(NotifyImConfInfoUpdated::ID, session).size(), 2u);

    int refers = 0;
    int unsubscribes = 0;
    bool byeBeforeUnsubscribe = false;
    int byes = 0;
    for (const std::string& text : Wire()) {
      if (text.rfind("REFER ", 0) == 0) ++refers;
      if (text.rfind("BYE ", 0) == 0) ++byes;
      if (text.rfind("SUBSCRIBE ", 0) == 0 && text.find("\r\nExpires: 0\r\n") != std::string::npos) {
        ++unsubscribes;
        byeBeforeUnsubscribe = byes > 0;
      }
    }
    EXPECT_EQ(refers, 3);
    EXPECT_EQ(byes, 1);
    EXPECT_EQ(unsubscribes, c.leavesThroughSubscription ? 1 : 0);
    EXPECT_FALSE(byeBeforeUnsubscribe);
    ExpectWireClean();
    sipp.reset();
  }
}

}  // namespace
