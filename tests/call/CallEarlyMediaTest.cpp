// Early media of outgoing calls and RTP supervision, over the real call legs with the modem
// engine's stand-in: provisional responses with P-Early-Media and SDP, the early channel's
// direction, restarts and fall-backs to ringing, and the inactivity reports that end a call
// with each carrier's Reason.
#include <functional>
#include <string>
#include <vector>

#include "call/CallDialog.h"
#include "call/CallUacSession.h"
#include "media/AudioEventData.h"
#include "media/AudioInterfaceFactory.h"
#include "platform/engines/DromoAudioEngineClient.h"
#include "runtime/GeneralRespData.h"
#include "runtime/records/UAProfileData.h"
#include "tests/call/OutgoingCallFixture.h"
#include "tests/media/SessionTestUtil.h"

namespace calltest {
namespace {

// The address goes into both o= and c=, so another ip also moves the place where media is sent.
// The video lines come last, after the direction attribute, which therefore stays with the audio
// section.
std::string EarlySdp(const std::string& ip, const std::string& dir, int port = 40000,
                     const std::string& video = "") {
  return "v=0\no=- 1 1 IN IP4 " + ip + "\ns=-\nc=IN IP4 " + ip + "\nt=0 0\nm=audio " +
         std::to_string(port) +
         " RTP/AVP 100\na=rtpmap:100 AMR-WB/16000/1\na=fmtp:100 mode-set=0,1,2;octet-align=0\na=" +
         dir + "\n" + video;
}

class CallEarlyMediaTest : public OutgoingCallFixture {
 protected:
  void SetUp() override {
    OutgoingCallFixture::SetUp();
    Modem()->ResetScripts();
    Modem()->ClearCalls();
  }
  void TearDown() override {
    // Scripts go first, so a failure scripted by a test does not act on the engine calls made
    // while the base fixture tears down.
    Modem()->ResetScripts();
    OutgoingCallFixture::TearDown();
  }
  platform::engines::FakeEngine* Modem() { return GetDromoAudioEngineClient(); }

  // The directions the modem engine was started and modified with, in order, and the RTP
  // time-outs set on a running channel.
  std::vector<std::string> EngineSteps() {
    std::vector<std::string> out;
    // Tells time-outs set on a live channel from those set around its start. It goes on with a
    // start and off with a delete, so after a restart the count begins anew.
    bool running = false;
    for (const auto& call : Modem()->Calls()) {
      if (call.op == "KVO_StartFDSR") {
        // Argument 1 is the direction for a start or a modify and the time-out value for
        // KVO_SetRTPTimeout, which is how "start 3", "modify 2" and "rtp 2" come about.
        out.push_back("start " + std::to_string(call.Int(1)));
        running = true;
      }
      if (call.op == "KVO_SetVEStatus") out.push_back("modify " + std::to_string(call.Int(1)));
      if (call.op == "KVO_SetRTPTimeout" && running)
        out.push_back("rtp " + std::to_string(call.Int(1)));
      if (call.op == "KVO_DeleteChannel") {
        out.push_back("delete");
        running = false;
      }
    }
    return out;
  }

  // The early dialog is the session's sign that early media is on: the tests expect it after a
  // successful start and expect null after a fall-back to ringing.
  bool EarlyDialog() {
    bool has = false;
    OnScheduler([&] { has = S()->mEarlyMediaDialog != nullptr; });
    return has;
  }

  std::vector<std::string> SentByes() {
    std::vector<std::string> out;
    for (const std::string& text : Sent())
      if (text.rfind("BYE ", 0) == 0) out.push_back(text);
    return out;
  }

  // An engine report as it reaches the session: voice and text codes as event 1200, video
  // codes from the video event handling.
  void Report(int code) {
    OnScheduler([&] {
      // Codes 20 and 21 report lost video streams and 22 and 23 their return, so they call the two
      // handlers directly. The other codes travel as a posted event, the way the engine's own
      // reports arrive.
      if (code == 20 || code == 21)
        S()->OnRtpRtcpTimeout(code);
      else if (code == 22 || code == 23)
        S()->OnRtpRtcpTimeoutClear(code);
      else
        SendEventMessage(CreateEventMessage(S(), CallSession::EVENT_RTP_RTCP, nullptr, code));
    });
    // Draining here completes one report before the next is made, so the order of the codes in a
    // row is the order in which the session handles them.
    Drain();
  }

  // The answered call's window in which inactivity is ignored ends (its timer fires now).
  void PastIgnoreWindow() {
    OnScheduler([&] {
      // The pending timer is taken out before its event is sent by hand. Left in place, it would
      // deliver the same event a second time later on.
      RemoveEventMessage(S(), CallSession::EVENT_IGNORE_RTP_TIMEOUT_TIMER);
      SendEventMessage(CreateEventMessage(S(), CallSession::EVENT_IGNORE_RTP_TIMEOUT_TIMER));
    });
    Drain();
  }

  // The session's operator identifier and its P-Early-Media setting.
  void Carrier(int handle, int mno, bool usePem) {
    // Tests call this before MakeCall or Connect, so the whole call runs under the given operator.
    // The cast lets the rows name an operator by its plain number.
    OnScheduler([&] {
      ImsUserProfile* p = Profile(handle);
      p->mMno = static_cast<ImsUserProfile::MNO>(mno);
      p->mUsePemHeader = usePem;
    });
  }
};

// Each row sends a series of responses to one new call and checks four results: the statuses told
// to the host, the engine's steps, the early dialog and the code in the early-media report.
TEST_F(CallEarlyMediaTest, ProvisionalResponsesDriveTheEarlyChannel) {
  const std::string pemSendrecv = "P-Early-Media: sendrecv\n";
  const std::string pemSendonly = "P-Early-Media: sendonly\n";
  struct Step {
    int code;
    std::string tag;
    std::string extra;
    std::string sdp;
  };
  // Directions are seen from our side: 3 is sendrecv and 2 is receive. Header sendrecv with a peer
  // SDP of sendonly gives 3 narrowed to 2 when the header setting is on. With it off, or for MNO
  // 34, the header's 3 goes to the engine unchanged. A later sendonly header on the same dialog
  // modifies the running channel to 2 instead of restarting it.
  struct Row {
    const char* name;
    int mno;
    bool usePem;
    std::vector<Step> steps;
    // In these rows 15 comes with the 183, 12 reports early media and 4 reports ringing. So {15,
    // 12, 15, 12} is early media that was started twice, and {15, 4} is a 183 that ended in
    // ringing.
    std::vector<int> statuses;
    std::vector<std::string> engine;
    bool early;
    int lastCode;  // the code of the last early-media report, -1 to skip
  } rows[] = {
      {"183 with P-Early-Media and SDP",
       7,
       true,
       {{183, "b1", pemSendrecv, EarlySdp("127.0.0.1", "sendrecv")}},
       {15, 12},
       {"start 3"},
       true,
       0},
      {"peer only sends: the header is narrowed to receive",
       7,
       true,
       {{183, "b1", pemSendrecv, EarlySdp("127.0.0.1", "sendonly")}},
       {15, 12},
       {"start 2"},
       true,
       0},
      {"MNO 34 keeps the header's direction",
       34,
       true,
       {{183, "b1", pemSendrecv, EarlySdp("127.0.0.1", "sendonly")}},
       {15, 12},
       {"start 3"},
       true,
       0},
      {"without the header setting the engine gets the header's direction",
       7,
       false,
       {{183, "b1", pemSendrecv, EarlySdp("127.0.0.1", "sendonly")}},
       {15, 12},
       {"start 3"},
       true,
       0},
      {"SDP inactive under the header: ringing",
       7,
       true,
       {{183, "b1", pemSendrecv, EarlySdp("127.0.0.1", "inactive")}},
       {15, 4},
       {},
       false,
       -1},
      {"MNO 33 reports the response code",
       33,
       true,
       {{183, "b1", pemSendrecv, EarlySdp("127.0.0.1", "sendrecv")}},
       {15, 12},
       {"start 3"},
       true,
       183},
      {"the header changes direction on the same dialog",
       7,
       true,
       {{183, "b1", pemSendrecv, EarlySdp("127.0.0.1", "sendrecv")}, {183, "b1", pemSendonly, ""}},
       {15, 12, 15},
       {"start 3", "modify 2"},
       true,
       0},
      {"180 while early media plays keeps it with a short RTP time-out",
       7,
       true,
       {{183, "b1", pemSendrecv, EarlySdp("127.0.0.1", "sendrecv")}, {180, "b1", pemSendrecv, ""}},
       {15, 12},
       {"start 3", "rtp 2"},
       true,
       0},
      {"a second To tag with another address restarts early media",
       7,
       true,
       {{183, "b1", pemSendrecv, EarlySdp("127.0.0.1", "sendrecv")},
        {183, "b2", pemSendrecv, EarlySdp("127.0.0.2", "sendrecv", 40002)}},
       {15, 12, 15, 12},
       {"start 3", "delete", "start 3"},
       true,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    host.Clear();
    const int handle = Ua(7);
    Carrier(handle, row.mno, row.usePem);
    ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
    // Both records are emptied once the INVITE is out, so the lists compared below hold just what
    // the responses caused.
    Modem()->ClearCalls();
    host.Clear();
    for (const Step& step : row.steps)
      Feed(Response(step.code, step.code == 180 ? "Ringing" : "Session Progress", step.tag,
                    step.extra, step.sdp));
    EXPECT_EQ(Statuses(), row.statuses);
    EXPECT_EQ(EngineSteps(), row.engine);
    EXPECT_EQ(EarlyDialog(), row.early);
    // Whatever early media does, a provisional response does not answer the call, so the session
    // must still be waiting.
    EXPECT_EQ(State(), WAIT_UAC_SESSION);
    if (row.lastCode >= 0) {
      auto reports = NotificationsOf(10004);
      // The loop keeps the code of the last report with status 12. If there was none, code stays
      // -1 and the comparison fails, since it is made only for rows that expect 0 or more.
      int code = -1;
      for (auto& r : reports)
        if (r.Int("status") == 12) code = r.Int("code");
      EXPECT_EQ(code, row.lastCode);
    }
  }
}

TEST_F(CallEarlyMediaTest, FailedEarlyStartFallsBackToRingingAndTheAnswerStartsTheCallsMedia) {
  const int handle = Ua(7);
  ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
  // The engine refuses the start of the channel. By then the host has been told of early media, so
  // the statuses are 15, 12 and then 4, which takes it back to ringing.
  Modem()->Script("KVO_StartFDSR", {-1});
  host.Clear();
  Feed(Response(183, "Session Progress", "b1", "P-Early-Media: sendrecv\n",
                EarlySdp("127.0.0.1", "sendrecv")));
  EXPECT_EQ(Statuses(), (std::vector<int>{15, 12, 4}));
  EXPECT_FALSE(EarlyDialog());
  // The script is removed so that the answered call's start can succeed, and the record is emptied
  // so that the refused start is not taken for it.
  Modem()->ResetScripts();
  Modem()->ClearCalls();
  Feed(Response(200, "OK", "b1", "", kAnswerSdp));
  EXPECT_EQ(State(), CONNECTED);
  // The last step is compared, not the whole list, as the check concerns the channel the call ends
  // up with and not what was done before it.
  EXPECT_EQ(EngineSteps().back(), "start 3") << "the answered call's own channel";
}

// The peer's table entry and our own flags are both consulted. A 183 with either side missing is
// passed over in silence, while a 180 without QoS still has to be told to the host as ringing.
TEST_F(CallEarlyMediaTest, QosAndPreconditionsDecideWhetherEarlyMediaStarts) {
  struct Row {
    const char* name;
    int event;         // 183 or 180
    bool remoteWants;  // the peer's voice precondition is mandatory and not met
    bool localMet;
    std::vector<int> statuses;
    bool started;
  } rows[] = {
      // The first 183 reported status 15 already: a repeat is not reported again.
      {"183, the peer's QoS still missing", 183, true, true, {}, false},
      {"183, our QoS not met", 183, false, false, {}, false},
      {"183, both met", 183, false, true, {12}, true},
      {"180 without QoS rings", 180, true, true, {4}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    const int handle = Ua(7);
    ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
    // A first 183 without early media makes the leg and its dialog.
    Feed(Response(183, "Session Progress", "b1", "P-Early-Media: inactive\n",
                  EarlySdp("127.0.0.1", "sendrecv")));
    host.Clear();
    Modem()->ClearCalls();
    // The response is parsed but not fed. It is handed to ProcessEarlymedia directly, after the
    // leg has been prepared, so the normal path cannot overwrite the values set by hand.
    auto msg = ParseSip(Response(row.event, "Progress", "b1", "P-Early-Media: sendrecv\n"));
    ASSERT_TRUE(msg);
    OnScheduler([&] {
      // A failed ASSERT in here leaves the lambda, not the test, so the checks after Drain still
      // run and may fail as a consequence.
      ASSERT_FALSE(S()->mUacList.empty());
      CallUacSession* leg = S()->mUacList.front();
      CallDialog* dialog = leg->GetDialog();
      ASSERT_TRUE(dialog);
      leg->mEarlyMediaDir = 3;
      leg->mEarlyMedia = true;
      dialog->mLocalPrecondEnabled = true;
      dialog->mRemotePrecondEnabled = true;
      // Strength 0 with current direction 0 and desired 3 leaves the peer's precondition open.
      // Strength 2 means none is demanded, so the same directions no longer hold early media back.
      dialog->mPrecondTable.mVoice.mRemoteDesStrength = row.remoteWants ? 0 : 2;
      dialog->mPrecondTable.mVoice.mRemoteCurrDir = 0;
      dialog->mPrecondTable.mVoice.mRemoteDesDir = 3;
      dialog->mVoiceLocalPrecondMet = row.localMet;
      dialog->mVideoLocalPrecondMet = row.localMet;
      S()->ProcessEarlymedia(leg, msg.get());
    });
    Drain();
    EXPECT_EQ(Statuses(), row.statuses);
    EXPECT_EQ(EarlyDialog(), row.started);
    // The engine must agree with the dialog: an early dialog without a started channel, or the
    // reverse, is a failure.
    EXPECT_EQ(!Modem()->CallsOf("KVO_StartFDSR").empty(), row.started);
  }
}

// Silence on the early channel is no reason to give up a call still being set up. The session
// reports ringing and stops the network's media instead; for the Korean operator this happens only
// if mRingingReceived is set.
TEST_F(CallEarlyMediaTest, EarlyRtpTimeoutTurnsToTheLocalRingBack) {
  struct Row {
    const char* name;
    int mno;
    bool ringingReceived;
    bool ringBack;
  } rows[] = {
      {"any operator", 7, true, true},
      {"Korean operator after network media", 4, true, true},
      {"Korean operator before any network media", 4, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    const int handle = Ua(7);
    Carrier(handle, row.mno, false);
    ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
    Feed(Response(183, "Session Progress", "b1", "P-Early-Media: sendrecv\n",
                  EarlySdp("127.0.0.1", "sendrecv")));
    ASSERT_TRUE(EarlyDialog());
    host.Clear();
    Modem()->ClearCalls();
    OnScheduler([&] {
      // The flag is set just before the report in the same lambda, so no other event can change it
      // in between.
      S()->mRingingReceived = row.ringingReceived;
      S()->OnRtpRtcpTimeout(28);
    });
    Drain();
    EXPECT_EQ(State(), WAIT_UAC_SESSION) << "never ended during set-up";
    EXPECT_TRUE(SentByes().empty());
    if (row.ringBack) {
      EXPECT_EQ(Statuses(), (std::vector<int>{4}));
      // The channel is not deleted but modified to direction 0, so it stays in place while the
      // ringing is played locally.
      EXPECT_EQ(EngineSteps(), (std::vector<std::string>{"modify 0"}));
      OnScheduler([&] {
        // The legs must agree with what the host heard: ringing counts as notified, and early
        // media is off.
        for (CallUacSession* leg : S()->mUacList) {
          EXPECT_TRUE(leg->mRingingNotified);
          EXPECT_FALSE(leg->mEarlyMedia);
        }
      });
    } else {
      EXPECT_TRUE(Statuses().empty());
    }
  }
}

// A report takes one stream out of mRcvingMedia, and the call normally ends when the last one
// goes. Here 0x01 and 0x02 are audio RTP and RTCP (codes 28 and 61), 0x04 and 0x08 the same for
// video (20 and 21), and 0x20 is text (2). From 0x03, code 61 leaves 0x01 and the call goes on;
// code 28 then leaves 0 and the BYE names RTP, the stream lost last.
TEST_F(CallEarlyMediaTest, InactivityEndsTheCallWithTheCarriersReason) {
  struct Row {
    const char* name;
    int mno;
    // Recovery code 31 gives audio RTP back only after a time-out took it. From 0x03, the codes
    // 28, 31 and 61 lead to 0x02, 0x03 and 0x01, so the call stays. From 0x02, code 31 adds
    // nothing, and 61 then leaves 0 and ends the call.
    int rcving;              // the expected streams before the reports
    std::vector<int> codes;  // the engine reports, in order
    const char* reason;      // null: no BYE; "" a BYE without Reason
  } rows[] = {
      {"RTCP alone leaves audio RTP expected", 7, 0x03, {61}, nullptr},
      {"RTCP then RTP", 7, 0x03, {61, 28}, "SIP;text=\"RTP timeout\""},
      {"RTCP last", 7, 0x03, {28, 61}, "SIP;text=\"RTCP timeout\""},
      {"MNO 2", 2, 0x01, {28}, "SIP;cause=408;text=\"RTP Timeout\""},
      {"MNO 54", 54, 0x01, {28}, "SIP;text=\"RTP-RTCP Timeout\""},
      {"MNO 12", 12, 0x01, {28}, "SIP;text=\"RTP-RTCP Timeout\""},
      {"MNO 74 ends on RTP whatever else is expected",
       74,
       0x03,
       {28},
       "SIP;text=\"RTP-RTCP Timeout\""},
      {"Korean operator", 4, 0x01, {28}, "RTP;cause=102;text=\"RTP timeout\";fc=9563"},
      {"Korean operator ignores RTCP", 4, 0x02, {61}, nullptr},
      {"MNO 34 RTP", 34, 0x01, {28}, "SIP;text=\"RTP timeout\""},
      {"MNO 34 RTCP", 34, 0x02, {61}, "SIP;text=\"RTCP timeout\""},
      {"MNO 34 video inactivity still sends a BYE", 34, 0x04, {20}, ""},
      {"MNO 34 text inactivity still sends a BYE", 34, 0x20, {2}, ""},
      {"video RTP", 7, 0x04, {20}, "SIP;text=\"RTP timeout\""},
      {"video RTCP", 7, 0x08, {21}, "SIP;text=\"RTCP timeout\""},
      {"text", 7, 0x20, {2}, ""},
      {"recovered RTP before RTCP goes", 7, 0x03, {28, 31, 61}, nullptr},
      {"recovery without a time-out changes nothing",
       7,
       0x02,
       {31, 61},
       "SIP;text=\"RTCP timeout\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    const int handle = Ua(7);
    Carrier(handle, row.mno, false);
    Connect(handle);
    // While the window is open, reports are ignored, so without this step no row would see a BYE.
    PastIgnoreWindow();
    // The expected streams are set after the call is up, replacing what the answer led to. That
    // lets a voice call stand in for the video and text rows.
    OnScheduler([&] { S()->mRcvingMedia = static_cast<unsigned char>(row.rcving); });
    host.Clear();
    ForgetSent();
    for (int code : row.codes) Report(code);
    auto byes = SentByes();
    if (!row.reason) {
      EXPECT_TRUE(byes.empty());
      EXPECT_EQ(State(), CONNECTED);
      continue;
    }
    // The size is asserted because byes[0] is read next, and it also proves that several reports
    // in one row do not send a second BYE.
    ASSERT_EQ(byes.size(), 1u);
    EXPECT_EQ(HeaderOf(byes[0], "Reason"), row.reason);
    EXPECT_EQ(State(), TERMINATING);
    auto last = LastStatus();
    EXPECT_EQ(last.Int("status"), 11);
    // The text for the host is the same for each operator and medium; the operator's own wording
    // appears only in the Reason header of the BYE.
    EXPECT_EQ(last.Text("reasonText"), "RTP Timeout");
    int rcving = -1;
    OnScheduler([&] { rcving = S()->mRcvingMedia; });
    // Ending the call clears the whole mask, including a stream that was still expected: MNO 74
    // ends from 0x03 on code 28 although RTCP was not reported lost.
    EXPECT_EQ(rcving, 0);
  }
}

// No row may send a BYE, and the log line tells which rule stopped it. Most rows also leave the
// mask at 0x01. When we hold the call, though, the audio bit is taken out and the mask becomes 0,
// yet the call goes on.
TEST_F(CallEarlyMediaTest, InactivityIgnoredByStateDirectionAndSettings) {
  struct Row {
    const char* name;
    int mno;
    int code;
    std::function<void(CallSession*)> prepare;
    int rcvingAfter;  // -1: unchanged
    const char* log;
  } rows[] = {
      {"ignore timer running", 7, 28, [](CallSession* s) { s->mIgnoreRtpTimeout = true; }, -1,
       "Ignore RtpRtcpTimeout"},
      {"participant whose addition ended early", 7, 28,
       [](CallSession* s) { s->mParticipantAddToConfStatus = PREMATURE_END; }, -1,
       "PARTICIPANT_ADD_PREMATURE_END"},
      {"held by us: nothing to receive", 7, 28,
       [](CallSession* s) { s->mAudioSession.SetDirection(SDP_DIRECTION_SENDONLY); }, 0,
       "Ignore RTP Timeout in not RECV Status"},
      {"RTCP on hold with the setting", 7, 61,
       [](CallSession* s) {
         s->mAudioSession.SetDirection(SDP_DIRECTION_RECVONLY);
         s->GetUserProfile()->mMediaConfig.ignoreRtcpTimeoutOnHoldCall = true;
       },
       -1, "Ignore RTCP Timeout in not local & both hold Status"},
      {"session not active", 7, 28, [](CallSession* s) { s->mState = IDLE; }, -1,
       "Call Session is not Active"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    const int handle = Ua(7);
    Carrier(handle, row.mno, false);
    Connect(handle);
    PastIgnoreWindow();
    ForgetSent();
    // Emptied right before the report, so the expected line cannot come from connecting the call.
    platform::logring::Clear();
    CALL_SESSION_STATE before = IDLE;
    int rcving = -1;
    // Preparing, reporting, reading and restoring happen in one lambda. Split up, an event between
    // them could act on a session whose state or direction was changed only for the row.
    OnScheduler([&] {
      // The mask is set before prepare runs, so a row could still choose another one. It holds
      // audio RTP alone, the stream whose loss would otherwise end the call.
      S()->mRcvingMedia = 0x01;
      row.prepare(S());
      before = S()->GetState();
      S()->OnRtpRtcpTimeout(row.code);
      rcving = S()->mRcvingMedia;
      // Leave the session as it was so that the reset ends it normally.
      S()->mState = CONNECTED;
    });
    EXPECT_TRUE(Logged(row.log));
    EXPECT_TRUE(SentByes().empty());
    EXPECT_EQ(rcving, row.rcvingAfter < 0 ? 0x01 : row.rcvingAfter);
    (void)before;
  }
}

TEST_F(CallEarlyMediaTest, InCallRequestsOnTheModemEngine) {
  const int handle = Ua(7);
  Connect(handle);
  Modem()->ClearCalls();
  auto dtmf = Ask(new CallSendDtmf(207, 7, 5));
  ASSERT_TRUE(dtmf);
  EXPECT_EQ(dtmf->type, "GeneralRespData");
  EXPECT_EQ(dtmf->Int("result"), 0);
  EXPECT_EQ(dtmf->Int("value"), 0);
  auto sent = Modem()->CallsOf("KVO_SendDTMF");
  ASSERT_EQ(sent.size(), 1u);
  // The tone given as the request's last argument must reach the engine unchanged as its first.
  EXPECT_EQ(sent[0].Int(0), 5);

  // The engine refuses: its error code is the result.
  Modem()->Script("KVO_SendDTMF", {-1});
  Modem()->SetLastError(12);
  auto refused = Ask(new CallSendDtmf(207, 7, 6));
  Modem()->SetLastError(0);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Int("result"), 1);
  EXPECT_EQ(refused->Int("reason"), 4);
  // A refusal carries the call's handle as its value, where the accepted request above answered 0.
  EXPECT_EQ(refused->Int("value"), handle);

  // The modem engine takes the PCM request and does nothing with it.
  auto pcm = Ask(new CallUpdateLoretPcm(235, 7, 1, 1, "/data/capture.pcm"));
  ASSERT_TRUE(pcm);
  EXPECT_EQ(pcm->Int("result"), 0);

  // No text channel in a voice call.
  auto text = Ask(new CallSendText(233, 7, "hi"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Int("result"), 1);
  EXPECT_EQ(text->Int("reason"), 4);

  // After the audio stopped there is no channel to send on.
  OnScheduler([&] { S()->StopAudio(); });
  auto stopped = Ask(new CallSendDtmf(207, 7, 7));
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->Int("result"), 1);
  EXPECT_EQ(stopped->Int("value"), handle);
  // The accepted and the refused tone make two calls. The third request was turned down by the
  // session itself, without asking the engine.
  EXPECT_EQ(Modem()->CallsOf("KVO_SendDTMF").size(), 2u);
}

// Both requests are refused, each at a different point: the first because no video ring-back is
// on, the second later, in the video session, because the early dialog's SDP describes audio only.
TEST_F(CallEarlyMediaTest, VideoRingBackRequestIsAnsweredOnce) {
  const int handle = Ua(7);
  ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
  Feed(Response(183, "Session Progress", "b1", "P-Early-Media: sendrecv\n",
                EarlySdp("127.0.0.1", "sendrecv")));
  ASSERT_TRUE(EarlyDialog());
  struct Row {
    const char* name;
    int crbt;
    int result;
    const char* log;
  } rows[] = {
      {"not in video ring-back", 0, 1, "NOT in video crbt"},
      {"ring-back video whose SDP has no video", 1, 1, "VideoSession::"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform::logring::Clear();
    OnScheduler([&] { S()->mVideoEarlymediaState = row.crbt; });
    auto answer = Ask(new CallStartVideoEarlymedia(234, 1, 7));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, "GeneralRespData");
    EXPECT_EQ(answer->Int("result"), row.result);
    EXPECT_EQ(answer->Int("reason"), 1);
    EXPECT_TRUE(Logged(row.log));
    // A refused request must give back what it took from the pool, so nothing may be in use after
    // either answer.
    EXPECT_EQ(PoolInUse(), 0);
  }
}

TEST_F(CallEarlyMediaTest, VideoRingBackStartsOnceOnTheEarlyDialog) {
  const int handle = Ua(7);
  ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
  Feed(Response(183, "Session Progress", "b1", "P-Early-Media: sendrecv\n",
                EarlySdp("127.0.0.1", "sendrecv")));
  ASSERT_TRUE(EarlyDialog());
  // The early dialog as a video call's would be, with video in both bodies.
  const mediatest::Lines audio = {"m=audio 10000 RTP/AVP 100", "a=rtpmap:100 AMR-WB/16000/1",
                                  "a=sendrecv"};
  // The video lines are added to a copy of the audio section, so the same description serves as
  // our SDP and the peer's.
  mediatest::Lines withVideo = audio;
  for (const char* line : {"m=video 10002 RTP/AVP 96", "a=rtpmap:96 H264/90000", "a=sendrecv"})
    withVideo.push_back(line);
  auto local = mediatest::Sdp("127.0.0.1", withVideo);
  auto remote = mediatest::Sdp("127.0.0.1", withVideo);
  OnScheduler([&] {
    // The 183 above carried audio only. Both bodies of the early dialog are replaced before the
    // request, since the ring-back video is set up from them.
    S()->mEarlyMediaDialog->SetLocalSdp(local.get());
    S()->mEarlyMediaDialog->SetRemoteSdp(remote.get());
  });
  OnScheduler([&] {
    // State 1 lets the request through, as in the refusal test above, and the receive direction
    // fits video that comes from the network.
    S()->mVideoEarlymediaState = 1;
    S()->mVideoEarlymediaDir = SDP_DIRECTION_RECVONLY;
  });
  auto started = Ask(new CallStartVideoEarlymedia(234, 1, 7));
  ASSERT_TRUE(started);
  EXPECT_EQ(started->Int("result"), 0);
  // -1 is the direction read from a video session without a running channel, as the last part of
  // the test shows after the stop.
  int videoDir = -1;
  int rcving = 0;
  OnScheduler([&] {
    videoDir = S()->mVideoSession.GetDirection();
    rcving = S()->mRcvingMedia;
  });
  EXPECT_NE(videoDir, -1);
  EXPECT_EQ(rcving & 0x04, 0x04) << "ring-back video is received";
  platform::logring::Clear();
  // The ring-back is running now, so the same request must be refused and must not start a second
  // channel.
  auto again = Ask(new CallStartVideoEarlymedia(234, 1, 7));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Int("result"), 1);
  EXPECT_TRUE(Logged("Already during video crbt"));
  // A later response that rejects video stops the ring-back video.
  Feed(Response(183, "Session Progress", "b1", "P-Early-Media: sendrecv\n",
                EarlySdp("127.0.0.1", "sendrecv", 40000,
                         "m=video 0 RTP/AVP 96\na=rtpmap:96 H264/90000\n")));
  OnScheduler([&] {
    videoDir = S()->mVideoSession.GetDirection();
    // The variable is used again for another value: here it takes the ring-back state, which must
    // be back at 0, and not the mask of expected streams.
    rcving = S()->mVideoEarlymediaState;
  });
  EXPECT_EQ(videoDir, -1);
  EXPECT_EQ(rcving, 0);
  OnScheduler([&] { S()->StopVideo(); });
}

// The host moves the voice engine while early media plays: the early channel comes back on
// the new engine with the direction it had, still on the early dialog.
TEST_F(CallEarlyMediaTest, EngineSwitchRestartsTheEarlyChannel) {
  const int handle = Ua(7);
  // The header setting is on, so sendrecv in the header is narrowed by the peer's sendonly to
  // receive. The restart has to keep this narrowed direction; going back to the header alone would
  // give sendrecv.
  Carrier(handle, 7, true);
  ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
  Feed(Response(183, "Session Progress", "b1", "P-Early-Media: sendrecv\n",
                EarlySdp("127.0.0.1", "sendonly")));
  ASSERT_TRUE(EarlyDialog());
  host.Clear();
  bool onKvo = false;
  bool raw = false;
  int direction = -1;
  OnScheduler([&] {
    // The profile has to allow the other engine before the update is handled. The softphone
    // setting is switched off again in the same lambda, once the change has been made.
    Profile(handle)->mIsSoftphoneEnabled = true;
    Profile(handle)->mVoiceEngineMode = 1;
    AudioInterfaceData data(1400, handle, "DROMO");
    S()->DoUpdateAudioInterface(&data);
    Profile(handle)->mIsSoftphoneEnabled = false;
    // The interface is compared by pointer with the one the factory returns for the name, so the
    // session must really use that engine and not just carry its name.
    onKvo = S()->mAudioSession.GetInterface() == AudioInterfaceFactory::GetAudioInterface("KVO");
    raw = S()->mAudioSession.IsEarlyMedia();
    direction = S()->mAudioSession.GetChannelDirection();
  });
  EXPECT_TRUE(onKvo);
  EXPECT_TRUE(raw);
  EXPECT_EQ(direction, SDP_DIRECTION_RECVONLY);
  EXPECT_TRUE(EarlyDialog());
  // The switch stays between session and engine: the host gets no new status, and the call is
  // still being set up.
  EXPECT_TRUE(Statuses().empty());
  EXPECT_EQ(State(), WAIT_UAC_SESSION);
}

// Carrier rules of the early phase, on a message the leg has handled: the Korean filter and
// MNO 11's ringing rule once the leg has reported ringing.
TEST_F(CallEarlyMediaTest, CarrierRulesOfTheEarlyPhase) {
  struct Row {
    const char* name;
    int mno;
    const char* message;  // "180", "183" or "UPDATE 200"
    std::vector<int> statuses;
    bool earlyAfter;
    const char* log;
  } rows[] = {
      {"Korean operator, 200 to an UPDATE", 4, "UPDATE 200", {}, true,
       "Do not ProcessEarlyMedia for KOR operator."},
      {"MNO 11, 200 to an UPDATE after ringing", 11, "UPDATE 200", {}, true,
       "return EVT_UPDATE_200"},
      {"MNO 11, 180 after ringing stops early media", 11, "180", {4}, false, "stop early media"},
      {"other operator, 180 keeps early media", 7, "180", {}, true,
       "during earlymedia playing receive 180 Ringing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    const int handle = Ua(7);
    Carrier(handle, row.mno, false);
    ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
    Feed(Response(183, "Session Progress", "b1", "P-Early-Media: sendrecv\n",
                  EarlySdp("127.0.0.1", "sendrecv")));
    ASSERT_TRUE(EarlyDialog());
    std::string text = Response(std::string(row.message) == "180" ? 180 : 200,
                                std::string(row.message) == "180" ? "Ringing" : "OK", "b1",
                                "P-Early-Media: sendrecv\n");
    // The helper builds responses to the INVITE. The method in CSeq is what ties a response to its
    // request, so it is changed here; otherwise the 200 would count as the answer to the call.
    if (std::string(row.message) == "UPDATE 200") {
      // The line may end in CRLF or in a bare LF, so both are tried. Including the line end finds
      // the method at the end of a header and not the word elsewhere.
      const size_t at = text.find(" INVITE\r\n") != std::string::npos ? text.find(" INVITE\r\n")
                                                                         : text.find(" INVITE\n");
      ASSERT_NE(at, std::string::npos);
      // Seven characters cover the space and the method. Both names are equally long, so the line
      // end behind them stays as it was.
      text.replace(at, 7, " UPDATE");
    }
    auto msg = ParseSip(text);
    ASSERT_TRUE(msg);
    host.Clear();
    platform::logring::Clear();
    OnScheduler([&] {
      CallUacSession* leg = S()->mUacList.front();
      // Ringing counts as already reported, which is what MNO 11's rule looks at. Its 180 then
      // stops early media and reports status 4, while the same 180 from MNO 7 leaves the early
      // dialog playing and tells the host nothing.
      leg->mRingingNotified = true;
      // The call goes straight to the early-media step with the leg made by the 183, so the result
      // does not depend on how the leg itself would handle the message.
      S()->ProcessEarlymedia(leg, msg.get());
    });
    Drain();
    EXPECT_EQ(Statuses(), row.statuses);
    EXPECT_EQ(EarlyDialog(), row.earlyAfter);
    EXPECT_TRUE(Logged(row.log));
  }
}

}  // namespace
}  // namespace calltest
