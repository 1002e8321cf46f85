// A file transfer the host starts: the INVITE's body parts by the request's options, the
// answer to the host, the INVITE's responses, the host's cancel and deregistration while it
// is pending or answered, and the peer's requests once it is answered.
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "FtFixture.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/ValueHeaders.h"
#include "msrp/MsrpSession.h"
#include "resip/stack/SdpContents.h"
#include "tests/msrp/MsrpSessionSupport.h"
#include "tests/msrp/MsrpTestSupport.h"
#include "tests/support/TempDir.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"

using fttest::FtFixture;
using fttest::OnScheduler;
using fttest::ParseSip;

namespace {

// The peer connects: this side listens, so an answered session stays in UacStarted until the
// test moves it on.
const char* const kAnswerSdp =
    "v=0\n"
    "o=- 1 1 IN IP4 127.0.0.1\n"
    "s=-\n"
    "c=IN IP4 127.0.0.1\n"
    "t=0 0\n"
    "m=message 9000 TCP/MSRP *\n"
    "a=accept-types:*\n"
    "a=path:msrp://127.0.0.1:9000/ans1;tcp\n"
    "a=file-selector:name:\"photo.jpg\" type:image/jpeg size:10\n"
    "a=file-transfer-id:ft-key-0001\n"
    "a=recvonly\n"
    "a=setup:active\n";

// The case table in BodyPartsFollowTheRequestsOptions fills this struct by position, so the field
// order matters. {"", "image/jpeg", 0, false, {"sip:p1@x", "sip:p2@x"}, 1} reads as path, type,
// size, spam, recipients, session type, and a field put in the middle would shift the rows. Rows
// that stop early keep the defaults for the rest.
struct StartOptions {
  std::string thumbnailPath;
  std::string thumbnailType = "image/jpeg";
  int thumbnailSize = 0;
  bool spam = false;
  std::vector<std::string> recipients = {"sip:peer@ims.example.net"};
  int sessionType = 0;  // 1: group
};

// Each test drives a session from both ends: Start plays the host and makes the session send its
// INVITE, then Deliver hands it what the peer sends. Start has to come first, because PeerRequest
// takes the dialog's Call-ID and tag from the last INVITE.
class FtOutgoingTest : public FtFixture {
 protected:
  // The host's start request; the session it made, or null.
  FTSession* Start(const StartOptions& o, std::optional<zelhost::HostRecord>* answer = nullptr) {
    auto* param = new FtSessionParam();
    param->mSessionKey = "ft-key-0001";
    param->mSessionType = o.sessionType;
    // Only a session type other than 0 gets a group address; a one-to-one transfer is addressed by
    // its recipients alone.
    if (o.sessionType != 0) param->mStr2 = "sip:group@ims.example.net";
    param->mRecipients = o.recipients;
    auto payload = std::make_unique<FtPayload>();
    payload->mStr1 = "photo.jpg";
    payload->mStr2 = mFile;
    payload->mStr3 = "image/jpeg";
    // The size stated here has to agree with the ten bytes SetUp writes and with size:10 in
    // kAnswerSdp's file selector. It stays 10 even where a test changes the file on disk.
    payload->mInt1 = 10;
    payload->mSendOnly = true;
    payload->mStr5 = o.thumbnailPath;
    payload->mStr6 = o.thumbnailType;
    payload->mInt4 = o.thumbnailSize;
    ReportData report;
    if (o.spam) report = ReportData{"sip:spammer@x", "sip:me@x", "2024-05-01T10:00:00Z"};
    // Every request takes a new transaction number, so WaitResponse picks out the answer to this
    // start and not one left from an earlier request.
    const unsigned int trans = ++mTrans;
    host.Send(trans, new FtStartSessionData(550, sHandle, param, std::move(payload), report));
    auto response = host.WaitResponse(trans);
    fttest::Drain();
    // The answer is handed out before the error check, so a caller can still read the error type
    // and code of a start that was refused.
    if (answer) *answer = response;
    // No answer at all and a refusal both come back as null. A test that has to tell them apart
    // passes an answer pointer and checks that it was filled.
    if (!response || response->Int("errorType") != 0) return nullptr;
    FTSession* s = nullptr;
    // The manager is asked on the scheduler's thread, where the sessions are handled. The lambda
    // writes to a local variable by reference, so this relies on OnScheduler returning only after
    // the lambda has run.
    OnScheduler([&] { s = Manager()->FindFTSession(response->Int("session")); });
    if (s) {
      mSessions.push_back(s);
      // The handle is noted while the session surely exists. Once the session is released, the
      // pointer can serve as a map key but can no longer be asked for its handle.
      mHandles[s] = s->GetSessionHandle();
    }
    return s;
  }

  // A request of the peer inside the dialog of our INVITE.
  std::unique_ptr<resip::SipMessage> PeerRequest(const std::string& method, const std::string& extra) {
    // An INVITE must already have been sent. SIP finds a dialog by its Call-ID and both tags, seen
    // from the receiver's side, so the From tag of our INVITE becomes the To tag here and the
    // peer's own tag goes into From. Each header line in extra needs its own newline, since
    // Content-Length follows directly.
    auto invite = LastInvite();
    const std::string callId = invite->header(resip::h_CallID).value().c_str();
    const std::string fromTag = invite->header(resip::h_From).param(resip::p_tag).c_str();
    return ParseSip(method + " sip:sender@127.0.0.1 SIP/2.0\n"
                    "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-peer" + method + "\n"
                    "Max-Forwards: 70\n"
                    "From: <sip:peer@ims.example.net>;tag=peer-tag\n"
                    "To: <sip:sender@ims.example.net>;tag=" + fromTag + "\n"
                    "Call-ID: " + callId + "\n"
                    "CSeq: 5 " + method + "\n" + extra + "Content-Length: 0\n\n");
  }
  // Types of the INVITE's parts, in order.
  std::vector<std::string> PartTypes(resip::SipMessage& invite) {
    std::vector<std::string> out;
    auto* mixed = dynamic_cast<resip::MultipartMixedContents*>(invite.getContents());
    // A body that is not multipart/mixed gives an empty list, so comparing it with the expected
    // types fails with a readable message and does not crash.
    if (!mixed) return out;
    for (resip::Contents* part : mixed->parts()) {
      const resip::Mime& m = part->header(resip::h_ContentType);
      out.push_back(std::string(m.type().c_str()) + "/" + m.subType().c_str());
    }
    return out;
  }
  resip::Contents* Part(resip::SipMessage& invite, size_t i) {
    auto* mixed = dynamic_cast<resip::MultipartMixedContents*>(invite.getContents());
    // Null stands for a body without parts as well as for an index past the last part. A part that
    // is returned belongs to the message, so it is valid only as long as the INVITE is kept.
    if (!mixed || i >= mixed->parts().size()) return nullptr;
    auto it = mixed->parts().begin();
    std::advance(it, i);
    return *it;
  }
  // A session that sent its INVITE and got the 200: in UacStarted.
  FTSession* Answered() {
    // Only a failed start gives null. The state after the 200 is not checked here, so a test that
    // depends on UAC_STARTED asserts it itself.
    FTSession* s = Start(StartOptions());
    if (!s) return nullptr;
    Deliver(s, Response(200, "", kAnswerSdp));
    return s;
  }

  void SetUp() override {
    FtFixture::SetUp();
    // The file is written anew for each test, because gtest builds a fresh fixture every time. The
    // truncate in one test therefore cannot reach the others.
    mFile = mDir.Write("photo.jpg", "0123456789");
  }

  zeltest::TempDir mDir;
  std::string mFile;
};

}  // namespace

TEST_F(FtOutgoingTest, StartSendsTheInviteAndAnswersTheHostAtOnce) {
  // No response has been delivered when the answer is read: the host learns the session and its
  // key while the INVITE is still pending. An errorCode of -1 goes with errorType 0 and says that
  // there is no code to report.
  std::optional<zelhost::HostRecord> answer;
  FTSession* s = Start(StartOptions(), &answer);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(answer->Int("errorType"), 0);
  EXPECT_EQ(answer->Int("errorCode"), -1);
  EXPECT_EQ(answer->Text("key"), "ft-key-0001");
  EXPECT_EQ(StateOf(s), FTSession::UAC_STARTING);
  auto invite = LastInvite();
  ASSERT_NE(invite, nullptr);
  EXPECT_EQ(PartTypes(*invite), (std::vector<std::string>{"application/sdp", "message/cpim"}));
  // The envelope names neither party.
  const std::string cpim = Part(*invite, 1)->getBodyData().c_str();
  EXPECT_NE(cpim.find("From: <sip:anonymous@anonymous.invalid>"), std::string::npos) << cpim;
  EXPECT_NE(cpim.find("To: <sip:anonymous@anonymous.invalid>"), std::string::npos) << cpim;
  // The default options give no thumbnail path. That failure is only logged: the INVITE still goes
  // out, with the SDP and the CPIM envelope as its two parts.
  EXPECT_TRUE(platform::logring::Contains("failed to generate thumbnail content!"));
  EXPECT_FALSE(s->IsReceiveMode());
}

TEST_F(FtOutgoingTest, FileTooLargeForTheHostsRecordsIsRefusedAtStart) {
  // A sparse file: its size is what counts, not its blocks.
  ASSERT_EQ(truncate(mFile.c_str(), 3000000000LL), 0);
  // Everything sent so far is dropped, so the empty list at the end proves that this start put no
  // INVITE on the wire.
  ForgetSent();
  std::optional<zelhost::HostRecord> answer;
  // The request still states a size of 10, so the refusal comes from the size on disk: 3000000000
  // is above 2147483647, the largest 32-bit signed int.
  EXPECT_EQ(Start(StartOptions(), &answer), nullptr);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("errorType"), ImError::NOT_CARRIED_OUT);
  EXPECT_EQ(answer->Int("errorCode"), -1);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(FtOutgoingTest, BodyPartsFollowTheRequestsOptions) {
  const std::string thumb = mDir.Write("thumb.jpg", "THUMBNAIL!");
  // Five bytes are written, but the case states a thumbnail size of 10. A thumbnail that does not
  // hold what was announced, or whose type has no slash, costs the INVITE its icon part and the
  // SDP its icon line, while the transfer itself goes on.
  const std::string shortThumb = mDir.Write("short.jpg", "THUMB");
  struct Case {
    const char* name;
    StartOptions options;
    std::vector<std::string> parts;
    bool icon;
  } cases[] = {
      {"spam report", {"", "image/jpeg", 0, true}, {"application/sdp", "message/cpim", "text/plain"}, false},
      {"thumbnail", {thumb, "image/jpeg", 10, false}, {"application/sdp", "message/cpim", "image/jpeg"}, true},
      {"short thumbnail", {shortThumb, "image/jpeg", 10, false}, {"application/sdp", "message/cpim"}, false},
      {"thumbnail type without slash", {thumb, "jpeg", 10, false}, {"application/sdp", "message/cpim"}, false},
      {"two recipients", {"", "image/jpeg", 0, false, {"sip:p1@x", "sip:p2@x"}},
       {"application/sdp", "message/cpim", "application/resource-lists+xml"}, false},
      {"two recipients of a group", {"", "image/jpeg", 0, false, {"sip:p1@x", "sip:p2@x"}, 1},
       {"application/sdp", "message/cpim"}, false},
  };
  // The last two rows differ only in the session type: two recipients bring a resource list in a
  // one-to-one session, but a group session sends none, as it is addressed by the group's own
  // address.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgetting what was sent keeps the INVITE of the previous case from being taken for this
    // one's.
    ForgetSent();
    FTSession* s = Start(c.options);
    ASSERT_NE(s, nullptr);
    auto invite = LastInvite();
    ASSERT_NE(invite, nullptr);
    EXPECT_EQ(PartTypes(*invite), c.parts);
    const std::string sdp = Part(*invite, 0)->getBodyData().c_str();
    EXPECT_EQ(sdp.find("a=file-icon:cid:") != std::string::npos, c.icon) << sdp;
    if (c.icon) {
      resip::Contents* icon = Part(*invite, 2);
      const std::string id = icon->header(resip::h_ContentID).value().c_str();
      // The header keeps the id in angle brackets while the SDP's cid: form has none, so the first
      // and last characters are cut off: "<abc>" has size 5, and substr(1, 3) gives "abc". The
      // size must be above 2, as an empty id would match any icon line and a shorter value would
      // make the unsigned subtraction wrap.
      ASSERT_GT(id.size(), 2u);
      EXPECT_NE(sdp.find("a=file-icon:cid:" + id.substr(1, id.size() - 2)), std::string::npos);
      EXPECT_EQ(std::string(icon->header(resip::h_ContentDisposition).value().c_str()), "icon");
      EXPECT_EQ(std::string(icon->getBodyData().c_str()), "THUMBNAIL!");
    }
    if (c.options.spam) {
      // The charset is looked for in the raw text because PartTypes keeps only type and subtype
      // and drops the parameters.
      EXPECT_NE(LastInviteText().find("Content-Type: text/plain;charset=UTF-8"), std::string::npos);
      EXPECT_EQ(std::string(Part(*invite, 2)->getBodyData().c_str()),
                "Spam-From:sip:spammer@x\r\nSpam-To:sip:me@x\r\nDateTime:2024-05-01T10:00:00Z\r\n");
    }
  }
}

TEST_F(FtOutgoingTest, InviteResponsesByStatus) {
  struct Case {
    int status;
    const char* extra;
    const char* sdp;
    int state;  // -1: released
    int startedErrorType;  // -1: no SessionStartedNotify
    int startedCode;
    bool ack;
  } cases[] = {
      {183, "", "", FTSession::UAC_STARTING, -1, 0, false},
      {200, "", kAnswerSdp, FTSession::UAC_STARTED, 0, -1, true},
      {202, "", kAnswerSdp, FTSession::UAC_STARTED, 0, -1, true},
      // Any 2xx sets the transfer up: the peer waits for its ACK.
      {201, "", kAnswerSdp, FTSession::UAC_STARTED, 0, -1, true},
      {486, "Retry-After: 30\nWarning: 399 peer \"busy\"\n", "", -1, 1, 486, false},
      {709, "", "", -1, 1, 709, false},
      // The stack's other own codes end the wait as well: no DNS, a non-INVITE time-out,
      // the clean-up of an INVITE that never got an answer.
      {703, "", "", -1, 1, 703, false},
      {708, "", "", -1, 1, 708, false},
      {710, "", "", -1, 1, 710, false},
      // A 2xx without a file selector: acknowledged, ended, and reported.
      {200, "", "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=message 9000 TCP/MSRP *\n",
       -1, 1, 488, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    FTSession* s = Start(StartOptions());
    ASSERT_NE(s, nullptr);
    // Both records are cleared after the start, so the INVITE and the start's own traffic do not
    // count and what is left is the reaction to this one response.
    ForgetSent();
    host.Clear();
    Deliver(s, Response(c.status, c.extra, c.sdp));
    if (c.state < 0) {
      // Release is finished asynchronously, so it has to be waited for. A session that lives on
      // can be asked for its state at once.
      EXPECT_TRUE(zeltest::WaitUntil([&] { return !Alive(s); }));
    } else {
      EXPECT_EQ(StateOf(s), c.state);
    }
    auto started = NotificationsOf(SessionStartedNotify::FT_NOTIFY_ID);
    // The host hears of the outcome exactly once, and not at all for a provisional response such
    // as 183, which leaves the session waiting.
    ASSERT_EQ(started.size(), c.startedErrorType < 0 ? 0u : 1u);
    if (!started.empty()) {
      EXPECT_EQ(started[0].Int("errorType"), c.startedErrorType);
      EXPECT_EQ(started[0].Int("errorCode"), c.startedCode);
      if (c.status == 486) {
        EXPECT_EQ(started[0].Int("retryAfter"), 30);
        EXPECT_EQ(started[0].Int("warningCode"), 399);
      }
    }
    auto lines = SentStartLines();
    // Only a 2xx is acknowledged by the session itself. In SIP the ACK for a failure response
    // belongs to the INVITE's transaction, so those rows expect none here.
    EXPECT_EQ(!lines.empty() && lines[0].rfind("ACK ", 0) == 0, c.ack);
    // Status 200 appears in two rows, so the rejected answer is picked by its reported code 488.
    // The order is checked too: the ACK completes the INVITE first, and only then can a BYE end
    // the dialog.
    if (c.startedCode == 488) {
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[1].rfind("BYE ", 0), 0u);
    }
    // No session goes on to the media without a usable answer.
    EXPECT_TRUE(NotificationsOf(SessionClosedNotify::FT_NOTIFY_ID).empty());
  }
}

TEST_F(FtOutgoingTest, FileAlreadyAtTheServerCompletesWithoutMedia) {
  // The value is set before the start, so the INVITE and the handling of its answer both see it.
  // The profile is reached through the user agent manager and outlives this session, which is why
  // it has to be put back.
  OnScheduler([&] { Root()->GetUserAgentManager()->GetUserProfile(sHandle)->mMno = ImsUserProfile::MNO(9); });
  struct Restore {
    // A destructor does the restoring, so it also happens when an ASSERT leaves the test early. A
    // local struct has no access to the fixture's this, hence the way through
    // ZelIms::GetInstance().
    ~Restore() {
      OnScheduler([] {
        ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(sHandle)->mMno =
            ImsUserProfile::MNO(7);
      });
    }
  } restore;
  FTSession* s = Start(StartOptions());
  ASSERT_NE(s, nullptr);
  host.Clear();
  std::string sdp = kAnswerSdp;
  // Port 0 in the m= line means that there is no media stream, and the range appended below starts
  // at 10, the size of the file, so nothing is left to send. The session reports COMPLETED with a
  // total of 0 and releases itself, without a started notice.
  sdp.replace(sdp.find("m=message 9000"), 14, "m=message 0");
  sdp += "a=file-range:10-10\na=inactive\n";
  Deliver(s, Response(200, "", sdp));
  EXPECT_TRUE(zeltest::WaitUntil([&] { return !Alive(s); }));
  auto progress = NotificationsOf(FtProgressNotify::FT_NOTIFY_ID);
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].Int("state"), FtProgressNotify::COMPLETED);
  EXPECT_EQ(progress[0].Int("total"), 0);
  EXPECT_TRUE(NotificationsOf(SessionStartedNotify::FT_NOTIFY_ID).empty());
}

TEST_F(FtOutgoingTest, PendingInviteIsCancelledByTheHostOrByDeregistration) {
  {
    SCOPED_TRACE("host cancel");
    FTSession* s = Start(StartOptions());
    ASSERT_NE(s, nullptr);
    ForgetSent();
    host.Clear();
    const unsigned int trans = ++mTrans;
    host.Send(trans, new FtCancelSessionData(552, s->GetSessionHandle(), 480, -1, "", "gone"));
    auto answer = host.WaitResponse(trans);
    ASSERT_TRUE(answer);
    // The host gets its result as the answer to its own request, so no closed notice follows. The
    // session stays in CLOSING because the INVITE is still open and its final response has yet to
    // come.
    EXPECT_EQ(answer->Int("result"), CloseSessionResponse::ACCEPTED);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("CANCEL ", 0), 0u);
    EXPECT_NE(sent[0].find("cause=480"), std::string::npos) << sent[0];
    EXPECT_EQ(StateOf(s), FTSession::CLOSING);
    EXPECT_TRUE(NotificationsOf(SessionClosedNotify::FT_NOTIFY_ID).empty());
    // The INVITE's 487 ends it.
    Deliver(s, Response(487, "", ""));
    EXPECT_TRUE(zeltest::WaitUntil([&] { return !Alive(s); }));
  }
  {
    SCOPED_TRACE("deregistration");
    FTSession* s = Start(StartOptions());
    ASSERT_NE(s, nullptr);
    ForgetSent();
    host.Clear();
    Post(s, IMManager::EVENT_DEREGISTERED);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("CANCEL ", 0), 0u);
    EXPECT_NE(sent[0].find("cause=503"), std::string::npos) << sent[0];
    // Deregistration has no host request to answer, so here the host is told by a closed notice,
    // and the CANCEL carries cause 503 where the host's cancel carried its own code.
    auto closed = NotificationsOf(SessionClosedNotify::FT_NOTIFY_ID);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].Int("errorType"), ImError::DEREGISTERED);
    EXPECT_EQ(StateOf(s), FTSession::CLOSING);
    // The 2xx that crossed the CANCEL is acknowledged before it is ended.
    ForgetSent();
    Deliver(s, Response(200, "", kAnswerSdp));
    auto lines = SentStartLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("ACK ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("BYE ", 0), 0u);
    // The second message is the BYE. It gives cause 200, not the 503 that went out with the
    // CANCEL.
    EXPECT_NE(Sent()[1].find("cause=200"), std::string::npos);
  }
}

TEST_F(FtOutgoingTest, AnsweredSessionEndsByHostCancelPeerByeOrRetransmittedOk) {
  struct CancelCase {
    int code;
    const char* text;
    const char* reason;
  } cancels[] = {{603, "declined", "cause=200;text=\"Call completed\""},
                 {486, "busy here", "cause=486;text=\"busy here\""}};
  for (const CancelCase& c : cancels) {
    SCOPED_TRACE(c.code);
    FTSession* s = Answered();
    ASSERT_NE(s, nullptr);
    // The state matters here: before the 200 the same host request would send a CANCEL, as the
    // test above shows, and not a BYE.
    ASSERT_EQ(StateOf(s), FTSession::UAC_STARTED);
    ForgetSent();
    const unsigned int trans = ++mTrans;
    host.Send(trans, new FtCancelSessionData(552, s->GetSessionHandle(), c.code, -1, "", c.text));
    auto answer = host.WaitResponse(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("result"), CloseSessionResponse::ACCEPTED);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("BYE ", 0), 0u);
    EXPECT_NE(sent[0].find(c.reason), std::string::npos) << sent[0];
    EXPECT_EQ(StateOf(s), FTSession::CLOSING);
  }
  {
    SCOPED_TRACE("retransmitted 200");
    FTSession* s = Answered();
    ASSERT_NE(s, nullptr);
    ForgetSent();
    // A repeated 200 means that the peer has not seen the ACK, and in SIP each 2xx has to be
    // acknowledged by the endpoint. Exactly one ACK and an unchanged state show that the session
    // is not set up a second time.
    Deliver(s, Response(200, "", kAnswerSdp));
    auto lines = SentStartLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("ACK ", 0), 0u);
    EXPECT_EQ(StateOf(s), FTSession::UAC_STARTED);
  }
  {
    SCOPED_TRACE("peer BYE");
    FTSession* s = Answered();
    ASSERT_NE(s, nullptr);
    ForgetSent();
    host.Clear();
    Deliver(s, PeerRequest("BYE", "Reason: SIP;cause=480;text=\"gone\"\n"));
    auto closed = NotificationsOf(SessionClosedNotify::FT_NOTIFY_ID);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].Int("errorType"), ImError::CLOSED_BY_PEER);
    // The cause is taken from the Reason header of the peer's BYE. That BYE is answered with a 200
    // and no BYE of our own follows, so the session can be released without waiting for anything
    // more.
    EXPECT_EQ(closed[0].Int("cause"), 480);
    auto lines = SentStartLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "SIP/2.0 200 OK");
    EXPECT_TRUE(zeltest::WaitUntil([&] { return !Alive(s); }));
  }
}

TEST_F(FtOutgoingTest, PeerThatNeverAnswersOverMsrpEndsTheTransfer) {
  // The peer takes our connection and then answers nothing (the bodiless SEND, or the file's
  // first chunk): once the wait for the answer is up the host hears of a failed transfer and
  // the dialog ends.
  // Long enough for the answer to the bodiless SEND to be in time on a loaded machine.
  msrp::MsrpSession::SetTransactionTimeout(2000);
  int savedChunk = 0;
  auto chunkSize = [&](int size) {
    OnScheduler([&] {
      ImsUserProfile* p = Root()->GetUserAgentManager()->GetUserProfile(sHandle);
      // Each call stores the old value before it sets the new one. The undo passes savedChunk
      // itself, which works because size is a copy: savedChunk is overwritten first, yet the old
      // value is what gets written back.
      savedChunk = p->mGlobalConfig->mRcsConfig.mRcsInt1;
      p->mGlobalConfig->mRcsConfig.mRcsInt1 = size;
    });
  };
  // With 1024 as the limit the ten-byte file goes out in a single SEND, so its whole body can be
  // expected in one frame below.
  chunkSize(1024);
  struct Restore {
    std::function<void()> undo;
    ~Restore() {
      // The timeout is set on the class and not on one session, so it would carry over into later
      // tests. This object is declared after savedChunk and chunkSize and is destroyed before
      // them, so undo still finds both.
      msrp::MsrpSession::SetTransactionTimeout(msrp::MsrpSession::TRANSACTION_TIMEOUT_MS);
      undo();
    }
  } restore{[&] { chunkSize(savedChunk); }};
  struct Case {
    const char* name;
    bool answerBodiless;
    int notification;  // what tells the host
  } cases[] = {
      {"the bodiless SEND", false, SessionClosedNotify::FT_NOTIFY_ID},
      {"the file", true, FtProgressNotify::FT_NOTIFY_ID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    msrptest::RawServer server;
    const std::string port = std::to_string(server.port());
    std::string sdp = kAnswerSdp;
    sdp.replace(sdp.find("9000"), 4, port);
    sdp.replace(sdp.find("9000"), 4, port);
    // With the peer passive, this side has to open the connection, which is what Accept waits for.
    // With the unchanged setup:active the session would listen and the server would see no one.
    sdp.replace(sdp.find("a=setup:active"), 14, "a=setup:passive");
    FTSession* s = Start(StartOptions());
    ASSERT_NE(s, nullptr);
    ForgetSent();
    Deliver(s, Response(200, "", sdp));
    // The connection is held until the end of the case. If the peer let go of it earlier, the
    // session would see a lost socket and not a missing answer.
    auto peer = server.Accept();
    ASSERT_NE(peer, nullptr) << "we are the end that connects";
    auto bodiless = msrptest::NextFrame(*peer);
    ASSERT_TRUE(bodiless);
    EXPECT_TRUE(bodiless->body.empty());
    if (c.answerBodiless) {
      // The response carries the transaction id of the SEND, by which MSRP matches the two. From
      // here the file's chunk is the request left unanswered, so the timeout falls on it.
      ASSERT_TRUE(peer->Write(msrptest::ResponseFrame(bodiless->tid, 200, "OK",
                                                      bodiless->Header("From-Path"),
                                                      bodiless->Header("To-Path"))));
      auto chunk = msrptest::NextFrame(*peer);
      ASSERT_TRUE(chunk);
      EXPECT_EQ(chunk->body, "0123456789");
    }
    // The limit of 10 seconds leaves ample room above the 2 seconds after which an unanswered SEND
    // is given up.
    ASSERT_TRUE(zeltest::WaitUntil([&] { return StateOf(s) == FTSession::CLOSING; },
                                   std::chrono::milliseconds(10000)));
    std::vector<zelhost::HostRecord> told = NotificationsOf(c.notification);
    ASSERT_FALSE(told.empty());
    // The last record counts, since progress notices may come before the failure. Code 408 is set
    // on this side: the peer has sent no such status.
    EXPECT_EQ(told.back().Int("errorType"), ImError::MSRP_ERROR);
    EXPECT_EQ(told.back().Int("errorCode"), 408);
    if (c.notification == FtProgressNotify::FT_NOTIFY_ID) {
      EXPECT_EQ(told.back().Int("state"), FtProgressNotify::FAILED);
    }
    bool bye = false;
    // The ACK for the 200 is among these lines too, so the BYE is looked for anywhere and not at a
    // fixed place.
    for (const std::string& line : SentStartLines()) bye = bye || line.rfind("BYE ", 0) == 0;
    EXPECT_TRUE(bye);
  }
}
