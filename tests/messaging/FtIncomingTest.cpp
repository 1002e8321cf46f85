// A file a peer offers: the intake and the host's report, the thumbnail stored under a name of
// our own, the accept with its 200 OK retransmitted until the ACK, the reject, the peer's
// CANCEL or BYE, deregistration or timer C before our answer, and the host's cancel before
// the ACK.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ChatFixture.h"
#include "FtFixture.h"
#include "platform/clock.h"
#include "tests/support/TempDir.h"
#include "ua/SslContext.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"
#include "ua/UserAgentManager.h"

using fttest::FtFixture;
using fttest::OnScheduler;

namespace {

// A file that cannot be opened reads as an empty string, so comparing with the expected content
// fails without a separate check for existence.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Expects bare line feeds: text already in wire form would get a second carriage return. That is
// why Offer converts its pieces one by one and not the finished message.
std::string Crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The extra lines land behind the m= line and so count as attributes of the MSRP media. Each must
// end in a line feed. The peer offers sendonly, which makes our side the receiver.
std::string OfferSdp(const std::string& extra) {
  return Crlf(
      "v=0\n"
      "o=- 1 1 IN IP4 127.0.0.1\n"
      "s=-\n"
      "c=IN IP4 127.0.0.1\n"
      "t=0 0\n"
      "m=message 9000 TCP/MSRP *\n"
      "a=accept-types:*\n"
      "a=path:msrp://127.0.0.1:9000/off1;tcp\n"
      "a=setup:active\n"
      "a=sendonly\n" +
      extra);
}

// A file-transfer INVITE from the peer: SDP, CPIM and, when given, a thumbnail part.
std::string Offer(const std::string& sdpExtra, const std::string& iconId = "",
                  const std::string& thumbnail = "", const std::string& headers = "") {
  // The boundary "bnd" must agree with the Content-Type header further down. The line end in front
  // of each delimiter belongs to the delimiter, not to the part before it.
  std::string body = "--bnd\r\nContent-Type: application/sdp\r\n\r\n" + OfferSdp(sdpExtra) +
                     "\r\n--bnd\r\nContent-Type: message/cpim\r\n\r\n" +
                     Crlf("From: <sip:anonymous@anonymous.invalid>\n"
                          "To: <sip:anonymous@anonymous.invalid>\n"
                          "NS: imdn <urn:ietf:params:imdn>\n"
                          "imdn.Message-ID: m-77\n"
                          "DateTime: 2024-05-01T10:00:00Z\n"
                          "imdn.Disposition-Notification: positive-delivery\n"
                          "\n"
                          "Content-type: image/jpeg\n"
                          "Content-Length: 0\n\n");
  // The part is found through its Content-ID, so the caller must also pass an a=file-icon line in
  // sdpExtra with the same id behind "cid:".
  if (!iconId.empty()) {
    body += "\r\n--bnd\r\nContent-Type: image/jpeg\r\nContent-ID: <" + iconId +
            ">\r\nContent-Disposition: icon\r\n\r\n" + thumbnail;
  }
  body += "\r\n--bnd--\r\n";
  // The length is taken from the finished body, carriage returns included, which is why the body
  // is built first and kept out of this conversion. The Call-ID, the From tag and the branch
  // ending in in1 are fixed, and InDialog repeats them to reach the same call.
  return Crlf("INVITE sip:sender@127.0.0.1 SIP/2.0\n"
              "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-in1\n"
              "Max-Forwards: 70\n"
              "From: <sip:peer@ims.example.net>;tag=pt1\n"
              "To: <sip:sender@ims.example.net>\n"
              "Call-ID: ft-in-1\n"
              "CSeq: 1 INVITE\n"
              "Contact: <sip:peer@127.0.0.1:5099>\n"
              "Accept-Contact: *;+g.oma.sip-im\n"
              "Contribution-ID: contrib-1\n"
              "Conversation-ID: conv-1\n" +
              headers +
              "Content-Type: multipart/mixed;boundary=bnd\n"
              "Content-Length: ") +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The values the tests look for come from here: 500 bytes, the name photo.jpg and the transfer id,
// which the host sees as the session key.
const char* const kSelector =
    "a=file-selector:name:\"photo.jpg\" type:image/jpeg size:500\n"
    "a=file-transfer-id:in-key-1\n";

class FtIncomingTest : public FtFixture {
 protected:
  void SetUp() override {
    // The base comes first: it creates the user agent whose profile is changed below.
    FtFixture::SetUp();
    OnScheduler([&] {
      ImsUserProfile* p = Root()->GetUserAgentManager()->GetUserProfile(sHandle);
      // The configuration belongs to the user agent shared by later tests, so the old value is
      // kept and put back in TearDown. Received files are expected below the directory set here.
      mOldStorage = p->mGlobalConfig->mRcsConfig.mRcsText2;
      p->mGlobalConfig->mRcsConfig.mRcsText2 = mDir.path();
    });
  }
  void TearDown() override {
    // The offset acts on the clock of the whole process; left in place it would carry over into
    // the next test.
    platform::clock::SetTestOffsetMs(0);
    OnScheduler([&] {
      Root()->GetUserAgentManager()->GetUserProfile(sHandle)->mGlobalConfig->mRcsConfig.mRcsText2 =
          mOldStorage;
    });
    FtFixture::TearDown();
  }

  // A fresh session handed the peer's INVITE, as the manager routes one.
  FTSession* Offered(const std::string& text) {
    // No key is given, as the offer brings its own transfer id. The returned session may already
    // be closing or gone when the offer was refused, so a caller expecting a refusal must ask
    // Alive and not follow the pointer.
    FTSession* s = NewSession("");
    if (!s) return nullptr;
    Deliver(s, text);
    return s;
  }
  // Hides the base class's Deliver. It takes text already in wire form and goes straight to the
  // given session, past the manager's choice of session.
  void Deliver(FTSession* s, const std::string& text) {
    auto* msg = resip::SipMessage::make(resip::Data(text.data(), text.size()), true);
    ASSERT_NE(msg, nullptr) << text;
    OnScheduler([=] {
      SendEventMessage(CreateEventMessageUptr(
          s, 100,
          std::make_unique<UniquePtrData<resip::SipMessage>>(std::unique_ptr<resip::SipMessage>(msg))));
    });
    fttest::Drain();
  }
  std::string InDialog(const std::string& method, int cseq, const std::string& toTag) {
    // A CANCEL must carry the branch of the INVITE it cancels, so it gets in1; another method gets
    // a branch of its own, such as BYEx. The sequence number is the caller's: ACK and CANCEL
    // repeat the INVITE's 1, while a BYE takes 2.
    return Crlf(method + " sip:sender@127.0.0.1 SIP/2.0\n"
                "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-" +
                (method == "CANCEL" ? std::string("in1") : method + "x") +
                "\n"
                "Max-Forwards: 70\n"
                "From: <sip:peer@ims.example.net>;tag=pt1\n"
                "To: <sip:sender@ims.example.net>" +
                (toTag.empty() ? "" : ";tag=" + toTag) +
                "\n"
                "Call-ID: ft-in-1\n"
                "CSeq: " + std::to_string(cseq) + " " + method + "\n"
                "Content-Length: 0\n\n");
  }
  // The To tag of our answers.
  std::string OurTag() {
    // Looks only at messages sent since the last ForgetSent and returns the first tag found, or an
    // empty string if there is none.
    for (const std::string& t : Sent()) {
      const size_t to = t.find("\r\nTo: ");
      const size_t tag = t.find(";tag=", to);
      if (to != std::string::npos && tag != std::string::npos)
        return t.substr(tag + 5, t.find("\r\n", tag) - tag - 5);
    }
    return "";
  }
  // Moves "now" on and lets what fell due run. What the scheduler has in hand finishes
  // first: a state arms its timer after the event that moved it, and a timer armed after
  // the move would count from the new "now".
  void Advance(int ms) {
    fttest::Drain();
    // The clock takes a total offset, not a step, so the steps are summed: two calls with 4000
    // leave the clock 8000 ms ahead.
    mOffset += ms;
    platform::clock::SetTestOffsetMs(mOffset);
    GetEventScheduler()->ProcessTimeout();
    fttest::Drain();
  }
  // Both ends of the range are counted from 1 and inclusive: 1 to 500 is the whole offered file.
  // The returned number is what WaitResponse needs to find the host's answer; by then the session
  // has already handled the request.
  unsigned int Accept(FTSession* s, int start, int end) {
    const unsigned int trans = ++mTrans;
    host.Send(trans, new FtAcceptSessionData(553, s->GetSessionHandle(), start, end,
                                             mDir.path() + "/in.jpg"));
    fttest::Drain();
    return trans;
  }

  zeltest::TempDir mDir;
  std::string mOldStorage;
  // Starts at 0 with each test's new fixture object, which matches the reset in TearDown.
  int64_t mOffset = 0;
};

}  // namespace

// One INVITE has to produce both the ringing to the peer and the report to the host. The report
// gathers values from different parts of it: name and size from the file selector, the key from
// the transfer id, the message id from the CPIM part.
TEST_F(FtIncomingTest, OfferIsReportedAndRung) {
  FTSession* s = Offered(Offer(kSelector));
  ASSERT_NE(s, nullptr);
  auto incoming = NotificationsOf(NotifyFtIncomingSession::NOTIFY_ID);
  ASSERT_EQ(incoming.size(), 1u);
  EXPECT_EQ(incoming[0].Int("session"), s->GetSessionHandle());
  EXPECT_EQ(incoming[0].Text("key"), "in-key-1");
  EXPECT_EQ(incoming[0].Text("fileName"), "photo.jpg");
  EXPECT_EQ(incoming[0].Int("size"), 500);
  EXPECT_EQ(incoming[0].Text("messageId"), "m-77");
  EXPECT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 180 Ringing"});
  EXPECT_EQ(StateOf(s), FTSession::UAS_STARTING);
  EXPECT_TRUE(s->IsReceiveMode());
  EXPECT_EQ(s->GetTotal(), 500);
}

// Both offers are turned down before the host hears of them, so there is no ringing and no
// notification, only the 488. The second asks for 3000000000 bytes, above the 2147483647 a signed
// 32-bit count can hold.
TEST_F(FtIncomingTest, OfferWithoutFileSelectorIsRefusedAndReleased) {
  struct Case {
    const char* name;
    const char* sdp;
  } cases[] = {
      {"no file selector", "a=file-transfer-id:in-key-1\n"},
      // The host's records count bytes in 32 bits.
      {"a file too large for the host's records",
       "a=file-selector:name:\"big.bin\" type:application/octet-stream size:3000000000\n"
       "a=file-transfer-id:in-key-2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetSent();
    host.Clear();
    FTSession* s = Offered(Offer(c.sdp));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 488 Not Acceptable Here"});
    // Polled, because the session may be released some time after its refusal went out.
    EXPECT_TRUE(zeltest::WaitUntil([&] { return !Alive(s); }));
    EXPECT_TRUE(NotificationsOf(NotifyFtIncomingSession::NOTIFY_ID).empty());
  }
}

// The stored name is a prefix of five characters plus what is left of the id in front of the "@".
// Slashes and the plus sign are dropped and dots are kept, so "../../etc/passwd@x" leaves
// "....etcpasswd", 13 characters, and a name of 18. With no slash left the file stays directly in
// received_files.
TEST_F(FtIncomingTest, ThumbnailIsStoredUnderANameOfOurOwn) {
  struct Case {
    const char* iconId;
    const char* kept;  // what of the id's local part the name keeps
  } cases[] = {{"thumb1@ims.example.net", "thumb1"},
               {"../../etc/passwd@x", "....etcpasswd"},
               {"a..b+c@x", "a..bc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iconId);
    host.Clear();
    // The same id goes into the SDP attribute and into the image part; the session links the two
    // by it.
    FTSession* s = Offered(Offer(std::string(kSelector) + "a=file-icon:cid:" + c.iconId + "\n",
                                 c.iconId, "JPEGDATA"));
    ASSERT_NE(s, nullptr);
    auto incoming = NotificationsOf(NotifyFtIncomingSession::NOTIFY_ID);
    ASSERT_EQ(incoming.size(), 1u);
    const std::string name = incoming[0].Text("thumbName");
    const std::string path = incoming[0].Text("thumbPath");
    // Only the length of the prefix is fixed here; its characters are left open, and the path is
    // then checked against the name actually reported.
    ASSERT_EQ(name.size(), 5 + std::string(c.kept).size()) << name;
    EXPECT_EQ(name.substr(5), c.kept);
    EXPECT_EQ(path, mDir.path() + "/received_files/" + name);
    EXPECT_EQ(incoming[0].Int("thumbSize"), 8);
    EXPECT_EQ(ReadAll(path), "JPEGDATA");
  }
}

TEST_F(FtIncomingTest, AcceptedOkIsRetransmittedUntilTheAck) {
  FTSession* s = Offered(Offer(kSelector));
  ASSERT_NE(s, nullptr);
  // Drops the 180 from the window, so that the 200 is the only message in it after the accept.
  ForgetSent();
  host.Clear();
  // Asks for a part of the 500 bytes offered: 101 to 200 inclusive is 200 - 101 + 1 = 100 bytes,
  // which is the total expected below and the range written into the answer.
  const unsigned int trans = Accept(s, 101, 200);
  auto answer = host.WaitResponse(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("errorType"), 0);
  EXPECT_EQ(StateOf(s), FTSession::UAS_STARTED);
  // The receiver counts the accepted range only.
  EXPECT_EQ(s->GetTotal(), 100);
  ASSERT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 200 OK"});
  EXPECT_NE(Sent()[0].find("a=file-range:101-200"), std::string::npos) << Sent()[0];
  // T1 doubling up to T2 (500 ms and 4 s here), the give-up at 64 T1.
  for (int step : {500, 1000, 2000, 4000, 4000}) {
    // The window is emptied at each step, so every step must yield exactly one 200: none would
    // mean a late timer, two a timer that ran twice.
    ForgetSent();
    Advance(step);
    EXPECT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 200 OK"}) << step;
  }
  // The delays are in milliseconds and in the order they were armed. 900000 is half of 1800 s, 500
  // the first retransmission and 32000 the give-up at 64 times 500. Each of the five steps then
  // arms one more: 1000, 2000 and three times 4000.
  std::vector<int> delays;
  for (auto& n : NotificationsOf(20001)) delays.push_back(n.Int("second"));
  // The first is the session refresh (the offer named no timer: the profile's 1800 s).
  EXPECT_EQ(delays, (std::vector<int>{900000, 500, 32000, 1000, 2000, 4000, 4000, 4000}));
  ForgetSent();
  Deliver(s, InDialog("ACK", 1, OurTag()));
  // Longer than the 4000 ms then pending, so a retransmission still armed would show. The total is
  // 11500 + 8000 = 19500 ms, short of the give-up at 32000, so the silence cannot come from a
  // session that gave up.
  Advance(8000);
  EXPECT_TRUE(Sent().empty()) << "retransmitted after the ACK";
  EXPECT_EQ(StateOf(s), FTSession::UAS_STARTED);
}

// An answer that cannot be made (no MSRP port the library can bind; here no certificate for
// MSRP over TLS, which fails the same SDP) refuses the offer: the host's accept fails, the
// host is told the transfer ended, and the session goes.
TEST_F(FtIncomingTest, AcceptWithoutAnAnswerRefusesTheOffer) {
  FTSession* s = Offered(Offer(kSelector));
  ASSERT_NE(s, nullptr);
  // Taken now because the session is released in the course of the test, while its handle is still
  // needed to pick out its notice.
  const int id = s->GetSessionHandle();
  std::string savedTrans;
  SslContext* savedContext = nullptr;
  OnScheduler([&] {
    ImsUserProfile* p = Root()->GetUserAgentManager()->GetUserProfile(sHandle);
    // The profile is shared with later tests. It is put back right after the accept, before the
    // first assertion that could leave the test early.
    savedTrans = p->mMsrpTransType;
    savedContext = p->mSslContext;
    p->mMsrpTransType = "MSRPoTLS";
    p->mSslContext = nullptr;
  });
  ForgetSent();
  host.Clear();
  const unsigned int trans = Accept(s, 1, 500);
  OnScheduler([&] {
    ImsUserProfile* p = Root()->GetUserAgentManager()->GetUserProfile(sHandle);
    p->mMsrpTransType = savedTrans;
    p->mSslContext = savedContext;
  });
  auto answer = host.WaitResponse(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("errorType"), ImError::NOT_CARRIED_OUT);
  const std::vector<std::string> sent = SentStartLines();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("SIP/2.0 500", 0), 0u) << sent[0];
  size_t closed = 0;
  // Adds 1 for each notice that carries this session's handle, so notices of other sessions do not
  // count.
  for (auto& r : NotificationsOf(SessionClosedNotify::FT_NOTIFY_ID)) closed += r.Int("session") == id;
  EXPECT_EQ(closed, 1u);
  EXPECT_TRUE(zeltest::WaitUntil([&] { return !Alive(s); }, std::chrono::milliseconds(5000)));
}

// Our 200 requires the timer only of a peer that named it; to any other this end refreshes.
TEST_F(FtIncomingTest, AcceptedOkRequiresTheTimerOnlyOfAPeerThatNamedIt) {
  // The header strings are spliced into the INVITE, so each line in them ends in a line feed. The
  // rows show that an interval counts only if the peer names the timer in Supported or Require, in
  // whatever letter case; otherwise the profile's 1800 s apply with our side refreshing.
  struct Case {
    const char* name;
    const char* headers;
    const char* require;         // of our 200, "" for none
    const char* sessionExpires;  // of our 200, "" for none
    // Whoever refreshes decides the delay. Our side refreshes at half the interval: 600 s gives
    // 300000 ms and 1800 s gives 900000. When the peer refreshes, our side waits until 32 s before
    // the end: 600 - 32 = 568 s, or 568000 ms.
    int refreshAlarm;            // ms, -1 for no refresh timer
  } cases[] = {
      {"no timer named", "", "", "1800;refresher=uas", 900000},
      {"an interval without the timer", "Session-Expires: 600;refresher=uac\n", "",
       "1800;refresher=uas", 900000},
      {"timer supported, peer refreshes", "Supported: timer\nSession-Expires: 600;refresher=uac\n",
       "timer", "600;refresher=uac", 568000},
      {"timer supported, we refresh", "Supported: timer\nSession-Expires: 600;refresher=uas\n",
       "timer", "600;refresher=uas", 300000},
      {"timer supported, no refresher named", "Supported: timer\nSession-Expires: 600\n", "timer",
       "600;refresher=uas", 300000},
      {"timer among other options", "Supported: 100rel, Timer\nSession-Expires: 600;refresher=uac\n",
       "timer", "600;refresher=uac", 568000},
      {"timer required, not listed as supported",
       "Require: timer\nSession-Expires: 600;refresher=uac\n", "timer", "600;refresher=uac",
       568000},
      {"a larger Min-SE", "Supported: timer\nSession-Expires: 600;refresher=uac\nMin-SE: 300\n",
       "timer", "600;refresher=uac", 568000},
      {"timer supported without an interval", "Supported: timer\n", "", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, OurTag would find an answer of the previous row's session first and return the
    // wrong tag.
    ForgetSent();
    FTSession* s = Offered(Offer(kSelector, "", "", c.headers));
    ASSERT_NE(s, nullptr);
    // Read from the 180 while it is still in the window, which the next line moves on.
    const std::string tag = OurTag();
    ForgetSent();
    host.Clear();
    auto answer = host.WaitResponse(Accept(s, 1, 500));
    ASSERT_TRUE(answer);
    const auto sent = Sent();
    ASSERT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 200 OK"});
    EXPECT_EQ(chattest::LineValue(sent[0], "Require: "), c.require) << sent[0];
    EXPECT_EQ(chattest::LineValue(sent[0], "Session-Expires: "), c.sessionExpires) << sent[0];
    // The refresh timer comes before the 200's first retransmission (T1, 500 ms here).
    auto alarms = NotificationsOf(20001);
    ASSERT_FALSE(alarms.empty());
    // In the row without a refresh timer the first alarm must be the 500 ms of the retransmission,
    // which proves that none was armed before it.
    EXPECT_EQ(alarms[0].Int("second"), c.refreshAlarm < 0 ? 500 : c.refreshAlarm);
    // Acknowledges the 200 so that this session does not go on retransmitting into the window of
    // the next row.
    Deliver(s, InDialog("ACK", 1, tag));
  }
}

// A 200 that is never acknowledged still set up a dialog, so the session ends it with a BYE and
// tells the host of a timeout.
TEST_F(FtIncomingTest, UnacknowledgedOkEndsTheSessionAtTheGiveUp) {
  FTSession* s = Offered(Offer(kSelector));
  ASSERT_NE(s, nullptr);
  Accept(s, 1, 500);
  host.Clear();
  ForgetSent();
  for (int i = 0; i < 8; ++i) Advance(4000);  // 64 T1 after the first 200
  auto closed = NotificationsOf(SessionClosedNotify::FT_NOTIFY_ID);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].Int("errorType"), ImError::TIMEOUT);
  auto lines = SentStartLines();
  // The window also holds the 200s retransmitted on the way, so the BYEs are counted rather than
  // the whole list compared.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("BYE ", 0) == 0; }),
            1);
  // Nobody answers the BYE here, so the session waits in this state until TearDown deregisters it.
  EXPECT_EQ(StateOf(s), FTSession::CLOSING);
}

TEST_F(FtIncomingTest, RejectCancelAndDeregistrationBeforeTheAnswer) {
  // A value of its own, because 0 and -1 are themselves codes the table hands to the session.
  constexpr int kNoReject = -1000;
  struct Case {
    const char* name;
    int rejectCode;  // kNoReject: no reject
    bool cancel;
    bool deregister;
    const char* finalLine;
    // A reject by the host is settled by the answer to its own request; a separate closed notice
    // is expected only when the end came from elsewhere.
    int closedError;   // -1: no SessionClosedNotify
    // Has a default so that only the last row needs to name it.
    bool bye = false;  // the peer's, last
  } cases[] = {
      {"reject without code", 0, false, false, "SIP/2.0 603 Decline", -1},
      {"reject busy", 486, false, false, "SIP/2.0 486 Busy Here", -1},
      // Only a failure can end an INVITE the host rejects.
      {"reject with a provisional code", 180, false, false, "SIP/2.0 603 Decline", -1},
      {"reject with a success code", 200, false, false, "SIP/2.0 603 Decline", -1},
      {"reject with a negative code", -1, false, false, "SIP/2.0 603 Decline", -1},
      {"reject with a code past 699", 700, false, false, "SIP/2.0 603 Decline", -1},
      {"peer cancel", kNoReject, true, false, "SIP/2.0 487 Request Terminated", ImError::CLOSED_BY_PEER},
      {"deregistration", kNoReject, false, true, "SIP/2.0 503 Service Unavailable", ImError::DEREGISTERED},
      // A BYE ends the INVITE still unanswered, as a CANCEL does.
      {"peer bye", kNoReject, false, false, "SIP/2.0 487 Request Terminated", ImError::CLOSED_BY_PEER,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FTSession* s = Offered(Offer(kSelector));
    ASSERT_NE(s, nullptr);
    ForgetSent();
    host.Clear();
    if (c.rejectCode != kNoReject) {
      const unsigned int trans = ++mTrans;
      // The code is passed on as the host gave it; 486 reaches the peer unchanged, while 0, -1,
      // 180, 200 and 700 come out as 603.
      host.Send(trans, new FtCancelSessionData(552, s->GetSessionHandle(), c.rejectCode, -1, "", ""));
      auto answer = host.WaitResponse(trans);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->Int("result"), CloseSessionResponse::ACCEPTED);
    }
    if (c.cancel) Deliver(s, InDialog("CANCEL", 1, ""));
    if (c.deregister) Post(s, IMManager::EVENT_DEREGISTERED);
    if (c.bye) Deliver(s, InDialog("BYE", 2, ""));
    fttest::Drain();
    auto lines = SentStartLines();
    ASSERT_FALSE(lines.empty());
    // The final answer to the INVITE must be the last thing sent, whatever went before it.
    EXPECT_EQ(lines.back(), c.finalLine);
    // A CANCEL or BYE is a request of its own and gets its 200 first; the 487 that follows answers
    // the INVITE.
    if (c.cancel || c.bye) {
      EXPECT_EQ(lines.front(), "SIP/2.0 200 OK");
    }
    auto closed = NotificationsOf(SessionClosedNotify::FT_NOTIFY_ID);
    ASSERT_EQ(closed.size(), c.closedError < 0 ? 0u : 1u);
    if (!closed.empty()) {
      EXPECT_EQ(closed[0].Int("errorType"), c.closedError);
    }
    for (const std::string& l : lines) EXPECT_NE(l.rfind("CANCEL ", 0), 0u) << "a UAS never cancels";
    EXPECT_TRUE(zeltest::WaitUntil([&] { return !Alive(s); }));
  }
}

// An offer the host never answers ends when the proxies give it up, the profile's timer C,
// unless the host or the peer ended it first.
TEST_F(FtIncomingTest, OfferRingsNoLongerThanTimerC) {
  int timerC = 0;
  OnScheduler([&] {
    timerC = static_cast<int>(Root()->GetUserAgentManager()->GetUserProfile(sHandle)->mTimerC);
  });
  // Keeps the first advance below positive; with a shorter timer the clock would be moved
  // backwards.
  ASSERT_GT(timerC, 5000);
  enum Step { NONE, ACCEPT, CANCEL };
  struct Case {
    const char* name;
    Step before;
    bool refused;  // 408 and a timeout notice at timer C
  } cases[] = {
      {"never answered", NONE, true},
      {"accepted", ACCEPT, false},
      {"cancelled", CANCEL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FTSession* s = Offered(Offer(kSelector));
    ASSERT_NE(s, nullptr);
    if (c.before == ACCEPT) {
      // The accept is followed by the ACK, as otherwise the give-up on the 200 would end the
      // session well before timer C.
      Accept(s, 1, 500);
      Deliver(s, InDialog("ACK", 1, OurTag()));
    }
    if (c.before == CANCEL) Deliver(s, InDialog("CANCEL", 1, ""));
    host.Clear();
    ForgetSent();
    // The offset keeps growing from row to row. That does no harm, since each offer arms its timer
    // from the time reached by then.
    Advance(timerC - 5000);
    // The state is read only for the row that still rings: a cancelled session may be gone
    // already, and StateOf follows the pointer.
    if (c.refused) {
      EXPECT_EQ(StateOf(s), FTSession::UAS_STARTING) << "still rings just before";
      EXPECT_TRUE(SentStartLines().empty());
    }
    Advance(5000);
    const std::vector<std::string> sent = SentStartLines();
    // Looks for the 408 alone instead of comparing the full list, since an accepted session may
    // have other messages to send in so long a time.
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "SIP/2.0 408 Request Timeout") != sent.end(),
              c.refused);
    if (!c.refused) continue;
    auto closed = NotificationsOf(SessionClosedNotify::FT_NOTIFY_ID);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].Int("errorType"), ImError::TIMEOUT);
    EXPECT_TRUE(zeltest::WaitUntil([&] { return !Alive(s); }));
  }
}

// Once the 200 is out, the offer can no longer be rejected and the session has to be ended by a
// BYE. The side that answered must hold that BYE back until the ACK has come, so the host gets its
// answer at once and the peer hears nothing yet.
TEST_F(FtIncomingTest, HostCancelBeforeTheAckSendsOneByeOnceAcknowledged) {
  FTSession* s = Offered(Offer(kSelector));
  ASSERT_NE(s, nullptr);
  Accept(s, 1, 500);
  // Must come before ForgetSent, as OurTag reads only the current window.
  const std::string tag = OurTag();
  ForgetSent();
  const unsigned int trans = ++mTrans;
  // The 603 does not reach the peer as a status: the BYE sent later is expected to carry
  // cause=200.
  host.Send(trans, new FtCancelSessionData(552, s->GetSessionHandle(), 603, -1, "", ""));
  auto answer = host.WaitResponse(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("result"), CloseSessionResponse::ACCEPTED);
  EXPECT_TRUE(Sent().empty()) << "no BYE before the ACK";
  EXPECT_EQ(StateOf(s), FTSession::CLOSING);
  Deliver(s, InDialog("ACK", 1, tag));
  auto lines = SentStartLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("BYE ", 0), 0u);
  EXPECT_NE(Sent()[0].find("cause=200"), std::string::npos);
}

// The INVITE goes to the manager here, not to a session made by the test, so this covers the step
// that Offered skips: deciding whether a new session is called for.
TEST_F(FtIncomingTest, ManagerGivesEachOfferedFileASessionOfItsOwn) {
  struct Case {
    const char* name;
    std::string text;
    bool session;
  } cases[] = {
      {"file offer", Offer(kSelector), true},
      // A chat invitation has no file selector: it is not a file transfer.
      {"chat invitation", Offer("a=file-transfer-id:x\n"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetSent();
    host.Clear();
    size_t before = 0;
    // The session of the first row is still alive during the second, so the counts are compared
    // with each other and not with fixed numbers.
    OnScheduler([&] { before = Manager()->GetFTSessionCount(); });
    auto* msg = resip::SipMessage::make(resip::Data(c.text.data(), c.text.size()), true);
    ASSERT_NE(msg, nullptr);
    // As the router hands it over: from the profile's P-CSCF.
    resip::Tuple source("127.0.0.1", 5060, resip::UDP);
    // The tuple above only gives the variable a valid start; the real address and port are read
    // from the profile on the scheduler thread.
    OnScheduler([&] {
      ImsUserProfile* p = Root()->GetUserAgentManager()->GetUserProfile(sHandle);
      source = resip::Tuple(p->mPcscfAddrList.front().c_str(), static_cast<int>(p->mSServerPort),
                            resip::UDP);
    });
    // Set before the message is handed over, because from then on the manager's event owns it.
    msg->setSource(source);
    OnScheduler([&] {
      SendEventMessage(CreateEventMessageUptr(
          Manager(), 100,
          std::make_unique<UniquePtrData<resip::SipMessage>>(std::unique_ptr<resip::SipMessage>(msg))));
    });
    fttest::Drain();
    size_t after = 0;
    OnScheduler([&] { after = Manager()->GetFTSessionCount(); });
    if (c.session) {
      EXPECT_EQ(after, before + 1);
      auto incoming = NotificationsOf(NotifyFtIncomingSession::NOTIFY_ID);
      ASSERT_EQ(incoming.size(), 1u);
      FTSession* s = nullptr;
      // The test holds no pointer to a session the manager made, so it is looked up by the handle
      // reported to the host.
      OnScheduler([&] { s = Manager()->FindFTSession(incoming[0].Int("session")); });
      ASSERT_NE(s, nullptr);
      // Entered by hand, as NewSession would have done, so that TearDown can close it.
      mSessions.push_back(s);
      mHandles[s] = s->GetSessionHandle();
      EXPECT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 180 Ringing"});
    } else {
      EXPECT_EQ(after, before);
      EXPECT_TRUE(NotificationsOf(NotifyFtIncomingSession::NOTIFY_ID).empty());
    }
  }
}

// The offer is the one other tests accept; only the profile's flag differs. Unlike an offer
// without a file selector, this one has already rung and been reported when it is refused, so the
// host must also be told of its end, with the 488 as error code.
TEST_F(FtIncomingTest, OfferWithoutCemaOnACemaProfileIsRefusedAndTheHostTold) {
  // Clears the flag when the test function is left, also through a failed assertion, so the shared
  // configuration is restored before TearDown runs.
  struct Restore {
    ImsUserProfile* p;
    ~Restore() {
      OnScheduler([this] { p->mGlobalConfig->mRcsConfig.mRcsFlag1 = false; });
    }
  } restore{nullptr};
  OnScheduler([&] {
    restore.p = Root()->GetUserAgentManager()->GetUserProfile(sHandle);
    restore.p->mGlobalConfig->mRcsConfig.mRcsFlag1 = true;
  });
  FTSession* s = Offered(Offer(kSelector));
  ASSERT_NE(s, nullptr);
  // The host heard of the offer, then of its end; the peer got the ringing and the refusal.
  EXPECT_EQ(NotificationsOf(NotifyFtIncomingSession::NOTIFY_ID).size(), 1u);
  auto closed = NotificationsOf(SessionClosedNotify::FT_NOTIFY_ID);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].Int("errorType"), ImError::SIP_ERROR);
  EXPECT_EQ(closed[0].Int("errorCode"), 488);
  // The order matters: the ringing went out before the refusal, and both answer the same INVITE.
  EXPECT_EQ(SentStartLines(),
            (std::vector<std::string>{"SIP/2.0 180 Ringing", "SIP/2.0 488 Not Acceptable Here"}));
  EXPECT_TRUE(zeltest::WaitUntil([&] { return !Alive(s); }));
}
