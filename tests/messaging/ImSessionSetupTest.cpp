// A chat the host starts: the INVITE, the answers it gets (provisional, success, error, and
// those a starting chat does not take), the cancel while it rings, deregistration, and what
// the host is told at each step.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ChatFixture.h"
#include "messaging/IMSession.h"
#include "runtime/RequestId.h"
#include "runtime/records/MessagingRecords.h"
#include "ua/MsrpPortHolder.h"
#include "ua/SslContext.h"

using chattest::kChatAnswerSdp;
using fttest::OnScheduler;

namespace {

using chattest::kChatAnswerSdp;

// Adds nothing to ChatFixture. The empty subclass only gives these tests a suite name of their
// own; the chat, the recording host and the sent-message log they work on come from the fixture.
class ImSessionSetupTest : public chattest::ChatFixture {};

TEST_F(ImSessionSetupTest, StartSendsTheInviteAndAnswersWithTheSessionKey) {
  std::optional<zelhost::HostRecord> answer;
  // Start fills the host's answer through the pointer. The answer is dereferenced below without a
  // check of its own, so the test relies on a non-null session meaning that the answer is there as
  // well.
  IMSession* s = Start(&answer);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(answer->Text("key"), "chat-key-0001");
  EXPECT_EQ(answer->Int("errorType"), 0);
  EXPECT_EQ(answer->Int("session"), s->GetSessionHandle());
  // The list is compared whole, so a second INVITE or any other request sent along with the first
  // would fail here too.
  EXPECT_EQ(MethodsSent(), std::vector<std::string>{"INVITE"});
  EXPECT_EQ(ChatState(s), IMSession::UAC_STARTING);
}

TEST_F(ImSessionSetupTest, InviteAnswersMoveTheChatAndTellTheHost) {
  struct Case {
    const char* name;
    std::vector<int> statuses;
    std::string extra;
    // The states are IMSession's own values, so -1 is free to mark a row whose chat has to
    // disappear instead of settling in a state.
    int state;                        // -1: released
    std::vector<std::string> methods;  // sent after the INVITE
    std::vector<int> progress;         // 11012 codes
    // A success row expects type 0 with code -1, an error row type 1 with the SIP status as code:
    // 486 gives 1 and 486. With -1 no 11001 may come at all, and the two fields after it are not
    // read.
    int startedType;                   // 11001 error type, -1: none
    int startedCode;
    int retryAfter;
    // Also compared with 399 outside the started check, to pick the row whose warning text is
    // looked at. The row without an 11001 therefore has to keep another value here, as it has no
    // record to read the text from.
    int warningCode;
  } cases[] = {
      {"ringing, then accepted", {180, 200}, "", IMSession::STARTED, {"ACK"}, {180}, 0, -1, -1, -1},
      {"accepted with 202", {202}, "", IMSession::STARTED, {"ACK"}, {}, 0, -1, -1, -1},
      {"busy with Retry-After and Warning", {486},
       "Retry-After: 30\nWarning: 399 peer.example.net \"busy here\"\n", -1, {}, {}, 1, 486, 30,
       399},
      {"local time-out code", {709}, "", -1, {}, {}, 1, 709, -1, -1},
      // Every final answer ends the wait: any code above the others, and any 2xx.
      {"above the error range", {710}, "", -1, {}, {}, 1, 710, -1, -1},
      {"any other 2xx", {204}, "", IMSession::STARTED, {"ACK"}, {}, 0, -1, -1, -1},
      {"session progress twice", {183, 183}, "", IMSession::UAC_STARTING, {}, {183, 183}, -1, 0,
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Notifications are counted per row, so those of the previous row's chat have to go before the
    // new one starts.
    host.Clear();
    IMSession* s = Start();
    ASSERT_NE(s, nullptr);
    // Taken while the chat surely exists. In the rows that end with an error the session is
    // released and s must not be touched again; from there on the chat is known by this number
    // only.
    const int id = s->GetSessionHandle();
    // Drops the INVITE from the log, so that the methods compared below are only what the answers
    // caused. For {180, 200} that is a single ACK, sent for the 200.
    ForgetSent();
    for (int status : c.statuses) {
      // Integer division picks the 2xx answers: 200, 202 and 204 give 2 and carry the peer's SDP,
      // while 180, 486 or 710 give 1, 4 and 7 and go without a body.
      Deliver(s, Response(status, c.extra, status / 100 == 2 ? kChatAnswerSdp : ""));
    }
    // The release is waited for by handle, since it may come after the delivery has returned and
    // the pointer is no longer valid once it has. A chat that stays is asked for its state
    // directly.
    if (c.state < 0) {
      EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); },
                                     std::chrono::milliseconds(10000)));
    } else {
      EXPECT_EQ(ChatState(s), c.state);
    }
    EXPECT_EQ(MethodsSent(), c.methods);
    auto progress = NotificationsOf(IMSession::NOTIFY_SESSION_PROGRESS);
    // Stops the test on a wrong count, because the loop below indexes both lists together. The row
    // with 183 twice expects two records: a repeated provisional answer is passed on each time,
    // not merged.
    ASSERT_EQ(progress.size(), c.progress.size());
    for (size_t i = 0; i < progress.size(); ++i) {
      EXPECT_EQ(progress[i].Int("errorType"), ImError::PROVISIONAL);
      EXPECT_EQ(progress[i].Int("errorCode"), c.progress[i]);
      EXPECT_EQ(progress[i].Int("session"), id);
    }
    auto started = NotificationsOf(IMSession::NOTIFY_SESSION_STARTED);
    if (c.startedType < 0) {
      EXPECT_TRUE(started.empty());
    } else {
      // Has to stop the test when the count is wrong, since the first record is read here and once
      // more for the warning text.
      ASSERT_EQ(started.size(), 1u);
      EXPECT_EQ(started[0].Int("errorType"), c.startedType);
      EXPECT_EQ(started[0].Int("errorCode"), c.startedCode);
      EXPECT_EQ(started[0].Int("retryAfter"), c.retryAfter);
      EXPECT_EQ(started[0].Int("warningCode"), c.warningCode);
    }
    if (c.warningCode == 399) {
      EXPECT_EQ(started[0].Text("warningText"), "busy here");
    }
  }
}

// The session type makes the chat a group chat, new (sent to the factory with the list) or
// rejoined (sent to the group's own URI); the rejoin flag alone does not.
TEST_F(ImSessionSetupTest, SessionTypeMakesTheChatAGroupChat) {
  struct Case {
    const char* name;
    int sessionType;
    // Goes into mGroupFlag. In the table it only decides where a group INVITE goes: with session
    // type 1 the request line names the factory when it is false and the single recipient when it
    // is true.
    bool rejoin;
    std::vector<std::string> recipients;
    bool group;
    const char* requestLine;
  } cases[] = {  // the chats are closed by the fixture
      {"one-to-one", 0, false, {"sip:peer@ims.example.net"}, false,
       "INVITE sip:peer@ims.example.net SIP/2.0"},
      {"new group at the factory", 1, false,
       {"sip:alice@ims.example.net", "sip:bob@ims.example.net"}, true,
       "INVITE sip:factory@ims.example.net SIP/2.0"},
      {"rejoined group", 1, true, {"sip:group-7@ims.example.net"}, true,
       "INVITE sip:group-7@ims.example.net SIP/2.0"},
  };
  // The factory address sits in the configuration that the profile points to, which outlives a
  // single chat, so the value found is put back after the last row.
  std::string savedFactory;
  // Profile and session state is read and changed through OnScheduler in these tests. The lambda
  // works on locals by reference that are used right after, so the call has to be finished when it
  // returns.
  OnScheduler([&] {
    ImsUserProfile* p = Root()->GetUserAgentManager()->GetUserProfile(sChatHandle);
    savedFactory = p->mGlobalConfig->mRcsConfig.mRcsText1;
    p->mGlobalConfig->mRcsConfig.mRcsText1 = "sip:factory@ims.example.net";
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetSent();
    // Start hands the parameters to this function before the chat is started, so a row changes
    // only the three fields it is about and keeps the fixture's values for the others.
    IMSession* s = Start(nullptr, [&](ImSessionParam& p) {
      p.mSessionType = c.sessionType;
      p.mGroupFlag = c.rejoin;
      p.mRecipients = c.recipients;
    });
    ASSERT_NE(s, nullptr);
    // Starts as the opposite of the expected value, so the comparison below can only hold if the
    // scheduler really wrote the session's answer into it.
    bool group = !c.group;
    OnScheduler([&] { group = s->IsConferenceSession(); });
    EXPECT_EQ(group, c.group);
    // front() on an empty list is undefined behaviour, so the test has to stop here when nothing
    // was sent.
    ASSERT_FALSE(SentStartLines().empty());
    EXPECT_EQ(SentStartLines().front(), c.requestLine);
  }
  OnScheduler([&] {
    Root()->GetUserAgentManager()->GetUserProfile(sChatHandle)->mGlobalConfig->mRcsConfig.mRcsText1 =
        savedFactory;
  });
}

// A host chat that wants its set-up only: once the 200 OK came it is acknowledged, the host
// told the chat started, a BYE with Reason cause 200 "Call completed" ends the dialog and the
// host is told the chat closed; the chat never listens for MSRP and goes once the BYE is
// answered. Without the flag the same answer starts the chat.
TEST_F(ImSessionSetupTest, CloseAfterSetupEndsTheChatOnceItsOkHasCome) {
  // The second pass is the control: the same 200 without the flag must start the chat, open MSRP
  // and set the refresh timer. This shows that the checks of the first pass can tell the
  // difference.
  for (const bool close : {true, false}) {
    SCOPED_TRACE(close ? "close after set-up" : "kept");
    host.Clear();
    IMSession* s = Start(nullptr, [&](ImSessionParam& p) { p.mCloseAfterSetup = close; });
    ASSERT_NE(s, nullptr);
    const int id = s->GetSessionHandle();
    bool flag = !close;
    OnScheduler([&] { flag = s->ClosesAfterSetup(); });
    EXPECT_EQ(flag, close);
    ForgetSent();
    // The session interval is 1800 seconds and we are the refresher, being the end that sent the
    // INVITE. A chat that stays has to refresh at half of it, 900 seconds, which is the 900000 ms
    // looked for among the alarms.
    Deliver(s, Response(200, "Session-Expires: 1800;refresher=uac\n", kChatAnswerSdp));
    auto started = NotificationsOf(IMSession::NOTIFY_SESSION_STARTED);
    ASSERT_EQ(started.size(), 1u);
    // Read right after the answer was handled. A chat that ends sets no refresh at all, so the
    // same search has to fail for it further down.
    const std::vector<int> alarms = AlarmDelays();
    const bool refreshes = std::find(alarms.begin(), alarms.end(), 900000) != alarms.end();
    EXPECT_EQ(started[0].Int("errorType"), ImError::NONE);
    auto closed = NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED);
    bool listening = false;
    // An MSRP session object on the chat is taken as the sign that it listens. The pointer is only
    // compared with null on the scheduler and not kept.
    OnScheduler([&] { listening = ImSessionProbe::Msrp(s) != nullptr; });
    if (!close) {
      EXPECT_EQ(MethodsSent(), std::vector<std::string>{"ACK"});
      EXPECT_EQ(ChatState(s), IMSession::STARTED);
      EXPECT_TRUE(closed.empty());
      EXPECT_TRUE(listening) << "the passive end listens from the 200";
      EXPECT_TRUE(refreshes);
      // The remaining checks are about the chat that closes itself; the kept one stays open here
      // and is left to the fixture.
      continue;
    }
    EXPECT_EQ(MethodsSent(), (std::vector<std::string>{"ACK", "BYE"}));
    EXPECT_EQ(ChatState(s), IMSession::CLOSING);
    EXPECT_FALSE(listening);
    const auto sent = Sent();
    // The BYE is read as the second message, here and for its answer below, so the list must hold
    // exactly the ACK and the BYE.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(chattest::LineValue(sent[1], "Reason: "), "SIP;cause=200;text=\"Call completed\"");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].Int("errorType"), ImError::CLOSED_BY_PEER);
    EXPECT_EQ(closed[0].Int("errorCode"), -1);
    EXPECT_EQ(closed[0].Int("cause"), -1);
    // Both records are there at the same time, so their presence says nothing about order. The
    // sequence numbers show that the host heard of the start before the close.
    EXPECT_LT(started[0].seq, closed[0].seq);
    EXPECT_FALSE(refreshes) << "no session timer for a chat that is ending";
    // The chat stays in CLOSING until its BYE is answered. The answer is built from the sent BYE
    // itself, so that it matches that transaction.
    DeliverText(s, ResponseTo(sent[1], 200));
    EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); }, std::chrono::milliseconds(10000)));
    // Counted again after the release, because the end of the BYE could have told the host a
    // second time.
    EXPECT_EQ(NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED).size(), 1u) << "told once";
  }
}

TEST_F(ImSessionSetupTest, ClosingARingingChatCancelsIt) {
  struct Case {
    const char* name;
    int event;
    // Only the host's own close carries a request that must be answered. For the other two events
    // the request stays null and no transaction number is handed out.
    bool hostRequest;
    int closedType;  // 11002 error type, -1: none
  } cases[] = {
      {"host close", IMManager::EVENT_CLOSE_IM_SESSION, true, -1},
      {"internal close", IMManager::EVENT_CLOSE_IM_SESSION_INTERNAL, false, -1},
      {"deregistration", IMManager::EVENT_DEREGISTERED, false, ImError::DEREGISTERED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    IMSession* s = Start();
    ASSERT_NE(s, nullptr);
    const int id = s->GetSessionHandle();
    // Makes the chat ring before it is closed. ForgetSent follows, so the list compared below
    // holds the CANCEL alone and not the INVITE.
    Deliver(s, Response(180, "", ""));
    ForgetSent();
    unsigned int trans = 0;
    Request* request = nullptr;
    if (c.hostRequest) {
      // Pooled also gives the request its transaction number through trans, by which the host's
      // answer is found below.
      request = Pooled(new RequestCloseImSession(RequestId::REQUEST_IM_CLOSE_SESSION, id), &trans);
    }
    Post(s, c.event, request);
    EXPECT_EQ(MethodsSent(), std::vector<std::string>{"CANCEL"});
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].find("\r\nReason:"), std::string::npos) << "a CANCEL without Reason";
    // The CANCEL does not end the chat by itself: the INVITE still has to get its final answer, so
    // the session stays in CLOSING until the 487 is delivered at the end of the row.
    EXPECT_EQ(ChatState(s), IMSession::CLOSING);
    if (c.hostRequest) {
      // The host is answered as soon as the close is handled, before the 487 is delivered. It does
      // not wait for the peer.
      auto answer = host.WaitResponse(trans);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->Int("result"), ImError::CLOSED_BY_PEER);
      EXPECT_EQ(answer->Int("session"), id);
    }
    auto closed = NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED);
    // The host hears of the close through 11002 only for the deregistration. Its own close is
    // reported by the answer to its request, and the internal close of this table is not reported.
    if (c.closedType < 0) {
      EXPECT_TRUE(closed.empty());
    } else {
      ASSERT_EQ(closed.size(), 1u);
      EXPECT_EQ(closed[0].Int("errorType"), c.closedType);
    }
    // The INVITE's 487 ends the cancelled chat.
    Deliver(s, Response(487, "", ""));
    EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); }, std::chrono::milliseconds(10000)));
  }
}

TEST_F(ImSessionSetupTest, AnAcceptThatCrossesTheCancelIsAcknowledgedAndEnded) {
  IMSession* s = Start();
  ASSERT_NE(s, nullptr);
  const int id = s->GetSessionHandle();
  Post(s, IMManager::EVENT_CLOSE_IM_SESSION_INTERNAL);
  // Drops the INVITE and whatever the close has sent, so the methods compared next are only what
  // the late 200 causes.
  ForgetSent();
  Deliver(s, Response(200, "", kChatAnswerSdp));
  // A 200 sets up the dialog even though we gave the chat up. It must be acknowledged like any
  // other, and after that only a BYE can end the dialog.
  EXPECT_EQ(MethodsSent(), (std::vector<std::string>{"ACK", "BYE"}));
  EXPECT_EQ(ChatState(s), IMSession::CLOSING);
  // The BYE is not answered in this test, so the session has to be there still, waiting for that
  // answer.
  EXPECT_TRUE(ChatAlive(id));
}

// The body of an offered chat: its SDP answer and further parts.
std::string Mixed(const std::vector<std::pair<std::string, std::string>>& parts) {
  // Builds a multipart body with the boundary b, which must be the one in the Content-Type that
  // the offer below uses. The SDP is always the first part, since a chat cannot be set up without
  // it.
  std::string body = std::string("--b\nContent-Type: application/sdp\n\n") + kChatAnswerSdp;
  // Each further part opens with a line break before its boundary, so the part before it needs
  // none at its end. One message/cpim part gives: --b, the SDP, --b, the message, --b--.
  for (const auto& [type, text] : parts) body += "\n--b\nContent-Type: " + type + "\n\n" + text;
  return body + "\n--b--\n";
}

// The two entries come back to the host as one participants text, separated by a blank and in the
// order of the list.
const char* const kResourceList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<resource-lists xmlns=\"urn:ietf:params:xml:ns:resource-lists\"><list>"
    "<entry uri=\"sip:alice@ims.example.net\"/><entry uri=\"sip:bob@ims.example.net\"/>"
    "</list></resource-lists>";

// A CPIM message with its own headers, a blank line, the content headers, a blank line and the
// text. From and To are anonymous, so the peer's address that the host gets has to come from the
// INVITE. The blanks around "true" are deliberate data: the row for operator 9 still expects
// silence as 1.
const char* const kFirstMessage =
    "From: <sip:anonymous@anonymous.invalid>\n"
    "To: <sip:anonymous@anonymous.invalid>\n"
    "NS: imdn <urn:ietf:params:imdn>\n"
    "NS: CMCCfeature <urn:cmcc:feature>\n"
    "imdn.Message-ID: first-1\n"
    "DateTime: 2026-12-28T10:15:30.000Z\n"
    "imdn.Disposition-Notification: positive-delivery, display\n"
    "imdn.Original-To: <sip:chatter@ims.example.net>\n"
    "CMCCfeature.silenceSupported:  true \n"
    "\n"
    "Content-type: text/plain;charset=UTF-8\n"
    "\n"
    "hello first";

// What an offered chat tells the host, read from its INVITE: group or one-to-one, the peer,
// whether the store-and-forward service holds it, the peer's SDP and Contact, and the chat
// message the INVITE carries.
TEST_F(ImSessionSetupTest, OfferedChatRingsAndTellsTheHost) {
  const std::string contact = "Contact: <sip:peer@127.0.0.3:5060>\n";
  struct Case {
    const char* name;
    std::string headers;
    std::string body;  // empty: the SDP alone
    std::string tech;  // messaging technology of the profile
    std::string version;
    int mno;  // -1: the profile's own
    // Only the listed fields are compared, so a row names what it is about and leaves the rest
    // open. Numbers are compared as text too, such as "0" and "1".
    std::map<std::string, std::string> want;
  } cases[] = {
      {"one-to-one", contact, "", "SIMPLE", "", -1,
       {{"group", "0"}, {"alias", "Peer Name"}, {"remoteUri", "sip:peer@ims.example.net"},
        {"participants", "sip:chatter@ims.example.net"}, {"conferenceUri", ""},
        {"msrpHost", "127.0.0.1"}, {"deferred", "0"}, {"storeAndForward", "0"},
        {"acceptTypes", "message/cpim"}, {"acceptWrappedTypes", "*"}, {"closedGroup", "0"},
        {"revoke", "0"}, {"fallback", "0"}, {"firstBody", ""}, {"firstId", ""}}},
      {"focus contact", "Contact: <sip:conf@127.0.0.3:5060>;isfocus\n", "", "SIMPLE", "", -1,
       {{"group", "1"}, {"conferenceUri", "sip:conf@127.0.0.3:5060"}, {"participants", ""}}},
      {"resource list makes a group chat", contact,
       Mixed({{"application/resource-lists+xml", kResourceList}}), "SIMPLE", "", -1,
       {{"group", "1"}, {"conferenceUri", "sip:peer@127.0.0.3:5060"},
        {"participants", "sip:alice@ims.example.net sip:bob@ims.example.net"}}},
      {"referred, SIMPLE: deferred",
       contact + "Referred-By: \"Ref\" <sip:ref@ims.example.net>\n", "", "SIMPLE", "", -1,
       {{"alias", "Ref"}, {"remoteUri", "sip:ref@ims.example.net"}, {"deferred", "1"}}},
      {"referred, CPM: not deferred",
       contact + "Referred-By: <sip:ref@ims.example.net>\n", "", "CPM", "UP_2.0", -1,
       {{"deferred", "0"}}},
      {"referred, CPM on UP 1.0: deferred",
       contact + "Referred-By: <sip:ref@ims.example.net>\n", "", "CPM", "UP_1.0", -1,
       {{"deferred", "1"}}},
      {"referred group chat: not deferred",
       "Contact: <sip:conf@127.0.0.3:5060>;isfocus\nReferred-By: <sip:ref@ims.example.net>\n", "",
       "SIMPLE", "", -1, {{"group", "1"}, {"deferred", "0"}}},
      {"deferred service, CPM",
       contact + "P-Asserted-Service: urn:urn-7:3gpp-service.ims.icsi.oma.cpm.deferred\n", "",
       "CPM", "UP_2.0", -1, {{"deferred", "1"}}},
      {"deferred service, SIMPLE: not read",
       contact + "P-Asserted-Service: urn:urn-7:3gpp-service.ims.icsi.oma.cpm.deferred\n", "",
       "SIMPLE", "", -1, {{"deferred", "0"}}},
      {"from the store-and-forward server",
       contact + "P-Asserted-Identity: <sip:rcse-standfw@ims.example.net>\n", "", "SIMPLE", "",
       -1, {{"storeAndForward", "1"}, {"remoteUri", "sip:rcse-standfw@ims.example.net"}}},
      {"sent from the user's other device", contact + "Direction: Out\n", "", "SIMPLE", "", -1,
       {{"remoteUri", "sip:chatter@ims.example.net"}}},
      {"revocation and fallback",
       "Contact: <sip:peer@127.0.0.3:5060>;+g.gsma.rcs.msgrevoke;+g.gsma.rcs.msgfallback\n", "",
       "SIMPLE", "", -1, {{"revoke", "1"}, {"fallback", "1"}}},
      {"closed group chat", "Contact: <sip:conf@127.0.0.3:5060>;isfocus\n",
       std::string(kChatAnswerSdp) + "a=chatroom:org.openmobilealliance.groupchat.closed\n",
       "SIMPLE", "", -1, {{"closedGroup", "1"}}},
      {"first message",
       "Contact: <sip:peer@127.0.0.3:5060>;+sip.instance=\"<urn:gsma:imei:35-1>\"\n",
       Mixed({{"message/cpim", kFirstMessage}}), "SIMPLE", "", -1,
       {{"firstFrom", "sip:peer@ims.example.net"}, {"firstBody", "hello first"},
        {"firstType", "text/plain;charset=UTF-8"}, {"firstId", "first-1"},
        {"firstDateTime", "2026-12-28T10:15:30.000Z"},
        {"firstDisposition", "positive-delivery, display"},
        {"firstInstance", "<urn:gsma:imei:35-1>"},
        {"firstOriginalTo", "sip:chatter@ims.example.net"}, {"firstTo", ""},
        {"firstSilence", "0"}}},
      {"first message, CMCC",
       contact + "P-Asserted-Identity: <sip:+8613800000000@ims.example.net>\n",
       Mixed({{"message/cpim", kFirstMessage}}), "SIMPLE", "", 9,
       {{"firstFrom", "sip:peer@ims.example.net"}, {"firstTo", "sip:chatter@ims.example.net"},
        {"firstAsserted", "sip:+8613800000000@ims.example.net"},
        {"firstRequestUri", "sip:chatter@127.0.0.1"}, {"firstSilence", "1"}}},
      {"a damaged Referred-By costs its own fields",
       contact + "Referred-By: \"x\" sip:missing-brackets@ims.example.net\n", "", "SIMPLE", "",
       -1,
       {{"remoteUri", ""}, {"alias", ""}, {"msrpHost", "127.0.0.1"},
        {"participants", "sip:chatter@ims.example.net"}, {"acceptTypes", "message/cpim"}}},
  };
  // All three profile values are changed by the rows and shared with whatever runs later, so they
  // are kept here and put back after the loop.
  std::string savedTech;
  std::string savedVersion;
  ImsUserProfile::MNO savedMno{};
  OnScheduler([&] {
    savedTech = Profile()->mImTech;
    savedVersion = Profile()->mRcsProfileVersion;
    savedMno = Profile()->mMno;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnScheduler([&] {
      Profile()->mImTech = c.tech;
      Profile()->mRcsProfileVersion = c.version;
      // Each row sets all three values, also those it does not care about, so that none is carried
      // over from the row before. With mno at -1 this puts the profile's own operator back after a
      // row that used 9.
      Profile()->mMno = c.mno < 0 ? savedMno : static_cast<ImsUserProfile::MNO>(c.mno);
    });
    host.Clear();
    ForgetSent();
    int id = -1;
    // True only when the body starts with the boundary, as the bodies from Mixed do. The closed
    // group row also brings a body of its own, but a plain SDP, which has to go out as
    // application/sdp.
    const bool mixed = c.body.rfind("--b", 0) == 0;
    IMSession* s = Offer(c.headers, &id, c.body.empty() ? kChatAnswerSdp : c.body,
                         "<sip:chatter@ims.example.net>",
                         mixed ? "multipart/mixed;boundary=b" : "application/sdp");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 180 Ringing"});
    EXPECT_EQ(ChatState(s), IMSession::UAS_STARTING);
    auto offered = NotificationsOf(IncomingImChatNotification::kNotifyId);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].Int("session"), id);
    EXPECT_EQ(offered[0].Text("contribution"), "contrib-1");
    // A missing field fails with its name, and the loop goes on, so one run shows every wrong
    // field of the offer.
    for (const auto& [key, value] : c.want) EXPECT_EQ(offered[0].Text(key), value) << key;
  }
  OnScheduler([&] {
    Profile()->mImTech = savedTech;
    Profile()->mRcsProfileVersion = savedVersion;
    Profile()->mMno = savedMno;
  });
}

// The peer's SDP must carry "msrp-cema" where the configuration asks for it: without, the
// chat is refused 488 after its 180, the host never hears of it and the chat goes.
TEST_F(ImSessionSetupTest, OfferWithoutCemaIsRefusedWhereCemaIsRequired) {
  struct Case {
    const char* name;
    bool required;
    bool offered;
    std::vector<std::string> sent;
  } cases[] = {
      {"required, missing", true, false,
       {"SIP/2.0 180 Ringing", "SIP/2.0 488 Not Acceptable Here"}},
      {"required, present", true, true, {"SIP/2.0 180 Ringing"}},
      {"not required", false, false, {"SIP/2.0 180 Ringing"}},
  };
  bool saved = false;
  OnScheduler([&] { saved = Profile()->mGlobalConfig->mRcsConfig.mRcsFlag1; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to be set before the offer is delivered, because the chat decides about the peer's SDP
    // while it handles the INVITE.
    OnScheduler([&] { Profile()->mGlobalConfig->mRcsConfig.mRcsFlag1 = c.required; });
    host.Clear();
    ForgetSent();
    int id = -1;
    // The attribute is appended after the last line of the SDP, so it belongs to the media part
    // there.
    const std::string sdp = std::string(kChatAnswerSdp) + (c.offered ? "a=msrp-cema\n" : "");
    IMSession* s = Offer("Contact: <sip:peer@127.0.0.3:5060>\n", &id, sdp);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SentStartLines(), c.sent);
    // Taken from the expected messages: two of them mean the 180 followed by the 488, one means
    // that the chat goes on ringing.
    const bool refused = c.sent.size() == 2;
    EXPECT_EQ(NotificationsOf(IncomingImChatNotification::kNotifyId).size(), refused ? 0u : 1u);
    if (refused) {
      EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); }, std::chrono::milliseconds(10000)));
      // The host never heard of this chat, so telling it about a close would name a session it
      // does not know.
      EXPECT_TRUE(NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED).empty());
    } else {
      EXPECT_EQ(ChatState(s), IMSession::UAS_STARTING);
    }
  }
  OnScheduler([&] { Profile()->mGlobalConfig->mRcsConfig.mRcsFlag1 = saved; });
}

TEST_F(ImSessionSetupTest, InviteWithoutContactIsRefused) {
  int id = -1;
  // The empty header text leaves out the Contact, without which there is no address for later
  // requests in the dialog. The refusal comes before any 180, unlike the one for the missing CEMA
  // attribute.
  IMSession* s = Offer("", &id);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 400 Bad Request"});
  EXPECT_TRUE(NotificationsOf(IncomingImChatNotification::kNotifyId).empty());
  EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); }, std::chrono::milliseconds(10000)));
}

TEST_F(ImSessionSetupTest, OfferedChatFollowsTheHostAndThePeer) {
  const std::string contact = "Contact: <sip:peer@127.0.0.3:5060>\n";
  // The first four are events on our side, of which ACCEPT, REJECT0 and CLOSE carry a host request
  // that must be answered. The last three are requests that the peer sends in the dialog.
  enum Step { ACCEPT, REJECT0, CLOSE, DEREGISTER, ACK, CANCEL, BYE };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> sent;  // after the 180
    int state;                      // -1: released
    int closedType;                 // 11002, -1: none
    // Used by REJECT0 alone. The table expects 486 to go out as it is, while 0, 180, 200 and 700
    // all become 603, since none of them is a failure status an INVITE can end with.
    int cause = 0;                  // of a reject
  } cases[] = {
      {"accepted, then acknowledged", {ACCEPT, ACK}, {"SIP/2.0 200 OK"}, IMSession::STARTED, -1},
      {"an ACK before the accept is ignored", {ACK}, {}, IMSession::UAS_STARTING, -1},
      {"reject without a code", {REJECT0}, {"SIP/2.0 603 Decline"}, -1, -1},
      {"reject with a failure code", {REJECT0}, {"SIP/2.0 486 Busy Here"}, -1, -1, 486},
      // Only a failure can end an INVITE the host rejects.
      {"reject with a success code", {REJECT0}, {"SIP/2.0 603 Decline"}, -1, -1, 200},
      {"reject with a provisional code", {REJECT0}, {"SIP/2.0 603 Decline"}, -1, -1, 180},
      {"reject with a code past 699", {REJECT0}, {"SIP/2.0 603 Decline"}, -1, -1, 700},
      {"host close before the accept", {CLOSE}, {"SIP/2.0 603 Decline"}, -1, -1},
      {"deregistration before the accept", {DEREGISTER}, {"SIP/2.0 503 Service Unavailable"}, -1,
       ImError::DEREGISTERED},
      {"cancel while ringing", {CANCEL}, {"SIP/2.0 200 OK", "SIP/2.0 487 Request Terminated"}, -1,
       ImError::CLOSED_BY_PEER},
      {"cancel after our 200 changes nothing", {ACCEPT, CANCEL},
       {"SIP/2.0 200 OK", "SIP/2.0 200 OK"}, IMSession::UAS_STARTING, -1},
      // A BYE may overtake the ACK of our 200, or end an offer still ringing.
      {"bye before the ACK of our 200", {ACCEPT, BYE}, {"SIP/2.0 200 OK", "SIP/2.0 200 OK"}, -1,
       ImError::CLOSED_BY_PEER},
      {"bye while ringing", {BYE}, {"SIP/2.0 200 OK", "SIP/2.0 487 Request Terminated"}, -1,
       ImError::CLOSED_BY_PEER},
      {"bye after the host's close, before the ACK", {ACCEPT, CLOSE, BYE},
       {"SIP/2.0 200 OK", "SIP/2.0 200 OK"}, -1, -1},
      // After our 200 a reject can only end the dialog: with a BYE once the ACK is in.
      {"reject after the accept", {ACCEPT, REJECT0, ACK},
       {"SIP/2.0 200 OK", "BYE sip:peer@127.0.0.3:5060 SIP/2.0"}, IMSession::CLOSING, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int id = -1;
    IMSession* s = Offer(contact, &id);
    ASSERT_NE(s, nullptr);
    // Cleared after the offer was delivered, so neither its notification nor its 180 counts in the
    // checks below.
    host.Clear();
    ForgetSent();
    // Collects the transaction number of each host request in the row. A row can have two, as the
    // one that accepts and then rejects.
    std::vector<unsigned int> answers;
    for (Step step : c.steps) {
      unsigned int trans = 0;
      switch (step) {
        case ACCEPT:
          Post(s, IMManager::EVENT_ACCEPT_IM_SESSION,
               Pooled(new RequestAcceptImSession(RequestId::REQUEST_ACCEPT_IM_SESSION, id, "Me"),
                      &trans));
          answers.push_back(trans);
          break;
        case REJECT0:
        case CLOSE:
          // One request type serves both steps. A close always goes with cause 0, even in a row
          // that sets one, and only the reject hands over the row's cause.
          Post(s, step == CLOSE ? IMManager::EVENT_CLOSE_IM_SESSION : IMManager::EVENT_REJECT_IM_SESSION,
               Pooled(new RequestCloseImSession(step == CLOSE ? RequestId::REQUEST_IM_CLOSE_SESSION : RequestId::REQUEST_REJECT_IM_SESSION, id, step == CLOSE ? 0 : c.cause), &trans));
          answers.push_back(trans);
          break;
        case DEREGISTER: Post(s, IMManager::EVENT_DEREGISTERED); break;
        case ACK: PeerSends(s, id, "ACK"); break;
        case CANCEL: PeerSends(s, id, "CANCEL"); break;
        case BYE: PeerSends(s, id, "BYE"); break;
      }
    }
    // Where two 200s are expected, the first answers the INVITE and the second the CANCEL or the
    // BYE. A 200 followed by a 487 is the other case: the peer's request is accepted and the still
    // open INVITE is ended.
    EXPECT_EQ(SentStartLines(), c.sent);
    for (unsigned int trans : answers) {
      auto answer = host.WaitResponse(trans);
      EXPECT_TRUE(answer);
      // A request may be answered neither twice nor not at all. The accept followed by a reject is
      // where a second answer to the first request would show.
      EXPECT_EQ(host.ResponseCount(trans), 1u);
    }
    if (c.state < 0) {
      EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); }, std::chrono::milliseconds(10000)));
    } else {
      EXPECT_EQ(ChatState(s), c.state);
    }
    auto closed = NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED);
    if (c.closedType < 0) {
      EXPECT_TRUE(closed.empty());
    } else {
      // Every row runs: one chat's failure leaves the next rows their own checks.
      EXPECT_EQ(closed.size(), 1u);
      if (!closed.empty()) {
        EXPECT_EQ(closed[0].Int("errorType"), c.closedType);
      }
    }
  }
}

// An offer the host never answers ends when the proxies give it up, the profile's timer C,
// unless the host or the peer ended it first.
TEST_F(ImSessionSetupTest, OfferedChatRingsNoLongerThanTimerC) {
  // In milliseconds, as Advance takes it. The wait is cut at 5000 before its end, so the value has
  // to be well above zero for the test to mean anything.
  const int timerC = static_cast<int>(Profile()->mTimerC);
  ASSERT_GT(timerC, 0);
  enum Step { NONE, ACCEPT, CANCEL };
  struct Case {
    const char* name;
    Step before;
    bool refused;  // 408 and 11002 with a timeout at timer C
  } cases[] = {
      {"never answered", NONE, true},
      {"accepted", ACCEPT, false},
      {"cancelled", CANCEL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int id = -1;
    IMSession* s = Offer(chattest::kOneToOneContact, &id);
    ASSERT_NE(s, nullptr);
    // The peer sends no ACK in this row, so our 200 alone must be enough to stop the limit for the
    // unanswered offer.
    if (c.before == ACCEPT) Accept(s, id);
    if (c.before == CANCEL) PeerSends(s, id, "CANCEL");
    // Drops the 180 and what the accept or the cancel sent and reported, so only what the moving
    // clock causes is left.
    host.Clear();
    ForgetSent();
    // Real time runs on beside the moved clock: the not-yet check leaves it room.
    Advance(timerC - 5000);
    if (c.refused) {
      EXPECT_EQ(ChatState(s), IMSession::UAS_STARTING) << "still rings just before";
      EXPECT_TRUE(SentStartLines().empty());
    }
    // Completes the wait. With a timer C of 180000 ms the clock would have gone to 175000 first
    // and reaches 180000 here.
    Advance(5000);
    const std::vector<std::string> sent = SentStartLines();
    const bool timedOut =
        std::find(sent.begin(), sent.end(), "SIP/2.0 408 Request Timeout") != sent.end();
    // Only the 408 is looked for, not the whole list, so other messages that an accepted chat
    // sends as the clock moves do not matter.
    EXPECT_EQ(timedOut, c.refused);
    if (!c.refused) continue;
    EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); }, std::chrono::milliseconds(10000)));
    auto closed = NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].Int("session"), id);
    EXPECT_EQ(closed[0].Int("errorType"), ImError::TIMEOUT);
  }
}

// The counter goes round the whole range in minutes on a busy device: a chat still open then
// keeps its port, as an offer still ringing keeps the one its INVITE named, until it is gone.
TEST_F(ImSessionSetupTest, ChatHoldsItsMsrpPortUntilItIsGone) {
  // Skips the ten characters of "m=message " and reads the number up to the next blank: "m=message
  // 8880 TCP/MSRP *" gives 8880. A text without that line gives -1, which no port can equal.
  auto portIn = [](const std::string& text) {
    const size_t at = text.find("m=message ");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 10);
  };
  // The port a chat started now names, the chat ended at once.
  auto nextPortFrom = [&](int counter) {
    // Puts the shared counter back on a port that is known to be in use, as it would stand there
    // after a full round, so the next chat has to step past it.
    OnScheduler([counter] { ImsUserProfile::sMsrpPortCounter = counter; });
    IMSession* s = Start();
    if (s == nullptr) return -1;
    const std::string invite = LastInviteText();
    const int id = s->GetSessionHandle();
    // Declining the INVITE ends the helper chat, and the wait for its release keeps it from
    // holding a port during the next call.
    DeliverText(s, ResponseTo(invite, 603));
    EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); }, std::chrono::milliseconds(5000)));
    return portIn(invite);
  };
  IMSession* starting = Start();
  ASSERT_NE(starting, nullptr);
  const std::string invite = LastInviteText();
  // The port we named in our own INVITE. The second one, below, is named in the 200 to an offer,
  // so both ways of handing out a port are covered.
  const int offerPort = portIn(invite);
  int id = -1;
  IMSession* offered = Offer(chattest::kOneToOneContact, &id);
  ASSERT_NE(offered, nullptr);
  // Leaves the 200 as the first message sent after the accept, which is where the answer's port is
  // read from.
  ForgetSent();
  Accept(offered, id);
  const std::vector<std::string> sent = Sent();
  ASSERT_FALSE(sent.empty());
  const int answerPort = portIn(sent.front());
  ASSERT_GT(offerPort, 0);
  ASSERT_GT(answerPort, 0);
  for (int held : {offerPort, answerPort}) {
    SCOPED_TRACE(held);
    EXPECT_NE(nextPortFrom(held), held) << "handed out while its chat lives";
  }
  // Read before the chat is declined, because the session may be gone right after.
  const int startingId = starting->GetSessionHandle();
  DeliverText(starting, ResponseTo(invite, 603));
  PeerSends(offered, id, "BYE");
  EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(startingId) && !ChatAlive(id); },
                                 std::chrono::milliseconds(5000)));
  // Lets the work that is still queued after the release run before the port list is asked.
  fttest::Drain();
  // Given back with its chat (another program may have bound it since: what the library
  // holds is asked).
  for (int freed : {offerPort, answerPort}) {
    SCOPED_TRACE(freed);
    bool held = true;
    OnScheduler([&] { held = MsrpPortHolder::IsHeld(freed); });
    EXPECT_FALSE(held) << "still held after its chat";
  }
}

// An answer that cannot be made (no MSRP port the library can bind; here no certificate for
// MSRP over TLS, which fails the same SDP) refuses the offer: the host's accept fails, the
// host is told the chat closed, and the session goes.
TEST_F(ImSessionSetupTest, AcceptWithoutAnAnswerRefusesTheOffer) {
  int id = -1;
  IMSession* s = Offer(chattest::kOneToOneContact, &id);
  ASSERT_NE(s, nullptr);
  std::string savedTrans;
  SslContext* savedContext = nullptr;
  // Changed only now, after the offer was taken and rings, so that what fails is the making of the
  // answer and not the handling of the INVITE.
  OnScheduler([&] {
    savedTrans = Profile()->mMsrpTransType;
    savedContext = Profile()->mSslContext;
    Profile()->mMsrpTransType = "MSRPoTLS";
    Profile()->mSslContext = nullptr;
  });
  ForgetSent();
  host.Clear();
  const unsigned int trans = Accept(s, id);
  // Put back before the first assertion, so a failing check cannot leave the profile on TLS
  // without a certificate for later tests.
  OnScheduler([&] {
    Profile()->mMsrpTransType = savedTrans;
    Profile()->mSslContext = savedContext;
  });
  auto answer = host.WaitResponse(trans);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Int("errorType"), ImError::NOT_CARRIED_OUT);
  const std::vector<std::string> sent = SentStartLines();
  // Exactly one message: the refusal takes the place of the 200, and no second final answer may
  // follow it. The reason phrase after 500 is left open.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("SIP/2.0 500", 0), 0u) << sent[0];
  auto closed = NotificationsOf(IMSession::NOTIFY_SESSION_CLOSED);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].Int("session"), id);
  EXPECT_TRUE(zeltest::WaitUntil([&] { return !ChatAlive(id); }, std::chrono::milliseconds(5000)));
}

}  // namespace
