// Incoming calls inside the library: new INVITEs at the call manager (refused with their
// responses or handed to a session), the host's progress, accept and reject, the caller's
// CANCEL and ACK, the response retransmissions and the other call timers, the loss of the
// TCP connection and the host's end of a call in each state.
#include <regex>

#include "call/CallDialog.h"
#include "call/CallUacSession.h"
#include "call/CallUasSession.h"
#include "resip/stack/ConnectionTerminated.h"
#include "tests/call/CallFixture.h"
#include "ua/ConfigManager.h"

namespace calltest {
namespace {

// Plays both neighbours of the library around call session 7: SIP text built here goes in as if
// from the network, host requests go in through the harness, and the checks read the captured SIP,
// the host notifications and the session's own members. A user agent is created first and bound to
// the address in mPcscf; an INVITE from that address then rings session 7, and progress, accept,
// reject, CANCEL, ACK or end move it on. Session state lives on the scheduler thread, so it is
// touched there and the queue is drained before results are read. Timers are made very long and
// their handlers called by hand. The end-of-call tests skip the signalling and write an outgoing
// call straight into the session.
const char* const kSdp =
    "v=0\n"
    "o=caller 1 1 IN IP4 127.0.0.1\n"
    "s=-\n"
    "c=IN IP4 127.0.0.1\n"
    "t=0 0\n"
    "m=audio 40000 RTP/AVP 97\n"
    "a=rtpmap:97 AMR-WB/16000\n"
    "a=sendrecv\n";

// Name lookup from this unnamed namespace stops here, so the fixture's function of the same name
// is hidden and calls are not ambiguous. Text that already has CR LF passes unchanged, so
// converting twice does no harm: "a\nb" grows from 3 to 4 characters, and a second pass leaves it
// at 4.
std::string Crlf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// Returns the value of the first matching header, without regard to case. The pattern starts with
// CR LF, so the start line cannot match and text with bare LF finds nothing; convert such text
// first. A missing header and an empty one both give "", and the name goes into the regex as it
// stands.
std::string HeaderOf(const std::string& msg, const std::string& name) {
  std::regex re("\r\n" + name + ": ([^\r]*)", std::regex::icase);
  std::smatch m;
  return std::regex_search(msg, m, re) ? m[1].str() : "";
}

// Without a CR LF, find gives npos and substr returns the whole text.
std::string StartLine(const std::string& msg) { return msg.substr(0, msg.find("\r\n")); }

// The kinds of INVITE body. The three multipart kinds share the SDP part; the last two of them add
// a call-waiting indicator, and differ in the content type and in the XML element that carries it.
enum Body { kNone, kSdpBody, kMultipartSdp, kMultipartCw5, kMultipartCw6, kTextBody };

// The variable parts of an INVITE. acceptContact and extra are pasted in as complete header lines,
// so each line in them must end in a line feed or it runs into the next header. The default callId
// is the one FromCaller also uses, which keeps later requests in the same call.
struct InviteSpec {
  std::string user = "+15550100";
  std::string acceptContact;
  Body body = kSdpBody;
  std::string extra;
  std::string callId = "in-1@127.0.0.1";
};

// Adds to the fixture a caller behind mPcscf, short forms of the host's requests, and ways to fire
// the session's timers on demand.
class CallIncomingTest : public CallFixture {
 protected:
  // Call waiting sits in the global configuration, not in a profile, so a test that switched it
  // off would change the tests after it. It is put back on before the fixture resets the calls.
  void TearDown() override {
    OnScheduler([&] {
      if (ConfigManager* config = Root()->GetConfigManager())
        config->GetGlobalConfig()->mSsConfig.mCallWaiting = true;
    });
    CallFixture::TearDown();
  }

  // ResetCalls leaves the allocation cursor so that the next new call gets session 7, which is why
  // the helpers can name it without asking who took the call.
  CallSession* S() { return Session(7); }

  // A user agent whose P-CSCF is mPcscf; long SIP timers, so that only the test fires them.
  int Ua(unsigned mno) {
    // mPcscf must be set before this call, because the address is copied into the profile here and
    // an INVITE from another source finds no profile. A failed creation gives -1, which the tests
    // catch with ASSERT_GT.
    const int handle = CreateUa(mno);
    OnScheduler([&] {
      if (ImsUserProfile* p = Profile(handle)) {
        p->mPcscfAddrList = {mPcscf};
        p->mLocalIpAddr = "127.0.0.1";
        p->mPrefId = p->mImpu;
        // T1 is 5000, so 64 x T1 is 320000, the same as the Timer H value below. A give-up alarm
        // therefore reads 320000 whichever of the two an operator uses. T2, at 40000, caps the
        // doubling after three steps.
        p->mTimer1 = 5000;
        p->mTimer2 = 40000;
        p->mTimerH = 320000;
        // Without a bearer the progress would take the precondition 183 route.
        p->mSupport183ForIr92v9Precondition = false;
      }
    });
    return handle;
  }

  // Builds the INVITE with bare line feeds; ParseSip turns them into CR LF. Every call raises
  // mBranch, so each INVITE is a new transaction, and the last value is the one a CANCEL has to
  // repeat.
  std::string InviteText(const InviteSpec& spec) {
    std::string body;
    std::string type;
    const std::string sdp = kSdp;
    switch (spec.body) {
      case kNone: break;
      case kSdpBody:
        body = sdp;
        type = "application/sdp";
        break;
      case kTextBody:
        body = "hello\n";
        type = "text/plain";
        break;
      case kMultipartSdp:
      case kMultipartCw5:
      case kMultipartCw6:
        // The boundary named here must match the "--b1" lines below. All three multipart kinds
        // come through this branch and differ only in the optional part added after the SDP.
        type = "multipart/mixed;boundary=b1";
        body = "--b1\nContent-Type: application/sdp\n\n" + sdp;
        if (spec.body == kMultipartCw5)
          body += "\n--b1\nContent-Type: application/3gpp-ims+xml\n\n"
                  "<ims-3gpp><call-waiting-indication/></ims-3gpp>\n";
        if (spec.body == kMultipartCw6)
          body += "\n--b1\nContent-Type: application/vnd.3gpp.cw+xml\n\n"
                  "<ims-3gpp><communication-waiting-indication/></ims-3gpp>\n";
        // The closing delimiter ends the list of parts for all three multipart kinds, with or
        // without an indicator part.
        body += "--b1--\n";
        break;
    }
    std::string text = "INVITE sip:" + spec.user + "@ims.example.net SIP/2.0\n"
                       "Via: SIP/2.0/UDP " + mPcscf + ":5060;branch=z9hG4bK-in" +
                       std::to_string(++mBranch) + "\n"
                       "Max-Forwards: 70\n"
                       "Record-Route: <sip:" + mPcscf + ":5060;lr>\n"
                       "From: <sip:+15550199@ims.example.net>;tag=caller1\n"
                       "To: <sip:" + spec.user + "@ims.example.net>\n"
                       "Call-ID: " + spec.callId + "\n"
                       "CSeq: 1 INVITE\n"
                       "Contact: <sip:+15550199@" + mPcscf + ":5070>\n" +
                       spec.acceptContact + spec.extra;
    // An INVITE without a body carries no Content-Type at all, which is what the "korea without
    // body" row needs to get its 415.
    if (!type.empty()) text += "Content-Type: " + type + "\n";
    // Content-Length must count the bytes after the line ends are converted: "hello\n" is 6
    // characters here and 7 on the wire. Only the length uses the converted copy; the body is
    // appended as it is because ParseSip converts the whole message later.
    const std::string wireBody = Crlf(body);
    text += "Content-Length: " + std::to_string(wireBody.size()) + "\n\n" + body;
    return text;
  }

  // What the stack would hand over: the message from the P-CSCF.
  void ToManager(const std::string& text) {
    auto msg = ParseSip(text);
    ASSERT_TRUE(msg) << text;
    // The intake picks the user agent by the source of the message, so the address must be that of
    // a profile made by Ua. The parser does not know the source and it has to be set by hand.
    msg->setSource(resip::Tuple(resip::Data(mPcscf), 5060, resip::UDP));
    SendEventMessage(CreateEventMessageUptr(
        Manager(), 100, std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(msg))));
    // The event is only queued at this point. Without the drain the caller would look at states
    // and sent messages before the manager had handled the INVITE.
    Drain();
  }

  // A request of the caller in the dialog of the INVITE (CANCEL and ACK of the INVITE's
  // transaction take its CSeq number).
  void FromCaller(const std::string& method, const std::string& extra = "",
                  const std::string& callId = "in-1@127.0.0.1") {
    // The local tag is ours, and the caller must send it back in To. While the leg exists its
    // dialog has the tag; after the ACK the leg is gone and the session's own dialog is asked.
    // With neither, the tag stays empty and To goes out without one.
    std::string toTag;
    OnScheduler([&] {
      if (S()->mUas && S()->mUas->GetDialog())
        toTag = S()->mUas->GetDialog()->GetLocalTag().c_str();
      else if (S()->GetSessionDialog())
        toTag = S()->GetSessionDialog()->GetLocalTag().c_str();
    });
    // The INVITE used CSeq 1, and SIP lets CANCEL and ACK take its number. Any other method counts
    // as a new request and gets 2.
    const bool sameTransaction = method == "CANCEL" || method == "ACK";
    // A CANCEL is matched to its INVITE by the branch, so it repeats the last one: after the first
    // INVITE both carry z9hG4bK-in1. It also leaves out the To tag, as the INVITE had none. Other
    // methods get a branch made from their own name.
    std::string text = method + " sip:+15550100@ims.example.net SIP/2.0\n"
                       "Via: SIP/2.0/UDP " + mPcscf + ":5060;branch=z9hG4bK-" +
                       (method == "CANCEL" ? "in" + std::to_string(mBranch) : method) + "\n"
                       "Max-Forwards: 70\n"
                       "From: <sip:+15550199@ims.example.net>;tag=caller1\n"
                       "To: <sip:+15550100@ims.example.net>" +
                       (method == "CANCEL" || toTag.empty() ? "" : ";tag=" + toTag) + "\n"
                       "Call-ID: " + callId + "\n"
                       "CSeq: " + (sameTransaction ? "1 " : "2 ") + method + "\n" + extra +
                       "Content-Length: 0\n\n";
    auto msg = ParseSip(text);
    ASSERT_TRUE(msg) << text;
    // The request goes straight to session 7 and does not pass the manager's intake. Moving msg
    // through a reference capture relies on OnScheduler returning only after the job has run.
    OnScheduler([&] { S()->OnSip(std::move(msg)); });
    Drain();
  }

  // Statuses reported to the host since the last host.Clear(), oldest first. The tests read the
  // last one: 8 once the ACK has connected the call, 11 when the call has ended.
  std::vector<int> Statuses() {
    std::vector<int> out;
    for (auto& n : NotificationsOf(10004)) out.push_back(n.Int("status"));
    return out;
  }

  // Reads the state on the scheduler thread, so the value cannot be caught halfway through an
  // event. The reference capture needs OnScheduler to wait for the job.
  CALL_SESSION_STATE State() {
    CALL_SESSION_STATE state = IDLE;
    OnScheduler([&] { state = S()->GetState(); });
    return state;
  }

  // State of the incoming leg, or -1 when the session has none, as before an INVITE or after the
  // ACK.
  int LegState() {
    int state = -1;
    OnScheduler([&] { state = S()->mUas ? S()->mUas->GetState() : -1; });
    return state;
  }

  // The host's answers: 0 success, 1 failure, -1 none.
  int Progress(std::map<std::string, std::string> headers = {}) {
    auto* record = new CallSessionId(218, 7);
    // The map's entries become extra headers of the provisional response; an empty map adds
    // nothing.
    record->setExtraHeader(headers);
    auto answer = Ask(record);
    return answer ? answer->Int("result") : -1;
  }
  int Accept(int callType = 1) {
    auto answer = Ask(new CallAcceptData(205, 7, callType));
    return answer ? answer->Int("result") : -1;
  }
  int Reject(int code, const std::string& phrase) {
    auto answer = Ask(new CallRejectData(214, 7, code, phrase));
    return answer ? answer->Int("result") : -1;
  }
  // A null reason stands for a host that gives none. The record takes ownership of the reason, so
  // each call needs a fresh one.
  int End(std::unique_ptr<CallEndData::Reason> reason = nullptr) {
    auto answer = Ask(new CallEndData(202, 7, std::move(reason)));
    return answer ? answer->Int("result") : -1;
  }

  // A call of the handle ringing at the host (session 7, leg waiting for the progress).
  void Ring(int handle, const InviteSpec& spec = InviteSpec()) {
    (void)handle;
    // The session is not told the handle: the manager finds the profile through mPcscf, so the
    // user agent must have been created with the present address. A failed ASSERT here leaves this
    // helper only, not the calling test.
    ToManager(InviteText(spec));
    ASSERT_EQ(State(), WAIT_UAS_SESSION);
  }

  // Sessions 8 (and 9) busy with calls of the handle.
  void BusyWith(int handle, std::vector<int> ids) {
    // Writes just the two members that make a session count as a call of the profile: no dialog
    // and no INVITE exist behind it. ResetCalls returns these sessions to idle.
    OnScheduler([&] {
      for (int id : ids) {
        Session(id)->SetProfileHandle(handle);
        Session(id)->mState = CONNECTED;
      }
    });
  }

  // The delay of the host wake-up alarms asked for since the last call.
  std::vector<int> NewAlarmDelays() {
    // mAlarmsSeen is an index into the host's list of 20001 notifications. host.Clear() empties
    // that list, so a test that clears it must also set the index to 0, otherwise the new alarms
    // are skipped.
    std::vector<int> out;
    auto all = NotificationsOf(20001);
    for (size_t i = mAlarmsSeen; i < all.size(); ++i) out.push_back(all[i].Int("second"));
    mAlarmsSeen = all.size();
    return out;
  }

  // Fires the retransmission timer of the code now (the pending one is withdrawn first);
  // the interval it had.
  int FireRetransmission(int code) {
    // Stays -1 when no timer runs for the code, so a missing timer shows up as a wrong interval in
    // the caller's list.
    int interval = -1;
    OnScheduler([&] {
      auto it = S()->mRetransTimers.find(code);
      if (it == S()->mRetransTimers.end()) return;
      // Read before the handler runs, because the handler starts the next round with a longer
      // interval. The entry holds the timer's id first and its interval second.
      interval = it->second.second;
      // The real timer is still queued. Left there, it would add a second resend on top of the one
      // made by hand.
      S()->CancelDelayedMessage(it->second.first);
      S()->HandleRetransmissionTimer(code);
    });
    Drain();
    return interval;
  }
  void FireGiveUp(int code) {
    // The same method as for the retransmission, but for the timer that ends the repetition; its
    // map keeps only the id. The ASSERT leaves the lambda, so the handler is not called when no
    // such timer exists.
    OnScheduler([&] {
      auto it = S()->mRetransMaxTimers.find(code);
      ASSERT_NE(it, S()->mRetransMaxTimers.end());
      S()->CancelDelayedMessage(it->second);
      S()->HandleRetransmissionMaxTimeout(code);
    });
    Drain();
  }

  // rfind with position 0 only looks at the start of the text, which makes it a prefix test.
  // "SIP/2.0 200" thus picks responses, and "BYE " picks requests by their method.
  std::vector<std::string> SentWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& text : Sent())
      if (text.rfind(prefix, 0) == 0) out.push_back(text);
    return out;
  }

  // Address the caller's messages come from and the profile is bound to. Table tests give each row
  // its own, because the user agents of earlier rows are not removed and could otherwise be
  // matched in place of the new one.
  std::string mPcscf = "127.0.0.21";
  // Number of the last INVITE built, shared by InviteText and FromCaller.
  int mBranch = 0;
  size_t mAlarmsSeen = 0;
};

// Sends one INVITE per row and checks that it either reaches session 7 and the host, or gets
// exactly one refusal and leaves no trace at the host. The rows vary the operator, the headers,
// the body and the calls the profile already has.
TEST_F(CallIncomingTest, IntakeChecksAndRefusals) {
  struct Row {
    const char* name;
    unsigned mno;
    std::string acceptContact;
    std::string user;
    Body body;
    bool waiting;       // call waiting in the supplementary-service settings
    int busy;           // other calls of the profile
    bool emergency;     // an emergency call in progress
    std::string uicc;
    int code;           // 0: a session takes the call
    std::string phrase;
  };
  const std::string audio = "Accept-Contact: *;audio\n";
  const std::string icsi =
      "Accept-Contact: *;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel\"\n";
  // With waiting on, a second call is let in, while three existing calls fill sessions 7 to 9 and
  // give 486. Operator 4 checks Accept-Contact first and then the body, so its body rows must
  // carry a good tag to get as far as the 415.
  const Row rows[] = {
      {"plain call", 12, "", "+15550100", kSdpBody, true, 0, false, "", 0, ""},
      {"second call, waiting on", 12, "", "+15550100", kSdpBody, true, 1, false, "", 0, ""},
      {"second call, waiting off", 12, "", "+15550100", kSdpBody, false, 1, false, "", 486, ""},
      {"fourth call", 12, "", "+15550100", kSdpBody, true, 3, false, "", 486, ""},
      {"emergency call in progress", 12, "", "+15550100", kSdpBody, true, 0, true, "", 486, ""},
      {"korea without Accept-Contact", 4, "", "+15550100", kSdpBody, true, 0, false, "", 400,
       "Parsing Failed"},
      {"operator 5 without Accept-Contact", 5, "", "+15550100", kSdpBody, true, 0, false, "", 0,
       ""},
      {"korea, Accept-Contact of other tags", 4, "Accept-Contact: *;mobility=\"fixed\"\n",
       "+15550100", kSdpBody, true, 0, false, "", 480, "Feature TAG"},
      {"korea without body", 4, audio, "+15550100", kNone, true, 0, false, "", 415,
       "Content-Type"},
      {"korea, text body", 4, audio, "+15550100", kTextBody, true, 0, false, "", 415,
       "Content-Type"},
      {"korea, multipart with SDP", 4, icsi, "+15550100", kMultipartSdp, true, 0, false, "", 0,
       ""},
      {"operator 6, number contained", 6, audio, "12-34", kSdpBody, true, 0, false, "", 0, ""},
      {"operator 6, number not matched", 6, audio, "5-67", kSdpBody, true, 0, false, "", 404,
       "Mismatch Request URI"},
      {"operator 6, user without digits", 6, audio, "alice", kSdpBody, true, 0, false, "", 0, ""},
      {"operator 6 TTA, indicator", 6, audio, "12-34", kMultipartCw6, false, 1, false,
       "TTA-VoLTE/1.0", 0, ""},
      {"operator 6 TTA, no indicator", 6, audio, "12-34", kMultipartSdp, true, 1, false,
       "TTA-VoLTE/1.0", 486, ""},
      {"operator 5 TTA, indicator", 5, audio, "+15550100", kMultipartCw5, false, 1, false,
       "TTA-VoLTE/1.0", 0, ""},
      {"operator 5 TTA, other operator's indicator", 5, audio, "+15550100", kMultipartCw6, true,
       1, false, "TTA-VoLTE/1.0", 486, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    host.Clear();
    mPcscf = "127.0.0." + std::to_string(30 + (&row - rows));
    const int handle = Ua(row.mno);
    ASSERT_GT(handle, 0);
    OnScheduler([&] {
      ImsUserProfile* p = Profile(handle);
      // In the rows with the TTA string the indicator in the body decides, not the setting: it
      // lets a second call in with waiting off, and without it the call gets 486 with waiting on.
      // Each operator knows only its own indicator, so operator 5 refuses the one made for
      // operator 6.
      p->mUiccVersion = row.uicc;
      // Digits to compare the request's user with. 12-34 reduces to 1234, which is contained in
      // 91234 and is accepted; 5-67 reduces to 567, which is not, and gives 404. The impu below
      // has no digits, so it cannot produce a match by itself.
      p->mPaUriList = {"<sip:+91234@ims.example.net>"};
      p->mImpu = "sip:user@ims.example.net";
      Root()->GetConfigManager()->GetGlobalConfig()->mSsConfig.mCallWaiting = row.waiting;
    });
    // Session 7 comes last, so with up to two busy calls it stays free for the new one. Only the
    // row with three calls takes it as well.
    const std::vector<int> order = {8, 9, 7};
    BusyWith(handle, std::vector<int>(order.begin(), order.begin() + row.busy));
    // Call waiting is on in this row and only one other call exists, which would normally let the
    // INVITE in. The 486 must therefore come from the profile's emergency flag.
    if (row.emergency) {
      OnScheduler([&] {
        Session(9)->SetProfileHandle(handle);
        Session(9)->mState = CONNECTED;
        Profile(handle)->mIsEmergency = true;
      });
    }
    // Creating the user agent may itself have sent messages. Only what follows the INVITE should
    // count.
    ForgetSent();
    InviteSpec spec;
    spec.user = row.user;
    spec.acceptContact = row.acceptContact;
    spec.body = row.body;
    ToManager(InviteText(spec));
    const auto sent = Sent();
    if (row.code == 0) {
      EXPECT_EQ(State(), WAIT_UAS_SESSION);
      EXPECT_EQ(NotificationsOf(10005).size(), 1u);
      // Provisional responses are allowed here; the loop only rules out a 4xx.
      for (const std::string& text : sent) EXPECT_NE(text.rfind("SIP/2.0 4", 0), 0u) << text;
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(StartLine(sent[0]).rfind("SIP/2.0 " + std::to_string(row.code), 0), 0u)
          << StartLine(sent[0]);
      if (!row.phrase.empty()) {
        EXPECT_EQ(StartLine(sent[0]), "SIP/2.0 " + std::to_string(row.code) + " " + row.phrase);
      }
      // The busy answer carries the INVITE's Record-Route; the refusals of the checks do not.
      EXPECT_EQ(HeaderOf(sent[0], "Record-Route").empty(), row.code != 486) << sent[0];
      // In the row with three busy calls session 7 was set to CONNECTED by BusyWith, and the
      // refused INVITE must leave it so. In the other refusals nobody took it and it is still
      // idle.
      EXPECT_EQ(State(), row.busy == 3 ? CONNECTED : IDLE);
      EXPECT_TRUE(NotificationsOf(10005).empty());
    }
    // ResetCalls restores sessions, not profiles, so the flag is cleared here.
    OnScheduler([&] { Profile(handle)->mIsEmergency = false; });
  }
}

// An INVITE with a header the call side reads that does not parse is refused at the intake:
// one 400, no incoming call, no session taken.
TEST_F(CallIncomingTest, InviteWithAnUnreadableHeaderIsRefused) {
  struct Row {
    const char* name;
    std::string extra;
    int code;  // 0: a session takes the call
  };
  // The first row is the control: the same kind of headers in a readable form must pass, which
  // shows that the 400 of the others comes from the broken value. 4294967296 is 2 to the power 32,
  // one more than an unsigned 32-bit number can hold.
  const Row rows[] = {
      {"readable headers", "Referred-By: <sip:ref@ims.example.net>\nSession-Expires: 1800\n", 0},
      {"P-Asserted-Identity", "P-Asserted-Identity: <>\n", 400},
      {"Referred-By", "Referred-By: <sip:ref@ims.example.net>;tag\n", 400},
      {"Replaces", "Replaces: c1;to-tag=\n", 400},
      {"Record-Route", "Record-Route: <sip:p1@127.0.0.21;lr>, @@@\n", 400},
      {"Session-Expires", "Session-Expires: 1800;refresher\n", 400},
      {"Min-SE", "Min-SE: 4294967296\n", 400},
      {"Accept-Contact", "Accept-Contact: <>\n", 400},
      {"Content-Type", "Content-Type: application\n", 400},
      {"RSeq", "RSeq: seven\n", 400},
      {"Alert-Info", "Alert-Info: ring\n", 400},
      {"History-Info", "History-Info: <>\n", 400},
      {"Privacy", "Privacy: ;;\n", 400},
      {"Supported", "Supported: timer;x=\n", 400},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    host.Clear();
    mPcscf = "127.0.0." + std::to_string(60 + (&row - rows));
    const int handle = Ua(12);
    ASSERT_GT(handle, 0);
    ForgetSent();
    InviteSpec spec;
    // Added after the headers InviteText writes itself. For Record-Route this gives a second line
    // whose second entry is unreadable while the first line is good, so the check has to look
    // beyond the first value.
    spec.extra = row.extra;
    ToManager(InviteText(spec));
    const auto sent = Sent();
    if (row.code == 0) {
      EXPECT_EQ(State(), WAIT_UAS_SESSION);
      EXPECT_EQ(NotificationsOf(10005).size(), 1u);
    } else {
      ASSERT_EQ(sent.size(), 1u);
      // Only the code is compared; the phrase is left open.
      EXPECT_EQ(StartLine(sent[0]).rfind("SIP/2.0 400", 0), 0u) << StartLine(sent[0]);
      EXPECT_EQ(State(), IDLE);
      EXPECT_TRUE(NotificationsOf(10005).empty());
    }
  }
}

// Calls the matcher directly, without an INVITE passing through the intake. Containment counts
// both ways: 1234 lies in 91234, and the request's 91234 also matches an identity of 1234. A
// request user without digits matches, whereas an identity without digits never does; otherwise
// its empty number would be contained in every other.
TEST_F(CallIncomingTest, RequestUriMatchesOnlyIdentitiesWithDigits) {
  const int handle = Ua(6);
  ASSERT_GT(handle, 0);
  struct Row {
    const char* user;
    std::vector<std::string> associated;
    const char* impu;
    bool match;
  } rows[] = {
      {"12-34", {"<sip:+91234@x>"}, "sip:a@x", true},
      {"+91234", {"<sip:1234@x>"}, "sip:a@x", true},
      {"5-67", {"<sip:+91234@x>"}, "sip:567@x", true},
      {"5-67", {"<sip:+91234@x>"}, "", false},
      {"alice", {"<sip:+91234@x>"}, "", true},
      // An identity without digits is no number: it matches nothing.
      {"1234", {"<sip:bob@x>"}, "sip:carol@x", false},
      {"1234", {"not a name-address <"}, "sip:carol@x", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.user);
    // Starts as the wrong answer, so the row fails if the job does not run and set it.
    bool match = !row.match;
    OnScheduler([&] {
      ImsUserProfile* p = Profile(handle);
      p->mPaUriList = row.associated;
      p->mImpu = row.impu;
      auto msg = ParseSip("INVITE sip:" + std::string(row.user) +
                          "@ims.example.net SIP/2.0\nVia: SIP/2.0/UDP 1.2.3.4;branch=z9hG4bK-x\n"
                          "From: <sip:a@x>;tag=1\nTo: <sip:b@x>\nCall-ID: c\nCSeq: 1 INVITE\n"
                          "Content-Length: 0\n\n");
      match = Manager()->isRequestUriMatchedToUser(msg.get(), p);
    });
    EXPECT_EQ(match, row.match);
  }
}

// Feeds the manager a response, a request of another method and an INVITE from an unknown source.
// None may be answered or take a session, so the log lines are the proof that they arrived and
// were dropped on purpose.
TEST_F(CallIncomingTest, IntakeIgnoresWhatIsNotANewCall) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  ForgetSent();
  ToManager("SIP/2.0 200 OK\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK-r\n"
            "From: <sip:a@x>;tag=1\nTo: <sip:b@x>;tag=2\nCall-ID: r\nCSeq: 1 INVITE\n"
            "Content-Length: 0\n\n");
  ToManager("OPTIONS sip:b@x SIP/2.0\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK-o\n"
            "From: <sip:a@x>;tag=1\nTo: <sip:b@x>\nCall-ID: o\nCSeq: 1 OPTIONS\n"
            "Content-Length: 0\n\n");
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(Logged("SIP resp INVITE 200, ignored"));
  EXPECT_TRUE(Logged("SIP request OPTIONS, ignored"));
  // An INVITE from a source no profile owns is dropped unanswered.
  mPcscf = "127.0.0.99";
  // The profile is still bound to the earlier address, so this INVITE finds no owner.
  ToManager(InviteText(InviteSpec()));
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(Logged("profile is nullptr"));
  EXPECT_EQ(State(), IDLE);
}

// The cdpn parameter in the To address marks the MESSAGE, and its number differs from the one in
// the request line. It gives the host one 10012 notification and is answered at the manager with a
// 200 that keeps the Call-ID.
TEST_F(CallIncomingTest, CalledPartyMessageIsReportedAndAnswered) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  ForgetSent();
  ToManager("MESSAGE sip:+15550100@ims.example.net SIP/2.0\n"
            "Via: SIP/2.0/UDP " + mPcscf + ":5060;branch=z9hG4bK-m\n"
            "From: <sip:+15550199@ims.example.net>;tag=1\n"
            "To: <sip:+15550123@ims.example.net;cdpn>\nCall-ID: m\nCSeq: 1 MESSAGE\n"
            "Content-Length: 0\n\n");
  auto cdpn = NotificationsOf(10012);
  ASSERT_EQ(cdpn.size(), 1u);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(StartLine(sent[0]), "SIP/2.0 200 OK");
  EXPECT_EQ(HeaderOf(sent[0], "Call-ID"), "m");
}

TEST_F(CallIncomingTest, ProgressAcceptAndAckConnectTheCall) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  ForgetSent();
  Ring(handle);
  auto incoming = NotificationsOf(10005);
  ASSERT_EQ(incoming.size(), 1u);
  EXPECT_EQ(incoming[0].Int("session"), 7);
  // The map's headers must appear in the 180 itself, which is checked below. Success here moves
  // the leg past waiting for the progress, so the next Progress gets 1.
  EXPECT_EQ(Progress({{"X-First", "one"}, {"X-Second", "two"}}), 0);
  auto ringing = SentWith("SIP/2.0 180");
  ASSERT_EQ(ringing.size(), 1u);
  EXPECT_EQ(HeaderOf(ringing[0], "X-First"), "one");
  EXPECT_EQ(HeaderOf(ringing[0], "X-Second"), "two");
  EXPECT_FALSE(HeaderOf(ringing[0], "To").find("tag=") == std::string::npos);
  EXPECT_EQ(Progress(), 1) << "the leg has moved on";
  EXPECT_EQ(Accept(), 0);
  auto ok = SentWith("SIP/2.0 200");
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_NE(ok[0].find("application/sdp"), std::string::npos) << ok[0];
  // The comparison includes our tag. A different tag in the 200 would open a second dialog with
  // the caller.
  EXPECT_EQ(HeaderOf(ok[0], "To"), HeaderOf(ringing[0], "To")) << "one dialog";
  FromCaller("ACK");
  EXPECT_EQ(State(), CONNECTED);
  EXPECT_EQ(Statuses().back(), 8);
  OnScheduler([&] {
    // The ACK hands the call from the leg to the session: the leg is removed, the session's own
    // dialog takes over, and nothing of the 200 is left to repeat.
    EXPECT_EQ(S()->mUas, nullptr);
    EXPECT_TRUE(S()->mRetransTimers.empty()) << "the ACK stopped the 200's retransmission";
  });
  // The host ends the call: a BYE in the dialog, no Reason without one, TERMINATING.
  ForgetSent();
  EXPECT_EQ(End(), 0);
  auto bye = SentWith("BYE ");
  ASSERT_EQ(bye.size(), 1u);
  EXPECT_EQ(HeaderOf(bye[0], "Reason"), "");
  EXPECT_EQ(HeaderOf(bye[0], "Call-ID"), "in-1@127.0.0.1");
  // The session does not go idle with the BYE; no answer to it has been fed in, so it remains
  // TERMINATING.
  EXPECT_EQ(State(), TERMINATING);
}

// Runs the three host requests against a session that is idle, ringing or already progressed. A
// result of 1 always goes with no message sent and an unchanged state. One user agent serves all
// rows, since ResetCalls clears the session in between.
TEST_F(CallIncomingTest, HostRequestsPerSessionAndLegState) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  struct Row {
    const char* name;
    bool ring;         // an incoming call waits
    bool progressed;   // its 180 went out
    int op;            // 0 progress, 1 accept, 2 reject
    int result;
    const char* sent;  // start of the response sent, "" for none
    CALL_SESSION_STATE after;
  } rows[] = {
      {"progress", true, false, 0, 0, "SIP/2.0 180", WAIT_UAS_SESSION},
      {"progress again", true, true, 0, 1, "", WAIT_UAS_SESSION},
      {"progress idle", false, false, 0, 1, "", IDLE},
      {"accept after progress", true, true, 1, 0, "SIP/2.0 200", WAIT_UAS_SESSION},
      {"accept before progress (kept)", true, false, 1, 0, "", WAIT_UAS_SESSION},
      {"accept idle", false, false, 1, 1, "", IDLE},
      {"reject before progress", true, false, 2, 0, "SIP/2.0 486 Busy Here", IDLE},
      {"reject after progress", true, true, 2, 0, "SIP/2.0 486 Busy Here", IDLE},
      {"reject idle", false, false, 2, 1, "", IDLE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    host.Clear();
    if (row.ring) Ring(handle);
    if (row.progressed) {
      ASSERT_EQ(Progress(), 0);
    }
    ForgetSent();
    int result = -1;
    if (row.op == 0) result = Progress();
    if (row.op == 1) result = Accept();
    if (row.op == 2) result = Reject(486, "Busy Here");
    EXPECT_EQ(result, row.result);
    const auto sent = Sent();
    if (*row.sent) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(StartLine(sent[0]).rfind(row.sent, 0), 0u) << StartLine(sent[0]);
    } else {
      // The streamed text is evaluated only when the check fails, and then the list has an entry,
      // so front() is not called on an empty one.
      EXPECT_TRUE(sent.empty()) << StartLine(sent.front());
    }
    EXPECT_EQ(State(), row.after);
    if (row.op == 2 && row.result == 0) {
      EXPECT_EQ(Statuses().back(), 11);
    }
  }
}

TEST_F(CallIncomingTest, AcceptBeforeTheLegWaitsIsAnsweredOnceItCan) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  Ring(handle);
  ForgetSent();
  // The host gets its success at once, before any 200 exists. The request must not be held open,
  // or the pool would still count it in use.
  EXPECT_EQ(Accept(1), 0);
  EXPECT_TRUE(SentWith("SIP/2.0 200").empty());
  ASSERT_EQ(Progress(), 0);
  // The leg's own accept, as it posts it once the user may answer.
  SendEventMessage(CreateEventMessage(S(), CallSession::EVENT_ACCEPT_CALL));
  Drain();
  // Exactly one: the kept accept and the leg's own event together must not produce two final
  // responses.
  EXPECT_EQ(SentWith("SIP/2.0 200").size(), 1u);
  EXPECT_EQ(LegState(), UAS_WAIT_ACK);
}

// Our 200 is out: the host's reject ends the call with a BYE, never a second final response.
TEST_F(CallIncomingTest, RejectAfterOurTwoHundredEndsTheCallWithBye) {
  // The ACK is deliberately left out, so the 200 is sent but not confirmed when the reject
  // arrives.
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  Ring(handle);
  ASSERT_EQ(Progress(), 0);
  ASSERT_EQ(Accept(), 0);
  ForgetSent();
  EXPECT_EQ(Reject(486, "Busy Here"), 0);
  std::vector<std::string> lines;
  for (const std::string& line : SentStartLines()) lines.push_back(line.substr(0, 4));
  EXPECT_EQ(lines, std::vector<std::string>{"BYE "});
  // Idle straight away, without waiting for an answer to the BYE, unlike a normal end of a
  // connected call.
  EXPECT_EQ(State(), IDLE);
  EXPECT_EQ(Statuses().back(), 11);
}

// An answer the SDP creator cannot build: the INVITE is refused with 488 and the call ends.
TEST_F(CallIncomingTest, AnswerThatCannotBeBuiltRefusesTheCall) {
  struct Row {
    const char* name;
    bool accept;  // the accept's 200, else the progress's 183
  } rows[] = {{"progress", false}, {"accept", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    host.Clear();
    const int handle = Ua(12);
    ASSERT_GT(handle, 0);
    Ring(handle);
    // With the flag on, the progress answers with a 183 that needs an SDP body, so the failure
    // shows at that step. The accept row needs it off: its 180 carries no SDP and succeeds, and
    // the failure waits for the 200.
    OnScheduler([&] { S()->GetUserProfile()->mUse183OnProgressIncoming = !row.accept; });
    if (row.accept) {
      ASSERT_EQ(Progress(), 0);
      ASSERT_EQ(LegState(), UAS_WAIT_USER_ACCEPT);
    }
    // Takes away the caller's offer as the leg holds it, so no answer can be made from it. It must
    // follow the progress in the accept row.
    OnScheduler([&] { S()->mUas->GetDialog()->SetCandidateSdp(nullptr); });
    ForgetSent();
    // The host hears failure even though a response went out: the 488 ends the call instead of
    // carrying out the request.
    EXPECT_EQ(row.accept ? Accept() : Progress(), 1);
    auto sent = SentStartLines();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("SIP/2.0 488", 0), 0u) << sent[0];
    EXPECT_EQ(State(), IDLE);
    EXPECT_EQ(Statuses().back(), 11);
  }
}

// Values from the host are written into SIP text, so a line break in a phrase or header would add
// lines of its own to the message. Such requests, and codes that are no refusal, are answered with
// 1 and must leave the call as it was.
TEST_F(CallIncomingTest, RejectAndProgressTakeOnlyWhatFitsOnTheWire) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  // The NUL row passes a length of 6 to std::string; without it the text would end at "Busy" and
  // the row would test an ordinary phrase.
  struct Row {
    const char* name;
    int code;
    std::string phrase;
  } rejects[] = {
      {"success code", 200, "OK"},
      {"provisional", 183, "Progress"},
      {"too high", 700, "X"},
      {"line break", 486, "Busy\r\nX-Injected: 1"},
      {"NUL", 486, std::string("Busy\0X", 6)},
  };
  // One ringing call serves all the rows below, which works only because a refused request changes
  // nothing. The closing reject with sound values shows the call is still usable.
  Ring(handle);
  for (const auto& row : rejects) {
    SCOPED_TRACE(row.name);
    ForgetSent();
    EXPECT_EQ(Reject(row.code, row.phrase), 1);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(State(), WAIT_UAS_SESSION);
  }
  struct HeaderRow {
    const char* name;
    std::map<std::string, std::string> headers;
  } progresses[] = {
      {"name with a colon", {{"X-A: b", "c"}}},
      {"name with a space", {{"X A", "c"}}},
      {"empty name", {{"", "c"}}},
      {"value with a line break", {{"X-A", "c\r\nX-Injected: 1"}}},
  };
  for (const auto& row : progresses) {
    SCOPED_TRACE(row.name);
    ForgetSent();
    EXPECT_EQ(Progress(row.headers), 1);
    EXPECT_TRUE(Sent().empty());
    // The leg still waits for its progress, so the next row starts from the same point.
    EXPECT_EQ(LegState(), UAS_WAIT_PROGRESS);
  }
  // Sound values still go through.
  ForgetSent();
  EXPECT_EQ(Reject(603, "Decline"), 0);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(StartLine(Sent()[0]), "SIP/2.0 603 Decline");
}

// Only operators 3 and 1 pass the text of the CANCEL's Reason on to the host; for operator 12 the
// call ends in the same way with an empty text.
TEST_F(CallIncomingTest, CancelEndsTheRingingCallWithTheReasonForTwoOperators) {
  struct Row {
    unsigned mno;
    const char* text;
  } rows[] = {{3, "Call completed elsewhere"}, {1, "Call completed elsewhere"}, {12, ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mno);
    ResetCalls();
    host.Clear();
    mPcscf = "127.0.0." + std::to_string(60 + row.mno);
    const int handle = Ua(row.mno);
    ASSERT_GT(handle, 0);
    Ring(handle);
    ASSERT_EQ(Progress(), 0);
    ForgetSent();
    FromCaller("CANCEL", "Reason: SIP;cause=200;text=\"Call completed elsewhere\"\n");
    const auto lines = SentStartLines();
    // Two transactions are answered in this order: the 200 belongs to the CANCEL, the 487 to the
    // INVITE it cancels.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("SIP/2.0 200", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("SIP/2.0 487", 0), 0u) << lines[1];
    EXPECT_EQ(State(), IDLE);
    auto statuses = NotificationsOf(10004);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().Int("status"), 11);
    EXPECT_EQ(statuses.back().fields["reasonText"], row.text);
    // The host's answer after the caller left.
    EXPECT_EQ(Reject(486, "Busy Here"), 1);
  }
}

// For operator 4 an INVITE from a conference focus is taken without asking the user when the
// profile already has a call. With none there is nothing to merge, and the host is asked as usual.
TEST_F(CallIncomingTest, FocusCallBackIsAcceptedWithoutAskingForOperatorFour) {
  struct Row {
    int busy;
    bool asked;
  } rows[] = {{2, false}, {1, false}, {0, true}};  // the count includes the new call
  for (const Row& row : rows) {
    SCOPED_TRACE(row.busy);
    ResetCalls();
    host.Clear();
    mPcscf = "127.0.0." + std::to_string(70 + row.busy);
    const int handle = Ua(4);
    ASSERT_GT(handle, 0);
    std::vector<int> busy;
    for (int i = 0; i < row.busy; ++i) busy.push_back(8 + i);
    BusyWith(handle, busy);
    InviteSpec spec;
    spec.acceptContact = "Accept-Contact: *;audio\n";
    // InviteText has already written a Contact, so this is a second one; the isfocus parameter is
    // what marks the caller as a conference.
    spec.extra = "Contact: <sip:focus@127.0.0.1>;isfocus\n";
    ForgetSent();
    Ring(handle, spec);
    EXPECT_EQ(NotificationsOf(10005).size(), row.asked ? 1u : 0u);
    OnScheduler([&] { EXPECT_TRUE(S()->mIsMtConfParticipant); });
    if (!row.asked) {
      // The 180 leaves without any host request. The wait below uses the real clock, since this
      // accept is a delayed event the test does not fire itself.
      EXPECT_EQ(SentWith("SIP/2.0 180").size(), 1u);
      // The accept comes 100 ms later by itself.
      EXPECT_TRUE(zeltest::WaitUntil([&] { return !SentWith("SIP/2.0 200").empty(); },
                                     std::chrono::seconds(5)));
      bool silent = false;
      // Session 8 is the older call being merged, and its flag must already be set when its end
      // comes.
      OnScheduler([&] { silent = Session(8)->mEndCallSilent; });
      EXPECT_TRUE(silent) << "the merged call's BYE is a call-type change";
    }
  }
}

TEST_F(CallIncomingTest, TwoHundredIsResentUnchangedUntilTheAckOrTheGiveUp) {
  struct Row {
    unsigned mno;
    CALL_SESSION_STATE after;
    int giveUp;
    const char* reason;
  } rows[] = {{12, TERMINATING, 64 * 5000, ""},
              {54, TERMINATING, 64 * 5000, "SIP;text=\"Server Internal Error\""},
              {4, IDLE, 320000, ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mno);
    ResetCalls();
    host.Clear();
    // host.Clear() has just emptied the alarm list, so the index must go back to its start.
    mAlarmsSeen = 0;
    mPcscf = "127.0.0." + std::to_string(80 + row.mno);
    const int handle = Ua(row.mno);
    ASSERT_GT(handle, 0);
    InviteSpec spec;
    spec.acceptContact = "Accept-Contact: *;audio\n";
    Ring(handle, spec);
    ASSERT_EQ(Progress(), 0);
    // The alarms of the ringing phase are read and thrown away, so the next read shows only those
    // the 200 asked for.
    NewAlarmDelays();
    ForgetSent();
    ASSERT_EQ(Accept(), 0);
    const auto first = SentWith("SIP/2.0 200");
    ASSERT_EQ(first.size(), 1u);
    // The first interval is T1, the give-up 64 x T1 (Timer H for a Korean operator).
    auto delays = NewAlarmDelays();
    EXPECT_NE(std::find(delays.begin(), delays.end(), 5000), delays.end());
    EXPECT_NE(std::find(delays.begin(), delays.end(), row.giveUp), delays.end());
    std::vector<int> intervals;
    // Each firing returns the interval that had been running: 5000, then 10000, 20000, 40000, and
    // 40000 again because T2 stops the doubling.
    for (int i = 0; i < 5; ++i) intervals.push_back(FireRetransmission(200));
    const std::vector<int> expected = {5000, 10000, 20000, 40000, 40000};
    EXPECT_EQ(intervals, expected) << "doubling up to T2";
    const auto all = SentWith("SIP/2.0 200");
    // The first 200 and five repeats. Comparing whole texts makes sure a repeat is not built anew
    // with other tags or a changed body.
    ASSERT_EQ(all.size(), 6u);
    for (const std::string& again : all) EXPECT_EQ(again, first[0]) << "resent as first sent";
    ForgetSent();
    // Nobody acknowledged the 200, so the call is ended by a BYE. Operator 54 names a reason in
    // it, and operator 4 goes idle at once while the others wait for the answer.
    FireGiveUp(200);
    auto bye = SentWith("BYE ");
    ASSERT_EQ(bye.size(), 1u);
    EXPECT_EQ(HeaderOf(bye[0], "Reason"), row.reason);
    EXPECT_EQ(State(), row.after);
    OnScheduler([&] {
      EXPECT_TRUE(S()->mRetransTimers.empty());
      EXPECT_TRUE(S()->mRetransMaxTimers.empty());
    });
  }
}

// A reliable provisional response is repeated until it is acknowledged. Here no acknowledgement
// comes, the give-up delay depends on the operator, and since the INVITE has no final response yet
// the call can still be ended by a 500, not a BYE.
TEST_F(CallIncomingTest, ReliableProvisionalIsResentUnchangedAndGivesUpWith500) {
  struct Row {
    unsigned mno;
    int giveUp;
  } rows[] = {{12, 10000}, {2, 15000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mno);
    ResetCalls();
    host.Clear();
    mAlarmsSeen = 0;
    mPcscf = "127.0.0." + std::to_string(90 + row.mno);
    const int handle = Ua(row.mno);
    ASSERT_GT(handle, 0);
    Ring(handle);
    // The leg sends a reliable 183 and starts its retransmission with T1.
    std::string first;
    ForgetSent();
    OnScheduler([&] {
      // The leg is driven directly because the host's progress would send a 180 with this profile.
      // Sending and starting the timer are separate steps, and both are needed: the resend repeats
      // what was last sent.
      S()->mUas->SendInviteResp(183, "Session Progress", 1, false, nullptr);
      S()->StartRetransmissionTimer(183, 5000);
    });
    Drain();
    ASSERT_EQ(SentWith("SIP/2.0 183").size(), 1u);
    first = SentWith("SIP/2.0 183")[0];
    auto delays = NewAlarmDelays();
    EXPECT_NE(std::find(delays.begin(), delays.end(), row.giveUp), delays.end());
    std::vector<int> intervals;
    for (int i = 0; i < 4; ++i) intervals.push_back(FireRetransmission(183));
    const std::vector<int> expected = {5000, 10000, 20000, 40000};
    EXPECT_EQ(intervals, expected) << "no T2 limit";
    for (const std::string& again : SentWith("SIP/2.0 183")) EXPECT_EQ(again, first);
    // Restarted with T1: the old give-up goes, one new one runs.
    int before = -1;
    OnScheduler([&] {
      // Remembered so that the id after the restart can be compared. An old give-up left running
      // would end the call too early, hence the count of exactly one below.
      before = S()->mRetransMaxTimers[183];
      S()->StartRetransmissionTimer(183, 5000);
      EXPECT_NE(S()->mRetransMaxTimers[183], before);
      EXPECT_EQ(hasDelayedEventMessages(S(), CallSession::EVENT_RETRANSMISSION_MAX_TIMER), 1);
    });
    ForgetSent();
    FireGiveUp(183);
    EXPECT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 500 Server Internal Error"});
    EXPECT_EQ(State(), IDLE);
    EXPECT_EQ(Statuses().back(), 11);
  }
}

// A timer event can be handled after its entry has been withdrawn. The handlers look the code up
// first, so with no entry for 200 they send nothing and leave the ringing call alone.
TEST_F(CallIncomingTest, RetransmissionTimersWithoutTheirEntryOrLegDoNothing) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  Ring(handle);
  ForgetSent();
  OnScheduler([&] {
    S()->HandleRetransmissionTimer(200);
    S()->HandleRetransmissionMaxTimeout(200);
    // A 491 retry never has a give-up timer.
    S()->StartRetransmissionTimer(491, 5000);
    EXPECT_EQ(S()->mRetransMaxTimers.count(491), 0u);
    S()->CancelRetransmissionTimer(491, true);
  });
  Drain();
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(State(), WAIT_UAS_SESSION);
}

// Both operators ask for an alarm with a delay of 70, but only operator 34 also guards the whole
// set-up with one of 80000. The guard ends a call that nobody answers.
TEST_F(CallIncomingTest, SetUpGuardAndTryingTimers) {
  struct Row {
    unsigned mno;
    bool guard;
  } rows[] = {{34, true}, {12, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mno);
    ResetCalls();
    host.Clear();
    mAlarmsSeen = 0;
    mPcscf = "127.0.0." + std::to_string(100 + row.mno);
    const int handle = Ua(row.mno);
    ASSERT_GT(handle, 0);
    Ring(handle);
    auto delays = NewAlarmDelays();
    EXPECT_NE(std::find(delays.begin(), delays.end(), 70), delays.end());
    EXPECT_EQ(std::find(delays.begin(), delays.end(), 80000) != delays.end(), row.guard);
    bool guard = false;
    // An id of -1 means that no timer is running.
    OnScheduler([&] { guard = S()->mMtCallSetupTimerId != -1; });
    EXPECT_EQ(guard, row.guard);
    if (!row.guard) continue;
    // Nobody answers: 500, the host hears the end, the session is idle.
    ForgetSent();
    OnScheduler([&] {
      // The queued guard is withdrawn before its handler is called by hand, so it cannot fire
      // again later.
      S()->CancelDelayedMessage(S()->mMtCallSetupTimerId);
      S()->HandleMtCallSetupTimer();
    });
    Drain();
    EXPECT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 500 Server Internal Error"});
    EXPECT_EQ(State(), IDLE);
    EXPECT_EQ(Statuses().back(), 11);
    // The host's reject stops the guard first.
    ResetCalls();
    Ring(handle);
    EXPECT_EQ(Reject(486, "Busy Here"), 0);
    OnScheduler([&] { EXPECT_EQ(S()->mMtCallSetupTimerId, -1); });
  }
}

// Puts the session into WAIT_CANCEL by hand, as if a CANCEL were out and its INVITE still open.
// When the 2000 runs out the call ends locally: the host gets status 11 and nothing more is sent.
TEST_F(CallIncomingTest, EmergencyWaitForTheCancelledInviteEndsTheCall) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  OnScheduler([&] {
    S()->SetProfileHandle(handle);
    S()->mState = WAIT_CANCEL;
    S()->StartECCWaitCancelTimer();
  });
  auto delays = NewAlarmDelays();
  EXPECT_NE(std::find(delays.begin(), delays.end(), 2000), delays.end());
  ForgetSent();
  OnScheduler([&] {
    S()->CancelDelayedMessage(S()->mECCWaitCancelTimerId);
    S()->HandleECCWaitCancelTimer();
    EXPECT_EQ(S()->mECCWaitCancelTimerId, -1);
  });
  Drain();
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(State(), IDLE);
  EXPECT_EQ(Statuses().back(), 11);
}

// Decides by state, errno, address and operator what a lost TCP connection does to a call. On
// Linux 104 is ECONNRESET and 110 is ETIMEDOUT; only the first counts. A connected call is left
// alone, a call being set up ends with the configured code, and operators 41 and 113 first try the
// INVITE once more.
TEST_F(CallIncomingTest, TcpResetByStateErrnoAndOperator) {
  struct Row {
    const char* name;
    unsigned mno;
    CALL_SESSION_STATE state;
    int error;
    bool ownConnection;
    int uacReason;
    // -1: nothing happens; 0: the INVITE goes out again; else the reported reason
    int outcome;
  } rows[] = {
      {"ended with the UAC reason", 12, WAIT_UAC_SESSION, 104, true, 503, 503},
      {"incoming call, UAS reason", 12, WAIT_UAS_SESSION, 104, true, 503, 480},
      {"connected", 12, CONNECTED, 104, true, 503, -1},
      {"other errno", 12, WAIT_UAC_SESSION, 110, true, 503, -1},
      {"other user agent", 12, WAIT_UAC_SESSION, 104, false, 503, -1},
      {"no reason configured", 12, WAIT_UAC_SESSION, 104, true, -1, -1},
      {"resent for operator 41", 41, WAIT_UAC_SESSION, 104, true, 503, 0},
      {"resent for operator 113", 113, WAIT_UAC_SESSION, 104, true, 503, 0},
      {"operator 53, incoming call untouched", 53, WAIT_UAS_SESSION, 104, true, 503, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    host.Clear();
    mPcscf = "127.0.0." + std::to_string(120 + (&row - rows));
    const int handle = Ua(row.mno);
    ASSERT_GT(handle, 0);
    const std::string invite = InviteText(InviteSpec());
    OnScheduler([&] {
      ImsUserProfile* p = Profile(handle);
      // -1 means no code is configured, and the reset is then ignored. The two directions have
      // separate codes, which is why the incoming row expects 480 although its uacReason is 503.
      p->mTcpRstUacErrorcode = row.uacReason;
      p->mTcpRstUasErrorcode = 480;
      S()->SetProfileHandle(handle);
      S()->mState = row.state;
      // The stored INVITE is what a resend starts from, so the session needs one even in rows that
      // do not resend.
      S()->mInviteMsg = ParseSip(invite);
      S()->mSessionDialog = new CallDialog();
    });
    ForgetSent();
    auto notice = std::make_unique<resip::ConnectionTerminated>(
        resip::Tuple(resip::Data(row.ownConnection ? mPcscf : "127.0.0.250"), 5060, resip::TCP),
        row.error);
    // The notice is lent, not given: the test keeps it and passes the same one again for the
    // second reset.
    OnScheduler([&] { S()->OnTcpReset(notice.get()); });
    Drain();
    if (row.outcome == -1) {
      EXPECT_TRUE(Sent().empty());
      EXPECT_EQ(State(), row.state);
      EXPECT_TRUE(Statuses().empty());
    } else if (row.outcome == 0) {
      auto again = SentWith("INVITE ");
      ASSERT_EQ(again.size(), 1u);
      // A new transaction of the same call.
      EXPECT_EQ(HeaderOf(again[0], "Call-ID"), HeaderOf(Crlf(invite), "Call-ID"));
      EXPECT_EQ(HeaderOf(again[0], "From"), HeaderOf(Crlf(invite), "From"));
      // The stored INVITE had number 1. The resend counts up and changes the Via branch but keeps
      // Call-ID and From, so it is a new transaction of the same call.
      EXPECT_EQ(HeaderOf(again[0], "CSeq"), "2 INVITE");
      EXPECT_NE(HeaderOf(again[0], "Via"), HeaderOf(Crlf(invite), "Via"));
      EXPECT_NE(HeaderOf(again[0], "Via").find("branch=z9hG4bK"), std::string::npos);
      EXPECT_EQ(sStack->abandoned.size() > 0, true);
      EXPECT_EQ(State(), WAIT_UAC_SESSION);
      // A second reset ends the call.
      ForgetSent();
      OnScheduler([&] { S()->OnTcpReset(notice.get()); });
      Drain();
      // The second attempt is the last: no further INVITE goes out, and the call ends with the
      // code the row configured.
      EXPECT_TRUE(Sent().empty());
      EXPECT_EQ(State(), IDLE);
      ASSERT_FALSE(Statuses().empty());
      EXPECT_EQ(NotificationsOf(10004).back().Int("code"), 503);
    } else {
      EXPECT_TRUE(Sent().empty());
      EXPECT_EQ(State(), IDLE);
      auto statuses = NotificationsOf(10004);
      ASSERT_FALSE(statuses.empty());
      EXPECT_EQ(statuses.back().Int("status"), 11);
      EXPECT_EQ(statuses.back().Int("code"), row.outcome);
      EXPECT_EQ(statuses.back().fields["reasonText"], "TCP Connection Error");
    }
  }
}

}  // namespace
}  // namespace calltest

namespace calltest {
namespace {

// The host's end of a call in each state, with the request on the wire and its Reason.
class CallEndTest : public CallIncomingTest {
 protected:
  // The outgoing INVITE that session 7 is made to own. Its branch, tag, Call-ID and CSeq must be
  // the same as those in Answer, or the responses would not belong to it.
  const std::string kOut =
      "INVITE sip:+15550111@ims.example.net SIP/2.0\n"
      "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-out1\n"
      "Max-Forwards: 70\n"
      "From: <sip:me@ims.example.net>;tag=me1\n"
      "To: <sip:+15550111@ims.example.net>\n"
      "Call-ID: out-1@127.0.0.1\n"
      "CSeq: 1 INVITE\n"
      "Contact: <sip:me@127.0.0.1:5060>\n"
      "Content-Length: 0\n\n";
  // A response of the called side to kOut with the given code. The To tag and Contact are what a
  // dialog is made from; the Contact is also the address the later ACK and BYE are sent to.
  std::string Answer(int code) {
    return "SIP/2.0 " + std::to_string(code) +
           " X\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-out1\n"
           "From: <sip:me@ims.example.net>;tag=me1\n"
           "To: <sip:+15550111@ims.example.net>;tag=peer1\n"
           "Call-ID: out-1@127.0.0.1\n"
           "CSeq: 1 INVITE\n"
           "Contact: <sip:peer@127.0.0.1:5070>\n"
           "Content-Length: 0\n\n";
  }

  // Session 7 of the handle in the state: its INVITE kept, an early dialog when asked, and
  // the dialog of the answered call for the states after the answer.
  void Prepare(int handle, CALL_SESSION_STATE state, bool early) {
    OnScheduler([&] {
      S()->SetProfileHandle(handle);
      S()->mInviteMsg = ParseSip(kOut);
      auto answer = ParseSip(Answer(early ? 180 : 200));
      // The early case needs a leg, since a 180 has made an early dialog but no answered call.
      if (early) S()->AllocateUac(answer.get());
      // A session still waiting, with no provisional response, gets neither leg nor dialog, which
      // is the situation of the "before any provisional" row. The temporary leg serves only to
      // build the answered dialog out of the 200.
      if (!early && state != WAIT_UAC_SESSION) {
        CallUacSession leg(nullptr, answer.get());
        S()->UpdateSessionDialog(leg.GetDialog(), false);
      }
      // Written last, so the row's state holds whatever the steps above have left in it.
      S()->mState = state;
    });
  }
};

// A local value of 1 marks a release decided on this side. The rows that use it end in IDLE at
// once with status 11, and do not wait for the other side's answer.
std::unique_ptr<CallEndData::Reason> MakeReason(const std::string& protocol, int cause,
                                                const std::string& text, int local = 0) {
  return std::make_unique<CallEndData::Reason>(protocol, cause, text, local);
}

// One end request per row against a session prepared in the given state. Before the answer a call
// is ended by CANCEL, after it by BYE; the reason and the operator can suppress the message,
// change its Reason header, or end the call without waiting.
TEST_F(CallEndTest, EndByStateReasonAndOperator) {
  struct Row {
    const char* name;
    unsigned mno;
    CALL_SESSION_STATE state;
    bool early;
    // A function, not a finished reason: the rows are const and the request takes ownership, so
    // the object is made when the row runs.
    std::function<std::unique_ptr<CallEndData::Reason>()> reason;
    int result;         // the host's answer
    const char* sent;   // the request sent, "" for none
    const char* header; // part of its Reason header, "" for none
    bool reported;      // call status 11
    CALL_SESSION_STATE after;
  };
  auto none = [] { return std::unique_ptr<CallEndData::Reason>(); };
  // The text counts as a handover only together with the SIP protocol. The same word under Q.850
  // is an ordinary reason and still sends a BYE.
  auto srvcc = [] { return MakeReason("SIP", -1, "SRVCC"); };
  // An empty header column means that the Reason must be absent, so operator 13 must drop the
  // host's Q.850 reason where operator 2 passes it on. For the Korean deregistration the host's
  // cause 3 is replaced by fc=9501. A second end while a CANCEL or BYE is already out sends
  // nothing and closes the call.
  const Row rows[] = {
      {"idle", 12, IDLE, false, none, 1, "", "", false, IDLE},
      {"before any provisional", 13, WAIT_UAC_SESSION, false, none, 0, "CANCEL", "", true, IDLE},
      {"after a 180", 13, WAIT_UAC_SESSION, true, none, 0, "CANCEL", "", false, WAIT_CANCEL},
      {"after a 180, local release", 13, WAIT_UAC_SESSION, true,
       [] { return MakeReason("SIP", -1, "Deregistered", 1); }, 0, "CANCEL", "", true, IDLE},
      {"operator 12 rejects by user", 12, WAIT_UAC_SESSION, true, none, 0, "CANCEL",
       "Call Rejected By User", false, WAIT_CANCEL},
      {"operator 2 passes the host's reason", 2, WAIT_UAC_SESSION, true,
       [] { return MakeReason("Q.850", 16, "Normal"); }, 0, "CANCEL", "Q.850", false,
       WAIT_CANCEL},
      {"other operators drop the host's reason", 13, WAIT_UAC_SESSION, true,
       [] { return MakeReason("Q.850", 16, "Normal"); }, 0, "CANCEL", "", false, WAIT_CANCEL},
      {"PS barring", 13, WAIT_UAC_SESSION, true, [] { return MakeReason("SIP", -1, "PS BARRING"); },
       0, "", "", false, IDLE},
      {"PS barring, korean", 4, WAIT_UAC_SESSION, true,
       [] { return MakeReason("SIP", -1, "PS BARRING"); }, 0, "CANCEL", "", false, IDLE},
      {"RRC connection reject", 13, WAIT_UAC_SESSION, true,
       [] { return MakeReason("SIP", -1, "RRC CONNECTION REJECT"); }, 0, "", "", true, IDLE},
      {"SRVCC while calling", 13, WAIT_UAC_SESSION, true, srvcc, 0, "", "", true, IDLE},
      {"SRVCC, operator 1 waits", 1, CONNECTED, false, srvcc, 0, "", "", true, WAIT_RELEASE},
      {"connected", 13, CONNECTED, false, none, 0, "BYE", "", false, TERMINATING},
      {"connected, host reason", 13, REFRESHING, false,
       [] { return MakeReason("SIP", 200, "Call completed elsewhere"); }, 0, "BYE",
       "Call completed elsewhere", false, TERMINATING},
      {"connected, SRVCC of Q.850 is none", 13, CONNECTED, false,
       [] { return MakeReason("Q.850", 16, "SRVCC"); }, 0, "BYE", "Q.850", false, TERMINATING},
      {"connected, SRVCC", 13, CONNECTED, false, srvcc, 0, "", "", true, IDLE},
      {"korean battery out", 5, CONNECTED, false,
       [] { return MakeReason("SIP", 107, "Battery", 1); }, 0, "BYE", "cause=107", true, IDLE},
      {"korean deregistered", 5, CONNECTED, false,
       [] { return MakeReason("SIP", 3, "Dereg", 1); }, 0, "BYE", "fc=9501", true, IDLE},
      {"other operator local release", 13, WAIT_UAC_MODIFY, false,
       [] { return MakeReason("SIP", 3, "", 1); }, 0, "BYE", "", true, IDLE},
      {"cancel already sent", 13, WAIT_CANCEL, true, none, 0, "", "", true, IDLE},
      {"bye already sent", 13, TERMINATING, false, none, 0, "", "", true, IDLE},
      {"waiting for a BYE", 13, WAIT_BYE, false, none, 1, "", "", false, WAIT_BYE},
      {"transferring", 13, TRANSFERRING, false, none, 1, "", "", false, TRANSFERRING},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    host.Clear();
    mPcscf = "127.0.0." + std::to_string(140 + (&row - rows));
    const int handle = Ua(row.mno);
    ASSERT_GT(handle, 0);
    Prepare(handle, row.state, row.early);
    ForgetSent();
    EXPECT_EQ(End(row.reason()), row.result);
    const auto sent = Sent();
    if (*row.sent) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(StartLine(sent[0]).rfind(row.sent, 0), 0u) << StartLine(sent[0]);
      const std::string reason = HeaderOf(sent[0], "Reason");
      if (*row.header) {
        EXPECT_NE(reason.find(row.header), std::string::npos) << reason;
      } else {
        EXPECT_EQ(reason, "");
      }
    } else {
      EXPECT_TRUE(sent.empty()) << StartLine(sent.front());
    }
    const auto statuses = Statuses();
    // The emptiness test comes first because back() needs an entry. A call that still waits for
    // the other side must not yet be reported as ended.
    EXPECT_EQ(!statuses.empty() && statuses.back() == 11, row.reported);
    EXPECT_EQ(State(), row.after);
  }
}

TEST_F(CallEndTest, AnswerCrossingTheEarlyCancelIsAcknowledgedAndEnded) {
  const int handle = Ua(13);
  ASSERT_GT(handle, 0);
  Prepare(handle, WAIT_UAC_SESSION, false);
  ForgetSent();
  // No provisional yet: the CANCEL goes (the stack holds it until one comes) and the call
  // ends here at once.
  EXPECT_EQ(End(), 0);
  // One CANCEL, although the other side has sent nothing yet.
  EXPECT_EQ(SentStartLines().size(), 1u);
  EXPECT_EQ(State(), IDLE);
  ForgetSent();
  // The peer answered before the CANCEL reached it. The session is already idle, but this 200 has
  // to be acknowledged and the call then ended, or the peer would keep an open call.
  auto ok = ParseSip(Answer(200));
  OnScheduler([&] { S()->OnSip(std::move(ok)); });
  Drain();
  const auto lines = SentStartLines();
  ASSERT_EQ(lines.size(), 2u);
  // Both requests go to the Contact of the 200, not to the number first dialled. The ACK has to
  // come first, since the BYE ends the call it confirms.
  EXPECT_EQ(lines[0].rfind("ACK sip:peer@127.0.0.1:5070", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("BYE sip:peer@127.0.0.1:5070", 0), 0u) << lines[1];
  EXPECT_EQ(State(), IDLE);
}

TEST_F(CallEndTest, SrvccDropsTheDelayedBye) {
  const int handle = Ua(13);
  ASSERT_GT(handle, 0);
  Prepare(handle, CONNECTED, false);
  OnScheduler([&] {
    // 60000 is long enough that the BYE does not leave by itself during the test; only its
    // withdrawal can remove it.
    S()->SendDelayedMessage(CreateEventMessage(S(), CallSession::EVENT_DELAYED_BYE), 60000);
  });
  ForgetSent();
  EXPECT_EQ(End(MakeReason("SIP", -1, "SRVCC")), 0);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Statuses().back(), 11);
  // The pending event must be gone as well, otherwise a BYE would follow the handover later.
  OnScheduler([&] { EXPECT_EQ(hasDelayedEventMessages(S(), CallSession::EVENT_DELAYED_BYE), 0); });
}

TEST_F(CallEndTest, EndOfARingingCallAnswersTheCallerOrSendsABye) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  // Not yet answered: the INVITE gets a 500.
  Ring(handle);
  ForgetSent();
  EXPECT_EQ(End(), 0);
  // The caller's INVITE is still open, so it needs a final response; a BYE would have no answered
  // dialog to end.
  EXPECT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 500 Server Internal Error"});
  EXPECT_EQ(State(), IDLE);
  EXPECT_EQ(Statuses().back(), 11);
  // Answered, the ACK not in: a BYE in the answered dialog.
  ResetCalls();
  Ring(handle);
  ASSERT_EQ(Progress(), 0);
  ASSERT_EQ(Accept(), 0);
  ForgetSent();
  EXPECT_EQ(End(), 0);
  auto bye = SentWith("BYE ");
  ASSERT_EQ(bye.size(), 1u);
  EXPECT_EQ(HeaderOf(bye[0], "Call-ID"), "in-1@127.0.0.1");
  EXPECT_EQ(State(), IDLE);
  // The 200 must no longer be repeated once the call is over, even though its ACK never came.
  OnScheduler([&] { EXPECT_TRUE(S()->mRetransTimers.empty()); });
}

// Ends a call that joins a conference through an internal event instead of a host request. How far
// the joining got, the premature flag, the operator and the event's payload decide between no BYE
// at all, a BYE with a reason and a plain BYE.
TEST_F(CallEndTest, SilentEndOfAConferenceLeg) {
  struct Row {
    const char* name;
    unsigned mno;
    int addStatus;
    bool premature;
    bool payload;
    const char* header;  // "-": no BYE at all
    int reportCode;      // -1: no report
    CALL_SESSION_STATE after;
  } rows[] = {
      {"premature, operator 116", 116, 3, true, false, "-", 0, IDLE},
      {"premature end", 13, 2, false, false, "-", 1101, IDLE},
      {"with the payload's reason", 13, 3, false, true, "Far Device Joined", -1, TERMINATING},
      {"operator 12", 12, 1, false, false, "User Added to Conference", -1, TERMINATING},
      {"operator 4", 4, 1, false, false, "", -1, TERMINATING},
      {"others", 13, 1, false, false, "", -1, TERMINATING},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    host.Clear();
    mPcscf = "127.0.0." + std::to_string(170 + (&row - rows));
    const int handle = Ua(row.mno);
    ASSERT_GT(handle, 0);
    Prepare(handle, CONNECTED, false);
    OnScheduler([&] {
      // The numbers are those named by the last test of the file: 1 is INITIATED, 2 PREMATURE_END
      // and 3 SUCCESS.
      S()->mParticipantAddToConfStatus = static_cast<ConfParticipantAddStatus>(row.addStatus);
      S()->mPrematureEnded = row.premature;
    });
    ForgetSent();
    if (row.payload) {
      SendEventMessage(CreateEventMessageUptr(
          S(), CallSession::EVENT_END_CALL_SILENT,
          std::make_unique<CallEndData>(0, 20,
                                        MakeReason("SIP", 0, "Far Device Joined N-way Call"))));
    } else {
      // The same event without a payload, in which case the session has to choose the reason
      // itself.
      SendEventMessage(CreateEventMessage(S(), CallSession::EVENT_END_CALL_SILENT));
    }
    Drain();
    auto bye = SentWith("BYE ");
    if (std::string(row.header) == "-") {
      EXPECT_TRUE(bye.empty());
    } else {
      ASSERT_EQ(bye.size(), 1u);
      const std::string reason = HeaderOf(bye[0], "Reason");
      if (*row.header) {
        EXPECT_NE(reason.find(row.header), std::string::npos) << reason;
      } else {
        EXPECT_EQ(reason, "");
      }
    }
    auto statuses = NotificationsOf(10004);
    // A silent end that sends a BYE tells the host nothing at this point; only the two premature
    // rows report, with code 0 and 1101.
    if (row.reportCode < 0) {
      EXPECT_TRUE(statuses.empty());
    } else {
      ASSERT_FALSE(statuses.empty());
      EXPECT_EQ(statuses.back().Int("status"), 11);
      EXPECT_EQ(statuses.back().Int("code"), row.reportCode);
    }
    EXPECT_EQ(State(), row.after);
    if (row.mno == 4) {
      // The creator marks the joined call instead of a Reason.
      ASSERT_EQ(bye.size(), 1u);
      EXPECT_EQ(HeaderOf(bye[0], "P-SKT-CC-Info"), "v_cc");
      OnScheduler([&] { EXPECT_TRUE(S()->mEndCallSilent); });
    }
  }
}

// A plain TEST, as the function is static and needs neither host nor session. The row with 9
// checks that a number outside the known ones still gets a name.
TEST(CallEndNames, ParticipantAddStatusNames) {
  const std::pair<int, const char*> rows[] = {{0, "NOT_INITIATED"}, {1, "INITIATED"},
                                              {2, "PREMATURE_END"}, {3, "SUCCESS"},
                                              {4, "FAIL"},          {9, "STATUS_UNKNOWN"}};
  for (const auto& row : rows) {
    EXPECT_EQ(CallSession::GetParticipantToConfStatus(row.first), row.second);
  }
}

}  // namespace
}  // namespace calltest
