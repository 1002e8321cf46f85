// A chat once it stands: the session timer each end runs from the offer or the answer, the
// refresh or the BYE when it fires, our 200 sent again until the ACK (and a close that
// waits for it), the host's messages, notifications and composing indications as MSRP
// SENDs, the closes and failures of the established chat, the notification sent before the
// chat stands, and the peer's TLS fingerprint.
#include <string>
#include <vector>

#include "ChatFixture.h"
#include "msrp/MsrpConnection.h"
#include "msrp/MsrpIncomingResponse.h"
#include "msrp/MsrpReportRequest.h"
#include "msrp/MsrpSession.h"
#include "platform/clock.h"
#include "tests/msgcreator/SipLint.h"
#include "tests/msrp/MsrpSessionSupport.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"
#include "ua/UserAgentManager.h"

using chattest::kChatAnswerSdp;
using fttest::OnScheduler;

namespace {

// Cases append further header lines straight onto this text, so it has to end with a line break;
// without one the first appended header would run into the Contact line.
const std::string kContact = chattest::kOneToOneContact;

// Fixture for a chat that has been accepted or answered. Tests drive it with SIP text, host events
// and a moved clock, then compare what was sent, what the host was told and which alarms were set.
// The helpers below read the messages recorded since the last ForgetSent, so a test that calls it
// just before its trigger sees the effects of that trigger alone.
class ImEstablishedTest : public chattest::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    AddImCopiers();
  }

  int CountStarting(const std::string& prefix) {
    int n = 0;
    // rfind with position 0 can match at the start of the line and nowhere else, which makes this
    // a prefix test. Callers pass the method with its trailing space, as in "BYE ", so that a
    // longer word cannot match.
    for (const std::string& line : SentStartLines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // The Reason cause of the one BYE sent, -1 without Reason, -2 when no BYE went out.
  int ByeCause() {
    // The starting value survives if no BYE is found, which keeps "no BYE" apart from "a BYE
    // without Reason". If several BYEs went out the last one decides, so a test that cares about
    // their number has to count them separately.
    int cause = -2;
    for (const std::string& text : Sent()) {
      if (text.rfind("BYE ", 0) != 0) continue;
      const size_t at = text.find("cause=");
      // The 6 skips "cause=", and stoi stops at the first character that is not a digit:
      // "cause=480;text=..." gives 480.
      cause = at == std::string::npos ? -1 : std::stoi(text.substr(at + 6));
    }
    return cause;
  }
  std::optional<zelhost::HostRecord> Answer(unsigned int trans) {
    auto answer = host.WaitResponse(trans);
    // The count is taken after the wait, so a second answer that has already arrived fails the
    // test here. The result is empty when no answer came; callers assert on it before they read
    // its fields.
    EXPECT_EQ(host.ResponseCount(trans), 1u) << "answered once";
    return answer;
  }
};

// The chat's MSRP session, connected to a raw peer that reads what it sends.
struct MsrpPeer {
  // Declared before the stream, so it is destroyed after it: the accepted connection goes first,
  // then the listener.
  msrptest::RawServer server;
  // Empty until Attach has accepted the chat's connection. Tests that skip Attach must not read
  // from it.
  std::unique_ptr<msrptest::RawStream> stream;

  // The local port is only free when picked: another process can take it before the
  // session binds it, and then the session is made again on a new one.
  bool Attach(IMSession* s, bool reports) {
    // Another attempt is made only when the connection does not come up. Each one picks a fresh
    // local port, and the port is part of the local MSRP path, so address and path are both built
    // anew inside the loop.
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int port = msrptest::FreePort();
      const std::string local = "msrp://127.0.0.1:" + std::to_string(port) + "/chat1;tcp";
      const std::string remote =
          "msrp://127.0.0.1:" + std::to_string(server.port()) + "/peer1;tcp";
      auto* msrp = new msrp::MsrpSession(
          "MSRP-chat", msrp::MsrpAddress{"127.0.0.1", port, local},
          msrp::MsrpAddress{"127.0.0.1", server.port(), remote}, true, 2048, s, "", 0, "");
      // Set before Open, so the option is in place for the first SEND. The tests below depend on
      // it: with reports asked for, a delivered message leaves a wait for its report behind,
      // without them it does not.
      if (reports) msrp->SetFailureReportOption(msrp::REPORT_OPTION_YES);
      msrp::MsrpSocketConfig config;
      config.mSendTimeout = 10;
      config.mReceiveTimeout = 60;
      msrp->Open(config);
      // Sends are taken once the connecting side counts itself connected, which may come
      // after the peer has accepted.
      const bool up = zeltest::WaitUntil(
          [&] { return msrp->GetConnectionState() == msrp::MsrpConnection::CONNECTED; },
          std::chrono::milliseconds(5000));
      // The chat has not been given this session yet, so it is closed and deleted here before the
      // next attempt.
      if (!up) {
        msrp->Close();
        delete msrp;
        continue;
      }
      stream = server.Accept();
      if (!stream) return false;
      // The chat gets the session only after both ends are connected, so a message posted right
      // after Attach can leave at once. The pointer is set on the scheduler thread, where the chat
      // handles its events.
      OnScheduler([&] { ImSessionProbe::SetMsrpSession(s, msrp); });
      return true;
    }
    return false;
  }
};

// ---- Session timer

TEST_F(ImEstablishedTest, SessionTimerOfAnAcceptedChatFollowsTheOffer) {
  // The expected delays follow from the interval. The refresher acts at half of it: 90 s gives
  // 45000 ms, 600 s gives 300000 ms. The other end waits until shortly before expiry: 1800 s less
  // 32 s gives 1768000 ms. In an offer "uas" names this end, since the peer sent the INVITE. The
  // peer without the timer has its 300 s set aside, and 900000 ms is half of the 1800 s used
  // instead.
  struct Case {
    const char* name;
    std::string headers;
    int delayMs;  // the refresh timer's alarm
    bool refresher;
    int method;
  } cases[] = {
      {"peer refreshes", "Supported: timer\nSession-Expires: 1800;refresher=uac\n", 1768000, false,
       resip::UPDATE},
      {"no refresher named: we refresh", "Supported: timer\nSession-Expires: 90\n", 45000, true,
       resip::UPDATE},
      {"we refresh, short interval", "Supported: timer\nSession-Expires: 90;refresher=uas\n", 45000,
       true, resip::UPDATE},
      {"peer without the timer: the profile's interval", "Session-Expires: 300;refresher=uac\n",
       900000, true, resip::UPDATE},
      {"no UPDATE allowed: re-INVITE",
       "Supported: timer\nSession-Expires: 600;refresher=uas\nAllow: INVITE, ACK, BYE, CANCEL\n",
       300000, true, resip::INVITE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int id = -1;
    IMSession* s = Offer(kContact + c.headers, &id);
    ASSERT_NE(s, nullptr);
    // Drops the alarms recorded while the offer was handled, so that the first one listed after
    // the accept is the refresh timer.
    host.Clear();
    Accept(s, id);
    const auto delays = AlarmDelays();
    // The front alone is compared because accepting also starts the timer that sends the 200
    // again, and its alarm is recorded after the refresh timer's.
    ASSERT_FALSE(delays.empty());
    EXPECT_EQ(delays.front(), c.delayMs);
    OnScheduler([&] {
      ImDialog* dialog = ImSessionProbe::Dialog(s);
      EXPECT_EQ(dialog->IsRefresher(), c.refresher);
      EXPECT_EQ(dialog->GetRefreshMethod(), c.method);
      // Our answers carry the timer.
      EXPECT_TRUE(dialog->IsTimerSupported());
    });
    // Stops the resending of the 200. Chats of earlier cases live on in the same fixture, and an
    // unacknowledged one would add its own messages and alarms to the cases that follow.
    PeerSends(s, id, "ACK");
  }
}

// Our 200s require the timer only of a peer whose request named it, whatever an earlier
// request of the dialog said; to any other peer this end refreshes.
TEST_F(ImEstablishedTest, AnswersRequireTheTimerOnlyOfARequestThatNamedIt) {
  // Each row pairs an offer with a later refresh that treats the timer differently, to show that
  // an answer is built from the request it answers. In the second row the peer's 300 s is ignored
  // and the answer says 1800 with this end as refresher; once the UPDATE names the timer, its 600
  // s and its refresher are taken over as they stand.
  struct Case {
    const char* name;
    std::string offer;
    const char* okRequire;  // "" for none
    const char* okExpires;
    std::string refresh;
    const char* refreshRequire;
    const char* refreshExpires;
  } cases[] = {
      {"timer named, then a refresh without it",
       "Supported: timer\nSession-Expires: 600;refresher=uac\n", "timer", "600;refresher=uac", "",
       "", "1800;refresher=uas"},
      {"no timer, then a refresh naming it", "Session-Expires: 300;refresher=uac\n", "",
       "1800;refresher=uas", "Supported: timer\nSession-Expires: 600;refresher=uac\n", "timer",
       "600;refresher=uac"},
      {"timer required, not listed as supported",
       "Require: timer\nSession-Expires: 600;refresher=uac\n", "timer", "600;refresher=uac",
       "Require: timer\nSession-Expires: 900;refresher=uas\n", "timer", "900;refresher=uas"},
  };
  // Our 200 to the peer's request of that CSeq.
  auto okTo = [&](const std::string& cseq) {
    for (const std::string& text : Sent()) {
      // Both the start line and the CSeq are needed: the 200 to the INVITE and the 200 to the
      // UPDATE have the same start line. An empty string means there was no such answer.
      if (text.rfind("SIP/2.0 200", 0) == 0 && chattest::LineValue(text, "CSeq: ") == cseq)
        return text;
    }
    return std::string();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetSent();
    int id = -1;
    IMSession* s = Established(&id, kContact + c.offer);
    ASSERT_NE(s, nullptr);
    const std::string ok = okTo("1 INVITE");
    ASSERT_FALSE(ok.empty());
    // An absent header reads as an empty string, so a case with "" demands that no Require line is
    // there at all.
    EXPECT_EQ(chattest::LineValue(ok, "Require: "), c.okRequire) << ok;
    EXPECT_EQ(chattest::LineValue(ok, "Session-Expires: "), c.okExpires) << ok;
    ForgetSent();
    PeerSends(s, id, "UPDATE", c.refresh);
    // The INVITE had CSeq 1, so the peer's next request in the dialog carries 2.
    const std::string refreshed = okTo("2 UPDATE");
    ASSERT_FALSE(refreshed.empty());
    EXPECT_EQ(chattest::LineValue(refreshed, "Require: "), c.refreshRequire) << refreshed;
    EXPECT_EQ(chattest::LineValue(refreshed, "Session-Expires: "), c.refreshExpires) << refreshed;
    EXPECT_EQ(ChatState(s), IMSession::ESTABLISHED);
  }
}

// The roles are turned round against an accepted chat: this end sent the INVITE, so "uac" names it
// and "uas" names the peer. When the peer refreshes, the margin before expiry is 32 s or a third
// of the interval, whichever is smaller: 300 s gives 300 - 32 = 268 s, while 90 s gives 90 - 30 =
// 60 s.
TEST_F(ImEstablishedTest, SessionTimerOfAStartedChatFollowsTheAnswer) {
  struct Case {
    const char* name;
    std::string headers;
    int delayMs;  // -1: no refresh timer
    bool refresher;
  } cases[] = {
      {"we refresh", "Supported: timer\nSession-Expires: 1800;refresher=uac\n", 900000, true},
      {"peer refreshes", "Session-Expires: 90;refresher=uas\n", 60000, false},
      {"peer refreshes, long interval", "Session-Expires: 300;refresher=uas\n", 268000, false},
      {"timer required without an interval", "Require: timer\n", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IMSession* s = Start();
    ASSERT_NE(s, nullptr);
    host.Clear();
    Deliver(s, Response(200, c.headers, kChatAnswerSdp));
    // The refresh timer already runs in this state; it does not wait for the chat to be
    // established.
    EXPECT_EQ(ChatState(s), IMSession::STARTED);
    const auto delays = AlarmDelays();
    if (c.delayMs < 0) {
      // Without an interval there is nothing to count down, so no alarm may be set, although this
      // end still counts as the refresher.
      EXPECT_TRUE(delays.empty());
    } else {
      // Exactly one alarm is expected here, unlike in an accepted chat: this end has sent no 200
      // that would need a timer for sending it again.
      ASSERT_EQ(delays.size(), 1u);
      EXPECT_EQ(delays[0], c.delayMs);
    }
    OnScheduler([&] { EXPECT_EQ(ImSessionProbe::Dialog(s)->IsRefresher(), c.refresher); });
  }
}

// A peer's interval past INT_MAX is held at INT_MAX, in our answer and in the timer, and so is
// a delay past what a timer takes: wrapped, the interval went negative (no timer at all) or
// the delay overflowed into another.
TEST_F(ImEstablishedTest, SessionTimerBeyondAnIntIsHeldNotWrapped) {
  // One limit serves two quantities, the interval in seconds and the delay in milliseconds. An
  // interval of 3000000 s fits and is echoed unchanged, but its delay, (3000000 - 32) * 1000 =
  // 2999968000 ms, does not and is held. An offer of 2147483648 s is one too large and is itself
  // answered as 2147483647.
  constexpr int kMax = 2147483647;
  struct Case {
    const char* name;
    bool offered;  // else the answer to our INVITE
    std::string headers;
    int delayMs;
    const char* okExpires;  // of our 200 to an offer
  } cases[] = {
      {"offer of 2^31, we refresh", true, "Supported: timer\nSession-Expires: 2147483648\n", kMax,
       "2147483647;refresher=uas"},
      {"offer of 2^32 - 1, peer refreshes", true,
       "Supported: timer\nSession-Expires: 4294967295;refresher=uac\n", kMax,
       "2147483647;refresher=uac"},
      {"offer whose delay is past an int", true,
       "Supported: timer\nSession-Expires: 3000000;refresher=uac\n", kMax,
       "3000000;refresher=uac"},
      {"answer of 2^31, we refresh", false, "Supported: timer\nSession-Expires: 2147483648;refresher=uac\n",
       kMax, ""},
      {"answer whose delay is past an int, peer refreshes", false,
       "Session-Expires: 4294967;refresher=uas\n", kMax, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    ForgetSent();
    // The branches differ in what can be seen. An accepted offer shows the held interval in the
    // 200 this end sends; an answer to our INVITE shows it in the timer alone, which is why
    // okExpires stays empty in those rows.
    if (c.offered) {
      int id = -1;
      IMSession* s = Offer(kContact + c.headers, &id);
      ASSERT_NE(s, nullptr);
      host.Clear();
      Accept(s, id);
      std::string ok;
      for (const std::string& text : Sent())
        if (text.rfind("SIP/2.0 200", 0) == 0) ok = text;
      EXPECT_EQ(chattest::LineValue(ok, "Session-Expires: "), c.okExpires) << ok;
      const auto delays = AlarmDelays();
      ASSERT_FALSE(delays.empty());
      // The refresh timer is the first alarm after the accept; the one for sending the 200 again
      // follows it.
      EXPECT_EQ(delays.front(), c.delayMs);
      PeerSends(s, id, "ACK");
    } else {
      IMSession* s = Start();
      ASSERT_NE(s, nullptr);
      host.Clear();
      Deliver(s, Response(200, c.headers, kChatAnswerSdp));
      EXPECT_EQ(AlarmDelays(), std::vector<int>{c.delayMs});
    }
  }
}

// Three outcomes of the same timer: this end refreshes, with UPDATE or with a re-INVITE if the
// peer's Allow leaves UPDATE out; an operator setting suppresses the refresh and the chat stays
// up; or the peer's refresh is overdue and the chat ends with a BYE and a timeout notice. The
// delays are 90 / 2 = 45 s for the refresher and 90 - 30 = 60 s for the other end.
TEST_F(ImEstablishedTest, RefreshTimerRefreshesOrEndsTheChat) {
  struct Case {
    const char* name;
    std::string headers;
    int mno;
    int fireAfterMs;
    std::vector<std::string> sent;  // methods
    int closedType;                 // -1: none
    int state;
  } cases[] = {
      {"refresher sends UPDATE", "Supported: timer\nSession-Expires: 90;refresher=uas\n", 0, 45000,
       {"UPDATE"}, -1, IMSession::ESTABLISHED},
      {"refresher without UPDATE sends re-INVITE",
       "Supported: timer\nSession-Expires: 90;refresher=uas\nAllow: INVITE, ACK, BYE\n", 0, 45000,
       {"INVITE"}, -1, IMSession::ESTABLISHED},
      {"operator that never refreshes", "Supported: timer\nSession-Expires: 90;refresher=uas\n", 8,
       45000, {}, -1, IMSession::ESTABLISHED},
      {"peer did not refresh", "Supported: timer\nSession-Expires: 90;refresher=uac\n", 0, 60000,
       {"BYE"}, ImError::TIMEOUT, IMSession::CLOSING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile::MNO saved{};
    // The operator is changed before the offer, so the whole life of the chat runs under it. The
    // profile is shared by the cases, so the old value is kept and put back at the end of the
    // pass.
    OnScheduler([&] {
      saved = Profile()->mMno;
      Profile()->mMno = static_cast<ImsUserProfile::MNO>(c.mno);
    });
    int id = -1;
    IMSession* s = Established(&id, kContact + c.headers);
    ASSERT_NE(s, nullptr);
    host.Clear();
    ForgetSent();
    // Stopping one second short and then taking the last second separately pins the moment of
    // firing: a timer that is too short shows up in the first check, one that is too long in the
    // second.
    Advance(c.fireAfterMs - 1000);
    EXPECT_TRUE(Sent().empty()) << "fired early";
    Advance(1000);
    // The whole list is compared, so an additional message fails the case just as a missing one
    // does. For the operator that does not refresh the list must be empty.
    EXPECT_EQ(MethodsSent(), c.sent);
    if (c.sent == std::vector<std::string>{"BYE"}) {
      EXPECT_EQ(ByeCause(), -1) << "a BYE without Reason";
    }
    auto closed = NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED);
    if (c.closedType < 0) {
      EXPECT_TRUE(closed.empty());
    } else {
      ASSERT_EQ(closed.size(), 1u);
      EXPECT_EQ(closed[0].Int("errorType"), c.closedType);
    }
    EXPECT_EQ(ChatState(s), c.state);
    OnScheduler([&] { Profile()->mMno = saved; });
  }
}

// The refresher parameter is relative to the request being answered. In the offer this end was
// "uas"; in the answer to its own UPDATE it is "uac". Both name this end, so it stays the
// refresher, and the new interval of 600 s restarts the timer at 300 s.
TEST_F(ImEstablishedTest, AnsweredRefreshRestartsTheTimerAndAPeerRefreshIsAnswered) {
  int id = -1;
  IMSession* s = Established(&id, kContact + "Supported: timer\nSession-Expires: 90;refresher=uas\n");
  ASSERT_NE(s, nullptr);
  Advance(45000);
  ASSERT_EQ(MethodsSent().back(), "UPDATE");
  // Forgets the alarms of the first interval, so that the list checked after the answer holds the
  // restarted timer and nothing else.
  host.Clear();
  // The peer answers our UPDATE with a longer interval, still ours to refresh.
  Deliver(s, fttest::ParseSip("SIP/2.0 200 OK\n"
                              "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-upd\n"
                              "From: <sip:chatter@ims.example.net>;tag=ours\n"
                              "To: <sip:peer@ims.example.net>;tag=peer-tag\n"
                              "Call-ID: chat-in-" + std::to_string(id) + "\n"
                              "CSeq: 2 UPDATE\n"
                              "Session-Expires: 600;refresher=uac\n"
                              "Content-Length: 0\n\n"));
  EXPECT_EQ(AlarmDelays(), std::vector<int>{300000});
  EXPECT_EQ(ChatState(s), IMSession::ESTABLISHED);
  // The peer's own UPDATE is answered 200 with the timer.
  ForgetSent();
  PeerSends(s, id, "UPDATE");
  ASSERT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 200 OK"});
  // The CSeq is 2 again although our UPDATE used 2 as well: each end of a dialog numbers its own
  // requests.
  EXPECT_NE(Sent()[0].find("CSeq: 2 UPDATE"), std::string::npos) << Sent()[0];
  EXPECT_EQ(ChatState(s), IMSession::ESTABLISHED);
}

// A peer request in the chat's dialog with a header the session reads that does not parse
// is answered 400 and leaves the chat standing; an ACK so damaged is dropped unanswered.
TEST_F(ImEstablishedTest, InDialogRequestWithAnUnreadableHeaderIsRefused) {
  // Each row damages one header and leaves the rest of the request usable. The Min-SE value is
  // made of digits alone but equals 2^32, one more than 32 bits can hold, so it is out of range
  // rather than malformed.
  struct Row {
    const char* name;
    const char* method;
    const char* extra;
  } rows[] = {
      {"UPDATE with an unreadable Session-Expires", "UPDATE",
       "Supported: timer\nSession-Expires: 90;refresher\n"},
      {"UPDATE with an unreadable Min-SE", "UPDATE", "Min-SE: 4294967296\n"},
      {"INVITE with an unreadable Contact", "INVITE", "Contact: @@@\n"},
      {"ACK with an unreadable Content-Type", "ACK", "Content-Type: application\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int id = -1;
    IMSession* s = Established(&id, kContact);
    ASSERT_NE(s, nullptr);
    ForgetSent();
    PeerSends(s, id, row.method, row.extra);
    if (std::string(row.method) == "ACK") {
      // SIP has no response to an ACK, so a 400 here would itself be a protocol error; silence is
      // the right outcome.
      EXPECT_TRUE(SentStartLines().empty());
    } else {
      ASSERT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 400 Bad Request"});
      EXPECT_NE(Sent()[0].find(std::string("CSeq: 2 ") + row.method), std::string::npos);
    }
    EXPECT_EQ(ChatState(s), IMSession::ESTABLISHED);
    EXPECT_TRUE(NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED).empty());
    // The chat still takes the next request.
    ForgetSent();
    // A sound request afterwards shows that the refusal left no half-handled state behind.
    // Checking the state value alone would not show that requests are still being served.
    PeerSends(s, id, "UPDATE");
    EXPECT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 200 OK"});
  }
}

// The peer's BYE ends its side whatever else it holds: one with headers that do not parse is
// taken as without them, answered 200, and the chat closes once (refused, it would live on
// with a peer that has left).
TEST_F(ImEstablishedTest, ByeWithUnreadableHeadersEndsTheChatOnce) {
  for (const char* extra : {"P-Asserted-Identity: <>\n", "Reason: SIP;cause=x\n"}) {
    SCOPED_TRACE(extra);
    int id = -1;
    IMSession* s = Established(&id, kContact);
    ASSERT_NE(s, nullptr);
    host.Clear();
    ForgetSent();
    PeerSends(s, id, "BYE", extra);
    ASSERT_FALSE(Sent().empty());
    // Only the first message sent is looked at; it has to be the answer to the BYE.
    EXPECT_EQ(SentStartLines()[0].rfind("SIP/2.0 200", 0), 0u) << SentStartLines()[0];
    auto closed = NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].Int("errorType"), ImError::CLOSED_BY_PEER);
    EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); }, std::chrono::milliseconds(3000)));
    // Counted a second time after the chat is gone, because the release is another point at which
    // a notice could be sent.
    EXPECT_EQ(NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED).size(), 1u);
  }
}

// A refresh refused with 408 or 481 has the same result as a refresh that never came: a BYE, a
// timeout notice to the host, and the closing state.
TEST_F(ImEstablishedTest, RefusedRefreshEndsTheChat) {
  for (int status : {408, 481}) {
    SCOPED_TRACE(status);
    int id = -1;
    IMSession* s =
        Established(&id, kContact + "Supported: timer\nSession-Expires: 90;refresher=uas\n");
    ASSERT_NE(s, nullptr);
    // Half of the 90 s interval, the point at which this end sends the UPDATE that the response
    // below refuses.
    Advance(45000);
    ASSERT_EQ(MethodsSent().back(), "UPDATE");
    host.Clear();
    ForgetSent();
    // The reason phrase is arbitrary; the status and the CSeq with its method are what tie this
    // response to the UPDATE just sent.
    Deliver(s, fttest::ParseSip("SIP/2.0 " + std::to_string(status) + " Whatever\n"
                                "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-upd\n"
                                "From: <sip:chatter@ims.example.net>;tag=ours\n"
                                "To: <sip:peer@ims.example.net>;tag=peer-tag\n"
                                "Call-ID: chat-in-" + std::to_string(id) + "\n"
                                "CSeq: 2 UPDATE\n"
                                "Content-Length: 0\n\n"));
    EXPECT_EQ(MethodsSent(), std::vector<std::string>{"BYE"});
    auto closed = NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].Int("errorType"), ImError::TIMEOUT);
    EXPECT_EQ(ChatState(s), IMSession::CLOSING);
  }
}

// ---- 200 sent again until the ACK

TEST_F(ImEstablishedTest, OurOkIsSentAgainUntilTheAck) {
  int id = -1;
  IMSession* s = Offer(kContact, &id);
  ASSERT_NE(s, nullptr);
  Accept(s, id);
  ForgetSent();
  // The alarm for the first resend, 500 ms, was set during the accept and is dropped here. The
  // list compared after the loop therefore starts with 1000, the alarm set when the first resend
  // went out.
  host.Clear();
  // T1 doubling up to T2 (500 ms and 4 s here): identical 200s.
  std::string first;
  for (int step : {500, 1000, 2000, 4000, 4000}) {
    // Emptied at every step, so that each step must produce exactly one 200. Two in one step, or
    // none, would fail the comparison.
    ForgetSent();
    Advance(step);
    ASSERT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 200 OK"}) << step;
    // The first resent message becomes the pattern for the later ones: a 200 built anew, with
    // another tag or branch for example, would not be equal to it.
    if (first.empty()) first = Sent()[0];
    EXPECT_EQ(Sent()[0], first) << "the stored 200, unchanged";
  }
  EXPECT_EQ(AlarmDelays(), (std::vector<int>{1000, 2000, 4000, 4000, 4000}));
  ForgetSent();
  PeerSends(s, id, "ACK");
  EXPECT_EQ(ChatState(s), IMSession::STARTED);
  // Longer than the 32 s (64 times 500 ms) after which resending would stop anyway, so silence
  // over this time shows that the ACK stopped it.
  Advance(40000);
  EXPECT_TRUE(Sent().empty()) << "sent again after the ACK";
}

// A close that arrives between our 200 and its ACK is held back. The BYE goes out when the ACK
// comes or when resending gives up, whichever is first, and it still carries the cause of the
// close that was asked for. With neither a close nor an ACK, giving up produces a BYE without
// Reason and a timeout notice.
TEST_F(ImEstablishedTest, ACloseAfterOurOkSendsOneByeAfterTheAckOrTheGiveUp) {
  enum Trigger { NONE, HOST_CLOSE, DEREGISTER };
  struct Case {
    const char* name;
    Trigger trigger;
    bool ack;
    int byeCause;    // -1: without Reason
    int closedType;  // 11002, -1: none
  } cases[] = {
      {"host close, then the ACK", HOST_CLOSE, true, 200, -1},
      {"host close, no ACK", HOST_CLOSE, false, 200, -1},
      {"deregistration, then the ACK", DEREGISTER, true, 503, ImError::DEREGISTERED},
      {"no ACK at all", NONE, false, -1, ImError::TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int id = -1;
    IMSession* s = Offer(kContact, &id);
    ASSERT_NE(s, nullptr);
    Accept(s, id);
    host.Clear();
    ForgetSent();
    unsigned int trans = 0;
    if (c.trigger == HOST_CLOSE) {
      Post(s, IMManager::EVENT_CLOSE_IM_SESSION,
           Pooled(new RequestCloseImSession(RequestId::REQUEST_IM_CLOSE_SESSION, id, 200,
                                            "Call completed"),
                  &trans));
      auto answer = Answer(trans);
      ASSERT_TRUE(answer);
      // The host gets its answer straight away, while the BYE is still held back. CLOSED_BY_PEER
      // is the normal result value here even though it was the host that closed.
      EXPECT_EQ(answer->Int("result"), ImError::CLOSED_BY_PEER);
    } else if (c.trigger == DEREGISTER) {
      Post(s, IMManager::EVENT_DEREGISTERED);
    }
    EXPECT_EQ(CountStarting("BYE "), 0) << "a BYE before the ACK";
    if (c.ack) {
      PeerSends(s, id, "ACK");
    } else {
      // 8 * 4000 ms = 32000 ms, which is 64 * 500 ms. No step is longer than the longest resend
      // interval of 4 s.
      for (int i = 0; i < 8; ++i) Advance(4000);  // 64 T1 after the first 200
    }
    EXPECT_EQ(CountStarting("BYE "), 1);
    EXPECT_EQ(ByeCause(), c.byeCause);
    EXPECT_EQ(ChatState(s), IMSession::CLOSING);
    auto closed = NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED);
    if (c.closedType < 0) {
      // A close asked for by the host is reported through the answer to its request, so no
      // notification may follow.
      EXPECT_TRUE(closed.empty());
    } else {
      ASSERT_EQ(closed.size(), 1u);
      EXPECT_EQ(closed[0].Int("errorType"), c.closedType);
    }
    // Nothing more goes out: neither 200s nor a second BYE.
    ForgetSent();
    Advance(40000);
    EXPECT_TRUE(Sent().empty());
  }
}

// Before the accept the INVITE is still unanswered, so a deregistration ends the chat with a final
// response to it instead of a BYE.
TEST_F(ImEstablishedTest, DeregistrationBeforeTheAcceptGivesTheInviteItsReason) {
  int id = -1;
  IMSession* s = Offer(kContact, &id);
  ASSERT_NE(s, nullptr);
  ForgetSent();
  Post(s, IMManager::EVENT_DEREGISTERED);
  ASSERT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 503 Service Unavailable"});
  // The line breaks on both sides are part of the search, so the text has to be a complete header
  // line and cannot be a fragment of another one.
  EXPECT_NE(Sent()[0].find("\r\nReason: SIP;cause=503;text=\"Service Unavailable\"\r\n"),
            std::string::npos)
      << Sent()[0];
  siplint::ExpectParsesBack(Sent()[0]);
  siplint::ExpectTsharkClean(Sent());
}

// ---- The host's sends

TEST_F(ImEstablishedTest, HostSendsLeaveAsMsrpSends) {
  enum Kind { MESSAGE, COMPOSING, NOTIFICATION };
  // Besides the frame's type and body, each row states when the host hears back. A notification is
  // answered as soon as it has been handed over; messages and composing indications wait for the
  // peer's MSRP answer. A report is awaited for messages and notifications, but not for composing
  // indications.
  struct Case {
    const char* name;
    Kind kind;
    bool group;
    std::string featureTag;
    std::string contentType;
    std::vector<std::string> inBody;
    bool answeredAtOnce;
    bool reportWait;
  } cases[] = {
      {"one-to-one message", MESSAGE, false, "", "message/cpim",
       {"From: <sip:anonymous@anonymous.invalid>", "To: <sip:anonymous@anonymous.invalid>",
        "hello there", "imdn.Message-ID: imdn-1"},
       false, true},
      {"group message", MESSAGE, true, "", "message/cpim",
       {"From: \"Me Myself\"", "<sip:chatter@ims.example.net>\r\nTo: <sip:anonymous@anonymous.invalid>",
        "hello there"},
       false, true},
      {"enriched-calling message", MESSAGE, false, "+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.gsma.callcomposer\"",
       "text/plain", {"hello there"}, false, true},
      {"one-to-one composing", COMPOSING, false, "", "application/im-iscomposing+xml",
       {"<state>active</state>"}, false, false},
      {"group composing", COMPOSING, true, "", "message/cpim",
       {"sip:chatter@ims.example.net", "application/im-iscomposing+xml"}, false, false},
      {"one-to-one notification", NOTIFICATION, false, "", "message/cpim",
       {"From: <sip:anonymous@anonymous.invalid>", "imdn-7"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int id = -1;
    IMSession* s = Established(&id);
    ASSERT_NE(s, nullptr);
    MsrpPeer peer;
    ASSERT_TRUE(peer.Attach(s, true));
    OnScheduler([&] {
      // The group flag, the feature tag and the alias are set on an ordinary one-to-one chat, so
      // the rows differ in these inputs alone. They are set before the send is posted, because the
      // sender's identity and the wrapping of the body depend on them.
      ImSessionProbe::SetConference(s, c.group);
      ImSessionProbe::SetFeatureParam(s, c.featureTag);
      ImSessionProbe::SetUserAlias(s, "Me Myself");
    });
    host.Clear();
    unsigned int trans = 0;
    switch (c.kind) {
      case MESSAGE: {
        auto message = std::make_unique<ImMessage>();
        message->mBody = "hello there";
        message->mContentType = "text/plain";
        message->mMessageId = "imdn-1";
        Post(s, IMManager::EVENT_SEND_IM_MSG,
             Pooled(new RequestSendImMessage(RequestId::REQUEST_IM_SENDMSG, id, std::move(message)),
                    &trans));
        break;
      }
      case COMPOSING: {
        auto* record = new RequestSendImComposingStatus(RequestId::REQUEST_IM_SEND_COMPOSING_STATUS, 0);
        record->mSessionId = id;
        record->mStatus.mActive = true;
        record->mStatus.mContentType = "text/plain";
        record->mStatus.mRefresh = 60;
        Post(s, IMManager::EVENT_SEND_COMPOSING_STATUS, Pooled(record, &trans));
        break;
      }
      case NOTIFICATION: {
        auto* record = new RequestSendImNotiStatus(RequestId::REQUEST_IM_SEND_NOTI_STATUS, 0);
        record->mSessionId = id;
        record->mMessageId = "imdn-7";
        record->mRemoteUri = "sip:peer@ims.example.net";
        Post(s, IMManager::EVENT_SEND_NOTI_STATUS, Pooled(record, &trans));
        break;
      }
    }
    // The peer reads the frame from a real socket, which also means the chat has finished sending
    // before its bookkeeping is checked below.
    auto frame = msrptest::NextFrame(*peer.stream);
    ASSERT_TRUE(frame) << "no SEND reached the peer";
    EXPECT_EQ(frame->method, "SEND");
    EXPECT_EQ(frame->Header("Content-Type"), c.contentType);
    for (const std::string& part : c.inBody) {
      EXPECT_NE(frame->body.find(part), std::string::npos) << part << "\n" << frame->body;
    }
    // With the feature tag set, the text travels bare. Equality is tested here because a search
    // for the text would also succeed inside a CPIM wrapper.
    if (!c.featureTag.empty()) {
      EXPECT_EQ(frame->body, "hello there");
    }
    EXPECT_EQ(host.ResponseCount(trans), c.answeredAtOnce ? 1u : 0u);
    if (c.answeredAtOnce) {
      auto answer = host.WaitResponse(trans);
      EXPECT_EQ(answer->Int("errorType"), 0);
      EXPECT_EQ(answer->Text("messageId"), "imdn-7");
    }
    OnScheduler([&] {
      // The notification counts as pending too, although the host already has its answer: the
      // entry stands for the missing MSRP answer, not for the host's request.
      EXPECT_EQ(ImSessionProbe::PendingSends(s), 1u);
      EXPECT_EQ(ImSessionProbe::ReportWaits(s), c.reportWait ? 1u : 0u);
      if (c.reportWait) {
        EXPECT_TRUE(ImSessionProbe::ReportTimeoutMade(s));
      }
    });
    // The chat ends: a request still waiting for its MSRP answer hears of it.
    Post(s, IMManager::EVENT_DEREGISTERED);
    if (!c.answeredAtOnce) {
      auto answer = Answer(trans);
      ASSERT_TRUE(answer);
      // The error of the outstanding request names the cause of the chat's end, so the host can
      // tell a deregistration from a refusal by the peer.
      EXPECT_EQ(answer->Int("errorType"), ImError::DEREGISTERED);
    }
  }
}

TEST_F(ImEstablishedTest, ClosesAndFailuresOfTheEstablishedChat) {
  // Each row gives one event and its four effects: the BYE with its cause, the notice to the host,
  // the answer to a message still under way, and the state. Two rows are meant to change nothing.
  // A quiet socket on a suspended network ends the chat without a BYE, so there is no answer to
  // wait for and the chat is released directly.
  struct Case {
    const char* name;
    int event;
    int arg;
    bool suspended;
    int byeCause;     // -2: no BYE, -1: without Reason
    int closedType;   // 11002, -1: none
    int pendingType;  // the waiting message's answer, -1: still waiting
    int state;        // -1: released
  } cases[] = {
      {"host close", IMManager::EVENT_CLOSE_IM_SESSION, 0, false, 603, -1, ImError::TIMEOUT,
       IMSession::CLOSING},
      {"internal close", IMManager::EVENT_CLOSE_IM_SESSION_INTERNAL, 4, false, 503,
       ImError::CLOSED_BY_PEER, ImError::CLOSED_BY_PEER, IMSession::CLOSING},
      {"MSRP socket failure", IMManager::EVENT_MSRP_SOCKET_FAILURE, 0, false, 503, ImError::TIMEOUT,
       ImError::TIMEOUT, IMSession::CLOSING},
      {"deregistration", IMManager::EVENT_DEREGISTERED, 0, false, 503, ImError::DEREGISTERED,
       ImError::DEREGISTERED, IMSession::CLOSING},
      {"quiet socket on a suspended network", IMManager::EVENT_MSRP_SOCKET_READ_TIMEOUT, 0, true, -2,
       ImError::TIMEOUT, ImError::TIMEOUT, -1},
      {"quiet socket otherwise", IMManager::EVENT_MSRP_SOCKET_READ_TIMEOUT, 0, false, -2, -1, -1,
       IMSession::ESTABLISHED},
      {"progress", IMManager::EVENT_MSRP_TRANSFER_PROGRESS, 0, false, -2, -1, -1,
       IMSession::ESTABLISHED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int id = -1;
    IMSession* s = Established(&id);
    ASSERT_NE(s, nullptr);
    MsrpPeer peer;
    ASSERT_TRUE(peer.Attach(s, false));
    unsigned int sendTrans = 0;
    auto message = std::make_unique<ImMessage>();
    message->mBody = "pending";
    message->mMessageId = "imdn-p";
    Post(s, IMManager::EVENT_SEND_IM_MSG,
         Pooled(new RequestSendImMessage(RequestId::REQUEST_IM_SENDMSG, id, std::move(message)),
                &sendTrans));
    // Once the peer has read the SEND, the message is waiting for an MSRP answer that this test
    // does not give. That makes it the pending message whose fate the rows describe.
    ASSERT_TRUE(msrptest::NextFrame(*peer.stream));
    // Raised only around the event and lowered right after it. The profile is shared, and the next
    // case must start with a network that is not suspended.
    OnScheduler([&] { Profile()->mIsTransSuspended = c.suspended; });
    host.Clear();
    ForgetSent();
    unsigned int closeTrans = 0;
    Object* payload = nullptr;
    // The host's close is the one event here that carries a request record, and so the one with an
    // answer to expect; the others are posted with a null payload.
    if (c.event == IMManager::EVENT_CLOSE_IM_SESSION) {
      payload = Pooled(new RequestCloseImSession(RequestId::REQUEST_IM_CLOSE_SESSION, id, 603,
                                                 "Decline"),
                       &closeTrans);
    }
    Post(s, c.event, payload, c.arg);
    OnScheduler([&] { Profile()->mIsTransSuspended = false; });
    EXPECT_EQ(ByeCause(), c.byeCause);
    if (c.byeCause == 603) {
      EXPECT_NE(Sent()[0].find("text=\"Decline\""), std::string::npos) << Sent()[0];
      auto answer = Answer(closeTrans);
      ASSERT_TRUE(answer);
      // The host's request is answered with this code, while the message still under way gets the
      // error of its own row, TIMEOUT for this event.
      EXPECT_EQ(answer->Int("result"), ImError::CLOSED_BY_PEER);
    }
    auto closed = NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED);
    if (c.closedType < 0) {
      EXPECT_TRUE(closed.empty());
    } else {
      ASSERT_EQ(closed.size(), 1u);
      EXPECT_EQ(closed[0].Int("errorType"), c.closedType);
    }
    if (c.pendingType < 0) {
      // No answer yet is the expected result: the event left the chat standing, so the message
      // goes on waiting.
      EXPECT_EQ(host.ResponseCount(sendTrans), 0u);
    } else {
      auto answer = Answer(sendTrans);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->Int("errorType"), c.pendingType);
      EXPECT_EQ(answer->Text("messageId"), "imdn-p");
    }
    if (c.state < 0) {
      // A released chat has no state left to read, so its disappearance is awaited instead.
      EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); }, std::chrono::milliseconds(10000)));
    } else {
      EXPECT_EQ(ChatState(s), c.state);
    }
  }
}

// A request that cannot be carried out still has to be answered, with the response type that
// belongs to it, or the host would wait for ever. The message id with a line break would add a
// header of its own to the CPIM text, and the content type with one would do the same to the MSRP
// frame, so both messages are refused as a whole.
TEST_F(ImEstablishedTest, EveryHostRequestIsAnsweredOnce) {
  struct Case {
    const char* name;
    bool established;
    int event;
    bool withMessage;
    std::string messageId;
    std::string contentType;
    std::string featureTag;
    std::string recordType;
  } cases[] = {
      {"message without its content", true, IMManager::EVENT_SEND_IM_MSG, false, "", "", "",
       "ResponseSendImMessage"},
      {"message id that breaks the CPIM text", true, IMManager::EVENT_SEND_IM_MSG, true,
       "id\r\nimdn.Disposition-Notification: display", "text/plain", "", "ResponseSendImMessage"},
      {"enriched-calling type that breaks the MSRP header", true, IMManager::EVENT_SEND_IM_MSG,
       true, "id-2", "text/plain\r\nSuccess-Report: yes", "+g.3gpp.icsi-ref=\"x\"",
       "ResponseSendImMessage"},
      {"message before the chat stands", false, IMManager::EVENT_SEND_IM_MSG, true, "id-3",
       "text/plain", "", "ResponseSendImMessage"},
      {"composing before the chat stands", false, IMManager::EVENT_SEND_COMPOSING_STATUS, false,
       "", "", "", "ResponseSendImMessage"},
      {"participants before the chat stands", false, IMManager::EVENT_UPDATE_PARTICIPANTS, false,
       "", "", "", "UpdateParticipantsResponse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int id = -1;
    IMSession* s = c.established ? Established(&id) : Offer(kContact, &id);
    ASSERT_NE(s, nullptr);
    // Declared outside the branch so that the connection lives until the end of the pass. In the
    // rows where the chat does not stand yet it stays unconnected, and its stream must not be
    // used.
    MsrpPeer peer;
    if (c.established) {
      ASSERT_TRUE(peer.Attach(s, false));
      OnScheduler([&] { ImSessionProbe::SetFeatureParam(s, c.featureTag); });
    }
    unsigned int trans = 0;
    ImsData* record = nullptr;
    if (c.event == IMManager::EVENT_SEND_IM_MSG) {
      // Stays null in the row without content, so the request reaches the chat with no message in
      // it.
      std::unique_ptr<ImMessage> message;
      if (c.withMessage) {
        message = std::make_unique<ImMessage>();
        message->mBody = "text";
        message->mMessageId = c.messageId;
        message->mContentType = c.contentType;
      }
      record = new RequestSendImMessage(RequestId::REQUEST_IM_SENDMSG, id, std::move(message));
    } else if (c.event == IMManager::EVENT_SEND_COMPOSING_STATUS) {
      record = new RequestSendImComposingStatus(RequestId::REQUEST_IM_SEND_COMPOSING_STATUS, 0);
    } else {
      record = new RequestUpdateParticipants(RequestId::REQUEST_GC_UPDATE_PARTICIPANTS, id, "t1");
    }
    Post(s, c.event, Pooled(record, &trans));
    auto answer = Answer(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, c.recordType);
    EXPECT_EQ(answer->Int("errorType"), ImError::NOT_CARRIED_OUT);
    // A refused request must leave no entry behind; a leftover would be failed again when the chat
    // ends, giving the host a second answer.
    OnScheduler([&] { EXPECT_EQ(ImSessionProbe::PendingSends(s), 0u); });
    if (c.established) {
      // Nothing is expected, so the wait is kept short; it costs its full 200 ms in each passing
      // row.
      EXPECT_FALSE(msrptest::NextFrame(*peer.stream, std::chrono::milliseconds(200)))
          << "a refused message reached the peer";
    }
  }
}

// While the INVITE is unanswered there is no MSRP connection, so the notification leaves as a SIP
// MESSAGE with the CPIM text as its body. In a one-to-one chat both ends are written as anonymous;
// in a group chat the sender is the one the host named, or the profile's identity if it named
// none.
TEST_F(ImEstablishedTest, NotificationBeforeTheChatStandsGoesAsMessage) {
  struct Case {
    const char* name;
    bool group;
    std::string sender;
    std::string from;  // in the CPIM body
    std::string to;
  } cases[] = {
      {"one-to-one", false, "", "sip:anonymous@anonymous.invalid", "sip:anonymous@anonymous.invalid"},
      {"group, the host's sender", true, "sip:me@ims.example.net", "sip:me@ims.example.net",
       "sip:peer@ims.example.net"},
      {"group, the profile's identity", true, "", "sip:chatter@ims.example.net",
       "sip:peer@ims.example.net"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int id = -1;
    IMSession* s = Offer(kContact, &id);
    ASSERT_NE(s, nullptr);
    // Set on a chat that is still waiting to be accepted; the flag alone decides between anonymous
    // and real addresses.
    OnScheduler([&] { ImSessionProbe::SetConference(s, c.group); });
    ForgetSent();
    unsigned int trans = 0;
    auto* record = new RequestSendImNotiStatus(RequestId::REQUEST_IM_SEND_NOTI_STATUS, 0);
    record->mSessionId = id;
    record->mMessageId = "imdn-9";
    record->mRemoteUri = "sip:peer@ims.example.net";
    record->mSenderUri = c.sender;
    Post(s, IMManager::EVENT_SEND_NOTI_STATUS, Pooled(record, &trans));
    auto answer = Answer(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("errorType"), 0);
    // The answer carries -1 in place of the chat's handle, as the notification did not go through
    // the chat's MSRP session.
    EXPECT_EQ(answer->Int("session"), -1);
    EXPECT_EQ(answer->Text("messageId"), "imdn-9");
    ASSERT_EQ(MethodsSent(), std::vector<std::string>{"MESSAGE"});
    const std::string text = Sent()[0];
    EXPECT_NE(text.find("From: <" + c.from + ">"), std::string::npos) << text;
    EXPECT_NE(text.find("To: <" + c.to + ">"), std::string::npos) << text;
    // Sending the notification must not move the chat on: the host can still accept or refuse the
    // offer.
    EXPECT_EQ(ChatState(s), IMSession::UAS_STARTING);
  }
  // Without its record the host still hears.
  int id = -1;
  IMSession* s = Offer(kContact, &id);
  ASSERT_NE(s, nullptr);
  unsigned int trans = 0;
  // The request id is that of a notification but the record is of another class, so the chat finds
  // no message id or address in it. It must still answer under this transaction.
  Post(s, IMManager::EVENT_SEND_NOTI_STATUS,
       Pooled(new RequestCloseImSession(RequestId::REQUEST_IM_SEND_NOTI_STATUS, id), &trans));
  auto answer = Answer(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("errorType"), ImError::NOT_CARRIED_OUT);
}

// The sender written into a group chat's messages is normally the address the INVITE was sent to.
// With "Direction: Out" it is the INVITE's From instead. Parameters are cut from a tel URI:
// "tel:+15551234;phone-context=ims.example.net" becomes "tel:+15551234".
TEST_F(ImEstablishedTest, GroupChatSenderIsTheLocalUriUnlessTheInviteCameOut) {
  struct Case {
    const char* name;
    std::string headers;
    std::string to;
    std::string sender;
  } cases[] = {
      {"ours", "", "<sip:chatter@ims.example.net>", "sip:chatter@ims.example.net"},
      {"sent out from another device of ours", "Direction: Out\n",
       "<sip:chatter@ims.example.net>", "sip:peer@ims.example.net"},
      {"a tel URI loses its parameters", "", "<tel:+15551234;phone-context=ims.example.net>",
       "tel:+15551234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int id = -1;
    IMSession* s = Offer(kContact + c.headers, &id, kChatAnswerSdp, c.to);
    ASSERT_NE(s, nullptr);
    std::string sender;
    // The URI is turned into a string of the test's own on the scheduler thread, so nothing
    // belonging to the chat is touched after the task has ended.
    OnScheduler([&] { sender = s->GetFromUriForCpimWrapper().toString().c_str(); });
    EXPECT_EQ(sender, c.sender);
  }
}

// ---- MSRP over TLS

TEST_F(ImEstablishedTest, PeerFingerprintIsTheFirstValueMediumBeforeSession) {
  // The SDP is put together from four pieces because position carries meaning: a line before "m="
  // belongs to the session, a line after it to the medium. The same fingerprint line can so be
  // placed at either level.
  const std::string base =
      "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n";
  const std::string medium =
      "m=message 9000 TCP/TLS/MSRP *\na=accept-types:message/cpim\n"
      "a=path:msrps://127.0.0.1:9000/chat1;tcp\na=setup:active\n";
  struct Case {
    const char* name;
    std::string sessionLevel;
    std::string mediaLevel;
    std::string expected;
  } cases[] = {
      {"two at the medium", "", "a=fingerprint:SHA-1 AA:01\na=fingerprint:SHA-1 BB:02\n",
       "SHA-1 AA:01"},
      {"session level only", "a=fingerprint:SHA-256 CC:03\n", "", "SHA-256 CC:03"},
      {"both levels", "a=fingerprint:SHA-256 CC:03\n", "a=fingerprint:SHA-1 AA:01\n",
       "SHA-1 AA:01"},
      {"none", "", "", ""},
  };
  std::string savedTransport;
  OnScheduler([&] { savedTransport = Profile()->mMsrpTransType; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int id = -1;
    // The order of the pieces must be kept; session lines placed after the medium part would be
    // read as belonging to the medium.
    IMSession* s = Offer(kContact, &id, base + c.sessionLevel + medium + c.mediaLevel);
    ASSERT_NE(s, nullptr);
    OnScheduler([&] {
      EXPECT_EQ(ImSessionProbe::RemoteFingerprint(s), c.expected);
      // TLS is switched on only after the offer has been taken, so reading the fingerprint is
      // tested under the saved transport, and the new value matters only to the attempt to open
      // MSRP.
      Profile()->mMsrpTransType = "MSRPoTLS";
      // Without the peer's fingerprint nothing would authenticate the peer.
      if (c.expected.empty()) {
        EXPECT_FALSE(ImSessionProbe::OpensMsrp(s));
      }
      // Put back within the same scheduler task, so no other event on that thread sees the changed
      // transport.
      Profile()->mMsrpTransType = savedTransport;
    });
  }
}

}  // namespace

// ---- MSRP answers, reports, the peer's BYE, refresh answers and the closing state

namespace {

void AddReportCopier() {
  // The host object is shared by the tests of the process, while each test that needs the copier
  // calls this function. The flag keeps it from being registered a second time.
  static bool added = false;
  if (added) return;
  added = true;
  zelhost::HarnessHost::Instance().AddCopier([](ImsData& record, zelhost::HostRecord& out) {
    auto* r = dynamic_cast<NotifyImMessageReportReceived*>(&record);
    // Returning false says the record was not recognised, so nothing may have been written to the
    // output before this point.
    if (r == nullptr) return false;
    out.fields["session"] = std::to_string(r->mSessionId);
    out.fields["imdnId"] = r->mImdnId;
    out.fields["kind"] = std::to_string(r->mKind);
    out.fields["status"] = std::to_string(r->mStatus);
    out.fields["chat"] = r->mIsChatMessage ? "1" : "0";
    return true;
  });
}

// Builds the peer's response to a request of ours inside an incoming chat. From is therefore this
// end and To the peer, the reverse of the requests the peer sends, and the Call-ID is derived from
// the chat's handle. A CSeq of 2 stands for a request sent in the standing dialog.
std::string DialogResponse(int status, const std::string& method, int id, int cseq = 2) {
  return "SIP/2.0 " + std::to_string(status) + " Whatever\n"
         "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-r" + std::to_string(cseq) + "\n"
         "From: <sip:chatter@ims.example.net>;tag=ours\n"
         "To: <sip:peer@ims.example.net>;tag=peer-tag\n"
         "Call-ID: chat-in-" + std::to_string(id) + "\n"
         "CSeq: " + std::to_string(cseq) + " " + method + "\n"
         "Contact: <sip:peer@127.0.0.3:5060>\n"
         "Content-Length: 0\n\n";
}

}  // namespace

TEST_F(ImEstablishedTest, MsrpAnswersAndReportsReachTheHost) {
  AddReportCopier();
  enum Kind { MESSAGE, COMPOSING, NOTIFICATION };
  // The MSRP answer settles the host's request: 200 gives error type 0 with code -1, a refusal
  // gives MSRP_ERROR with the status as the code. A notification was answered at sending, hence
  // its -1. A report is still awaited afterwards only if reports were asked for, the answer was
  // 200 and the send was not a composing indication.
  struct Case {
    const char* name;
    Kind kind;
    int status;
    bool reports;
    int answerType;  // -1: not answered by the MSRP answer
    int answerCode;
    bool reportWaits;  // after the MSRP answer
  } cases[] = {
      {"message delivered", MESSAGE, 200, true, 0, -1, true},
      {"message refused", MESSAGE, 403, true, ImError::MSRP_ERROR, 403, false},
      {"message, no reports asked", MESSAGE, 200, false, 0, -1, false},
      {"composing refused", COMPOSING, 403, true, ImError::MSRP_ERROR, 403, false},
      {"composing delivered", COMPOSING, 200, true, 0, -1, false},
      {"notification delivered", NOTIFICATION, 200, true, -1, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int id = -1;
    IMSession* s = Established(&id);
    ASSERT_NE(s, nullptr);
    MsrpPeer peer;
    ASSERT_TRUE(peer.Attach(s, c.reports));
    host.Clear();
    unsigned int trans = 0;
    if (c.kind == MESSAGE) {
      auto message = std::make_unique<ImMessage>();
      message->mBody = "hello";
      message->mContentType = "text/plain";
      message->mMessageId = "imdn-m";
      Post(s, IMManager::EVENT_SEND_IM_MSG,
           Pooled(new RequestSendImMessage(RequestId::REQUEST_IM_SENDMSG, id, std::move(message)),
                  &trans));
    } else if (c.kind == COMPOSING) {
      auto* record = new RequestSendImComposingStatus(RequestId::REQUEST_IM_SEND_COMPOSING_STATUS, 0);
      record->mSessionId = id;
      record->mStatus.mActive = true;
      Post(s, IMManager::EVENT_SEND_COMPOSING_STATUS, Pooled(record, &trans));
    } else {
      auto* record = new RequestSendImNotiStatus(RequestId::REQUEST_IM_SEND_NOTI_STATUS, 0);
      record->mSessionId = id;
      record->mMessageId = "imdn-n";
      record->mRemoteUri = "sip:peer@ims.example.net";
      Post(s, IMManager::EVENT_SEND_NOTI_STATUS, Pooled(record, &trans));
    }
    auto frame = msrptest::NextFrame(*peer.stream);
    ASSERT_TRUE(frame);
    std::string msrpId;
    // The id is chosen by the chat when it sends, so it can be read only once the SEND is out.
    // Both the answer and the report must carry it to be matched.
    OnScheduler([&] { msrpId = ImSessionProbe::PendingSendId(s); });
    ASSERT_FALSE(msrpId.empty());
    // Differs by kind: a notification has had its answer by now. The later check compares with
    // this number, so that the MSRP answer is shown to add nothing.
    const size_t answeredBefore = host.ResponseCount(trans);
    // An answer for an id nobody waits for changes nothing.
    OnScheduler([&] {
      // Posted ahead of the real answer and in the same task. If the id were ignored, this 200
      // would settle the request first, and the rows that expect a refusal would fail.
      SendEventMessage(CreateEventMessage(s, IMManager::EVENT_MSRP_SEND_COMPLETE, new msrp::MsrpIncomingResponse("other", 200), 0, true));
      SendEventMessage(CreateEventMessage(s, IMManager::EVENT_MSRP_SEND_COMPLETE, new msrp::MsrpIncomingResponse(msrpId, c.status), 0, true));
    });
    // Lets both posted events run before anything is checked.
    fttest::Drain();
    if (c.answerType >= 0) {
      auto answer = Answer(trans);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->Int("errorType"), c.answerType);
      EXPECT_EQ(answer->Int("errorCode"), c.answerCode);
    } else {
      // The host request was already settled, so the MSRP answer may only clear the pending entry.
      EXPECT_EQ(host.ResponseCount(trans), answeredBefore);
    }
    OnScheduler([&] {
      EXPECT_EQ(ImSessionProbe::PendingSends(s), 0u);
      EXPECT_EQ(ImSessionProbe::ReportWaits(s), c.reportWaits ? 1u : 0u);
    });
    // The report reaches the host once; a second, or one after the wait, is dropped.
    for (int round = 0; round < 2; ++round) {
      // The first round uses up the wait; the second sends the identical report once more and must
      // find nobody waiting for it. In rows without a wait both rounds are dropped.
      OnScheduler([&] {
        SendEventMessage(CreateEventMessage(s, IMManager::EVENT_MSRP_REPORT_RECEIVED, new msrp::MsrpReportRequest(msrpId, 200, 5, 1, 5), 0, true));
      });
      fttest::Drain();
    }
    auto reports = NotificationsOf(NotifyImMessageReportReceived::NOTIFY_ID);
    ASSERT_EQ(reports.size(), c.reportWaits ? 1u : 0u);
    if (c.reportWaits) {
      // The host knows the id it gave to its message, not the MSRP one, so the report has to be
      // translated back before it is passed on.
      EXPECT_EQ(reports[0].Text("imdnId"), c.kind == MESSAGE ? "imdn-m" : "imdn-n");
      EXPECT_EQ(reports[0].Int("kind"), 2);
      EXPECT_EQ(reports[0].Int("status"), 200);
      EXPECT_EQ(reports[0].Text("chat"), c.kind == MESSAGE ? "1" : "0");
    }
    // The report's wait is gone with it: running past 30 s posts nothing more.
    Advance(31000);
    EXPECT_EQ(NotificationsOf(NotifyImMessageReportReceived::NOTIFY_ID).size(), reports.size());
    OnScheduler([&] { EXPECT_EQ(ImSessionProbe::ReportWaits(s), 0u); });
  }
}

// The 30 s for a report count from the MSRP answer, not from the sending. After 31 s without an
// answer the wait is still there; after the answer it stands at 29 s and is gone at 31 s. It ends
// without a word to the host, whose message was already answered.
TEST_F(ImEstablishedTest, ReportWaitEndsSilentlyAfterThirtySeconds) {
  AddReportCopier();
  int id = -1;
  IMSession* s = Established(&id);
  ASSERT_NE(s, nullptr);
  MsrpPeer peer;
  ASSERT_TRUE(peer.Attach(s, true));
  unsigned int trans = 0;
  auto message = std::make_unique<ImMessage>();
  message->mBody = "hello";
  message->mMessageId = "imdn-t";
  Post(s, IMManager::EVENT_SEND_IM_MSG,
       Pooled(new RequestSendImMessage(RequestId::REQUEST_IM_SENDMSG, id, std::move(message)), &trans));
  auto frame = msrptest::NextFrame(*peer.stream);
  ASSERT_TRUE(frame);
  std::string msrpId;
  OnScheduler([&] { msrpId = ImSessionProbe::PendingSendId(s); });
  // Before the MSRP answer no wait runs.
  Advance(31000);
  // The entry exists from the moment of sending; what has not started yet is its time limit.
  OnScheduler([&] { EXPECT_EQ(ImSessionProbe::ReportWaits(s), 1u); });
  OnScheduler([&] {
    SendEventMessage(CreateEventMessage(s, IMManager::EVENT_MSRP_SEND_COMPLETE, new msrp::MsrpIncomingResponse(msrpId, 200), 0, true));
  });
  fttest::Drain();
  ASSERT_TRUE(Answer(trans));
  Advance(29000);
  OnScheduler([&] { EXPECT_EQ(ImSessionProbe::ReportWaits(s), 1u); });
  Advance(2000);
  OnScheduler([&] { EXPECT_EQ(ImSessionProbe::ReportWaits(s), 0u); });
  EXPECT_TRUE(NotificationsOf(NotifyImMessageReportReceived::NOTIFY_ID).empty());
}

TEST_F(ImEstablishedTest, PeerByeFailsThePendingMessagesThenClosesWithItsReason) {
  int id = -1;
  IMSession* s = Established(&id);
  ASSERT_NE(s, nullptr);
  MsrpPeer peer;
  ASSERT_TRUE(peer.Attach(s, true));
  // Sized up front because the address of each element is handed to Pooled, and a vector that grew
  // could move its elements.
  std::vector<unsigned int> trans(2);
  for (int i = 0; i < 2; ++i) {
    auto message = std::make_unique<ImMessage>();
    message->mBody = "pending " + std::to_string(i);
    message->mMessageId = "imdn-" + std::to_string(i);
    Post(s, IMManager::EVENT_SEND_IM_MSG,
         Pooled(new RequestSendImMessage(RequestId::REQUEST_IM_SENDMSG, id, std::move(message)),
                &trans[i]));
    // Reading each SEND before posting the next makes sure that both messages are under way when
    // the BYE arrives.
    ASSERT_TRUE(msrptest::NextFrame(*peer.stream));
  }
  host.Clear();
  ForgetSent();
  PeerSends(s, id, "BYE", "Reason: SIP;cause=480;text=\"Gone away\"\n");
  ASSERT_FALSE(Sent().empty());
  EXPECT_EQ(SentStartLines()[0].rfind("SIP/2.0 200", 0), 0u) << SentStartLines()[0];
  for (int i = 0; i < 2; ++i) {
    auto answer = Answer(trans[i]);
    ASSERT_TRUE(answer);
    // Each message gets its own answer with its own id, and the error is the general TIMEOUT. That
    // the peer ended the chat, and with which cause, is told in the closing notice instead.
    EXPECT_EQ(answer->Int("errorType"), ImError::TIMEOUT);
    EXPECT_EQ(answer->Int("errorCode"), -1);
    EXPECT_EQ(answer->Text("messageId"), "imdn-" + std::to_string(i));
  }
  auto closed = NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].Int("errorType"), ImError::CLOSED_BY_PEER);
  EXPECT_EQ(closed[0].Int("cause"), 480);
  EXPECT_EQ(closed[0].Text("reasonText"), "Gone away");
  EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); }, std::chrono::milliseconds(3000)));
  // Checked again after the release, since the pass through the closed state must not repeat the
  // notice.
  EXPECT_EQ(NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED).size(), 1u);
}

TEST_F(ImEstablishedTest, RefreshAnswersKeepOrEndTheChat) {
  // Provisional answers change nothing. A 200 to the re-INVITE is acknowledged by the session
  // itself; for the refused ones no ACK is expected from it. Glare (491) is where the methods
  // part: a re-INVITE survives it, an UPDATE ends the chat.
  struct Case {
    const char* name;
    std::string method;
    int status;
    bool ends;
    int acks;  // sent by the session itself
  } cases[] = {
      {"re-INVITE trying", "INVITE", 100, false, 0},
      {"re-INVITE ringing", "INVITE", 180, false, 0},
      {"re-INVITE accepted", "INVITE", 200, false, 1},
      {"re-INVITE glare", "INVITE", 491, false, 0},
      {"re-INVITE auth", "INVITE", 407, false, 0},
      {"re-INVITE interval too brief", "INVITE", 422, true, 0},
      {"re-INVITE busy", "INVITE", 486, true, 0},
      {"re-INVITE server error", "INVITE", 500, true, 0},
      {"UPDATE accepted", "UPDATE", 200, false, 0},
      {"UPDATE trying", "UPDATE", 100, false, 0},
      {"UPDATE timed out", "UPDATE", 408, true, 0},
      {"UPDATE glare", "UPDATE", 491, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int id = -1;
    IMSession* s = Established(&id);
    ASSERT_NE(s, nullptr);
    host.Clear();
    ForgetSent();
    // No refresh was sent beforehand; the response alone, with the dialog's Call-ID and the method
    // in its CSeq, is enough to drive the chat.
    Deliver(s, fttest::ParseSip(DialogResponse(c.status, c.method, id)));
    int acks = 0;
    for (const std::string& m : MethodsSent()) acks += m == "ACK" ? 1 : 0;
    EXPECT_EQ(acks, c.acks);
    auto closed = NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED);
    if (c.ends) {
      // The BYE carries no Reason, the same as when the refresh timer itself runs out.
      EXPECT_EQ(ByeCause(), -1);
      ASSERT_EQ(closed.size(), 1u);
      EXPECT_EQ(closed[0].Int("errorType"), ImError::TIMEOUT);
      EXPECT_EQ(closed[0].Int("errorCode"), -1);
      EXPECT_EQ(ChatState(s), IMSession::CLOSING);
    } else {
      EXPECT_EQ(ByeCause(), -2);
      EXPECT_TRUE(closed.empty());
      EXPECT_EQ(ChatState(s), IMSession::ESTABLISHED);
    }
  }
}

TEST_F(ImEstablishedTest, ClosingStateAnswersLateRequestsAndResponses) {
  // Once our BYE is out, the chat leaves on a BYE from the peer, on the answer to ours or on a
  // refused INVITE. A late 200 to an INVITE has to be acknowledged and is followed by another BYE,
  // and the chat keeps waiting. The answer to a CANCEL and a peer's MESSAGE change nothing and
  // draw no reply.
  struct Case {
    const char* name;
    std::string what;  // "BYE" from the peer, or a response "status METHOD"
    int status;
    std::vector<std::string> sent;
    bool closes;
  } cases[] = {
      {"peer BYE while closing", "BYE", 0, {"SIP/2.0"}, true},
      {"BYE answered", "BYE-RESPONSE", 200, {}, true},
      {"late 200 to an INVITE", "INVITE-RESPONSE", 200, {"ACK", "BYE"}, false},
      {"INVITE refused while closing", "INVITE-RESPONSE", 486, {}, true},
      {"CANCEL answered", "CANCEL-RESPONSE", 200, {}, false},
      {"peer MESSAGE while closing", "MESSAGE", 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int id = -1;
    IMSession* s = Established(&id);
    ASSERT_NE(s, nullptr);
    // The host closes: our BYE goes, the chat waits for its answer.
    unsigned int closeTrans = 0;
    // The close comes from the host so that the chat sits in the closing state with its BYE
    // unanswered, the starting point of all rows.
    Post(s, IMManager::EVENT_CLOSE_IM_SESSION,
         Pooled(new RequestCloseImSession(RequestId::REQUEST_IM_CLOSE_SESSION, id, 0, ""),
                &closeTrans));
    ASSERT_EQ(ChatState(s), IMSession::CLOSING);
    ForgetSent();
    if (c.what == "BYE" || c.what == "MESSAGE") {
      PeerSends(s, id, c.what);
    } else {
      const std::string method = c.what.substr(0, c.what.find('-'));
      // "INVITE-RESPONSE" is cut at the hyphen to give the method. The INVITE and the CANCEL
      // belong to the first CSeq of the dialog, the BYE to a later one.
      Deliver(s, fttest::ParseSip(DialogResponse(c.status, method, id, method == "BYE" ? 3 : 1)));
    }
    auto methods = MethodsSent();
    // The sizes must agree before the loop compares by index, or it could read past the end of the
    // shorter list. A response we send is listed by the first word of its start line, which is why
    // the row for the peer's BYE expects "SIP/2.0".
    ASSERT_EQ(methods.size(), c.sent.size()) << (methods.empty() ? "" : methods[0]);
    for (size_t i = 0; i < c.sent.size(); ++i) EXPECT_EQ(methods[i], c.sent[i]);
    if (c.closes) {
      EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); }, std::chrono::milliseconds(3000)));
    } else {
      // These rows must not end the wait: the answer to our BYE is still outstanding.
      EXPECT_EQ(ChatState(s), IMSession::CLOSING);
    }
  }
}
