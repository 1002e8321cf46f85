// A chat whose dialog stands: the MSRP connection on the passive end (the peer connects) and
// on the active end (the empty SEND and its answer, against a scripted MSRP peer on
// loopback), the failures and closes before the chat is established, the peer's BYE and
// CANCEL, MSRP over TLS without the peer's fingerprint, the group chat's conference
// subscription through the presence side, and a whole chat between two sessions of the
// library over loopback MSRP (TCP and TLS).
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChatFixture.h"
#include "media/AudioEventData.h"
#include "msrp/MsrpIncomingResponse.h"
#include "msrp/MsrpIncomingSendRequest.h"
#include "runtime/records/GroupChatRecords.h"
#include "tests/msrp/MsrpSessionSupport.h"
#include "tests/msrp/MsrpTestSupport.h"
#include "tests/support/PortsHeldElsewhere.h"
#include "ua/GlobalConfig.h"
#include "ua/SslContext.h"

using chattest::LineValue;
using fttest::OnScheduler;

namespace {

using namespace std::chrono_literals;

// A Contact without the focus tag, so the offered chat is one-to-one and makes no conference
// subscription.
const char* const kOneToOne = "Contact: <sip:peer@127.0.0.3:5060>\n";
// The isfocus tag marks the peer as a conference focus. It makes the offer a group chat, and its
// URI is the one the SUBSCRIBE is expected to go to.
const char* const kFocus = "Contact: <sip:conf@127.0.0.3:5060>;isfocus\n";

// The peer's SDP: its MSRP path on the port, which end connects, and further lines.
std::string PeerSdp(int port, const std::string& setup, const std::string& extra = "") {
  const std::string p = std::to_string(port);
  return "v=0\n"
         "o=- 1 1 IN IP4 127.0.0.1\n"
         "s=-\n"
         "c=IN IP4 127.0.0.1\n"
         "t=0 0\n" +
         extra +
         "m=message " + p + " TCP/MSRP *\n"
         "a=accept-types:message/cpim\n"
         "a=accept-wrapped-types:*\n"
         "a=path:msrp://127.0.0.1:" + p + "/peer1;tcp\n"
         "a=sendrecv\n"
         "a=setup:" + setup + "\n";
}
// Must stay the same text as the path in PeerSdp. It is compared with the To-Path of our SEND and
// used as the From-Path of the peer's frames.
std::string PeerPath(int port) { return "msrp://127.0.0.1:" + std::to_string(port) + "/peer1;tcp"; }

// The line continues after the port, as in "8880 TCP/MSRP *", and the reading stops at the blank.
// A text without the line gives 0, so callers check for a port above 0.
int MsrpPortOf(const std::string& text) { return std::atoi(LineValue(text, "m=message ").c_str()); }

// The peer that connects to our passive end, as an active end opening the session with its
// bodiless SEND from the path of PeerSdp(9, ...).
std::unique_ptr<msrptest::RawStream> ConnectAsPeer(const std::string& ourSdpText) {
  // Takes both the port and the session path from our SDP, so it needs the text that carries it:
  // our INVITE when the host started the chat, our 200 when the peer did.
  auto peer = msrptest::RawConnect(MsrpPortOf(ourSdpText));
  if (peer && !peer->Write(msrptest::OpeningSend(LineValue(ourSdpText, "a=path:"), PeerPath(9))))
    peer.reset();
  // Null both when the connection failed and when the opening SEND could not be written. The
  // caller must keep the stream, as a lost connection ends an established chat.
  return peer;
}

bool IsSentRequest(const std::string& text, const std::string& method) {
  // The blank after the method makes it match as a whole word. A response never matches, as it
  // starts with "SIP/2.0 ".
  return text.rfind(method + " ", 0) == 0;
}
bool IsSentResponse(const std::string& text, int status, const std::string& method) {
  // The status alone is not enough, since a 200 may answer a BYE or a CANCEL as well. The method
  // in the CSeq line tells which request it belongs to.
  return text.rfind("SIP/2.0 " + std::to_string(status), 0) == 0 &&
         LineValue(text, "CSeq: ").find(method) != std::string::npos;
}

// Saves the profile fields that its tests change and puts them back afterwards. It adds helpers
// that bring a chat from the INVITE to the started state and wait for what is sent, reported or
// reached.
class ImSessionStartedTest : public chattest::ChatFixture {
 protected:
  void TearDown() override {
    OnScheduler([&] {
      ImsUserProfile* p = Profile();
      p->mGlobalConfig->mRcsConfig.mRcsInt1 = mSavedChunk;
      p->mUseDedicatedBearer = mSavedBearer;
      p->mPdn = mSavedPdn;
      p->mCurPani = mSavedPani;
      // Only after UseTls do the saved TLS fields hold anything. Without this check a test that
      // never used TLS would overwrite the profile's context with null.
      if (mTls) {
        // Deletes the context that UseTls made and owns, and only then puts the profile's former
        // one back.
        delete p->mSslContext;
        p->mSslContext = mSavedContext;
        p->mMsrpTransType = mSavedTrans;
      }
    });
    // The base goes last here and first in SetUp, since the profile used above belongs to the
    // set-up that it makes and takes down.
    ChatFixture::TearDown();
  }
  void SetUp() override {
    ChatFixture::SetUp();
    OnScheduler([&] {
      mSavedChunk = Profile()->mGlobalConfig->mRcsConfig.mRcsInt1;
      mSavedBearer = Profile()->mUseDedicatedBearer;
      mSavedPdn = Profile()->mPdn;
      mSavedPani = Profile()->mCurPani;
      // The MSRP chunk size the host's RCS configuration gives.
      Profile()->mGlobalConfig->mRcsConfig.mRcsInt1 = 16 * 1024;
    });
  }
  // The three pointers are optional results, filled only when the chat reached its end. The body
  // uses fatal assertions, which leave only the helper, so callers check HasFatalFailure.
  void ChatOverLoopback(bool tls, std::vector<int>* ports = nullptr, IMSession** out = nullptr,
                        IMSession** in = nullptr);
  void UseTls() {
    // A second call would save the test's own context and transport as the original ones, and
    // TearDown would then put those back.
    if (mTls) return;
    mTls = true;
    OnScheduler([&] {
      ImsUserProfile* p = Profile();
      mSavedContext = p->mSslContext;
      mSavedTrans = p->mMsrpTransType;
      p->mSslContext = new SslContext();
      p->mSslContext->CreateCertificate("Quelmar RCS Client", "127.0.0.1");
      p->mMsrpTransType = "MSRPoTLS";
    });
  }

  // Posts an event whose payload the message shares, as the MSRP stack does.
  void PostShared(Handler* s, int what, Object* payload, int arg = 0) {
    // Everything is captured by value. The last argument is true only with a payload, so an event
    // without one is not marked as sharing an object.
    OnScheduler([=] { SendEventMessage(CreateEventMessage(s, what, payload, arg, payload != nullptr)); });
    fttest::Drain();
  }
  // The first text sent since `from` that passes the test, waited for.
  std::string WaitSent(size_t from, const std::function<bool(const std::string&)>& test,
                       std::chrono::milliseconds deadline = 10000ms) {
    std::string found;
    // Looks through all messages from the mark on at each try, because new ones may be added by
    // other threads meanwhile. If none passes before the deadline the result is empty, which
    // callers use both as failure and as proof that nothing was sent.
    zeltest::WaitUntil(
        [&] {
          for (size_t i = from; i < sStack->SentCount(); ++i) {
            std::string text = sStack->SentText(i);
            if (test(text)) {
              found = std::move(text);
              return true;
            }
          }
          return false;
        },
        deadline);
    return found;
  }
  // What was sent since the mark: request methods, and response status codes as text.
  std::vector<std::string> Kinds() {
    std::vector<std::string> out;
    for (const std::string& line : SentStartLines()) {
      out.push_back(line.rfind("SIP/2.0 ", 0) == 0 ? line.substr(8, 3) : line.substr(0, line.find(' ')));
    }
    return out;
  }
  // Keeps the records of one chat only. Chats of earlier rows may still be ending, and in the
  // loopback test two sessions report to the same host.
  std::vector<zelhost::HostRecord> RecordsOf(int notifyId, int session) {
    std::vector<zelhost::HostRecord> out;
    for (auto& r : NotificationsOf(notifyId))
      if (r.Int("session") == session) out.push_back(r);
    return out;
  }
  bool WaitState(IMSession* s, int state, std::chrono::milliseconds deadline = 10000ms) {
    // Polls instead of asking once, because MSRP events reach the chat from another thread after
    // the call that caused them has returned.
    return zeltest::WaitUntil([&] { return ChatState(s) == state; }, deadline);
  }

  // An offered chat, accepted by the host and acknowledged by the peer. Our 200 is kept.
  IMSession* StartedIncoming(const std::string& sdp, int* id, const std::string& contact = kOneToOne,
                             bool checkStarted = true) {
    IMSession* s = Offer(contact, id, sdp);
    if (s == nullptr) return nullptr;
    // Taken after the offer was handled, so the search below starts behind its 180 and cannot find
    // the 200 of an earlier chat.
    const size_t mark = sStack->SentCount();
    unsigned int trans = 0;
    Post(s, IMManager::EVENT_ACCEPT_IM_SESSION,
         Pooled(new RequestAcceptImSession(RequestId::REQUEST_ACCEPT_IM_SESSION, *id, "Me"), &trans));
    EXPECT_TRUE(host.WaitResponse(trans));
    // Has to be there before the ACK is played. Tests read our port and path from this text to
    // connect as the peer.
    mOurOk = WaitSent(mark, [](const std::string& t) { return IsSentResponse(t, 200, "INVITE"); });
    PeerSends(s, *id, "ACK");
    // Skipped where the chat may already have left the started state, as when a refused connection
    // ends it while the ACK is still being handled.
    if (checkStarted) {
      EXPECT_EQ(ChatState(s), IMSession::STARTED);
    }
    return s;
  }
  // A chat the host started, answered 200 with the peer's SDP.
  IMSession* StartedOutgoing(const std::string& sdp) {
    // Our end offers, so our SDP is in the INVITE and mOurOk keeps what an earlier chat left.
    // Which end connects is decided by the setup value of the given answer.
    IMSession* s = Start();
    if (s == nullptr) return nullptr;
    Deliver(s, Response(200, "", sdp));
    EXPECT_EQ(ChatState(s), IMSession::STARTED);
    return s;
  }

  // Our last 200 to an offer, replaced by each StartedIncoming. It is empty when no 200 came in
  // time.
  std::string mOurOk;
  int mSavedChunk = 0;
  bool mSavedBearer = false;
  std::string mSavedPdn;
  std::string mSavedPani;
  // True once UseTls has changed the profile. It makes a second call do nothing and tells TearDown
  // that there is a context to delete.
  bool mTls = false;
  SslContext* mSavedContext = nullptr;
  std::string mSavedTrans;
};

// The scripted MSRP peer's frames.
std::string MsrpTid(const std::string& request) {
  // Takes the text between the first and the second blank. In "MSRP abc SEND" these are at 4 and
  // 8, so three characters from 5 on give "abc".
  const size_t sp = request.find(' ');
  return request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
}
std::string MsrpAnswer(const std::string& request, int status) {
  // The answer repeats the request's transaction id in its first line and in its end line, which
  // is how the stack finds the SEND it belongs to. The two paths change places, since the answer
  // goes the other way.
  const std::string tid = MsrpTid(request);
  return "MSRP " + tid + " " + std::to_string(status) + (status == 200 ? " OK" : " Nope") +
         "\r\nTo-Path: " + LineValue("\n" + request, "From-Path: ") +
         "\r\nFrom-Path: " + LineValue("\n" + request, "To-Path: ") + "\r\n-------" + tid + "$\r\n";
}
std::string MsrpSend(const std::string& toPath, const std::string& fromPath) {
  // A complete message in one chunk: the range 1-5/5 fits the five bytes of "hello". Its
  // transaction id p1 has to appear in the end line as well, and the stack's own answer is looked
  // for under the same id.
  return "MSRP p1 SEND\r\nTo-Path: " + toPath + "\r\nFrom-Path: " + fromPath +
         "\r\nMessage-ID: pm1\r\nByte-Range: 1-5/5\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
         "-------p1$\r\n";
}

TEST_F(ImSessionStartedTest, PassiveEndIsEstablishedOnceThePeerConnects) {
  struct Case {
    const char* name;
    bool outgoing;
  } cases[] = {{"offered chat", false}, {"started chat", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    int id = -1;
    IMSession* s = nullptr;
    std::string ours;  // our SDP
    if (c.outgoing) {
      // The peer's answer says that it is the active end, so we listen although we sent the
      // INVITE. Both rows have to behave alike from here on.
      s = StartedOutgoing(PeerSdp(9, "active"));
      ASSERT_NE(s, nullptr);
      id = s->GetSessionHandle();
      ours = LastInviteText();
    } else {
      s = StartedIncoming(PeerSdp(9, "active"), &id);
      ASSERT_NE(s, nullptr);
      ours = mOurOk;
    }
    const int port = MsrpPortOf(ours);
    ASSERT_GT(port, 0);
    // The 200 or the INVITE names the port before it is surely open. Connecting without this wait
    // could be refused.
    ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::TcpPortListening(port); })) << port;
    // Held until the end of the row: closing the stream would end the chat that is being checked.
    auto peer = ConnectAsPeer(ours);
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(WaitState(s, IMSession::ESTABLISHED));
    // The passive end tells the host once on connecting and once more on entering the state.
    auto established = RecordsOf(IMSession::NOTIFY_SESSION_ESTABLISHED, id);
    ASSERT_EQ(established.size(), 2u);
    for (const auto& r : established) {
      EXPECT_EQ(r.Int("errorType"), 0);
      EXPECT_EQ(r.Text("acceptTypes"), "message/cpim");
    }
    EXPECT_TRUE(RecordsOf(IMSession::NOTIFY_SESSION_CLOSED, id).empty());
  }
}

TEST_F(ImSessionStartedTest, ActiveEndOpensTheSessionWithAnEmptySend) {
  // What the peer does once we connect: answers our empty SEND, sends a message of its own without
  // answering it, or is not there at all.
  enum Peer { ANSWER, SPEAK_FIRST, NOBODY };
  struct Case {
    const char* name;
    Peer peer;
    int status;      // the peer's answer to the empty SEND
    int state;
    int closedType;  // 11002, -1: none
    int closedCode;
  } cases[] = {
      {"answered 200", ANSWER, 200, IMSession::ESTABLISHED, -1, -1},
      {"refused 403", ANSWER, 403, IMSession::CLOSING, ImError::MSRP_ERROR, 403},
      {"the peer's message comes first", SPEAK_FIRST, 0, IMSession::ESTABLISHED, -1, -1},
      {"nobody listens at the peer's path", NOBODY, 0, IMSession::CLOSING, ImError::TIMEOUT, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    std::unique_ptr<msrptest::RawServer> server;
    int peerPort = 0;
    if (c.peer == NOBODY) {
      // A port that was free a moment ago with no server behind it, so our connection attempt is
      // refused.
      peerPort = msrptest::FreePort();
    } else {
      server = std::make_unique<msrptest::RawServer>();
      peerPort = server->port();
    }
    int id = -1;
    // Cleared before the offer this time, which is why the lists compared below begin with its 180
    // and our 200.
    ForgetSent();
    // A refused connection may end the chat before the ACK's handling is over.
    IMSession* s = StartedIncoming(PeerSdp(peerPort, "passive"), &id, kOneToOne, c.peer != NOBODY);
    ASSERT_NE(s, nullptr);
    // Kept open until the row is checked: a lost connection ends an established chat.
    std::unique_ptr<msrptest::RawStream> stream;
    if (server) {
      stream = server->Accept();
      ASSERT_NE(stream, nullptr);
      // The dollar sign closes the end line of a complete message, so the whole SEND has been read
      // when this returns.
      ASSERT_TRUE(stream->ReadUntil("$\r\n"));
      const std::string send = stream->read();
      EXPECT_EQ(send.rfind("MSRP ", 0), 0u) << send;
      EXPECT_NE(send.find(" SEND\r\n"), std::string::npos) << send;
      EXPECT_EQ(send.find("Content-Type:"), std::string::npos) << "the first SEND has no body";
      // The SEND must name the path from the peer's SDP exactly, as that path is what identifies
      // the session at the other end.
      EXPECT_EQ(LineValue("\n" + send, "To-Path: "), PeerPath(peerPort));
      if (c.peer == ANSWER) {
        ASSERT_TRUE(stream->Write(MsrpAnswer(send, c.status)));
      } else {
        // Drops our SEND from the buffer, so the search below can only find what the stack sends
        // after the peer's message.
        stream->read().clear();
        ASSERT_TRUE(stream->Write(MsrpSend(LineValue("\n" + send, "From-Path: "), PeerPath(peerPort))));
        // The MSRP stack answers the peer's message itself.
        EXPECT_TRUE(stream->ReadUntil("MSRP p1 200")) << stream->read();
      }
      // Established is reached in two ways here: by a 200 to the empty SEND, or by a message from
      // the peer while that answer is still open.
      ASSERT_TRUE(WaitState(s, c.state));
    } else {
      ASSERT_TRUE(WaitState(s, c.state));
    }
    auto closed = RecordsOf(IMSession::NOTIFY_SESSION_CLOSED, id);
    if (c.closedType < 0) {
      // The active end is told once, on entering the established state.
      EXPECT_EQ(RecordsOf(IMSession::NOTIFY_SESSION_ESTABLISHED, id).size(), 1u);
      EXPECT_TRUE(closed.empty());
      EXPECT_EQ(Kinds(), (std::vector<std::string>{"180", "200"}));
      // The peer going away ends the chat before the next row.
      stream.reset();
      server.reset();
      // Waited for, so that this chat's closing does not run into the next row and its counts.
      EXPECT_TRUE(WaitState(s, IMSession::CLOSING));
      continue;
    }
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].Int("errorType"), c.closedType);
    // A refusal hands its MSRP status on, such as 403. Where no connection came about there is no
    // status, and the code is -1.
    EXPECT_EQ(closed[0].Int("errorCode"), c.closedCode);
    ASSERT_EQ(Kinds(), (std::vector<std::string>{"180", "200", "BYE"}));
    const std::string bye = Sent().back();
    // The BYE gives cause 503 whatever the MSRP status was. The 403 is told to the host only, not
    // to the peer.
    EXPECT_NE(bye.find("cause=503"), std::string::npos) << bye;
    EXPECT_NE(bye.find("Service Unavailable"), std::string::npos) << bye;
  }
}

TEST_F(ImSessionStartedTest, FailedEmptySendEndsTheChatOnceWithServiceUnavailable) {
  struct Case {
    const char* name;
    bool outgoing;             // the host started the chat; else the peer offered it
    std::vector<int> answers;  // the peer's answers to the empty SEND and its retry; none: the
                               // peer drops the connection without an answer
    int closedType;
    int closedCode;
  } cases[] = {
      {"offered chat, 403", false, {403}, ImError::MSRP_ERROR, 403},
      {"offered chat, 415", false, {415}, ImError::MSRP_ERROR, 415},
      {"offered chat, 423", false, {423}, ImError::MSRP_ERROR, 423},
      {"started chat, 481", true, {481}, ImError::MSRP_ERROR, 481},
      {"started chat, 501", true, {501}, ImError::MSRP_ERROR, 501},
      // The MSRP stack retries a 400 or 408 once and gives up with no status of its own.
      {"offered chat, 408 to the SEND and its retry", false, {408, 408}, ImError::MSRP_ERROR, 0},
      {"started chat, 400 then 408", true, {400, 408}, ImError::MSRP_ERROR, 0},
      {"offered chat, connection dropped", false, {}, ImError::TIMEOUT, -1},
      {"started chat, connection dropped", true, {}, ImError::TIMEOUT, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    ForgetSent();
    // The search for the BYE begins here. Earlier rows left a BYE of their own in the log, which
    // must not be found again.
    const size_t mark = sStack->SentCount();
    msrptest::RawServer server;
    int id = -1;
    IMSession* s = nullptr;
    if (c.outgoing) {
      s = StartedOutgoing(PeerSdp(server.port(), "passive"));
      ASSERT_NE(s, nullptr);
      id = s->GetSessionHandle();
    } else {
      s = StartedIncoming(PeerSdp(server.port(), "passive"), &id);
      ASSERT_NE(s, nullptr);
    }
    // Being the active end depends on the peer's "passive" in its SDP and not on who sent the
    // INVITE, so both kinds of chat have to connect here.
    auto stream = server.Accept();
    ASSERT_NE(stream, nullptr) << "we are the end that connects";
    auto first = msrptest::NextFrame(*stream);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->method, "SEND");
    EXPECT_TRUE(first->body.empty()) << first->raw;
    auto send = first;
    // For {400, 408} the first round answers the first SEND with 400. The second round reads the
    // retry and answers that with 408. A row with one answer never waits for a retry.
    for (size_t i = 0; i < c.answers.size(); ++i) {
      if (i > 0) {
        // The retry is the same empty SEND under a new transaction.
        send = msrptest::NextFrame(*stream);
        ASSERT_TRUE(send);
        EXPECT_EQ(send->method, "SEND");
        EXPECT_EQ(send->Header("Message-ID"), first->Header("Message-ID"));
        EXPECT_NE(send->tid, first->tid);
      }
      ASSERT_TRUE(stream->Write(MsrpAnswer(send->raw, c.answers[i])));
    }
    // Drops the connection while our SEND is still unanswered. The chat must take this as a
    // timeout without a status.
    if (c.answers.empty()) stream->CloseNow();
    ASSERT_TRUE(WaitState(s, IMSession::CLOSING));

    auto closed = RecordsOf(IMSession::NOTIFY_SESSION_CLOSED, id);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].Int("errorType"), c.closedType);
    EXPECT_EQ(closed[0].Int("errorCode"), c.closedCode);
    // The connection itself stood, but without an accepted SEND the host must not hear that the
    // chat is open.
    EXPECT_TRUE(RecordsOf(IMSession::NOTIFY_SESSION_ESTABLISHED, id).empty());
    const std::string bye = WaitSent(mark, [](const std::string& t) { return IsSentRequest(t, "BYE"); });
    ASSERT_FALSE(bye.empty());
    EXPECT_NE(bye.find("\r\nReason: SIP;cause=503;text=\"Service Unavailable\"\r\n"),
              std::string::npos)
        << bye;

    // The BYE's answer releases the chat and closes its MSRP connection; the host heard once.
    DeliverText(s, ResponseTo(bye, 200));
    EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); }, 5000ms)) << "never released";
    // Where the peer closed the stream itself there is nothing left to read, so these checks are
    // only for the rows in which we have to close it.
    if (!c.answers.empty()) {
      EXPECT_TRUE(stream->WaitEof()) << "the MSRP connection outlived the chat";
      // Nothing went to the peer after what it answered: no SEND beyond the retry.
      EXPECT_EQ(stream->read(), "");
    }
    // Counted again after the release, because the closing of the MSRP connection could have been
    // taken for one more failure.
    EXPECT_EQ(RecordsOf(IMSession::NOTIFY_SESSION_CLOSED, id).size(), 1u);
    auto kinds = Kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "BYE"), 1) << ::testing::PrintToString(kinds);
  }
}

TEST_F(ImSessionStartedTest, EventsAndRequestsBeforeTheChatIsEstablished) {
  enum Action { POST, HOST_CLOSE, PEER };
  enum Payload { NONE, OTHER_RESPONSE, MESSAGE };
  struct Case {
    const char* name;
    Action action;
    int event;            // POST
    // Handed on with the event. The internal close uses it as its result: 3 here must come back as
    // the error type of 11002.
    int arg;
    Payload payload;
    std::string method;   // PEER, or the host close's reason text
    std::string extra;    // PEER: extra headers
    int cause;            // HOST_CLOSE: the reason's cause
    std::vector<std::string> sent;
    // Three cases in one field: empty expects no BYE, "none" a BYE without a Reason header, and
    // other text has to be found in the BYE.
    std::string byeReason;  // in the BYE sent; "none": no Reason header
    int state;              // -1: released
    int closedType;         // 11002, -1: none
    int closedCode;
    int closedCause;
  } cases[] = {
      {"MSRP connection failed", POST, IMManager::EVENT_MSRP_CONNECTED, 0, NONE, "", "", 0,
       {"BYE"}, "cause=503;text=\"Service Unavailable\"", IMSession::CLOSING, ImError::TIMEOUT, -1, -1},
      {"socket failure", POST, IMManager::EVENT_MSRP_SOCKET_FAILURE, 0, NONE, "", "", 0, {"BYE"},
       "cause=503;text=\"Service Unavailable\"", IMSession::CLOSING, ImError::TIMEOUT, -1, -1},
      {"nothing from the peer for the read timeout", POST,
       IMManager::EVENT_MSRP_SOCKET_READ_TIMEOUT, 0, NONE, "", "", 0, {"BYE"},
       "cause=503;text=\"Service Unavailable\"", IMSession::CLOSING, ImError::TIMEOUT, -1, -1},
      {"no dedicated bearer in time", POST, BaseIMSession::EVENT_BEARER_WAIT_OVER, 0, NONE, "", "",
       0, {"BYE"}, "cause=503", IMSession::CLOSING, ImError::TIMEOUT, -1, -1},
      {"internal close carries its result", POST, IMManager::EVENT_CLOSE_IM_SESSION_INTERNAL, 3,
       NONE, "", "", 0, {"BYE"}, "cause=503", IMSession::CLOSING, 3, -1, -1},
      {"host close with a reason", HOST_CLOSE, 0, 0, NONE, "Busy Here", "", 486, {"BYE"},
       "cause=486;text=\"Busy Here\"", IMSession::CLOSING, -1, 0, 0},
      {"host close without a reason", HOST_CLOSE, 0, 0, NONE, "", "", -1, {"BYE"}, "none",
       IMSession::CLOSING, -1, 0, 0},
      {"peer BYE", PEER, 0, 0, NONE, "BYE", "Reason: SIP;cause=200;text=\"Call completed\"\n", 0,
       {"200"}, "", -1, ImError::CLOSED_BY_PEER, -1, 200},
      {"peer CANCEL after our 200", PEER, 0, 0, NONE, "CANCEL", "", 0, {"200"}, "",
       IMSession::STARTED, -1, 0, 0},
      {"another request in the dialog is answered", PEER, 0, 0, NONE, "OPTIONS", "", 0, {"500"}, "",
       IMSession::STARTED, -1, 0, 0},
      {"an MSRP answer that is not the empty SEND's", POST, IMManager::EVENT_MSRP_SEND_COMPLETE, 0,
       OTHER_RESPONSE, "", "", 0, {}, "", IMSession::STARTED, -1, 0, 0},
      {"a message before the empty SEND's answer", POST, IMManager::EVENT_MSRP_RECEIVE_COMPLETE, 0,
       MESSAGE, "", "", 0, {}, "", IMSession::ESTABLISHED, -1, 0, 0},
      {"a bearer retry with the session open", POST, IMManager::EVENT_START_MEDIA, 0, NONE, "", "",
       0, {}, "", IMSession::STARTED, -1, 0, 0},
      {"deregistration", POST, IMManager::EVENT_DEREGISTERED, 0, NONE, "", "", 0, {}, "", -1, -1, 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    int id = -1;
    // The peer is to connect but does not do so here. The chat therefore stays in the started
    // state with its MSRP session open, which is what every row begins from.
    IMSession* s = StartedIncoming(PeerSdp(9, "active"), &id);
    ASSERT_NE(s, nullptr);
    ForgetSent();
    unsigned int trans = 0;
    switch (c.action) {
      case POST: {
        Object* payload = nullptr;
        // An answer to some other message: its id is not that of our opening SEND, so it must not
        // open the chat.
        if (c.payload == OTHER_RESPONSE) payload = new msrp::MsrpIncomingResponse("other-id", 200);
        if (c.payload == MESSAGE) payload = new msrp::MsrpIncomingSendRequest("m1", "hi", 2, "text/plain");
        // The payload is shared with the message and not used here again, so each row makes its
        // own.
        PostShared(s, c.event, payload, c.arg);
        break;
      }
      case HOST_CLOSE:
        Post(s, IMManager::EVENT_CLOSE_IM_SESSION,
             Pooled(new RequestCloseImSession(RequestId::REQUEST_IM_CLOSE_SESSION, id, c.cause, c.method),
                    &trans));
        break;
      case PEER:
        PeerSends(s, id, c.method, c.extra);
        break;
    }
    EXPECT_EQ(Kinds(), c.sent);
    if (!c.byeReason.empty()) {
      ASSERT_FALSE(Sent().empty());
      // The log was cleared after the set-up, so in a row that expects a BYE the first message is
      // that BYE.
      const std::string bye = Sent()[0];
      if (c.byeReason == "none") {
        EXPECT_EQ(bye.find("\r\nReason:"), std::string::npos) << bye;
      } else {
        EXPECT_NE(bye.find(c.byeReason), std::string::npos) << bye;
      }
    }
    // Only the host's close sets a transaction number, so this also skips the rows without a
    // request.
    if (trans != 0) {
      auto answer = host.WaitResponse(trans);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->Int("result"), ImError::CLOSED_BY_PEER);
      EXPECT_EQ(host.ResponseCount(trans), 1u);
    }
    auto closed = RecordsOf(IMSession::NOTIFY_SESSION_CLOSED, id);
    if (c.closedType < 0) {
      EXPECT_TRUE(closed.empty());
    } else {
      ASSERT_EQ(closed.size(), 1u);
      EXPECT_EQ(closed[0].Int("errorType"), c.closedType);
      EXPECT_EQ(closed[0].Int("errorCode"), c.closedCode);
      // The cause comes from the Reason header of the peer's BYE, 200 in that row. A close that
      // our side found out itself has none and reports -1.
      EXPECT_EQ(closed[0].Int("cause"), c.closedCause);
    }
    if (c.state < 0) {
      EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); }, 5000ms));
      // The session is gone, so s must not be used for the state check below.
      continue;
    }
    EXPECT_EQ(ChatState(s), c.state);
    if (c.state == IMSession::CLOSING) {
      // The BYE's answer ends the chat, and its open MSRP session goes with it.
      DeliverText(s, ResponseTo(Sent()[0], 200));
      EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); }, 5000ms));
    }
  }
}

TEST_F(ImSessionStartedTest, RetransmittedOkIsAcknowledgedAgain) {
  IMSession* s = StartedOutgoing(PeerSdp(9, "active"));
  ASSERT_NE(s, nullptr);
  ForgetSent();
  // The same answer once more, as a peer sends it when our ACK was lost. A further ACK is all that
  // may follow: no new start, no BYE and no change of state.
  Deliver(s, Response(200, "", PeerSdp(9, "active")));
  EXPECT_EQ(Kinds(), std::vector<std::string>{"ACK"});
  EXPECT_EQ(ChatState(s), IMSession::STARTED);
}

// Checks an order that real networks produce: the connection and the ACK take different ways, so
// the MSRP event can reach the chat while it still waits for the ACK.
TEST_F(ImSessionStartedTest, PeerConnectingBeforeItsAckIsTakenOnceAcknowledged) {
  int id = -1;
  IMSession* s = Offer(kOneToOne, &id, PeerSdp(9, "active"));
  ASSERT_NE(s, nullptr);
  const size_t mark = sStack->SentCount();
  unsigned int trans = 0;
  Post(s, IMManager::EVENT_ACCEPT_IM_SESSION,
       Pooled(new RequestAcceptImSession(RequestId::REQUEST_ACCEPT_IM_SESSION, id, "Me"), &trans));
  const std::string ok = WaitSent(mark, [](const std::string& t) { return IsSentResponse(t, 200, "INVITE"); });
  const int port = MsrpPortOf(ok);
  // The peer has our 200 and connects at once; its ACK comes later.
  ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::TcpPortListening(port); })) << port;
  auto peer = ConnectAsPeer(ok);
  ASSERT_NE(peer, nullptr);
  // Waits until the chat has seen the connection. Without this the state check below could pass
  // merely because the event had not arrived yet.
  ASSERT_TRUE(platform::logring::WaitForLine("kept for the started state", 10000ms));
  EXPECT_EQ(ChatState(s), IMSession::UAS_STARTING);
  PeerSends(s, id, "ACK");
  // Nothing new comes from the peer's MSRP side after the ACK, so the connection that was kept has
  // to take the chat all the way to established.
  ASSERT_TRUE(WaitState(s, IMSession::ESTABLISHED));
  EXPECT_FALSE(RecordsOf(IMSession::NOTIFY_SESSION_ESTABLISHED, id).empty());
}

TEST_F(ImSessionStartedTest, MsrpOverTlsNeedsThePeersFingerprint) {
  // Gives our end a certificate, so that only the peer's fingerprint can be what is missing.
  // TearDown takes it back.
  UseTls();
  struct Case {
    const char* name;
    std::string extra;  // session-level lines of the peer's SDP
    int state;
    int closedType;
  } cases[] = {
      {"no fingerprint: the chat ends as an MSRP failure", "", IMSession::CLOSING, ImError::TIMEOUT},
      {"a session-level fingerprint opens the session", "a=fingerprint:SHA-256 AB:CD:EF\n",
       IMSession::STARTED, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    int id = -1;
    // Made by hand instead of through StartedIncoming, which expects the started state after the
    // ACK. The first row is already closing by then.
    IMSession* s = Offer(kOneToOne, &id, PeerSdp(9, "active", c.extra));
    ASSERT_NE(s, nullptr);
    unsigned int trans = 0;
    ForgetSent();
    Post(s, IMManager::EVENT_ACCEPT_IM_SESSION,
         Pooled(new RequestAcceptImSession(RequestId::REQUEST_ACCEPT_IM_SESSION, id, "Me"), &trans));
    PeerSends(s, id, "ACK");
    // No peer connects in this test. The second row therefore shows only that the session was
    // opened, not that the fingerprint fits any certificate.
    ASSERT_TRUE(WaitState(s, c.state));
    auto closed = RecordsOf(IMSession::NOTIFY_SESSION_CLOSED, id);
    if (c.closedType < 0) {
      EXPECT_TRUE(closed.empty());
      EXPECT_EQ(Kinds(), std::vector<std::string>{"200"});
    } else {
      ASSERT_EQ(closed.size(), 1u);
      EXPECT_EQ(closed[0].Int("errorType"), c.closedType);
      EXPECT_EQ(Kinds(), (std::vector<std::string>{"200", "BYE"}));
    }
  }
}

TEST_F(ImSessionStartedTest, MsrpWaitsForTheDedicatedBearer) {
  // These three values together make the chat ask for a bearer before it opens MSRP. The fixture
  // puts them back, so the test need not do so itself.
  OnScheduler([&] {
    ImsUserProfile* p = Profile();
    p->mUseDedicatedBearer = true;
    p->mPdn = "ims";
    p->mCurPani = "3GPP-E-UTRAN-FDD; utran-cell-id-3gpp=1";
  });
  auto bearer = [&](int state) {
    // Lives on the stack and is passed by pointer, so the manager may use it only during the call,
    // which is finished before the lambda returns.
    DedicatedBearerData report;
    report.mBearerId = 31;
    report.mPdnType = "ims";
    report.mQci = 8;
    report.mState = state;
    report.mFilterCount = 1;
    report.mFilters.push_back({0, 0, 0, 0, 0});
    OnScheduler([&] { Manager()->OnDedicatedBearer(&report); });
  };
  int id = -1;
  IMSession* s = StartedIncoming(PeerSdp(9, "active"), &id);
  ASSERT_NE(s, nullptr);
  const int port = MsrpPortOf(mOurOk);
  // The log line shows that the chat has tried and put the opening off. Only after it does a
  // closed port prove anything.
  ASSERT_TRUE(platform::logring::WaitForLine("dedicated bearer is not available - retry", 5000ms));
  bool opened = true;
  OnScheduler([&] { opened = zeltest::TcpPortListening(port); });
  EXPECT_FALSE(opened) << "no MSRP before the bearer";

  // The bearer comes up: the next try opens the session, and the wait's limit goes.
  bearer(1);
  EXPECT_TRUE(zeltest::WaitUntil([&] { return zeltest::TcpPortListening(port); }, 10000ms)) << port;
  // Starts at -1, so the comparison with 0 fails if the count was never taken. A limit left
  // running would later end a chat that works.
  int limits = -1;
  OnScheduler([&] { limits = hasDelayedEventMessages(s, BaseIMSession::EVENT_BEARER_WAIT_OVER); });
  EXPECT_EQ(limits, 0);
  auto peer = ConnectAsPeer(mOurOk);
  ASSERT_NE(peer, nullptr);
  EXPECT_TRUE(WaitState(s, IMSession::ESTABLISHED));
  // Reports another state for the same bearer id, so the manager is not left with the report made
  // above.
  bearer(3);
}

const char* const kConferenceInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<conference-info xmlns="urn:ietf:params:xml:ns:conference-info" entity="sip:conf@127.0.0.3" state="full" version="1">
  <conference-description><subject>Trip</subject><maximum-user-count>10</maximum-user-count>
  </conference-description>
  <conference-state><user-count>2</user-count></conference-state>
  <users>
    <user entity="sip:chatter@ims.example.net" state="full" yourown="true">
      <roles><entry>chairman</entry></roles>
      <endpoint entity="sip:chatter@127.0.0.1"><status>connected</status><displayname>Me</displayname></endpoint>
    </user>
    <user entity="sip:peer@ims.example.net" state="full">
      <endpoint entity="sip:peer@127.0.0.3"><status>pending</status></endpoint>
    </user>
  </users>
</conference-info>)";

TEST_F(ImSessionStartedTest, GroupChatSubscribesToItsConference) {
  struct Case {
    const char* name;
    int mno;
    bool setting;
    const char* contact;
    bool subscribes;
    // Kept apart from the subscription setting to show that turning on MSRP-CEMA does not cause a
    // subscription by mistake.
    bool cema = false;  // the MSRP-CEMA setting, a setting of its own
  } cases[] = {
      {"operator 9 group chat with the setting on", 9, true, kFocus, true},
      {"operator 9 one-to-one chat", 9, true, kOneToOne, false},
      {"operator 9 with the setting off", 9, false, kFocus, false},
      {"operator 9 with the setting off and MSRP-CEMA on", 9, false, kFocus, false, true},
      {"another operator waits for the established chat", 1, true, kFocus, false},
  };
  bool savedCema = false;
  OnScheduler([&] { savedCema = Profile()->mGlobalConfig->mRcsConfig.mRcsFlag1; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    SetOperator(c.mno, c.setting);
    // With the flag on, the peer's SDP must carry the attribute as well, or the offer would be
    // refused with 488 and the row would test something else.
    OnScheduler([&] { Profile()->mGlobalConfig->mRcsConfig.mRcsFlag1 = c.cema; });
    int id = -1;
    const size_t mark = sStack->SentCount();
    IMSession* s =
        StartedIncoming(PeerSdp(9, "active", c.cema ? "a=msrp-cema\n" : ""), &id, c.contact);
    // Put back before the first assertion that could leave the test, and after the set-up that
    // needed it.
    OnScheduler([&] { Profile()->mGlobalConfig->mRcsConfig.mRcsFlag1 = savedCema; });
    ASSERT_NE(s, nullptr);
    Handler* subscription = nullptr;
    OnScheduler([&] { subscription = s->GetConferenceSubscription(); });
    // Where no SUBSCRIBE is expected the wait is zero, so only what has been sent by now is looked
    // at. The other row gives it time to appear.
    const std::string subscribe =
        WaitSent(mark, [](const std::string& t) { return IsSentRequest(t, "SUBSCRIBE"); },
                 c.subscribes ? 5000ms : 0ms);
    if (!c.subscribes) {
      EXPECT_EQ(subscription, nullptr);
      EXPECT_TRUE(subscribe.empty()) << subscribe;
      if (c.mno == 9) continue;
      // Other operators take no conference picture before the chat is established.
      auto* info = new ImConfSubscribeInfo();
      info->mUsers.resize(1);
      // A conference picture with one user, posted straight to the chat. It must be dropped while
      // the chat is only started, so the host may not see it.
      PostShared(s, IMSession::EVENT_GROUP_CHAT_SUBSCRIBE_INFO, info);
      EXPECT_TRUE(NotificationsOf(NotifyImConfInfoUpdated::ID).empty());
      continue;
    }
    ASSERT_NE(subscription, nullptr);
    ASSERT_FALSE(subscribe.empty());
    EXPECT_EQ(subscribe.rfind("SUBSCRIBE sip:conf@127.0.0.3:5060", 0), 0u) << subscribe;
    EXPECT_EQ(LineValue(subscribe, "Event: "), "conference");
    // The answer goes to the subscription and not to the chat: it is a handler of its own, with
    // its own dialog.
    DeliverText(subscription,
                ResponseTo(subscribe, 200, "Contact: <sip:conf@127.0.0.3:5060>\nExpires: 3600\n"));

    // The focus's picture reaches the host.
    auto notify = [&](int cseq, const std::string& state) {
      // Built from our SUBSCRIBE, so that it belongs to the same dialog. The sequence number has
      // to rise from one NOTIFY to the next, 1 and then 2.
      return FocusNotify(subscribe, cseq, state, kConferenceInfo);
    };
    DeliverText(subscription, notify(1, "active;expires=3600"));
    auto updated = NotificationsOf(NotifyImConfInfoUpdated::ID);
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0].Int("session"), id);
    EXPECT_EQ(updated[0].Text("state"), "full");
    EXPECT_EQ(updated[0].Int("max"), 10);
    EXPECT_EQ(updated[0].Text("subject"), "Trip");
    EXPECT_EQ(updated[0].Text("users"),
              "sip:chatter@ims.example.net|full|1|chairman|connected|Me "
              "sip:peer@ims.example.net|full|0||pending|");
    // An active picture must not replace or drop the subscription. The pointer is only compared,
    // not followed.
    OnScheduler([&] { EXPECT_EQ(s->GetConferenceSubscription(), subscription); });

    // The focus ends the subscription: the chat lets it go.
    DeliverText(subscription, notify(2, "terminated;reason=noresource"));
    // The chat must stop pointing to a subscription that has ended, as it would otherwise use it
    // again when the chat is closed.
    EXPECT_TRUE(zeltest::WaitUntil([&] {
      Handler* left = subscription;
      OnScheduler([&] { left = s->GetConferenceSubscription(); });
      return left == nullptr;
    }));
  }
}

// The established group chat: subscribed to its conference on entering (every operator; an
// operator-9 chat did so already when it started), the focus's picture told to the host, and
// the host's close that leaves through the subscription first on a UP 1.0 or operator-8
// profile with cause 200, else with the BYE at once.
TEST_F(ImSessionStartedTest, EstablishedGroupChatSubscribesAndLeavesThroughItsConference) {
  struct Case {
    const char* name;
    int mno;
    const char* version;
    bool setting;
    const char* contact;
    int cause;
    bool subscribes;
    // Expected only where the chat subscribes, the cause is 200 and the profile is UP 1.0 or
    // operator 8. The row with operator 9 also closes with 200 and still sends its BYE at once.
    bool leavesFirst;
  } cases[] = {
      {"another operator subscribes once established", 1, "", true, kFocus, 603, true, false},
      {"operator 9 keeps the subscription it made", 9, "", true, kFocus, 200, true, false},
      {"UP 1.0 with cause 200 leaves first", 1, "UP_1.0", true, kFocus, 200, true, true},
      {"operator 8 with cause 200 leaves first", 8, "", true, kFocus, 200, true, true},
      {"UP 1.0 with cause 603 sends the BYE at once", 1, "UP_1.0", true, kFocus, 603, true, false},
      {"setting off", 1, "UP_1.0", false, kFocus, 200, false, false},
      {"one-to-one chat", 1, "UP_1.0", true, kOneToOne, 200, false, false},
  };
  std::string savedVersion;
  OnScheduler([&] { savedVersion = Profile()->mRcsProfileVersion; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    SetOperator(c.mno, c.setting);
    OnScheduler([&] { Profile()->mRcsProfileVersion = c.version; });
    int id = -1;
    const size_t mark = sStack->SentCount();
    IMSession* s = StartedIncoming(PeerSdp(9, "active"), &id, c.contact);
    ASSERT_NE(s, nullptr);
    const int port = MsrpPortOf(mOurOk);
    ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::TcpPortListening(port); })) << port;
    // Keeps the MSRP connection open through the whole row, so the chat is still established when
    // the host closes it.
    auto peer = ConnectAsPeer(mOurOk);
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(WaitState(s, IMSession::ESTABLISHED));
    auto subscribes = [&] {
      int n = 0;
      for (size_t i = mark; i < sStack->SentCount(); ++i) {
        const std::string text = sStack->SentText(i);
        // An unsubscription is a SUBSCRIBE too, with Expires 0, so it is left out of the count.
        if (IsSentRequest(text, "SUBSCRIBE") && LineValue(text, "Expires: ") != "0") ++n;
      }
      return n;
    };
    Handler* subscription = nullptr;
    OnScheduler([&] { subscription = s->GetConferenceSubscription(); });
    if (!c.subscribes) {
      EXPECT_EQ(subscription, nullptr);
      EXPECT_EQ(subscribes(), 0);
    } else {
      ASSERT_NE(subscription, nullptr);
      const std::string subscribe =
          WaitSent(mark, [](const std::string& t) { return IsSentRequest(t, "SUBSCRIBE"); });
      ASSERT_FALSE(subscribe.empty());
      // The row for operator 9 depends on this: its chat subscribed on starting and must not do so
      // again on entering the established state.
      EXPECT_EQ(subscribes(), 1) << "one subscription per chat";
      DeliverText(subscription,
                  ResponseTo(subscribe, 200, "Contact: <sip:conf@127.0.0.3:5060>\nExpires: 3600\n"));
      DeliverText(subscription, FocusNotify(subscribe, 1, "active;expires=3600", kConferenceInfo));
      // The picture reaches the host whatever the operator.
      auto updated = RecordsOf(NotifyImConfInfoUpdated::ID, id);
      ASSERT_EQ(updated.size(), 1u);
      EXPECT_EQ(updated[0].Text("state"), "full");
      EXPECT_NE(updated[0].Text("users").find("sip:peer@ims.example.net|full|0|"), std::string::npos)
          << updated[0].Text("users");
      // True for the first row alone: cause 603, operator 1 and no version. There the close that
      // follows has to work with no subscription left.
      if (c.cause != 200 && !c.leavesFirst && c.mno == 1 && std::string(c.version).empty()) {
        // The focus ends the subscription: the established chat lets it go and closes
        // without it.
        DeliverText(subscription,
                    FocusNotify(subscribe, 2, "terminated;reason=noresource"));
        EXPECT_TRUE(zeltest::WaitUntil([&] {
          Handler* left = subscription;
          OnScheduler([&] { left = s->GetConferenceSubscription(); });
          return left == nullptr;
        }));
      }
    }

    // Marks where the close begins, so that neither the first SUBSCRIBE nor messages of earlier
    // rows are taken for its result.
    const size_t beforeClose = sStack->SentCount();
    const unsigned int close = ++mTrans;
    // Sent by the host as a request instead of being posted to the session, so the way through the
    // manager to the chat is covered as well.
    host.Send(close, new RequestCloseImSession(RequestId::REQUEST_IM_CLOSE_SESSION, id, c.cause,
                                               "Bye all"));
    ASSERT_TRUE(host.WaitResponse(close));
    const std::string bye =
        WaitSent(beforeClose, [](const std::string& t) { return IsSentRequest(t, "BYE"); });
    ASSERT_FALSE(bye.empty());
    EXPECT_NE(bye.find("cause=" + std::to_string(c.cause)), std::string::npos) << bye;
    EXPECT_NE(bye.find("Bye all"), std::string::npos) << bye;
    // Where the chat leaves first, the unsubscription goes before the BYE.
    size_t unsubscribeAt = 0, byeAt = 0;
    for (size_t i = beforeClose; i < sStack->SentCount(); ++i) {
      const std::string text = sStack->SentText(i);
      if (!unsubscribeAt && IsSentRequest(text, "SUBSCRIBE") && LineValue(text, "Expires: ") == "0")
        unsubscribeAt = i + 1;
      if (!byeAt && IsSentRequest(text, "BYE")) byeAt = i + 1;
    }
    if (c.leavesFirst) {
      ASSERT_GT(unsubscribeAt, 0u) << "no unsubscription";
      EXPECT_LT(unsubscribeAt, byeAt);
    } else {
      // The text after the check is only made when the check fails. The position is above 0 then,
      // so the subtraction cannot go below the first index.
      EXPECT_EQ(unsubscribeAt, 0u) << sStack->SentText(unsubscribeAt - 1);
    }
    EXPECT_EQ(ChatState(s), IMSession::CLOSING);
  }
  OnScheduler([&] { Profile()->mRcsProfileVersion = savedVersion; });
}

// Two sessions of the user agent chat over a real MSRP connection: the sender's offer, the
// receiver's answer, both established by the sender's empty SEND. The MSRP ports of the offer
// and the answer go to *ports.
void ImSessionStartedTest::ChatOverLoopback(bool tls, std::vector<int>* ports, IMSession** out,
                                            IMSession** in) {
  host.Clear();
  // Both sessions send through the same stack, so all their messages stand in one log. The marks
  // and the tests on method and status decide which end a message came from.
  const size_t mark = sStack->SentCount();
  IMSession* sender = Start();
  ASSERT_NE(sender, nullptr);
  const std::string invite = LastInviteText();
  ASSERT_FALSE(invite.empty());
  if (tls) {
    EXPECT_NE(invite.find("a=fingerprint:"), std::string::npos) << invite;
  }

  // The receiver takes the INVITE as the manager would hand it over; the host accepts.
  IMSession* receiver = nullptr;
  // Stands for the second user: a fresh session under the same profile, which gets the INVITE text
  // exactly as the sender wrote it.
  OnScheduler([&] { receiver = Manager()->AllocateIMSession(sChatHandle, "", ""); });
  ASSERT_NE(receiver, nullptr);
  const int rid = receiver->GetSessionHandle();
  DeliverText(receiver, invite);
  ASSERT_EQ(ChatState(receiver), IMSession::UAS_STARTING);
  const unsigned int accept = ++mTrans;
  host.Send(accept, new RequestAcceptImSession(RequestId::REQUEST_ACCEPT_IM_SESSION, rid, "Receiver"));
  ASSERT_TRUE(host.WaitResponse(accept));

  // The answers go to the sender, its ACK to the receiver.
  DeliverText(sender, WaitSent(mark, [](const std::string& t) { return IsSentResponse(t, 180, "INVITE"); }));
  const std::string ok = WaitSent(mark, [](const std::string& t) { return IsSentResponse(t, 200, "INVITE"); });
  ASSERT_FALSE(ok.empty());
  // The receiver listens on its own thread from its 200: the sender is told once it does,
  // as a peer across a network would be.
  const int port = MsrpPortOf(ok);
  ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::TcpPortListening(port); })) << port;
  // Taken before the sender hears of the 200, so the ACK found behind it can only be the one for
  // this answer.
  const size_t afterOk = sStack->SentCount();
  DeliverText(sender, ok);
  DeliverText(receiver, WaitSent(afterOk, [](const std::string& t) { return IsSentRequest(t, "ACK"); }));

  // The sender connects and opens with the empty SEND; the receiver answers it.
  ASSERT_TRUE(WaitState(sender, IMSession::ESTABLISHED, 20000ms));
  ASSERT_TRUE(WaitState(receiver, IMSession::ESTABLISHED, 20000ms));
  // The passive receiver is told twice, the active sender once.
  auto established = RecordsOf(IMSession::NOTIFY_SESSION_ESTABLISHED, rid);
  ASSERT_EQ(established.size(), 2u);
  // What the peer accepts is read from the SDP that our own library writes, which lists one type
  // more than the scripted peer does.
  EXPECT_EQ(established[0].Text("acceptTypes"), "message/cpim application/im-iscomposing+xml");
  EXPECT_EQ(RecordsOf(IMSession::NOTIFY_SESSION_ESTABLISHED, sender->GetSessionHandle()).size(), 1u);
  for (IMSession* s : {sender, receiver}) {
    EXPECT_TRUE(RecordsOf(IMSession::NOTIFY_SESSION_CLOSED, s->GetSessionHandle()).empty());
  }
  EXPECT_TRUE(RecordsOf(IMSession::NOTIFY_SESSION_STARTED, sender->GetSessionHandle()).size() == 1u);
  // The offer's port first, then the answer's. The results are set only here, so a run that
  // stopped earlier leaves the caller's values as they were.
  if (ports) *ports = {MsrpPortOf(invite), port};
  if (out) *out = sender;
  if (in) *in = receiver;
}

TEST_F(ImSessionStartedTest, ChatBetweenTwoSessionsOverLoopbackMsrp) {
  struct Case {
    const char* name;
    bool tls;
  } cases[] = {{"over TCP", false}, {"over TLS", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.tls) UseTls();
    ChatOverLoopback(c.tls);
    // A fatal failure inside the helper ends only the helper, so the loop has to stop itself
    // before the next row builds on a broken chat.
    if (HasFatalFailure()) return;
  }
}

// Another program listens on the MSRP ports the counter hands out next (8880 is a common
// HTTP port): the offer and the answer name ports the library could bind, and the chat opens
// and carries a message. Over IPv4 and IPv6, the other program on either family.
TEST_F(ImSessionStartedTest, ChatStartsWhileAnotherProgramHoldsTheNextMsrpPorts) {
  struct Case {
    const char* name;
    const char* local;
    bool otherOnIpv6;
  } cases[] = {{"IPv4, other on IPv4", "127.0.0.1", false},
               {"IPv4, other on IPv6", "127.0.0.1", true},
               {"IPv6, other on IPv6", "::1", true},
               {"IPv6, other on IPv4", "::1", false}};
  // The address and its type are changed for each row and put back straight after the chat has
  // opened, before any return.
  std::string savedAddr;
  std::string savedType;
  OnScheduler([&] {
    savedAddr = Profile()->mLocalIpAddr;
    savedType = Profile()->mIpType;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnScheduler([&] {
      Profile()->mLocalIpAddr = c.local;
      Profile()->mIpType = ImsUserProfile::IsIpV6Addr(c.local) ? "ipv6" : "ipv4";
    });
    int counter = 0;
    OnScheduler([&] { counter = ImsUserProfile::sMsrpPortCounter; });
    // Takes the next eight ports before the chat asks for any, starting from where the counter
    // stands now. The object keeps them until the row ends, so both the offer and the answer have
    // to go past them.
    zeltest::PortsHeldElsewhere other(zeltest::NextMsrpPorts(counter, 8), c.otherOnIpv6);
    ASSERT_TRUE(other.Started());
    std::vector<int> ports;
    IMSession* sender = nullptr;
    ChatOverLoopback(false, &ports, &sender);
    OnScheduler([&] {
      Profile()->mLocalIpAddr = savedAddr;
      Profile()->mIpType = savedType;
    });
    // Checked only after the profile is restored. Without it a failed chat would leave sender
    // null, and it is used below.
    if (HasFatalFailure()) return;
    for (int port : ports) {
      EXPECT_FALSE(other.Holds(port)) << port << " is the other's";
    }
    host.Clear();
    auto message = std::make_unique<ImMessage>();
    message->mBody = "past the other program";
    message->mContentType = "text/plain";
    // A message id of its own for each row, so no row's message can be taken for a repetition of
    // an earlier one.
    message->mMessageId = std::string("held-") + c.name;
    // The message is owned by the request from here on, so the local pointer is empty afterwards.
    host.Send(++mTrans, new RequestSendImMessage(RequestId::REQUEST_IM_SENDMSG,
                                                 sender->GetSessionHandle(), std::move(message)));
    // The notification comes from the receiving session, so the text has gone through the MSRP
    // connection on the ports named above and not merely into the sender's queue.
    EXPECT_TRUE(zeltest::WaitUntil(
        [&] { return !NotificationsOf(NotifyImMessageReceived::NOTIFY_ID).empty(); },
        10000ms))
        << "the message never arrived";
  }
}

}  // namespace
