// Chats through the whole library over the real stack with sipp as the peer: a chat sipp
// offers, accepted by the host, whose 200 sipp never acknowledges. The device sends the same
// 200 again with growing gaps, gives up after 64 T1, tells the host and ends the dialog with
// one BYE. Every SIP message on the wire decodes in tshark without a malformed packet or a
// warning.
#include "MessagingSippFixture.h"
#include "messaging/IMSession.h"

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
