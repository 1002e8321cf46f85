/*
 * Extends the file transfer fixture so that tests can run whole chats inside one process. A chat
 * comes either from the host's start request or from an INVITE written as text, and further SIP
 * text then moves it on. What the chat tells the host is read back as string fields, filled by a
 * copier that is registered once. The chat user agent is also created once and shared through a
 * static handle, while each test clears the records before it starts and deregisters its chats at
 * the end. Lookups in the manager and changes to the profile run on the scheduler thread, and time
 * is skipped by a clock offset.
 */
#pragma once
// Chats over the real library: the chat user agent, the host's start request, an offered
// chat handed to a fresh session as the manager does, the peer's requests in its dialog and
// the host records of a chat.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FtFixture.h"
#include "ImSessionProbe.h"
#include "messaging/IMSession.h"
#include "platform/clock.h"
#include "runtime/ElapsedRealTime.h"
#include "runtime/RequestId.h"
#include "runtime/records/GroupChatRecords.h"
#include "runtime/records/MessagingRecords.h"
#include "ua/GlobalConfig.h"

namespace chattest {

using fttest::FtFixture;
using fttest::OnScheduler;

// The peer's Contact: a one-to-one chat, or the focus of a group chat.
const char* const kOneToOneContact = "Contact: <sip:peer@127.0.0.3:5060>\n";
// Both Contact constants end with a newline because Offer pastes them between two other header
// lines.
const char* const kFocusContact = "Contact: <sip:conf@127.0.0.3:5060>;isfocus\n";

// The value of a header line ("Name: value") or SDP line ("a=path:") of a text, or empty.
inline std::string LineValue(const std::string& text, const std::string& prefix) {
  // The newline in front ties the match to the start of a line, so the very first line of a text
  // is never found. With "CSeq: " the line "CSeq: 1 INVITE" gives "1 INVITE". The search is
  // case-sensitive, and the prefix must include the blank after the colon.
  size_t at = text.find("\n" + prefix);
  if (at == std::string::npos) return "";
  at += 1 + prefix.size();
  // Stops at either line ending, so text in wire form works too. On a last line without an ending,
  // the value runs to the end of the text.
  const size_t end = text.find_first_of("\r\n", at);
  return text.substr(at, end - at);
}

// The default body of an offered chat. Port 9000 stands in both the media line and the path, and
// message/cpim is the type Established expects to be reported to the host.
const char* const kChatAnswerSdp =
    "v=0\n"
    "o=- 1 1 IN IP4 127.0.0.1\n"
    "s=-\n"
    "c=IN IP4 127.0.0.1\n"
    "t=0 0\n"
    "m=message 9000 TCP/MSRP *\n"
    "a=accept-types:message/cpim\n"
    "a=accept-wrapped-types:*\n"
    "a=path:msrp://127.0.0.1:9000/chat1;tcp\n"
    "a=sendrecv\n"
    "a=setup:active\n";

class ChatFixture : public FtFixture {
 protected:
  void SetUp() override {
    FtFixture::SetUp();
    // Made by the first test and reused by later ones. After a failed creation the handle stays
    // negative, so the next test tries again.
    if (sChatHandle < 0) sChatHandle = CreateChatUa();
    ASSERT_GE(sChatHandle, 0);
    AddChatCopier();
    // Lets the work of the setup finish before the records are cleared; otherwise late ones would
    // count as the test's own.
    ASSERT_TRUE(fttest::Drain());
    host.Clear();
    platform::logring::Clear();
    ForgetSent();
  }

  void TearDown() override {
    // Time goes back to normal first, so the closing below runs on the real clock.
    platform::clock::SetTestOffsetMs(0);
    // The log is printed only for a failed test, and only when the environment variable is set.
    if (HasFailure() && getenv("CHAT_TEST_LOG")) {
      for (const auto& line : platform::logring::Snapshot()) printf("%s\n", line.text.c_str());
    }
    // A starting chat closes in two steps: the first deregistration cancels, the second ends.
    bool gone = false;
    // An accepted chat the peer never acknowledged takes one more: the BYE waits for it.
    for (int round = 0; round < 4 && !gone; ++round) {
      // Each round sends one deregistration and gives the chats up to two seconds to go. Another
      // round follows only if some are left.
      OnScheduler([&] {
        SendEventMessage(CreateEventMessage(Manager(), IMManager::EVENT_DEREGISTERED,
                                            new PrimitiveData<int>(sChatHandle), 0, true));
      });
      gone = zeltest::WaitUntil(
          [&] {
            // Starts at 1, so a count that could not be taken is not mistaken for an empty
            // manager.
            size_t n = 1;
            OnScheduler([&] { n = Manager()->GetIMSessionCount(); });
            return n == 0;
          },
          std::chrono::milliseconds(2000));
    }
    EXPECT_TRUE(gone) << "a chat was never released";
    // Put back only after the wait for the chats, so they close under the operator the test ran
    // with.
    if (mOperatorSaved) {
      OnScheduler([&] {
        Profile()->mMno = mSavedMno;
        Profile()->mGlobalConfig->mRcsConfig.mRcsFlag2 = mSavedSubscribe;
      });
    }
    FtFixture::TearDown();
  }

  // Looked up again on each call, so no profile pointer is kept between tests.
  ImsUserProfile* Profile() { return Root()->GetUserAgentManager()->GetUserProfile(sChatHandle); }
  // The operator, and whether group chats subscribe to their conference; put back after the
  // test.
  void SetOperator(int mno, bool subscribe) {
    OnScheduler([&] {
      ImsUserProfile* p = Profile();
      // Only the first call in a test saves the old values. A second one would save what the first
      // had set, and TearDown would restore the wrong operator.
      if (!mOperatorSaved) {
        mOperatorSaved = true;
        mSavedMno = p->mMno;
        mSavedSubscribe = p->mGlobalConfig->mRcsConfig.mRcsFlag2;
      }
      p->mMno = static_cast<ImsUserProfile::MNO>(mno);
      p->mGlobalConfig->mRcsConfig.mRcsFlag2 = subscribe;
    });
  }

  // Moves "now" on and lets what fell due run. What the scheduler has in hand finishes
  // first: a state arms its timer after the event that moved it, and a timer armed after
  // the move would count from the new "now".
  void Advance(int ms) {
    fttest::Drain();
    // The offset adds up: Advance(1000) followed by Advance(500) leaves the clock 1500 ms ahead.
    mOffset += ms;
    platform::clock::SetTestOffsetMs(mOffset);
    GetEventScheduler()->ProcessTimeout();
    // The second drain lets the handlers of the due timers finish, so the caller can check their
    // effects at once.
    fttest::Drain();
  }
  // "Now" on the scheduler's clock.
  static int64_t Now() { return ElapsedRealTime(); }
  // Moves "now" on to that time, never back, and lets what fell due run.
  void AdvanceTo(int64_t when) {
    // Measured from the current time, so real time that has already passed is not added again: for
    // a target of 5000 at 4200, the step is 800. Advance takes an int, so the step has to fit into
    // one.
    const int64_t step = when - Now();
    if (step > 0) Advance(step);
  }
  // The delays of the host alarms asked for.
  std::vector<int> AlarmDelays() {
    std::vector<int> out;
    for (auto& n : NotificationsOf(20001)) out.push_back(n.Int("second"));
    return out;
  }

  // Returns the transaction number that Pooled writes into trans, with which a test can look up
  // the host's answer.
  unsigned int Accept(IMSession* s, int id) {
    unsigned int trans = 0;
    Post(s, IMManager::EVENT_ACCEPT_IM_SESSION,
         Pooled(new RequestAcceptImSession(RequestId::REQUEST_ACCEPT_IM_SESSION, id, "Me"), &trans));
    return trans;
  }
  // An offered chat, accepted and acknowledged, then in the established state.
  IMSession* Established(int* id, const std::string& headers = kOneToOneContact) {
    // The offer, the accept and the ACK bring the chat to STARTED by normal handling. The last
    // step is forced through the probe, so no media connection is needed.
    IMSession* s = Offer(headers, id);
    if (s == nullptr) return nullptr;
    Accept(s, *id);
    PeerSends(s, *id, "ACK");
    EXPECT_EQ(ChatState(s), IMSession::STARTED);
    // Cleared here so that the one notification counted below can only come from entering the
    // state.
    host.Clear();
    // Both calls run in one scheduler job, so no event can reach the chat between the change of
    // state and its entry action.
    OnScheduler([&] {
      ImSessionProbe::SetState(s, IMSession::ESTABLISHED);
      ImSessionProbe::Enter(s, IMSession::ESTABLISHED);
    });
    // Entering tells the host, with what the peer accepts.
    auto established = NotificationsOf(IMSession::NOTIFY_SESSION_ESTABLISHED);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function. The check for
    // an empty list then guards the access to the first element.
    EXPECT_EQ(established.size(), 1u);
    if (!established.empty()) {
      EXPECT_EQ(established[0].Int("session"), *id);
      EXPECT_EQ(established[0].Int("errorType"), 0);
      EXPECT_EQ(established[0].Text("acceptTypes"), "message/cpim");
    }
    return s;
  }

  void DeliverText(Handler* s, const std::string& text) {
    ASSERT_FALSE(text.empty());
    // The second argument tells resip that the message came from outside. The raw pointer it
    // returns is owned by the caller and goes into a unique_ptr for delivery.
    auto* msg = resip::SipMessage::make(resip::Data(text.data(), text.size()), true);
    ASSERT_NE(msg, nullptr) << text;
    Deliver(s, std::unique_ptr<resip::SipMessage>(msg));
  }
  // A response of the peer to a request we sent; the peer's tag where the request had none.
  static std::string ResponseTo(const std::string& request, int status, const std::string& extra = "") {
    // Via, From, Call-ID and CSeq are copied from the request so that the response matches its
    // transaction. A To without a tag gets ";tag=peer-tag", as in the answer to a first INVITE;
    // one inside a dialog keeps its own. Extra headers must each end with a newline, because
    // Content-Length follows directly.
    std::string to = LineValue(request, "To: ");
    if (to.find(";tag=") == std::string::npos) to += ";tag=peer-tag";
    const std::string text = "SIP/2.0 " + std::to_string(status) + " Whatever\n"
                             "Via: " + LineValue(request, "Via: ") + "\n"
                             "From: " + LineValue(request, "From: ") + "\n"
                             "To: " + to + "\n"
                             "Call-ID: " + LineValue(request, "Call-ID: ") + "\n"
                             "CSeq: " + LineValue(request, "CSeq: ") + "\n" + extra +
                             "Content-Length: 0\n\n";
    return WireText(text);
  }

  // The focus's conference NOTIFY in the dialog our SUBSCRIBE made; a conference-info body
  // when one is given.
  static std::string FocusNotify(const std::string& subscribe, int cseq, const std::string& state,
                                 const std::string& body = "") {
    // The focus sends this request, so To and From of the SUBSCRIBE change places. The tag added
    // to From is the one ResponseTo gives the peer, which keeps the NOTIFY in the same dialog. The
    // branch is built from the Call-ID and the CSeq number, so a NOTIFY with a new number is a new
    // transaction.
    const std::string callId = LineValue(subscribe, "Call-ID: ");
    std::string text =
        "NOTIFY sip:chatter@127.0.0.1 SIP/2.0\n"
        "Via: SIP/2.0/UDP 127.0.0.3:5060;branch=z9hG4bK-focus" +
        std::to_string(std::hash<std::string>{}(callId) % 100000) + "-" + std::to_string(cseq) +
        "\n"
        "Max-Forwards: 70\n"
        "From: " + LineValue(subscribe, "To: ") + ";tag=peer-tag\n"
        "To: " + LineValue(subscribe, "From: ") + "\n"
        "Call-ID: " + callId + "\n"
        "CSeq: " + std::to_string(cseq) + " NOTIFY\n"
        "Contact: <sip:conf@127.0.0.3:5060>\n"
        "Event: conference\n"
        "Subscription-State: " + state + "\n";
    if (body.empty()) return WireText(text + "Content-Length: 0\n\n");
    // Only the headers go through WireText. The body is appended unchanged, so its size is exactly
    // the Content-Length, and the line endings around that header are written by hand.
    return WireText(text + "Content-Type: application/conference-info+xml\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  // Asks for the user agent through the host, as an application would, and returns its handle, or
  // -1 when no answer comes or the result is not zero.
  int CreateChatUa() {
    zeltest::UaFields fields;
    // A free UDP port, so the user agent does not collide with another socket on the machine.
    fields.selfPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    fields.impu = "sip:chatter@ims.example.net";
    fields.impi = "chatter@ims.example.net";
    fields.profileId = 302;
    fields.services = {"im", "ft", "slm"};
    fields.featureIds = {10, 11, 12, 19, 21};
    host.Send(++mTrans, zeltest::MakeRecord(fields).release());
    auto answer = host.WaitResponse(mTrans);
    if (!answer || answer->Int("result") != 0) return -1;
    const int handle = answer->Int("value");
    // The profile belongs to the library, so it is completed on the scheduler thread. With the
    // dedicated bearer switched off, chats do not wait for one before opening their media.
    OnScheduler([&] {
      ImsUserProfile* profile = Root()->GetUserAgentManager()->GetUserProfile(handle);
      if (!profile) return;
      profile->mFeatureList = {10, 11, 12, 19, 21};
      profile->mPcscfAddrList = {"127.0.0.3"};
      profile->mLocalIpAddr = "127.0.0.1";
      profile->mPrefId = profile->mImpu;
      profile->mUseDedicatedBearer = false;
    });
    return handle;
  }

  // The host's start request; the chat it made, or null.
  IMSession* Start(std::optional<zelhost::HostRecord>* answer = nullptr,
                   const std::function<void(ImSessionParam&)>& fill = {}) {
    auto* param = new ImSessionParam;
    param->mSessionKey = "chat-key-0001";
    param->mRecipients = {"sip:peer@ims.example.net"};
    // Runs after the defaults are set, so a test can replace the key or the recipients.
    if (fill) fill(*param);
    const unsigned int trans = ++mTrans;
    host.Send(trans, new ImStartSessionData(RequestId::REQUEST_IM_START_SESSION, sChatHandle, param,
                                            std::make_unique<ImMessage>()));
    auto response = host.WaitResponse(trans);
    // Drained before counting, so that a second answer to the same request would be noticed.
    fttest::Drain();
    EXPECT_EQ(host.ResponseCount(trans), 1u) << "answered once";
    // Handed out before the error check, so a test of a refused start can still read the answer.
    if (answer) *answer = response;
    if (!response || response->Int("errorType") != 0) return nullptr;
    IMSession* s = nullptr;
    // Yields null when the handle is unknown or belongs to another kind of session.
    OnScheduler([&] { s = dynamic_cast<IMSession*>(Manager()->FindIMSession(response->Int("session"))); });
    return s;
  }
  // Returns -1 when the manager no longer lists this session under its handle. The pointer itself
  // is used to get the handle, so it must still be valid; for a chat that may be gone, call
  // ChatAlive with the number.
  int ChatState(IMSession* s) {
    int key = -1;
    OnScheduler([&] {
      if (Manager()->FindIMSession(s->GetSessionHandle()) == s) key = s->GetStateKey();
    });
    return key;
  }
  bool ChatAlive(int id) {
    bool alive = false;
    OnScheduler([&] { alive = Manager()->FindIMSession(id) != nullptr; });
    return alive;
  }
  // Keeps the first word of each start line: "INVITE sip:a SIP/2.0" becomes "INVITE", and a
  // response would show up as "SIP/2.0".
  std::vector<std::string> MethodsSent() {
    std::vector<std::string> out;
    for (const std::string& line : SentStartLines()) out.push_back(line.substr(0, line.find(' ')));
    return out;
  }

  static void AddChatCopier() {
    // The host is shared by all tests, so without this flag each SetUp would add the same copier
    // again.
    static bool added = false;
    if (added) return;
    added = true;
    // Turns a record into text fields and answers true, or answers false for a record of a type it
    // does not handle.
    zelhost::HarnessHost::Instance().AddCopier([](ImsData& record, zelhost::HostRecord& out) {
      if (auto* c = dynamic_cast<NotifyImConfInfoUpdated*>(&record)) {
        out.fields["session"] = std::to_string(c->mSessionId);
        out.fields["state"] = c->mState;
        out.fields["max"] = std::to_string(c->mMaxUserCount);
        out.fields["subject"] = c->mSubject;
        std::string users;
        // One entry per user, separated by blanks, in the order entity, state, own, role, endpoint
        // status and display name, such as "sip:a@x|connected|1|user|connected|Ann". A display
        // name with a blank in it makes the list ambiguous to split.
        for (const ImConfUser& u : c->mUsers) {
          users += (users.empty() ? "" : " ") + u.mEntity + "|" + u.mState + "|" +
                   (u.mYourOwn ? "1" : "0") + "|" + u.mRole + "|" + u.mEndpoint.mStatus + "|" +
                   u.mEndpoint.mDisplayName;
        }
        out.fields["users"] = users;
        return true;
      }
      auto* r = dynamic_cast<IncomingImChatNotification*>(&record);
      if (r == nullptr) return false;
      auto join = [](const std::vector<std::string>& list) {
        std::string text;
        for (const std::string& item : list) text += (text.empty() ? "" : " ") + item;
        return text;
      };
      out.fields["session"] = std::to_string(r->mSessionId);
      out.fields["msrpHost"] = r->mRemoteMsrpAddress;
      out.fields["deferred"] = r->mFlag1 ? "1" : "0";
      out.fields["storeAndForward"] = r->mFlag2 ? "1" : "0";
      // The parameter and message fields exist only when the record carries those parts, so a
      // missing field differs from an empty one.
      if (r->mParam) {
        const ImSessionParam& p = *r->mParam;
        out.fields["group"] = p.mGroupFlag ? "1" : "0";
        out.fields["conferenceUri"] = p.mStr2;
        out.fields["alias"] = p.mAlias;
        out.fields["remoteUri"] = p.mStr4;
        out.fields["contribution"] = p.mContributionId;
        out.fields["participants"] = join(p.mRecipients);
        out.fields["closedGroup"] = p.mClosedGroupFlag ? "1" : "0";
        out.fields["acceptTypes"] = join(p.mList1);
        out.fields["acceptWrappedTypes"] = join(p.mList2);
        out.fields["revoke"] = p.mRevokeSupported ? "1" : "0";
        out.fields["fallback"] = p.mFallbackSupported ? "1" : "0";
      }
      if (r->mMessage) {
        const ImMessage& m = *r->mMessage;
        out.fields["firstFrom"] = m.mFrom;
        out.fields["firstBody"] = m.mBody;
        out.fields["firstType"] = m.mContentType;
        out.fields["firstId"] = m.mMessageId;
        out.fields["firstDateTime"] = m.mDateTime;
        // A message without this header gives an empty text instead of a missing field.
        auto disposition = m.mHeaders.find("imdn.disposition-notification");
        out.fields["firstDisposition"] = disposition == m.mHeaders.end() ? "" : disposition->second;
        out.fields["firstInstance"] = m.mStr1;
        out.fields["firstOriginalTo"] = m.mStr2;
        out.fields["firstTo"] = m.mTo;
        out.fields["firstAsserted"] = m.mStr5;
        out.fields["firstRequestUri"] = m.mStr6;
        out.fields["firstSilence"] = m.mSilenceSupported ? "1" : "0";
      }
      return true;
    });
  }

  // A chat the peer offers, handed to a fresh session as the manager does.
  IMSession* Offer(const std::string& headers, int* id, const std::string& sdp = kChatAnswerSdp,
                   const std::string& to = "<sip:chatter@ims.example.net>",
                   const std::string& contentType = "application/sdp") {
    IMSession* s = nullptr;
    // The session is allocated on the scheduler thread, and its handle is stored for the caller
    // before the INVITE is delivered. The handle also goes into the branch and the Call-ID: for
    // handle 7 the call is "chat-in-7", which PeerSends builds again from the same number.
    OnScheduler([&] { s = Manager()->AllocateIMSession(sChatHandle, "", ""); });
    if (s == nullptr) return nullptr;
    *id = s->GetSessionHandle();
    // Content-Length is counted on the body in wire form, since the line endings differ from those
    // of the constant. The headers argument must be empty or end with a newline.
    Deliver(s, fttest::ParseSip(
                   "INVITE sip:chatter@127.0.0.1 SIP/2.0\n"
                   "Via: SIP/2.0/UDP 127.0.0.3:5060;branch=z9hG4bK-chat" + std::to_string(*id) + "\n"
                   "Max-Forwards: 70\n"
                   "From: \"Peer Name\" <sip:peer@ims.example.net>;tag=peer-tag\n"
                   "To: " + to + "\n"
                   "Call-ID: chat-in-" + std::to_string(*id) + "\n"
                   "CSeq: 1 INVITE\n" + headers +
                   "Contribution-ID: contrib-1\n"
                   "Content-Type: " + contentType + "\n"
                   "Content-Length: " + std::to_string(WireText(sdp).size()) + "\n\n" + sdp));
    return s;
  }
  // A request of the peer in the dialog of the offered chat.
  void PeerSends(IMSession* s, int id, const std::string& method, const std::string& extra = "") {
    // An ACK or CANCEL repeats the INVITE's CSeq number 1, other methods use 2. A CANCEL also
    // needs the INVITE's branch to match it, while the ACK of a 2xx answer is a transaction of its
    // own and gets a different one. The extra headers must end with a newline.
    Deliver(s, fttest::ParseSip(
                   method + " sip:chatter@127.0.0.1 SIP/2.0\n"
                   "Via: SIP/2.0/UDP 127.0.0.3:5060;branch=z9hG4bK-chat" +
                   (method == "ACK" ? std::string("ack") : std::string()) + std::to_string(id) + "\n"
                   "Max-Forwards: 70\n"
                   "From: <sip:peer@ims.example.net>;tag=peer-tag\n"
                   "To: <sip:chatter@ims.example.net>\n"
                   "Call-ID: chat-in-" + std::to_string(id) + "\n"
                   "CSeq: " + std::string(method == "ACK" || method == "CANCEL" ? "1 " : "2 ") + method +
                   "\n" + extra + "Content-Length: 0\n\n"));
  }

  // Shared by all tests of the process; a negative value means that there is no user agent yet.
  static inline int sChatHandle = -1;
  // Starts at zero for each test, because gtest builds a new fixture object every time. That
  // matches the clock offset, which TearDown sets back to zero.
  int64_t mOffset = 0;
  bool mOperatorSaved = false;
  // The two saved values mean something only while mOperatorSaved is true.
  ImsUserProfile::MNO mSavedMno{};
  bool mSavedSubscribe = false;
};

}  // namespace chattest
