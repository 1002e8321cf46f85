// Chats through the whole library over the real stack with sipp as the peer: a chat sipp
// offers, accepted by the host, whose 200 sipp never acknowledges. The device sends the same
// 200 again with growing gaps, gives up after 64 T1, tells the host and ends the dialog with
// one BYE. Every SIP message on the wire decodes in tshark without a malformed packet or a
// warning.
#include "MessagingSippFixture.h"
#include "messaging/IMSession.h"
#include "platform/clock.h"
#include "tests/messaging/ImSessionProbe.h"

using namespace msgsipp;

namespace {

class ChatSippTest : public MessagingSippFixture {
 protected:
  // A user agent that takes chats; T1 short, so that 64 T1 passes within the test.
  int ChatUserAgent() {
    const int handle = UserAgent("", 0, {10, 11, 12, 19, 21}, {"im", "ft", "slm"});
    if (handle < 0) return handle;
    OnScheduler([&] {
      ImsUserProfile* p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(handle);
      if (p) p->mTimer1 = 100;
    });
    return handle;
  }
  void TearDown() override {
    ResetClock();
    MessagingSippFixture::TearDown();
  }
  // Moves "now" on and lets what fell due run.
  void Advance(int ms) {
    mOffset += ms;
    platform::clock::SetTestOffsetMs(mOffset);
    GetEventScheduler()->ProcessTimeout();
    zeltest::Drain();
  }
  void ResetClock() {
    mOffset = 0;
    platform::clock::SetTestOffsetMs(0);
  }
  int64_t mOffset = 0;
};

}  // namespace

TEST_F(ChatSippTest, UnacknowledgedOkIsSentAgainIdenticallyThenOneByeEndsTheChat) {
  const int handle = ChatUserAgent();
  ASSERT_GT(handle, 0);
  ASSERT_TRUE(RunSipp("chat-uac-no-ack.xml",
                      {"-key", "msrp_port", std::to_string(msrptest::FreePort()), "-s", "device",
                       "127.0.0.1:" + std::to_string(selfPort)}))
      << sipp->Output();

  auto offered = host.WaitNotify(IncomingImChatNotification::kNotifyId, 20000ms);
  ASSERT_TRUE(offered) << FileText(dir.path() + "/sipp-messages.log");
  const int session = offered->Int("session");
  chatHandles.push_back(session);
  const unsigned int trans = ++transCount;
  host.Send(trans, new RequestAcceptImSession(RequestId::REQUEST_ACCEPT_IM_SESSION, session, "Me"));
  auto accepted = host.WaitResponse(trans);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->Int("errorType"), 0);

  ExpectSippPassed();
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] { return !Of(IMSession::NOTIFY_SESSION_CLOSED, session).empty(); }, 10000ms));
  auto closed = Of(IMSession::NOTIFY_SESSION_CLOSED, session);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].Int("errorType"), ImError::TIMEOUT);

  std::vector<std::string> oks;
  int byes = 0;
  bool okAfterBye = false;
  for (const std::string& text : Wire()) {
    if (text.rfind("BYE ", 0) == 0) ++byes;
    if (text.rfind("SIP/2.0 200", 0) == 0 && text.find(" INVITE\r\n") != std::string::npos) {
      if (byes > 0) okAfterBye = true;
      oks.push_back(text);
    }
  }
  // With T1 100 ms and T2 4 s: sent at 0, 100, 300, 700, 1500, 3100 ms and on to 6.4 s.
  EXPECT_GE(oks.size(), 5u);
  for (const std::string& ok : oks) EXPECT_EQ(ok, oks.front()) << "a 200 that differs";
  EXPECT_EQ(byes, 1);
  EXPECT_FALSE(okAfterBye);
  ExpectWireClean();
}

// The host's chat, answered with a session timer of 90 s that this end refreshes: the host's
// wake-up alarm is asked for 45 s, and when that time has come the refresh goes out as
// UPDATE, or as a re-INVITE when the peer's Allow lacks UPDATE; its answer restarts the timer.
// The host's close then ends the chat with a BYE carrying the host's reason.
TEST_F(ChatSippTest, RefreshAtHalfTheIntervalGoesAsUpdateOrReinvite) {
  struct Case {
    const char* name;
    const char* allow;
    const char* method;
  } cases[] = {
      {"UPDATE allowed", "INVITE, ACK, BYE, CANCEL, UPDATE", "UPDATE"},
      {"UPDATE not allowed", "INVITE, ACK, BYE, CANCEL", "INVITE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    msrptest::RawServer msrpPeer;
    ASSERT_TRUE(RunSipp("chat-uas-refresh.xml", {"-key", "msrp_port", std::to_string(msrpPeer.port()),
                                                 "-key", "allow", c.allow}))
        << sipp->Output();
    const int handle = ChatUserAgent();
    ASSERT_GT(handle, 0);
    auto* param = new ImSessionParam;
    param->mSessionKey = "sipp-chat-refresh";
    param->mRecipients = {"sip:receiver@ims.example.net"};
    const unsigned int trans = ++transCount;
    host.Send(trans, new ImStartSessionData(RequestId::REQUEST_IM_START_SESSION, handle, param,
                                            std::make_unique<ImMessage>()));
    auto started = host.WaitResponse(trans);
    ASSERT_TRUE(started);
    ASSERT_EQ(started->Int("errorType"), 0);
    const int session = started->Int("session");
    chatHandles.push_back(session);
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] { return !Of(IMSession::NOTIFY_SESSION_STARTED, session).empty(); }, 20000ms));
    EXPECT_EQ(Of(IMSession::NOTIFY_SESSION_STARTED, session)[0].Int("errorType"), 0);
    // The MSRP set-up is another test's: the chat is put where it stands once MSRP is up.
    bool moved = false;
    OnScheduler([&] {
      auto* s = dynamic_cast<IMSession*>(Manager()->FindIMSession(session));
      if (s == nullptr || s->GetStateKey() < IMSession::STARTED) return;
      ImSessionProbe::SetState(s, IMSession::ESTABLISHED);
      moved = true;
    });
    ASSERT_TRUE(moved);
    bool asked = false;
    for (auto& alarm : host.NotificationsOf(20001)) asked = asked || alarm.Int("second") == 45000;
    EXPECT_TRUE(asked) << "no wake-up alarm for the refresh";
    host.Clear();
    Advance(45000);
    // The answer restarts the timer: a new alarm for the next refresh.
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] {
          for (auto& alarm : host.NotificationsOf(20001))
            if (alarm.Int("second") == 45000) return true;
          return false;
        },
        10000ms))
        << FileText(dir.path() + "/sipp-messages.log");
    const unsigned int close = ++transCount;
    host.Send(close, new RequestCloseImSession(RequestId::REQUEST_IM_CLOSE_SESSION, session, 200,
                                               "Call completed"));
    ASSERT_TRUE(host.WaitResponse(close));
    ExpectSippPassed();
    std::vector<std::string> requests;
    for (const std::string& text : Wire()) {
      if (text.rfind("SIP/2.0", 0) != 0) requests.push_back(text.substr(0, text.find(' ')));
    }
    const std::vector<std::string> expected = {"INVITE", "ACK", c.method, "BYE"};
    std::vector<std::string> seen;
    for (const std::string& m : requests)
      if (seen.empty() || seen.back() != m || m == "INVITE") seen.push_back(m);
    // A re-INVITE brings its own ACK.
    std::vector<std::string> want = expected;
    if (std::string(c.method) == "INVITE") want = {"INVITE", "ACK", "INVITE", "ACK", "BYE"};
    EXPECT_EQ(seen, want);
    ExpectWireClean();
    ResetClock();
    sipp.reset();
  }
}

// The two ends of a chat that never stands: the host's chat refused busy (the host hears the
// status, Retry-After and Warning), and a peer's chat cancelled while it rings (200 to the
// CANCEL, 487 to the INVITE, the host told). Either way the chat is released.
TEST_F(ChatSippTest, ChatsThatNeverStandEndWithWhatThePeerSaid) {
  struct Case {
    const char* name;
    const char* scenario;
    bool ours;
  } cases[] = {
      {"our chat, peer busy", "chat-uas-busy.xml", true},
      {"peer's chat, cancelled while ringing", "chat-uac-cancel.xml", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    const int handle = ChatUserAgent();
    ASSERT_GT(handle, 0);
    std::vector<std::string> extra;
    if (!c.ours) extra = {"-s", "device", "127.0.0.1:" + std::to_string(selfPort)};
    ASSERT_TRUE(RunSipp(c.scenario, extra)) << sipp->Output();
    int session = -1;
    if (c.ours) {
      auto* param = new ImSessionParam;
      param->mSessionKey = "sipp-chat-busy";
      param->mRecipients = {"sip:receiver@ims.example.net"};
      const unsigned int trans = ++transCount;
      host.Send(trans, new ImStartSessionData(RequestId::REQUEST_IM_START_SESSION, handle, param,
                                              std::make_unique<ImMessage>()));
      auto started = host.WaitResponse(trans);
      ASSERT_TRUE(started);
      session = started->Int("session");
    } else {
      auto offered = host.WaitNotify(IncomingImChatNotification::kNotifyId, 20000ms);
      ASSERT_TRUE(offered) << FileText(dir.path() + "/sipp-messages.log");
      session = offered->Int("session");
    }
    chatHandles.push_back(session);
    ExpectSippPassed();
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] {
          bool gone = false;
          OnScheduler([&] { gone = Manager()->FindIMSession(session) == nullptr; });
          return gone;
        },
        10000ms));
    if (c.ours) {
      auto result = Of(IMSession::NOTIFY_SESSION_STARTED, session);
      ASSERT_EQ(result.size(), 1u);
      EXPECT_EQ(result[0].Int("errorType"), ImError::SIP_ERROR);
      EXPECT_EQ(result[0].Int("errorCode"), 486);
      EXPECT_EQ(result[0].Int("retryAfter"), 30);
      EXPECT_EQ(result[0].Int("warningCode"), 399);
      EXPECT_EQ(result[0].Text("warningAgent"), "sipp.example.net");
      EXPECT_EQ(result[0].Text("warningText"), "busy here");
    } else {
      auto closed = Of(IMSession::NOTIFY_SESSION_CLOSED, session);
      ASSERT_EQ(closed.size(), 1u);
      EXPECT_EQ(closed[0].Int("errorType"), ImError::CLOSED_BY_PEER);
    }
    ExpectWireClean();
    sipp.reset();
  }
}
