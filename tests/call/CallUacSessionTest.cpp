// The outgoing leg over the real library: the host's make-call request sends the INVITE, then
// parsed responses and requests of its early dialog reach the leg, and the test reads the
// leg's state and results and the messages that went out (the stack captures them).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "call/CallDialog.h"
#include "call/CallUacSession.h"
#include "media/AudioEventData.h"
#include "resip/stack/AddressHeaders.h"
#include "rutil/Random.h"
#include "runtime/ElapsedRealTime.h"
#include "tests/call/CallFixture.h"

namespace calltest {
namespace {

const char* const kSdpSendrecv =
    "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
    "m=audio 40000 RTP/AVP 100\na=rtpmap:100 AMR-WB/16000/1\n"
    "a=fmtp:100 mode-set=0,1,2;octet-align=0\na=sendrecv\n";

std::string SdpWithDir(const std::string& dir) {
  std::string sdp = kSdpSendrecv;
  sdp.replace(sdp.find("a=sendrecv"), 10, "a=" + dir);
  return sdp;
}

// An answer that asks us to confirm our local resources (RFC 3312).
const char* const kPrecondSdp =
    "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
    "m=audio 40000 RTP/AVP 100\na=rtpmap:100 AMR-WB/16000/1\n"
    "a=fmtp:100 mode-set=0,1,2;octet-align=0\n"
    "a=curr:qos local none\na=curr:qos remote none\n"
    "a=des:qos mandatory local sendrecv\na=des:qos mandatory remote sendrecv\n"
    "a=conf:qos remote sendrecv\na=sendrecv\n";

class CallUacSessionTest : public CallFixture {
 public:
  void TearDown() override {
    OnScheduler([] { CallSession::sGlareRandom = &resip::Random::getRandom; });
    CallFixture::TearDown();
  }

  CallSession* S() { return Session(7); }

  int Ua(unsigned mno) {
    const int handle = CreateUa(mno);
    OnScheduler([&] {
      if (ImsUserProfile* p = Profile(handle)) {
        p->mPcscfAddrList = {"127.0.0.1"};
        p->mLocalIpAddr = "127.0.0.1";
        p->mPrefId = p->mImpu;
        p->mDbrTimer = 60000;
      }
    });
    return handle;
  }

  // A user agent of the carrier with the call's INVITE sent; false when it was not.
  // By default the offer is sendrecv (no activation re-INVITE after the 200).
  bool Call(unsigned mno, bool inactiveOffer = false) {
    ResetCalls();
    host.Clear();
    mHandle = Ua(mno);
    if (mHandle <= 0) return false;
    OnScheduler([&] { Profile(mHandle)->mPrecondInitialSendrecv = !inactiveOffer; });
    auto answer = Ask(new CallSetupData(201, mHandle, "sip:callee@ims.example.net", "", "", "", "",
                                        1, 0, 0, 0, nullptr, "", "", {}, "", "", false));
    if (!answer || answer->Int("result") != 0) return false;
    bool sent = false;
    OnScheduler([&] { sent = S()->mInviteMsg != nullptr; });
    host.Clear();
    return sent;
  }

  // A message of dialog "b1" of the INVITE: a response to the method (the INVITE's CSeq for
  // INVITE, CANCEL and ACK, else the given number) or, for a request line, a peer request.
  std::string Msg(const std::string& start, const std::string& method, const std::string& extra = "",
                  const std::string& body = "", const std::string& tag = "b1", int cseq = 2,
                  const std::string& type = "application/sdp", bool contact = true) {
    std::string via, from, to, callId;
    unsigned inviteCSeq = 1;
    OnScheduler([&] {
      const resip::SipMessage& inv = *S()->mInviteMsg;
      auto text = [](const resip::Data& d) { return std::string(d.data(), d.size()); };
      via = text(resip::Data::from(inv.header(resip::h_Vias).front()));
      from = text(resip::Data::from(inv.header(resip::h_From)));
      to = text(resip::Data::from(inv.header(resip::h_To)));
      callId = text(inv.header(resip::h_CallId).value());
      inviteCSeq = inv.header(resip::h_CSeq).sequence();
    });
    const bool request = start.rfind("SIP/2.0", 0) != 0;
    const unsigned number =
        method == "INVITE" || method == "CANCEL" ? inviteCSeq : static_cast<unsigned>(cseq);
    std::string text = start + "\n";
    if (request) {
      text += "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-peer" + std::to_string(++mBranch) +
              "\nFrom: " + to + ";tag=" + tag + "\nTo: " + from + "\n";
    } else {
      text += "Via: " + via + "\nFrom: " + from + "\nTo: " + to + ";tag=" + tag + "\n";
    }
    text += "Call-ID: " + callId + "\nCSeq: " + std::to_string(number) + " " + method + "\n";
    if (contact && extra.find("Contact:") == std::string::npos)
      text += "Contact: <sip:callee@127.0.0.1:5070>\n";
    text += extra;
    if (!body.empty()) text += "Content-Type: " + type + "\n";
    size_t lines = 0;
    for (char c : body) lines += c == '\n';
    text += "Content-Length: " + std::to_string(body.size() + lines) + "\n\n" + body;
    return text;
  }

  // The leg of dialog "b1", opened by the message as the session opens it.
  CallUacSession* Leg(const std::string& opening) {
    auto msg = ParseSip(opening);
    CallUacSession* leg = nullptr;
    OnScheduler([&] { leg = S()->AllocateUac(msg.get()); });
    return leg;
  }

  // The message to the leg; the start lines of what went out for it.
  std::vector<std::string> Feed(CallUacSession* leg, const std::string& text) {
    auto msg = ParseSip(text);
    EXPECT_TRUE(msg) << text;
    ForgetSent();
    OnScheduler([&] { leg->OnSip(msg.get()); });
    Drain();
    return Methods();
  }

  // The method (or status) of each message sent since the last ForgetSent.
  std::vector<std::string> Methods() {
    std::vector<std::string> out;
    for (const std::string& line : SentStartLines())
      out.push_back(line.rfind("SIP/2.0 ", 0) == 0 ? line.substr(8, 3) : line.substr(0, line.find(' ')));
    return out;
  }

  // The dialog asks for a confirmation of our resources, as a precondition answer leaves it.
  static void AsksConfirmation(CallUacSession& leg) {
    CallDialog* d = leg.GetDialog();
    d->mRemotePrecondEnabled = true;
    d->mPrecondTable.mVoice.mConfStatusType = 3;
    d->mPrecondTable.mVoice.mConfDir = 3;
    d->mPrecondTable.mVoice.mRemoteCurrDir = 0;
  }
  // The voice bearer is up: the session's answer handling reads it into the dialog.
  static void ResourcesReady(CallUacSession& leg) {
    leg.mCs->mVoiceDbr->mQci = 1;
    leg.mCs->mVoiceDbr->mState = 1;
    leg.mCs->mVoiceDbr->mPdnType = "ims";
    leg.mCs->mVoiceDbr->mBearerId = 5;
    leg.GetDialog()->mVoiceLocalPrecondMet = true;
  }
  static void ResourcesAwaited(CallUacSession& leg) {
    leg.mCs->mVoiceDbr->mState = 0;
    PrecondStatus& v = leg.GetDialog()->mPrecondTable.mVoice;
    v.mLocalDesStrength = 0;
    v.mLocalDesDir = 3;
    v.mLocalCurrDir = 0;
    leg.GetDialog()->mVoiceLocalPrecondMet = false;
  }

  int mHandle = -1;
  int mBranch = 0;
};

const char* const kReliable = "Require: 100rel\nRSeq: 1\n";

// The transition table: state x message x condition x carrier.
TEST_F(CallUacSessionTest, TransitionsByStateMessageConditionAndCarrier) {
  using Setup = std::function<void(CallUacSession&)>;
  struct Row {
    const char* name;
    unsigned mno;
    CALL_UAC_STATE start;
    Setup setup;
    // Builds the message from the fixture (it needs the INVITE).
    std::function<std::string(CallUacSessionTest&)> message;
    CALL_UAC_STATE after;
    std::vector<std::string> sent;
    int finalCode;
  };
  auto none = [](CallUacSession&) {};
  auto confirm = [](CallUacSession& l) {
    AsksConfirmation(l);
    ResourcesReady(l);
  };
  auto confirmAwaited = [](CallUacSession& l) {
    AsksConfirmation(l);
    ResourcesAwaited(l);
  };
  auto inv = [](int code, const char* phrase, std::string extra = "", std::string body = "") {
    return [=](CallUacSessionTest& t) {
      return t.Msg("SIP/2.0 " + std::to_string(code) + " " + phrase, "INVITE", extra, body);
    };
  };
  auto resp = [](int code, const char* method) {
    return [=](CallUacSessionTest& t) {
      return t.Msg("SIP/2.0 " + std::to_string(code) + " X", method);
    };
  };
  const Row rows[] = {
      {"idle 180 without media", 7, UAC_IDLE, none, inv(180, "Ringing"), UAC_PROCESSING, {}, 0},
      {"idle reliable 183", 7, UAC_IDLE, none, inv(183, "Progress", kReliable, kSdpSendrecv),
       UAC_WAIT_PRACK_RESP, {"PRACK"}, 0},
      {"idle 183 sendrecv", 7, UAC_IDLE, none, inv(183, "Progress", "", kSdpSendrecv),
       UAC_EARLYMEDIA, {}, 0},
      {"idle 183 asks confirmation, resources up", 7, UAC_IDLE, ResourcesReady,
       inv(183, "Progress", "Require: precondition\n", kPrecondSdp), UAC_WAIT_UPDATE_RESP,
       {"UPDATE"}, 0},
      {"idle 183 asks confirmation, resources awaited", 7, UAC_IDLE, ResourcesAwaited,
       inv(183, "Progress", "Require: precondition\n", kPrecondSdp), UAC_WAIT_QOS, {}, 0},
      {"idle 200 with answer", 7, UAC_IDLE, none, inv(200, "OK", "", kSdpSendrecv),
       UAC_ESTABLISHED, {"ACK"}, 0},
      {"idle 200 without any answer ends the dialog", 7, UAC_IDLE, none, inv(200, "OK"),
       UAC_ALL_FAILED, {"ACK", "BYE"}, 0},
      // Forwarded, then handled as a provisional response in that state.
      {"181 forwards", 7, UAC_PROCESSING, none, inv(181, "Forwarded"), UAC_PROCESSING, {}, 0},
      {"181 Korean stays", 4, UAC_PROCESSING, none, inv(181, "Forwarded"), UAC_PROCESSING, {}, 0},
      {"486 fails the dialog", 7, UAC_PROCESSING, none, inv(486, "Busy Here"), UAC_ALL_FAILED, {},
       486},
      {"302 fails the dialog", 7, UAC_EARLYMEDIA, none, inv(302, "Moved"), UAC_ALL_FAILED, {}, 302},
      {"491 race", 7, UAC_PROCESSING, none, inv(491, "Request Pending"), CALL_UAC_RACE_CONDITION,
       {}, 491},
      {"491 China fails", 9, UAC_PROCESSING, none, inv(491, "Request Pending"), UAC_ALL_FAILED, {},
       491},
      {"491 MNO 148 fails", 148, UAC_PROCESSING, none, inv(491, "Request Pending"),
       UAC_ALL_FAILED, {}, 491},
      {"reliable 183 in processing", 7, UAC_PROCESSING, none,
       inv(183, "Progress", kReliable, kSdpSendrecv), UAC_WAIT_PRACK_RESP, {"PRACK"}, 0},
      {"200 in processing", 7, UAC_PROCESSING, none, inv(200, "OK", "", kSdpSendrecv),
       UAC_ESTABLISHED, {"ACK"}, 0},
      {"PRACK 200 without confirmation", 7, UAC_PROCESSING, none, resp(200, "PRACK"),
       UAC_PROCESSING, {}, 0},
      {"PRACK 200 with confirmation", 7, UAC_WAIT_PRACK_RESP, confirm, resp(200, "PRACK"),
       UAC_WAIT_UPDATE_RESP, {"UPDATE"}, 0},
      {"PRACK 200 confirmation awaited", 7, UAC_WAIT_PRACK_RESP, confirmAwaited,
       resp(200, "PRACK"), UAC_WAIT_QOS, {}, 0},
      {"PRACK 200 after the UPDATE went", 7, UAC_WAIT_PRACK_RESP,
       [&](CallUacSession& l) {
         confirm(l);
         l.mUpdateSent = true;
       },
       resp(200, "PRACK"), UAC_PROCESSING, {}, 0},
      {"PRACK timed out", 7, UAC_WAIT_PRACK_RESP, none, resp(708, "PRACK"),
       CALL_UAC_WAIT_CANCEL_RESP, {"CANCEL"}, 0},
      {"PRACK failed", 7, UAC_WAIT_PRACK_RESP, none, resp(500, "PRACK"), UAC_FAILED, {}, 0},
      {"PRACK failed MNO 34", 34, UAC_WAIT_PRACK_RESP, none, resp(500, "PRACK"),
       UAC_WAIT_PRACK_RESP, {}, 0},
      {"PRACK failed MNO 35", 35, UAC_WAIT_PRACK_RESP, none, resp(500, "PRACK"), UAC_WAIT_QOS, {},
       0},
      {"CANCEL answered while PRACK pending", 7, UAC_WAIT_PRACK_RESP, none, resp(200, "CANCEL"),
       UAC_ALL_FAILED, {}, 0},
      {"UPDATE 200", 7, UAC_WAIT_UPDATE_RESP, none, resp(200, "UPDATE"), UAC_PROCESSING, {}, 0},
      {"UPDATE 408", 7, UAC_WAIT_UPDATE_RESP, none, resp(408, "UPDATE"), CALL_UAC_WAIT_BYE_RESP,
       {"BYE"}, 0},
      {"UPDATE 481", 7, UAC_WAIT_UPDATE_RESP, none, resp(481, "UPDATE"), CALL_UAC_WAIT_BYE_RESP,
       {"BYE"}, 0},
      {"UPDATE 491 waits for the glare timer", 7, UAC_WAIT_UPDATE_RESP, none, resp(491, "UPDATE"),
       UAC_WAIT_UPDATE_RESP, {}, 0},
      {"UPDATE 503", 7, UAC_WAIT_UPDATE_RESP, none, resp(503, "UPDATE"), UAC_WAIT_UPDATE_RESP, {},
       0},
      {"UPDATE 503 MNO 34", 34, UAC_WAIT_UPDATE_RESP, none, resp(503, "UPDATE"),
       CALL_UAC_WAIT_CANCEL_RESP, {"CANCEL"}, 0},
      {"UPDATE 708 on the only leg", 7, UAC_WAIT_UPDATE_RESP, none, resp(708, "UPDATE"),
       CALL_UAC_WAIT_CANCEL_RESP, {"CANCEL"}, 0},
      {"UPDATE 708 with another leg", 7, UAC_WAIT_UPDATE_RESP,
       [](CallUacSession& l) { l.mCs->mUacList.push_back(new CallUacSession(l.mCs, nullptr)); },
       resp(708, "UPDATE"), CALL_UAC_WAIT_BYE_RESP, {"BYE"}, 0},
      {"UPDATE 500", 7, UAC_WAIT_UPDATE_RESP, none, resp(500, "UPDATE"), UAC_FAILED, {}, 500},
      {"UPDATE 504", 7, UAC_WAIT_UPDATE_RESP, none, resp(504, "UPDATE"),
       CALL_UAC_WAIT_CANCEL_RESP, {"CANCEL"}, 504},
      {"UPDATE 500 MNO 34", 34, UAC_WAIT_UPDATE_RESP, none, resp(500, "UPDATE"),
       CALL_UAC_WAIT_CANCEL_RESP, {"CANCEL"}, 500},
      {"QoS wait ignores a 180", 7, UAC_WAIT_QOS, none, inv(180, "Ringing"), UAC_WAIT_QOS, {}, 0},
      {"QoS wait PRACKs a bare reliable 183", 7, UAC_WAIT_QOS, none,
       inv(183, "Progress", kReliable), UAC_WAIT_PRACK_RESP, {"PRACK"}, 0},
      {"activation answered", 7, UAS_WAIT_ACTIVATION_INVITE_RESP, none,
       inv(200, "OK", "", kSdpSendrecv), UAC_ESTABLISHED, {"ACK"}, 0},
      {"BYE answered", 7, CALL_UAC_WAIT_BYE_RESP, none, resp(200, "BYE"), UAC_FINISHED, {}, 0},
      {"CANCEL answered", 7, CALL_UAC_WAIT_CANCEL_RESP, none, resp(200, "CANCEL"), UAC_ALL_FAILED,
       {}, 0},
      {"SUBSCRIBE answered", 7, UAC_SUBSCRIBE_RESP, none, resp(403, "SUBSCRIBE"), UAC_ESTABLISHED,
       {}, 0},
      {"established ignores", 7, UAC_ESTABLISHED, none, inv(180, "Ringing"), UAC_ESTABLISHED, {},
       0},
      {"finished ignores", 7, UAC_FINISHED, none, resp(200, "UPDATE"), UAC_FINISHED, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Call(row.mno));
    CallUacSession* leg = Leg(Msg("SIP/2.0 180 Ringing", "INVITE"));
    ASSERT_NE(leg, nullptr);
    OnScheduler([&] {
      leg->SetState(row.start);
      row.setup(*leg);
    });
    const std::string text = row.message(*this);
    EXPECT_EQ(Feed(leg, text), row.sent);
    OnScheduler([&] {
      EXPECT_EQ(leg->GetState(), row.after);
      EXPECT_EQ(leg->mFinalCode, row.finalCode);
    });
  }
}

TEST_F(CallUacSessionTest, ForwardedStepOnlyOutsideKorea) {
  for (unsigned mno : {7u, 4u}) {
    SCOPED_TRACE(mno);
    ASSERT_TRUE(Call(mno));
    CallUacSession* leg = Leg(Msg("SIP/2.0 180 Ringing", "INVITE"));
    ASSERT_NE(leg, nullptr);
    OnScheduler([&] { leg->SetState(UAC_EARLYMEDIA); });
    platform::logring::Clear();
    Feed(leg, Msg("SIP/2.0 181 Forwarded", "INVITE"));
    EXPECT_EQ(Logged("UAC_EARLYMEDIA to UAC_FORWARDED"), mno != 4);
    EXPECT_TRUE(Logged("OnSip_Processing: " + std::string(mno != 4 ? "UAC_FORWARDED" : "UAC_EARLYMEDIA")));
  }
}

TEST_F(CallUacSessionTest, ResponsesOfAnotherInviteAreIgnored) {
  ASSERT_TRUE(Call(7));
  CallUacSession* leg = Leg(Msg("SIP/2.0 180 Ringing", "INVITE"));
  ASSERT_NE(leg, nullptr);
  OnScheduler([&] { leg->SetState(UAC_PROCESSING); });
  std::string other = Msg("SIP/2.0 486 Busy", "INVITE");
  other.insert(other.find(" INVITE\n"), "9");  // another number, whatever the first was
  EXPECT_TRUE(Feed(leg, other).empty());
  std::string foreign = Msg("SIP/2.0 486 Busy", "INVITE");
  // Prefix rather than overwrite: a random Call-ID can already start with any letter.
  foreign.insert(foreign.find("Call-ID: ") + 9, "other-");
  EXPECT_TRUE(Feed(leg, foreign).empty());
  OnScheduler([&] { EXPECT_EQ(leg->GetState(), UAC_PROCESSING); });
  EXPECT_TRUE(Logged("ignore curr INVITE req CSeq"));
  EXPECT_TRUE(Logged("ignore curr INVITE req CallId"));
}

// Reliable provisional responses: order, retransmissions, and one UPDATE for two PRACK 200s.
TEST_F(CallUacSessionTest, ReliableProvisionalResponsesInOrderOnceEach) {
  ASSERT_TRUE(Call(7));
  CallUacSession* leg = Leg(Msg("SIP/2.0 183 Progress", "INVITE", kReliable, kSdpSendrecv));
  ASSERT_NE(leg, nullptr);
  const std::string first = Msg("SIP/2.0 183 Progress", "INVITE", kReliable, kSdpSendrecv);
  EXPECT_EQ(Feed(leg, first), std::vector<std::string>{"PRACK"});
  std::string prack = SentStartLines().empty() ? "" : Sent()[0];
  EXPECT_NE(prack.find("RAck: 1 "), std::string::npos) << prack;
  // The same response again: no second PRACK.
  EXPECT_TRUE(Feed(leg, first).empty());
  EXPECT_TRUE(Logged("Same Provisional Response ignore that"));
  // The next one in order is PRACKed in the same state.
  EXPECT_EQ(Feed(leg, Msg("SIP/2.0 183 Progress", "INVITE", "Require: 100rel\nRSeq: 2\n",
                          kSdpSendrecv)),
            std::vector<std::string>{"PRACK"});
  OnScheduler([&] {
    EXPECT_EQ(leg->mLastRseq, 2u);
    EXPECT_EQ(leg->GetState(), UAC_WAIT_PRACK_RESP);
    AsksConfirmation(*leg);
    ResourcesReady(*leg);
  });
  EXPECT_EQ(Feed(leg, Msg("SIP/2.0 200 OK", "PRACK")), std::vector<std::string>{"UPDATE"});
  OnScheduler([&] { leg->SetState(UAC_WAIT_PRACK_RESP); });
  EXPECT_TRUE(Feed(leg, Msg("SIP/2.0 200 OK", "PRACK")).empty()) << "one UPDATE only";
  // Out of order in processing: RSeq 5 after 2.
  OnScheduler([&] { leg->SetState(UAC_PROCESSING); });
  EXPECT_TRUE(
      Feed(leg, Msg("SIP/2.0 183 Progress", "INVITE", "Require: 100rel\nRSeq: 5\n")).empty());
  EXPECT_TRUE(Logged("provisional response out-of-order: respRseq 5, mLastRseq 2"));
  // 100rel without RSeq asks for no PRACK.
  auto bare = ParseSip(Msg("SIP/2.0 183 Progress", "INVITE", "Require: 100rel\n"));
  OnScheduler([&] {
    EXPECT_EQ(leg->GetState(), UAC_PROCESSING);
    EXPECT_FALSE(leg->IsPrackRequired(bare.get()));
  });
}

TEST_F(CallUacSessionTest, CSeqRisesByOneForPrackUpdateAndByeOnly) {
  ASSERT_TRUE(Call(7));
  CallUacSession* leg = Leg(Msg("SIP/2.0 183 Progress", "INVITE", kReliable, kSdpSendrecv));
  ASSERT_NE(leg, nullptr);
  auto reliable = ParseSip(Msg("SIP/2.0 183 Progress", "INVITE", kReliable));
  struct Step {
    const char* name;
    std::function<void(CallUacSession&)> send;
    unsigned rise;
  } steps[] = {
      {"PRACK", [&](CallUacSession& l) { l.SendPrack(reliable.get()); }, 1},
      {"UPDATE", [](CallUacSession& l) { l.SendUpdate(false); }, 1},
      {"ACK", [](CallUacSession& l) { l.SendAck(true); }, 0},
      {"CANCEL", [](CallUacSession& l) { l.SendCancel(l.mInvite->get()); }, 0},
      {"BYE", [](CallUacSession& l) { l.SendBye(nullptr); }, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    unsigned before = 0, after = 0;
    ForgetSent();
    OnScheduler([&] {
      before = leg->GetDialog()->GetLocalCSeq();
      step.send(*leg);
      after = leg->GetDialog()->GetLocalCSeq();
    });
    Drain();
    EXPECT_EQ(after - before, step.rise);
    EXPECT_EQ(Methods(), std::vector<std::string>{step.name});
  }
}

TEST_F(CallUacSessionTest, EarlyMediaDirectionFromHeaderThenSdp) {
  struct Row {
    const char* name;
    std::string pem;  // P-Early-Media value, empty for none
    std::string sdpDir;  // audio direction of the 183's SDP, empty for none
    bool headerOnly;
    int startDir;
    int dir;
    bool early;
  } rows[] = {
      {"gated keeps the direction", "gated", "", false, 3, 3, true},
      {"sendonly is receive for us", "sendonly", "", false, -1, 2, true},
      {"recvonly is send for us", "recvonly", "", false, -1, 1, true},
      {"inactive", "inactive", "", false, 3, 0, false},
      {"sendrecv", "sendrecv", "inactive", false, -1, 3, true},
      {"SDP sendonly gives recvonly", "", "sendonly", false, -1, 2, true},
      {"SDP inactive", "", "inactive", false, 2, 0, false},
      {"header only ignores SDP", "", "sendonly", true, -1, -1, false},
      {"no header, no SDP", "", "", false, -1, -1, false},
  };
  ASSERT_TRUE(Call(7));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text =
        Msg("SIP/2.0 183 Progress", "INVITE", row.pem.empty() ? "" : "P-Early-Media: " + row.pem + "\n",
            row.sdpDir.empty() ? "" : SdpWithDir(row.sdpDir));
    auto msg = ParseSip(text);
    ASSERT_TRUE(msg);
    OnScheduler([&] {
      Profile(mHandle)->mPEarlyMediaOnly = row.headerOnly;
      CallUacSession leg(S(), msg.get());
      leg.mEarlyMediaDir = row.startDir;
      EXPECT_EQ(leg.IsEarlyMedia(msg.get()), row.early);
      EXPECT_EQ(leg.mEarlyMediaDir, row.dir);
      EXPECT_EQ(leg.mEarlyMedia, row.early);
    });
  }
  // A USSD call never has early media.
  auto msg = ParseSip(Msg("SIP/2.0 183 Progress", "INVITE", "P-Early-Media: sendrecv\n"));
  OnScheduler([&] {
    Profile(mHandle)->mPEarlyMediaOnly = false;
    S()->mCallType = IMS_CALL_TYPE_USSD;
    CallUacSession leg(S(), msg.get());
    EXPECT_FALSE(leg.IsEarlyMedia(msg.get()));
    S()->mCallType = IMS_CALL_TYPE_VOICE;
  });
}

// A 180 without early media reports ringing; a later 183 clears it.
TEST_F(CallUacSessionTest, RingingFlagFollowsTheProvisionalResponses) {
  ASSERT_TRUE(Call(7));
  CallUacSession* leg = Leg(Msg("SIP/2.0 180 Ringing", "INVITE"));
  ASSERT_NE(leg, nullptr);
  Feed(leg, Msg("SIP/2.0 180 Ringing", "INVITE", "Alert-Info: <urn:alert:service:call-waiting>\n"));
  OnScheduler([&] {
    EXPECT_TRUE(leg->mRingingNotified);
    EXPECT_EQ(S()->mAlertInfoText, "urn:alert:service:call-waiting");
  });
  Feed(leg, Msg("SIP/2.0 183 Progress", "INVITE", "", kSdpSendrecv));
  OnScheduler([&] {
    EXPECT_FALSE(leg->mRingingNotified);
    EXPECT_EQ(S()->mAlertInfoText, "");
    EXPECT_EQ(leg->GetState(), UAC_EARLYMEDIA);
  });
}

TEST_F(CallUacSessionTest, PeerUpdateIsAnsweredWithoutOrWithAnAnswer) {
  ASSERT_TRUE(Call(7));
  CallUacSession* leg = Leg(Msg("SIP/2.0 183 Progress", "INVITE", "", kSdpSendrecv));
  ASSERT_NE(leg, nullptr);
  OnScheduler([&] {
    leg->SetState(UAC_PROCESSING);
    leg->GetDialog()->SetLocalOfferer(true);
  });
  // Without SDP: 200 without a body, the offerer flag stays.
  EXPECT_EQ(Feed(leg, Msg("UPDATE sip:caller@127.0.0.1 SIP/2.0", "UPDATE", "", "", "b1", 9)),
            std::vector<std::string>{"200"});
  EXPECT_EQ(Sent()[0].find("Content-Type"), std::string::npos) << Sent()[0];
  OnScheduler([&] {
    EXPECT_TRUE(leg->GetDialog()->IsLocalOfferer());
    EXPECT_TRUE(leg->mRingingNotified);
    EXPECT_EQ(leg->GetDialog()->GetRemoteCSeq(), 9u);
  });
  // With an offer of early media: answered with SDP, early media.
  EXPECT_EQ(Feed(leg, Msg("UPDATE sip:caller@127.0.0.1 SIP/2.0", "UPDATE",
                          "P-Early-Media: sendrecv\n", kSdpSendrecv, "b1", 10)),
            std::vector<std::string>{"200"});
  EXPECT_NE(Sent()[0].find("application/sdp"), std::string::npos) << Sent()[0];
  OnScheduler([&] {
    EXPECT_FALSE(leg->GetDialog()->IsLocalOfferer());
    EXPECT_EQ(leg->GetState(), UAC_EARLYMEDIA);
  });
}

TEST_F(CallUacSessionTest, FailureCodesRetryAfterAndTheFailedCall) {
  struct Row {
    int code;
    std::string extra;
    bool retryAfter;
  } rows[] = {{486, "", false}, {503, "Retry-After: 30\n", true}, {503, "", false},
              {603, "Retry-After: 30\n", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    ASSERT_TRUE(Call(7));
    OnScheduler([&] { Profile(mHandle)->mRetryAfterUntil = 0; });
    const long long before = ElapsedRealTime();
    auto msg = ParseSip(Msg("SIP/2.0 " + std::to_string(row.code) + " Failed", "INVITE", row.extra));
    OnScheduler([&] { S()->OnSip(std::move(msg)); });
    Drain();
    uint64_t until = 0;
    CALL_SESSION_STATE state = CONNECTED;
    OnScheduler([&] {
      until = Profile(mHandle)->mRetryAfterUntil;
      state = S()->GetState();
    });
    if (row.retryAfter) {
      EXPECT_GE(until, static_cast<uint64_t>(before + 30000));
      EXPECT_LE(until, static_cast<uint64_t>(ElapsedRealTime() + 30000));
    } else {
      EXPECT_EQ(until, 0u);
    }
    EXPECT_EQ(state, IDLE);
    auto status = NotificationsOf(10004);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back().Int("status"), 11);
    EXPECT_EQ(status.back().Int("code"), row.code);
  }
}

// The 200 without an answer, when none came before: ACK, BYE without Reason, status 11.
TEST_F(CallUacSessionTest, TwoHundredWithoutAnyAnswerEndsTheCall) {
  ASSERT_TRUE(Call(7));
  ForgetSent();
  auto msg = ParseSip(Msg("SIP/2.0 200 OK", "INVITE"));
  OnScheduler([&] { S()->OnSip(std::move(msg)); });
  Drain();
  EXPECT_EQ(Methods(), (std::vector<std::string>{"ACK", "BYE"}));
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].find("Reason:"), std::string::npos) << sent[1];
  CALL_SESSION_STATE state = CONNECTED;
  OnScheduler([&] { state = S()->GetState(); });
  EXPECT_EQ(state, IDLE);
  auto status = NotificationsOf(10004);
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back().Int("status"), 11);
  EXPECT_EQ(status.back().Int("code"), 0);
}

// A 200 without SDP after a reliable 183 with SDP: the earlier answer holds.
TEST_F(CallUacSessionTest, TwoHundredWithoutSdpAfterAnEarlierAnswerEstablishes) {
  ASSERT_TRUE(Call(7));
  CallUacSession* leg = Leg(Msg("SIP/2.0 183 Progress", "INVITE", kReliable, kSdpSendrecv));
  Feed(leg, Msg("SIP/2.0 183 Progress", "INVITE", kReliable, kSdpSendrecv));
  EXPECT_EQ(Feed(leg, Msg("SIP/2.0 200 OK", "INVITE")), std::vector<std::string>{"ACK"});
  OnScheduler([&] { EXPECT_EQ(leg->GetState(), UAC_ESTABLISHED); });
}

TEST_F(CallUacSessionTest, ImsXmlOfAlternativeServiceAndServerTimeout) {
  const std::string xml =
      "<?xml version=\"1.0\"?><ims-3gpp version=\"1\"><alternative-service><type>emergency"
      "</type><reason>x</reason></alternative-service></ims-3gpp>\n";
  struct Row {
    const char* name;
    unsigned mno;
    int code;
    std::string extra;
    std::string type;
    bool taken;
    std::string urn;
  } rows[] = {
      {"380 with Contact", 7, 380, "Contact: <urn:service:sos>\n", "application/3gpp-ims+xml",
       true, "urn:service:sos"},
      {"380 from the P-CSCF without P-Asserted-Identity", 7, 380, "",
       "application/3gpp-ims+xml", true, ""},
      {"504 from the registered Path", 7, 504, "P-Asserted-Identity: <sip:pcscf.ims.example.net>\n",
       "application/3gpp-ims+xml", true, ""},
      {"504 from a foreign source", 7, 504, "P-Asserted-Identity: <sip:evil.example.org>\n",
       "application/3gpp-ims+xml", false, ""},
      {"504 from a foreign source, Korean", 5, 504,
       "P-Asserted-Identity: <sip:agent@evil.example.org>\n", "application/3gpp-ims+xml", true,
       ""},
      {"504 without P-Asserted-Identity", 7, 504, "", "application/3gpp-ims+xml", false, ""},
      {"504 of another type", 7, 504, "P-Asserted-Identity: <sip:pcscf.ims.example.net>\n",
       "application/xml", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Call(row.mno));
    OnScheduler([&] {
      Profile(mHandle)->mPath.clear();
      Profile(mHandle)->mPath.push_back(resip::NameAddr("<sip:pcscf.ims.example.net;lr>"));
      S()->mServiceUrn.clear();
    });
    CallUacSession* leg = Leg(Msg("SIP/2.0 180 Ringing", "INVITE"));
    ASSERT_NE(leg, nullptr);
    // Only a 380 whose Contact names a service gives the URN.
    Feed(leg, Msg("SIP/2.0 " + std::to_string(row.code) + " X", "INVITE", row.extra, xml, "b1", 2,
                  row.type, false));
    OnScheduler([&] {
      EXPECT_EQ(leg->GetState(), UAC_ALL_FAILED);
      EXPECT_EQ(leg->mFinalCode, row.code);
      ASSERT_EQ(leg->mErrContents != nullptr, row.taken);
      if (row.taken) {
        EXPECT_EQ(leg->mErrContents->mContentType, "application/3gpp-ims+xml");
        EXPECT_NE(leg->mErrContents->mContent.find("alternative-service"), std::string::npos);
      }
      EXPECT_EQ(S()->mServiceUrn, row.urn);
    });
  }
  EXPECT_TRUE(Logged("content type is application/xml(not application/3gpp-ims+xml)"));
  // The source of a taken body is logged with its user part masked.
  EXPECT_TRUE(Logged("IMS XML of 504 taken from sip:***@evil.example.org"));
}

TEST_F(CallUacSessionTest, BearerEventsAndWaitExpiries) {
  // Both bearers awaited in the QoS wait: the first event only clears its flag, the second
  // sends the UPDATE and clears the confirmation of its own medium.
  ASSERT_TRUE(Call(7));
  CallUacSession* leg = Leg(Msg("SIP/2.0 183 Progress", "INVITE", "", kSdpSendrecv));
  ASSERT_NE(leg, nullptr);
  OnScheduler([&] {
    leg->SetState(UAC_WAIT_QOS);
    leg->mWaitingVoiceQos = true;
    leg->mWaitingVideoQos = true;
    leg->GetDialog()->mPrecondTable.mVoice.mConfStatusType = 3;
    leg->GetDialog()->mPrecondTable.mVideo.mConfStatusType = 3;
  });
  ForgetSent();
  OnScheduler([&] { leg->OnLocalPrecondMet(IMS_CALL_TYPE_VIDEO, 1); });
  Drain();
  EXPECT_TRUE(Methods().empty());
  OnScheduler([&] {
    EXPECT_FALSE(leg->mWaitingVideoQos);
    EXPECT_TRUE(leg->mWaitingVoiceQos);
    leg->OnLocalPrecondMet(IMS_CALL_TYPE_VOICE, 1);
  });
  Drain();
  EXPECT_EQ(Methods(), std::vector<std::string>{"UPDATE"});
  OnScheduler([&] {
    EXPECT_EQ(leg->GetState(), UAC_WAIT_UPDATE_RESP);
    EXPECT_EQ(leg->GetDialog()->mPrecondTable.mVoice.mConfStatusType, 0);
    // In processing the event clears the flag and sends nothing.
    leg->SetState(UAC_PROCESSING);
    leg->mWaitingVoiceQos = true;
  });
  ForgetSent();
  OnScheduler([&] { leg->OnLocalPrecondMet(IMS_CALL_TYPE_VOICE, 1); });
  Drain();
  EXPECT_TRUE(Methods().empty());

  // Voice wait expiry by carrier: the CANCEL carries the precondition-failure SDP and the
  // carrier's Reason; with voice resources up nothing goes.
  struct Row {
    const char* name;
    unsigned mno;
    bool voiceUp;
    bool result;
    std::string reason;  // text of the Reason header; empty for none
  } rows[] = {
      {"MNO 12", 12, false, true, "Dedicated Bearer Timeout"},
      {"MNO 34", 34, false, true, "Precondition Timeout"},
      {"MNO 1", 1, false, true, ""},
      {"voice up", 1, true, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Call(row.mno));
    CallUacSession* l = Leg(Msg("SIP/2.0 183 Progress", "INVITE", "", kSdpSendrecv));
    ASSERT_NE(l, nullptr);
    bool result = !row.result;
    ForgetSent();
    OnScheduler([&] {
      ResourcesAwaited(*l);
      l->GetDialog()->mVoiceLocalPrecondMet = row.voiceUp;
      l->mWaitingVoiceQos = l->mWaitingVideoQos = true;
      result = l->onDbrTimeout(IMS_CALL_TYPE_VOICE);
      EXPECT_FALSE(l->mWaitingVoiceQos);
      EXPECT_FALSE(l->mWaitingVideoQos);
    });
    Drain();
    EXPECT_EQ(result, row.result);
    const auto sent = Sent();
    if (!row.result) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("CANCEL ", 0), 0u) << sent[0];
    EXPECT_NE(sent[0].find("application/sdp"), std::string::npos) << sent[0];
    if (row.reason.empty()) {
      EXPECT_EQ(sent[0].find("Reason:"), std::string::npos) << sent[0];
    } else {
      EXPECT_NE(sent[0].find(row.reason), std::string::npos) << sent[0];
      EXPECT_EQ(sent[0].find("cause="), std::string::npos) << sent[0];
    }
  }

  // Video wait expiry: with voice still awaited nothing goes; with voice up a voice-only
  // UPDATE.
  for (bool voiceUp : {false, true}) {
    SCOPED_TRACE(voiceUp ? "video expiry, voice up" : "video expiry, voice awaited");
    ASSERT_TRUE(Call(7));
    CallUacSession* l = Leg(Msg("SIP/2.0 183 Progress", "INVITE", "", kSdpSendrecv));
    ASSERT_NE(l, nullptr);
    ForgetSent();
    OnScheduler([&] {
      ResourcesAwaited(*l);
      l->GetDialog()->mVoiceLocalPrecondMet = voiceUp;
      l->SetState(UAC_WAIT_QOS);
      l->mWaitingVideoQos = true;
      EXPECT_FALSE(l->onDbrTimeout(IMS_CALL_TYPE_VIDEO));
      EXPECT_FALSE(l->mWaitingVideoQos);
      EXPECT_EQ(l->GetState(), voiceUp ? UAC_WAIT_UPDATE_RESP : UAC_WAIT_QOS);
    });
    Drain();
    EXPECT_EQ(Methods(), voiceUp ? std::vector<std::string>{"UPDATE"} : std::vector<std::string>{});
  }
}

TEST_F(CallUacSessionTest, RemoteSessionIdOfCarrierFifteen) {
  ASSERT_TRUE(Call(15));
  auto msg = ParseSip(Msg("SIP/2.0 180 Ringing", "INVITE",
                          "Session-ID: 0123456789abcdef0123456789abcdef;remote=" +
                              std::string(32, '0') + "\n"));
  OnScheduler([&] {
    S()->mDialog = nullptr;
    CallUacSession leg(S(), msg.get());
    leg.SetRemoteSessionId(msg.get());
    EXPECT_EQ(std::string(leg.GetDialog()->GetRemoteSessionId().c_str()),
              "0123456789abcdef0123456789abcdef");
  });
  EXPECT_TRUE(Logged("peer support RFC7989 session-ID"));
  EXPECT_TRUE(Logged("mDialog is null"));
}

TEST_F(CallUacSessionTest, InactiveOfferGetsAnActivationReInviteOnNewDialogsOnly) {
  ASSERT_TRUE(Call(7, true));
  bool inactive = false;
  OnScheduler([&] {
    inactive = SdpUtil::GetAudioDirection(S()->GetSdpContents(S()->mInviteMsg.get())) == 0;
  });
  ASSERT_TRUE(inactive) << "a precondition offer starts inactive";
  CallUacSession* leg = Leg(Msg("SIP/2.0 180 Ringing", "INVITE"));
  ASSERT_NE(leg, nullptr);
  unsigned inviteCSeq = 0;
  OnScheduler([&] {
    EXPECT_TRUE(leg->mNeedActivation);
    inviteCSeq = S()->mInviteMsg->header(resip::h_CSeq).sequence();
  });
  EXPECT_EQ(Feed(leg, Msg("SIP/2.0 200 OK", "INVITE", "", kSdpSendrecv)),
            (std::vector<std::string>{"ACK", "INVITE"}));
  auto answer = ParseSip(Msg("SIP/2.0 200 OK", "INVITE"));
  OnScheduler([&] {
    EXPECT_EQ(leg->GetState(), UAS_WAIT_ACTIVATION_INVITE_RESP);
    EXPECT_FALSE(leg->mNeedActivation);
    // Later CANCELs and ACKs refer to the re-INVITE.
    EXPECT_GT(S()->mInviteMsg->header(resip::h_CSeq).sequence(), inviteCSeq);
    // A re-INVITE leg starts from the session dialog and never needs activation.
    S()->mSessionDialog = new CallDialog(*leg->GetDialog());
    CallUacSession reinvite(S(), answer.get());
    EXPECT_FALSE(reinvite.mNeedActivation);
    S()->UnRegisterDialogHandler(S()->mSessionDialog);
    delete S()->mSessionDialog;
    S()->mSessionDialog = nullptr;
  });
}

TEST_F(CallUacSessionTest, GlareIntervalsByWhoSetUpTheCall) {
  static int draw = 0;
  struct Row {
    int incoming;
    int random;
    int interval;
  } rows[] = {{1, 0, 0},        {1, 199, 1990},   {1, 200, 0},     {1, 2147483647, 470},
              {0, 0, 2100},     {0, 190, 4000},   {0, 191, 2100},  {0, -7, 3500}};
  ASSERT_TRUE(Call(7));
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.incoming) + " " + std::to_string(row.random));
    OnScheduler([&] {
      draw = row.random;
      CallSession::sGlareRandom = [] { return draw; };
      S()->mIsIncomingCall = row.incoming;
      const int interval = S()->GetSession491TimerInterval();
      EXPECT_EQ(interval, row.interval);
      EXPECT_EQ(interval % 10, 0);
    });
  }
  // The 0 ms draw of an incoming call still gives a pending retry.
  OnScheduler([&] {
    S()->Start491SessionTimer(0, IMS_CALL_TYPE_VOICE);
    EXPECT_NE(S()->mSession491TimerId, -1);
    S()->CancelSession491Timer();
    S()->mIsIncomingCall = 0;
  });
}

// The 491 to our UPDATE: one pending retry at a time; when it fires the UPDATE goes again in
// the first leg's dialog only; out of the waiting states it only logs.
TEST_F(CallUacSessionTest, GlareRetryResendsTheUpdateOnceToTheFirstLeg) {
  ASSERT_TRUE(Call(7));
  CallUacSession* first = Leg(Msg("SIP/2.0 183 Progress", "INVITE", "", kSdpSendrecv, "b1"));
  CallUacSession* second = Leg(Msg("SIP/2.0 183 Progress", "INVITE", "", kSdpSendrecv, "b2"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  OnScheduler([&] {
    first->SetState(UAC_WAIT_UPDATE_RESP);
    second->SetState(UAC_WAIT_UPDATE_RESP);
  });
  Feed(first, Msg("SIP/2.0 491 Request Pending", "UPDATE"));
  int firstTimer = -1, secondTimer = -1;
  OnScheduler([&] { firstTimer = S()->mSession491TimerId; });
  ASSERT_NE(firstTimer, -1);
  Feed(second, Msg("SIP/2.0 491 Request Pending", "UPDATE", "", "", "b2"));
  OnScheduler([&] {
    secondTimer = S()->mSession491TimerId;
    EXPECT_NE(secondTimer, -1);
    EXPECT_NE(secondTimer, firstTimer);
    EXPECT_EQ(S()->CancelDelayedMessage(firstTimer), -1) << "the first retry was cancelled";
    EXPECT_EQ(first->GetState(), UAC_WAIT_UPDATE_RESP);
  });
  unsigned cseqFirst = 0, cseqSecond = 0;
  OnScheduler([&] {
    cseqFirst = first->GetDialog()->GetLocalCSeq();
    cseqSecond = second->GetDialog()->GetLocalCSeq();
  });
  ForgetSent();
  OnScheduler([&] {
    S()->CancelSession491Timer();
    S()->Handle491SessionTimer(IMS_CALL_TYPE_VOICE);
  });
  Drain();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("UPDATE ", 0), 0u) << sent[0];
  EXPECT_NE(sent[0].find(";tag=b1"), std::string::npos) << sent[0];
  OnScheduler([&] {
    EXPECT_EQ(first->GetDialog()->GetLocalCSeq(), cseqFirst + 1);
    EXPECT_EQ(second->GetDialog()->GetLocalCSeq(), cseqSecond);
    EXPECT_EQ(S()->mSession491TimerId, -1);
    EXPECT_EQ(first->GetState(), UAC_WAIT_UPDATE_RESP);
    S()->mState = CONNECTED;
  });
  ForgetSent();
  OnScheduler([&] { S()->Handle491SessionTimer(IMS_CALL_TYPE_VOICE); });
  Drain();
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(Logged("Ignore state 4"));
}

// The delayed BYE: none on an idle call, the carrier's Reason, and none after a BYE went.
TEST_F(CallUacSessionTest, DelayedByeByCarrierAndAfterAByeAlreadySent) {
  struct Row {
    unsigned mno;
    std::string reason;
  } rows[] = {{54, "Internal Error"}, {1, ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mno);
    ASSERT_TRUE(Call(row.mno));
    CallUacSession* leg = Leg(Msg("SIP/2.0 180 Ringing", "INVITE"));
    ASSERT_NE(leg, nullptr);
    OnScheduler([&] {
      S()->UpdateSessionDialog(leg->GetDialog(), false);
      S()->mState = CONNECTED;
    });
    ForgetSent();
    OnScheduler([&] { S()->OnDelayedBye(); });
    Drain();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("BYE ", 0), 0u) << sent[0];
    if (row.reason.empty()) {
      EXPECT_EQ(sent[0].find("Reason:"), std::string::npos) << sent[0];
    } else {
      EXPECT_NE(sent[0].find(row.reason), std::string::npos) << sent[0];
    }
    CALL_SESSION_STATE state = IDLE;
    OnScheduler([&] { state = S()->GetState(); });
    EXPECT_EQ(state, TERMINATING);
  }
  // A BYE sent before the delayed one arrives removes it.
  ASSERT_TRUE(Call(1));
  CallUacSession* leg = Leg(Msg("SIP/2.0 180 Ringing", "INVITE"));
  ASSERT_NE(leg, nullptr);
  OnScheduler([&] {
    S()->UpdateSessionDialog(leg->GetDialog(), false);
    S()->mState = CONNECTED;
    SendDelayedEventMessage(CreateEventMessage(S(), CallSession::EVENT_DELAYED_BYE), 60000);
    EXPECT_EQ(hasDelayedEventMessages(S(), CallSession::EVENT_DELAYED_BYE), 1);
    S()->SendBye(nullptr);
    EXPECT_EQ(hasDelayedEventMessages(S(), CallSession::EVENT_DELAYED_BYE), 0);
    // On an idle call the delayed BYE is dropped.
    S()->mState = IDLE;
  });
  ForgetSent();
  OnScheduler([&] { S()->OnDelayedBye(); });
  Drain();
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace calltest

namespace calltest {
namespace {

// An offer the SDP creator cannot build sends nothing: the CSeq and the leg's state stay.
// An UPDATE from the peer whose offer cannot be answered is refused with 488.
TEST_F(CallUacSessionTest, OffersThatCannotBeBuiltAreNotSent) {
  ASSERT_TRUE(Call(7));
  CallUacSession* leg = Leg(Msg("SIP/2.0 183 Progress", "INVITE", kReliable, kSdpSendrecv));
  ASSERT_NE(leg, nullptr);
  unsigned cseq = 0;
  OnScheduler([&] {
    leg->SetState(UAC_WAIT_PRACK_RESP);
    AsksConfirmation(*leg);
    ResourcesReady(*leg);
    // Without a local SDP there is nothing to re-offer.
    leg->GetDialog()->SetLocalSdp(nullptr);
    cseq = leg->GetDialog()->GetLocalCSeq();
  });
  EXPECT_TRUE(Feed(leg, Msg("SIP/2.0 200 OK", "PRACK")).empty());
  OnScheduler([&] {
    EXPECT_EQ(leg->GetState(), UAC_WAIT_PRACK_RESP);
    EXPECT_EQ(leg->GetDialog()->GetLocalCSeq(), cseq);
    leg->SetState(UAC_WAIT_QOS);
    leg->OnLocalPrecondMet(IMS_CALL_TYPE_VOICE, 1);
    EXPECT_EQ(leg->GetState(), UAC_WAIT_QOS);
    EXPECT_EQ(leg->SendActivationInvite(), -1);
    EXPECT_EQ(leg->GetDialog()->GetLocalCSeq(), cseq);
  });
  Drain();
  ForgetSent();
  // An offer without any medium we can answer.
  const std::string video =
      "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
      "m=image 40000 udptl t38\n";
  OnScheduler([&] { leg->SetState(UAC_PROCESSING); });
  const auto sent = Feed(leg, Msg("UPDATE sip:caller@127.0.0.1 SIP/2.0", "UPDATE", "", video, "b1", 9));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "488");
}

}  // namespace
}  // namespace calltest
