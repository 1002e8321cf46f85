// The two share managers: the host's start, accept and stop with and without a session or a
// profile (each answered once), the SIP messages that reach a manager outside a session, the
// share INVITE that makes a session on the profile it arrived on, de-registration, release
// and the video share check the call asks before it clears its video.
#include <string>
#include <vector>

#include "ShareFixture.h"
#include "tests/support/TempDir.h"
#include "resip/stack/Tuple.h"
#include "runtime/RequestId.h"

using sharetest::OnScheduler;
using sharetest::ShareFixture;
using sharetest::WithBody;

namespace {

enum class Kind { ISH, VSH };

// Runs the same steps against either manager, chosen by a Kind. Host requests go in through
// Request and are matched to their answer by transaction number; SIP messages go in through
// ToManager. Sessions that a test makes are entered in the fixture's mIsh and mVsh maps by
// identifier.
class CshManagerTest : public ShareFixture {
 protected:
  CshManager* ManagerOf(Kind kind) {
    // Both branches are cast to the common base because the conditional operator needs one type
    // for its result.
    return kind == Kind::ISH ? static_cast<CshManager*>(Ish()) : static_cast<CshManager*>(Vsh());
  }
  size_t CountOf(Kind kind) {
    size_t n = 0;
    // The lambda writes to a local by reference, so this relies on OnScheduler returning after the
    // lambda has run. The other reads in these tests use the same pattern.
    OnScheduler([&] { n = kind == Kind::ISH ? Ish()->GetSessionCount() : Vsh()->GetSessionCount(); });
    return n;
  }
  ImsData* StartRecord(Kind kind, int handle) {
    if (kind == Kind::ISH)
      return new StartIshSession(RequestId::REQUEST_ISH_START_SESSION, handle,
                                 "sip:peer@ims.example.net", "/sdcard/a.jpg", 100, "image/jpeg");
    return new StartVshSession(RequestId::REQUEST_VSH_START_SESSION, handle,
                               "sip:peer@ims.example.net");
  }
  ImsData* ByIdRecord(Kind kind, int event, int id) {
    // Accepting an image share needs a record of its own, since it also carries the path for the
    // received file. The remaining accept and stop requests need no more than the session
    // identifier.
    if (kind == Kind::ISH && event == CshManager::EVENT_ACCEPT_SESSION)
      return new AcceptIshSession(RequestId::REQUEST_ISH_ACCEPT_SESSION, id, zeltest::ProcessTempDir() + "/x.jpg");
    const int base = kind == Kind::ISH ? RequestId::REQUEST_ISH_BASE_ID : RequestId::REQUEST_VSH_BASE_ID;
    // The request identifier is derived from the event number, so both lists must keep the same
    // order: an event numbered 102 becomes the base identifier plus 2. Renumbering one list
    // without the other would send the wrong request.
    return new CshSessionRequest(base + (event - 100), id);
  }
  // A session of the kind, started by this side (the INVITE is out).
  int Existing(Kind kind) {
    unsigned int t = 0;
    Request(ManagerOf(kind), CshManager::EVENT_START_SESSION, StartRecord(kind, sHandle), &t);
    auto answer = Answer(t);
    // Without an answer the result is -1, and a refused start passes on the identifier in its
    // answer, which is -1 as well. Callers that depend on the session therefore check for a value
    // above 0.
    if (!answer) return -1;
    const int id = answer->Int("session");
    OnScheduler([&] {
      if (kind == Kind::ISH) {
        // The session goes into the map only when the manager still finds it, so a refused start
        // leaves no null entry behind.
        if (IshSession* s = Ish()->FindSession(id)) mIsh[id] = s;
      } else if (VshSession* s = Vsh()->FindSession(id)) {
        mVsh[id] = s;
      }
    });
    return id;
  }
  // Builds the INVITE of a peer that offers a share. The two kinds differ in the Accept-Contact
  // feature and in the media offered: an MSRP file transfer with a file selector for image share,
  // an H264 stream for video share. Both are sendonly because the peer is the one sharing.
  // Call-ID, tag and branch are the same for both kinds.
  std::string ShareInvite(Kind kind) {
    const std::string feature = kind == Kind::ISH ? "+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.gsma-is\""
                                                  : "+g.3gpp.cs-voice";
    const std::string sdp = kind == Kind::ISH
                                ? "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
                                  "m=message 9000 TCP/MSRP *\na=path:msrp://127.0.0.1:9000/a;tcp\n"
                                  "a=setup:active\na=sendonly\n"
                                  "a=file-selector:name:\"a.jpg\" type:image/jpeg size:10\n"
                                  "a=file-transfer-id:t1\n"
                                : "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
                                  "m=video 9002 RTP/AVP 118\na=rtpmap:118 H264/90000\na=sendonly\n";
    return WithBody("INVITE sip:sharer@127.0.0.1 SIP/2.0\n"
                    "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-mgr1\n"
                    "Max-Forwards: 70\n"
                    "From: <sip:peer@ims.example.net>;tag=pt1\n"
                    "To: <sip:sharer@ims.example.net>\n"
                    "Call-ID: mgr-in-1\n"
                    "CSeq: 1 INVITE\n"
                    "Contact: <sip:peer@127.0.0.1:5060>\n"
                    "Accept-Contact: *;" + feature + "\n"
                    "Content-Type: application/sdp\n",
                    sdp);
  }
  // A SIP message handed to the manager as the router does, received from the address given.
  void ToManager(Kind kind, const std::string& text, const char* sourceIp) {
    auto msg = sharetest::ParseSip(text);
    ASSERT_NE(msg, nullptr) << text;
    if (sourceIp) msg->setSource(resip::Tuple(resip::Data(sourceIp), 5060, resip::UDP));
    // The copying lambda cannot capture a unique_ptr, so the message crosses as a raw pointer and
    // gets an owner again inside. The lambda must run exactly once: not at all would leak the
    // message, twice would free it twice.
    resip::SipMessage* raw = msg.release();
    CshManager* manager = ManagerOf(kind);
    OnScheduler([=] {
      SendEventMessage(CreateEventMessageUptr(
          manager, CshManager::EVENT_SIP_MESSAGE,
          std::make_unique<UniquePtrData<resip::SipMessage>>(std::unique_ptr<resip::SipMessage>(raw))));
    });
    // Waits for the posted event to be worked off, so that callers can compare counts and
    // notifications right away.
    Drain();
  }
  static void Drain() { sharetest::Drain(); }
};

}  // namespace

TEST_F(CshManagerTest, HostRequestsAreAnsweredOnce) {
  struct Case {
    const char* name;
    Kind kind;
    int event;
    bool session;   // for accept and stop: the identifier names a live session
    bool profile;   // for start: the handle has a profile
    int code;       // the answer's code
    // Whether the number of sessions must grow through the request itself.
    bool newSession;
  } cases[] = {
      {"ish start", Kind::ISH, CshManager::EVENT_START_SESSION, false, true, 0, true},
      {"ish start, no profile", Kind::ISH, CshManager::EVENT_START_SESSION, false, false, 3, false},
      {"ish accept, unknown", Kind::ISH, CshManager::EVENT_ACCEPT_SESSION, false, true, 3, false},
      {"ish stop, unknown", Kind::ISH, CshManager::EVENT_STOP_SESSION, false, true, 3, false},
      {"ish accept, own share", Kind::ISH, CshManager::EVENT_ACCEPT_SESSION, true, true, 3, false},
      {"ish stop", Kind::ISH, CshManager::EVENT_STOP_SESSION, true, true, 0, false},
      {"vsh start", Kind::VSH, CshManager::EVENT_START_SESSION, false, true, 0, true},
      {"vsh start, no profile", Kind::VSH, CshManager::EVENT_START_SESSION, false, false, 3, false},
      {"vsh accept, unknown", Kind::VSH, CshManager::EVENT_ACCEPT_SESSION, false, true, 3, false},
      {"vsh stop, unknown", Kind::VSH, CshManager::EVENT_STOP_SESSION, false, true, 3, false},
      {"vsh accept, own share", Kind::VSH, CshManager::EVENT_ACCEPT_SESSION, true, true, 3, false},
      {"vsh stop", Kind::VSH, CshManager::EVENT_STOP_SESSION, true, true, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stands for a session nobody started; it is replaced when the case asks for a live one.
    int id = 4242;
    if (c.session) {
      id = Existing(c.kind);
      ASSERT_GT(id, 0);
    }
    // Counted after Existing, so that the session set up for the case is not mistaken for one made
    // by the request under test.
    const size_t before = CountOf(c.kind);
    unsigned int trans = 0;
    ImsData* record = c.event == CshManager::EVENT_START_SESSION
                          ? StartRecord(c.kind, c.profile ? sHandle : 977)
                          : ByIdRecord(c.kind, c.event, id);
    Request(ManagerOf(c.kind), c.event, record, &trans);
    auto answer = Answer(trans);
    ASSERT_TRUE(answer);
    // The kinds differ when a share started here is stopped before the peer has answered: image
    // share gives 0, video share gives 3. Accepting one's own share is refused with 3 for both.
    EXPECT_EQ(answer->Int("code"), c.code);
    // Accept and stop return the identifier they were given, even an unknown one such as 4242. A
    // start has no identifier to compare beforehand, and a refused one gives -1.
    if (c.event != CshManager::EVENT_START_SESSION) {
      EXPECT_EQ(answer->Int("session"), id);
    } else if (!c.profile) {
      EXPECT_EQ(answer->Int("session"), -1);
    }
    Drain();
    // Counted after a Drain, so that a second answer still waiting in the queue would be noticed.
    EXPECT_EQ(AnswersOf(trans), 1u);
    // Only growth is compared. A stop may lower the count or leave it until the session has
    // closed, and both pass as "no new session".
    EXPECT_EQ(CountOf(c.kind) > before, c.newSession);
    if (c.newSession) {
      const int made = answer->Int("session");
      OnScheduler([&] {
        if (c.kind == Kind::ISH) mIsh[made] = Ish()->FindSession(made);
        else mVsh[made] = Vsh()->FindSession(made);
      });
    }
  }
}

// Both managers draw on one counter, so an identifier names one session across the two kinds. If
// the first is 7, the next two must be 8 and 9, whichever manager makes them.
TEST_F(CshManagerTest, SessionIdentifiersCountAcrossBothKinds) {
  const int first = Existing(Kind::ISH);
  const int second = Existing(Kind::VSH);
  const int third = Existing(Kind::ISH);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(third, second + 1);
}

TEST_F(CshManagerTest, SipMessagesOutsideASession) {
  struct Case {
    const char* name;
    Kind kind;
    std::string text;
    const char* source;
    bool newSession;
  } cases[] = {
      {"ish BYE", Kind::ISH,
       sharetest::Crlf("BYE sip:sharer@127.0.0.1 SIP/2.0\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-b\n"
                       "From: <sip:peer@ims.example.net>;tag=a\nTo: <sip:sharer@ims.example.net>;tag=b\n"
                       "Call-ID: stray\nCSeq: 2 BYE\nContent-Length: 0\n\n"),
       "127.0.0.1", false},
      {"vsh OPTIONS", Kind::VSH,
       sharetest::Crlf("OPTIONS sip:sharer@127.0.0.1 SIP/2.0\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-o\n"
                       "From: <sip:peer@ims.example.net>;tag=a\nTo: <sip:sharer@ims.example.net>\n"
                       "Call-ID: stray2\nCSeq: 1 OPTIONS\nContent-Length: 0\n\n"),
       "127.0.0.1", false},
      {"vsh stray response", Kind::VSH,
       sharetest::Crlf("SIP/2.0 200 OK\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-r\n"
                       "From: <sip:sharer@ims.example.net>;tag=a\nTo: <sip:peer@ims.example.net>;tag=b\n"
                       "Call-ID: stray3\nCSeq: 1 INVITE\nContent-Length: 0\n\n"),
       "127.0.0.1", false},
      {"ish INVITE from nowhere", Kind::ISH, ShareInvite(Kind::ISH), "192.0.2.99", false},
      {"vsh INVITE from nowhere", Kind::VSH, ShareInvite(Kind::VSH), "192.0.2.99", false},
      {"ish INVITE from the P-CSCF", Kind::ISH, ShareInvite(Kind::ISH), "127.0.0.1", true},
      {"vsh INVITE from the P-CSCF", Kind::VSH, ShareInvite(Kind::VSH), "127.0.0.1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier rows' notifications and sent messages are dropped here, because the checks below
    // expect exact numbers for this row alone.
    host.Clear();
    ForgetSent();
    const size_t before = CountOf(c.kind);
    ToManager(c.kind, c.text, c.source);
    EXPECT_EQ(CountOf(c.kind) > before, c.newSession);
    const int notice = c.kind == Kind::ISH ? IshSession::NOTIFY_INCOMING : VshSession::NOTIFY_INCOMING;
    auto offers = NotificationsOf(notice);
    EXPECT_EQ(offers.size(), c.newSession ? 1u : 0u);
    if (c.newSession) {
      ASSERT_FALSE(offers.empty());
      // The identifier is known to the test only through the notification, as no host request
      // started this session.
      const int id = offers[0].Int("session");
      OnScheduler([&] {
        if (c.kind == Kind::ISH) mIsh[id] = Ish()->FindSession(id);
        else mVsh[id] = Vsh()->FindSession(id);
      });
      // The comparison covers the whole list: the 180 is the one message sent, and a final answer
      // has to wait for the host.
      EXPECT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 180 Ringing"});
    } else {
      EXPECT_TRUE(Sent().empty()) << "nothing is answered outside a session";
    }
  }
}

TEST_F(CshManagerTest, DeregistrationReachesTheProfilesSessions) {
  const int ish = Existing(Kind::ISH);
  const int vsh = Existing(Kind::VSH);
  ASSERT_GT(ish, 0);
  ASSERT_GT(vsh, 0);
  host.Clear();
  // Another profile's de-registration changes nothing.
  Post(Ish(), CshManager::EVENT_DEREGISTERED, new PrimitiveData<int>(sHandle + 100), 0, true);
  Post(Vsh(), CshManager::EVENT_DEREGISTERED, new PrimitiveData<int>(sHandle + 100), 0, true);
  Drain();
  EXPECT_TRUE(NotificationsOf(IshSession::NOTIFY_TERMINATED).empty());
  EXPECT_TRUE(NotificationsOf(VshSession::NOTIFY_TERMINATED).empty());
  Post(Ish(), CshManager::EVENT_DEREGISTERED, new PrimitiveData<int>(sHandle), 0, true);
  Post(Vsh(), CshManager::EVENT_DEREGISTERED, new PrimitiveData<int>(sHandle), 0, true);
  Drain();
  // Each pair is a session identifier and its code. Comparing the full list also catches a second
  // notification for the same session.
  EXPECT_EQ(Codes(IshSession::NOTIFY_TERMINATED), (std::vector<std::pair<int, int>>{{ish, 3}}));
  EXPECT_EQ(Codes(VshSession::NOTIFY_TERMINATED), (std::vector<std::pair<int, int>>{{vsh, 3}}));
  // Video share ends at once; image share after its closing timer.
  EXPECT_TRUE(WaitGoneVsh(vsh));
  // Checked before the clock is moved, which shows that the passing of time and not the
  // de-registration itself removes the image share.
  EXPECT_TRUE(AliveIsh(ish));
  Advance(20500);
  EXPECT_TRUE(WaitGoneIsh(ish));
}

// The check gives 1 while there is no video share and 0 while one exists. It must return to 1 once
// the share is gone, so it follows the live sessions and not the fact that one was started.
TEST_F(CshManagerTest, CheckVshSessionFollowsTheTable) {
  int check = -1;
  OnScheduler([&] { check = Vsh()->CheckVshSession(); });
  EXPECT_EQ(check, 1);
  const int vsh = Existing(Kind::VSH);
  ASSERT_GT(vsh, 0);
  OnScheduler([&] { check = Vsh()->CheckVshSession(); });
  EXPECT_EQ(check, 0);
  unsigned int trans = 0;
  Request(Vsh(), CshManager::EVENT_STOP_SESSION,
          new CshSessionRequest(RequestId::REQUEST_VSH_STOP_SESSION, vsh), &trans);
  // Only the presence of an answer matters here; stopping an unanswered video share is answered
  // with code 3, as HostRequestsAreAnsweredOnce expects, and the share closes all the same.
  ASSERT_TRUE(Answer(trans));
  // The CANCEL gets no answer here: the closing timer ends the share.
  Advance(20500);
  ASSERT_TRUE(WaitGoneVsh(vsh));
  OnScheduler([&] { check = Vsh()->CheckVshSession(); });
  EXPECT_EQ(check, 1);
}

TEST_F(CshManagerTest, UnknownEventsAreNotTaken) {
  // Both flags start as true, so the test cannot pass unless HandleEvent really ran and returned
  // false.
  bool ishTook = true;
  bool vshTook = true;
  OnScheduler([&] {
    EventMessage* a = CreateEventMessage(Ish(), 999);
    EventMessage* b = CreateEventMessage(Vsh(), 999);
    // HandleEvent is called directly and not through the queue, because its return value is what
    // is tested. The events are passed by reference and so are deleted here.
    ishTook = Ish()->HandleEvent(*a);
    vshTook = Vsh()->HandleEvent(*b);
    delete a;
    delete b;
  });
  EXPECT_FALSE(ishTook);
  EXPECT_FALSE(vshTook);
}
