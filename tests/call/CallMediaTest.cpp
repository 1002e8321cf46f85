// The media of a call over the real sessions and the engine stand-ins: call types from SDP,
// engine choice, audio direction updates with their reports and the hold tone, the route table,
// dedicated bearers, and offers and answers.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "call/CallDialog.h"
#include "call/CallUacSession.h"
#include "call/CallUasSession.h"
#include "media/AudioEventData.h"
#include "media/AudioInterfaceFactory.h"
#include "platform/clock.h"
#include "platform/engines/DromoAudioEngineClient.h"
#include "runtime/records/UAProfileData.h"
#include "tests/call/CallFixture.h"
#include "tests/media/FakeAudioInterface.h"
#include "tests/media/SessionTestUtil.h"
#include "tests/sdp/PeerUtil.h"
#include "sdp/SdpCreator.h"
#include "ua/UpdateRouteTable.h"

namespace calltest {
namespace {

using mediatest::Lines;

// The lines of a body as the peer wrote it.
Lines BodyLines(const std::string& body) {
  // Carriage returns are dropped wherever they stand and empty lines are skipped, while a last
  // line without a line end is kept: "v=0\r\n\r\ns=-" gives "v=0" and "s=-". mediatest::Body then
  // gets the same form as the hand-written line lists.
  Lines out;
  std::string line;
  for (char c : body) {
    if (c == '\r') continue;
    if (c == '\n') {
      if (!line.empty()) out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

// Audio(40000, "recvonly") gives m=audio 40000 RTP/AVP 100, a=rtpmap:100 AMR-WB/16000/1 and
// a=recvonly. Port 0 is SDP's way to refuse a stream, which several rows below use. The direction
// comes last, so attribute lines joined after it still belong to this audio section.
Lines Audio(int port, const std::string& dir, int pt = 100,
            const std::string& codec = "AMR-WB/16000/1") {
  return {"m=audio " + std::to_string(port) + " RTP/AVP " + std::to_string(pt),
          "a=rtpmap:" + std::to_string(pt) + " " + codec, "a=" + dir};
}

Lines Video(int port, const std::string& dir) {
  return {"m=video " + std::to_string(port) + " RTP/AVP 96", "a=rtpmap:96 H264/90000",
          "a=" + dir};
}

Lines Text(int port) { return {"m=text " + std::to_string(port) + " RTP/AVP 98",
                               "a=rtpmap:98 t140/1000", "a=sendrecv"}; }

// Order carries meaning, because an SDP attribute belongs to the m= line above it.
// Join({Audio(...), Video(...), Text(...)}) therefore keeps three sections apart, and a lone
// a=fmtp line put after Audio(...) extends the audio section.
Lines Join(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const char* const kAnswerSdp =
    "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
    "m=audio 40000 RTP/AVP 100\na=rtpmap:100 AMR-WB/16000/1\n"
    "a=fmtp:100 mode-set=0,1,2;octet-align=0\na=sendrecv\n";

// Sessions are worked on the scheduler thread, so the tests reach them through Run and copy what
// they want to check into locals. Bound gives a connected session without SIP traffic, enough for
// tests of media rules; Connect goes through an INVITE and a 200 OK, for tests such as those that
// expect a BYE to be sent.
class CallMediaTest : public CallFixture {
 protected:
  void SetUp() override {
    CallFixture::SetUp();
    // The flag is static, so the copiers are registered once in the process and not again by the
    // next test's SetUp. This relies on the host outliving a single fixture.
    static bool copiers = false;
    if (!copiers) {
      copiers = true;
      host.AddCopier([](ImsData& record, HostRecord& out) {
        auto* route = dynamic_cast<UpdateRouteTable*>(&record);
        if (!route) return false;
        out.fields["action"] = std::to_string(route->action);
        out.fields["address"] = route->address;
        return true;
      });
      host.AddCopier([](ImsData& record, HostRecord& out) {
        auto* r = dynamic_cast<DedicatedBearerEvent*>(&record);
        if (!r) return false;
        // In this event mBearerId carries the QCI and not the bearer's own id: a
        // DedicatedBearerData with id 5 and QCI 1 in state 1 comes out of Reports() as "1/1".
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["qci"] = std::to_string(r->mBearerId);
        out.fields["state"] = std::to_string(r->mBearerEvent);
        return true;
      });
    }
    fake.Reset();
    fake.SetRoutingRequired(false);
  }
  void TearDown() override {
    // A video channel left running holds the wake lock past the test's end.
    OnScheduler([&] {
      for (int id : {7, 8, 9}) Session(id)->StopVideo();
    });
    // The clock offset and the engine scripts are kept outside the fixture. Left set, they could
    // make timers of the next test fire early or its channels fail.
    platform::clock::SetTestOffsetMs(0);
    GetDromoAudioEngineClient()->ResetScripts();
    CallFixture::TearDown();
  }

  // The session under test: 7, or the one the last outgoing call was given.
  CallSession* S() { return Session(mCallId); }
  // Connect stores the session id from the set-up answer here and Bound puts 7 back, so S()
  // follows whichever helper ran last. A session pointer kept across such a call may belong to
  // another session.
  int mCallId = 7;
  // The assertion ends this helper and not the test that called it. Many tests therefore start
  // their locals with a value the expectation rejects, such as result = -1 before an expected 0.
  void Run(const std::function<void()>& fn) { ASSERT_TRUE(OnScheduler(fn)); }

  // A user agent with a P-CSCF, so that its requests can be built.
  int Ua(unsigned mno) {
    const int handle = CreateUa(mno);
    OnScheduler([&] {
      if (ImsUserProfile* p = Profile(handle)) {
        p->mPcscfAddrList = {"127.0.0.1"};
        p->mLocalIpAddr = "127.0.0.1";
        p->mPrefId = p->mImpu;
        // Bearer waits of the set-up stay out of the way unless a test runs them.
        p->mDbrTimer = 60000;
        // The scripted peer answers the INVITE's offer at once (no activation re-INVITE).
        p->mPrecondInitialSendrecv = true;
      }
    });
    return handle;
  }

  // A session of the user agent with an established dialog made by hand (no SIP).
  int Bound(unsigned mno) {
    const int handle = Ua(mno);
    mCallId = 7;
    Run([&] {
      S()->SetProfileHandle(handle);
      // State and dialog are set by hand, so no transaction or peer stands behind this session.
      // mSessionDialog is a raw pointer; a test that drops the dialog has to delete it and set the
      // pointer to nullptr, as the session-dialog test does.
      S()->mState = CONNECTED;
      S()->mSessionDialog = new CallDialog();
    });
    return handle;
  }

  // Needs a session dialog, so Bound or Connect must come first. The pair is marked as our offer
  // and the peer's answer. Calling it again swaps the SDP while the channels keep running, which
  // is how the tests bring about a change for UpdateAudioDirection to find.
  void SetSdp(const Lines& local, const Lines& remote, const std::string& remoteIp = "10.20.30.40") {
    auto l = mediatest::Sdp("127.0.0.1", local);
    auto r = mediatest::Sdp(remoteIp, remote);
    Run([&] {
      S()->mSessionDialog->SetLocalSdp(l.get());
      S()->mSessionDialog->SetRemoteSdp(r.get());
      S()->mSessionDialog->SetLocalOfferer(true);
    });
  }

  std::string LastInvite() {
    // Runs from the newest message back and reads i - 1, so the unsigned index stops at 0 without
    // wrapping. The last INVITE is the one wanted, because more than one may have been sent.
    for (size_t i = sStack->SentCount(); i > 0; --i) {
      std::string text = sStack->SentText(i - 1);
      if (text.rfind("INVITE ", 0) == 0) return text;
    }
    return "";
  }
  static std::string HeaderOf(const std::string& msg, const std::string& name) {
    // The leading line end and the colon keep "To" from matching inside another header's name or
    // value. The 4 skipped characters are \r\n before the name and ": " after it, so a Via found
    // at 100 has its value at 107.
    const size_t at = msg.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const size_t start = at + name.size() + 4;
    return msg.substr(start, msg.find("\r\n", start) - start);
  }
  std::string Response(int code, const std::string& phrase, const std::string& tag,
                       const std::string& body = "") {
    // Via, From, Call-ID and CSeq are copied from our last INVITE, since a response is matched to
    // its request by them. To gets the peer's tag added, which gives the dialog its remote half.
    // Calling this before an INVITE went out yields empty headers.
    const std::string invite = LastInvite();
    std::string text = "SIP/2.0 " + std::to_string(code) + " " + phrase + "\n";
    text += "Via: " + HeaderOf(invite, "Via") + "\n";
    text += "From: " + HeaderOf(invite, "From") + "\n";
    text += "To: " + HeaderOf(invite, "To") + ";tag=" + tag + "\n";
    text += "Call-ID: " + HeaderOf(invite, "Call-ID") + "\n";
    text += "CSeq: " + HeaderOf(invite, "CSeq") + "\n";
    text += "Contact: <sip:callee@127.0.0.1:5070>\n";
    if (!body.empty()) text += "Content-Type: application/sdp\n";
    // The body is written with bare \n, but the declared length counts two bytes per line end: a
    // body of 50 characters with 4 line ends is announced as 54.
    size_t lines = 0;
    for (char c : body) lines += c == '\n';
    text += "Content-Length: " + std::to_string(body.size() + lines) + "\n\n" + body;
    return text;
  }
  void Feed(const std::string& text) {
    auto msg = ParseSip(text);
    ASSERT_TRUE(msg) << text;
    OnScheduler([&] { S()->OnSip(std::move(msg)); });
    Drain();
  }
  // An outgoing call answered with AMR-WB: connected, its audio on the modem engine.
  int Connect(unsigned mno) {
    const int handle = Ua(mno);
    auto answer = Ask(new CallSetupData(201, handle, "sip:callee@ims.example.net", "", "", "", "",
                                        1, 0, 0, 0, nullptr, "", "", {}, "", "", false));
    EXPECT_TRUE(answer && answer->Int("result") == 0);
    // The id has to be taken over before Feed, which delivers the 200 OK to S(). With the old id
    // the answer would reach another session and the call would stay unconnected.
    if (answer && answer->Int("session") > 0) mCallId = answer->Int("session");
    Feed(Response(200, "OK", "b1", kAnswerSdp));
    CALL_SESSION_STATE state = IDLE;
    Run([&] { state = S()->GetState(); });
    EXPECT_EQ(state, CONNECTED);
    return handle;
  }

  std::vector<int> Statuses() {
    std::vector<int> out;
    for (auto& n : NotificationsOf(10004)) out.push_back(n.Int("status"));
    return out;
  }
  std::vector<std::string> Routes() {
    std::vector<std::string> out;
    for (auto& n : NotificationsOf(10010))
      out.push_back(n.Text("action") + " " + n.Text("address"));
    return out;
  }
  bool Pending(int event) {
    bool pending = false;
    Run([&] { pending = hasDelayedEventMessages(S(), event) > 0; });
    return pending;
  }
  std::vector<std::string> SentByes() {
    std::vector<std::string> out;
    for (const std::string& text : Sent())
      if (text.rfind("BYE ", 0) == 0) out.push_back(text);
    return out;
  }

  mediatest::FakeAudioInterface fake;
};

TEST_F(CallMediaTest, CallTypeFromSdpByMediaPortsDirectionsAndProfile) {
  const int handle = Ua(7);
  // current is the type stored before the SDP is read and matters for rows that keep it: inactive
  // video gives 2 when nothing is stored yet, but stays 1 when the call was already voice.
  // confType -1 means no conference.
  struct Row {
    const char* name;
    int mno;
    int tty;
    bool video;  // feature 6
    bool emergency;
    int current;
    int confType;
    Lines media;
    // The same two-way audio and video offer gives 2 with feature 6, 1 without it and 8 for an
    // emergency profile. An audio port of 0 outranks open video and gives 12, and the emergency
    // flag outranks the conference type, so that row gives 8 and not 6.
    int expected;
  } rows[] = {
      {"audio port 0", 7, 0, true, false, 0, -1, Join({Audio(0, "sendrecv"), Video(5000, "sendrecv")}), 12},
      {"no audio", 7, 0, true, false, 0, -1, Video(5000, "sendrecv"), 0},
      {"video port 0 + TTY text", 7, 2, true, false, 0, -1,
       Join({Audio(4000, "sendrecv"), Video(0, "sendrecv"), Text(4000)}), 9},
      {"RTT text", 7, 3, true, false, 0, -1, Join({Audio(4000, "sendrecv"), Text(4002)}), 14},
      {"text port 0", 7, 3, true, false, 0, -1, Join({Audio(4000, "sendrecv"), Text(0)}), 1},
      {"two-way video", 7, 0, true, false, 0, -1, Join({Audio(4000, "sendrecv"), Video(5000, "sendrecv")}), 2},
      {"video inactive, no type yet", 7, 0, true, false, 0, -1,
       Join({Audio(4000, "sendrecv"), Video(5000, "inactive")}), 2},
      {"video inactive, RTT video", 7, 3, true, false, 0, -1,
       Join({Audio(4000, "sendrecv"), Video(5000, "inactive"), Text(4002)}), 15},
      {"video inactive, voice kept", 7, 0, true, false, 1, -1,
       Join({Audio(4000, "sendrecv"), Video(5000, "inactive")}), 1},
      {"video sendonly", 7, 0, true, false, 0, -1, Join({Audio(4000, "sendrecv"), Video(5000, "sendonly")}), 3},
      {"video recvonly", 7, 0, true, false, 0, -1, Join({Audio(4000, "sendrecv"), Video(5000, "recvonly")}), 4},
      {"both sendonly keeps", 7, 0, true, false, 1, -1,
       Join({Audio(4000, "sendonly"), Video(5000, "sendonly")}), 1},
      {"MNO 3 recvonly", 3, 0, true, false, 1, -1, Join({Audio(4000, "sendonly"), Video(5000, "recvonly")}), 4},
      {"no feature 6", 7, 0, false, false, 0, -1, Join({Audio(4000, "sendrecv"), Video(5000, "sendrecv")}), 1},
      {"no feature 6, RTT video", 7, 3, false, false, 0, -1,
       Join({Audio(4000, "sendrecv"), Video(5000, "sendrecv"), Text(4002)}), 14},
      {"emergency video", 7, 0, true, true, 0, -1, Join({Audio(4000, "sendrecv"), Video(5000, "sendrecv")}), 8},
      {"emergency voice", 7, 0, true, true, 0, -1, Audio(4000, "sendrecv"), 7},
      {"emergency Korean conference", 4, 0, true, true, 0, 0,
       Join({Audio(4000, "sendrecv"), Video(5000, "sendrecv")}), 8},
      {"Korean conference voice", 4, 0, true, false, 0, 0, Audio(4000, "sendrecv"), 5},
      {"Korean conference video", 4, 0, true, false, 0, 1,
       Join({Audio(4000, "sendrecv"), Video(5000, "sendrecv")}), 6},
      {"MNO 34 predefined conference stays voice", 34, 0, true, false, 0, 2, Audio(4000, "sendrecv"), 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto sdp = mediatest::Sdp("10.1.1.1", row.media);
    int result = -1;
    Run([&] {
      ImsUserProfile* p = Profile(handle);
      p->mMno = static_cast<ImsUserProfile::MNO>(row.mno);
      p->mTtyType = row.tty;
      p->mIsEmergency = row.emergency;
      p->mFeatureList = row.video ? std::vector<unsigned>{6} : std::vector<unsigned>{};
      S()->SetProfileHandle(handle);
      S()->mCallType = static_cast<CallType>(row.current);
      S()->mConfType = row.confType;
      result = S()->GetCallTypeFromSdp(sdp.get());
      S()->mConfType = -1;
      p->mIsEmergency = false;
    });
    EXPECT_EQ(result, row.expected);
  }
}

TEST_F(CallMediaTest, OfferlessInviteTakesVideoFromTheContactForFiveOperators) {
  const int handle = Ua(1);
  // Without SDP the Contact header decides. Its ;video parameter yields 2 for operators 1 and 54,
  // while operator 7 ignores it and gets 1; operator 1 without the parameter gets 1 too.
  struct Row {
    int mno;
    const char* contact;
    int expected;
  } rows[] = {{1, "<sip:peer@10.0.0.1>;video", 2}, {54, "<sip:peer@10.0.0.1>;video", 2},
              {1, "<sip:peer@10.0.0.1>", 1},       {7, "<sip:peer@10.0.0.1>;video", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mno) + " " + row.contact);
    int result = -1;
    Run([&] {
      Profile(handle)->mMno = static_cast<ImsUserProfile::MNO>(row.mno);
      Profile(handle)->mFeatureList = {6};
      S()->SetProfileHandle(handle);
      // The Contact is read from the incoming leg's dialog, so the leg must exist before
      // SetRemoteContact. ClearUas removes it again, and the next row starts with a new leg and no
      // Contact left over.
      S()->CreateUas();
      BaseDialog::NameAddrs contacts;
      contacts.push_back(resip::NameAddr(resip::Data(row.contact)));
      S()->mUas->GetDialog()->SetRemoteContact(contacts);
      result = S()->GetCallTypeFromSdp(nullptr);
      S()->ClearUas();
    });
    EXPECT_EQ(result, row.expected);
  }
}

TEST_F(CallMediaTest, StoredCallTypeKeepsEmergencyAndTheProfileFrameSize) {
  const int handle = Ua(7);
  // From emergency voice, 7, a request for video, 2, is stored as 8, and from 8 a request for
  // voice, 1, goes back to 7: the emergency character survives the change. Conference type 5 is
  // not taken over from 7, while 18 replaces it.
  struct Row {
    int old;
    int requested;
    int stored;
  } rows[] = {{7, 2, 8}, {7, 5, 7}, {7, 18, 18}, {8, 1, 7}, {1, 2, 2}, {2, 1, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.old) + "->" + std::to_string(row.requested));
    int stored = -1;
    int width = 0;
    int height = 0;
    Run([&] {
      Profile(handle)->mMediaConfig.displayFormat = "vga";
      S()->SetProfileHandle(handle);
      S()->mCallType = static_cast<CallType>(row.old);
      S()->SetCallType(static_cast<CallType>(row.requested), true, false);
      stored = S()->GetCallType();
      width = S()->mDefaultVideoWidth;
      height = S()->mDefaultVideoHeight;
    });
    EXPECT_EQ(stored, row.stored);
    EXPECT_EQ(width, 640) << "width first, then height";
    EXPECT_EQ(height, 480);
  }
  Run([&] {
    // These pin the edges of the two ranges: 14 and 19 count as real-time text and 13 does not; 10
    // counts as TTY, 8 and 12 do not.
    EXPECT_FALSE(CallSession::IsRttCallType(13));
    EXPECT_TRUE(CallSession::IsRttCallType(14));
    EXPECT_TRUE(CallSession::IsRttCallType(19));
    EXPECT_FALSE(CallSession::IsTTyCallType(8));
    EXPECT_FALSE(CallSession::IsTTyCallType(12));
    EXPECT_TRUE(CallSession::IsTTyCallType(10));
    // The section still carries a=sendonly, so the -1 comes from port 0: a refused stream has no
    // direction, the same answer as for no SDP at all.
    auto sdp = mediatest::Sdp("10.1.1.1", Join({Audio(4000, "sendrecv"), Video(0, "sendonly")}));
    EXPECT_EQ(S()->GetVideoDirectionFromSdp(sdp.get()), -1) << "a video line of port 0";
    EXPECT_EQ(S()->GetVideoDirectionFromSdp(nullptr), -1);
  });
}

TEST_F(CallMediaTest, KoreanIncomingVideoWithH263GetsTheSmallFrame) {
  const int handle = Ua(4);
  // For an H263 candidate the frame is 144 by 176 although the profile says vga; with H264 the
  // profile applies and gives 640 by 480.
  struct Row {
    const char* codec;
    int width;
  } rows[] = {{"H263/90000", 144}, {"H264/90000", 640}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.codec);
    auto candidate = mediatest::Sdp(
        "10.1.1.1", Join({Audio(4000, "sendrecv"),
                          {"m=video 5000 RTP/AVP 96", std::string("a=rtpmap:96 ") + row.codec}}));
    int width = 0;
    int height = 0;
    Run([&] {
      Profile(handle)->mMediaConfig.displayFormat = "vga";
      S()->SetProfileHandle(handle);
      S()->CreateUas();
      S()->mUas->GetDialog()->SetCandidateSdp(candidate.get());
      S()->SetCallType(IMS_CALL_TYPE_VIDEO, true, false);
      width = S()->mDefaultVideoWidth;
      height = S()->mDefaultVideoHeight;
      S()->ClearUas();
    });
    EXPECT_EQ(width, row.width);
    EXPECT_EQ(height, row.width == 144 ? 176 : 480);
  }
}

TEST_F(CallMediaTest, EngineChoiceByPdnSoftphonePropertyAndAccessNetwork) {
  const int handle = Ua(7);
  // The first three rows stay on cellular access and change one input at a time, so PDN,
  // soft-phone flag and property are each shown to be enough for KVO. Wi-Fi access counts when it
  // names an i-wlan-node-id: "IEEE-802.11;" alone stays on DROMO.
  struct Row {
    const char* pdn;
    bool soft;
    const char* property;
    const char* pani;
    const char* engine;
  } rows[] = {
      {"wifi", false, "false", "3GPP-E-UTRAN-FDD", "KVO"},
      {"ims", true, "false", "3GPP-E-UTRAN-FDD", "KVO"},
      {"ims", false, "true", "3GPP-E-UTRAN-FDD", "KVO"},
      {"ims", false, "false", "IEEE-802.11;i-wlan-node-id=ffffff", "KVO"},
      {"ims", false, "false", "IEEE-802.11; country=US; i-wlan-node-id=ff", "KVO"},
      {"ims", false, "false", "IEEE-802.11;", "DROMO"},
      {"ims", false, "false", "3GPP-E-UTRAN-FDD", "DROMO"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pdn) + " " + row.pani + " " + row.property);
    // The property is written in every row, also as "false", because it outlives the row: the
    // "true" of the third one would otherwise decide the rows after it.
    platform::properties::Set("net.sip.vzthirdpartyapi", row.property);
    AudioInterface* chosen = nullptr;
    Run([&] {
      ImsUserProfile* p = Profile(handle);
      p->mPdn = row.pdn;
      p->mIsSoftphoneEnabled = row.soft;
      p->mCurPani = row.pani;
      S()->SetProfileHandle(handle);
      chosen = S()->SelectAudioInterface();
    });
    EXPECT_EQ(chosen, AudioInterfaceFactory::GetAudioInterface(row.engine));
  }
  platform::properties::Unset("net.sip.vzthirdpartyapi");
}

TEST_F(CallMediaTest, AudioStartHandsTheEngineTheNegotiatedChannelAndSafeEvsSettings) {
  const int handle = Bound(7);
  SetSdp(Audio(10000, "sendrecv"), Audio(40000, "sendrecv"));
  int result = -1;
  Run([&] {
    ImsUserProfile* p = Profile(handle);
    p->mMediaConfig.evsDiscontinuousTransmission = "1";
    p->mMediaConfig.evsDtxRecv = "";         // empty: 0
    p->mMediaConfig.evsHeaderFull = "yes";   // not a number: 0
    p->mMediaConfig.evsChannelAwareReceive = "3.7";
    p->mMediaConfig.evsCodecModeRequest = "x2";
    result = S()->StartAudio(&fake);
  });
  EXPECT_EQ(result, 0);
  // Int(n) counts the integer arguments of the engine call from 0, so Int(13) is the fourteenth
  // integer; Text(n) does the same for the strings.
  auto codec = fake.Last("SetCodecInfo");
  ASSERT_EQ(codec.op, "SetCodecInfo");
  EXPECT_EQ(codec.Text(0), "AMR-WB");
  // bDtx, bDtxRecv, bHfOnly ... iChAwareRecv, iCmr.
  EXPECT_EQ(codec.Int(13), 1);
  EXPECT_EQ(codec.Int(14), 0);
  EXPECT_EQ(codec.Int(15), 0);
  EXPECT_EQ(codec.Int(19), 3) << "a decimal setting is truncated";
  EXPECT_EQ(codec.Int(20), 0);
  EXPECT_EQ(codec.Text(1), "5.9");
  EXPECT_EQ(codec.Text(2), "13.2");
  EXPECT_EQ(codec.Text(5), "nb-wb");
  EXPECT_TRUE(Logged("evsHeaderFull is not a number"));
  auto created = fake.Last("CreateChannel");
  EXPECT_EQ(created.Text(1), "10.20.30.40");
  EXPECT_EQ(created.Text(2), "ims");
  EXPECT_EQ(fake.Last("StartChannel").Int(1), 3) << "sendrecv";
  int rcving = 0;
  Run([&] { rcving = S()->mRcvingMedia; });
  EXPECT_EQ(rcving & 0x01, 0x01);
  EXPECT_TRUE(Routes().empty()) << "this engine routes nothing";
  Run([&] { S()->StopAudio(); });
  EXPECT_EQ(fake.Ops().back(), "DeleteChannel");
}

TEST_F(CallMediaTest, NoChannelTowardAPeerThatRejectedAudio) {
  Bound(7);
  // Only the remote port is 0: we offered audio and the peer refused it. StartAudio must then fail
  // with -1 before CreateChannel, so there is no channel to clean up.
  SetSdp(Audio(10000, "sendrecv"), Audio(0, "sendrecv"));
  int result = 0;
  Run([&] { result = S()->StartAudio(&fake); });
  EXPECT_EQ(result, -1);
  for (const std::string& op : fake.Ops()) EXPECT_NE(op, "CreateChannel");
}

TEST_F(CallMediaTest, OnlyUnicastPeerAddressesOfThePdnFamilyEnterTheRouteTable) {
  const int handle = Bound(7);
  fake.SetRoutingRequired(true);
  struct Row {
    const char* address;
    bool ipv6;
    bool added;
    const char* why;
  } rows[] = {
      {"10.20.30.40", false, true, ""},
      {"0.0.0.0", false, false, "unspecified"},
      {"127.0.0.2", false, false, "loopback"},
      {"169.254.3.4", false, false, "link-local"},
      {"224.0.0.9", false, false, "multicast"},
      {"255.255.255.255", false, false, "broadcast"},
      {"127.0.0.1", false, false, "loopback"},
      {"2001:db8::1", true, false, "not of the PDN's family"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.address);
    host.Clear();
    platform::logring::Clear();
    SetSdp(Audio(10000, "sendrecv"), Audio(40000, "sendrecv"));
    auto remote = mediatest::Sdp(row.address, Audio(40000, "sendrecv"), row.ipv6);
    int result = -1;
    Run([&] {
      S()->mSessionDialog->SetRemoteSdp(remote.get());
      result = S()->StartAudio(&fake);
    });
    EXPECT_EQ(result, 0) << "the call goes on";
    if (row.added) {
      EXPECT_EQ(Routes(), std::vector<std::string>{"0 " + std::string(row.address)});
    } else {
      EXPECT_TRUE(Routes().empty());
      EXPECT_TRUE(Logged(std::string("refused for the route table: ") + row.why));
    }
    Run([&] { S()->StopAudio(); });
    if (row.added) {
      ASSERT_EQ(Routes().size(), 2u);
      EXPECT_EQ(Routes()[1], "1 " + std::string(row.address));
    }
  }
  // The P-CSCF's own address.
  host.Clear();
  platform::logring::Clear();
  Run([&] {
    Profile(handle)->mPcscfAddrList = {"10.9.9.9"};
    S()->AddMediaRoute("10.9.9.9");
  });
  EXPECT_TRUE(Routes().empty());
  EXPECT_TRUE(Logged("the P-CSCF's own"));
}

TEST_F(CallMediaTest, DirectionUpdatesReportByCarrierAndArmTheHoldTone) {
  struct Row {
    const char* name;
    int mno;
    const char* from;
    const char* to;
    bool force;
    int sipEvent;
    // With operator 7 held by the peer there is no report yet, but the hold tone check is armed.
    // Operator 1 in the same position reports 10 at once, and operator 44 reports 10 without
    // arming the check. With the profile's every-direction flag operator 7 reports 10 as well.
    std::vector<int> statuses;
    bool holdTone;
    // ModifyChannel's second integer is the direction: 3 for sendrecv, 2 for recvonly and 0 for
    // sendonly and inactive. An unchanged direction leads to no call unless force is set, when 3
    // is sent again.
    int lastModify;  // -1: none after the start
  } rows[] = {
      {"held, MNO 1 reports recvonly", 1, "sendrecv", "recvonly", false, 0, {10}, true, 2},
      {"held, MNO 44 network tone", 44, "sendrecv", "recvonly", false, 0, {10}, false, 2},
      {"held, other operator", 7, "sendrecv", "recvonly", false, 0, {}, true, 2},
      {"hold by us", 7, "sendrecv", "sendonly", false, 0, {9}, false, 0},
      {"inactive", 7, "sendrecv", "inactive", false, 0, {13}, false, 0},
      {"MNO 5 inactive", 5, "sendrecv", "inactive", false, 0, {10}, false, 0},
      {"MNO 9 incoming UPDATE", 9, "sendrecv", "sendonly", false, 14, {}, false, 0},
      {"MNO 9 other event", 9, "sendrecv", "sendonly", false, 0, {9}, false, 0},
      {"forced, unchanged", 7, "sendrecv", "sendrecv", true, 0, {}, false, 3},
      {"unchanged", 7, "sendrecv", "sendrecv", false, 0, {}, false, -1},
      {"every change flag", 7, "sendrecv", "recvonly", false, 0, {10}, true, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    const int handle = Bound(row.mno);
    // Just the local direction moves from row to row; port, codec and peer address stay the same,
    // so the running channel is modified and DeleteChannel must not appear.
    SetSdp(Audio(10000, row.from), Audio(40000, "sendrecv"));
    Run([&] {
      Profile(handle)->mReportEveryAudioDirection = std::string(row.name) == "every change flag";
      S()->StartAudio(&fake);
    });
    fake.ClearCalls();
    host.Clear();
    SetSdp(Audio(10000, row.to), Audio(40000, "sendrecv"));
    Run([&] { S()->UpdateAudioDirection(row.force, row.sipEvent); });
    EXPECT_EQ(Statuses(), row.statuses);
    EXPECT_EQ(Pending(CallSession::EVENT_PLAY_HOLD_TONE_BY_NETWORK), row.holdTone);
    auto modify = fake.Last("ModifyChannel");
    EXPECT_EQ(modify.op.empty() ? -1 : modify.Int(1), row.lastModify);
    EXPECT_TRUE(fake.CallsOf("DeleteChannel").empty()) << "updated in place";
  }
}

TEST_F(CallMediaTest, ResumeRemovesThePendingHoldToneWhichOtherwiseFiresAfter1500ms) {
  Bound(7);
  SetSdp(Audio(10000, "sendrecv"), Audio(40000, "sendrecv"));
  Run([&] { S()->StartAudio(&fake); });
  SetSdp(Audio(10000, "recvonly"), Audio(40000, "sendonly"));
  Run([&] { S()->UpdateAudioDirection(false, 0); });
  ASSERT_TRUE(Pending(CallSession::EVENT_PLAY_HOLD_TONE_BY_NETWORK));
  EXPECT_EQ(fake.Last("SetRtpTimeout").Int(1), 1) << "waiting for the network's tone";
  // Real time runs on beside the offset: a loaded machine is left half a second of it.
  platform::clock::SetTestOffsetMs(1000);
  Drain();
  EXPECT_TRUE(Pending(CallSession::EVENT_PLAY_HOLD_TONE_BY_NETWORK));
  host.Clear();
  SetSdp(Audio(10000, "sendrecv"), Audio(40000, "sendrecv"));
  // The resume settles the waiting check first: for operator 7 the hold had not been reported yet,
  // so 10 goes out and then 8 for the resumed call. The timer is removed with it, so it cannot
  // fire into a call that is talking again.
  Run([&] { S()->UpdateAudioDirection(false, 0); });
  EXPECT_FALSE(Pending(CallSession::EVENT_PLAY_HOLD_TONE_BY_NETWORK));
  EXPECT_EQ(Statuses(), (std::vector<int>{10, 8}));

  // Held again: the check fires on its own once 1500 ms have passed.
  SetSdp(Audio(10000, "recvonly"), Audio(40000, "sendonly"));
  Run([&] { S()->UpdateAudioDirection(false, 0); });
  ASSERT_TRUE(Pending(CallSession::EVENT_PLAY_HOLD_TONE_BY_NETWORK));
  // The offset is a total, not a step. The second check was armed at offset 1000, so 2600 puts the
  // clock 1600 ms past it, just over the 1500 ms wait.
  platform::clock::SetTestOffsetMs(1000 + 1600);
  // The scheduler notices the moved clock at its next wake-up.
  EXPECT_TRUE(zeltest::WaitUntil(
      [&] { return !Pending(CallSession::EVENT_PLAY_HOLD_TONE_BY_NETWORK); }));
  Drain();
  EXPECT_TRUE(Logged("CONNECTED 1202"));
}

TEST_F(CallMediaTest, FailedChannelRebuildEndsTheCallAndReportsNoDirection) {
  struct Row {
    int mno;
    const char* reason;  // "" none
  } rows[] = {{54, "text=\"Internal Error\""}, {12, "text=\"Session Update Failed\""}, {7, ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mno);
    ResetCalls();
    // Connect is used because the failure has to end in a real BYE, which needs the dialog of an
    // answered INVITE; a session from Bound has none.
    Connect(row.mno);
    host.Clear();
    ForgetSent();
    // The codec changes (AMR-WB to AMR) and the new channel cannot be created.
    // Held at the same time: a call going on would wait for the network's hold tone.
    SetSdp(Audio(10000, "recvonly", 98, "AMR/8000/1"), Audio(40000, "sendonly", 98, "AMR/8000/1"),
           "127.0.0.1");
    GetDromoAudioEngineClient()->Script("KVO_CreateChannel", {-1, -1});
    CALL_SESSION_STATE state = IDLE;
    Run([&] {
      S()->UpdateAudioDirection(false, 0);
      state = S()->GetState();
    });
    EXPECT_EQ(state, TERMINATING);
    auto byes = SentByes();
    ASSERT_EQ(byes.size(), 1u);
    // The operator decides whether the BYE says why: 54 and 12 send a reason with their own text,
    // and 7 sends no Reason header. An empty reason in the row stands for that case.
    if (*row.reason) {
      EXPECT_NE(byes[0].find(row.reason), std::string::npos) << byes[0];
    } else {
      EXPECT_EQ(byes[0].find("Reason:"), std::string::npos) << byes[0];
    }
    EXPECT_TRUE(Statuses().empty()) << "no direction is reported for the ending call";
    EXPECT_FALSE(Pending(CallSession::EVENT_PLAY_HOLD_TONE_BY_NETWORK));
    GetDromoAudioEngineClient()->ResetScripts();
  }
}

TEST_F(CallMediaTest, AudioCodecNameOfTheAgreedPair) {
  Bound(7);
  // Row one agrees on payload 97 although 0 comes first in our list, and AMR is reported as
  // AMR-NB. In row three the payload numbers differ, 100 and 96, and the name keeps our spelling,
  // amr-wb. A missing channel count equals /1, so /2 in the last row leaves no match.
  struct Row {
    Lines local;
    Lines remote;
    std::string name;
  } rows[] = {
      {{"m=audio 4000 RTP/AVP 0 97", "a=rtpmap:0 PCMU/8000", "a=rtpmap:97 AMR/8000"},
       {"m=audio 5000 RTP/AVP 97 101", "a=rtpmap:97 AMR/8000/1", "a=rtpmap:101 telephone-event/8000"},
       "AMR-NB"},
      {{"m=audio 4000 RTP/AVP 101", "a=rtpmap:101 telephone-event/8000"},
       {"m=audio 5000 RTP/AVP 101", "a=rtpmap:101 telephone-event/8000"},
       ""},
      {{"m=audio 4000 RTP/AVP 100", "a=rtpmap:100 amr-wb/16000"},
       {"m=audio 5000 RTP/AVP 96", "a=rtpmap:96 AMR-WB/16000/1"},
       "amr-wb"},
      {{"m=audio 4000 RTP/AVP 100", "a=rtpmap:100 AMR-WB/16000"},
       {"m=audio 5000 RTP/AVP 96", "a=rtpmap:96 AMR-WB/16000/2"},
       ""},
  };
  for (const Row& row : rows) {
    SetSdp(row.local, row.remote);
    std::string name = "?";
    Run([&] { name = S()->GetAudioCodecName(S()->mSessionDialog); });
    EXPECT_EQ(name, row.name);
  }
  EXPECT_TRUE(Logged("no matching codec"));
}

TEST_F(CallMediaTest, TextChannelEngineByCallTypeAndItsReceiveBits) {
  const int handle = Bound(7);
  Run([&] { Profile(handle)->mTtyType = 3; });
  SetSdp(Join({Audio(10000, "sendrecv"), Text(10002)}), Join({Audio(40000, "sendrecv"), Text(40002)}));
  // Type 9 puts its text on the engine handed to StartText, type 14 on a separate text engine, so
  // in that case the fake must see no CreateChannel.
  struct Row {
    int callType;
    const char* engine;
  } rows[] = {{9, "fake"}, {14, "NURT"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.callType);
    fake.ClearCalls();
    int result = -1;
    int rcving = 0;
    Run([&] {
      S()->mCallType = static_cast<CallType>(row.callType);
      result = S()->StartText(&fake);
      rcving = S()->mRcvingMedia;
    });
    EXPECT_EQ(result, 0);
    if (std::string(row.engine) == "fake") {
      EXPECT_FALSE(fake.CallsOf("CreateChannel").empty()) << "TTY text runs on the voice engine";
    } else {
      EXPECT_TRUE(fake.CallsOf("CreateChannel").empty());
    }
    // Bit 0x10 is set while text can be received. It goes away on recvonly, and after StopText
    // neither 0x10 nor 0x20 is left.
    EXPECT_EQ(rcving & 0x10, 0x10);
    SetSdp(Join({Audio(10000, "sendrecv"), Text(10002)}), Join({Audio(40000, "sendrecv"), Text(40002)}));
    Run([&] {
      S()->UpdateTextDirection(SDP_DIRECTION_RECVONLY);
      rcving = S()->mRcvingMedia;
    });
    EXPECT_EQ(rcving & 0x10, 0) << "the text engine only receives sendrecv";
    Run([&] {
      S()->StopText();
      rcving = S()->mRcvingMedia;
    });
    EXPECT_EQ(rcving & 0x30, 0);
  }
}

TEST_F(CallMediaTest, AnsweredCallMedia) {
  // USSD: no media at all.
  Bound(7);
  // Port 0 on both sides means there is nothing to start, and that counts as success: the result
  // is 0 and the audio channel stays -1.
  SetSdp(Audio(0, "sendrecv"), Audio(0, "sendrecv"));
  int result = -1;
  Run([&] {
    CallDialog dialog(*S()->mSessionDialog);
    result = S()->StartAllMediaForUAS(&dialog);
  });
  EXPECT_EQ(result, 0);
  int channel = 0;
  Run([&] { channel = S()->GetAudioChannel(); });
  EXPECT_EQ(channel, -1);

  // A real-time-text call whose text channel cannot be made ends with a plain BYE.
  ResetCalls();
  const int handle = Connect(7);
  Run([&] {
    Profile(handle)->mTtyType = 3;
    // The channel made by Connect is stopped first; with it still running the request would be
    // refused at once, as the last part of this test shows, and the text failure would not be
    // reached.
    S()->StopAudio();
  });
  ForgetSent();
  SetSdp(Join({Audio(10000, "sendrecv"), Text(10002)}), Audio(40000, "sendrecv"), "127.0.0.1");
  CALL_SESSION_STATE state = IDLE;
  Run([&] {
    CallDialog dialog(*S()->mSessionDialog);
    result = S()->StartAllMediaForUAS(&dialog);
    state = S()->GetState();
  });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(state, TERMINATING);
  auto byes = SentByes();
  ASSERT_EQ(byes.size(), 1u);
  EXPECT_EQ(byes[0].find("Reason:"), std::string::npos);

  // Audio already running: refused without touching the call.
  ResetCalls();
  Connect(7);
  Run([&] {
    CallDialog dialog(*S()->mSessionDialog);
    result = S()->StartAllMediaForUAS(&dialog);
    state = S()->GetState();
  });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(state, CONNECTED);
}

TEST_F(CallMediaTest, SessionDialogKeptTakesTheSdpVersionAndCSeqs) {
  Bound(7);
  SetSdp(Audio(10000, "sendrecv"), Audio(40000, "sendrecv"));
  Run([&] {
    CallDialog leg(*S()->mSessionDialog);
    // The leg's values are all different, 42, 7 and 9, so a mix-up of the two CSeqs would show.
    // They are written into the dialog the session already has, which the pointer comparison with
    // before confirms.
    leg.GetLocalSdp()->session().origin().version() = 42;
    leg.SetLocalCSeq(7);
    leg.SetRemoteCSeq(9);
    CallDialog* before = S()->mSessionDialog;
    S()->UpdateSessionDialog(&leg, true);
    EXPECT_EQ(S()->mSessionDialog, before);
    EXPECT_EQ(S()->mSessionDialog->GetLocalSdp()->session().origin().version(), 42u);
    EXPECT_EQ(S()->mSessionDialog->GetLocalCSeq(), 7u);
    EXPECT_EQ(S()->mSessionDialog->GetRemoteCSeq(), 9u);
    // Without an established dialog nothing happens.
    delete S()->mSessionDialog;
    S()->mSessionDialog = nullptr;
    S()->UpdateSessionDialog(&leg, true);
    EXPECT_EQ(S()->mSessionDialog, nullptr);
  });
}


// State 1 stands for an added bearer, 2 for a modified and 3 for a deleted one. The id defaults to
// 5 and is separate from the QCI.
DedicatedBearerData Bearer(int qci, int state, const std::string& pdn = "ims", int id = 5) {
  DedicatedBearerData r;
  r.mBearerId = id;
  r.mPdnType = pdn;
  r.mQci = qci;
  r.mState = state;
  return r;
}

// The incoming leg here notes what the session tells it in mJournal and takes its reply to an
// expired wait from mScripted, so these tests can check the hand-over from session to leg without
// a peer.
class CallBearerTest : public CallMediaTest {
 protected:
  // An incoming leg whose voice and video preconditions are mandatory and not met.
  void Leg(int handle, CALL_SESSION_STATE state) {
    Run([&] {
      S()->SetProfileHandle(handle);
      S()->mState = state;
      S()->CreateUas();
      CallDialog* d = S()->mUas->GetDialog();
      for (PrecondStatus* e : {&d->mPrecondTable.mVoice, &d->mPrecondTable.mVideo}) {
        e->mLocalDesStrength = 0;
        e->mLocalCurrDir = 0;
        e->mLocalDesDir = 3;
      }
    });
  }
  std::vector<std::string> Reports() {
    std::vector<std::string> out;
    for (auto& n : NotificationsOf(10016)) out.push_back(n.Text("qci") + "/" + n.Text("state"));
    return out;
  }
  std::vector<std::string> UasJournal() {
    std::vector<std::string> out;
    Run([&] { out = S()->mUas ? S()->mUas->mJournal : std::vector<std::string>{}; });
    return out;
  }
};

TEST_F(CallBearerTest, BearerReportsByPdnQciStateAndAccess) {
  struct Row {
    const char* name;
    const char* pani;
    DedicatedBearerData record;
    int callType;
    std::vector<std::string> reports;
    std::vector<std::string> journal;
    // A bearer for QCI 1 meets the voice precondition and stops the voice wait. A deletion is
    // reported but leaves the wait running, and a video bearer touches neither. QCI 5 on a
    // real-time text call stops the voice wait without marking voice as met.
    bool voiceQos;
    bool voiceTimerLeft;
  } rows[] = {
      {"voice added", "3GPP-E-UTRAN-FDD", Bearer(1, 1), 1, {"1/1"}, {"PRECOND_MET 1"}, true, false},
      {"voice modified", "3GPP-E-UTRAN-FDD", Bearer(1, 2), 1, {"1/2"}, {"PRECOND_MET 1"}, true, false},
      {"voice deleted", "3GPP-E-UTRAN-FDD", Bearer(1, 3), 1, {"1/3"}, {}, false, true},
      {"other PDN", "3GPP-E-UTRAN-FDD", Bearer(1, 1, "internet"), 1, {}, {}, false, true},
      {"QCI 5 on a voice call", "3GPP-E-UTRAN-FDD", Bearer(5, 1), 1, {}, {}, false, true},
      // Handled as voice, but the voice record stays as it was.
      {"QCI 5 on an RTT call", "3GPP-E-UTRAN-FDD", Bearer(5, 1), 14, {"5/1"}, {}, false, false},
      {"video added", "3GPP-E-UTRAN-FDD", Bearer(2, 1), 2, {"2/1"}, {"PRECOND_MET 2"}, false, true},
      {"Wi-Fi access", "IEEE-802.11;i-wlan-node-id=00", Bearer(1, 3), 1, {"1/3"}, {}, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    host.Clear();
    const int handle = Ua(7);
    Run([&] { Profile(handle)->mCurPani = row.pani; });
    Leg(handle, WAIT_UAS_SESSION);
    DedicatedBearerData record = row.record;
    bool voiceQos = false;
    bool timerLeft = false;
    Run([&] {
      S()->mCallType = static_cast<CallType>(row.callType);
      // The wait is far longer than the test, so mDbrTimerId[0], the voice slot, becomes -1 here
      // by being cancelled and not by running out.
      S()->StartDbrTimer(60000, 1);
      // On Wi-Fi the voice precondition is met without a bearer; UpdateQos brings that about
      // beforehand, and the row then shows that a deleted bearer does not take it back.
      if (std::string(row.name) == "Wi-Fi access") S()->UpdateQos(S()->mUas->GetDialog());
      S()->OnDedicatedBearer(&record);
      voiceQos = S()->mUas->GetDialog()->mVoiceLocalPrecondMet;
      timerLeft = S()->mDbrTimerId[0] != -1;
    });
    EXPECT_EQ(Reports(), row.reports);
    EXPECT_EQ(UasJournal(), row.journal);
    EXPECT_EQ(voiceQos, row.voiceQos);
    EXPECT_EQ(timerLeft, row.voiceTimerLeft);
  }
  EXPECT_TRUE(Logged("not suitable QCI(5)"));
}

TEST_F(CallBearerTest, RealTimeTextOnTheVoiceBearerForTMobile) {
  const int handle = Ua(2);
  Leg(handle, WAIT_UAS_SESSION);
  auto local = mediatest::Sdp("127.0.0.1", Join({Audio(10000, "sendrecv"), Text(10002)}));
  DedicatedBearerData record = Bearer(1, 1, "ims", 9);
  // The filter's port range 10002 to 10002 is the port of our own text stream, which is how a QCI
  // 1 bearer is known to carry the text. Its id, 9, is remembered and the host hears of a text
  // bearer, "5/1".
  record.mFilters.push_back({0, 10002, 10002, 0, 0});
  record.mFilterCount = 1;
  int bearerId = 0;
  Run([&] {
    S()->mCallType = IMS_CALL_TYPE_RTT_VOICE;
    S()->mUas->GetDialog()->SetLocalSdp(local.get());
    S()->OnDedicatedBearer(&record);
    bearerId = S()->mRttNwkBearerId;
  });
  EXPECT_EQ(bearerId, 9);
  EXPECT_EQ(Reports(), std::vector<std::string>{"5/1"});
  // The text flow leaves the bearer: reported as a deleted text bearer.
  host.Clear();
  // State 2 is a modification, but without the filter for port 10002 the text has lost its bearer:
  // the host gets "5/3" and the remembered id returns to -1.
  record.mFilters.clear();
  record.mState = 2;
  Run([&] {
    S()->OnDedicatedBearer(&record);
    bearerId = S()->mRttNwkBearerId;
  });
  EXPECT_EQ(bearerId, -1);
  EXPECT_EQ(Reports(), std::vector<std::string>{"5/3"});
}

TEST_F(CallBearerTest, ShortReEstablishWindowDuringSetUpForMno9) {
  const int handle = Ua(9);
  Leg(handle, WAIT_UAS_SESSION);
  DedicatedBearerData lost = Bearer(1, 3);
  DedicatedBearerData back = Bearer(1, 1);
  // The call's own bearer first: deletions of other bearers are not the call's.
  Run([&] { S()->OnDedicatedBearer(&back); });
  EXPECT_EQ(Reports(), std::vector<std::string>{"1/1"});
  host.Clear();
  // For operator 9 the loss of the call's bearer during set-up is held back, and a timer decides.
  // The return inside the window removes that timer, so neither the loss nor the return is
  // reported.
  Run([&] { S()->OnDedicatedBearer(&lost); });
  EXPECT_TRUE(Reports().empty());
  Run([&] { S()->OnDedicatedBearer(&back); });
  EXPECT_TRUE(Reports().empty()) << "back within the window: the host hears nothing";
  EXPECT_FALSE(Pending(CallSession::EVENT_DBR_REESTABLISH_TIMER));
  // Not back: the deletion is reported when the window ends.
  Run([&] { S()->OnDedicatedBearer(&lost); });
  // Moving the clock on by 400 ms is enough to end the window; the deletion kept back then goes
  // out by itself.
  platform::clock::SetTestOffsetMs(400);
  EXPECT_TRUE(zeltest::WaitUntil([&] { return !Reports().empty(); }));
  EXPECT_EQ(Reports(), std::vector<std::string>{"1/3"});
}

TEST_F(CallBearerTest, WaitExpiryBySessionStateAndCarrier) {
  struct Row {
    const char* name;
    int mno;
    CALL_SESSION_STATE state;
    int legs;  // outgoing legs; -1 for the incoming leg
    bool legResult;
    // Operator 2 without a leg reports 11 and turns to WAIT_CANCEL; operator 7 in the same state
    // does nothing. For operator 9 an outgoing leg that gives up is reported while the session
    // stays in WAIT_UAC_SESSION, and an incoming leg that gives up leaves the session IDLE with
    // code 0.
    std::vector<int> statuses;
    int code;
    CALL_SESSION_STATE after;
  } rows[] = {
      {"connected", 2, CONNECTED, 0, false, {}, -1, CONNECTED},
      {"TMO without a leg", 2, WAIT_UAC_SESSION, 0, false, {11}, 503, WAIT_CANCEL},
      {"other operator without a leg", 7, WAIT_UAC_SESSION, 0, false, {}, -1, WAIT_UAC_SESSION},
      {"MNO 9 leg gives up", 9, WAIT_UAC_SESSION, 1, true, {11}, 503, WAIT_UAC_SESSION},
      {"MNO 9 leg goes on", 9, WAIT_UAC_SESSION, 1, false, {}, -1, WAIT_UAC_SESSION},
      {"incoming leg clears", 7, WAIT_UAS_SESSION, -1, true, {11}, 0, IDLE},
      {"incoming leg goes on", 7, WAIT_UAS_SESSION, -1, false, {}, -1, WAIT_UAS_SESSION},
  };
  const std::string response =
      "SIP/2.0 183 Session Progress\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK1\n"
      "From: <sip:a@b>;tag=f1\nTo: <sip:c@d>;tag=t1\nCall-ID: dbr@127.0.0.1\nCSeq: 1 INVITE\n"
      "Contact: <sip:c@127.0.0.1>\nContent-Length: 0\n\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    host.Clear();
    const int handle = Ua(row.mno);
    auto msg = ParseSip(response);
    CALL_SESSION_STATE after = IDLE;
    Run([&] {
      S()->SetProfileHandle(handle);
      S()->mState = row.state;
      if (row.legs < 0) {
        S()->CreateUas();
        // The incoming leg's reply to the expiry is scripted, 1 for giving up and 0 for going on,
        // while the outgoing legs below work theirs out from their precondition tables.
        S()->mUas->mScripted["onDbrTimeout"] = row.legResult ? 1 : 0;
      }
      for (int i = 0; i < row.legs; ++i) {
        auto* uac = new CallUacSession(S(), msg.get());
        // A leg gives up when its voice bearer is still awaited: mandatory, not reserved.
        uac->GetDialog()->mPrecondTable.mVoice.mLocalDesStrength = 0;
        uac->GetDialog()->mPrecondTable.mVoice.mLocalCurrDir = 0;
        uac->GetDialog()->mPrecondTable.mVoice.mLocalDesDir = 3;
        uac->GetDialog()->mVoiceLocalPrecondMet = !row.legResult;
        S()->mUacList.push_back(uac);
      }
      S()->HandleDbrTimer(IMS_CALL_TYPE_VOICE);
      after = S()->GetState();
    });
    EXPECT_EQ(Statuses(), row.statuses);
    const auto reports = NotificationsOf(10004);
    if (row.code >= 0 && !reports.empty()) {
      EXPECT_EQ(reports.back().Int("code"), row.code);
      if (row.code == 503) {
        EXPECT_EQ(reports.back().Text("reasonText"), "DBR Timeout - CSFB");
      }
    }
    EXPECT_EQ(after, row.after);
  }
  EXPECT_TRUE(Logged("Ignore state 4"));
}

TEST_F(CallBearerTest, NewCallTakesOverTheBearersOfAnActiveCall) {
  const int handle = Ua(7);
  Leg(handle, WAIT_UAS_SESSION);
  int result = -1;
  bool timerLeft = true;
  Run([&] {
    CallSession* other = Session(8);
    *other->mVoiceDbr = Bearer(1, 1, "ims", 3);
    S()->mCallType = IMS_CALL_TYPE_VOICE;
    S()->StartDbrTimer(60000, 1);
    // Session 8 already holds voice bearer 3. The new call on session 7 takes over its data, marks
    // voice as met and cancels its own wait, and the result 1 says that the bearer it needs is
    // there.
    result = S()->CheckPreviousDedicatedBearer(S()->mUas->GetDialog());
    timerLeft = S()->mDbrTimerId[0] != -1;
    EXPECT_EQ(S()->mVoiceDbr->mBearerId, 3);
    EXPECT_TRUE(S()->mUas->GetDialog()->mVoiceLocalPrecondMet);
    // A video call needs a video bearer too.
    S()->mCallType = IMS_CALL_TYPE_VIDEO;
    EXPECT_EQ(S()->CheckPreviousDedicatedBearer(S()->mUas->GetDialog()), 0);
    other->clearDedicatedBearerData();
  });
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(timerLeft);
}

TEST_F(CallMediaTest, OffersAcceptedAndRefused) {
  Bound(7);
  auto offer = mediatest::Sdp("10.1.1.1", Join({Audio(40000, "sendrecv"),
                                                {"a=fmtp:100 mode-set=0,1,2;octet-align=0"}}));
  auto second = mediatest::Sdp("10.1.1.2", Audio(40002, "sendrecv"));
  auto refused = mediatest::Sdp("10.1.1.3", Audio(40004, "sendrecv", 0, "PCMU/8000"));
  Run([&] {
    CallDialog dialog;
    // Three offers pass through the same dialog, so what one leaves behind is the starting point
    // of the next: ports 40000 and 40002 are accepted, and 40004 is refused with the remote SDP
    // still at 40002.
    EXPECT_EQ(S()->HandleSdpOffer(offer.get(), &dialog), 0);
    ASSERT_NE(dialog.GetCandidateSdp(), nullptr);
    ASSERT_NE(dialog.GetRemoteSdp(), nullptr);
    EXPECT_EQ(dialog.GetLocalSdp(), nullptr) << "the offer leaves the local SDP";
    EXPECT_EQ(S()->HandleSdpOffer(second.get(), &dialog), 0);
    EXPECT_EQ(SdpUtil::getAudioMedium(dialog.GetRemoteSdp()).port(), 40002u);
    // No codec in common: the creator's code goes back, the candidate goes, the remote stays.
    EXPECT_NE(S()->HandleSdpOffer(refused.get(), &dialog), 0);
    EXPECT_EQ(dialog.GetCandidateSdp(), nullptr);
    EXPECT_EQ(SdpUtil::getAudioMedium(dialog.GetRemoteSdp()).port(), 40002u);
    EXPECT_EQ(S()->HandleSdpOffer(nullptr, &dialog), -1);
    // A body that only fails when it is read is refused like any other.
    auto garbage = mediatest::Body({"v=0", "o=broken", "m=audio x RTP/AVP", "c=IN"});
    EXPECT_NE(S()->HandleSdpOffer(garbage.get(), &dialog), 0);
    EXPECT_EQ(dialog.GetCandidateSdp(), nullptr);
    S()->HandleSdpAnswer(garbage.get(), &dialog);
  });
}

TEST_F(CallMediaTest, AnswersByStateAndCarrier) {
  struct Row {
    int mno;
    bool connected;
    bool cancel;
    const char* reason;
    // For a call still being set up the operator decides what a bad answer does: 2 sends CANCEL
    // and reports 11, 15 sends CANCEL with a reason text and reports nothing, and 7 carries on.
    // Once connected, operator 2 carries on too.
    std::vector<int> statuses;
    CALL_SESSION_STATE after;
  } rows[] = {
      {2, false, true, "", {11}, WAIT_CANCEL},
      {15, false, true, "Invalid SDP offer or answer", {}, WAIT_CANCEL},
      {7, false, false, "", {}, WAIT_UAC_SESSION},
      {2, true, false, "", {}, CONNECTED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mno) + (row.connected ? " connected" : " setting up"));
    ResetCalls();
    const int handle = Ua(row.mno);
    auto ask = Ask(new CallSetupData(201, handle, "sip:callee@ims.example.net", "", "", "", "", 1,
                                     0, 0, 0, nullptr, "", "", {}, "", "", false));
    ASSERT_TRUE(ask && ask->Int("result") == 0);
    CallSession* call = Session(ask->Int("session"));
    ASSERT_NE(call, nullptr);
    // The offer is taken from the INVITE that was really sent, so the answers are judged against
    // the codecs of this user agent. It has to be read before ForgetSent empties the list that
    // LastInvite searches.
    auto ours = mediatest::Body(BodyLines(sdptest::BodyOf(LastInvite())));
    auto good = mediatest::Sdp("10.1.1.1", Join({Audio(40000, "sendrecv"),
                                                 {"a=fmtp:100 mode-set=0,1,2;octet-align=0"}}));
    auto bad = mediatest::Sdp("10.1.1.1", Audio(40000, "sendrecv", 0, "PCMU/8000"));
    host.Clear();
    ForgetSent();
    CALL_SESSION_STATE after = IDLE;
    Run([&] {
      if (row.connected) call->mState = CONNECTED;
      CallDialog dialog;
      dialog.SetLocalSdp(ours.get());
      dialog.SetLocalOfferer(true);
      // The bad answer comes first, on a dialog that holds just our offer. Afterwards the local
      // port is unchanged and no remote SDP or initial offer is stored, so a good answer can still
      // follow.
      call->HandleSdpAnswer(bad.get(), &dialog);
      EXPECT_EQ(SdpUtil::getAudioMedium(dialog.GetLocalSdp()).port(),
                SdpUtil::getAudioMedium(ours.get()).port())
          << "a refused answer leaves the dialog";
      EXPECT_EQ(dialog.GetRemoteSdp(), nullptr);
      EXPECT_EQ(call->mInitialLocalSdp, nullptr);
      after = call->GetState();
      if (row.connected) {
        call->HandleSdpAnswer(good.get(), &dialog);
        ASSERT_NE(dialog.GetRemoteSdp(), nullptr);
        ASSERT_NE(call->mInitialLocalSdp, nullptr) << "the first usable answer keeps our offer";
        // Negotiation would leave the codecs both sides share; equal counts therefore show that
        // the full offer was kept.
        EXPECT_EQ(SdpUtil::getAudioMedium(call->mInitialLocalSdp.get()).codecs().size(),
                  SdpUtil::getAudioMedium(ours.get()).codecs().size())
            << "a copy of the offer, not of the negotiated SDP";
        resip::SdpContents* kept = call->mInitialLocalSdp.get();
        call->HandleSdpAnswer(good.get(), &dialog);
        EXPECT_EQ(call->mInitialLocalSdp.get(), kept);
      }
    });
    EXPECT_EQ(after, row.after);
    std::vector<std::string> cancels;
    for (const std::string& text : Sent())
      if (text.rfind("CANCEL ", 0) == 0) cancels.push_back(text);
    EXPECT_EQ(cancels.size(), row.cancel ? 1u : 0u);
    if (row.cancel && *row.reason) {
      EXPECT_NE(cancels[0].find(row.reason), std::string::npos) << cancels[0];
    }
    EXPECT_EQ(Statuses(), row.statuses);
    const auto reports = NotificationsOf(10004);
    if (!row.statuses.empty() && !reports.empty()) {
      EXPECT_EQ(reports.back().Int("code"), 503);
      EXPECT_EQ(reports.back().Text("reasonText"), "INVALIDSDP");
    }
  }
}

TEST_F(CallMediaTest, PstnAnswerFlagOnlyForNonEmergencyMno3WithoutMmtel) {
  const int handle = Bound(3);
  Run([&] {
    CallDialog dialog;
    auto ours = mediatest::Sdp("127.0.0.1", Audio(10000, "sendrecv"));
    dialog.SetLocalSdp(ours.get());
    auto answer = mediatest::Sdp("10.1.1.1", Audio(40000, "sendrecv"));
    // Two answers go through without the peer's MMTEL capability, one for a normal and one for an
    // emergency profile. Just the first may set the flag, hence an exact count of log lines where
    // Logged would accept two.
    S()->mRemoteMmtelCapa = false;
    S()->HandleSdpAnswer(answer.get(), &dialog);
    Profile(handle)->mIsEmergency = true;
    S()->HandleSdpAnswer(answer.get(), &dialog);
    Profile(handle)->mIsEmergency = false;
  });
  int flagged = 0;
  for (auto& line : platform::logring::Snapshot())
    flagged += line.text.find("Setting isAnswerByPSTN for DiZ") != std::string::npos;
  EXPECT_EQ(flagged, 1);
}

TEST_F(CallMediaTest, EarlyMediaRestartByTagAddressAndCodec) {
  Bound(7);
  SetSdp(Audio(10000, "sendrecv"), Audio(40000, "sendrecv"));
  Run([&] { S()->StartAudio(&fake); });
  auto local = mediatest::Sdp("127.0.0.1", Audio(10000, "sendrecv"));
  auto sessionLevel = mediatest::Sdp("10.1.1.1", Audio(40000, "sendrecv"));
  auto mediaLevel = mediatest::Body({"v=0", "o=- 1 1 IN IP4 10.9.9.9", "s=-", "c=IN IP4 10.9.9.9",
                                     "t=0 0", "m=audio 40000 RTP/AVP 100", "c=IN IP4 10.1.1.1",
                                     "a=rtpmap:100 AMR-WB/16000/1"});
  auto moved = mediatest::Sdp("10.1.1.2", Audio(40000, "sendrecv"));
  auto otherCodec = mediatest::Sdp("10.1.1.1", Audio(40000, "sendrecv", 98, "AMR/8000/1"));
  auto localAmr = mediatest::Sdp("127.0.0.1", Audio(10000, "sendrecv", 98, "AMR/8000/1"));
  struct Row {
    const char* name;
    int mno;
    const char* nextTag;
    resip::SdpContents* nextLocal;
    resip::SdpContents* nextRemote;
    // A new To tag restarts the audio even with the same SDP, except for operator 62. With the tag
    // unchanged, the peer's address or the agreed codec has to differ; the codec row changes both
    // sides to AMR so that the pair still agrees.
    bool restart;
  } rows[] = {
      {"new To tag", 7, "t2", local.get(), sessionLevel.get(), true},
      {"new To tag, MNO 62", 62, "t2", local.get(), mediaLevel.get(), false},
      {"same address written twice", 7, "t1", local.get(), mediaLevel.get(), false},
      {"address moved", 7, "t1", local.get(), moved.get(), true},
      {"codec changed", 7, "t1", localAmr.get(), otherCodec.get(), true},
      {"no SDP pair", 7, "t1", nullptr, sessionLevel.get(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bool restart = !row.restart;
    Run([&] {
      ImsUserProfile* p = S()->GetUserProfile();
      p->mMno = static_cast<ImsUserProfile::MNO>(row.mno);
      CallDialog current;
      current.SetRemoteTag("t1");
      current.SetLocalSdp(local.get());
      current.SetRemoteSdp(sessionLevel.get());
      CallDialog next;
      next.SetRemoteTag(row.nextTag);
      next.SetLocalSdp(row.nextLocal);
      next.SetRemoteSdp(row.nextRemote);
      restart = S()->checkIfEarlyMediaChanged(&current, &next);
      EXPECT_FALSE(S()->checkIfEarlyMediaChanged(nullptr, &next));
    });
    EXPECT_EQ(restart, row.restart);
  }
  EXPECT_TRUE(Logged("early media dialog without SDP!"));
}

TEST_F(CallMediaTest, EngineMovesOnTheHostsRequest) {
  struct Row {
    const char* name;
    bool soft;
    std::vector<std::string> modes;
    const char* engineAfter;  // "" no channel
    bool changeLogged;
  } rows[] = {
      {"same engine", false, {"DROMO"}, "DROMO", false},
      {"soft-phone asks the modem", true, {"DROMO"}, "KVO", true},
      {"soft-phone STOP ignored", true, {"STOP"}, "DROMO", false},
      {"STOP then back on the same engine", false, {"STOP", "DROMO"}, "DROMO", true},
      {"STOP alone", false, {"STOP"}, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    const int handle = Connect(7);
    platform::logring::Clear();
    std::string engine;
    // The two start values differ, so the comparison of directions fails when neither was read.
    int direction = -2;
    int before = -3;
    Run([&] {
      before = S()->mAudioSession.GetDirection();
      Profile(handle)->mIsSoftphoneEnabled = row.soft;
      Profile(handle)->mVoiceEngineMode = 1;
      // The requests are applied one after another to the same call. In the STOP, DROMO row the
      // first takes the channel away and the second builds it again on the same engine, which is
      // logged as a change; DROMO alone finds that engine already in use and logs none.
      for (const std::string& mode : row.modes) {
        AudioInterfaceData data(1400, handle, mode);
        S()->DoUpdateAudioInterface(&data);
      }
      if (S()->GetAudioChannel() >= 0) {
        for (const char* name : {"DROMO", "KVO"})
          if (S()->mAudioSession.GetInterface() == AudioInterfaceFactory::GetAudioInterface(name))
            engine = name;
        direction = S()->mAudioSession.GetDirection();
      }
      Profile(handle)->mIsSoftphoneEnabled = false;
    });
    if (*row.engineAfter && std::string(row.engineAfter) != "KVO") {
      EXPECT_EQ(direction, before) << "the audio comes back with its direction";
    }
    if (std::string(row.engineAfter) != "KVO") {
      EXPECT_EQ(engine, row.engineAfter);
    }
    EXPECT_EQ(Logged("Change audio interface"), row.changeLogged);
  }
}

// SDP written by real peers: baresip calls a sipp UAS; both bodies go through the handlers.
TEST_F(CallMediaTest, PeerSdpThroughBothHandlersAndTheCallTypeRule) {
  if (!zeltest::HaveProgram("baresip") || !zeltest::HaveProgram("sipp"))
    GTEST_SKIP() << "baresip or sipp is not installed";
  zeltest::TempDir dir;
  const int sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  const std::string messages = dir.path() + "/messages.log";
  zeltest::PeerProcess sipp({"sipp", "-sn", "uas", "-i", "127.0.0.1", "-p",
                             std::to_string(sippPort), "-m", "1", "-trace_msg",
                             "-message_file", messages, "-timeout", "20s"},
                            dir.path() + "/sipp.out");
  // UDP gives the caller no sure sign that nobody listens yet, so the call is placed after sipp
  // has bound its port.
  ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::UdpPortBound(sippPort); }));
  sdptest::BaresipPeer peer;
  ASSERT_TRUE(peer.Start(0, {"net_interface\t\t127.0.0.1"}, "",
                         {"/dial sip:uas@127.0.0.1:" + std::to_string(sippPort)}))
      << peer.Log();
  // Returns the body of the first logged message found by start: from the blank line after its
  // headers up to the dashed line before the next message. Removing \r first makes that blank line
  // a plain double line end. If no dashed line follows yet, end is npos and substr runs to the end
  // of the text.
  auto block = [&](const std::string& start) {
    std::string text;
    for (char c : sdptest::ReadFile(messages))
      if (c != '\r') text += c;
    const size_t at = text.find(start);
    if (at == std::string::npos) return std::string();
    const size_t body = text.find("\n\n", at);
    const size_t end = text.find("\n-----", body);
    return body == std::string::npos ? std::string() : text.substr(body + 2, end - body - 2);
  };
  // Once the 200 OK has been logged, the INVITE before it is in the file too, so one wait covers
  // both bodies.
  ASSERT_TRUE(zeltest::WaitUntil([&] { return !block("SIP/2.0 200 OK").empty(); },
                                 std::chrono::milliseconds(15000)))
      << sdptest::ReadFile(messages);
  auto offer = mediatest::Body(BodyLines(block("INVITE sip:")));
  auto answer = mediatest::Body(BodyLines(block("SIP/2.0 200 OK")));

  const int handle = Bound(7);
  auto ours = mediatest::Sdp("127.0.0.1", Audio(10000, "sendrecv", 0, "PCMU/8000"));
  Run([&] {
    SdpCreator* creator = Profile(handle)->mSdpCreator;
    ASSERT_NE(creator, nullptr);
    // The peer's offer, as an incoming call would bring it.
    CallDialog incoming;
    CallDialog direct;
    resip::SdpContents expected;
    // The creator is asked directly first and the handler has to agree with it. The test thus
    // checks how the handlers act on a result and does not depend on which codecs the installed
    // peers happen to offer.
    const int creatorResult = creator->CreateCandidateSdpAnswer(expected, &direct, offer.get());
    EXPECT_EQ(S()->HandleSdpOffer(offer.get(), &incoming), creatorResult);
    EXPECT_EQ(incoming.GetCandidateSdp() != nullptr, creatorResult == 0);
    EXPECT_EQ(S()->GetCallTypeFromSdp(offer.get()), IMS_CALL_TYPE_VOICE);
    // The peer's answer to an offer of ours.
    CallDialog outgoing;
    outgoing.SetLocalSdp(ours.get());
    outgoing.SetLocalOfferer(true);
    CallDialog mirror;
    mirror.SetLocalSdp(ours.get());
    resip::SdpContents negotiated;
    const int negotiatedResult =
        creator->CreateNegotiatedSdpOffer(negotiated, &mirror, answer.get(), false, false);
    S()->HandleSdpAnswer(answer.get(), &outgoing);
    EXPECT_EQ(outgoing.GetRemoteSdp() != nullptr, negotiatedResult == 0);
    EXPECT_EQ(S()->GetCallTypeFromSdp(answer.get()), IMS_CALL_TYPE_VOICE);
  });
}

TEST_F(CallMediaTest, VideoStartSetsReceiveBitsRoutesAndArmsLipSyncOnce) {
  const int handle = Bound(7);
  Run([&] { Profile(handle)->mMediaConfig.enableAvSync = true; });
  SetSdp(Join({Audio(10000, "sendrecv"), Video(10002, "sendrecv")}),
         Join({Audio(40000, "sendrecv"), Video(40002, "sendrecv")}));
  int result = -1;
  int rcving = 0;
  Run([&] {
    result = S()->StartVideo(SDP_DIRECTION_NONE);
    rcving = S()->mRcvingMedia;
  });
  ASSERT_EQ(result, 0);
  EXPECT_EQ(rcving & 0x04, 0x04);
  EXPECT_TRUE(Pending(CallSession::EVENT_LIP_SYNC_TIMER));
  EXPECT_EQ(Routes(), std::vector<std::string>{"0 10.20.30.40"}) << "video routes on every engine";
  // The second start comes while the timer is still waiting. The log line is counted, because
  // Pending answers just yes or no and would not reveal a second timer.
  Run([&] { S()->StartVideo(SDP_DIRECTION_NONE); });
  int armed = 0;
  for (auto& line : platform::logring::Snapshot())
    armed += line.text.find("Ready to AV Sync!!") != std::string::npos;
  EXPECT_EQ(armed, 1) << "armed once while pending";
  // Sending only: nothing to receive, no lip sync.
  Run([&] {
    // 0x08 is set by hand next to 0x04, so the check against 0x0C proves that a send-only start
    // clears both bits.
    S()->mRcvingMedia |= 0x08;
    result = S()->StartVideo(SDP_DIRECTION_SENDONLY);
    rcving = S()->mRcvingMedia;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(rcving & 0x0C, 0);
  EXPECT_FALSE(Pending(CallSession::EVENT_LIP_SYNC_TIMER));
}

TEST_F(CallMediaTest, VideoStopKeepsTheRouteTheVoiceChannelStillUses) {
  Bound(7);
  fake.SetRoutingRequired(true);
  SetSdp(Join({Audio(10000, "sendrecv"), Video(10002, "sendrecv")}),
         Join({Audio(40000, "sendrecv"), Video(40002, "sendrecv")}));
  Run([&] {
    S()->StartAudio(&fake);
    S()->StartVideo(SDP_DIRECTION_NONE);
  });
  // Voice and video go to the same peer address and share one route, so the host is told to add it
  // once. The removal has to wait for the last of the two channels, or the remaining one would
  // lose its route.
  EXPECT_EQ(Routes(), std::vector<std::string>{"0 10.20.30.40"});
  Run([&] { S()->StopVideo(); });
  EXPECT_EQ(Routes().size(), 1u) << "the voice channel still routes to the peer";
  Run([&] { S()->StopAudio(); });
  EXPECT_EQ(Routes(), (std::vector<std::string>{"0 10.20.30.40", "1 10.20.30.40"}))
      << "nothing is left behind once both are gone";
}

TEST_F(CallMediaTest, ChinaVideoTakesTheBearerUplinkRateOnlyWhenAdded) {
  const int handle = Bound(9);
  SetSdp(Join({Audio(10000, "sendrecv"), Video(10002, "sendrecv")}),
         Join({Audio(40000, "sendrecv"), Video(40002, "sendrecv")}));
  // State 2 is tried first and must not use the rates; the same rates then count in state 1. The
  // log is cleared in each pass, so the line of one cannot answer for the other.
  for (int state : {2, 1}) {
    SCOPED_TRACE(state);
    platform::logring::Clear();
    Run([&] {
      S()->SetProfileHandle(handle);
      S()->mVideoDbr->mState = state;
      S()->mVideoDbr->mMaxBitRateUl = 512;
      S()->mVideoDbr->mMaxBitRateDl = 1024;
      S()->StartVideo(SDP_DIRECTION_NONE);
    });
    EXPECT_EQ(Logged("Video MBR UL=512 DL=1024"), state == 1);
  }
}

TEST_F(CallMediaTest, StoredCallTypeStartsAndStopsVideo) {
  struct Row {
    const char* name;
    int mno;
    int type;
    const char* audio;
    const char* video;
    // Video runs for a video type with a sendrecv pair. It stays off for a voice type although the
    // SDP would allow it, and with audio and video both sendonly the start is skipped and logged.
    bool videoOn;
    bool skipped;
    int modifyVideo;  // direction told to the host, -1 none
  } rows[] = {
      {"video call", 7, 2, "sendrecv", "sendrecv", true, false, -1},
      {"voice call", 7, 1, "sendrecv", "sendrecv", false, false, -1},
      {"both held", 7, 2, "sendonly", "sendonly", false, true, -1},
      {"MNO 3 video off", 3, 2, "sendrecv", "inactive", false, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    host.Clear();
    platform::logring::Clear();
    Bound(row.mno);
    SetSdp(Join({Audio(10000, row.audio), Video(10002, row.video)}),
           Join({Audio(40000, "sendrecv"), Video(40002, "sendrecv")}));
    int rcving = 0;
    Run([&] {
      // With false as the second argument the new type also starts or stops video, which is why a
      // full SDP pair is set beforehand; the tests that look at the stored type alone pass true.
      S()->SetCallType(static_cast<CallType>(row.type), false, false);
      rcving = S()->mRcvingMedia;
    });
    EXPECT_EQ((rcving & 0x04) != 0, row.videoOn);
    EXPECT_EQ(Logged("Skip StartVideo()"), row.skipped);
    auto modify = NotificationsOf(10014);
    EXPECT_EQ(modify.size(), row.modifyVideo >= 0 ? 1u : 0u);
  }
}

TEST_F(CallBearerTest, AnExpiredWaitLeavesTheOtherMediaWaitsRunning) {
  const int handle = Ua(7);
  Leg(handle, CONNECTED);
  Run([&] {
    // The two waits have their own slots, 0 for voice and 1 for video. A voice wait of 1 ms runs
    // out almost at once while the video wait of a minute is still far from its end.
    S()->StartDbrTimer(1, IMS_CALL_TYPE_VOICE);
    S()->StartDbrTimer(60000, IMS_CALL_TYPE_VIDEO);
  });
  // The voice wait expires on its own.
  EXPECT_TRUE(zeltest::WaitUntil([&] {
    int voice = 0;
    OnScheduler([&] { voice = S()->mDbrTimerId[0]; });
    return voice == -1;
  }));
  bool videoLeft = false;
  Run([&] {
    videoLeft = S()->mDbrTimerId[1] != -1;
    S()->CancelDbrTimer(IMS_CALL_TYPE_VIDEO);
  });
  EXPECT_TRUE(videoLeft) << "the video wait can still be cancelled";
  EXPECT_FALSE(Pending(CallSession::EVENT_DBR_TIMER));
}

TEST_F(CallBearerTest, NoBearerWaitWithoutATimeoutOrOverCheckedWifi) {
  // A delay of 0 means no wait at all. Wi-Fi access suppresses the wait when the profile asks for
  // the check; the last two rows have one of these two conditions each, and there the wait starts.
  struct Row {
    int delay;
    bool wifiCheck;
    std::string pani;
    bool started;
  } rows[] = {
      {0, false, "3GPP-E-UTRAN-FDD", false},
      {60000, true, "IEEE-802.11;i-wlan-node-id=ffffffffffff", false},
      {60000, false, "IEEE-802.11;i-wlan-node-id=ffffffffffff", true},
      {60000, true, "3GPP-E-UTRAN-FDD", true},
  };
  const int handle = Ua(7);
  Leg(handle, CONNECTED);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.delay);
    SCOPED_TRACE(row.pani);
    bool started = false;
    Run([&] {
      ImsUserProfile* p = Profile(handle);
      p->mDbrWifiCheck = row.wifiCheck;
      p->mCurPani = row.pani;
      S()->StartDbrTimer(row.delay, IMS_CALL_TYPE_VOICE);
      started = S()->mDbrTimerId[0] != -1;
      S()->CancelDbrTimer(IMS_CALL_TYPE_VOICE);
    });
    EXPECT_EQ(started, row.started);
  }
  EXPECT_FALSE(Pending(CallSession::EVENT_DBR_TIMER));
}

}  // namespace
}  // namespace calltest

namespace calltest {
namespace {

// After the peer's hold the call waits 1500 ms for the network's hold tone: the first RTP
// packet or no report at all means the network plays it; RTP inactivity means a local tone.
TEST_F(CallMediaTest, HoldToneOutcomesRacingTheNetworkCheck) {
  struct Row {
    const char* name;
    int mno;
    // 28 is the engine's report of RTP inactivity and 29 that of the first packet. With 0 no
    // report comes and the clock is moved 1600 ms instead, past the 1500 ms wait.
    int report;  // engine code, 0: none before the check fires
    bool localTone;
    int direction;  // the channel's last direction
  } rows[] = {
      {"inactivity: local tone", 7, 28, true, 0},
      {"inactivity, MNO 60: no local tone", 60, 28, false, 0},
      {"first packet: network tone", 7, 29, false, 2},
      {"no report: network tone", 7, 0, false, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    platform::clock::SetTestOffsetMs(0);
    Bound(row.mno);
    SetSdp(Audio(10000, "sendrecv"), Audio(40000, "sendrecv"));
    Run([&] { S()->StartAudio(&fake); });
    SetSdp(Audio(10000, "recvonly"), Audio(40000, "sendonly"));
    Run([&] { S()->UpdateAudioDirection(false, 0); });
    ASSERT_TRUE(Pending(CallSession::EVENT_PLAY_HOLD_TONE_BY_NETWORK));
    host.Clear();
    fake.ClearCalls();
    if (row.report) {
      Run([&] {
        SendEventMessage(CreateEventMessage(S(), CallSession::EVENT_RTP_RTCP, nullptr, row.report));
      });
      Drain();
    } else {
      platform::clock::SetTestOffsetMs(1600);
      EXPECT_TRUE(zeltest::WaitUntil(
          [&] { return !Pending(CallSession::EVENT_PLAY_HOLD_TONE_BY_NETWORK); }));
      Drain();
    }
    EXPECT_FALSE(Pending(CallSession::EVENT_PLAY_HOLD_TONE_BY_NETWORK));
    EXPECT_EQ(Statuses(), std::vector<int>{10}) << "one report per outcome";
    bool localTone = !row.localTone;
    CALL_SESSION_STATE state = IDLE;
    Run([&] {
      localTone = S()->mPlayHoldTone;
      state = S()->GetState();
    });
    EXPECT_EQ(localTone, row.localTone);
    EXPECT_EQ(state, CONNECTED) << "a hold tone never ends the call";
    // For a tone of our own the channel goes to 0, for the network's it stays open at 2, to
    // receive. Operator 60 also ends at 0 on inactivity, though without a local tone.
    EXPECT_EQ(fake.Last("ModifyChannel").Int(1), row.direction);
    if (row.direction == 2) {
      EXPECT_EQ(fake.Last("SetRtpTimeout").Int(1), 0);
    }
    // A later report finds no pending check: the outcome is not reported twice.
    host.Clear();
    Run([&] { S()->OnFirstRtpRxReceived(29); });
    EXPECT_TRUE(Statuses().empty());
  }
}

TEST_F(CallMediaTest, LipSyncCycleRunsOnlyOnConnectedVideoCalls) {
  Bound(7);
  // The step arms its own timer again when the call is CONNECTED and of type 2 or 19. Types 1 and
  // 14 have no video; types 2 and 3 outside CONNECTED end the cycle.
  struct Row {
    CALL_SESSION_STATE state;
    int callType;
    bool again;
  } rows[] = {
      {CONNECTED, 2, true},       {CONNECTED, 19, true}, {CONNECTED, 1, false},
      {CONNECTED, 14, false},     {WAIT_UAC_MODIFY, 2, false},
      {WAIT_UAC_SESSION, 3, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.state) + "/" + std::to_string(row.callType));
    Run([&] {
      RemoveEventMessage(S(), CallSession::EVENT_LIP_SYNC_TIMER);
      S()->mState = row.state;
      S()->mCallType = static_cast<CallType>(row.callType);
      // The timer's own event runs the step.
      SendEventMessage(CreateEventMessage(S(), CallSession::EVENT_LIP_SYNC_TIMER, nullptr, 1));
    });
    Drain();
    EXPECT_EQ(Pending(CallSession::EVENT_LIP_SYNC_TIMER), row.again);
  }
  Run([&] {
    RemoveEventMessage(S(), CallSession::EVENT_LIP_SYNC_TIMER);
    S()->mState = CONNECTED;
  });
}

TEST_F(CallMediaTest, FrameTimeReportsReachTheChannelsCallAsAudio) {
  Bound(7);
  SetSdp(Audio(10000, "sendrecv"), Audio(40000, "sendrecv"));
  int channel = -1;
  Run([&] {
    S()->StartAudio(&fake);
    channel = S()->GetAudioChannel();
  });
  ASSERT_GE(channel, 0);
  platform::logring::Clear();
  Run([&] {
    // The manager finds the call by the channel number. channel + 1 is not this call's channel, so
    // the report must not reach it.
    RtcpFrametimeData other(channel + 1, 1, 2);
    Manager()->OnRtcpFrametimeNotify(&other, 1);
    // The media argument names video; the pair is the audio stream's all the same.
    RtcpFrametimeData mine(channel, 4000000000u, 1234567890123ull);
    Manager()->OnRtcpFrametimeNotify(&mine, 2);
  });
  Drain();
  int reports = 0;
  for (auto& line : platform::logring::Snapshot())
    reports += line.text.find("HandleRtcpFrametimeNoti") != std::string::npos &&
               line.text.find("rtp : ") != std::string::npos;
  EXPECT_EQ(reports, 1) << "only the report for the call's channel";
  // 4000000000 does not fit a signed 32-bit integer and 1234567890123 needs 64 bits, so the exact
  // text shows that neither value is cut short or turned negative on the way.
  EXPECT_TRUE(Logged("rtp : 4000000000 , ntp : 1234567890123"));
}

TEST_F(CallMediaTest, InCallTextDtmfAndPcmByMediaState) {
  const int handle = Bound(7);
  Run([&] {
    Profile(handle)->mTtyType = 3;
    S()->mCallType = static_cast<CallType>(9);
  });
  SetSdp(Join({Audio(10000, "sendrecv"), Text(10002)}),
         Join({Audio(40000, "sendrecv"), Text(40002)}));
  Run([&] {
    S()->StartAudio(&fake);
    S()->StartText(&fake);
  });
  fake.ClearCalls();
  struct Row {
    const char* name;
    std::function<ImsData*()> record;
    const char* op;      // the engine call, null for none
    // For text this is a count of characters: the four-byte character and the exclamation mark
    // give 2, not 5. The bytes ab\xff are not valid UTF-8, so the request fails before SendText is
    // called.
    long long arg;       // the engine call's second integer (text length, digit, mode)
    int result;
  } rows[] = {
      {"ASCII text", [] { return new CallSendText(233, 7, "hello"); }, "SendText", 5, 0},
      // "h\xc3\xa9llo": six bytes, five characters.
      {"a two-byte character", [] { return new CallSendText(233, 7, "h\xc3\xa9llo"); },
       "SendText", 5, 0},
      {"a four-byte character", [] { return new CallSendText(233, 7, "\xf0\x9f\x98\x80!"); },
       "SendText", 2, 0},
      {"not UTF-8", [] { return new CallSendText(233, 7, "ab\xff"); }, nullptr, -1, 1},
      {"DTMF", [] { return new CallSendDtmf(207, 7, 11); }, "SendDtmf", 11, 0},
      {"PCM capture", [] { return new CallUpdateLoretPcm(235, 7, 1, 1, "/data/capture.pcm"); },
       "UpdateLoretPcm", 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake.ClearCalls();
    auto answer = Ask(row.record());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, "GeneralRespData");
    EXPECT_EQ(answer->Int("result"), row.result);
    EXPECT_EQ(answer->Int("reason"), row.result ? 4 : 0);
    EXPECT_EQ(answer->Int("value"), row.result ? handle : 0);
    if (!row.op) {
      EXPECT_TRUE(fake.CallsOf("SendText").empty()) << "no length reaches the engine";
      continue;
    }
    auto calls = fake.CallsOf(row.op);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Int(1), row.arg);
  }
  EXPECT_EQ(fake.Last("UpdateLoretPcm").Text(0), "/data/capture.pcm") << "the host's path as given";

  // The engine's refusal, then stopped channels: failure, nothing sent.
  fake.Script("SendDtmf", {-3});
  auto refused = Ask(new CallSendDtmf(207, 7, 1));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Int("result"), 1);
  Run([&] {
    S()->StopText();
    S()->StopAudio();
  });
  fake.ClearCalls();
  // Text, DTMF and PCM each need a running channel. With both channels stopped the three requests
  // are answered with the same failure, and the empty call list shows that the session refuses
  // them without asking the engine.
  for (ImsData* record : std::vector<ImsData*>{new CallSendText(233, 7, "x"),
                                               new CallSendDtmf(207, 7, 1),
                                               new CallUpdateLoretPcm(235, 7, 0, 0, "/x")}) {
    auto answer = Ask(record);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("result"), 1);
    EXPECT_EQ(answer->Int("reason"), 4);
  }
  EXPECT_TRUE(fake.Calls().empty());
}

}  // namespace
}  // namespace calltest
