// The transfer once the dialog stands: the MSRP events of the established state and what the
// host and the peer learn of each, the progress as whole percents, the received file's
// completion, the host's cancel while the file moves, the peer's BYE, UPDATE and re-INVITE,
// the start of the file, the peer's fingerprint under MSRP over TLS, and the sizes the
// host's records cannot carry.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ChatFixture.h"
#include "FtFixture.h"
#include "msrp/MsrpIncomingResponse.h"
#include "msrp/MsrpIncomingSendRequest.h"
#include "msrp/MsrpReportRequest.h"
#include "msrp/MsrpSendRequestProgress.h"
#include "resip/stack/SdpContents.h"
#include "tests/support/TempDir.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"
#include "ua/SslContext.h"
#include "ua/UserAgentManager.h"

using fttest::FtFixture;
using fttest::OnScheduler;
using fttest::ParseSip;

namespace {

// The session's own side of the media. Port 9100 tells it apart from the peer's 9000, and the
// re-INVITE test looks for that port in the answers.
const char* const kLocalSdp =
    "v=0\r\n"
    "o=- 1 1 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "c=IN IP4 127.0.0.1\r\n"
    "t=0 0\r\n"
    "m=message 9100 TCP/MSRP *\r\n"
    "a=accept-types:*\r\n"
    "a=path:msrp://127.0.0.1:9100/loc1;tcp\r\n"
    "a=recvonly\r\n";

// sessionExtra goes in before the m= line and so applies to the session, while extra follows it
// and applies to the medium. Both must be complete lines ending in CR LF. A port of 0 offers to
// close the medium; the path attribute stays the same.
std::string Sdp(int port, const std::string& extra = "", const std::string& sessionExtra = "") {
  return "v=0\r\no=- 2 2 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n" +
         sessionExtra + "m=message " + std::to_string(port) +
         " TCP/MSRP *\r\na=accept-types:*\r\na=path:msrp://127.0.0.1:9000/rem1;tcp\r\n" + extra;
}

// A request of the peer inside the session's dialog, with an SDP body when given.
std::unique_ptr<resip::SipMessage> PeerRequest(const std::string& method,
                                               const std::string& extra = "",
                                               const std::string& sdp = "") {
  // Call-ID and tags p1 and s1 repeat those of the dialog that InState sets up, and CSeq 7 is
  // above the 1 of its INVITE, as a later request in the dialog needs. Anything in extra has to be
  // whole header lines, each with its line end, because Content-Type or Content-Length follows
  // directly.
  std::string text = method +
                     " sip:sender@127.0.0.1 SIP/2.0\n"
                     "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-e" + method + "\n"
                     "Max-Forwards: 70\n"
                     "From: <sip:peer@ims.example.net>;tag=p1\n"
                     "To: <sip:sender@ims.example.net>;tag=s1\n"
                     "Call-ID: ft-call-1\n"
                     "CSeq: 7 " + method + "\n"
                     "Contact: <sip:peer@127.0.0.1:5099>\n" + extra;
  if (sdp.empty()) return ParseSip(text + "Content-Length: 0\n\n");
  // The body's line ends are already those of the wire.
  return ParseSip(text + "Content-Type: application/sdp\nContent-Length: " +
                  std::to_string(sdp.size()) + "\n\n" + sdp);
}

// The peer's answer to a request of ours in the dialog.
std::unique_ptr<resip::SipMessage> PeerResponse(int status, const std::string& method) {
  // From and To are swapped compared with PeerRequest, since the request being answered was ours.
  // The method in CSeq tells the session what the answer is for.
  return ParseSip("SIP/2.0 " + std::to_string(status) +
                  " Whatever\n"
                  "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-ours\n"
                  "From: <sip:sender@ims.example.net>;tag=s1\n"
                  "To: <sip:peer@ims.example.net>;tag=p1\n"
                  "Call-ID: ft-call-1\n"
                  "CSeq: 3 " + method + "\n"
                  "Content-Length: 0\n\n");
}

// Puts sessions straight into a chosen state instead of running a call setup, then feeds them
// events. InState builds the dialog and sets the state through FtSessionProbe; PostShared and
// Deliver post one event and drain the scheduler, so a test can read the session, the sent SIP
// texts and the host's records right afterwards. Session objects are changed inside OnScheduler.
// ForgetSent and host.Clear mark the point from which output counts.
class FtEstablishedTest : public FtFixture {
 protected:
  // A session with the dialog of a received INVITE and a local SDP, put in that state.
  FTSession* InState(int key, int64_t total = 1000, int64_t transferred = 0) {
    FTSession* s = NewSession();
    // ASSERT_NE cannot be used in a function that returns a value, so a failed creation is
    // recorded here and null is returned; callers assert on the result.
    EXPECT_NE(s, nullptr);
    if (!s) return nullptr;
    // The lambda borrows the locals by reference, so OnScheduler must have finished with it before
    // it returns.
    OnScheduler([&] {
      auto invite = ParseSip(
          "INVITE sip:sender@ims.example.net SIP/2.0\n"
          "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-ft1\n"
          "Max-Forwards: 70\n"
          "From: <sip:peer@ims.example.net>;tag=p1\n"
          "To: <sip:sender@ims.example.net>\n"
          "Call-ID: ft-call-1\n"
          "CSeq: 1 INVITE\n"
          "Contact: <sip:peer@127.0.0.1:5099>\n"
          "Content-Length: 0\n\n");
      // The dialog has to exist first, because the local SDP below is stored in it.
      s->CreateIncomingDialog(invite.get());
      resip::Data text(kLocalSdp);
      resip::HeaderFieldValue hfv(text.data(), static_cast<unsigned>(text.size()));
      resip::SdpContents local(hfv, resip::Mime("application", "sdp"));
      FtSessionProbe::Dialog(s)->SetLocalSdp(&local);
      FtSessionProbe::SetState(s, key);
      FtSessionProbe::SetTotals(s, total, transferred);
      // Gives the empty opening SEND a known id, so that tests can post events for it and tell
      // them apart from those for "file-1".
      FtSessionProbe::SetBodilessId(s, "bodiless-1");
    });
    return s;
  }
  // An event whose payload the message shares and deletes.
  void PostShared(FTSession* s, int what, Object* payload, int arg = 0) {
    // The last argument hands the payload over to the message. It is false for a null payload,
    // where there is nothing to delete.
    OnScheduler([=] { SendEventMessage(CreateEventMessage(s, what, payload, arg, payload != nullptr)); });
    fttest::Drain();
  }
  void Deliver(FTSession* s, std::unique_ptr<resip::SipMessage> msg) {
    ASSERT_NE(msg, nullptr);
    // A unique_ptr cannot be copied into the lambda, so ownership travels as a raw pointer and is
    // taken back inside. The lambda must therefore run exactly once: never running would leak the
    // message, running twice would delete it twice.
    auto* raw = msg.release();
    OnScheduler([=] {
      SendEventMessage(CreateEventMessageUptr(
          s, 100,
          std::make_unique<UniquePtrData<resip::SipMessage>>(std::unique_ptr<resip::SipMessage>(raw))));
    });
    fttest::Drain();
  }
  // The Reason cause of the one BYE sent, -1 without Reason, -2 when no BYE went out.
  int ByeCause() {
    int cause = -2;
    // With several BYEs the last one decides the result. For "cause=480;text=..." the number
    // starts 6 characters after the match, and stoi stops at the semicolon, giving 480.
    for (const std::string& text : Sent()) {
      if (text.rfind("BYE ", 0) != 0) continue;
      const size_t at = text.find("cause=");
      cause = at == std::string::npos ? -1 : std::stoi(text.substr(at + 6));
    }
    return cause;
  }
  std::vector<zelhost::HostRecord> Progress() { return NotificationsOf(FtProgressNotify::FT_NOTIFY_ID); }
  ImsUserProfile* Profile() { return Root()->GetUserAgentManager()->GetUserProfile(sHandle); }
};

}  // namespace

// Three outcomes are told apart: nothing happens, the host learns of a failure while the session
// stays, or the transfer ends with a BYE. A failure with an MSRP status is reported as MSRP_ERROR
// with that status, one without as -1. The BYE cause is a separate value: a SEND refused with 481
// gives cause 480, an error report 415 gives 503. A 413 report is the middle case, a FAILED record
// without a BYE.
TEST_F(FtEstablishedTest, MsrpEventsEndOrKeepTheTransfer) {
  using Make = std::function<Object*()>;
  struct Case {
    const char* name;
    int event;
    // A factory rather than an object, because the message deletes its payload; it is created when
    // its row runs.
    Make payload;
    int progressState;  // -1: no record
    int errorType;
    int errorCode;
    int byeCause;  // -2: no BYE
    int state;
  } cases[] = {
      {"file refused", 200, [] { return new msrp::MsrpIncomingResponse("file-1", 481); },
       FtProgressNotify::FAILED, ImError::MSRP_ERROR, 481, 480, FTSession::CLOSING},
      {"file confirmed", 200, [] { return new msrp::MsrpIncomingResponse("file-1", 200); },
       FtProgressNotify::COMPLETED, ImError::NONE, -1, 200, FTSession::CLOSING},
      {"bodiless SEND answered again", 200,
       [] { return new msrp::MsrpIncomingResponse("bodiless-1", 200); }, -1, 0, 0, -2,
       FTSession::ESTABLISHED},
      {"answer without payload", 200, [] { return nullptr; }, -1, 0, 0, -2, FTSession::ESTABLISHED},
      {"socket failure", 204, [] { return nullptr; }, FtProgressNotify::FAILED, ImError::TIMEOUT,
       -1, 503, FTSession::CLOSING},
      {"read timeout", 207, [] { return nullptr; }, FtProgressNotify::FAILED, ImError::TIMEOUT, -1,
       503, FTSession::CLOSING},
      {"response timeout", 211, [] { return nullptr; }, FtProgressNotify::FAILED,
       ImError::TIMEOUT, -1, 503, FTSession::CLOSING},
      {"more than announced", 213, [] { return nullptr; }, FtProgressNotify::FAILED,
       ImError::TIMEOUT, -1, 503, FTSession::CLOSING},
      {"success report", 209, [] { return new msrp::MsrpReportRequest("file-1", 200, 10, 1, 10); },
       -1, 0, 0, -2, FTSession::ESTABLISHED},
      {"report 413", 209, [] { return new msrp::MsrpReportRequest("file-1", 413, 10, 1, 5); },
       FtProgressNotify::FAILED, ImError::MSRP_ERROR, 413, -2, FTSession::ESTABLISHED},
      {"error report", 209, [] { return new msrp::MsrpReportRequest("file-1", 415, 10, 1, 5); },
       FtProgressNotify::FAILED, ImError::MSRP_ERROR, 415, 503, FTSession::CLOSING},
      {"cancelled without a host cancel", 205, [] { return nullptr; }, -1, 0, 0, -2,
       FTSession::ESTABLISHED},
      {"deregistered", 300, [] { return nullptr; }, FtProgressNotify::FAILED,
       ImError::DEREGISTERED, -1, 503, FTSession::CLOSING},
      {"report time-out", 210, [] { return nullptr; }, -1, 0, 0, -2, FTSession::ESTABLISHED},
      {"closed", 212, [] { return nullptr; }, -1, 0, 0, -2, FTSession::ESTABLISHED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Total and transferred are both 10, so the counts in the record can be checked even for
    // events that carry no numbers.
    FTSession* s = InState(FTSession::ESTABLISHED, 10, 10);
    ASSERT_NE(s, nullptr);
    ForgetSent();
    host.Clear();
    PostShared(s, c.event, c.payload());
    auto progress = Progress();
    ASSERT_EQ(progress.size(), c.progressState < 0 ? 0u : 1u);
    if (!progress.empty()) {
      EXPECT_EQ(progress[0].Int("state"), c.progressState);
      EXPECT_EQ(progress[0].Int("errorType"), c.errorType);
      EXPECT_EQ(progress[0].Int("errorCode"), c.errorCode);
      EXPECT_EQ(progress[0].Int("total"), 10);
      EXPECT_EQ(progress[0].Int("transferred"), 10);
    }
    EXPECT_EQ(ByeCause(), c.byeCause);
    EXPECT_EQ(StateOf(s), c.state);
    // Even a session that is now CLOSING has told the host nothing but the progress record; no
    // closing notice has been sent at this point.
    EXPECT_TRUE(NotificationsOf(SessionClosedNotify::FT_NOTIFY_ID).empty());
  }
}

TEST_F(FtEstablishedTest, ProgressIsReportedOncePerWholePercent) {
  struct Case {
    const char* name;
    int64_t total;
    int64_t step;
    int64_t last;
    std::vector<int> expected;  // transferred counts reported
  } cases[] = {
      {"1000 bytes in steps of 5", 1000, 5, 1000, {}},
      {"total of 0", 0, 5, 50, {}},
      {"beyond 32-bit arithmetic", 2000000000, 400000000, 2000000000,
       {400000000, 800000000, 1200000000, 1600000000, 2000000000}},
  };
  // With a total of 1000, 5 bytes are half a percent, so every second event reaches a new whole
  // percent: 5 gives 0 and no record, 10 gives 1 and a record. The 200 events lead to 100 records.
  for (int i = 10; i <= 1000; i += 10) cases[0].expected.push_back(i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session starts with nothing transferred and nothing reported, so the percentages of
    // the previous row do not carry over.
    FTSession* s = InState(FTSession::ESTABLISHED, c.total, 0);
    ASSERT_NE(s, nullptr);
    host.Clear();
    for (int64_t done = c.step; done <= c.last; done += c.step) {
      PostShared(s, IMManager::EVENT_MSRP_TRANSFER_PROGRESS,
                 new msrp::MsrpSendRequestProgress("file-1", c.total, done));
    }
    // The empty SEND that opened the session moves nothing.
    PostShared(s, IMManager::EVENT_MSRP_TRANSFER_PROGRESS,
               new msrp::MsrpSendRequestProgress("bodiless-1", 0, c.last + 1));
    std::vector<int> reported;
    for (auto& p : Progress()) {
      EXPECT_EQ(p.Int("state"), FtProgressNotify::TRANSFERRING);
      // The largest total, 2000000000, still fits a 32-bit int, so the cast loses nothing.
      // Multiplying it by 100 for a percentage would not fit.
      EXPECT_EQ(p.Int("total"), static_cast<int>(c.total));
      reported.push_back(p.Int("transferred"));
    }
    // Comparing whole vectors also catches a record that comes twice or out of order. A total of 0
    // has no percentage, so that row expects none.
    EXPECT_EQ(reported, c.expected);
    // The count advances even when nothing is reported: the row with a total of 0 ends at 50. The
    // event for "bodiless-1" carried last + 1, which would show up here had it been counted.
    EXPECT_EQ(s->GetTransferred(), c.last);
    EXPECT_EQ(StateOf(s), FTSession::ESTABLISHED);
  }
}

// A receiver that has accepted but is not yet established treats incoming data as proof that the
// session stands. The host gets one established notice and one progress record, whether the data
// are a first chunk or the complete file.
TEST_F(FtEstablishedTest, FirstDataEstablishTheAcceptedSession) {
  struct Case {
    const char* name;
    int event;
    std::function<Object*()> payload;
    int progressState;
    int total;
    int transferred;
  } cases[] = {
      {"whole file at once", IMManager::EVENT_MSRP_RECEIVE_COMPLETE,
       [] { return new msrp::MsrpIncomingSendRequest("m1", "", 100, "image/jpeg"); },
       FtProgressNotify::COMPLETED, 100, 100},
      {"first chunk", IMManager::EVENT_MSRP_TRANSFER_PROGRESS,
       [] { return new msrp::MsrpSendRequestProgress("m1", 100, 30); },
       FtProgressNotify::TRANSFERRING, 100, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FTSession* s = InState(FTSession::UAS_STARTED, 100, 0);
    ASSERT_NE(s, nullptr);
    // InState leaves the direction alone, so the session is made the receiver before the first
    // data event arrives.
    OnScheduler([&] { FtSessionProbe::SetReceiveMode(s, true); });
    host.Clear();
    PostShared(s, c.event, c.payload());
    EXPECT_EQ(NotificationsOf(SessionEstablishedNotify::FT_NOTIFY_ID).size(), 1u);
    auto progress = Progress();
    // A file that arrives in one piece gives a single COMPLETED record with 100 of 100, without a
    // TRANSFERRING record before it.
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].Int("state"), c.progressState);
    EXPECT_EQ(progress[0].Int("total"), c.total);
    EXPECT_EQ(progress[0].Int("transferred"), c.transferred);
    EXPECT_EQ(StateOf(s), FTSession::ESTABLISHED);
  }
}

TEST_F(FtEstablishedTest, HostCancelWhileTheFileMoves) {
  FTSession* s = InState(FTSession::ESTABLISHED);
  ASSERT_NE(s, nullptr);
  // Posts a host cancel with the given code and stores its transaction number in trans, by which
  // the test later looks up the response.
  auto cancel = [&](int code, unsigned int* trans) {
    Request* r = Pooled(new FtCancelSessionData(552, s->GetSessionHandle(), code, -1, "", "stop"),
                        trans);
    OnScheduler([&] { SendEventMessage(CreateEventMessage(s, IMManager::EVENT_CANCEL_FT_SESSION, r)); });
    fttest::Drain();
  };
  // A time-out the host saw is no reason to end a running transfer.
  unsigned int timeout = 0;
  cancel(408, &timeout);
  auto refused = host.WaitResponse(timeout);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Int("result"), CloseSessionResponse::REFUSED);
  EXPECT_EQ(StateOf(s), FTSession::ESTABLISHED);

  // The first cancel is held until the transfer is aborted; a second one answers it.
  unsigned int first = 0;
  unsigned int second = 0;
  cancel(486, &first);
  // No response yet: the request stays pending inside the session until the abort is confirmed.
  EXPECT_EQ(host.ResponseCount(first), 0u);
  // The new cancel takes the place of the pending one. 486 is answered as REFUSED, and 603 becomes
  // the request that is held and whose code decides how the session ends.
  cancel(603, &second);
  auto answered = host.WaitResponse(first);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->Int("result"), CloseSessionResponse::REFUSED);
  EXPECT_EQ(host.ResponseCount(second), 0u);

  ForgetSent();
  // The MSRP layer confirms the abort. With a host cancel pending this leads to the BYE; the event
  // table above shows that without one the session stays established.
  PostShared(s, IMManager::EVENT_MSRP_CANCELED, nullptr);
  // A decline ends the session as completed.
  EXPECT_EQ(ByeCause(), 200);
  EXPECT_EQ(StateOf(s), FTSession::CLOSING);
  // The held cancel is answered as ACCEPTED once the peer has confirmed the BYE, not when the BYE
  // goes out.
  Deliver(s, PeerResponse(200, "BYE"));
  auto closed = host.WaitResponse(second);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->Int("result"), CloseSessionResponse::ACCEPTED);
  // The session is removed on its own time after that answer, so the test polls, and s must not be
  // dereferenced any more.
  EXPECT_TRUE(zeltest::WaitUntil([&] { return !Alive(s); }));
}

// With bytes still missing, the Reason cause of the BYE chooses the record: 200 gives ENDED, 480
// gives FAILED, both with CLOSED_BY_PEER. Once 1000 of 1000 bytes have moved, the BYE is the
// normal end and no record follows.
TEST_F(FtEstablishedTest, PeerByeBeforeOrAfterTheLastByte) {
  struct Case {
    const char* name;
    int transferred;
    const char* reason;
    int progressState;  // -1: no record
  } cases[] = {
      {"ended by the peer", 400, "Reason: SIP;cause=200;text=\"Call completed\"\n",
       FtProgressNotify::ENDED},
      {"failed at the peer", 400, "Reason: SIP;cause=480;text=\"gone\"\n", FtProgressNotify::FAILED},
      {"after the last byte", 1000, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FTSession* s = InState(FTSession::ESTABLISHED, 1000, c.transferred);
    ASSERT_NE(s, nullptr);
    ForgetSent();
    host.Clear();
    Deliver(s, PeerRequest("BYE", c.reason));
    auto progress = Progress();
    ASSERT_EQ(progress.size(), c.progressState < 0 ? 0u : 1u);
    if (!progress.empty()) {
      EXPECT_EQ(progress[0].Int("state"), c.progressState);
      EXPECT_EQ(progress[0].Int("errorType"), ImError::CLOSED_BY_PEER);
      EXPECT_EQ(progress[0].Int("transferred"), c.transferred);
    }
    auto lines = SentStartLines();
    // Exactly one message goes out, the 200 to the BYE; the session sends no BYE of its own in
    // return.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "SIP/2.0 200 OK");
    EXPECT_TRUE(zeltest::WaitUntil([&] { return !Alive(s); }));
  }
}

// An UPDATE is answered with SDP when it brought an offer. A re-INVITE gets SDP in either case,
// since without an offer in the request the 200 has to carry one. The answer names our own port
// 9100, or port 0 when the peer closes the medium.
TEST_F(FtEstablishedTest, RefreshAndReinviteAreAnsweredWithTheSessionsSdp) {
  struct Case {
    const char* name;
    const char* method;
    std::string sdp;
    bool answerSdp;
    // The blank at the end makes the port match as a whole, so "m=message 0 " cannot match a
    // longer number.
    const char* mediaLine;
  } cases[] = {
      {"UPDATE without offer", "UPDATE", "", false, ""},
      {"UPDATE with an offer", "UPDATE", Sdp(9000), true, "m=message 9100 "},
      {"re-INVITE without SDP", "INVITE", "", true, "m=message 9100 "},
      {"re-INVITE keeping the medium", "INVITE", Sdp(9000), true, "m=message 9100 "},
      {"re-INVITE closing the medium", "INVITE", Sdp(0), true, "m=message 0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FTSession* s = InState(FTSession::ESTABLISHED);
    ASSERT_NE(s, nullptr);
    ForgetSent();
    host.Clear();
    Deliver(s, PeerRequest(c.method, "Supported: timer\nSession-Expires: 1800;refresher=uac\n", c.sdp));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("SIP/2.0 200 OK", 0), 0u) << sent[0];
    // CSeq repeats the number and method of the request, which ties this 200 to the refresh and
    // not to some other request.
    EXPECT_NE(sent[0].find(std::string("CSeq: 7 ") + c.method), std::string::npos) << sent[0];
    EXPECT_EQ(sent[0].find("application/sdp") != std::string::npos, c.answerSdp) << sent[0];
    if (c.answerSdp) {
      EXPECT_NE(sent[0].find(c.mediaLine), std::string::npos) << sent[0];
    }
    // Closing the medium with port 0 does not end the session by itself; it is still established
    // after the answer.
    EXPECT_EQ(StateOf(s), FTSession::ESTABLISHED);
    EXPECT_TRUE(Progress().empty());
  }
}

// A refresh whose timer header does not parse is refused; the transfer goes on.
TEST_F(FtEstablishedTest, RefreshWithAnUnreadableTimerHeaderIsRefused) {
  // The first block gives refresher without a value. The second asks for 4294967296, which is 2^32
  // and one more than a 32-bit unsigned number can hold.
  for (const char* headers : {"Supported: timer\nSession-Expires: 1800;refresher\n",
                              "Min-SE: 4294967296\n"}) {
    SCOPED_TRACE(headers);
    FTSession* s = InState(FTSession::ESTABLISHED);
    ASSERT_NE(s, nullptr);
    ForgetSent();
    host.Clear();
    Deliver(s, PeerRequest("UPDATE", headers, ""));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("SIP/2.0 400", 0), 0u) << sent[0];
    EXPECT_EQ(StateOf(s), FTSession::ESTABLISHED);
    EXPECT_TRUE(Progress().empty());
  }
}

// The answer to a peer's refresh requires the timer only when that refresh named it.
TEST_F(FtEstablishedTest, RefreshAnswerRequiresTheTimerOnlyOfARefreshThatNamedIt) {
  // Here uac is the peer, which sent the UPDATE, and uas is the session that answers. When timer
  // is named in Supported or Require, the answer repeats the peer's interval and refresher and
  // requires the timer. Otherwise the peer's 600 is passed over, and the answer states 1800 with
  // the session itself refreshing.
  struct Case {
    const char* name;
    const char* headers;
    const char* require;  // "" for none
    const char* sessionExpires;
  } cases[] = {
      {"no timer named", "", "", "1800;refresher=uas"},
      {"an interval without the timer", "Session-Expires: 600;refresher=uac\n", "",
       "1800;refresher=uas"},
      {"timer supported, peer refreshes", "Supported: timer\nSession-Expires: 600;refresher=uac\n",
       "timer", "600;refresher=uac"},
      {"timer supported, we refresh", "Supported: timer\nSession-Expires: 600;refresher=uas\n",
       "timer", "600;refresher=uas"},
      {"timer required, not listed as supported",
       "Require: timer\nSession-Expires: 600;refresher=uac\n", "timer", "600;refresher=uac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FTSession* s = InState(FTSession::ESTABLISHED);
    ASSERT_NE(s, nullptr);
    ForgetSent();
    Deliver(s, PeerRequest("UPDATE", c.headers));
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Asserted rather than expected, because the header checks below make sense for a 200 alone.
    ASSERT_EQ(sent[0].rfind("SIP/2.0 200 OK", 0), 0u) << sent[0];
    EXPECT_EQ(chattest::LineValue(sent[0], "Require: "), c.require) << sent[0];
    EXPECT_EQ(chattest::LineValue(sent[0], "Session-Expires: "), c.sessionExpires) << sent[0];
    EXPECT_EQ(StateOf(s), FTSession::ESTABLISHED);
  }
}

// A 200 keeps the session going, while 481 and 408 mean that the dialog no longer exists at the
// peer or cannot be reached. Both end the transfer as ENDED with error type TIMEOUT, and the BYE
// carries no Reason, hence -1 instead of -2.
TEST_F(FtEstablishedTest, RefreshAnswerKeepsOrEndsTheSession) {
  struct Case {
    int status;
    int progressState;
    int byeCause;
    int state;
  } cases[] = {
      {200, -1, -2, FTSession::ESTABLISHED},
      {481, FtProgressNotify::ENDED, -1, FTSession::CLOSING},
      {408, FtProgressNotify::ENDED, -1, FTSession::CLOSING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    FTSession* s = InState(FTSession::ESTABLISHED, 100, 40);
    ASSERT_NE(s, nullptr);
    ForgetSent();
    host.Clear();
    // The test has sent no UPDATE; the answer is posted directly to the session, which goes by the
    // method in its CSeq.
    Deliver(s, PeerResponse(c.status, "UPDATE"));
    auto progress = Progress();
    ASSERT_EQ(progress.size(), c.progressState < 0 ? 0u : 1u);
    if (!progress.empty()) {
      EXPECT_EQ(progress[0].Int("state"), c.progressState);
      EXPECT_EQ(progress[0].Int("errorType"), ImError::TIMEOUT);
    }
    EXPECT_EQ(ByeCause(), c.byeCause);
    EXPECT_EQ(StateOf(s), c.state);
  }
}

TEST_F(FtEstablishedTest, FileThatCannotGoOutEndsTheTransfer) {
  // No MSRP session to send on, and a sender whose file does not exist: the MSRP layer
  // hands back no message id either way.
  FTSession* s = InState(FTSession::ESTABLISHED, 0, 0);
  ASSERT_NE(s, nullptr);
  ForgetSent();
  host.Clear();
  OnScheduler([&] {
    FtSessionProbe::SetReceiveMode(s, false);
    FtFileSelector& selector = FtSessionProbe::Selector(s);
    selector.mSize = 500;
    // Both ends belong to the range: 101 to 200 is 200 - 101 + 1 = 100 bytes of a file of 500.
    selector.mRangeStart = 101;
    selector.mRangeEnd = 200;
    selector.mFilePath = "/nonexistent/file.bin";
    FtSessionProbe::StartFileTransfer(s);
  });
  fttest::Drain();
  auto progress = Progress();
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].Int("state"), FtProgressNotify::FAILED);
  EXPECT_EQ(progress[0].Int("errorType"), ImError::TIMEOUT);
  // No MSRP answer took part in this failure, so there is no status to report and the code is -1.
  EXPECT_EQ(progress[0].Int("errorCode"), -1);
  // What was asked for is the range, not the rest of the file.
  EXPECT_EQ(progress[0].Int("total"), 100);
  EXPECT_EQ(ByeCause(), 503);
  EXPECT_EQ(StateOf(s), FTSession::CLOSING);
}

// Ranges count from 1 and include both ends. Start and end of 0 mean that no range was given,
// which becomes 1 to 500 for a file of 500 bytes, the same result as asking for 1 to 500 outright.
TEST_F(FtEstablishedTest, TransferRangeIsTheRequestedBytes) {
  struct Case {
    int size;
    int start;
    int end;
    int64_t first;
    int64_t last;
  } cases[] = {
      {500, 101, 200, 101, 200}, {500, 0, 0, 1, 500}, {500, 1, 500, 1, 500},
      {500, 300, 200, 1, 500},  // an inverted range means the whole file
  };
  for (const Case& c : cases) {
    FtFileSelector selector;
    selector.mSize = c.size;
    selector.mRangeStart = c.start;
    selector.mRangeEnd = c.end;
    int64_t first = 0;
    int64_t last = 0;
    FTSession::TransferRange(selector, &first, &last);
    EXPECT_EQ(first, c.first) << c.start << "-" << c.end;
    EXPECT_EQ(last, c.last) << c.start << "-" << c.end;
  }
}

// The fingerprint is taken from the peer's SDP: the first one at media level wins, and the session
// level is used when the medium has none. With AA:BB and CC:DD on the medium and EE:FF on the
// session, the result is AA:BB.
TEST_F(FtEstablishedTest, TlsNeedsThePeersFingerprint) {
  struct Case {
    const char* name;
    std::string remote;
    std::string fingerprint;
  } cases[] = {
      {"media level first", Sdp(9000, "a=fingerprint:sha-1 AA:BB\r\na=fingerprint:sha-1 CC:DD\r\n",
                                "a=fingerprint:sha-1 EE:FF\r\n"),
       "sha-1 AA:BB"},
      {"session level", Sdp(9000, "", "a=fingerprint:sha-1 EE:FF\r\n"), "sha-1 EE:FF"},
      {"none", Sdp(9000), ""},
  };
  // The profile belongs to the user agent rather than to one session, so its TLS settings are
  // saved here and put back at the end. Otherwise later tests would run with MSRP over TLS.
  ImsUserProfile* profile = Profile();
  SslContext* saved = nullptr;
  std::string savedTrans;
  OnScheduler([&] {
    saved = profile->mSslContext;
    savedTrans = profile->mMsrpTransType;
    profile->mSslContext = new SslContext();
    profile->mSslContext->CreateCertificate("test", "127.0.0.1");
    profile->mMsrpTransType = "MSRPoTLS";
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The session is not yet established, so a failed connection reaches the host as a
    // session-closed notice instead of a progress record.
    FTSession* s = InState(FTSession::UAC_STARTED);
    ASSERT_NE(s, nullptr);
    std::string fingerprint;
    OnScheduler([&] {
      resip::Data text(c.remote);
      resip::HeaderFieldValue hfv(text.data(), static_cast<unsigned>(text.size()));
      resip::SdpContents remote(hfv, resip::Mime("application", "sdp"));
      // RemoteFingerprint reads the remote SDP of the dialog, so the SDP has to be set first.
      FtSessionProbe::Dialog(s)->SetRemoteSdp(&remote);
      fingerprint = FtSessionProbe::RemoteFingerprint(s);
    });
    EXPECT_EQ(fingerprint, c.fingerprint);
    // Rows with a fingerprint end here; the row without one goes on to open the MSRP session and
    // see it fail.
    if (!c.fingerprint.empty()) continue;
    // Without it the peer could be anyone: the connection counts as failed.
    ForgetSent();
    host.Clear();
    OnScheduler([&] { FtSessionProbe::OpenMsrpSession(s); });
    fttest::Drain();
    auto closed = NotificationsOf(SessionClosedNotify::FT_NOTIFY_ID);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].Int("errorType"), ImError::CONNECTION_FAILED);
    EXPECT_EQ(closed[0].Int("errorCode"), -1);
    EXPECT_EQ(ByeCause(), 503);
    EXPECT_EQ(StateOf(s), FTSession::CLOSING);
    // Opening a connection can fail for other reasons with the same error type, so the log line
    // confirms that the missing fingerprint was the cause.
    EXPECT_TRUE(platform::logring::Contains("No fingerprint attribute in SDP"));
  }
  OnScheduler([&] {
    // The context was created by this test and is deleted before the saved pointer overwrites the
    // only reference to it in the profile.
    delete profile->mSslContext;
    profile->mSslContext = saved;
    profile->mMsrpTransType = savedTrans;
  });
}
