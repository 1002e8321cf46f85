// The incoming leg's transitions, row by row: the new INVITE by access and offer, the peer's
// re-INVITE by decision rule and carrier with what the session makes of the outcome, the
// PRACK of our reliable provisional responses by carrier (the delayed 180 included), the
// bearer and UPDATE waits with their expiries, the activation of an inactive call and the
// soft-phone failure responses. Every request of a row gets exactly one final response, and
// every message sent is parsed back and linted with tshark.
#include <functional>
#include <regex>

#include "call/CallDialog.h"
#include "call/CallUasSession.h"
#include "media/AudioEventData.h"
#include "resip/stack/SdpContents.h"
#include "tests/call/UasLegFixture.h"
#include "tests/support/Wait.h"

namespace calltest {
namespace {

// An SDP body of the caller: audio with its direction, then the optional video and text
// media lines as given.
std::string Body(const std::string& audioDir, const std::string& extra = "",
                 const std::string& version = "1") {
  return "v=0\no=caller 1 " + version +
         " IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
         "m=audio 40000 RTP/AVP 97\na=rtpmap:97 AMR-WB/16000\na=" +
         audioDir + "\n" + extra;
}

std::string Video(const std::string& dir, int port = 40010) {
  return "m=video " + std::to_string(port) +
         " RTP/AVP 104\na=rtpmap:104 H264/90000\n"
         "a=fmtp:104 profile-level-id=42C00C;packetization-mode=1\na=" +
         dir + "\n";
}

const char* const kText = "m=text 40020 RTP/AVP 98\na=rtpmap:98 t140/1000\na=sendrecv\n";

const std::string kBadOffer =
    "v=0\no=caller 1 9 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
    "m=audio 40000 RTP/AVP 99\na=rtpmap:99 FOO/8000\na=sendrecv\n";

// An offer the library cannot read: one that does not parse, and one longer than any it reads.
const std::string kUnreadableOffer = "v=0\no=caller 1 9 IN IP4 127.0.0.1\nm=audio x\n";
const std::string kOversizedOffer =
    Body("sendrecv", "a=x-pad:" + std::string(resip::SdpContents::MaxBytes, 'x') + "\n");

// The video of a sent body: "" none, "0" refused, else its direction.
std::string VideoOf(const std::string& wire) {
  const size_t at = wire.find("\r\nm=video ");
  if (at == std::string::npos) return "";
  if (wire.compare(at + 10, 2, "0 ") == 0) return "0";
  const size_t end = wire.find("\r\nm=", at + 2);
  const std::string section = wire.substr(at, end == std::string::npos ? std::string::npos
                                                                       : end - at);
  for (const char* dir : {"sendrecv", "sendonly", "recvonly", "inactive"})
    if (section.find(std::string("a=") + dir) != std::string::npos) return dir;
  return "sendrecv";
}

// "code METHOD" for a response, the method for a request.
std::string Line(const std::string& wire) {
  const std::string start = StartLine(wire);
  if (start.rfind("SIP/2.0 ", 0) != 0) return start.substr(0, start.find(' '));
  const std::string cseq = HeaderOf(wire, "CSeq");
  return start.substr(8, 3) + " " + cseq.substr(cseq.find(' ') + 1);
}

class CallUasTransitionsTest : public UasLegFixture {
 protected:
  // The caller's request in the leg's dialog (a CANCEL carries no To tag).
  void Feed(const std::string& method, int cseq, const std::string& headers,
            const std::string& body = "") {
    OnScheduler([&] {
      const std::string tag =
          method == "CANCEL" ? "" : std::string(L().GetDialog()->GetLocalTag().c_str());
      auto request = ParseSip(Request(method, cseq, headers, !body.empty(), tag, body));
      ASSERT_TRUE(request);
      L().OnSip(request.get());
    });
    Drain();
  }

  // The same through the session, as the stack hands it over.
  void FeedSession(const std::string& method, int cseq, const std::string& headers,
                   const std::string& body, const std::string& tag) {
    OnScheduler([&] {
      auto request = ParseSip(Request(method, cseq, headers, !body.empty(), tag, body));
      ASSERT_TRUE(request);
      S()->OnSip(std::move(request));
    });
    Drain();
  }

  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (const std::string& wire : Checked()) out.push_back(Line(wire));
    return out;
  }

  std::vector<std::string> WireOf(const std::string& line) {
    std::vector<std::string> out;
    for (const std::string& wire : Checked())
      if (Line(wire) == line) out.push_back(wire);
    return out;
  }

  CALL_UAS_STATE LegState() {
    CALL_UAS_STATE state = UAS_IDLE;
    OnScheduler([&] { state = S()->mUas ? L().mState : UAS_IDLE; });
    return state;
  }

  std::vector<HostRecord> Status(int status) {
    std::vector<HostRecord> out;
    for (auto& n : NotificationsOf(10004))
      if (n.Int("status") == status) out.push_back(n);
    return out;
  }

  // A connected call of the session whose answer was `local`, the caller's offer `remote`;
  // the local tag of its dialog.
  std::string Connect(const std::string& remote, const std::string& local, int callType) {
    Leg(Request("INVITE", 1, "", true, "", remote));
    auto carrier = ParseSip("PRACK sip:a@b SIP/2.0\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK-c\n"
                            "From: <sip:a@b>;tag=1\nTo: <sip:c@d>\nCall-ID: c\nCSeq: 1 PRACK\n"
                            "Content-Type: application/sdp\nContent-Length: " +
                            std::to_string(Crlf(local).size()) + "\n\n" + local);
    std::string tag;
    OnScheduler([&] {
      ASSERT_TRUE(carrier);
      CallDialog* d = L().GetDialog();
      d->SetLocalSdp(S()->GetSdpContents(carrier.get()));
      S()->UpdateSessionDialog(d, false);
      S()->ClearUas();
      S()->mCallType = static_cast<CallType>(callType);
      S()->mState = CONNECTED;
      tag = S()->GetSessionDialog()->GetLocalTag().c_str();
    });
    host.Clear();
    platform::logring::Clear();
    ForgetSent();
    return tag;
  }
};

// A new INVITE by access network, offer and carrier: refused with 488 (and the carrier's
// reason), or taken to the wait for the host's progress.
TEST_F(CallUasTransitionsTest, NewInviteByAccessOfferAndCarrier) {
  struct Row {
    const char* name;
    unsigned mno;
    std::string pani;
    std::string offer;  // "" none
    bool noOfferAllowed;
    std::string sent;   // "" none, else the full status line
    CALL_UAS_STATE after;
    bool inactive;
  };
  const std::string good = Body("sendrecv");
  const Row rows[] = {
      {"Orange on 3G is refused before its offer is read", 37,
       "3GPP-UTRAN-FDD; utran-cell-id-3gpp=1", kBadOffer, false,
       "SIP/2.0 488 Not Acceptable Here", UAS_FAILED, false},
      {"Orange on WLAN", 92, "x; IEEE-802.11; i-wlan-node-id=ffffffffffff", good, false, "",
       UAS_WAIT_PROGRESS, false},
      {"Orange on LTE", 112, "3GPP-E-UTRAN-FDD; utran-cell-id-3gpp=2", good, false, "",
       UAS_WAIT_PROGRESS, false},
      {"Orange without access information", 93, "", good, false,
       "SIP/2.0 488 Not Acceptable Here", UAS_FAILED, false},
      {"operator 1 on 3G takes the call", 1, "3GPP-UTRAN-FDD", good, false, "",
       UAS_WAIT_PROGRESS, false},
      {"operator 3: no codec we take", 3, "", kBadOffer, false, "SIP/2.0 488 Codec Not Supported",
       UAS_FAILED, false},
      {"operator 1: no codec we take", 1, "", kBadOffer, false, "SIP/2.0 488 Not Acceptable Here",
       UAS_FAILED, false},
      {"inactive audio is answered as usual", 12, "", Body("inactive"), false, "",
       UAS_WAIT_PROGRESS, true},
      {"offerless INVITE", 12, "", "", true, "", UAS_WAIT_PROGRESS, false},
      {"offerless INVITE the leg was not made for", 12, "", "", false,
       "SIP/2.0 488 Not Acceptable Here", UAS_FAILED, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    ForgetSent();
    ASSERT_GT(Ua(row.mno, [&](ImsUserProfile& p) {
      p.mSupportPrecondition = false;
      p.mCurPani = row.pani;
    }), 0);
    OnScheduler([&] {
      S()->SetProfileHandle(mHandle);
      S()->mState = WAIT_UAS_SESSION;
      S()->mInviteMsg = ParseSip(Request("INVITE", 1, "", !row.offer.empty(), "", row.offer));
      ASSERT_TRUE(S()->mInviteMsg);
      S()->CreateUas();
      L().mNoOfferInInvite = row.noOfferAllowed;
      // A request other than the INVITE is not taken here.
      auto prack = ParseSip(Request("PRACK", 1, "RAck: 1 1 INVITE\n", false));
      L().OnSip(prack.get());
      EXPECT_EQ(L().GetState(), UAS_IDLE) << row.name;
      L().OnSip(S()->mInviteMsg.get());
      EXPECT_EQ(L().GetState(), row.after) << row.name;
      EXPECT_EQ(L().mInactiveOffer, row.inactive) << row.name;
    });
    Drain();
    std::vector<std::string> starts;
    for (const std::string& wire : Checked()) starts.push_back(StartLine(wire));
    EXPECT_EQ(starts, row.sent.empty() ? std::vector<std::string>{}
                                       : std::vector<std::string>{row.sent});
  }
}

// A new INVITE whose offer cannot be read is refused with 488, not taken as one without an
// offer (which would answer the caller's offer with one of ours).
TEST_F(CallUasTransitionsTest, NewInviteWhoseOfferCannotBeReadIsRefused) {
  const struct Row {
    const char* name;
    std::string body;
    std::string type;
  } rows[] = {
      {"offer that does not parse", kUnreadableOffer, "application/sdp"},
      {"offer past what the library reads", kOversizedOffer, "application/sdp"},
      {"unreadable SDP part of a multipart",
       "--b1\nContent-Type: application/sdp\n\n" + kUnreadableOffer + "\n--b1--\n",
       "multipart/mixed;boundary=b1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    ForgetSent();
    ASSERT_GT(Ua(12, [](ImsUserProfile& p) { p.mSupportPrecondition = false; }), 0);
    OnScheduler([&] {
      S()->SetProfileHandle(mHandle);
      S()->mState = WAIT_UAS_SESSION;
      S()->mInviteMsg = ParseSip(Request("INVITE", 1, "", true, "", row.body, row.type));
      ASSERT_TRUE(S()->mInviteMsg);
      S()->CreateUas();
      EXPECT_FALSE(L().mNoOfferInInvite);
      L().OnSip(S()->mInviteMsg.get());
      EXPECT_EQ(L().GetState(), UAS_FAILED);
    });
    Drain();
    std::vector<std::string> starts;
    for (const std::string& wire : Checked()) starts.push_back(StartLine(wire));
    EXPECT_EQ(starts, std::vector<std::string>{"SIP/2.0 488 Not Acceptable Here"});
  }
}

// The peer's re-INVITE on a connected call by decision rule and carrier: the answer and its
// call type, or the refusal that leaves the call as it was, or the host's confirmation.
TEST_F(CallUasTransitionsTest, ReInviteByDecisionRuleAndCarrier) {
  enum Outcome { kAnswered, kRefused, kConfirm, kPrecond };
  struct Row {
    const char* name;
    unsigned mno;
    int session;
    std::string local;  // our answer in the established call
    int callType;       // of the call
    std::string offer;
    std::function<void(CallSession*, CallDialog*)> prepare;
    bool secondCall;
    Outcome outcome;
    std::string sent;   // "code" of the INVITE's response, "" none
    std::string video;  // the 200's video, see VideoOf
    const char* logged;  // the decision's values as logged, "" for none
    std::function<void(CallUasSession&)> check = nullptr;
  };
  const auto none = [](CallSession*, CallDialog*) {};
  const auto fake = [](CallSession*, CallDialog* d) { d->mCallTypeChangedOnFake = true; };
  const auto heldCamOn = [](CallSession*, CallDialog* d) {
    d->mRemoteVideoHold = true;
    d->mLocalCameraOn = true;
  };
  const auto heldCamOff = [](CallSession*, CallDialog* d) {
    d->mRemoteVideoHold = true;
    d->mLocalCameraOn = false;
  };
  const auto precond = [](CallSession*, CallDialog* d) {
    d->mLocalPrecondEnabled = true;
    d->mRemotePrecondEnabled = true;
  };
  const auto tty = [](CallSession* s, CallDialog*) { s->GetUserProfile()->mTtyType = 2; };
  const auto rtt = [](CallSession* s, CallDialog*) { s->GetUserProfile()->mTtyType = 3; };
  const auto noRemotePrecond = [](CallSession*, CallDialog* d) { d->mRemotePrecondEnabled = false; };
  const std::string voice = Body("sendrecv");
  const std::string video = Body("sendrecv", Video("sendrecv"));
  const std::string videoRecv = Body("sendrecv", Video("recvonly"), "2");
  const std::string videoSend = Body("sendrecv", Video("sendonly"));
  const std::string videoOffer = Body("sendrecv", Video("sendrecv"), "2");
  const std::string hold = Body("sendonly", "", "2");
  const std::string precondVideo =
      Body("sendrecv",
           Video("sendrecv") +
               "a=curr:qos local none\na=curr:qos remote none\n"
               "a=des:qos mandatory local sendrecv\na=des:qos mandatory remote sendrecv\n",
           "2");
  const Row rows[] = {
      {"fake change, video to video RX", 12, 7, video, 2, videoRecv, fake, false, kAnswered,
       "200", "sendonly", "curCallType 2, mRequestedCallType 3"},
      {"fake change, other types keep the local one", 12, 7, video, 2, videoOffer, fake, false,
       kAnswered, "200", "sendrecv", "curCallType 2, mRequestedCallType 2"},
      {"operator 3 resumes held video, camera on", 3, 7, video, 2, videoOffer, heldCamOn, false,
       kAnswered, "200", "sendrecv", "curCallType 2, mRequestedCallType 2"},
      {"operator 3 resumes held video, camera off", 3, 7, video, 2, videoOffer, heldCamOff,
       false, kAnswered, "200", "recvonly", "curCallType 2, mRequestedCallType 2"},
      {"operator 3 resumes video RX, camera off: voice", 3, 7, video, 2, videoRecv, heldCamOff,
       false, kAnswered, "200", "0", "curCallType 2, mRequestedCallType 3"},
      {"operator 12 held video without the carrier rule asks the host", 12, 7, video, 2,
       videoRecv, heldCamOff, false, kConfirm, "", "", "curCallType 2, mRequestedCallType 3"},
      {"operator 9 upgrade during a second call", 9, 7, voice, 1, videoOffer, none, true,
       kRefused, "486", "", "curCallType 1, mRequestedCallType 2"},
      {"operator 16 upgrade on the conference", 16, 20, voice, 1, videoOffer, none, false,
       kAnswered, "200", "0", "curCallType 1, mRequestedCallType 2"},
      {"operator 17 upgrade asks the host", 17, 7, voice, 1, videoOffer, none, false, kConfirm,
       "", "", "curCallType 1, mRequestedCallType 2"},
      {"operator 9 with preconditions still asks the host", 9, 7, voice, 1, precondVideo,
       precond, false, kConfirm, "", "", "curCallType 1, mRequestedCallType 2"},
      {"operator 12 upgrade with unmet preconditions", 12, 7, voice, 1, precondVideo, precond,
       false, kPrecond, "183", "", "curCallType 1, mRequestedCallType 2"},
      {"operator 12 upgrade on the conference", 12, 20, voice, 1, videoOffer, none, false,
       kAnswered, "200", "0", "curCallType 1, mRequestedCallType 2"},
      {"Korean upgrade during a second call", 5, 7, voice, 1, videoOffer, none, true, kRefused,
       "603", "", "curCallType 1, mRequestedCallType 2"},
      {"operator 12 upgrade asks the host", 12, 7, voice, 1, videoOffer, none, false, kConfirm,
       "", "", "curCallType 1, mRequestedCallType 2"},
      {"operator 12 downgrade asks the host", 12, 7, video, 2, voice, none, false, kConfirm, "",
       "", "curCallType 2, mRequestedCallType 1"},
      {"inactive video: no change asked", 12, 7, Body("sendrecv", Video("inactive")), 1,
       videoOffer, none, false, kAnswered, "200", "0", "localSdpVideoDir 0"},
      {"Korean hold during a second call", 4, 7, voice, 1, hold, none, true, kRefused, "603",
       "", "curCallType 1, mRequestedCallType 1"},
      {"hold during a second call elsewhere", 12, 7, voice, 1, hold, none, true, kAnswered,
       "200", "", "curCallType 1, mRequestedCallType 1"},
      {"plain hold", 12, 7, voice, 1, hold, none, false, kAnswered, "200", "",
       "curCallType 1, mRequestedCallType 1"},
      {"unusable offer", 1, 7, voice, 1, kBadOffer, none, true, kRefused, "488", "", ""},
      {"offer that does not parse", 12, 7, voice, 1, kUnreadableOffer, none, false, kRefused,
       "488", "", ""},
      {"offer past what the library reads", 12, 7, voice, 1, kOversizedOffer, none, false,
       kRefused, "488", "", ""},
      {"offerless re-INVITE: our offer in the 200", 12, 7, voice, 1, "", none, false, kAnswered,
       "200", "", "", [](CallUasSession& l) { EXPECT_TRUE(l.mNoOfferInInvite); }},
      {"TTY on a voice call is answered at once", 12, 7, voice, 1, Body("sendrecv", kText, "2"),
       tty, false, kAnswered, "200", "", "curCallType 1, mRequestedCallType 9, isTtyChange 1"},
      {"real-time text on a voice call asks the host", 12, 7, voice, 1,
       Body("sendrecv", kText, "2"), rtt, false, kConfirm, "", "",
       "mRequestedCallType 14, isTtyChange 0, isRttChange 1"},
      {"real-time text with our text inactive: no change asked", 12, 7,
       Body("sendrecv", "m=text 40020 RTP/AVP 98\na=rtpmap:98 t140/1000\na=inactive\n"), 1,
       Body("sendrecv", kText, "2"), rtt, false, kAnswered, "200", "", "isRttChange 1"},
      {"operator 49 takes the peer's precondition support from a plain re-INVITE", 49, 7, voice,
       1, hold, noRemotePrecond, false, kAnswered, "200", "", "",
       [](CallUasSession& l) { EXPECT_TRUE(l.GetDialog()->mRemotePrecondEnabled); }},
      {"other operators leave it", 12, 7, voice, 1, hold, noRemotePrecond, false, kAnswered,
       "200", "", "",
       [](CallUasSession& l) { EXPECT_FALSE(l.GetDialog()->mRemotePrecondEnabled); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    mSessionId = row.session;
    ASSERT_GT(Ua(row.mno, [](ImsUserProfile& p) {
      p.mSupportPrecondition = true;
      p.mFeatureList.push_back(6);
    }), 0);
    const std::string tag = Connect(voice, row.local, row.callType);
    std::string remoteBefore;
    OnScheduler([&] {
      row.prepare(S(), S()->GetSessionDialog());
      if (row.secondCall) Session(row.session == 8 ? 9 : 8)->mState = CONNECTED;
      remoteBefore = S()->GetSessionDialog()->GetRemoteSdp()->getBodyData().c_str();
    });
    FeedSession("INVITE", 2, "Supported: precondition, 100rel\n", row.offer, tag);
    if (*row.logged) {
      EXPECT_TRUE(Logged(row.logged)) << row.logged;
    }
    auto sent = Checked();
    std::vector<std::string> lines;
    for (const std::string& wire : sent) lines.push_back(Line(wire));
    EXPECT_EQ(lines, row.sent.empty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{row.sent + " INVITE"});
    if (!sent.empty() && row.sent == "200") {
      EXPECT_EQ(VideoOf(sent[0]), row.video) << sent[0];
      EXPECT_TRUE(HasSdp(sent[0])) << sent[0];
      // The TTY answer takes the text stream.
      EXPECT_EQ(sent[0].find("\r\nm=text ") != std::string::npos &&
                    sent[0].find("\r\nm=text 0 ") == std::string::npos,
                row.offer.find("m=text") != std::string::npos && row.local == voice &&
                    row.outcome == kAnswered)
          << sent[0];
    }
    if (row.check) OnScheduler([&] { if (S()->mUas) row.check(L()); });
    OnScheduler([&] {
      switch (row.outcome) {
        case kAnswered:
          ASSERT_NE(S()->mUas, nullptr) << row.name;
          EXPECT_EQ(L().GetState(), UAS_WAIT_ACK) << row.name;
          EXPECT_EQ(S()->GetState(), WAIT_UAS_MODIFY) << row.name;
          EXPECT_FALSE(L().GetDialog()->mCallTypeChangedOnFake) << row.name;
          break;
        case kConfirm:
          ASSERT_NE(S()->mUas, nullptr) << row.name;
          EXPECT_EQ(L().GetState(), UAS_WAIT_USER_CONF) << row.name;
          EXPECT_EQ(S()->GetState(), WAIT_UAS_MODIFY) << row.name;
          break;
        case kPrecond:
          ASSERT_NE(S()->mUas, nullptr) << row.name;
          EXPECT_EQ(L().GetState(), UAS_WAIT_PRACK_REQ) << row.name;
          break;
        case kRefused:
          // The call stays as it was: connected, its dialog and offer kept.
          EXPECT_EQ(S()->mUas, nullptr) << row.name;
          EXPECT_EQ(S()->GetState(), CONNECTED) << row.name;
          ASSERT_NE(S()->GetSessionDialog(), nullptr) << row.name;
          EXPECT_EQ(std::string(S()->GetSessionDialog()->GetRemoteSdp()->getBodyData().c_str()),
                    remoteBefore) << row.name;
          break;
      }
    });
    EXPECT_EQ(NotificationsOf(10011).size(), row.outcome == kConfirm ? 1u : 0u);
    if (row.outcome == kConfirm) {
      // A stray PRACK while the host decides is answered and asks the host nothing more.
      ForgetSent();
      FeedSession("PRACK", 3, "RAck: 1 2 INVITE\n", "", tag);
      EXPECT_EQ(Lines(), std::vector<std::string>{"481 PRACK"});
      EXPECT_EQ(NotificationsOf(10011).size(), 1u);
      EXPECT_EQ(LegState(), UAS_WAIT_USER_CONF);
    }
    EXPECT_TRUE(Status(11).empty()) << "the call did not end";
    mSessionId = 7;
  }
}

// The PRACK of our reliable 183 (or 180) in the wait for it, by carrier: when the 180 goes out
// (at once, 30 ms later through the session's delayed response, or not at all), whether it is
// itself reliable, and the wait that follows.
TEST_F(CallUasTransitionsTest, PrackOfOurReliableResponseByCarrier) {
  struct Row {
    const char* name;
    unsigned mno;
    std::string headers;  // of the INVITE
    bool videoCall;
    std::function<void(ImsUserProfile&)> tweak;
    int first;  // our reliable response: 183 or 180
    std::function<void(CallUasSession&, CallDialog&)> prepare;
    std::vector<std::string> racks;
    std::vector<std::string> sent;
    bool delayed180;     // the 180 leaves through the session's delayed response
    bool reliable180;
    CALL_UAS_STATE end;
  };
  const std::string require = "Require: 100rel\n";
  const std::string supported = "Supported: 100rel\n";
  const auto plain = [](ImsUserProfile& p) { p.mUseProvisionalResponse100rel = false; };
  const auto rel100 = [](ImsUserProfile& p) { p.mUseProvisionalResponse100rel = true; };
  const auto none = [](CallUasSession&, CallDialog&) {};
  const auto voiceUp = [](CallUasSession&, CallDialog& d) { d.mVoiceLocalPrecondMet = true; };
  const auto bothUp = [](CallUasSession&, CallDialog& d) {
    d.mVoiceLocalPrecondMet = true;
    d.mVideoLocalPrecondMet = true;
  };
  const auto afterUpdateWait = [](CallUasSession& l, CallDialog&) { l.mAfterUpdateWait = true; };
  const auto mustConfirm = [](CallUasSession&, CallDialog& d) {
    d.mRemotePrecondEnabled = true;
    d.mPrecondTable.mVoice.mConfStatusType = 3;  // remote
    d.mPrecondTable.mVoice.mConfDir = 3;
    d.mPrecondTable.mVoice.mRemoteCurrDir = 0;
  };
  const auto localUnmet = [](CallUasSession&, CallDialog& d) {
    d.mPrecondTable.mVoice.mLocalDesStrength = 0;  // mandatory
    d.mPrecondTable.mVoice.mLocalCurrDir = 0;
    d.mVoiceLocalPrecondMet = false;
  };
  const std::string prack = "200 PRACK";
  const std::string ringing = "180 INVITE";
  const Row rows[] = {
      {"operator 33 requiring 100rel: a reliable 180 at once, then its PRACK", 33, require,
       false, plain, 183, none, {"1", "2"}, {prack, ringing, prack}, false, true,
       UAS_WAIT_USER_ACCEPT},
      {"operator 34 requiring 100rel: the reliable 180 leaves later", 34, require, false, plain,
       183, none, {"1", "2"}, {prack, ringing, prack}, true, true, UAS_WAIT_USER_ACCEPT},
      {"operator 34 requiring 100rel: the 180's PRACK is awaited", 34, require, false, plain,
       183, none, {"1"}, {prack, ringing}, true, true, UAS_WAIT_PRACK_REQ},
      // A caller that requires 100rel gets its 180 reliably from every carrier.
      {"operator 2 requiring 100rel: a reliable 180, then its PRACK", 2, require, false, plain,
       183, none, {"1", "2"}, {prack, ringing, prack}, false, true, UAS_WAIT_USER_ACCEPT},
      {"operator 12 requiring 100rel, voice bearer up: a reliable 180, then its PRACK", 12,
       require, false, plain, 183, voiceUp, {"1", "2"}, {prack, ringing, prack}, false, true,
       UAS_WAIT_USER_ACCEPT},
      {"operator 9 requiring 100rel, voice bearer up: a reliable 180, then its PRACK", 9,
       require, false, plain, 183, voiceUp, {"1", "2"}, {prack, ringing, prack}, false, true,
       UAS_WAIT_USER_ACCEPT},
      {"operator 2 offering 100rel: a plain 180", 2, supported, false, plain, 183, none, {"1"},
       {prack, ringing}, false, false, UAS_WAIT_USER_ACCEPT},
      {"operator 33 offering 100rel: a plain 180", 33, supported, false, plain, 183, none,
       {"1"}, {prack, ringing}, false, false, UAS_WAIT_USER_ACCEPT},
      {"operator 34 offering 100rel: a plain 180 later", 34, supported, false, plain, 183, none,
       {"1"}, {prack, ringing}, true, false, UAS_WAIT_USER_ACCEPT},
      {"operator 33 after the UPDATE wait: ringing without a 180", 33, require, false, plain,
       183, afterUpdateWait, {"1"}, {prack}, false, false, UAS_WAIT_USER_ACCEPT},
      {"operator 34 after the UPDATE wait: ringing without a 180", 34, require, false, plain,
       183, afterUpdateWait, {"1"}, {prack}, false, false, UAS_WAIT_USER_ACCEPT},
      {"operator 34 PRACK of a reliable 180: no 180 more", 34, supported, false, rel100, 180,
       none, {"1"}, {prack}, false, false, UAS_WAIT_USER_ACCEPT},
      {"operator 3 PRACK of its 180: no 180 more", 3, supported, false, rel100, 180, none,
       {"1"}, {prack}, false, false, UAS_WAIT_USER_ACCEPT},
      {"operator 3 PRACK of a 183: no 180 either", 3, supported, false, plain, 183, none, {"1"},
       {prack}, false, false, UAS_WAIT_USER_ACCEPT},
      {"operator 12 without its voice bearer waits", 12, supported, false, plain, 183, none,
       {"1"}, {prack}, false, false, UAS_WAIT_QOS},
      {"operator 12 with its voice bearer rings", 12, supported, false, plain, 183, voiceUp,
       {"1"}, {prack, ringing}, false, false, UAS_WAIT_USER_ACCEPT},
      {"operator 9 video call without its video bearer waits", 9, supported, true, plain, 183,
       voiceUp, {"1"}, {prack}, false, false, UAS_WAIT_QOS},
      {"operator 9 voice call needs no video bearer", 9, supported, false, plain, 183, voiceUp,
       {"1"}, {prack, ringing}, false, false, UAS_WAIT_USER_ACCEPT},
      {"operator 16 video call with both bearers rings", 16, supported, true, plain, 183, bothUp,
       {"1"}, {prack, ringing}, false, false, UAS_WAIT_USER_ACCEPT},
      {"other carriers ring without the bearer", 2, supported, true, plain, 183, none, {"1"},
       {prack, ringing}, false, false, UAS_WAIT_USER_ACCEPT},
      {"the peer must confirm its preconditions", 12, supported, false, plain, 183, mustConfirm,
       {"1"}, {prack}, false, false, UAS_WAIT_UPDATE_REQ},
      {"our preconditions are not met", 2, supported, false, plain, 183, localUnmet, {"1"},
       {prack}, false, false, UAS_WAIT_QOS},
      {"a PRACK for another INVITE's response", 2, supported, false, plain, 183, none,
       {"1 7"}, {"481 PRACK"}, false, false, UAS_WAIT_PRACK_REQ},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    ForgetSent();
    ASSERT_GT(Ua(row.mno, [&](ImsUserProfile& p) {
      p.mSupportPrecondition = false;
      p.mFeatureList.push_back(6);
      row.tweak(p);
    }), 0);
    Leg(Request("INVITE", 1, row.headers, true, "",
                row.videoCall ? Body("sendrecv", Video("sendrecv")) : Body("sendrecv")));
    OnScheduler([&] {
      ASSERT_EQ(L().SendInviteResp(row.first, "", row.videoCall ? 2 : 1, false, nullptr), 0);
      L().SetState(UAS_WAIT_PRACK_REQ);
      row.prepare(L(), *L().GetDialog());
    });
    Drain();
    ForgetSent();
    platform::logring::Clear();
    int cseq = 2;
    for (const std::string& rack : row.racks) {
      const std::string value = rack.find(' ') == std::string::npos ? rack + " 1" : rack;
      Feed("PRACK", cseq++, "RAck: " + value + " INVITE\n");
      if (row.delayed180 && cseq == 3) {
        // Sent by the session's own event a little later: waited for, not slept on.
        EXPECT_TRUE(zeltest::WaitUntil([&] {
          Drain();
          for (const std::string& wire : Sent())
            if (Line(wire) == "180 INVITE") return true;
          return false;
        }));
      }
    }
    const auto sent = Checked();
    std::vector<std::string> lines;
    for (const std::string& wire : sent) lines.push_back(Line(wire));
    EXPECT_EQ(lines, row.sent);
    for (const std::string& wire : sent) {
      if (Line(wire) != "180 INVITE") continue;
      EXPECT_EQ(!HeaderOf(wire, "RSeq").empty(), row.reliable180) << wire;
    }
    EXPECT_EQ(Logged("KDDI workaround: Delayed 180 msg."), row.delayed180);
    OnScheduler([&] {
      EXPECT_EQ(L().GetState(), row.end) << row.name;
      EXPECT_FALSE(L().mPrackRequired && row.end == UAS_WAIT_USER_ACCEPT) << row.name;
      EXPECT_EQ(L().mAfterUpdateWait, row.end == UAS_WAIT_UPDATE_REQ) << row.name;
    });
  }
}

// The first provisional response is the 180: a caller that requires 100rel gets it reliably
// from every carrier, its PRACK is answered while the leg rings, and the answer follows; a
// caller that only offers 100rel gets a plain one unless our setting asks for it.
TEST_F(CallUasTransitionsTest, CallerRequiring100relGetsAReliableFirst180) {
  struct Row {
    const char* name;
    unsigned mno;
    std::string headers;
    bool setting;  // our own 100rel setting
    bool reliable;
  };
  const std::string require = "Require: 100rel\n";
  const Row rows[] = {
      {"operator 12 requiring", 12, require, false, true},
      {"operator 2 requiring", 2, require, false, true},
      {"operator 3 requiring", 3, require, false, true},
      {"operator 9 requiring", 9, require, false, true},
      {"operator 1 requiring", 1, require, false, true},
      {"operator 34 requiring", 34, require, false, true},
      {"operator 12 requiring, our setting on", 12, require, true, true},
      {"operator 12 offering", 12, "Supported: 100rel\n", false, false},
      {"operator 12 offering, our setting on", 12, "Supported: 100rel\n", true, true},
      {"operator 12 without 100rel, our setting on", 12, "", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    ForgetSent();
    ASSERT_GT(Ua(row.mno, [&](ImsUserProfile& p) {
      p.mSupportPrecondition = false;
      p.mUseProvisionalResponse100rel = row.setting;
    }), 0);
    Leg(Request("INVITE", 1, row.headers, true, "", Body("sendrecv")));
    OnScheduler([&] {
      ASSERT_EQ(L().OnProgressIncomingCall(), 0);
      EXPECT_EQ(L().GetState(), UAS_WAIT_USER_ACCEPT);
      EXPECT_EQ(S()->mRetransTimers.count(180), row.reliable ? 1u : 0u);
    });
    Drain();
    auto ringing = WireOf("180 INVITE");
    ASSERT_EQ(ringing.size(), 1u);
    EXPECT_EQ(!HeaderOf(ringing[0], "RSeq").empty(), row.reliable) << ringing[0];
    EXPECT_EQ(HeaderOf(ringing[0], "Require").find("100rel") != std::string::npos, row.reliable)
        << ringing[0];
    ForgetSent();
    std::vector<std::string> expected;
    if (row.reliable) {
      Feed("PRACK", 2, "RAck: " + HeaderOf(ringing[0], "RSeq") + " 1 INVITE\n");
      expected.push_back("200 PRACK");
      OnScheduler([&] {
        EXPECT_EQ(S()->mRetransTimers.count(180), 0u) << "the PRACK ends the resending";
        EXPECT_EQ(L().GetState(), UAS_WAIT_USER_ACCEPT);
      });
    }
    OnScheduler([&] { EXPECT_EQ(L().OnAcceptCall(1), 0); });
    Drain();
    expected.push_back("200 INVITE");
    EXPECT_EQ(Lines(), expected) << "no second 180";
    OnScheduler([&] { EXPECT_EQ(L().GetState(), UAS_WAIT_ACK); });
  }
}

// Operator 34: the host's answer before the delayed 180 leaves; the 180 then never follows
// the 200.
TEST_F(CallUasTransitionsTest, DelayedRingingNeverFollowsTheAnswer) {
  ASSERT_GT(Ua(34, [](ImsUserProfile& p) { p.mSupportPrecondition = false; }), 0);
  Leg(Request("INVITE", 1, "Supported: 100rel\n", true, "", Body("sendrecv")));
  OnScheduler([&] {
    ASSERT_EQ(L().SendInviteResp(183, "", 1, false, nullptr), 0);
    L().SetState(UAS_WAIT_PRACK_REQ);
  });
  Drain();
  ForgetSent();
  OnScheduler([&] {
    const std::string tag = L().GetDialog()->GetLocalTag().c_str();
    auto request = ParseSip(Request("PRACK", 2, "RAck: 1 1 INVITE\n", false, tag));
    ASSERT_TRUE(request);
    L().OnSip(request.get());
    ASSERT_EQ(L().GetState(), UAS_WAIT_USER_ACCEPT);
    EXPECT_EQ(L().OnAcceptCall(1), 0);
  });
  EXPECT_TRUE(zeltest::WaitUntil([&] {
    Drain();
    return Logged("Delayed SendInviteResp, response code : 180");
  }));
  Drain();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"200 PRACK", "200 INVITE"}));
  OnScheduler([&] { EXPECT_EQ(L().GetState(), UAS_WAIT_ACK); });
}

// The waits for the local bearers and for the peer's precondition UPDATE, row by row: the
// caller's UPDATE and the answer to ours, the bearers coming up through the session, and the
// bearer waits running out on the session's clock (its timer handler, called as the clock
// would), with what the session makes of each.
TEST_F(CallUasTransitionsTest, BearerAndUpdateWaitsByEvent) {
  using Act = std::function<void()>;
  struct Row {
    const char* name;
    unsigned mno;
    bool videoCall;
    std::string inviteHeaders;
    CALL_UAS_STATE start;
    std::function<void(CallSession&, CallUasSession&, CallDialog&)> prepare;
    std::vector<Act> acts;
    std::vector<std::string> sent;
    CALL_UAS_STATE end;  // UAS_IDLE: the session ended the call
    bool reliable180 = false;
  };
  const auto bearer = [this](int qci) {
    return Act([this, qci] {
      OnScheduler([&] {
        DedicatedBearerData record;
        record.mBearerId = 5 + qci;
        record.mPdnType = S()->GetUserProfile()->mPdn;
        record.mQci = qci;
        record.mState = 1;
        S()->OnDedicatedBearer(&record);
      });
      Drain();
    });
  };
  // The bearer wait of a medium runs out: its pending timer goes and the handler runs.
  const auto expire = [this](int medium) {
    return Act([this, medium] {
      OnScheduler([&] {
        const int index = medium == 1 ? 0 : 1;
        if (S()->mDbrTimerId[index] >= 0) S()->CancelDelayedMessage(S()->mDbrTimerId[index]);
        S()->HandleDbrTimer(static_cast<CallType>(medium));
      });
      Drain();
    });
  };
  // The same for a wait the leg itself must have started: its timer is running.
  const auto runsOut = [this](int medium) {
    return Act([this, medium] {
      OnScheduler([&] {
        const int index = medium == 1 ? 0 : 1;
        ASSERT_GE(S()->mDbrTimerId[index], 0) << "no wait runs for medium " << medium;
        S()->CancelDelayedMessage(S()->mDbrTimerId[index]);
        S()->HandleDbrTimer(static_cast<CallType>(medium));
      });
      Drain();
    });
  };
  const auto update = [this](std::string body, int cseq = 2) {
    return Act([this, body, cseq] { Feed("UPDATE", cseq, "", body); });
  };
  const auto prack = [this](std::string rseq, int cseq) {
    return Act([this, rseq, cseq] {
      Feed("PRACK", cseq, "RAck: " + rseq + " 1 INVITE\n");
    });
  };
  // The answer to an UPDATE of ours, with or without SDP.
  const auto ourUpdateAnswered = [this](bool sdp) {
    return Act([this, sdp] {
      OnScheduler([&] {
        const std::string body = sdp ? Crlf(Body("sendrecv", "", "3")) : "";
        std::string text = "SIP/2.0 200 OK\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-u1\n"
                           "From: <sip:+15550100@ims.example.net>;tag=" +
                           std::string(L().GetDialog()->GetLocalTag().c_str()) +
                           "\nTo: <sip:+15550199@ims.example.net>;tag=caller1\n"
                           "Call-ID: uas-1@127.0.0.21\nCSeq: 5 UPDATE\n";
        if (sdp) text += "Content-Type: application/sdp\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\n\n" + body;
        auto response = ParseSip(text);
        ASSERT_TRUE(response);
        L().OnSip(response.get());
      });
      Drain();
    });
  };
  const auto none = [](CallSession&, CallUasSession&, CallDialog&) {};
  // Our voice preconditions wait for the bearer, whose wait runs.
  const auto voiceWait = [](CallSession& s, CallUasSession& l, CallDialog& d) {
    d.mLocalPrecondEnabled = true;
    d.mRemotePrecondEnabled = true;
    d.mPrecondTable.mVoice.mLocalDesStrength = 0;
    d.mPrecondTable.mVoice.mLocalCurrDir = 0;
    d.mVoiceLocalPrecondMet = false;
    l.mVoiceDbrTimerOn = true;
    s.StartDbrTimer(60000, 1);
  };
  // The video bearer is awaited and its wait runs.
  const auto videoAwaited = [](CallSession& s, CallUasSession& l, CallDialog& d) {
    d.mPrecondTable.mVideo.mLocalDesStrength = 0;
    d.mPrecondTable.mVideo.mLocalCurrDir = 0;
    d.mVideoLocalPrecondMet = false;
    l.mVideoDbrTimerOn = true;
    s.StartDbrTimer(60000, 2);
  };
  const auto bothWait = [voiceWait, videoAwaited](CallSession& s, CallUasSession& l, CallDialog& d) {
    voiceWait(s, l, d);
    videoAwaited(s, l, d);
  };
  // The voice bearer is up, the video one still awaited.
  const auto videoWait = [videoAwaited](CallSession& s, CallUasSession& l, CallDialog& d) {
    d.mVoiceLocalPrecondMet = true;
    videoAwaited(s, l, d);
  };
  // No preconditions; the voice bearer came up before the PRACK.
  const auto voiceUpFirst = [](CallSession&, CallUasSession&, CallDialog& d) {
    d.mVoiceLocalPrecondMet = true;
  };
  const auto noBearerWait = [](CallSession& s, CallUasSession&, CallDialog&) {
    s.GetUserProfile()->mDbrTimer = 0;
  };
  const auto voiceUnmetNoPrecond = [voiceWait](CallSession& s, CallUasSession& l, CallDialog& d) {
    voiceWait(s, l, d);
    d.mRemotePrecondEnabled = false;
  };
  const auto voiceUpAnyway = [voiceWait](CallSession& s, CallUasSession& l, CallDialog& d) {
    voiceWait(s, l, d);
    d.mVoiceLocalPrecondMet = true;
  };
  // The peer asked to confirm its segment, which is not met yet.
  const auto mustConfirm = [](CallSession&, CallUasSession&, CallDialog& d) {
    d.mRemotePrecondEnabled = true;
    d.mPrecondTable.mVoice.mConfStatusType = 3;
    d.mPrecondTable.mVoice.mConfDir = 3;
    d.mPrecondTable.mVoice.mRemoteCurrDir = 0;
  };
  // The same with our voice bearer up in the session, as the offer handling reads it.
  const auto confirmWithBearer = [mustConfirm](CallSession& s, CallUasSession& l,
                                               CallDialog& d) {
    mustConfirm(s, l, d);
    s.mVoiceDbr->mQci = 1;
    s.mVoiceDbr->mState = 1;
  };
  const std::string offer = Body("sendrecv", "", "2");
  const std::string videoOffer = Body("sendrecv", Video("sendrecv"), "2");
  // The peer's status now covers what it asked to confirm.
  const std::string confirming =
      Body("sendrecv",
           "a=curr:qos local sendrecv\na=curr:qos remote none\n"
           "a=des:qos mandatory local sendrecv\na=des:qos optional remote sendrecv\n",
           "2");
  const std::string ringing = "180 INVITE";
  const std::string ok = "200 UPDATE";
  const Row rows[] = {
      // The bearer wait.
      {"voice bearer up: 180 and ringing", 12, false, "", UAS_WAIT_QOS, voiceWait, {bearer(1)},
       {ringing}, UAS_WAIT_USER_ACCEPT},
      {"video call: the voice bearer alone sends nothing, the video one the 180", 12, true, "",
       UAS_WAIT_QOS, bothWait, {bearer(1), bearer(2)}, {ringing}, UAS_WAIT_USER_ACCEPT},
      {"operator 1 requiring 100rel: a reliable 180, its PRACK, ringing", 1, false,
       "Require: 100rel\n", UAS_WAIT_QOS, voiceWait, {bearer(1), prack("2", 2)},
       {ringing, "200 PRACK"}, UAS_WAIT_USER_ACCEPT, true},
      {"voice wait ends without the bearer: 580, the call ends", 12, false, "", UAS_WAIT_QOS,
       voiceWait, {expire(1)}, {"580 INVITE"}, UAS_IDLE},
      {"voice wait ends, preconditions on one side only: 500", 12, false, "", UAS_WAIT_QOS,
       voiceUnmetNoPrecond, {expire(1)}, {"500 INVITE"}, UAS_IDLE},
      {"voice wait ends with the bearer up: nothing", 12, false, "", UAS_WAIT_QOS, voiceUpAnyway,
       {expire(1)}, {}, UAS_WAIT_QOS},
      {"video wait ends, voice still missing: the wait goes on", 9, true, "", UAS_WAIT_QOS,
       bothWait, {expire(2)}, {}, UAS_WAIT_QOS},
      {"operator 9 video wait ends with voice up: the call goes on as voice", 9, true, "",
       UAS_WAIT_QOS, videoWait, {expire(2)}, {"UPDATE"}, UAS_WAIT_QOS},
      {"operator 12 video wait ends with voice up: nothing", 12, true, "", UAS_WAIT_QOS,
       videoWait, {expire(2)}, {}, UAS_WAIT_QOS},
      // Carriers that wait for the voice bearer itself, without preconditions: the PRACK of
      // the 183 starts the wait, which the bearer ends with the 180 or its expiry with 500.
      {"operator 12 without preconditions: the voice wait runs out, 500", 12, false, "",
       UAS_WAIT_PRACK_REQ, none, {prack("1", 2), runsOut(1)}, {"200 PRACK", "500 INVITE"},
       UAS_IDLE},
      {"operator 9 without preconditions: the voice wait runs out, 500", 9, false, "",
       UAS_WAIT_PRACK_REQ, none, {prack("1", 2), runsOut(1)}, {"200 PRACK", "500 INVITE"},
       UAS_IDLE},
      {"operator 12 without preconditions: the voice bearer ends the wait", 12, false, "",
       UAS_WAIT_PRACK_REQ, none, {prack("1", 2), bearer(1)}, {"200 PRACK", ringing},
       UAS_WAIT_USER_ACCEPT},
      {"operator 12 without preconditions, video call: the video bearer alone sends nothing", 12,
       true, "", UAS_WAIT_PRACK_REQ, none, {prack("1", 2), bearer(2)}, {"200 PRACK"},
       UAS_WAIT_QOS},
      // The video bearer of a video call is awaited the same way, bounded by the same wait;
      // its expiry with the voice bearer up goes on as a voice call, which rings.
      {"operator 12 video call, voice bearer up: the video wait runs out, it rings as voice", 12,
       true, "", UAS_WAIT_PRACK_REQ, voiceUpFirst, {prack("1", 2), runsOut(2)},
       {"200 PRACK", ringing}, UAS_WAIT_USER_ACCEPT},
      {"operator 12 video call: the voice bearer alone sends nothing, the video one the 180", 12,
       true, "", UAS_WAIT_PRACK_REQ, none, {prack("1", 2), bearer(1), bearer(2)},
       {"200 PRACK", ringing}, UAS_WAIT_USER_ACCEPT},
      {"operator 12 video call: the video wait runs out first, the voice bearer rings as voice",
       12, true, "", UAS_WAIT_PRACK_REQ, none, {prack("1", 2), runsOut(2), bearer(1)},
       {"200 PRACK", ringing}, UAS_WAIT_USER_ACCEPT},
      {"operator 12 video call: the voice wait still ends the call after the video one", 12, true,
       "", UAS_WAIT_PRACK_REQ, none, {prack("1", 2), runsOut(2), runsOut(1)},
       {"200 PRACK", "500 INVITE"}, UAS_IDLE},
      {"operator 12 video call without a bearer wait: the voice bearer rings", 12, true, "",
       UAS_WAIT_PRACK_REQ, noBearerWait, {prack("1", 2), bearer(1)}, {"200 PRACK", ringing},
       UAS_WAIT_USER_ACCEPT},
      {"operator 12 requiring 100rel without preconditions: a reliable 180 after the bearer", 12,
       false, "Require: 100rel\n", UAS_WAIT_PRACK_REQ, none,
       {prack("1", 2), bearer(1), prack("2", 3)}, {"200 PRACK", ringing, "200 PRACK"},
       UAS_WAIT_USER_ACCEPT, true},
      // The caller's UPDATE and the answer to ours while the bearer is awaited.
      {"UPDATE without SDP", 12, false, "", UAS_WAIT_QOS, voiceWait, {update("")}, {ok},
       UAS_WAIT_QOS},
      {"UPDATE with an offer", 12, false, "", UAS_WAIT_QOS, voiceWait, {update(offer)}, {ok},
       UAS_WAIT_QOS},
      {"UPDATE with an unusable offer", 12, false, "", UAS_WAIT_QOS, voiceWait,
       {update(kBadOffer)}, {"488 UPDATE", "488 INVITE"}, UAS_FAILED},
      {"our UPDATE answered, bearers there: ringing", 12, false, "", UAS_WAIT_QOS, none,
       {ourUpdateAnswered(true)}, {ringing}, UAS_WAIT_USER_ACCEPT},
      {"our UPDATE answered, bearer still missing: the wait goes on", 12, false, "",
       UAS_WAIT_QOS, voiceWait, {ourUpdateAnswered(false)}, {}, UAS_WAIT_QOS},
      {"our UPDATE answered, the peer must confirm", 12, false, "", UAS_WAIT_QOS, mustConfirm,
       {ourUpdateAnswered(false)}, {}, UAS_WAIT_UPDATE_REQ},
      // The peer's precondition UPDATE.
      {"confirming UPDATE: 200 and ringing", 12, false, "", UAS_WAIT_UPDATE_REQ, confirmWithBearer,
       {update(confirming)}, {ok, ringing}, UAS_WAIT_USER_ACCEPT},
      {"UPDATE without SDP on a new call rings without asking the host", 12, false, "",
       UAS_WAIT_UPDATE_REQ, none, {update("")}, {ok, ringing}, UAS_WAIT_USER_ACCEPT},
      {"UPDATE that confirms nothing yet", 12, false, "", UAS_WAIT_UPDATE_REQ, mustConfirm,
       {update("")}, {ok}, UAS_WAIT_UPDATE_REQ},
      {"UPDATE while our bearer is missing", 12, false, "", UAS_WAIT_UPDATE_REQ, voiceWait,
       {update(offer)}, {ok}, UAS_WAIT_QOS},
      {"UPDATE with an unusable offer in the wait for it", 12, false, "", UAS_WAIT_UPDATE_REQ,
       none, {update(kBadOffer)}, {"488 UPDATE", "488 INVITE"}, UAS_FAILED},
      {"operator 1 requiring 100rel: a reliable 180 after the UPDATE, one only", 1, false,
       "Require: 100rel\n", UAS_WAIT_UPDATE_REQ, none, {update(offer), prack("2", 3)},
       {ok, ringing, "200 PRACK"}, UAS_WAIT_USER_ACCEPT, true},
      {"voice UPDATE on a video call asks the host", 12, true, "", UAS_WAIT_UPDATE_REQ, none,
       {update(offer)}, {ok}, UAS_WAIT_USER_CONF},
      {"operator 9 voice UPDATE on a new video call rings", 9, true, "", UAS_WAIT_UPDATE_REQ,
       none, {update(offer)}, {ok, ringing}, UAS_WAIT_USER_ACCEPT},
      {"the kept UPDATE answered when the video bearer comes", 12, true, "", UAS_WAIT_UPDATE_REQ,
       videoWait, {update(videoOffer), bearer(2)}, {ok, ringing}, UAS_WAIT_USER_ACCEPT},
      {"the kept UPDATE answered as voice when the video wait ends", 12, true, "",
       UAS_WAIT_UPDATE_REQ, videoWait, {update(offer), expire(2)}, {ok, ringing},
       UAS_WAIT_USER_ACCEPT},
      {"operator 9 answers the UPDATE while the video bearer is awaited", 9, true, "",
       UAS_WAIT_UPDATE_REQ, videoWait, {update(offer)}, {ok, ringing}, UAS_WAIT_USER_ACCEPT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    ForgetSent();
    ASSERT_GT(Ua(row.mno, [&](ImsUserProfile& p) {
      p.mSupportPrecondition = false;
      p.mUseProvisionalResponse100rel = false;
      p.mFeatureList.push_back(6);
    }), 0);
    Leg(Request("INVITE", 1, "Supported: 100rel\n" + row.inviteHeaders, true, "",
                row.videoCall ? Body("sendrecv", Video("sendrecv")) : Body("sendrecv")));
    OnScheduler([&] {
      S()->mCallType = row.videoCall ? IMS_CALL_TYPE_VIDEO : IMS_CALL_TYPE_VOICE;
      ASSERT_EQ(L().SendInviteResp(183, "", row.videoCall ? 2 : 1, false, nullptr), 0);
      // The reliable 183 was acknowledged: what follows is the row's.
      L().mSentResponses.erase(183);
      S()->CancelRetransmissionTimer(183, true);
      L().SetState(row.start);
      row.prepare(*S(), L(), *L().GetDialog());
    });
    Drain();
    ForgetSent();
    host.Clear();
    for (const Act& act : row.acts) act();
    const auto sent = Checked();
    std::vector<std::string> lines;
    for (const std::string& wire : sent) lines.push_back(Line(wire));
    EXPECT_EQ(lines, row.sent);
    for (const std::string& wire : sent) {
      if (Line(wire) == "180 INVITE") {
        EXPECT_EQ(!HeaderOf(wire, "RSeq").empty(), row.reliable180) << wire;
      }
      if (Line(wire) == "UPDATE") {
        EXPECT_EQ(VideoOf(wire), "0") << wire;
      }
      if (Line(wire) == "580 INVITE") {
        EXPECT_TRUE(HasSdp(wire)) << wire;
      }
      if (Line(wire) == "500 INVITE") {
        EXPECT_EQ(StartLine(wire), "SIP/2.0 500 Dedicated Bearer Lost");
      }
    }
    OnScheduler([&] {
      if (row.end == UAS_IDLE) {
        EXPECT_EQ(S()->GetState(), IDLE);
        return;
      }
      ASSERT_NE(S()->mUas, nullptr) << row.name;
      EXPECT_EQ(L().GetState(), row.end) << row.name;
      EXPECT_EQ(L().mPendingUpdate, nullptr) << row.name << ": every UPDATE answered";
      if (row.end == UAS_WAIT_USER_ACCEPT) {
        EXPECT_FALSE(L().mVoiceDbrTimerOn) << row.name;
      }
    });
    EXPECT_EQ(Status(11).size(), row.end == UAS_IDLE ? 1u : 0u);
    if (std::string(row.name).find("as voice") != std::string::npos ||
        std::string(row.name).find("goes on as voice") != std::string::npos) {
      OnScheduler([&] { EXPECT_EQ(static_cast<int>(S()->GetCallType()), 1) << row.name; });
    }
  }
}

// A call answered with inactive audio starts no media and waits for the caller's activation
// INVITE on the same dialog; one it cannot take is refused and the call waits on, and the one
// with a usable offer is answered and, once acknowledged, connects the call.
TEST_F(CallUasTransitionsTest, InactiveCallWaitsForItsActivation) {
  struct Row {
    const char* name;
    std::vector<std::string> refused;  // activation offers refused first ("" none)
  };
  const Row rows[] = {
      {"activation at once", {}},
      {"activation without an offer first", {""}},
      {"an unusable activation offer first", {kBadOffer}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    ForgetSent();
    ASSERT_GT(Ua(12, [](ImsUserProfile& p) { p.mSupportPrecondition = false; }), 0);
    Leg(Request("INVITE", 1, "", true, "", Body("inactive")));
    std::string tag;
    OnScheduler([&] {
      ASSERT_TRUE(L().mInactiveOffer);
      ASSERT_EQ(L().OnProgressIncomingCall(), 0);
      ASSERT_EQ(L().OnAcceptCall(1), 0);
      EXPECT_EQ(S()->GetSessionDialog(), nullptr) << row.name << ": no media yet";
      tag = L().GetDialog()->GetLocalTag().c_str();
    });
    Drain();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"180 INVITE", "200 INVITE"}));
    ForgetSent();
    host.Clear();
    FeedSession("ACK", 1, "", "", tag);
    EXPECT_EQ(LegState(), UAS_WAIT_ACTIVATION_INVITE_REQ);
    OnScheduler([&] {
      EXPECT_EQ(S()->GetState(), WAIT_UAS_SESSION) << row.name;
      EXPECT_EQ(S()->GetSessionDialog(), nullptr) << row.name;
    });
    int cseq = 2;
    for (const std::string& body : row.refused) {
      FeedSession("INVITE", cseq, "", body, tag);
      auto sent = Checked();
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(Line(sent[0]), "488 INVITE");
      EXPECT_EQ(HeaderOf(sent[0], "CSeq"), std::to_string(cseq) + " INVITE");
      ForgetSent();
      // The call stays answered, still waiting.
      EXPECT_EQ(LegState(), UAS_WAIT_ACTIVATION_INVITE_REQ);
      EXPECT_TRUE(Status(11).empty());
      ++cseq;
    }
    FeedSession("INVITE", cseq, "", Body("sendrecv", "", "2"), tag);
    auto sent = Checked();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Line(sent[0]), "200 INVITE");
    EXPECT_EQ(HeaderOf(sent[0], "CSeq"), std::to_string(cseq) + " INVITE");
    EXPECT_TRUE(HasSdp(sent[0]));
    EXPECT_NE(sent[0].find("a=sendrecv"), std::string::npos) << sent[0];
    EXPECT_EQ(LegState(), UAS_WAIT_ACK);
    FeedSession("ACK", cseq, "", "", tag);
    OnScheduler([&] {
      EXPECT_EQ(S()->GetState(), CONNECTED) << row.name;
      EXPECT_NE(S()->GetSessionDialog(), nullptr) << row.name;
      EXPECT_EQ(S()->mUas, nullptr) << row.name;
    });
    EXPECT_EQ(Status(8).size(), 1u);
    EXPECT_TRUE(Status(11).empty());
  }
}

// A soft phone's leg ends on a 480 to 489 response to the INVITE, keeping its code and
// phrase; other codes, and other profiles, leave it as it was. Either way the deferred
// ringing report of the soft phone stops.
TEST_F(CallUasTransitionsTest, SoftPhoneEndsTheLegOnAFailureToTheInvite) {
  struct Row {
    int code;
    const char* phrase;
    bool softphone;
    bool ends;
  };
  const Row rows[] = {
      {480, "Temporarily Unavailable", true, true}, {486, "Busy Here", true, true},
      {489, "Bad Event", true, true},               {479, "Unknown", true, false},
      {490, "Request Updated", true, false},        {404, "Not Found", true, false},
      {486, "Busy Here", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.code) + (row.softphone ? " soft phone" : ""));
    ResetCalls();
    ForgetSent();
    ASSERT_GT(Ua(1, [&](ImsUserProfile& p) {
      p.mSupportPrecondition = false;
      p.mIsSoftphoneEnabled = row.softphone;
    }), 0);
    Leg(Request("INVITE", 1, "Record-Route: <sip:p1.example.net;lr>\n", true, "",
                Body("sendrecv")));
    bool ringTimer = false;
    OnScheduler([&] {
      ASSERT_EQ(L().OnProgressIncomingCall(), 0);
      ringTimer = S()->m18xRingingTimerId != -1;
      const std::string text = "SIP/2.0 " + std::to_string(row.code) + " " + row.phrase +
                               "\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-s1\n"
                               "From: <sip:+15550199@ims.example.net>;tag=caller1\n"
                               "To: <sip:+15550100@ims.example.net>;tag=x\n"
                               "Record-Route: <sip:p9.example.net;lr>\n"
                               "Call-ID: uas-1@127.0.0.21\nCSeq: 1 INVITE\nContent-Length: 0\n\n";
      auto response = ParseSip(text);
      ASSERT_TRUE(response);
      L().OnSip(response.get());
    });
    Drain();
    EXPECT_EQ(ringTimer, row.softphone);
    OnScheduler([&] {
      EXPECT_EQ(S()->m18xRingingTimerId, -1);
      EXPECT_EQ(L().GetState(), row.ends ? UAS_FAILED : UAS_WAIT_USER_ACCEPT);
      EXPECT_EQ(L().mFinalCode, row.ends ? row.code : 0);
      EXPECT_EQ(L().mFinalReason, row.ends ? row.phrase : "");
      ASSERT_EQ(L().GetDialog()->GetRouteSet().size(), 1u);
      EXPECT_EQ(std::string(L().GetDialog()->GetRouteSet().front().uri().host().c_str()),
                "p1.example.net");
    });
    ForgetSent();
    Checked();
  }
}

// A request that the leg's state does not take still gets its final response, and changes
// nothing: a further INVITE before our final response and an UPDATE 500 with Retry-After, a
// PRACK naming nothing unacknowledged 481. The host hears of the incoming call once.
TEST_F(CallUasTransitionsTest, RequestsAStateDoesNotTakeAreStillAnswered) {
  struct Row {
    CALL_UAS_STATE state;
    std::string method;
    std::string sent;
  };
  const Row rows[] = {
      {UAS_WAIT_PROGRESS, "PRACK", "481 PRACK"},
      {UAS_WAIT_PROGRESS, "UPDATE", "500 UPDATE"},
      {UAS_WAIT_PROGRESS, "INVITE", "500 INVITE"},
      {UAS_WAIT_PRACK_REQ, "UPDATE", "500 UPDATE"},
      {UAS_WAIT_PRACK_REQ, "INVITE", "500 INVITE"},
      {UAS_WAIT_QOS, "PRACK", "481 PRACK"},
      {UAS_WAIT_QOS, "INVITE", "500 INVITE"},
      {UAS_WAIT_UPDATE_REQ, "PRACK", "481 PRACK"},
      {UAS_WAIT_UPDATE_REQ, "INVITE", "500 INVITE"},
      {UAS_WAIT_USER_ACCEPT, "INVITE", "500 INVITE"},
      {UAS_WAIT_USER_CONF, "PRACK", "481 PRACK"},
      {UAS_WAIT_USER_CONF, "UPDATE", "500 UPDATE"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(CallUasSession::GetStateName(row.state) + " " + row.method);
    ResetCalls();
    ForgetSent();
    host.Clear();
    ASSERT_GT(Ua(12, [](ImsUserProfile& p) { p.mSupportPrecondition = false; }), 0);
    // The INVITE through the session, as the stack hands it over.
    const std::string invite =
        Request("INVITE", 1, "Supported: 100rel\n", true, "", Body("sendrecv"));
    std::string tag;
    OnScheduler([&] {
      S()->SetProfileHandle(mHandle);
      S()->mState = WAIT_UAS_SESSION;
      S()->mInviteMsg = ParseSip(invite);
      S()->CreateUas();
      S()->OnSip(ParseSip(invite));
      ASSERT_NE(S()->mUas, nullptr);
      if (row.state != UAS_WAIT_PROGRESS) {
        L().SetState(row.state);
        // The reliable 183 of these waits has had its PRACK: nothing of ours is unacknowledged.
        L().mRseqCodes[1] = 183;
      }
      tag = L().GetDialog()->GetLocalTag().c_str();
    });
    Drain();
    EXPECT_EQ(NotificationsOf(10005).size(), 1u);
    ForgetSent();
    const std::string headers = row.method == "PRACK" ? "RAck: 9 1 INVITE\n" : "";
    FeedSession(row.method, 2, headers, row.method == "PRACK" ? "" : Body("sendrecv", "", "2"),
                tag);
    const auto sent = Checked();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Line(sent[0]), row.sent);
    if (row.sent.rfind("500", 0) == 0) {
      EXPECT_FALSE(HeaderOf(sent[0], "Retry-After").empty()) << sent[0];
    }
    EXPECT_EQ(LegState(), row.state);
    EXPECT_EQ(NotificationsOf(10005).size(), 1u) << "one incoming call";
    OnScheduler([&] { EXPECT_EQ(S()->GetState(), WAIT_UAS_SESSION) << row.method; });
  }
}

// The route set is the INVITE's Record-Route for the dialog's life: a later PRACK, UPDATE
// or ACK that carries a Record-Route of its own leaves it (RFC 3261 §12.2), and so does a
// lower CSeq, answered 500.
TEST_F(CallUasTransitionsTest, LaterRequestsKeepTheRouteSet) {
  struct Row {
    const char* name;
    std::string method;
    int cseq;
    std::string sent;
  };
  const Row rows[] = {
      {"PRACK of our 183", "PRACK", 2, "200 PRACK"},
      {"UPDATE while ringing", "UPDATE", 2, "200 UPDATE"},
      {"UPDATE below the remote CSeq", "UPDATE", 1, "500 UPDATE"},
      {"ACK of our 200", "ACK", 1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    ForgetSent();
    ASSERT_GT(Ua(12, [](ImsUserProfile& p) { p.mSupportPrecondition = false; }), 0);
    Leg(Request("INVITE", 1, "Supported: 100rel\nRecord-Route: <sip:p1.example.net;lr>\n", true,
                "", Body("sendrecv")));
    OnScheduler([&] {
      if (row.method == "PRACK") {
        ASSERT_EQ(L().SendInviteResp(183, "", 1, false, nullptr), 0);
        L().SetState(UAS_WAIT_PRACK_REQ);
      } else {
        ASSERT_EQ(L().OnProgressIncomingCall(), 0);
        if (row.method == "ACK") {
          ASSERT_EQ(L().OnAcceptCall(1), 0);
        }
        // The dialog has seen CSeq 2 from the caller already.
        if (row.cseq == 1 && row.method == "UPDATE") L().GetDialog()->SetRemoteCSeq(2);
      }
    });
    Drain();
    ForgetSent();
    Feed(row.method, row.cseq,
         std::string(row.method == "PRACK" ? "RAck: 1 1 INVITE\n" : "") +
             "Record-Route: <sip:p9.example.net;lr>\n",
         row.method == "UPDATE" ? Body("sendrecv", "", "2") : "");
    EXPECT_EQ(Lines(), row.sent.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{row.sent});
    OnScheduler([&] {
      ASSERT_EQ(L().GetDialog()->GetRouteSet().size(), 1u) << row.name;
      EXPECT_EQ(std::string(L().GetDialog()->GetRouteSet().front().uri().host().c_str()),
                "p1.example.net")
          << row.name;
    });
  }
}

}  // namespace
}  // namespace calltest
