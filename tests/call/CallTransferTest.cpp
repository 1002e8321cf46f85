// Transfers of a connected call inside the library: the REFERs the host asks for, per operator
// and profile flag; the REFER the peer sends, kept until the user decides; the answers to our
// REFER and the NOTIFYs that report its progress; the withdrawal and the call pull.
#include <functional>
#include <regex>

#include "call/CallDialog.h"
#include "tests/call/OutgoingCallFixture.h"

namespace calltest {
namespace {

const char* const kOfferSdp =
    "v=0\no=- 7 7 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
    "m=audio 40002 RTP/AVP 100\na=rtpmap:100 AMR-WB/16000/1\n"
    "a=fmtp:100 mode-set=0,1,2;octet-align=0\na=sendrecv\n";
const char* const kUnusableOfferSdp =
    "v=0\no=- 8 8 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
    "m=audio 40004 RTP/AVP 98\na=rtpmap:98 OPUS/48000/2\na=sendrecv\n";

class CallTransferTest : public OutgoingCallFixture {
 protected:
  void SetUp() override {
    OutgoingCallFixture::SetUp();
    static bool added = false;
    if (added) return;
    added = true;
    host.AddCopier([](ImsData& record, HostRecord& out) {
      auto* r = dynamic_cast<CallTransferData*>(&record);
      if (!r) return false;
      out.fields["handle"] = std::to_string(r->mUaHandle);
      out.fields["session"] = std::to_string(r->mSessionId);
      out.fields["referredBy"] = r->mReferredBy;
      out.fields["referTo"] = r->mTarget;
      return true;
    });
    host.AddCopier([](ImsData& record, HostRecord& out) {
      auto* r = dynamic_cast<PairData<int, int>*>(&record);
      if (!r) return false;
      out.fields["session"] = std::to_string(r->GetValue().first);
      out.fields["code"] = std::to_string(r->GetValue().second);
      return true;
    });
  }

  // A call of the operator connected in dialog "b1", with the profile flags; records start here.
  int Connected(unsigned mno, bool ect = false, bool softphone = false) {
    const int handle = Ua(mno);
    EXPECT_GT(handle, 0);
    OnScheduler([&] {
      Profile(handle)->mSupportEct = ect;
      Profile(handle)->mIsSoftphoneEnabled = softphone;
    });
    Connect(handle);
    host.Clear();
    ForgetSent();
    platform::logring::Clear();
    return handle;
  }

  std::vector<std::string> SentWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& text : Sent())
      if (text.rfind(prefix, 0) == 0) out.push_back(text);
    return out;
  }

  // The peer's answer to the last request of that method we sent in the dialog.
  std::string AnswerTo(const std::string& method, int code, const std::string& phrase) {
    std::vector<std::string> sent = SentWith(method + " ");
    EXPECT_FALSE(sent.empty()) << method;
    if (sent.empty()) return "";
    const std::string& request = sent.back();
    std::string text = "SIP/2.0 " + std::to_string(code) + " " + phrase + "\n";
    text += "Via: " + HeaderOf(request, "Via") + "\n";
    text += "From: " + HeaderOf(request, "From") + "\n";
    text += "To: " + HeaderOf(request, "To") + "\n";
    text += "Call-ID: " + HeaderOf(request, "Call-ID") + "\n";
    text += "CSeq: " + HeaderOf(request, "CSeq") + "\n";
    text += "Content-Length: 0\n\n";
    return text;
  }

  std::string Notify(const std::string& body, const std::string& type = "message/sipfrag") {
    return PeerRequest("NOTIFY", "b1", "Event: refer\nSubscription-State: active\n", body,
                       body.empty() ? "" : type);
  }

  std::string Refer(const std::string& headers) {
    return PeerRequest("REFER", "b1", headers + "Referred-By: <sip:transferor@ims.example.net>\n");
  }

  int Transfer(const std::string& target, const std::string& referredBy = "") {
    auto answer = Ask(new CallTransferData(212, -1, 7, referredBy, target));
    return answer ? answer->Int("result") : -1;
  }

  void SetState(CALL_SESSION_STATE state) {
    OnScheduler([&] { S()->mState = state; });
  }

  std::vector<int> ReferStatuses() {
    std::vector<int> out;
    for (auto& n : NotificationsOf(10009)) out.push_back(n.Int("code"));
    return out;
  }

  std::vector<std::string> SentStatusLines() {
    std::vector<std::string> out;
    for (const std::string& line : SentStartLines())
      if (line.rfind("SIP/2.0 ", 0) == 0) out.push_back(line.substr(8, 3));
    return out;
  }
};

// The REFER of a blind transfer by operator and profile flag, read back from the wire.
TEST_F(CallTransferTest, BlindTransferReferByCarrierAndFlag) {
  struct Row {
    unsigned mno;
    bool ect;
    bool softphone;
    const char* target;
    const char* referredBy;  // asked by the host; "" the user's own identity
    const char* referTo;     // regex on the Refer-To header
    bool targetDialog;
    bool associatedFrom;
    const char* requestUri;
  };
  const char* const kOther = "sip:+15559999@ims.example.net";
  const Row rows[] = {
      {12, false, false, "sip:+15550001@ims.example.net", "",
       "^<sip:\\+15550001@ims\\.example\\.net>$", false, false,
       "REFER sip:callee@ims.example.net "},
      {12, false, false, "sip:+15550001@ims.example.net", kOther, "^<sip:\\+15550001", false,
       false, ""},
      {12, true, false, "sip:+15550001@ims.example.net", "", "method=INVITE", false, false, ""},
      // The user's own identity is no other identity to assert.
      {2, false, false, "sip:+15550001@ims.example.net", "",
       "^<sip:\\+15550001@ims\\.example\\.net>$", true, false, ""},
      {2, false, false, "sip:+15550001@ims.example.net", kOther, "^<sip:\\+15550001", true, true,
       ""},
      {2, false, false, "sip:u@ims.example.net;gr=urn:uuid:f81d-4fae", kOther,
       "^<sip:u@ims\\.example\\.net\\?Accept-Contact=\\*%3B\\+sip\\.instance%3Durn:uuid:f81d-"
       "4fae&Expires=5>$",
       true, true, ""},
      // Separators inside the GRUU stay in the one header value.
      {2, false, false, "sip:u@ims.example.net;gr=a&Route=x?y", "",
       "^<sip:u@ims\\.example\\.net\\?Accept-Contact=\\*%3B\\+sip\\.instance%3Da%26Route%3Dx%3Fy"
       "&Expires=5>$",
       true, false, ""},
      {12, false, false, "sip:u@ims.example.net;gr=urn:uuid:1", "", ";gr=urn:uuid:1>$", false,
       false, ""},
      {18, false, false, "sip:+15550001@ims.example.net", "", "^<sip:\\+15550001", false, false,
       "REFER sip:callee@127.0.0.1:5070 "},
      {12, false, true, "sip:+15550001@ims.example.net", "", "^<sip:\\+15550001", false, false,
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.target) + " mno " + std::to_string(row.mno));
    Connected(row.mno, row.ect, row.softphone);
    ASSERT_EQ(Transfer(row.target, row.referredBy), 0);
    auto refers = SentWith("REFER ");
    ASSERT_EQ(refers.size(), 1u);
    const std::string& refer = refers[0];
    EXPECT_TRUE(std::regex_search(HeaderOf(refer, "Refer-To"), std::regex(row.referTo)))
        << HeaderOf(refer, "Refer-To");
    EXPECT_EQ(!HeaderOf(refer, "Target-Dialog").empty(), row.targetDialog);
    if (row.targetDialog) {
      EXPECT_EQ(HeaderOf(refer, "Target-Dialog"), HeaderOf(refer, "Call-ID"));
    }
    EXPECT_EQ(!HeaderOf(refer, "P-Associated-From").empty(), row.associatedFrom);
    EXPECT_NE(HeaderOf(refer, "Referred-By").find(*row.referredBy ? "+15559999" : "caller"),
              std::string::npos);
    EXPECT_EQ(HeaderOf(refer, "Event"), "refer");
    if (*row.requestUri) {
      EXPECT_EQ(refer.rfind(row.requestUri, 0), 0u) << refer.substr(0, 60);
    }
    EXPECT_EQ(!HeaderOf(refer, "X-ATT-Client").empty(), row.softphone);
    EXPECT_EQ(State(), WAIT_REFER);
    ResetCalls();
  }
}

// Transfers that cannot be sent answer failure once and send nothing.
TEST_F(CallTransferTest, TransfersWithoutDialogOrTargetFailAndSendNothing) {
  const int handle = Ua(12);
  // Still calling: no dialog yet.
  ASSERT_EQ(MakeCall(handle, "sip:callee@ims.example.net"), 0);
  ForgetSent();
  EXPECT_NE(Transfer("sip:+15550001@ims.example.net"), 0);
  EXPECT_TRUE(SentWith("REFER ").empty());
  EXPECT_EQ(State(), WAIT_UAC_SESSION);
  ResetCalls();

  Connected(12);
  for (const char* target : {"sip:", "not a uri"}) {
    SCOPED_TRACE(target);
    EXPECT_NE(Transfer(target), 0);
    EXPECT_TRUE(SentWith("REFER ").empty());
    EXPECT_EQ(State(), CONNECTED);
  }
  // Idle sessions transfer nothing.
  ResetCalls();
  EXPECT_NE(Transfer("sip:+15550001@ims.example.net"), 0);
  EXPECT_TRUE(Sent().empty());
}

// The consultative transfer names the other call's dialog in Replaces and Target-Dialog.
TEST_F(CallTransferTest, ConsultativeTransferNamesTheOtherDialog) {
  struct Row {
    unsigned mno;
    bool ect;
    const char* targetDialog;
  };
  const Row rows[] = {
      {12, false, "other-call-id"},
      {12, true, "other-call-id;from-tag=ours;to-tag=theirs"},
      {2, false, "other-call-id;from-tag=ours;to-tag=theirs"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.targetDialog);
    const int handle = Connected(row.mno, row.ect);
    OnScheduler([&] {
      CallSession* other = Session(8);
      other->SetProfileHandle(handle);
      auto* dialog = new CallDialog();
      resip::CallID callId;
      callId.value() = "other-call-id";
      dialog->SetCallId(callId);
      dialog->SetLocalTag("ours");
      dialog->SetRemoteTag("theirs");
      dialog->SetRemoteNameAddr(resip::NameAddr(resip::Data("<sip:+15550002@ims.example.net>")));
      other->mSessionDialog = dialog;
      other->mState = CONNECTED;
      other->SetSessionUri("tel:+15550002");
    });
    ASSERT_EQ(Transfer("sip:+15550002@ims.example.net"), 0);
    auto refers = SentWith("REFER ");
    ASSERT_EQ(refers.size(), 1u);
    EXPECT_EQ(HeaderOf(refers[0], "Target-Dialog"), row.targetDialog);
    const std::string referTo = HeaderOf(refers[0], "Refer-To");
    EXPECT_NE(referTo.find("?Replaces=other-call-id"), std::string::npos) << referTo;
    EXPECT_EQ(referTo.find("method=INVITE") != std::string::npos, row.ect) << referTo;
    EXPECT_EQ(referTo.find("from-tag%3Dours") != std::string::npos,
              std::string(row.targetDialog).find("from-tag") != std::string::npos)
        << referTo;
    ResetCalls();
  }
}

// Answers to a plain transfer's REFER: the host hears every failure and the call goes on.
TEST_F(CallTransferTest, AnswersToAPlainTransferRefer) {
  struct Row {
    int code;
    std::vector<int> reported;
    CALL_SESSION_STATE state;
  };
  const Row rows[] = {
      {202, {}, WAIT_REFER},
      {400, {400}, CONNECTED},
      {403, {500}, CONNECTED},
      {404, {500}, CONNECTED},
      {405, {500}, CONNECTED},
      {480, {500}, CONNECTED},
      {486, {500}, CONNECTED},
      {488, {500}, CONNECTED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    Connected(12);
    ASSERT_EQ(Transfer("sip:+15550001@ims.example.net"), 0);
    Feed(AnswerTo("REFER", row.code, "Answer"));
    EXPECT_EQ(ReferStatuses(), row.reported);
    EXPECT_EQ(State(), row.state);
    EXPECT_TRUE(SentWith("BYE ").empty());
    ResetCalls();
  }
}

// The NOTIFYs of a plain transfer: each sipfrag answered and told to the host; the final one
// ends the wait. Malformed NOTIFYs are answered with an error and change nothing.
TEST_F(CallTransferTest, ReferProgressNotifies) {
  Connected(12);
  ASSERT_EQ(Transfer("sip:+15550001@ims.example.net"), 0);
  Feed(AnswerTo("REFER", 202, "Accepted"));
  ForgetSent();
  for (const char* frag : {"SIP/2.0 100 Trying\n", "SIP/2.0 180 Ringing\n"}) {
    Feed(Notify(frag));
    EXPECT_EQ(State(), WAIT_REFER);
  }
  Feed(Notify("", ""));
  EXPECT_EQ(State(), WAIT_REFER);
  Feed(Notify("hello\n", "text/plain"));
  EXPECT_EQ(State(), WAIT_REFER);
  Feed(Notify("SIP/2.0 200 OK\n"));
  EXPECT_EQ(State(), CONNECTED);
  EXPECT_EQ(SentStatusLines(), (std::vector<std::string>{"200", "200", "400", "415", "200"}));
  auto responses = SentWith("SIP/2.0 415");
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(HeaderOf(responses[0], "Accept"), "message/sipfrag");
  EXPECT_EQ(ReferStatuses(), (std::vector<int>{100, 180, 200}));

  // A failure fragment ends it too, with its code told to the host.
  host.Clear();
  ASSERT_EQ(Transfer("sip:+15550001@ims.example.net"), 0);
  Feed(AnswerTo("REFER", 202, "Accepted"));
  Feed(Notify("SIP/2.0 486 Busy Here\n"));
  EXPECT_EQ(ReferStatuses(), (std::vector<int>{486}));
  EXPECT_EQ(State(), CONNECTED);
}

// The operators that want P-Access-Network-Info on the NOTIFY's answer get it.
TEST_F(CallTransferTest, NotifyAnswerCarriesAccessNetworkInfoForSomeOperators) {
  for (unsigned mno : {12u, 34u}) {
    SCOPED_TRACE(mno);
    const int handle = Connected(mno);
    OnScheduler([&] { Profile(handle)->mCurPani = "3GPP-E-UTRAN-FDD; utran-cell-id-3gpp=00101"; });
    ASSERT_EQ(Transfer("sip:+15550001@ims.example.net"), 0);
    Feed(Notify("SIP/2.0 100 Trying\n"));
    auto answers = SentWith("SIP/2.0 200");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(HeaderOf(answers[0], "P-Access-Network-Info").empty(), mno != 34);
    ResetCalls();
  }
}

// A re-INVITE while our REFER waits is answered with our own answer to its offer.
TEST_F(CallTransferTest, ReInviteDuringReferGetsOurAnswer) {
  Connected(12);
  ASSERT_EQ(Transfer("sip:+15550001@ims.example.net"), 0);
  ForgetSent();
  Feed(PeerRequest("INVITE", "b1", "Contact: <sip:callee@127.0.0.1:5070>\n", kOfferSdp,
                   "application/sdp"));
  auto answers = SentWith("SIP/2.0 200");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].find("o=- 7 7"), std::string::npos) << "the peer's offer echoed";
  EXPECT_NE(answers[0].find("m=audio"), std::string::npos);
  EXPECT_EQ(State(), WAIT_REFER);

  ForgetSent();
  Feed(PeerRequest("INVITE", "b1", "Contact: <sip:callee@127.0.0.1:5070>\n", kUnusableOfferSdp,
                   "application/sdp"));
  EXPECT_EQ(SentStatusLines(), (std::vector<std::string>{"488"}));
  EXPECT_EQ(State(), WAIT_REFER);
  EXPECT_TRUE(NotificationsOf(10009).empty());
}

// The withdrawal: only while the REFER waits, and only when the profile has a way to send it.
TEST_F(CallTransferTest, WithdrawalOfAPendingTransfer) {
  auto cancel = [this] {
    auto answer = Ask(new CallTransferSessionData(227, 7));
    return answer ? answer->Int("result") : -1;
  };
  Connected(12);
  EXPECT_NE(cancel(), 0);
  EXPECT_TRUE(Sent().empty());
  ASSERT_EQ(Transfer("sip:+15550001@ims.example.net"), 0);
  ForgetSent();
  EXPECT_NE(cancel(), 0);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(State(), WAIT_REFER);
  ResetCalls();

  Connected(12, false, true);
  ASSERT_EQ(Transfer("sip:+15550001@ims.example.net"), 0);
  ForgetSent();
  EXPECT_EQ(cancel(), 0);
  auto infos = SentWith("INFO ");
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_NE(infos[0].find("REFER Cancel"), std::string::npos);
  EXPECT_EQ(State(), CONNECTED);
}

// Received REFERs by Refer-To count, scheme and conference kind: each gets one answer, or waits
// for the user with the host told.
TEST_F(CallTransferTest, ReceivedRefers) {
  struct Row {
    const char* name;
    std::string headers;
    int confType;
    const char* answer;  // status code sent, "" none
    const char* referTo;  // told to the host, "" not told
  };
  const Row rows[] = {
      {"plain", "Refer-To: <sip:target@ims.example.net>\n", -1, "",
       "sip:target@ims.example.net"},
      {"tel", "Refer-To: <tel:+15550003>\n", -1, "", "tel:+15550003"},
      {"none", "", -1, "400", ""},
      {"two", "Refer-To: <sip:a@x.net>\nRefer-To: <sip:b@x.net>\n", -1, "400", ""},
      {"http", "Refer-To: <http://example.net/x>\n", -1, "403", ""},
      {"merge conference", "Refer-To: <sip:target@ims.example.net>\n", 0, "603", ""},
      {"list conference", "Refer-To: <sip:target@ims.example.net>\n", 1, "603", ""},
      {"embedded routing dropped, Replaces kept",
       "Refer-To: <sip:target@ims.example.net?Route=%3Csip:evil.net%3E&Replaces=abc%3Bto-tag%3D1"
       "%3Bfrom-tag%3D2&From=sip:x@y&Authorization=Digest%20x&Security-Client=ipsec-3gpp>\n",
       -1, "", "sip:target@ims.example.net?Replaces=abc%3Bto-tag%3D1%3Bfrom-tag%3D2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Connected(12);
    OnScheduler([&] { S()->mConfType = row.confType; });
    Feed(Refer(row.headers));
    EXPECT_EQ(SentStatusLines(),
              *row.answer ? std::vector<std::string>{row.answer} : std::vector<std::string>{});
    auto told = NotificationsOf(10008);
    ASSERT_EQ(told.size(), *row.referTo ? 1u : 0u);
    if (*row.referTo) {
      EXPECT_EQ(told[0].Text("referTo"), row.referTo);
      EXPECT_EQ(told[0].Text("referredBy"), "sip:transferor@ims.example.net");
      EXPECT_EQ(told[0].Int("session"), 7);
    }
    EXPECT_EQ(State(), CONNECTED);
    OnScheduler([&] { S()->mConfType = -1; });
    ResetCalls();
  }
}

// A REFER of the peer while ours waits is declined; ours goes on.
TEST_F(CallTransferTest, PeersReferWhileOursWaitsIsDeclined) {
  Connected(12);
  ASSERT_EQ(Transfer("sip:+15550001@ims.example.net"), 0);
  ForgetSent();
  Feed(Refer("Refer-To: <sip:target@ims.example.net>\n"));
  EXPECT_EQ(SentStatusLines(), (std::vector<std::string>{"603"}));
  EXPECT_TRUE(NotificationsOf(10008).empty());
  EXPECT_TRUE(NotificationsOf(10009).empty());
  EXPECT_EQ(State(), WAIT_REFER);
}

// The user's decision on a received transfer: accepted, the target is called after the
// transferor's BYE; refused, the call just ends. A newer REFER replaces the waiting one.
TEST_F(CallTransferTest, AcceptedOrRefusedTransfer) {
  auto decide = [this](ImsData* record) {
    auto answer = Ask(record);
    return answer ? answer->Int("result") : -1;
  };
  // Nothing to decide on.
  Connected(12);
  EXPECT_NE(decide(new AcceptTransferData(213, 7, true, 0, "")), 0);
  EXPECT_TRUE(Sent().empty());

  Feed(Refer("Refer-To: <sip:first@ims.example.net>\n"));
  Feed(Refer("Refer-To: <sip:second@ims.example.net>\n"));
  EXPECT_EQ(SentStatusLines(), (std::vector<std::string>{"603"}));
  // A refusal the wire cannot carry is refused to the host; the REFER still waits.
  EXPECT_NE(decide(new AcceptTransferData(213, 7, false, 200, "OK")), 0);
  EXPECT_NE(decide(new AcceptTransferData(213, 7, false, 603, "bad\r\nX: y")), 0);
  ForgetSent();
  EXPECT_EQ(decide(new AcceptTransferData(213, 7, true, 0, "")), 0);
  EXPECT_EQ(SentStatusLines(), (std::vector<std::string>{"202"}));
  EXPECT_EQ(State(), WAIT_BYE);
  ForgetSent();
  Feed(PeerRequest("BYE", "b1"));
  auto invites = SentWith("INVITE ");
  ASSERT_EQ(invites.size(), 1u);
  EXPECT_EQ(invites[0].rfind("INVITE sip:second@ims.example.net", 0), 0u)
      << invites[0].substr(0, 80);
  EXPECT_EQ(State(), WAIT_UAC_SESSION);
  ResetCalls();

  Connected(12);
  Feed(Refer("Refer-To: <sip:target@ims.example.net>\n"));
  EXPECT_EQ(decide(new AcceptTransferData(213, 7, false, 603, "Declined")), 0);
  EXPECT_EQ(SentStatusLines(), (std::vector<std::string>{"603"}));
  EXPECT_EQ(State(), WAIT_BYE);
  ForgetSent();
  Feed(PeerRequest("BYE", "b1"));
  EXPECT_TRUE(SentWith("INVITE ").empty());
  EXPECT_EQ(SentStatusLines(), (std::vector<std::string>{"200"}));
  EXPECT_EQ(State(), IDLE);
  EXPECT_EQ(LastStatus().Int("status"), 11);
}

// The pull: an INVITE that takes over the named dialog with Replaces, then an ordinary call.
TEST_F(CallTransferTest, PullInviteReplacesTheNamedDialog) {
  const int handle = Ua(12);
  ForgetSent();
  auto answer = Ask(new CallPullingRequest(224, handle, "sip:pull@ims.example.net",
                                           "sip:peer@ims.example.net", "", 1, 4, 0, false,
                                           "pulled-call", "ft1", "tt1", ""));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("result"), 0);
  auto invites = SentWith("INVITE ");
  ASSERT_EQ(invites.size(), 1u);
  const std::string replaces = HeaderOf(invites[0], "Replaces");
  EXPECT_NE(replaces.find("pulled-call"), std::string::npos) << replaces;
  EXPECT_NE(replaces.find("to-tag=tt1"), std::string::npos) << replaces;
  EXPECT_NE(replaces.find("from-tag=ft1"), std::string::npos) << replaces;
  EXPECT_EQ(State(), WAIT_UAC_SESSION);
  EXPECT_EQ(LastStatus().Int("status"), 2);
  ResetCalls();

  // Without the dialog to take over nothing is sent.
  ForgetSent();
  answer = Ask(new CallPullingRequest(224, handle, "sip:pull@x", 1, 4, 0, false));
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->Int("result"), 0);
  EXPECT_TRUE(SentWith("INVITE ").empty());
}

}  // namespace
}  // namespace calltest
