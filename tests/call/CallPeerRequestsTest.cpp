// What a peer sends a call that the call cannot use as it is: a header that does not parse on
// any response or request the call reads, a request whose To tag names none of the call's
// dialogs, and a request the current state does not take. Each is taken as without the header
// or answered, the call goes on or ends as it would otherwise, the host hears of it once, and
// no state is left waiting for an answer that never comes.
#include <regex>
#include <string>
#include <vector>

#include "tests/call/BothWaysCallFixture.h"

namespace calltest {
namespace {

// A body of a type the call reads, for a Content-Type that does not parse.
const char* const kDtmfBody = "Signal=5\nDuration=160\n";

class CallPeerRequestsTest : public BothWaysCallFixture {
 protected:
  // The status of the first response sent since the last ForgetSent, "" without one.
  std::string FirstAnswer() {
    for (const std::string& line : SentStartLines())
      if (line.rfind("SIP/2.0 ", 0) == 0) return line.substr(8, 3);
    return "";
  }
  std::vector<std::string> Answers() {
    std::vector<std::string> out;
    for (const std::string& line : SentStartLines())
      if (line.rfind("SIP/2.0 ", 0) == 0) out.push_back(line.substr(8, 3));
    return out;
  }
  int Count(int status) {
    int n = 0;
    for (int s : Statuses()) n += s == status;
    return n;
  }
  // A request of the peer in dialog "b1" with the next CSeq, so that none is taken as stale.
  std::string Next(const std::string& method, const std::string& extra = "",
                   const std::string& body = "", const std::string& type = "") {
    return std::regex_replace(PeerRequest(method, "b1", extra, body, type),
                              std::regex("CSeq: 9 "), "CSeq: " + std::to_string(++mCSeq) + " ");
  }
  int mCSeq = 9;
};

// The responses of an outgoing call's set-up with a header that does not parse: the header is
// taken as absent. A provisional response leaves the call waiting for the next answer, which
// connects it; a final one ends it with its own code, reported once.
TEST_F(CallPeerRequestsTest, SetUpResponseWithAnUnreadableHeaderIsTakenWithoutIt) {
  struct Row {
    const char* name;
    unsigned mno;
    int code;
    std::string extra;
    bool sdp;
    const char* unreadable;  // the header named in the log
    int endCode;             // the end's code; 0: a 200 after it connects; -1: it connects
  } rows[] = {
      {"180 with Alert-Info", 12, 180, "Alert-Info: <<\n", false, "Alert-Info", 0},
      {"183 with RSeq", 12, 183, "Require: 100rel\nRSeq: seven\n", true, "RSeq", 0},
      {"183 with Contact", 12, 183, "Require: 100rel\nRSeq: 1\nContact: @@@\n", true, "Contact",
       0},
      {"200 with Session-Expires", 12, 200, "Session-Expires: 1800;refresher\n", true,
       "Session-Expires", -1},
      {"200 with Record-Route", 12, 200, "Record-Route: <sip:p@127.0.0.9;lr>;tag\n", true,
       "Record-Route", -1},
      {"200 with P-Asserted-Identity", 12, 200, "P-Asserted-Identity: <>\n", true,
       "P-Asserted-Identity", -1},
      {"486 with Retry-After", 34, 486, "Retry-After: later\n", false, "Retry-After", 486},
      {"422 with Min-SE", 12, 422, "Min-SE: 4294967296\n", false, "Min-SE", 422},
      {"302 with Contact", 12, 302, "Contact: @@@\n", false, "Contact", 302},
      {"603 with Reason", 1, 603, "Reason: SIP;cause=x;text=\"t\"\n", false, "Reason", 603},
      {"504 with P-Asserted-Identity", 12, 504, "P-Asserted-Identity: <>\n", false,
       "P-Asserted-Identity", 504},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int handle = 0;
    ASSERT_NO_FATAL_FAILURE(Dial(row.mno, handle));
    host.Clear();
    platform::logring::Clear();
    Feed(Response(row.code, "Answer", "b1", row.extra, row.sdp ? kAnswerSdp : ""));
    EXPECT_TRUE(Logged(std::string("unreadable ") + row.unreadable + " taken as absent"));
    if (row.endCode > 0) {
      EXPECT_EQ(State(), IDLE);
      ASSERT_EQ(Ends().size(), 1u);
      EXPECT_EQ(Ends()[0].Int("code"), row.endCode);
      EXPECT_EQ(Ends()[0].Int("retryAfter"), 0);
      continue;
    }
    if (row.endCode == 0) {
      EXPECT_EQ(State(), WAIT_UAC_SESSION);
      Feed(Response(200, "OK", "b1", "", kAnswerSdp));
    }
    EXPECT_EQ(State(), CONNECTED);
    EXPECT_EQ(Count(8), 1);
    EXPECT_TRUE(Ends().empty());
    EXPECT_FALSE(SentWith("ACK ").empty());
  }
}

// Requests of the peer in a connected call, and the answer to our own re-INVITE, with a
// header that does not parse. A request is refused 400 and the call goes on, but a BYE ends
// the peer's side whatever it holds: it is taken without the header, answered 200, and the
// call ends, reported once.
TEST_F(CallPeerRequestsTest, InCallMessageWithAnUnreadableHeader) {
  struct Row {
    const char* name;
    const char* method;  // "" for the answer to our hold re-INVITE
    std::string extra;
    std::string body;
    std::string type;
    const char* answer;  // "" when none is sent
    bool ends;
  } rows[] = {
      {"BYE with Reason", "BYE", "Reason: SIP;cause=x;text=\"bye\"\n", "", "", "200", true},
      {"BYE with Content-Type", "BYE", "", kDtmfBody, "application", "200", true},
      {"BYE with Contact", "BYE", "Contact: @@@\n", "", "", "200", true},
      {"UPDATE with Min-SE", "UPDATE", "Supported: timer\nMin-SE: 4294967296\n", "", "", "400",
       false},
      {"PRACK with RAck", "PRACK", "RAck: x\n", "", "", "400", false},
      {"REFER with Referred-By", "REFER",
       "Refer-To: <sip:other@ims.example.net>\nReferred-By: <>\n", "", "", "400", false},
      {"NOTIFY with Subscription-State and Event", "NOTIFY",
       "Event: refer;id\nSubscription-State: active\n", "SIP/2.0 200 OK\n", "message/sipfrag",
       "400", false},
      {"re-INVITE with Replaces", "INVITE", "Replaces: c1;to-tag=\n", kAnswerSdp,
       "application/sdp", "400", false},
      {"200 to our hold with Session-Expires", "", "Session-Expires: 1800;refresher\n", "", "",
       "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    Connect(Ua(12));
    host.Clear();
    ForgetSent();
    std::string method = row.method;
    if (method.empty()) {
      const unsigned int trans = SendRequest(new CallHold(203, 7));
      const auto invites = SentWith("INVITE ");
      ASSERT_EQ(invites.size(), 1u);
      ForgetSent();
      std::string ok = AnswerTo(invites[0], 200, kAnswerSdp);
      ok = std::regex_replace(ok, std::regex("Content-Type"), row.extra + "Content-Type");
      Feed(ok);
      const auto answer = AnswerOf(trans);
      ASSERT_TRUE(answer) << "the hold is answered";
      EXPECT_EQ(answer->Int("result"), 0);
      EXPECT_EQ(SentWith("ACK ").size(), 1u);
    } else {
      Feed(Next(method, row.extra, row.body, row.type));
      EXPECT_EQ(Answers(), std::vector<std::string>{row.answer});
    }
    if (row.ends) {
      EXPECT_EQ(State(), IDLE);
      EXPECT_EQ(Ends().size(), 1u);
      continue;
    }
    EXPECT_EQ(State(), CONNECTED);
    EXPECT_TRUE(Ends().empty());
    // The call still takes the peer's next request.
    ForgetSent();
    Feed(Next("INFO"));
    EXPECT_EQ(FirstAnswer(), "200");
  }
}

// The caller's CANCEL and ACK of an incoming call are taken whatever else they hold: refused,
// the call would ring on after the caller left, or wait for an ACK that came. A PRACK that
// cannot be read is refused and the leg waits on as for a lost one.
TEST_F(CallPeerRequestsTest, IncomingCallRequestWithAnUnreadableHeader) {
  struct Row {
    const char* name;
    const char* method;
    std::string extra;
    std::vector<std::string> answers;
    CALL_SESSION_STATE after;
    int status;  // the one status reported, 0: none
  } rows[] = {
      {"CANCEL with Reason", "CANCEL", "Reason: SIP;cause=x\n", {"200", "487"}, IDLE, 11},
      {"ACK with Contact", "ACK", "Contact: @@@\n", {}, CONNECTED, 8},
      {"ACK with Content-Type", "ACK", "Content-Type: application\n", {}, CONNECTED, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool ack = std::string(row.method) == "ACK";
    if (ack) {
      // Answered: the 200 waits for its ACK.
      Answered(kAnswerSdp, 12, false);
    } else {
      ResetCalls();
      const int handle = IncomingUa(12);
      ASSERT_GT(handle, 0);
      OnScheduler([&] { Profile(handle)->mSupport183ForIr92v9Precondition = false; });
      Incoming(kAnswerSdp);
      auto progress = Ask(new CallSessionId(218, 7));
      ASSERT_TRUE(progress && progress->Int("result") == 0);
    }
    host.Clear();
    ForgetSent();
    std::string text = Caller(row.method, 1, "", row.extra);
    // A CANCEL names the INVITE's To, without our tag.
    if (!ack) text = std::regex_replace(text, std::regex(";tag=[^\r\n]*(\r?\nCall-ID)"), "$1");
    Feed(text);
    EXPECT_EQ(Answers(), row.answers);
    EXPECT_EQ(State(), row.after);
    EXPECT_EQ(Count(row.status), 1);
    EXPECT_EQ(Statuses().size(), 1u);
  }
}

// The router finds a call by its Call-ID and the peer's tag; a request of the peer whose To
// tag is none of the call's dialogs belongs to no dialog here (RFC 3261 12.2.2): answered 481,
// it changes nothing. Taken, a BYE ended the call and a re-INVITE changed its media.
TEST_F(CallPeerRequestsTest, RequestNamingAnotherDialogIsAnswered481) {
  const char* const methods[] = {"BYE", "INVITE", "UPDATE", "INFO", "NOTIFY", "PRACK", "ACK"};
  for (bool connected : {false, true}) {
    for (const char* method : methods) {
      SCOPED_TRACE(std::string(connected ? "connected: " : "ringing: ") + method);
      int handle = 0;
      ASSERT_NO_FATAL_FAILURE(Dial(12, handle));
      Feed(Response(180, "Ringing", "b1"));
      if (connected) Feed(Response(200, "OK", "b1", "", kAnswerSdp));
      const CALL_SESSION_STATE before = State();
      host.Clear();
      ForgetSent();
      const std::string extra =
          std::string(method) == "NOTIFY" ? "Event: refer\nSubscription-State: active\n" : "";
      const bool offer = std::string(method) == "INVITE";
      std::string text = PeerRequest(method, "b1", extra, offer ? kAnswerSdp : "",
                                     offer ? "application/sdp" : "");
      text = std::regex_replace(text, std::regex("(\nTo: [^\r\n]*);tag=[^\r\n;]*"),
                                "$1;tag=no-such-dialog");
      Feed(text);
      const std::vector<std::string> expected =
          std::string(method) == "ACK" ? std::vector<std::string>{}
                                       : std::vector<std::string>{"481"};
      EXPECT_EQ(Answers(), expected);
      EXPECT_EQ(SentStartLines().size(), expected.size());
      EXPECT_EQ(State(), before);
      EXPECT_TRUE(Statuses().empty());
    }
  }
}

// A request that the call's current state does not take is still answered (403, OPTIONS 200,
// a PRACK for nothing 481, a CANCEL of an answered INVITE 200, an INVITE crossing ours 491),
// and the state goes on: the peer's transaction does not wait for an answer that never comes.
TEST_F(CallPeerRequestsTest, RequestTheStateDoesNotTakeIsAnswered) {
  enum Phase { RINGING, CONNECTED_CALL, TERMINATING_CALL, REFRESHING_CALL, HOLDING_CALL,
               CANCELLING };
  struct Row {
    Phase phase;
    const char* method;
    const char* answer;
  } rows[] = {
      {RINGING, "PRACK", "481"},             {RINGING, "INVITE", "491"},
      {CONNECTED_CALL, "PRACK", "481"},      {CONNECTED_CALL, "SUBSCRIBE", "403"},
      {CONNECTED_CALL, "PUBLISH", "403"},    {CONNECTED_CALL, "FOO", "403"},
      {CONNECTED_CALL, "CANCEL", "200"},     {TERMINATING_CALL, "INFO", "403"},
      {TERMINATING_CALL, "OPTIONS", "200"},  {TERMINATING_CALL, "INVITE", "403"},
      {TERMINATING_CALL, "UPDATE", "403"},   {TERMINATING_CALL, "NOTIFY", "403"},
      {TERMINATING_CALL, "REFER", "403"},    {TERMINATING_CALL, "MESSAGE", "403"},
      {REFRESHING_CALL, "UPDATE", "200"},    {REFRESHING_CALL, "INFO", "403"},
      {REFRESHING_CALL, "OPTIONS", "200"},   {REFRESHING_CALL, "NOTIFY", "403"},
      {REFRESHING_CALL, "REFER", "403"},     {HOLDING_CALL, "INFO", "403"},
      {HOLDING_CALL, "OPTIONS", "200"},      {HOLDING_CALL, "REFER", "403"},
      {CANCELLING, "UPDATE", "403"},         {CANCELLING, "PRACK", "481"},
      {CANCELLING, "INFO", "403"},           {CANCELLING, "INVITE", "491"},
  };
  const char* const phases[] = {"ringing",  "connected", "terminating",
                                "refreshing", "holding",   "cancelling"};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(phases[row.phase]) + ": " + row.method);
    ResetCalls();
    const int handle = Ua(12);
    ASSERT_GT(handle, 0);
    if (row.phase == CANCELLING || row.phase == RINGING) {
      ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
      Feed(Response(180, "Ringing", "b1"));
    } else {
      Connect(handle);
    }
    unsigned int trans = 0;
    switch (row.phase) {
      case RINGING:
      case CONNECTED_CALL: break;
      case TERMINATING_CALL: trans = SendRequest(new CallEndData(202, 7, nullptr)); break;
      case REFRESHING_CALL:
        OnScheduler([&] { S()->HandleRefreshTimer(true); });
        Drain();
        break;
      case HOLDING_CALL: trans = SendRequest(new CallHold(203, 7)); break;
      case CANCELLING: trans = SendRequest(new CallEndData(202, 7, nullptr)); break;
    }
    const CALL_SESSION_STATE waiting = State();
    const CALL_SESSION_STATE expected[] = {WAIT_UAC_SESSION, CONNECTED,       TERMINATING,
                                           REFRESHING,       WAIT_UAC_MODIFY, WAIT_CANCEL};
    ASSERT_EQ(waiting, expected[row.phase]);
    const size_t reports = Statuses().size();
    ForgetSent();
    const std::string method = row.method;
    const std::string extra = method == "NOTIFY"  ? "Event: refer\nSubscription-State: active\n"
                              : method == "REFER" ? "Refer-To: <sip:other@ims.example.net>\n"
                              : method == "PRACK" ? "RAck: 1 1 INVITE\n"
                                                  : "";
    const bool sipfrag = method == "NOTIFY";
    Feed(Next(method, extra, sipfrag ? "SIP/2.0 200 OK\n" : "",
              sipfrag ? "message/sipfrag" : ""));
    EXPECT_EQ(Answers(), std::vector<std::string>{row.answer});
    EXPECT_EQ(SentStartLines().size(), 1u);
    EXPECT_EQ(State(), waiting);
    EXPECT_EQ(Statuses().size(), reports) << "the host hears nothing of it";
    if (trans) {
      EXPECT_LE(host.ResponseCount(trans), 1u);
    }
  }
}

}  // namespace
}  // namespace calltest
