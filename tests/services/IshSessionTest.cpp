// Image share sessions driven through their states: the outgoing set-up and its answers,
// the INVITE timer, the offered picture with its accept, reject and CANCEL, the MSRP events
// of a running transfer, the peer's BYE, the host's stop in each state, and the late answers
// that reach a closing session. Every host request gets exactly one answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ShareFixture.h"
#include "msrp/MsrpIncomingResponse.h"
#include "msrp/MsrpIncomingSendRequest.h"
#include "msrp/MsrpSendRequestProgress.h"
#include "msrp/MsrpSession.h"
#include "runtime/RequestId.h"
#include "tests/msgcreator/SipLint.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/SdpContents.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"
#include "ua/OutOfTransManager.h"

using sharetest::OnScheduler;
using sharetest::ResponseTo;
using sharetest::ShareFixture;
using sharetest::StartLine;
using sharetest::WithBody;

namespace {

// The outgoing tests expect this URI in the INVITE's start line. Invite() and InDialog() write the
// same address in From, and the offer test expects it as "remote" in the host's notice.
const char* const kRemote = "sip:peer@ims.example.net";

// The selector text goes in last, after the direction line, so its attributes belong to the
// message media. It must bring its own line ends, and an empty one leaves an offer without file
// attributes. The defaults describe a peer that wants to send and will connect. Answers to our own
// INVITE pass "recvonly" and "passive" instead.
std::string OfferSdp(const std::string& selector, const std::string& direction = "sendonly",
                     const std::string& setup = "active", int port = 9000) {
  const std::string p = std::to_string(port);
  return "v=0\n"
         "o=- 1 1 IN IP4 127.0.0.1\n"
         "s=-\n"
         "c=IN IP4 127.0.0.1\n"
         "t=0 0\n"
         "m=message " + p + " TCP/MSRP *\n"
         "a=accept-types:*\n"
         "a=path:msrp://127.0.0.1:" + p + "/off1;tcp\n"
         "a=setup:" + setup + "\n"
         "a=" + direction + "\n" + selector;
}

// Name, type, size and transfer id here are the values the tests look for in the host's notice, in
// the 200 OK and in the receive bound. Change them together.
const char* const kSelector =
    "a=file-selector:name:\"cat.jpg\" type:image/jpeg size:5000\n"
    "a=file-transfer-id:xfer12345\n";

// To has no tag because no dialog exists yet. The Call-ID is also the tail of the Via branch, so a
// test that passes a fresh callId gets a new transaction as well as a new call.
std::string Invite(const std::string& sdp, const std::string& callId = "ish-in-1") {
  return WithBody("INVITE sip:sharer@127.0.0.1 SIP/2.0\n"
                  "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-" + callId + "\n"
                  "Max-Forwards: 70\n"
                  "From: <sip:peer@ims.example.net>;tag=pt1\n"
                  "To: <sip:sharer@ims.example.net>\n"
                  "Call-ID: " + callId + "\n"
                  "CSeq: 1 INVITE\n"
                  "Contact: <sip:peer@127.0.0.1:5099>\n"
                  "Content-Type: application/sdp\n",
                  sdp);
}

// What ties these requests to Invite() is the Call-ID and the From tag. The caller picks the CSeq
// number: a CANCEL repeats the INVITE's 1, while a BYE is a new request and takes 2. Pass the same
// callId that the INVITE was given.
std::string InDialog(const std::string& method, int cseq, const std::string& callId = "ish-in-1") {
  return sharetest::Crlf(method + " sip:sharer@127.0.0.1 SIP/2.0\n"
                         "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-" + method + callId +
                         "\n"
                         "Max-Forwards: 70\n"
                         "From: <sip:peer@ims.example.net>;tag=pt1\n"
                         "To: <sip:sharer@ims.example.net>\n"
                         "Call-ID: " + callId + "\n"
                         "CSeq: " + std::to_string(cseq) + " " + method + "\n"
                         "Content-Length: 0\n\n");
}

// A loopback MSRP peer that takes the connection and never speaks.
class SilentPeer {
 public:
  // Binding with port 0 lets the kernel pick a free port, and getsockname() then reads it back.
  // Nobody calls accept(): the kernel completes connections into the listen backlog, so a connect
  // to this port succeeds and then hears nothing.
  SilentPeer() {
    mFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (::bind(mFd, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(mFd, 8) == 0 &&
        ::getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      // Reached only when bind, listen and getsockname all succeeded. Otherwise port() stays 0.
      mPort = ntohs(a.sin_port);
    }
  }
  ~SilentPeer() { ::close(mFd); }
  int port() const { return mPort; }

 private:
  int mFd = -1;
  int mPort = 0;
};

// Returns 0 when the text has no message media line. "m=message " is 10 characters long, so atoi
// starts on the first digit and stops at the next blank: "m=message 9000 TCP/MSRP *" gives 9000.
int MediaPort(const std::string& text) {
  const size_t at = text.find("m=message ");
  return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 10);
}

// An active MSRP end on loopback that connects, says what it is given, and closes.
bool ConnectSayAndClose(int port, const std::string& said) {
  // The result is true only when the connection came up and the kernel took the whole text. An
  // empty text means connect and close with no byte sent.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  if (ok && !said.empty()) {
    // MSG_NOSIGNAL turns a connection already closed by the other end into a failed send. Without
    // it SIGPIPE would kill the whole test process.
    ok = ::send(fd, said.data(), said.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(said.size());
  }
  ::close(fd);
  return ok;
}

class IshSessionTest : public ShareFixture {
 protected:
  // googletest builds a new fixture for each test, so this listens before the test body starts and
  // until it ends. The cases of one looping test share its port.
  SilentPeer mPeer;
  // A share this side started: the INVITE is out, the host has its answer.
  IshSession* Started(unsigned int* trans = nullptr) {
    // The start request is posted to the session itself, while Stop() and Accept() go to Ish() and
    // name the session by its id. The transaction number handed back through trans is what
    // Answer() and AnswersOf() are asked with.
    IshSession* s = NewIsh();
    if (!s) return nullptr;
    unsigned int t = 0;
    Request(s, CshManager::EVENT_START_SESSION,
            new StartIshSession(RequestId::REQUEST_ISH_START_SESSION, sHandle, kRemote,
                                "/sdcard/pics/holiday.jpg", 5000, "image/jpeg"),
            &t);
    if (trans) *trans = t;
    return s;
  }
  // A share the peer offered, waiting for the host.
  IshSession* Offered(const std::string& sdp = OfferSdp(kSelector)) {
    IshSession* s = NewIsh();
    // The INVITE is handed straight to the session, without the router. On return the share need
    // not be ringing: an offer that is refused gives a session on its way out.
    if (s) Deliver(s, Invite(sdp));
    return s;
  }
  // Gives the latest INVITE recorded, so the tests keep its text before they call ForgetSent() and
  // build the answer from that copy.
  std::string SentInvite() { return LastSent("INVITE "); }
  // Only posts the request and returns its transaction number. The outcome is read with Answer().
  unsigned int Stop(IshSession* s) {
    unsigned int t = 0;
    Request(Ish(), CshManager::EVENT_STOP_SESSION,
            new CshSessionRequest(RequestId::REQUEST_ISH_STOP_SESSION, IdOf(s)), &t);
    return t;
  }
  // The default path lies in this process's own temporary directory, so test processes running
  // side by side do not write to the same file.
  unsigned int Accept(IshSession* s, const std::string& path = zeltest::ProcessTempDir() + "/ish-in.jpg") {
    unsigned int t = 0;
    Request(Ish(), CshManager::EVENT_ACCEPT_SESSION,
            new AcceptIshSession(RequestId::REQUEST_ISH_ACCEPT_SESSION, IdOf(s), path),
            &t);
    return t;
  }
  // The outgoing share past its 200 OK: dialog up, MSRP not yet connected.
  IshSession* Answered() {
    IshSession* s = Started();
    if (!s) return nullptr;
    const std::string answer = OfferSdp(
        "a=file-selector:name:\"holiday.jpg\" type:image/jpeg size:5000\n"
        "a=file-transfer-id:" + s->GetTransferId() + "\n",
        "recvonly", "passive", mPeer.port());
    Deliver(s, ResponseTo(SentInvite(), 200, answer));
    return s;
  }
  // Gives the code of this share's end notice, or -1 when it has none. It also fails the test if
  // more than one end notice is on record for any share, so looping tests call host.Clear() at the
  // start of each round.
  int Terminated(IshSession* s) {
    auto codes = Codes(IshSession::NOTIFY_TERMINATED);
    EXPECT_LE(codes.size(), 1u) << "one end notice per share";
    for (auto& c : codes)
      if (c.first == IdOf(s)) return c.second;
    return -1;
  }
};

}  // namespace

TEST_F(IshSessionTest, StartSendsTheOfferAndAnswersTheHost) {
  unsigned int trans = 0;
  IshSession* s = Started(&trans);
  ASSERT_NE(s, nullptr);
  auto answer = Answer(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("session"), IdOf(s));
  EXPECT_EQ(answer->Int("code"), 0);
  EXPECT_EQ(StateOf(s), IshSession::UAC_STARTING);
  const std::string invite = SentInvite();
  ASSERT_FALSE(invite.empty());
  // The request URI must be the remote address the host gave, unchanged.
  EXPECT_EQ(StartLine(invite), std::string("INVITE ") + kRemote + " SIP/2.0");
  EXPECT_NE(invite.find("a=file-selector:name:\"holiday.jpg\" type:image/jpeg size:5000"),
            std::string::npos)
      << invite;
  EXPECT_NE(invite.find("a=file-transfer-id:" + s->GetTransferId()), std::string::npos);
  // The id is generated, so only its length, 5 to 10 characters, can be checked here. For an
  // offered share it is taken from the peer's SDP instead.
  EXPECT_GE(s->GetTransferId().size(), 5u);
  EXPECT_LE(s->GetTransferId().size(), 10u);
  // The starting side only sends the file, and the answers built in these tests mirror that with
  // "recvonly".
  EXPECT_NE(invite.find("a=sendonly"), std::string::npos);
  EXPECT_NE(std::string(s->GetName()).find("ISH-SESSION(" + std::to_string(IdOf(s))),
            std::string::npos);
  siplint::ExpectTsharkClean({invite});
}

// The name is what follows the last slash. A path ending in a slash gives an empty name, and a
// path without any slash gives the fixed "noname.jpg" rather than the path itself. "/x.jpg" shows
// that a slash at position 0 still counts as one.
TEST_F(IshSessionTest, FileNameIsTheLastPathStep) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{"/sdcard/DCIM/a/b.png", "b.png"}, {"plain.jpg", "noname.jpg"},
               {"/sdcard/dir/", ""}, {"/x.jpg", "x.jpg"}};
  for (const Case& c : cases) {
    EXPECT_EQ(IshSession::GetNameFromFilePath(c.path), c.name) << c.path;
  }
}

TEST_F(IshSessionTest, AnswersToTheInvite) {
  struct Case {
    int code;
    int state;
    int terminated;  // -1: no notice
    bool dialog;
    // Looked at only for rows that stay in UAC_STARTING. In the other rows its value has no
    // effect.
    bool timerRestarted;
  } cases[] = {
      {180, IshSession::UAC_STARTING, -1, false, true},
      {183, IshSession::UAC_STARTING, -1, false, false},
      {200, IshSession::STARTED, -1, true, false},
      // Any 2xx sets the share up, and a redirect ends it at once, not at the ringing timer.
      {202, IshSession::STARTED, -1, true, false},
      {302, IshSession::CLOSING, CSH_REJECTED, false, false},
      {403, IshSession::CLOSING, CSH_FORBIDDEN, false, false},
      {486, IshSession::CLOSING, CSH_REJECTED, false, false},
      {500, IshSession::CLOSING, CSH_REJECTED, false, false},
      {603, IshSession::CLOSING, CSH_REJECTED, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Terminated() counts the end notices on record, so those of the previous row must go first.
    host.Clear();
    IshSession* s = Started();
    ASSERT_NE(s, nullptr);
    const std::string invite = SentInvite();
    ForgetSent();
    std::string sdp;
    // Only a 2xx carries an SDP answer. It repeats the transfer id of this very share and names
    // the silent peer's port, so the MSRP connect finds a listener but the share gets no further
    // than STARTED.
    if (c.code / 100 == 2) {
      sdp = OfferSdp("a=file-selector:name:\"holiday.jpg\" type:image/jpeg size:5000\n"
                     "a=file-transfer-id:" + s->GetTransferId() + "\n",
                     "recvonly", "passive", mPeer.port());
    }
    // A restarted timer shows as a changed id: 180 must change it, 183 must leave it alone.
    const int timerBefore = s->GetTimerId();
    Deliver(s, ResponseTo(invite, c.code, sdp));
    EXPECT_EQ(StateOf(s), c.state);
    EXPECT_EQ(Terminated(s), c.terminated);
    ImDialog* dialog = nullptr;
    // The session belongs to the scheduler, so its inner state is read there and not from the
    // test's own thread.
    OnScheduler([&] { dialog = IshSessionProbe::Dialog(s); });
    EXPECT_EQ(dialog != nullptr, c.dialog);
    if (c.state == IshSession::UAC_STARTING) {
      EXPECT_EQ(s->GetTimerId() != timerBefore, c.timerRestarted);
    }
    // The ACK of a 2xx is the session's; that of a failure the transaction layer sends.
    std::vector<std::string> lines = SentStartLines();
    // rfind(prefix, 0) == 0 asks whether the line starts with the prefix. The ACK has to be the
    // first thing sent after the answer.
    const bool acked = !lines.empty() && lines.front().rfind("ACK ", 0) == 0;
    EXPECT_EQ(acked, c.code / 100 == 2) << (lines.empty() ? "" : lines.front());
    // These events wind the share down before the next row starts. One that is still ringing needs
    // two: the first ends the ringing, the second the closing.
    Post(s, IshSession::EVENT_TIMER);
    Post(s, IshSession::EVENT_TIMER);
  }
}

// The two steps bracket the INVITE timer: at 29000 ms the share still waits, at 30500 ms it has
// cancelled. A changed timer length must stay between them or this test must move with it.
TEST_F(IshSessionTest, InviteTimerCancelsThroughTheClock) {
  IshSession* s = Started();
  ASSERT_NE(s, nullptr);
  ForgetSent();
  Advance(29000);
  EXPECT_EQ(StateOf(s), IshSession::UAC_STARTING);
  Advance(1500);
  EXPECT_EQ(StateOf(s), IshSession::CLOSING);
  // The host hears of the end when the CANCEL goes out, without waiting for the peer's answer to
  // it.
  EXPECT_EQ(Terminated(s), CSH_TERMINATED);
  ASSERT_FALSE(SentStartLines().empty());
  EXPECT_EQ(SentStartLines().front().rfind("CANCEL ", 0), 0u);
  // No answer to the CANCEL or the INVITE: given up after the closing timer.
  Advance(20500);
  EXPECT_TRUE(WaitGoneIsh(IdOf(s)));
}

// A stop and the peer's answer can cross on the wire. A 200 that comes after the CANCEL has still
// set up a dialog, so it must be acknowledged and then ended with BYE. A 487 is the expected end
// of a cancelled INVITE and leaves the session nothing to send.
TEST_F(IshSessionTest, LateAnswersWhileClosing) {
  struct Case {
    int code;
    std::vector<std::string> sent;  // start-line prefixes, in order
    bool closed;
  } cases[] = {
      {200, {"ACK ", "BYE "}, false},
      {487, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    IshSession* s = Started();
    ASSERT_NE(s, nullptr);
    const std::string invite = SentInvite();
    // Kept because the session may be gone by the time WaitGoneIsh() asks, and then s can no
    // longer be read.
    const int id = IdOf(s);
    unsigned int stop = Stop(s);
    // Waiting for the host's answer makes sure the stop has been handled, so that its CANCEL is
    // among the messages ForgetSent() drops.
    ASSERT_TRUE(Answer(stop));
    ASSERT_EQ(StateOf(s), IshSession::CLOSING);
    ForgetSent();
    std::string sdp;
    if (c.code / 100 == 2) {
      // The transfer id "x" is not the share's own. A closing share acknowledges and ends the
      // dialog all the same.
      sdp = OfferSdp("a=file-selector:name:\"holiday.jpg\" type:image/jpeg size:5000\n"
                     "a=file-transfer-id:x\n", "recvonly", "passive");
    }
    Deliver(s, ResponseTo(invite, c.code, sdp));
    std::vector<std::string> lines = SentStartLines();
    // The exact count also rules out a second CANCEL or a repeated BYE.
    ASSERT_EQ(lines.size(), c.sent.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.sent[i], 0), 0u) << lines[i];
    if (c.closed) {
      EXPECT_TRUE(WaitGoneIsh(id));
    } else {
      // After its BYE the share has to stay, since the answer to that BYE is still to come.
      EXPECT_TRUE(AliveIsh(id));
      // The BYE's answer ends it.
      Deliver(s, ResponseTo(LastSent("BYE "), 200));
      EXPECT_TRUE(WaitGoneIsh(id));
    }
  }
}

TEST_F(IshSessionTest, OfferedPictureReachesTheHost) {
  IshSession* s = Offered();
  ASSERT_NE(s, nullptr);
  auto offers = NotificationsOf(IshSession::NOTIFY_INCOMING);
  // One offer, one notice. A second would make the host ring twice for the same picture.
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].Int("session"), IdOf(s));
  EXPECT_EQ(offers[0].Text("remote"), "sip:peer@ims.example.net");
  EXPECT_EQ(offers[0].Text("fileName"), "cat.jpg");
  EXPECT_EQ(offers[0].Int("size"), 5000);
  EXPECT_EQ(offers[0].Text("type"), "image/jpeg");
  // Comparing the whole list shows that 180 is the only message so far: a 200 must wait for the
  // host's accept.
  EXPECT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 180 Ringing"});
  EXPECT_EQ(StateOf(s), IshSession::UAS_STARTING);
  EXPECT_TRUE(s->IsReceiver());
  // Taken over from the offer, where an outgoing share makes its own. The answer has to repeat it.
  EXPECT_EQ(s->GetTransferId(), "xfer12345");
}

TEST_F(IshSessionTest, OfferWithoutFileAttributesIsRefused) {
  IshSession* s = Offered(OfferSdp(""));
  ASSERT_NE(s, nullptr);
  // Read before the checks, because a refused session removes itself without a timer event from
  // the test.
  const int id = IdOf(s);
  // With no file described there is nothing to show the host, so the refusal stays between the
  // share and the peer.
  EXPECT_TRUE(NotificationsOf(IshSession::NOTIFY_INCOMING).empty());
  ASSERT_EQ(SentStartLines().size(), 1u);
  EXPECT_EQ(SentStartLines()[0].rfind("SIP/2.0 488", 0), 0u) << SentStartLines()[0];
  EXPECT_TRUE(WaitGoneIsh(id)) << "the session stayed in the table";
}

TEST_F(IshSessionTest, AcceptAnswersWithTheFileSelector) {
  IshSession* s = Offered();
  ASSERT_NE(s, nullptr);
  ForgetSent();
  // An explicit path, so that it can be compared below with the one the session stores in its file
  // selector.
  const std::string catPath = zeltest::ProcessTempDir() + "/ish-in-cat.jpg";
  const unsigned int trans = Accept(s, catPath);
  auto answer = Answer(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("code"), 0);
  EXPECT_EQ(AnswersOf(trans), 1u);
  const std::string ok = LastSent("SIP/2.0 200");
  ASSERT_FALSE(ok.empty());
  // The answer repeats the selector and transfer id of the offer, which tells the peer which file
  // was accepted.
  EXPECT_NE(ok.find("a=file-selector:name:\"cat.jpg\" type:image/jpeg size:5000"), std::string::npos)
      << ok;
  EXPECT_NE(ok.find("a=file-transfer-id:xfer12345"), std::string::npos);
  // The offer said "active", so the peer connects and this side must listen.
  EXPECT_NE(ok.find("a=setup:passive"), std::string::npos);
  EXPECT_EQ(s->GetFileSelector().mFilePath, catPath);
  siplint::ExpectTsharkClean({ok});
  EXPECT_EQ(StateOf(s), IshSession::STARTED);
  // The peer may send no more than it offered.
  int64_t bound = -1;
  // bound stays -1 if there is no MSRP session, so the check below fails both for a missing
  // session and for a missing limit. The expected 5000 is the size in kSelector.
  OnScheduler([&] {
    if (msrp::MsrpSession* m = IshSessionProbe::Msrp(s)) bound = m->GetReceiveBound();
  });
  EXPECT_EQ(bound, 5000);
}

// A BYE ends the INVITE still unanswered, as a CANCEL does.
TEST_F(IshSessionTest, PeerCancelsTheOffer) {
  for (const char* method : {"CANCEL", "BYE"}) {
    SCOPED_TRACE(method);
    host.Clear();
    IshSession* s = Offered();
    ASSERT_NE(s, nullptr);
    const int id = IdOf(s);
    ForgetSent();
    // The CANCEL repeats CSeq number 1 of the INVITE it cancels. The BYE is the next request and
    // takes 2.
    Deliver(s, InDialog(method, std::string(method) == "BYE" ? 2 : 1));
    std::vector<std::string> lines = SentStartLines();
    // Two transactions are open, so two answers go out, in this order: 200 for the CANCEL or BYE
    // itself, then 487 for the INVITE it ended.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("SIP/2.0 200", 0), 0u);
    EXPECT_EQ(lines[1].rfind("SIP/2.0 487", 0), 0u);
    EXPECT_EQ(Terminated(s), CSH_TERMINATED);
    EXPECT_EQ(StateOf(s), IshSession::CLOSING);
    // A host accept that comes too late is refused, once.
    const unsigned int trans = Accept(s);
    auto answer = Answer(trans);
    ASSERT_TRUE(answer);
    // The late accept gets the code of the ended share rather than success, so the host does not
    // wait for a file that cannot come.
    EXPECT_EQ(answer->Int("code"), CSH_TERMINATED);
    // Refusing the accept does not remove the share, which is still in its closing state.
    EXPECT_TRUE(AliveIsh(id));
  }
}

// An offer the host never answers ends when the proxies give it up, the profile's timer C,
// unless the host ended it first.
TEST_F(IshSessionTest, OfferRingsNoLongerThanTimerC) {
  int timerC = 0;
  OnScheduler([&] { timerC = static_cast<int>(Profile()->mTimerC); });
  // The test advances by timerC - 5000 first, which needs a longer timer to be a step forward.
  ASSERT_GT(timerC, 5000);
  struct Case {
    const char* name;
    bool accepted;
    bool refused;  // 408 and the end notice at timer C
  } cases[] = {
      {"never answered", false, true},
      {"accepted", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    IshSession* s = Offered();
    ASSERT_NE(s, nullptr);
    if (c.accepted) {
      ASSERT_TRUE(Answer(Accept(s)));
    }
    // Drops what the set-up and the accept left behind, so only what happens while the clock runs
    // is judged.
    host.Clear();
    ForgetSent();
    // The two steps add up to exactly timerC: the first stops 5 seconds short of it, the second
    // reaches it.
    Advance(timerC - 5000);
    if (c.refused) {
      EXPECT_EQ(StateOf(s), IshSession::UAS_STARTING) << "still rings just before";
      EXPECT_TRUE(SentStartLines().empty());
    }
    Advance(5000);
    const std::vector<std::string> sent = SentStartLines();
    // Searches the list rather than comparing it whole, since an accepted share may send something
    // else in this time. For that row the absence of the 408 is the only thing checked.
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "SIP/2.0 408 Request Timeout") != sent.end(),
              c.refused);
    if (!c.refused) continue;
    EXPECT_EQ(Terminated(s), CSH_TERMINATED);
    EXPECT_EQ(StateOf(s), IshSession::CLOSING);
  }
}

// Our stack's 100 goes out before the share manager has read its INVITE, so the peer's CANCEL
// may reach the router while the manager still holds the INVITE: it must follow the INVITE to
// its share rather than be answered 481 and leave the offer ringing.
TEST_F(IshSessionTest, CancelComingBeforeTheShareReadItsInviteEndsTheShare) {
  std::string iari;
  OnScheduler([&] {
    // The map is filled before it is read, and the ASSERT below stops the test if the entry is
    // empty.
    ImsUserProfile::InitFeatureMap();
    iari = ImsUserProfile::mFeatureTagMap[17];
  });
  ASSERT_FALSE(iari.empty());
  struct Case {
    const char* name;
    bool offer;
    std::vector<std::string> sent;
  } cases[] = {
      {"offered share", true,
       {"SIP/2.0 180 Ringing", "SIP/2.0 200 OK", "SIP/2.0 487 Request Terminated"}},
      {"no offer", false, {"SIP/2.0 481 Call/Transaction Does Not Exist"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    ForgetSent();
    // Each case gets its own Call-ID, "ish-early-cancel-1" and then "-2". The lone CANCEL of the
    // second case therefore cannot match the INVITE of the first.
    const std::string callId = "ish-early-cancel-" + std::to_string(++n);
    std::string invite = Invite(OfferSdp(kSelector), callId);
    // This INVITE goes through the router and not straight to a session, so it carries the feature
    // tag in Accept-Contact. Invite() has already returned finished wire text, hence the header's
    // own CRLF.
    invite.insert(invite.find("CSeq: "), "Accept-Contact: *;+g.3gpp.iari-ref=\"" + iari + "\"\r\n");
    const std::string cancel = InDialog("CANCEL", 1, callId);
    resip::Tuple source;
    OnScheduler([&] {
      ImsUserProfile* p = Profile();
      // Both messages get the profile's first P-CSCF address as their source, as if they had come
      // in through the proxy.
      source = resip::Tuple(p->mPcscfAddrList.front().c_str(), static_cast<int>(p->mSServerPort),
                            resip::UDP);
    });
    auto parse = [&](const std::string& wire) {
      std::unique_ptr<resip::SipMessage> msg = sharetest::ParseSip(wire);
      if (msg) msg->setSource(source);
      // Gives up ownership, since the messages are posted to the router as raw pointers. A text
      // that failed to parse gives null, which the ASSERT below catches before anything is posted.
      return msg.release();
    };
    resip::SipMessage* inviteMsg = c.offer ? parse(invite) : nullptr;
    resip::SipMessage* cancelMsg = parse(cancel);
    ASSERT_TRUE(cancelMsg && (!c.offer || inviteMsg));
    // Both reach the router before anything else runs, as when the scheduler lags.
    OnScheduler([&] {
      OutOfTransManager* router = Root()->GetOutOfTransManager();
      if (inviteMsg) router->post(inviteMsg);
      router->post(cancelMsg);
    });
    EXPECT_TRUE(zeltest::WaitUntil([&] { return SentStartLines().size() >= c.sent.size(); },
                                   std::chrono::milliseconds(5000)));
    // The wait above ends as soon as enough messages are out. Draining lets a surplus one appear
    // too, so the comparison below also fails on an extra answer.
    sharetest::Drain();
    EXPECT_EQ(SentStartLines(), c.sent);
    if (c.offer) {
      auto codes = Codes(IshSession::NOTIFY_TERMINATED);
      ASSERT_EQ(codes.size(), 1u);
      EXPECT_EQ(codes[0].second, CSH_TERMINATED);
    }
    // The closing share waits its closing timer for nothing more.
    Advance(IshSession::CANCEL_TIMER_MS + 1000);
    EXPECT_TRUE(zeltest::WaitUntil(
        [&] {
          // Starts at 1 so that only a count read on the scheduler can end the wait.
          size_t left = 1;
          OnScheduler([&] { left = Ish()->GetSessionCount(); });
          return left == 0;
        },
        std::chrono::milliseconds(5000)))
        << "the offer was left ringing";
  }
}

TEST_F(IshSessionTest, HostStopInEachState) {
  struct Case {
    const char* name;
    int state;
    const char* sent;  // start-line prefix of what goes out
    // -1 means no end notice. An offered or started share that the host stops tells it only
    // through the answer to the request, while a calling or established one sends the notice as
    // well.
    int terminated;
    // Stopping a share that is already closing is answered CSH_TERMINATED and sends nothing to the
    // peer.
    int answer;
  } cases[] = {
      {"calling", IshSession::UAC_STARTING, "CANCEL ", CSH_TERMINATED, CSH_SUCCESS},
      {"offered", IshSession::UAS_STARTING, "SIP/2.0 603", -1, CSH_SUCCESS},
      {"started", IshSession::STARTED, "BYE ", -1, CSH_SUCCESS},
      {"established", IshSession::ESTABLISHED, "BYE ", CSH_TERMINATED, CSH_SUCCESS},
      {"closing", IshSession::CLOSING, nullptr, -1, CSH_TERMINATED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    IshSession* s = nullptr;
    if (c.state == IshSession::UAC_STARTING || c.state == IshSession::CLOSING) s = Started();
    // A dialog without MSRP connection: the offered share put in the state.
    if (c.state == IshSession::UAS_STARTING || c.state == IshSession::STARTED ||
        c.state == IshSession::ESTABLISHED)
      s = Offered();
    ASSERT_NE(s, nullptr);
    // The state is forced, not reached, so what the set-up really sent does not belong to it.
    // ForgetSent() comes after this for that reason.
    OnScheduler([&] { IshSessionProbe::SetState(s, c.state); });
    ForgetSent();
    const unsigned int trans = Stop(s);
    auto answer = Answer(trans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("code"), c.answer);
    // Counted apart from Answer(), which would not show a second answer to the same request.
    EXPECT_EQ(AnswersOf(trans), 1u);
    std::vector<std::string> lines = SentStartLines();
    if (c.sent) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front().rfind(c.sent, 0), 0u) << lines.front();
    } else {
      EXPECT_TRUE(lines.empty());
    }
    EXPECT_EQ(Terminated(s), c.terminated);
    EXPECT_EQ(StateOf(s), IshSession::CLOSING);
    Post(s, IshSession::EVENT_TIMER);
    EXPECT_TRUE(WaitGoneIsh(IdOf(s)));
  }
}

TEST_F(IshSessionTest, MsrpEventsOfARunningShare) {
  using namespace msrp;
  struct Case {
    const char* name;
    int state;
    bool receiver;
    int event;
    // A function rather than an object, so the payload is created only when its own row posts it.
    std::function<Object*()> payload;
    int arg;
    // The same socket failure has two codes: CSH_MSRP_FAILURE while the share is only STARTED,
    // CSH_TERMINATED once it is ESTABLISHED. A read timeout gives CSH_TRANSPORT_TIMEOUT in both.
    int terminated;
    bool bye;
    int progressTotal;  // -1: no progress notice
  } cases[] = {
      // Before the share runs, a failed connection ends it too, the peer's dialog with it.
      {"connect failed", IshSession::STARTED, false, EVENT_MSRP_CONNECTED, [] { return nullptr; }, 0,
       CSH_MSRP_FAILURE, true, -1},
      {"socket failure before the share ran", IshSession::STARTED, false,
       EVENT_MSRP_SOCKET_FAILURE, [] { return nullptr; }, 0, CSH_MSRP_FAILURE, true, -1},
      {"read timeout before the share ran", IshSession::STARTED, false,
       EVENT_MSRP_SOCKET_READ_TIMEOUT, [] { return nullptr; }, 0, CSH_TRANSPORT_TIMEOUT, true, -1},
      {"opening SEND refused", IshSession::STARTED, false, EVENT_MSRP_SEND_COMPLETE,
       [] { return new MsrpIncomingResponse("opening", 481); }, 0, CSH_MSRP_FAILURE, true, -1},
      {"progress", IshSession::ESTABLISHED, false, EVENT_MSRP_TRANSFER_PROGRESS,
       [] { return new MsrpSendRequestProgress("m1", 5000, 1200); }, 0, -1, false, 5000},
      // A peer's Byte-Range total past an int reaches the host held at INT_MAX, not wrapped.
      {"progress of a claimed 2^31", IshSession::ESTABLISHED, true, EVENT_MSRP_TRANSFER_PROGRESS,
       [] { return new MsrpSendRequestProgress("m1", int64_t{1} << 31, 1200); }, 0, -1, false,
       2147483647},
      {"progress of a claimed 2^32 + 100", IshSession::ESTABLISHED, true,
       EVENT_MSRP_TRANSFER_PROGRESS,
       [] { return new MsrpSendRequestProgress("m1", (int64_t{1} << 32) + 100, 1200); }, 0, -1,
       false, 2147483647},
      {"sent", IshSession::ESTABLISHED, false, EVENT_MSRP_SEND_COMPLETE,
       [] { return new MsrpIncomingResponse("m1", 200); }, 0, CSH_SUCCESS, true, 5000},
      {"refused", IshSession::ESTABLISHED, false, EVENT_MSRP_SEND_COMPLETE,
       [] { return new MsrpIncomingResponse("m1", 413); }, 0, CSH_MSRP_FAILURE, true, -1},
      {"socket failure", IshSession::ESTABLISHED, false, EVENT_MSRP_SOCKET_FAILURE,
       [] { return nullptr; }, 0, CSH_TERMINATED, true, -1},
      {"canceled", IshSession::ESTABLISHED, false, EVENT_MSRP_CANCELED, [] { return nullptr; }, 0,
       CSH_TERMINATED, true, -1},
      {"read timeout", IshSession::ESTABLISHED, false, EVENT_MSRP_SOCKET_READ_TIMEOUT,
       [] { return nullptr; }, 0, CSH_TRANSPORT_TIMEOUT, true, -1},
      {"response timeout", IshSession::ESTABLISHED, false, 211, [] { return nullptr; }, 0,
       CSH_TRANSPORT_TIMEOUT, true, -1},
      {"received", IshSession::ESTABLISHED, true, EVENT_MSRP_RECEIVE_COMPLETE,
       [] { return new MsrpIncomingSendRequest("m1", "", 5000, "image/jpeg"); }, 0, CSH_SUCCESS,
       false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    IshSession* s = Offered();
    ASSERT_NE(s, nullptr);
    OnScheduler([&] {
      IshSessionProbe::SetState(s, c.state);
      // An offered share is a receiver by nature. The sender rows need the flag turned round,
      // because the finished transfer is handled differently on each side.
      IshSessionProbe::SetReceiver(s, c.receiver);
      // Names the SEND without a body that opens the connection, so the 481 for "opening" is taken
      // as the refusal of that one. Responses for the file itself carry "m1".
      IshSessionProbe::SetBodilessId(s, "opening");
    });
    ForgetSent();
    Post(s, c.event, c.payload(), c.arg, true);
    EXPECT_EQ(Terminated(s), c.terminated);
    const std::vector<std::string> lines = SentStartLines();
    // The receiver that has the whole file sends no BYE, while the sender ends the dialog once its
    // file is answered with 200.
    EXPECT_EQ(!lines.empty() && lines.front().rfind("BYE ", 0) == 0, c.bye);
    // A completed send brings a last progress notice of its own: its total of 5000 is the offered
    // size, though no progress event was posted in that row.
    auto progress = NotificationsOf(IshSession::NOTIFY_PROGRESS);
    if (c.progressTotal < 0) {
      EXPECT_TRUE(progress.empty());
    } else {
      ASSERT_EQ(progress.size(), 1u);
      // Cut to 32 bits, 2^31 would turn negative and 2^32 + 100 would read as 100. Both must
      // arrive as 2147483647.
      EXPECT_EQ(progress[0].Int("total"), c.progressTotal);
    }
    Post(s, IshSession::EVENT_TIMER);
    Post(s, IshSession::EVENT_TIMER);
  }
}

// The passive side's connection is the share's only once its first message is on the share's
// paths. A peer that goes before that, silent or within its first message, ends the share: the
// host is told and the peer's dialog ends, rather than the share staying started.
TEST_F(IshSessionTest, PassivePeerGoneBeforeItIsBoundEndsTheShare) {
  struct Case {
    const char* name;
    // The second text breaks off inside the To-Path header, so the share has received bytes but no
    // path it could compare with its own.
    std::string said;
  } cases[] = {
      {"silent", ""},
      {"within its first message", "MSRP a786hjs2 SEND\r\nTo-Path: msrp://127.0.0.1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    // The share listens where its answer says: a port the library could bind.
    IshSession* s = Offered();
    ASSERT_NE(s, nullptr);
    const int id = IdOf(s);
    ForgetSent();
    ASSERT_TRUE(Answer(Accept(s)));
    // The port comes from the share's own 200 OK, which is where a real peer would learn it.
    const int listening = MediaPort(LastSent("SIP/2.0 200"));
    // The 200 OK may be out before the socket listens, and connecting too early would fail for a
    // reason this test is not about.
    ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::TcpPortListening(listening); },
                                   std::chrono::milliseconds(5000)))
        << "the share never listened on " << listening;
    ASSERT_EQ(StateOf(s), IshSession::STARTED);
    // Drops the 180 and 200 of the set-up, so that the first line found below is the BYE.
    ForgetSent();
    ASSERT_TRUE(ConnectSayAndClose(listening, c.said));
    ASSERT_TRUE(zeltest::WaitUntil([&] { return !Codes(IshSession::NOTIFY_TERMINATED).empty(); },
                                   std::chrono::milliseconds(10000)))
        << "the share was never ended";
    EXPECT_EQ(Codes(IshSession::NOTIFY_TERMINATED),
              (std::vector<std::pair<int, int>>{{id, CSH_MSRP_FAILURE}}));
    EXPECT_EQ(StateOf(s), IshSession::CLOSING);
    const std::vector<std::string> lines = SentStartLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("BYE ", 0), 0u) << lines.front();
    Post(s, IshSession::EVENT_TIMER);
    EXPECT_TRUE(WaitGoneIsh(id));
  }
}

// Whether the host is told depends on the bytes, not on the state alone. With 1200 of 5000
// transferred the BYE cuts the file short and gives a notice; with 5000 of 5000 it is the normal
// end. An empty file has 0 of 0 and so counts as complete before anything was sent.
TEST_F(IshSessionTest, PeerByeMidTransfer) {
  struct Case {
    const char* name;
    int state;
    int size;
    int transferred;
    int terminated;
  } cases[] = {
      {"established, part sent", IshSession::ESTABLISHED, 5000, 1200, CSH_TERMINATED},
      {"established, all sent", IshSession::ESTABLISHED, 5000, 5000, -1},
      {"started, empty file", IshSession::STARTED, 0, 0, -1},
      {"started, nothing sent", IshSession::STARTED, 5000, 0, CSH_TERMINATED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    IshSession* s = Offered();
    ASSERT_NE(s, nullptr);
    const int id = IdOf(s);
    OnScheduler([&] {
      IshSessionProbe::SetState(s, c.state);
      IshSessionProbe::SetSizes(s, c.size, c.transferred);
    });
    ForgetSent();
    Deliver(s, InDialog("BYE", 2));
    ASSERT_FALSE(SentStartLines().empty());
    // The BYE is answered 200 in each row, however much of the file is done.
    EXPECT_EQ(SentStartLines().front().rfind("SIP/2.0 200", 0), 0u);
    EXPECT_EQ(Terminated(s), c.terminated);
    if (c.state == IshSession::ESTABLISHED) {
      EXPECT_TRUE(WaitGoneIsh(id)) << "a BYE in the established state closes at once";
    } else {
      EXPECT_EQ(StateOf(s), IshSession::CLOSING);
      // A share that was only STARTED stays in CLOSING after the BYE, so the timer event is needed
      // to remove it.
      Post(s, IshSession::EVENT_TIMER);
      EXPECT_TRUE(WaitGoneIsh(id));
    }
  }
}

TEST_F(IshSessionTest, DeregistrationEndsTheShareOnce) {
  IshSession* s = Started();
  ASSERT_NE(s, nullptr);
  const int id = IdOf(s);
  Post(s, CshManager::EVENT_DEREGISTERED);
  // The second event finds the share already closing and must not give the host another notice.
  Post(s, CshManager::EVENT_DEREGISTERED);
  EXPECT_EQ(Codes(IshSession::NOTIFY_TERMINATED), (std::vector<std::pair<int, int>>{{id, 3}}));
  EXPECT_EQ(StateOf(s), IshSession::CLOSING);
}

// A fingerprint in the media section wins over one at session level, and the first of several in
// the same section is taken. In the first row "sha-256 01:02" is chosen although "sha-1 AA:BB"
// stands earlier in the text. Without any the result is an empty string.
TEST_F(IshSessionTest, PeerFingerprintForMsrpOverTls) {
  struct Case {
    const char* name;
    std::string sdp;
    std::string fingerprint;
  } cases[] = {
      {"media level", "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\na=fingerprint:sha-1 AA:BB\n"
                      "m=message 9 TCP/TLS/MSRP *\na=fingerprint:sha-256 01:02\na=fingerprint:sha-1 03:04\n",
       "sha-256 01:02"},
      {"session level", "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\na=fingerprint:sha-1 AA:BB\n"
                        "m=message 9 TCP/TLS/MSRP *\n",
       "sha-1 AA:BB"},
      {"none", "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=message 9 TCP/TLS/MSRP *\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Held in a local of its own, so the characters outlive the SdpContents made from them.
    const std::string text = sharetest::Crlf(c.sdp);
    resip::SdpContents sdp(resip::HeaderFieldValue(text.data(), static_cast<unsigned>(text.size())),
                           resip::Mime("application", "sdp"));
    EXPECT_EQ(IshSession::GetRemoteFingerprint(&sdp), c.fingerprint);
  }
}

TEST_F(IshSessionTest, TlsAnswerWithoutFingerprintEndsTheShare) {
  IshSession* s = Started();
  ASSERT_NE(s, nullptr);
  // The INVITE went out under the old transport setting. Only the handling of the answer sees the
  // TLS one.
  const std::string invite = SentInvite();
  std::string old;
  OnScheduler([&] {
    old = Profile()->mMsrpTransType;
    Profile()->mMsrpTransType = "MSRPoTLS";
  });
  ForgetSent();
  Deliver(s, ResponseTo(invite, 200,
                        OfferSdp("a=file-selector:name:\"holiday.jpg\" type:image/jpeg size:5000\n"
                                 "a=file-transfer-id:" + s->GetTransferId() + "\n",
                                 "recvonly", "passive", mPeer.port())));
  // Put back right after the delivery and before the checks, so that a failing ASSERT cannot
  // return early and leave the profile changed.
  OnScheduler([&] { Profile()->mMsrpTransType = old; });
  EXPECT_EQ(Terminated(s), CSH_MSRP_FAILURE);
  msrp::MsrpSession* msrp = nullptr;
  OnScheduler([&] { msrp = IshSessionProbe::Msrp(s); });
  EXPECT_EQ(msrp, nullptr) << "no connection to an unauthenticated peer";
  std::vector<std::string> lines = SentStartLines();
  // The answer is a 2xx, so a dialog exists even though the share cannot use it: it is
  // acknowledged first and then ended with BYE.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("ACK ", 0), 0u);
  EXPECT_EQ(lines[1].rfind("BYE ", 0), 0u);
  EXPECT_EQ(StateOf(s), IshSession::CLOSING);
}
