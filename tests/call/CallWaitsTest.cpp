// The states that wait for one exchange: our CANCEL crossing the peer's answers, the answers to
// a REFER we sent, a SUBSCRIBE, a transfer in progress, and the transferor's BYE before the
// call to the transfer target.
#include <functional>

#include "call/CallUacSession.h"
#include "tests/call/OutgoingCallFixture.h"

namespace calltest {
namespace {

// The tests put a call into one waiting state, feed it messages of the peer and compare what we
// sent, the state afterwards and, in some, the statuses reported to the host. Cancelled reaches
// its state by real signalling, while Connected writes the state into an established call.
// PeerRequest, Response and ResponseTo are public because the lambdas in the row tables call them
// through a CallWaitsTest pointer: a test class derived from this one has no access to protected
// members through a pointer to its base.
class CallWaitsTest : public OutgoingCallFixture {
 public:
  using OutgoingCallFixture::PeerRequest;
  using OutgoingCallFixture::Response;

  // A response of the peer in dialog "b1" to our request of that method.
  std::string ResponseTo(const std::string& method, int code, const std::string& phrase) {
    // The whole CSeq line is replaced up to, but not including, its line end, so the header
    // framing stays intact. ResponseTo("CANCEL", 200, "OK") thus carries "CSeq: 20 CANCEL", and
    // the method there is what tells it from an answer to the INVITE.
    return std::regex_replace(Response(code, phrase, "b1"), std::regex("CSeq: [^\r\n]*"),
                              "CSeq: 20 " + method);
  }

 protected:
  // A call to the peer ringing in dialog "b1" that the host ends: our CANCEL is out.
  int Cancelled(unsigned mno, bool emergency = false) {
    const int handle = Ua(mno);
    EXPECT_GT(handle, 0);
    // The flag has to be in the profile before MakeCall starts the call.
    if (emergency) OnScheduler([&] { Profile(handle)->mIsEmergency = true; });
    EXPECT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
    // SIP allows a CANCEL only after a provisional answer, so the 180 must come before the host
    // ends the call.
    Feed(Response(180, "Ringing", "b1"));
    auto answer = Ask(new CallEndData(RequestId::REQUEST_END_CALL, 7));
    EXPECT_TRUE(answer && answer->Int("result") == 0);
    EXPECT_EQ(State(), WAIT_CANCEL);
    EXPECT_EQ(SentStartLines().back().rfind("CANCEL ", 0), 0u);
    // From here the host, the sent messages and the log hold only what follows the CANCEL; a row
    // expecting nothing sent would otherwise see the INVITE and the CANCEL.
    host.Clear();
    ForgetSent();
    platform::logring::Clear();
    return handle;
  }

  int Connected(unsigned mno, CALL_SESSION_STATE state) {
    const int handle = Ua(mno);
    EXPECT_GT(handle, 0);
    Connect(handle);
    // The state is assigned, not reached: no REFER or SUBSCRIBE goes out, and the call is
    // otherwise as Connect left it. Whatever else a wait depends on, such as mConfType or
    // mReferMsg, the test sets itself afterwards.
    OnScheduler([&] { S()->mState = state; });
    host.Clear();
    ForgetSent();
    platform::logring::Clear();
    return handle;
  }

  // Reduces sent messages to short tokens in sending order: "SIP/2.0 200 OK" becomes "200" and
  // "BYE sip:..." becomes "BYE". Requests and our own answers can so be compared in one list.
  std::vector<std::string> SentMethods() {
    std::vector<std::string> out;
    for (const std::string& line : SentStartLines()) {
      if (line.rfind("SIP/2.0 ", 0) == 0)
        out.push_back(line.substr(8, 3));
      else
        out.push_back(line.substr(0, line.find(' ')));
    }
    return out;
  }
};

using Build = std::function<std::string(CallWaitsTest*)>;

// A 200 to the CANCEL does not end the wait, but the final answer to the INVITE does, and so does
// a refused CANCEL. If the peer's 200 to the INVITE crosses our CANCEL, the call exists after all:
// it is acknowledged and then ended with a BYE, and no status has been reported at that point.
TEST_F(CallWaitsTest, CancelledCallEndsAtTheInvitesFinalAnswer) {
  struct Row {
    const char* name;
    std::vector<Build> messages;
    std::vector<std::string> sent;
    CALL_SESSION_STATE after;
    std::vector<int> statuses;
  } rows[] = {
      {"200 to the CANCEL, then 487",
       {[](CallWaitsTest* t) { return t->ResponseTo("CANCEL", 200, "OK"); },
        [](CallWaitsTest* t) { return t->Response(487, "Request Terminated", "b1"); }},
       {},
       IDLE,
       {11}},
      {"the peer's 200 crosses our CANCEL",
       {[](CallWaitsTest* t) { return t->Response(200, "OK", "b1", "", kAnswerSdp); }},
       {"ACK", "BYE"},
       TERMINATING,
       {}},
      {"the CANCEL refused",
       {[](CallWaitsTest* t) { return t->ResponseTo("CANCEL", 481, "Call Does Not Exist"); }},
       {},
       IDLE,
       {11}},
      {"a provisional answer keeps waiting",
       {[](CallWaitsTest* t) { return t->Response(183, "Session Progress", "b1"); }},
       {},
       WAIT_CANCEL,
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    Cancelled(12);
    for (const Build& build : row.messages) {
      // Checked before each message, so in the first row it also shows that the 200 to the CANCEL
      // left the call waiting for the 487.
      EXPECT_EQ(State(), WAIT_CANCEL);
      Feed(build(this));
    }
    EXPECT_EQ(SentMethods(), row.sent);
    EXPECT_EQ(State(), row.after);
    EXPECT_EQ(Statuses(), row.statuses);
    if (row.after == TERMINATING) {
      OnScheduler([&] { EXPECT_TRUE(S()->mUacList.empty()); });
      // The last message is the BYE; it must carry the tag of the dialog that the 200 set up.
      EXPECT_NE(Sent().back().find("tag=b1"), std::string::npos);
    }
  }
}

// The same 200 to the CANCEL is fed with and without the emergency flag; only the emergency call
// may start the timer, and both keep waiting.
TEST_F(CallWaitsTest, EmergencyCancelOfOperatorTwelveEndsTwoSecondsAfterThe200) {
  for (bool emergency : {true, false}) {
    SCOPED_TRACE(emergency);
    ResetCalls();
    Cancelled(12, emergency);
    Feed(ResponseTo("CANCEL", 200, "OK"));
    bool pending = false;
    OnScheduler([&] {
      pending = hasDelayedEventMessages(S(), CallSession::EVENT_ECC_WAIT_CANCEL_TIMER) != 0;
    });
    EXPECT_EQ(pending, emergency);
    EXPECT_EQ(State(), WAIT_CANCEL);
    if (!emergency) continue;
    // The final answer never comes: the wait ends the call.
    OnScheduler([&] {
      // The pending timer is removed and its event handed to the session directly, so the test
      // need not wait for it and it cannot fire a second time.
      RemoveEventMessage(S(), CallSession::EVENT_ECC_WAIT_CANCEL_TIMER);
      EventMessage fire(S(), 7, CallSession::EVENT_ECC_WAIT_CANCEL_TIMER, nullptr, 0);
      S()->HandleEvent(fire);
    });
    EXPECT_EQ(State(), IDLE);
    EXPECT_EQ(Statuses(), std::vector<int>{11});
  }
}

// The log text shows which handler took the message, since many rows end in the same state with
// nothing sent. The same 404 returns a transfer to CONNECTED, but with mConfType at 0 it leads to
// a BYE and TERMINATING.
TEST_F(CallWaitsTest, AnswersToOurReferGoToTheirHandlers) {
  struct Row {
    const char* name;
    // Decides the UPDATE 200 rows: the answer is ignored for 64 but reaches ProcessReferUnhandled
    // for 12.
    unsigned mno;
    bool conferenceNotDone;
    Build message;
    const char* logged;
    std::vector<std::string> sent;
    // A refused transfer goes on as a call; a conference not set up ends.
    CALL_SESSION_STATE after = WAIT_REFER;
  } rows[] = {
      {"202", 12, false, [](CallWaitsTest* t) { return t->ResponseTo("REFER", 202, "Accepted"); },
       "ProcessRefer202", {}},
      {"100", 12, false, [](CallWaitsTest* t) { return t->ResponseTo("REFER", 100, "Trying"); },
       "ignore REFER 100", {}},
      {"404", 12, false, [](CallWaitsTest* t) { return t->ResponseTo("REFER", 404, "Not Found"); },
       "ProcessRefer404", {}, CONNECTED},
      {"488", 12, false,
       [](CallWaitsTest* t) { return t->ResponseTo("REFER", 488, "Not Acceptable Here"); },
       "ProcessRefer488", {}, CONNECTED},
      {"404 before the conference is set up", 12, true,
       [](CallWaitsTest* t) { return t->ResponseTo("REFER", 404, "Not Found"); },
       "End conference call reason", {"BYE"}, TERMINATING},
      {"UPDATE 200, operator 64", 64, false,
       [](CallWaitsTest* t) { return t->ResponseTo("UPDATE", 200, "OK"); }, "ignore UPDATE 200",
       {}},
      {"UPDATE 200, other operators", 12, false,
       [](CallWaitsTest* t) { return t->ResponseTo("UPDATE", 200, "OK"); },
       "ProcessReferUnhandled", {}},
      {"BYE answer", 12, false, [](CallWaitsTest* t) { return t->ResponseTo("BYE", 200, "OK"); },
       "ProcessReferUnhandled", {}},
      {"NOTIFY of the REFER",
       12, false,
       [](CallWaitsTest* t) {
         // The body reports the outcome of the referred request, here success; the NOTIFY itself
         // is answered with 200.
         return t->PeerRequest("NOTIFY", "b1", "Event: refer\nSubscription-State: active\n",
                               "SIP/2.0 200 OK", "message/sipfrag");
       },
       "ProcessReferNotify", {"200"}, CONNECTED},
      {"ACK without an incoming leg", 12, false,
       [](CallWaitsTest* t) { return t->PeerRequest("ACK", "b1"); }, "ignore ACK", {}},
      {"200 OK again", 12, false,
       [](CallWaitsTest* t) { return t->Response(200, "OK", "b1", "", kAnswerSdp); }, "", {"ACK"}},
      {"INFO with DTMF", 12, false,
       [](CallWaitsTest* t) {
         // The odd spacing and capitals are deliberate input: the log must still show
         // "duration=160". The Record-Route header gives the check on sent messages below
         // something to catch, as our 200 must not copy it.
         return t->PeerRequest("INFO", "b1", "Record-Route: <sip:proxy.example.net;lr>\n",
                               "signal = 5\nDURATION= 160\n", "application/dtmf-relay");
       },
       "duration=160", {"200"}},
      // Requests the wait does not take are answered and are not the REFER's outcome: a
      // conference did end on them.
      {"OPTIONS to a conference not set up", 12, true,
       [](CallWaitsTest* t) { return t->PeerRequest("OPTIONS", "b1"); }, "not taken in", {"200"}},
      {"UPDATE to a conference not set up", 12, true,
       [](CallWaitsTest* t) { return t->PeerRequest("UPDATE", "b1"); }, "not taken in", {"403"}},
      {"MESSAGE while a transfer waits", 12, false,
       [](CallWaitsTest* t) { return t->PeerRequest("MESSAGE", "b1", "", "hi", "text/plain"); },
       "not taken in", {"403"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    Connected(row.mno, WAIT_REFER);
    if (row.conferenceNotDone) OnScheduler([&] { S()->mConfType = 0; });
    Feed(row.message(this));
    // An empty text means the row has no log line to look for.
    if (*row.logged) {
      EXPECT_TRUE(Logged(row.logged));
    }
    EXPECT_EQ(SentMethods(), row.sent);
    for (const std::string& text : Sent()) EXPECT_EQ(text.find("Record-Route"), std::string::npos);
    EXPECT_EQ(State(), row.after) << "left only by the REFER handlers";
    // Takes back the 0 of a conference row before the next row resets the calls.
    OnScheduler([&] { S()->mConfType = -1; });
  }
}

// An answer to the SUBSCRIBE returns the call to CONNECTED. While TRANSFERRING, a 202 to the REFER
// makes us send BYE, whereas the same 202 in WAIT_REFER leaves the state alone.
TEST_F(CallWaitsTest, SubscribeAndTransferWaits) {
  struct Row {
    const char* name;
    CALL_SESSION_STATE state;
    Build message;
    std::vector<std::string> sent;
    CALL_SESSION_STATE after;
  } rows[] = {
      {"SUBSCRIBE answered", WAIT_SUBSCRIBE,
       [](CallWaitsTest* t) { return t->ResponseTo("SUBSCRIBE", 200, "OK"); }, {}, CONNECTED},
      // A request the wait does not take is answered and changes nothing.
      {"a request while subscribing", WAIT_SUBSCRIBE,
       [](CallWaitsTest* t) { return t->PeerRequest("INFO", "b1"); }, {"403"}, WAIT_SUBSCRIBE},
      {"the transfer took over", TRANSFERRING,
       [](CallWaitsTest* t) { return t->ResponseTo("REFER", 202, "Accepted"); }, {"BYE"},
       TERMINATING},
      {"a 180 while transferring", TRANSFERRING,
       [](CallWaitsTest* t) { return t->Response(180, "Ringing", "b1"); }, {}, TRANSFERRING},
      {"a request while transferring", TRANSFERRING,
       [](CallWaitsTest* t) { return t->PeerRequest("INFO", "b1"); }, {"403"}, TRANSFERRING},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    Connected(12, row.state);
    Feed(row.message(this));
    EXPECT_EQ(SentMethods(), row.sent);
    EXPECT_EQ(State(), row.after);
    OnScheduler([&] { EXPECT_TRUE(S()->mUacList.empty()); });
  }
}

// The BYE is answered first, and only then does the kept REFER decide: with a Refer-To a new
// INVITE goes out, otherwise the call ends with status 11.
TEST_F(CallWaitsTest, TransferorsByeLeadsToTheCallToTheTarget) {
  struct Row {
    const char* name;
    const char* referHeaders;  // nullptr: no REFER kept
    std::vector<std::string> sent;
    CALL_SESSION_STATE after;
    std::vector<int> statuses;
  } rows[] = {
      {"no REFER kept", nullptr, {"200"}, IDLE, {11}},
      {"a kept REFER",
       "Refer-To: <sip:target@ims.example.net>\nReferred-By: <sip:transferor@ims.example.net>\n",
       {"200", "INVITE"}, WAIT_UAC_SESSION, {}},
      // Nothing to call: the call ends as without a REFER.
      {"a kept REFER without Refer-To", "Referred-By: <sip:transferor@ims.example.net>\n", {"200"},
       IDLE, {11}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    Connected(12, WAIT_BYE);
    if (row.referHeaders) {
      auto refer = ParseSip(PeerRequest("REFER", "b1", row.referHeaders));
      // A REFER that does not parse stops the whole test, not just this row.
      ASSERT_TRUE(refer);
      OnScheduler([&] { S()->mReferMsg = std::move(refer); });
    }
    // Other requests are answered and leave the transfer waiting.
    Feed(PeerRequest("INFO", "b1"));
    EXPECT_EQ(SentMethods(), std::vector<std::string>{"403"});
    EXPECT_EQ(State(), WAIT_BYE);
    // Drops the 403 to the INFO, so that row.sent covers the BYE alone.
    ForgetSent();
    // The INFO already used CSeq 9 in this dialog, and a later request needs a higher number. The
    // REFER above does not count, as it was only parsed and never fed.
    Feed(std::regex_replace(PeerRequest("BYE", "b1"), std::regex("CSeq: 9 "), "CSeq: 10 "));
    EXPECT_EQ(SentMethods(), row.sent);
    EXPECT_EQ(State(), row.after);
    EXPECT_EQ(Statuses(), row.statuses);
    if (row.after == WAIT_UAC_SESSION) {
      // The INVITE was sent last, after the 200 to the BYE, and its request URI must be the one
      // from Refer-To.
      EXPECT_EQ(SentStartLines().back().rfind("INVITE sip:target@ims.example.net", 0), 0u)
          << SentStartLines().back();
      EXPECT_NE(Sent().back().find("transferor@ims.example.net"), std::string::npos)
          << "Referred-By is carried";
    }
  }
}

}  // namespace
}  // namespace calltest
