// A connected call inside the library: what the peer sends in the dialog and how it is answered,
// the answers to our own in-call requests, the refresh UPDATE in flight and the wait for the
// answer to our BYE, per operator.
#include <functional>

#include "call/CallDialog.h"
#include "call/CallDtmfRelay.h"
#include "runtime/GeneralRespData.h"
#include "tests/call/OutgoingCallFixture.h"

namespace calltest {
namespace {

// One audio codec, AMR-WB on payload type 100, offered as sendonly, the direction a peer uses to
// put a call on hold. Where the rest of the request is readable, the tests expect a 200 to it.
const char* const kOfferSdp =
    "v=0\no=- 7 7 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
    "m=audio 40002 RTP/AVP 100\na=rtpmap:100 AMR-WB/16000/1\n"
    "a=fmtp:100 mode-set=0,1,2;octet-align=0\na=sendonly\n";
// Nothing in it that the device can take.
const char* const kUnusableOfferSdp =
    "v=0\no=- 8 8 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
    "m=audio 40004 RTP/AVP 98\na=rtpmap:98 OPUS/48000/2\na=sendrecv\n";

// The members are public because table rows hold lambdas that call them through a
// CallConnectedTest pointer. TEST_F bodies live in derived classes, and C++ does not let those
// reach protected members through a base pointer; the using-declaration opens Response for the
// same reason.
class CallConnectedTest : public OutgoingCallFixture {
 public:
  using OutgoingCallFixture::Response;

  // A call of the operator connected in dialog "b1"; the host's and the wire's records start
  // here.
  int Connected(unsigned mno) {
    // EXPECT is used here since the ASSERT macros need a function returning void. The call goes on
    // even without a valid handle, and the failure shows in the test's result.
    const int handle = Ua(mno);
    EXPECT_GT(handle, 0);
    Connect(handle);
    // Cleared after Connect, so that counts and log searches in a test see nothing of the call
    // set-up.
    host.Clear();
    ForgetSent();
    platform::logring::Clear();
    return handle;
  }

  // A response of the peer to our in-dialog request of that method.
  std::string ResponseTo(const std::string& method, int code, const std::string& phrase,
                         const std::string& tag = "b1", const std::string& extra = "") {
    // Response builds an answer to the INVITE; rewriting its CSeq line turns it into an answer to
    // the given method. The number is fixed at 20 and not taken from a request sent, and the
    // pattern stops at the line end, so the line break survives.
    std::string text = Response(code, phrase, tag, extra);
    return std::regex_replace(text, std::regex("CSeq: [^\r\n]*"), "CSeq: 20 " + method);
  }

  // Matches at the very start of the text, so "SIP/2.0 200" finds answers with that status and not
  // messages that merely contain it.
  std::vector<std::string> SentWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& text : Sent())
      if (text.rfind(prefix, 0) == 0) out.push_back(text);
    return out;
  }

  // Writes the state directly; nothing that a real transition would do alongside, such as sending
  // a request, happens.
  void SetState(CALL_SESSION_STATE state) {
    OnScheduler([&] { S()->mState = state; });
  }
};

TEST_F(CallConnectedTest, PeerRequestsAreAnsweredInTheDialog) {
  // Each row is one request fed into a fresh call. An empty type leaves the body's kind unstated,
  // and the bare "text" without a subtype is the Content-Type that does not parse.
  struct Row {
    const char* name;
    const char* method;
    std::string extra;
    std::string body;
    std::string type;
    const char* answer;  // start of the answer sent
    bool sdpInAnswer;
  } rows[] = {
      {"refresh UPDATE", "UPDATE", "Supported: timer\nSession-Expires: 1800;refresher=uac\n", "",
       "", "SIP/2.0 200", false},
      {"UPDATE with an offer", "UPDATE", "", kOfferSdp, "application/sdp", "SIP/2.0 200", true},
      {"OPTIONS", "OPTIONS", "Record-Route: <sip:proxy.example.net;lr>\n", "", "", "SIP/2.0 200",
       false},
      {"INFO without body", "INFO", "", "", "", "SIP/2.0 200", false},
      {"INFO with a text body", "INFO", "Record-Route: <sip:proxy.example.net;lr>\n", "hello",
       "text/plain", "SIP/2.0 200", false},
      {"MESSAGE outside USSD", "MESSAGE", "", "hi", "text/plain", "SIP/2.0 200", false},
      {"NOTIFY of a transfer", "NOTIFY", "Event: refer\nSubscription-State: active\n",
       "SIP/2.0 100 Trying", "message/sipfrag", "SIP/2.0 200", false},
      // A REFER with its Refer-To waits for the user (tested with the transfers).
      {"REFER without a Refer-To", "REFER", "", "", "", "SIP/2.0 400", false},
      // A header the call reads that does not parse refuses the request, the call stays.
      {"re-INVITE with an unreadable Session-Expires", "INVITE",
       "Supported: timer\nSession-Expires: 1800;refresher\n", kOfferSdp, "application/sdp",
       "SIP/2.0 400", false},
      {"UPDATE with an unreadable Contact", "UPDATE", "Contact: @@@\n", "", "", "SIP/2.0 400",
       false},
      {"INFO with an unreadable Content-Type", "INFO", "", "hello", "text", "SIP/2.0 400", false},
      {"NOTIFY with an unreadable Event", "NOTIFY", "Event: refer;id\nSubscription-State: active\n",
       "SIP/2.0 100 Trying", "message/sipfrag", "SIP/2.0 400", false},
      {"REFER with an unreadable Refer-To", "REFER", "Refer-To: <>\n", "", "", "SIP/2.0 400",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    Connected(12);
    Feed(PeerRequest(row.method, "b1", row.extra, row.body, row.type));
    const auto sent = Sent();
    // Exactly one message may go out, so a stray second answer or a request of our own fails the
    // row too.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind(row.answer, 0), 0u) << sent[0];
    // The CSeq line ends in the method, so for the UPDATE rows this looks for " UPDATE" followed
    // by the line break.
    EXPECT_NE(sent[0].find(std::string(" ") + row.method + "\r\n"), std::string::npos) << "CSeq";
    // Two rows send a Record-Route. The route set of an existing dialog is fixed, so the answer
    // must not repeat the header.
    EXPECT_EQ(sent[0].find("Record-Route"), std::string::npos);
    EXPECT_EQ(sent[0].find("application/sdp") != std::string::npos, row.sdpInAnswer);
    EXPECT_EQ(State(), CONNECTED);
  }
}

TEST_F(CallConnectedTest, DtmfRelayBodiesAreReadInAnyCaseAndTheirDigitIsNotLogged) {
  struct Row {
    const char* body;
    // For both fields -1 means that no usable value was found. The row with "signalling=3 signal=
    // 7" gives 7: a longer word that starts with the key is not the key.
    long long signal;
    long long duration;
  } rows[] = {
      {"Signal=5\r\nDuration=160\r\n", 5, 160},
      {"SIGNAL = 11\nduration   =   250", 11, 250},
      {"signal=\nduration=40", -1, 40},
      {"signalling=3 signal= 7", 7, -1},
      {"duration=123456789012 signal=1", 1, -1},  // more than ten digits is no value
      {"", -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    const CallDtmfRelay relay = CallDtmfRelay::Read(row.body);
    EXPECT_EQ(relay.mSignal, row.signal);
    EXPECT_EQ(relay.mDuration, row.duration);
  }
  // A long body is read in one pass, without a recursive matcher.
  std::string big(200000, ' ');
  // The blanks come first, so the reader has to get past 200000 characters before it meets the
  // key.
  big += "Signal=9 Duration=100";
  EXPECT_EQ(CallDtmfRelay::Read(big).mSignal, 9);

  Connected(12);
  Feed(PeerRequest("INFO", "b1", "", "Signal= 5\r\nDuration =160\r\n", "application/dtmf-relay"));
  ASSERT_EQ(SentWith("SIP/2.0 200").size(), 1u);
  // The duration is logged in a normalised form, although the body has a blank before its equals
  // sign; the digit is masked.
  EXPECT_TRUE(Logged("duration=160"));
  EXPECT_TRUE(Logged("signal=xxxxx"));
  // Both spellings are checked: the normalised one the log line would use and the one in the body,
  // with its blank after the equals sign.
  EXPECT_FALSE(Logged("signal=5"));
  EXPECT_FALSE(Logged("Signal= 5")) << "the body's text stays out of the log";
}

TEST_F(CallConnectedTest, AnOfferThatCannotBeAnsweredGets488AndLeavesTheDialog) {
  Connected(12);
  // The SDP bodies are copied into strings, so the later comparison does not depend on objects the
  // UPDATE might replace. A missing SDP counts as an empty body on both occasions.
  std::string localBefore;
  std::string remoteBefore;
  OnScheduler([&] {
    CallDialog* d = S()->GetSessionDialog();
    localBefore = d->GetLocalSdp() ? d->GetLocalSdp()->getBodyData().c_str() : "";
    remoteBefore = d->GetRemoteSdp() ? d->GetRemoteSdp()->getBodyData().c_str() : "";
  });
  Feed(PeerRequest("UPDATE", "b1", "", kUnusableOfferSdp, "application/sdp"));
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("SIP/2.0 488", 0), 0u) << sent[0];
  // A refusal must carry no SDP, or the peer could take it for an answer to its offer.
  EXPECT_EQ(sent[0].find("application/sdp"), std::string::npos);
  OnScheduler([&] {
    CallDialog* d = S()->GetSessionDialog();
    EXPECT_EQ(d->GetLocalSdp() ? d->GetLocalSdp()->getBodyData().c_str() : "", localBefore);
    EXPECT_EQ(d->GetRemoteSdp() ? d->GetRemoteSdp()->getBodyData().c_str() : "", remoteBefore);
  });
  EXPECT_EQ(State(), CONNECTED);
  // A usable offer after it is answered as usual.
  ForgetSent();
  // Shows that the refused offer leaves nothing behind that would block the next one in the same
  // dialog.
  Feed(PeerRequest("UPDATE", "b1", "", kOfferSdp, "application/sdp"));
  ASSERT_EQ(SentWith("SIP/2.0 200").size(), 1u);
}

TEST_F(CallConnectedTest, ChineseOperatorsTakeAVideoDropByUpdateAsACallTypeChange) {
  // Audio and H264 video, both active: the media the call is given before the peer drops the
  // video.
  const char* const videoSdp =
      "v=0\no=- 1 2 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
      "m=audio 40000 RTP/AVP 100\na=rtpmap:100 AMR-WB/16000/1\n"
      "a=fmtp:100 mode-set=0,1,2;octet-align=0\na=sendrecv\n"
      "m=video 40010 RTP/AVP 104\na=rtpmap:104 H264/90000\n"
      "a=fmtp:104 profile-level-id=42C01F;packetization-mode=1\na=sendrecv\n";
  // Port 0 is how SDP switches a stream off. The video line itself stays, because a later offer
  // may not remove media lines.
  const char* const droppedSdp =
      "v=0\no=- 7 8 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
      "m=audio 40002 RTP/AVP 100\na=rtpmap:100 AMR-WB/16000/1\n"
      "a=fmtp:100 mode-set=0,1,2;octet-align=0\na=sendrecv\n"
      "m=video 0 RTP/AVP 104\na=rtpmap:104 H264/90000\n";
  const int handle = Connected(9);
  OnScheduler([&] { Profile(handle)->mFeatureList = {6}; });
  // The SDP is wrapped in a 200 OK so that the session's own GetSdpContents can extract it.
  auto video = ParseSip(std::string("SIP/2.0 200 OK\nContent-Type: application/sdp\nContent-Length: ") +
                        std::to_string(std::string(videoSdp).size() + 14) + "\n\n" + videoSdp);
  ASSERT_TRUE(video);
  // Turns the connected voice call into a video call by hand, with the same SDP on both sides and
  // call type 2, without any negotiation.
  OnScheduler([&] {
    resip::SdpContents* sdp = S()->GetSdpContents(video.get());
    // A failing ASSERT inside the lambda returns from the lambda only; the test body goes on after
    // it.
    ASSERT_NE(sdp, nullptr);
    S()->GetSessionDialog()->SetLocalSdp(sdp);
    S()->GetSessionDialog()->SetRemoteSdp(sdp);
    S()->mCallType = static_cast<CallType>(2);
    // The peer showed video capability at set-up.
    S()->mRemoteVideoCapa = true;
  });
  // The same UPDATE is fed twice. Both get a 200 with SDP, but the change from call type 2 to 1
  // can be reported in the first round only.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    host.Clear();
    ForgetSent();
    Feed(PeerRequest("UPDATE", "b1", "", droppedSdp, "application/sdp"));
    const auto ok = SentWith("SIP/2.0 200");
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_NE(ok[0].find("application/sdp"), std::string::npos);
    std::vector<HostRecord> changes;
    for (auto& n : NotificationsOf(10004))
      if (n.Int("status") == 14) changes.push_back(n);
    // Reported once: the second UPDATE finds a voice call already.
    ASSERT_EQ(changes.size(), round == 0 ? 1u : 0u);
    if (round == 0) {
      EXPECT_EQ(changes[0].Text("reasonText"), "ModifyCallType");
      EXPECT_EQ(changes[0].Int("callType"), 1);
    }
    OnScheduler([&] { EXPECT_EQ(static_cast<int>(S()->GetCallType()), 1); });
    EXPECT_EQ(State(), CONNECTED);
  }
}

TEST_F(CallConnectedTest, ReInviteGoesToTheModificationAndItsAckConnectsAgain) {
  Connected(12);
  // The first offer the answer handling keeps; the peer's re-INVITE lets it go.
  OnScheduler([&] {
    // A copy, because the unique_ptr will delete it while the dialog keeps its own SDP.
    S()->mInitialLocalSdp =
        std::make_unique<resip::SdpContents>(*S()->GetSessionDialog()->GetLocalSdp());
  });
  Feed(PeerRequest("INVITE", "b1", "", kOfferSdp, "application/sdp"));
  // The 200 goes out at once, yet the call is not connected again until the ACK arrives; mUas
  // exists during that wait.
  EXPECT_EQ(State(), WAIT_UAS_MODIFY);
  const auto ok = SentWith("SIP/2.0 200");
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_NE(ok[0].find("application/sdp"), std::string::npos);
  OnScheduler([&] {
    EXPECT_EQ(S()->mInitialLocalSdp, nullptr);
    EXPECT_NE(S()->mUas, nullptr);
  });
  Feed(PeerRequest("ACK", "b1"));
  EXPECT_EQ(State(), CONNECTED);
}

TEST_F(CallConnectedTest, AnswersToOurInfoReachTheHostOnce) {
  // The first two numbers are the expected host answer's result and reason, the third is the code
  // in the status report. Success gives 0 for all three; a refusal such as 486 gives 1, 1 and 486.
  struct Row {
    int code;
    const char* phrase;
    int result;
    int reason;
    int statusCode;
  } rows[] = {{200, "OK", 0, 0, 0}, {486, "Busy Here", 1, 1, 486}, {403, "Forbidden", 1, 1, 403}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    ResetCalls();
    Connected(12);
    unsigned int trans = 0;
    // The request's kind does not matter here: the test follows its transaction id only. Placing
    // it in mInfoReq makes the session look as if an INFO were in flight, though none was sent.
    Request* request = Pooled(new CallEndData(RequestId::REQUEST_END_CALL, 7), &trans);
    OnScheduler([&] { S()->mInfoReq = request; });
    Feed(ResponseTo("INFO", row.code, row.phrase));
    auto answer = host.WaitResponse(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("result"), row.result);
    EXPECT_EQ(answer->Int("reason"), row.reason);
    auto status = LastStatus();
    EXPECT_EQ(status.Int("status"), 19);
    EXPECT_EQ(status.Int("code"), row.statusCode);
    // The peer's phrase is passed to the host for refusals; for a 200 the text stays empty.
    EXPECT_EQ(status.Text("reasonText"), row.code == 200 ? "" : row.phrase);
    // A second answer finds no request.
    Feed(ResponseTo("INFO", row.code, row.phrase));
    // Still one response: the first answer must have let go of the held request.
    EXPECT_EQ(host.ResponseCount(trans), 1u);
  }
}

TEST_F(CallConnectedTest, UssdBodiesReachTheHostEachTime) {
  // Both carrying methods are covered, MESSAGE under two operators.
  struct Row {
    unsigned mno;
    const char* method;
  } rows[] = {{12, "INFO"}, {2, "MESSAGE"}, {12, "MESSAGE"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + std::to_string(row.mno));
    ResetCalls();
    Connected(row.mno);
    // The call type is set by hand. The earlier table feeds a MESSAGE into a call without it and
    // expects just the 200.
    OnScheduler([&] { S()->mCallType = static_cast<CallType>(12); });
    host.Clear();
    for (const char* text : {"*100#", "1"})
      Feed(PeerRequest(row.method, "b1", "", text, "application/vnd.3gpp.ussd+xml"));
    auto all = NotificationsOf(10004);
    // Two bodies, two notifications: nothing is merged or taken for a repeat, and each request
    // also gets its own 200.
    ASSERT_EQ(all.size(), 2u);
    for (auto& n : all) EXPECT_EQ(n.Int("status"), 17);
    EXPECT_EQ(SentWith("SIP/2.0 200").size(), 2u);
    // What the user or the network typed must not appear in the log, just like the DTMF digit.
    EXPECT_FALSE(Logged("*100#"));
  }
}

TEST_F(CallConnectedTest, OurUpdateTimedOutOrA2xxRetransmittedByDialog) {
  // Timer F is SIP's limit for an answer to a non-INVITE request. The tag decides the outcome: the
  // same 708 ends the call for "b1" and does nothing for "zz".
  struct Row {
    const char* name;
    // Built once the call is connected: the messages read its INVITE.
    std::function<std::string(CallConnectedTest*)> message;
    std::vector<std::string> sent;  // method or status of each message sent
    CALL_SESSION_STATE after;
  } rows[] = {
      {"708 to our UPDATE in the dialog",
       [](CallConnectedTest* t) { return t->ResponseTo("UPDATE", 708, "TimerF Timeout"); },
       {"BYE"}, TERMINATING},
      {"708 to an UPDATE of another dialog",
       [](CallConnectedTest* t) { return t->ResponseTo("UPDATE", 708, "TimerF Timeout", "zz"); },
       {}, CONNECTED},
      {"200 OK again: ACK again",
       [](CallConnectedTest* t) { return t->Response(200, "OK", "b1", "", kAnswerSdp); }, {"ACK"},
       CONNECTED},
      {"200 OK of another dialog: ACK and BYE in that dialog",
       [](CallConnectedTest* t) { return t->Response(200, "OK", "b2", "", kAnswerSdp); },
       {"ACK", "BYE"}, CONNECTED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    Connected(12);
    Feed(row.message(this));
    std::vector<std::string> methods;
    // Keeps the first word of each start line: "BYE sip:..." becomes "BYE". A response would show
    // up as "SIP/2.0".
    for (const std::string& line : SentStartLines()) methods.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(methods, row.sent);
    EXPECT_EQ(State(), row.after);
    // The row with two messages is recognised by its count and expects dialog "b2". A new row that
    // sends two messages in "b1" would need another way to choose the tag.
    for (const std::string& text : Sent())
      EXPECT_NE(text.find(row.sent.size() == 2 ? "tag=b2" : "tag=b1"), std::string::npos)
          << "sent in the dialog of the message";
  }
}

TEST_F(CallConnectedTest, A200ToOurUpdateTakesItsTimerValues) {
  Connected(12);
  Feed(ResponseTo("UPDATE", 200, "OK", "b1", "Session-Expires: 600;refresher=uac\n"));
  // A 200 to an UPDATE is not acknowledged, unlike one to an INVITE, so nothing may be sent.
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(State(), CONNECTED);
  OnScheduler([&] {
    EXPECT_EQ(S()->GetSessionDialog()->mSessionExpires, 600u);
    // The refresher "uac" is the sender of the UPDATE, which is us, so the flag is true and a
    // refresh timer has to be running.
    EXPECT_TRUE(S()->GetSessionDialog()->mRefresher);
    EXPECT_NE(S()->mRefreshTimerId, -1);
  });
}

TEST_F(CallConnectedTest, RefreshUpdateAnswersPerOperator) {
  // A null bye expects no BYE at all, while an empty string expects a BYE without a Reason header.
  // The statuses list is compared whole, so an unexpected extra notification fails the row as
  // well.
  struct Row {
    const char* name;
    unsigned mno;
    int code;
    const char* phrase;
    const char* bye;  // Reason of the BYE, "" for none, nullptr for no BYE
    CALL_SESSION_STATE after;
    std::vector<int> statuses;
  } rows[] = {
      {"200 connects again", 12, 200, "OK", nullptr, CONNECTED, {}},
      {"503 is reported", 12, 503, "Service Unavailable", nullptr, CONNECTED, {16}},
      {"481 changes nothing", 12, 481, "Call Does Not Exist", nullptr, REFRESHING, {}},
      {"408 changes nothing", 12, 408, "Request Timeout", nullptr, REFRESHING, {}},
      {"708, operator 3", 3, 708, "TimerF Timeout", "SIP;text=\"Session Expired\"", TERMINATING, {}},
      {"708, operator 54", 54, 708, "TimerF Timeout", "SIP;text=\"Session Expired\"", TERMINATING,
       {}},
      {"708, Korean operator", 5, 708, "TimerF Timeout",
       "SIP;cause=103;text=\"Session-Expire\";fc=9602", IDLE, {11}},
      {"708, other operators", 12, 708, "TimerF Timeout", "", TERMINATING, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    Connected(row.mno);
    // No UPDATE is really sent; the state alone makes the session treat the answer as one to its
    // refresh. For a 481 or 408 the call is expected to remain in this state.
    SetState(REFRESHING);
    Feed(ResponseTo("UPDATE", row.code, row.phrase));
    EXPECT_EQ(State(), row.after);
    std::vector<int> statuses;
    for (auto& n : NotificationsOf(10004)) statuses.push_back(n.Int("status"));
    EXPECT_EQ(statuses, row.statuses);
    if (row.code == 503) {
      EXPECT_EQ(LastStatus().Int("code"), 503);
      EXPECT_EQ(LastStatus().Text("reasonText"), "Service Unavailable");
    }
    const auto byes = SentWith("BYE ");
    ASSERT_EQ(byes.size(), row.bye ? 1u : 0u);
    if (row.bye) {
      EXPECT_EQ(HeaderOf(byes[0], "Reason"), row.bye);
    }
  }
}

TEST_F(CallConnectedTest, AnyAnswerToOurByeEndsTheCall) {
  // The row for operator 5 in the test above ends without waiting for a BYE answer; here the wait
  // itself is tested, from TERMINATING to IDLE.
  struct Row {
    const char* name;
    unsigned mno;
    int code;
    std::string endText;
    bool silent;
    int reportedCode;  // -1: no end report
    std::string reportedText;
  } rows[] = {
      {"200", 12, 200, "", false, 0, ""},
      {"481", 12, 481, "", false, 0, ""},
      {"408", 12, 408, "", false, 0, ""},
      {"708, operator 98", 98, 708, "", false, 708, "TimerF Timeout"},
      {"708 after an RTP time-out", 12, 708, "RTP Timeout", false, 0, "RTP Timeout"},
      {"leg released into a conference", 4, 200, "", true, -1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    Connected(row.mno);
    // The reason text and the silent flag are set before the BYE, as the end report depends on
    // them. The state is written by hand afterwards.
    OnScheduler([&] {
      S()->mEndReasonText = row.endText;
      S()->mEndCallSilent = row.silent;
      S()->SendBye(nullptr);
      S()->mState = TERMINATING;
    });
    host.Clear();
    // Another request or the answer to another request changes nothing.
    Feed(PeerRequest("INFO", "b1"));
    Feed(ResponseTo("UPDATE", 200, "OK"));
    EXPECT_EQ(State(), TERMINATING);
    // The phrase is deliberately meaningless: the expected "TimerF Timeout" of operator 98
    // therefore cannot come from the message. With an end text already set, as after the RTP
    // time-out, that text is reported with code 0 instead.
    Feed(ResponseTo("BYE", row.code, "Whatever"));
    EXPECT_EQ(State(), IDLE);
    auto all = NotificationsOf(10004);
    // A silent end must still reach IDLE, checked above, but tells the host nothing.
    if (row.reportedCode < 0) {
      EXPECT_TRUE(all.empty());
      continue;
    }
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].Int("status"), 11);
    EXPECT_EQ(all[0].Int("code"), row.reportedCode);
    EXPECT_EQ(all[0].Text("reasonText"), row.reportedText);
    // The text has to be emptied, or the session's next end report could carry the reason of this
    // one.
    OnScheduler([&] { EXPECT_TRUE(S()->mEndReasonText.empty()); });
  }
}

TEST_F(CallConnectedTest, AUssdInfoLeftOpenByTheEndIsClosedAsFailed) {
  Connected(80);
  unsigned int trans = 0;
  Request* request = Pooled(new CallEndData(RequestId::REQUEST_END_CALL, 7), &trans);
  // A USSD request is left waiting in mInfoReq while the call is already ending, so no answer to
  // the INFO will close it.
  OnScheduler([&] {
    S()->mCallType = static_cast<CallType>(12);
    S()->mInfoReq = request;
    S()->SendBye(nullptr);
    S()->mState = TERMINATING;
  });
  host.Clear();
  Feed(ResponseTo("BYE", 200, "OK"));
  auto answer = host.WaitResponse(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("result"), 1);
  // Reason 0 sets this apart from an INFO the peer refused, where the reason is 1; the result is 1
  // in both cases.
  EXPECT_EQ(answer->Int("reason"), 0);
  std::vector<int> statuses;
  for (auto& n : NotificationsOf(10004)) statuses.push_back(n.Int("status"));
  // The order counts: the USSD status 19 must reach the host before the end of the call, status
  // 11.
  EXPECT_EQ(statuses, (std::vector<int>{19, 11}));
  EXPECT_EQ(State(), IDLE);
}

}  // namespace
}  // namespace calltest
