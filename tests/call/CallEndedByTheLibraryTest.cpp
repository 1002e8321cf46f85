// Calls the library ends because they cannot go on, from what a hostile or odd peer sends:
// the BYE goes out once, the session leaves the connected states for good and the host hears
// of the end once, when the BYE is answered.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "call/CallDialog.h"
#include "call/CallUacSession.h"
#include "call/CallUasSession.h"
#include "media/AudioEventData.h"
#include "platform/engines/DromoAudioEngineClient.h"
#include "tests/call/BothWaysCallFixture.h"

namespace calltest {
namespace {

// An incoming call's audio as a peer wrote it: a rejected (port 0) secure stream.
const char* const kRejectedSecureAudio =
    "v=0\no=caller 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
    "m=audio 0 RTP/SAVP 97\na=rtpmap:97 AMR-WB/16000\n"
    "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\n"
    "a=sendrecv\n";
// The same stream later, rejected again but without its crypto.
const char* const kRejectedPlainAudio =
    "v=0\no=caller 1 2 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
    "m=audio 0 RTP/AVP 97\na=rtpmap:97 AMR-WB/16000\na=sendrecv\n";

class CallEndedByTheLibraryTest : public BothWaysCallFixture {
 protected:
  void TearDown() override {
    GetDromoAudioEngineClient()->ResetScripts();
    BothWaysCallFixture::TearDown();
  }

  // The call ended by its one BYE: not reported before the BYE's answer, once after it.
  void ExpectEndedByOneBye() {
    const auto byes = SentWith("BYE ");
    ASSERT_EQ(byes.size(), 1u);
    EXPECT_EQ(State(), TERMINATING);
    EXPECT_TRUE(Ends().empty());
    Feed(AnswerTo(byes[0], 200));
    EXPECT_EQ(State(), IDLE);
    EXPECT_EQ(Ends().size(), 1u);
    EXPECT_EQ(SentWith("BYE ").size(), 1u);
  }
};

// The audio channel cannot start again on what the peer agreed last (a rejected stream whose
// crypto went away): the call ends, whichever side's re-INVITE brought the change.
TEST_F(CallEndedByTheLibraryTest, AudioThatCannotRestartEndsTheCallOnce) {
  for (bool ours : {true, false}) {
    SCOPED_TRACE(ours ? "our resume answered" : "the peer's re-INVITE");
    Answered(kRejectedSecureAudio);
    if (ours) {
      OnScheduler([&] { S()->GetSessionDialog()->mLocalHold = true; });
      const unsigned int trans = SendRequest(new CallResume(204, 7));
      const auto invites = SentWith("INVITE ");
      ASSERT_EQ(invites.size(), 1u);
      ASSERT_EQ(State(), WAIT_UAC_MODIFY);
      Feed(AnswerTo(invites[0], 200, kRejectedPlainAudio));
      EXPECT_TRUE(AnswerOf(trans)) << "the resume is answered";
    } else {
      Feed(Caller("INVITE", 2, kRejectedPlainAudio));
      ASSERT_EQ(SentWith("SIP/2.0 200").size(), 1u);
      Feed(Caller("ACK", 2));
    }
    ExpectEndedByOneBye();
  }
}

// The voice channel cannot be made again when the call moves to it: the answer that ends
// early media, the host's move of a TTY call to another engine.
TEST_F(CallEndedByTheLibraryTest, ChannelThatCannotBeMadeAgainEndsTheCallOnce) {
  const std::string early =
      "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
      "m=audio 40000 RTP/AVP 100\na=rtpmap:100 AMR-WB/16000/1\n"
      "a=fmtp:100 mode-set=0,1,2;octet-align=0\na=sendrecv\n";
  // The answer moves to another codec of our offer.
  const std::string answer =
      "v=0\no=- 1 2 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
      "m=audio 40000 RTP/AVP 98\na=rtpmap:98 AMR/8000/1\na=sendrecv\n";
  for (bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "the answer after early media" : "a TTY call moved to an engine");
    ResetCalls();
    const int handle = Ua(7);
    ASSERT_GT(handle, 0);
    if (answered) {
      ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
      Feed(Response(183, "Session Progress", "b1", "P-Early-Media: sendrecv\n", early));
      OnScheduler([&] { ASSERT_NE(S()->mEarlyMediaDialog, nullptr); });
      host.Clear();
      ForgetSent();
      GetDromoAudioEngineClient()->Script("KVO_CreateChannel", {-1, -1});
      Feed(Response(200, "OK", "b1", "", answer));
      EXPECT_EQ(Statuses(), std::vector<int>{}) << "not reported connected";
    } else {
      Connect(handle);
      host.Clear();
      ForgetSent();
      OnScheduler([&] {
        S()->mCallType = static_cast<CallType>(9);
        Profile(handle)->mVoiceEngineMode = 1;
        GetDromoAudioEngineClient()->Script("KVO_CreateChannel", {-1, -1});
        for (const char* mode : {"STOP", "DROMO"}) {
          AudioInterfaceData data(1400, handle, mode);
          S()->DoUpdateAudioInterface(&data);
        }
      });
      Drain();
    }
    GetDromoAudioEngineClient()->ResetScripts();
    ExpectEndedByOneBye();
  }
}

// A 2xx to our re-INVITE whose SDP does not parse: the answer in force stays and the call goes
// on; a call that has none (its dialog never got the peer's answer) has no media left, so the
// leg's BYE ends it and the host hears so once. Either way the re-INVITE leaves no wait behind.
TEST_F(CallEndedByTheLibraryTest, ReInviteAnsweredWithoutAReadableAnswer) {
  const std::string unreadable =
      "v=0\no=\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 40000 RTP/AVP 100\n"
      "a=rtpmap:100 AMR-WB/16000/1\na=sendonly\n";
  for (bool answerInForce : {true, false}) {
    SCOPED_TRACE(answerInForce ? "an answer in force" : "no answer in force");
    ResetCalls();
    Connect(Ua(12));
    if (!answerInForce) OnScheduler([&] { S()->GetSessionDialog()->SetRemoteSdp(nullptr); });
    host.Clear();
    ForgetSent();
    const unsigned int trans = SendRequest(new CallHold(203, 7));
    const auto invites = SentWith("INVITE ");
    ASSERT_EQ(invites.size(), 1u);
    ASSERT_EQ(State(), WAIT_UAC_MODIFY);
    Feed(AnswerTo(invites[0], 200, unreadable));
    EXPECT_EQ(SentWith("ACK ").size(), 1u);
    const auto answer = AnswerOf(trans);
    ASSERT_TRUE(answer) << "the hold is answered";
    if (answerInForce) {
      EXPECT_EQ(answer->Int("result"), 0);
      EXPECT_EQ(State(), CONNECTED);
      EXPECT_TRUE(SentWith("BYE ").empty());
      EXPECT_TRUE(Ends().empty());
      OnScheduler([&] {
        ASSERT_NE(S()->GetSessionDialog(), nullptr);
        EXPECT_NE(S()->GetSessionDialog()->GetRemoteSdp(), nullptr);
        EXPECT_TRUE(S()->mUacList.empty());
      });
    } else {
      EXPECT_EQ(answer->Int("result"), 1);
      EXPECT_EQ(SentWith("BYE ").size(), 1u);
      EXPECT_EQ(State(), IDLE);
      ASSERT_EQ(Ends().size(), 1u);
      EXPECT_EQ(Ends()[0].Int("code"), 0);
    }
  }
}

// The far end of a ringing call that is being merged into a conference hangs up: with no
// conference adding it the BYE ends the call at once; with one, the conference's look at the
// premature end ends it (with "Session aborted") once it has taken the call out of its table.
TEST_F(CallEndedByTheLibraryTest, ByeOfACallBeingMergedEndsIt) {
  for (bool conference : {false, true}) {
    SCOPED_TRACE(conference ? "a conference adds it" : "no conference adds it");
    int handle = 0;
    ASSERT_NO_FATAL_FAILURE(Dial(12, handle));
    Feed(Response(180, "Ringing", "b1"));
    ASSERT_EQ(State(), WAIT_UAC_SESSION);
    OnScheduler([&] {
      S()->SetConfParticipantAddStatus(INITIATED);
      if (!conference) return;
      CallSession* conf = Session(CallSession::kConfSessionId);
      conf->SetProfileHandle(handle);
      conf->mState = CONNECTED;
      ConfParticipant inviting;
      inviting.mId = 0;
      inviting.mUri = "sip:callee@ims.example.net";
      inviting.mStatus = PARTICIPANT_INVITING;
      inviting.mSessionId = 7;
      conf->mConfParticipants[0] = inviting;
    });
    host.Clear();
    ForgetSent();
    Feed(PeerRequest("BYE", "b1"));
    EXPECT_EQ(SentWith("SIP/2.0 200").size(), 1u);
    if (conference) {
      EXPECT_EQ(State(), WAIT_UAC_SESSION) << "the conference decides first";
      EXPECT_TRUE(Ends().empty());
      // Its look at the premature end is due now.
      OnScheduler([&] {
        CallSession* conf = Session(CallSession::kConfSessionId);
        RemoveEventMessage(conf, CallSession::EVENT_PARTICIPANT_ADDING);
        SendEventMessage(CreateEventMessageUptr(conf, CallSession::EVENT_PARTICIPANT_ADDING,
                                                std::make_unique<PrimitiveData<int>>(7),
                                                PREMATURE_END));
      });
      Drain();
      OnScheduler([&] {
        EXPECT_TRUE(Session(CallSession::kConfSessionId)->mConfParticipants.empty());
      });
    }
    EXPECT_EQ(State(), IDLE);
    std::vector<HostRecord> ends;
    for (auto& end : Ends())
      if (end.Int("session") == 7) ends.push_back(end);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].Int("code"), conference ? 1101 : 0);
  }
}

// Our CANCEL and the INVITE it cancels both go unanswered: 64*T1 after the CANCEL the call
// ends (RFC 3261 9.1) and the host hears it once, with a failure code, whoever sent it.
TEST_F(CallEndedByTheLibraryTest, CancelledInviteWithoutAFinalResponseEnds) {
  enum Canceller { HOST, LEG, CARRIER };
  struct Row {
    const char* name;
    unsigned mno;
    Canceller by;
    CALL_SESSION_STATE waiting;
    std::vector<int> codes;  // of the call's end reports
  } rows[] = {
      {"the host ends the ringing call", 12, HOST, WAIT_CANCEL, {710}},
      {"the leg cancels when its PRACK timed out", 12, LEG, WAIT_UAC_SESSION, {710}},
      {"the carrier's bearer wait runs out before any answer", 2, CARRIER, WAIT_CANCEL, {503}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    const int handle = Ua(row.mno);
    ASSERT_GT(handle, 0);
    // A short T1, so that the 64*T1 guard is due soon.
    OnScheduler([&] { Profile(handle)->mTimer1 = 20; });
    host.Clear();
    ForgetSent();
    ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
    unsigned int trans = 0;
    switch (row.by) {
      case HOST:
        Feed(Response(180, "Ringing", "b1"));
        trans = SendRequest(new CallEndData(202, 7, nullptr));
        break;
      case LEG: {
        Feed(Response(183, "Session Progress", "b1", "Require: 100rel\nRSeq: 1\n", kAnswerSdp));
        const auto pracks = SentWith("PRACK ");
        ASSERT_EQ(pracks.size(), 1u);
        Feed(AnswerTo(pracks[0], 708));
        break;
      }
      case CARRIER:
        OnScheduler([&] { S()->HandleDbrTimer(static_cast<CallType>(1)); });
        Drain();
        break;
    }
    EXPECT_EQ(SentWith("CANCEL ").size(), 1u);
    EXPECT_EQ(State(), row.waiting);
    const bool ended =
        zeltest::WaitUntil([&] { return State() == IDLE; }, std::chrono::seconds(30));
    EXPECT_TRUE(ended) << "still waiting for the cancelled INVITE";
    if (!ended) continue;
    Drain();
    std::vector<int> codes;
    for (auto& end : Ends()) codes.push_back(end.Int("code"));
    EXPECT_EQ(codes, row.codes);
    if (row.by == HOST) {
      EXPECT_TRUE(AnswerOf(trans));
    }
    OnScheduler([&] { EXPECT_TRUE(S()->mUacList.empty()); });
  }
}

// What a call being set up does not take still gets its final response, in the early dialog of
// either direction; the call goes on.
TEST_F(CallEndedByTheLibraryTest, RequestsInAnEarlyDialogAreAnswered) {
  struct Row {
    const char* name;
    bool incoming;
    std::string method;
    std::string answer;
  } rows[] = {
      {"REFER, incoming call waiting for its bearer", true, "REFER", "403"},
      {"INFO, incoming call waiting for its bearer", true, "INFO", "403"},
      {"OPTIONS, incoming call waiting for its bearer", true, "OPTIONS", "200"},
      {"REFER, ringing outgoing call", false, "REFER", "403"},
      {"MESSAGE, ringing outgoing call", false, "MESSAGE", "403"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    const int handle = row.incoming ? IncomingUa(12) : Ua(12);
    ASSERT_GT(handle, 0);
    CALL_SESSION_STATE waiting = WAIT_UAC_SESSION;
    if (row.incoming) {
      Incoming(kAnswerSdp);
      auto progress = Ask(new CallSessionId(218, 7));
      ASSERT_TRUE(progress && progress->Int("result") == 0);
      OnScheduler([&] { ASSERT_EQ(S()->mUas->GetState(), UAS_WAIT_QOS); });
      waiting = WAIT_UAS_SESSION;
    } else {
      ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
      Feed(Response(180, "Ringing", "b1"));
    }
    ForgetSent();
    host.Clear();
    const std::string extra = row.method == "REFER" ? "Refer-To: <sip:other@ims.example.net>\n" : "";
    Feed(row.incoming ? Caller(row.method, 2) : PeerRequest(row.method, "b1", extra));
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("SIP/2.0 " + row.answer, 0), 0u) << sent[0];
    EXPECT_EQ(HeaderOf(sent[0], "CSeq").find(row.method), 2u) << sent[0];
    EXPECT_EQ(State(), waiting);
    EXPECT_TRUE(Ends().empty());
  }
}

// A CSeq of 2^31 or more is no CSeq of a dialog: refused 400 and not kept, so the peer's
// later requests, its BYE among them, are taken as before.
TEST_F(CallEndedByTheLibraryTest, CSeqBeyondTheLimitIsRefusedAndNotKept) {
  for (const char* cseq : {"4294967295", "2147483648"}) {
    SCOPED_TRACE(cseq);
    ResetCalls();
    Connect(Ua(12));
    host.Clear();
    ForgetSent();
    Feed(std::regex_replace(PeerRequest("INFO", "b1"), std::regex("CSeq: 9 "),
                            std::string("CSeq: ") + cseq + " "));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("SIP/2.0 400", 0), 0u) << sent[0];
    OnScheduler([&] { EXPECT_LT(S()->GetSessionDialog()->GetRemoteCSeq(), 1000u); });
    ForgetSent();
    Feed(std::regex_replace(PeerRequest("BYE", "b1"), std::regex("CSeq: 9 "), "CSeq: 10 "));
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("SIP/2.0 200", 0), 0u) << sent[0];
    EXPECT_EQ(State(), IDLE);
    EXPECT_EQ(Ends().size(), 1u);
  }
}

// The answer a leg takes can end the call it belongs to: an SDP answer the carrier cancels
// for, or the media that cannot start at the ACK for carriers that start them there. What
// the leg made of the message is then not acted on: the call is not connected, its dialog is
// ended once and the host hears the end once.
TEST_F(CallEndedByTheLibraryTest, AnswerThatEndsTheCallIsNotConnected) {
  const std::string unusable =
      "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
      "m=audio 40000 RTP/AVP 99\na=rtpmap:99 FOO/8000\na=sendrecv\n";
  struct Row {
    const char* name;
    unsigned mno;
    bool incoming;
    std::vector<int> codes;  // of the end reports
  } rows[] = {
      {"carrier 2 cancels for the 200's unusable answer", 2, false, {503}},
      {"carrier 9 cannot start the media at the ACK", 9, true, {0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.incoming) {
      // Answered by a carrier that starts the media with the 200; the one that starts them
      // at the ACK takes over before the ACK comes, with no channel running.
      Answered(kAnswerSdp, 12, false);
      OnScheduler([&] {
        Profile(S()->GetHandle())->mMno = static_cast<ImsUserProfile::MNO>(row.mno);
        S()->StopAudio();
        ASSERT_EQ(S()->mUas->GetState(), UAS_WAIT_ACK);
      });
      host.Clear();
      ForgetSent();
      GetDromoAudioEngineClient()->Script("KVO_CreateChannel", {-1, -1});
      Feed(Caller("ACK", 1));
      GetDromoAudioEngineClient()->ResetScripts();
    } else {
      int handle = 0;
      ASSERT_NO_FATAL_FAILURE(Dial(row.mno, handle));
      host.Clear();
      ForgetSent();
      Feed(Response(200, "OK", "b1", "", unusable));
      EXPECT_EQ(SentWith("ACK ").size(), 1u);
    }
    const std::vector<int> statuses = Statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 8), 0) << "not connected";
    const auto byes = SentWith("BYE ");
    ASSERT_EQ(byes.size(), 1u);
    if (State() == TERMINATING) Feed(AnswerTo(byes[0], 200));
    EXPECT_EQ(State(), IDLE);
    std::vector<int> codes;
    for (auto& end : Ends()) codes.push_back(end.Int("code"));
    EXPECT_EQ(codes, row.codes);
  }
}

// A call whose BYE cannot be built (the peer's 2xx named no Contact to send it to) has no
// answer to wait for: ending it, the library reports the end once and goes idle instead of
// waiting in TERMINATING for good.
TEST_F(CallEndedByTheLibraryTest, CallWhoseByeCannotBeSentEndsAtOnce) {
  for (bool hostEnds : {false, true}) {
    SCOPED_TRACE(hostEnds ? "the host ends it" : "the peer stopped refreshing it");
    int handle = 0;
    ASSERT_NO_FATAL_FAILURE(Dial(12, handle));
    std::string ok = Response(200, "OK", "b1", "", kAnswerSdp);
    ok = std::regex_replace(ok, std::regex("Contact: [^\r\n]*\r?\n"), "");
    Feed(ok);
    ASSERT_EQ(State(), CONNECTED);
    host.Clear();
    ForgetSent();
    unsigned int trans = 0;
    if (hostEnds) {
      trans = SendRequest(new CallEndData(202, 7, nullptr));
    } else {
      OnScheduler([&] { S()->HandleRefreshTimer(false); });
      Drain();
    }
    EXPECT_TRUE(SentWith("BYE ").empty());
    EXPECT_EQ(State(), IDLE);
    EXPECT_EQ(Ends().size(), 1u);
    if (hostEnds) {
      EXPECT_EQ(AnswerOf(trans) ? AnswerOf(trans)->Int("result") : -1, 0);
    }
  }
}

}  // namespace
}  // namespace calltest
