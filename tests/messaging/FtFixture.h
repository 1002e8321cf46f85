/*
 * Drives real FTSession objects from a test body and lets it read back what they did. The first
 * test of the process installs the capturing stack, starts the host side and creates one user
 * agent, which later tests share. A test then takes a session from NewSession, feeds it events or
 * parsed SIP through Post and Deliver, and reads the outcome with Sent, StateOf and
 * NotificationsOf. The posting helpers drain the scheduler before they return, so the outcome can
 * be checked on the next line. TearDown empties the manager again, because sessions and request
 * slots live in objects shared by the whole process.
 */
#pragma once
// File transfers over the real library: a user agent made by the host's request, sessions
// allocated by the messaging manager, test code run on the scheduler thread, what the
// sessions send kept by a capturing stack and what they tell the host copied by the host.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/FTSession.h"
#include "messaging/IMManager.h"
#include "messaging/ImSessionRecords.h"
#include "platform/android/log.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Handler.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/RequestPool.h"
#include "runtime/ZelIms.h"
#include "tests/host/HarnessHost.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/SchedulerJobs.h"
#include "tests/support/Wait.h"
#include "tests/ua/ProfileRecord.h"
#include "tests/ua/StackSeam.h"
#include "ua/ImsUserProfile.h"
#include "ua/SipStackInterface.h"
#include "ua/UserAgentManager.h"

// Reaches into a session to put it in a state or read what its states keep.
struct FtSessionProbe {
  // These helpers touch the session on the calling thread and do no hop of their own, so call them
  // inside OnScheduler once the session is live.
  static void SetState(FTSession* s, int key) { s->mStateMachine.SetInitialState(key); }
  static void SetTotals(FTSession* s, int64_t total, int64_t transferred) {
    s->mTotal = total;
    s->mTransferred = transferred;
  }
  static ImDialog* Dialog(FTSession* s) { return s->mDialog; }
  static void SetCancelRequest(FTSession* s, Request* r) { s->mCancelRequest = r; }
  static void SetBodilessId(FTSession* s, const std::string& id) { s->mBodilessSendId = id; }
  static void SetReceiveMode(FTSession* s, bool on) { s->mReceiveMode = on; }
  // Hands out a reference into the session: writes change the session itself, and the reference
  // dies with it.
  static FtFileSelector& Selector(FTSession* s) { return s->mFileSelector; }
  static void StartFileTransfer(FTSession* s) { s->StartFileTransfer(); }
  static void OpenMsrpSession(FTSession* s) { s->OpenMsrpSession(); }
  static std::string RemoteFingerprint(FTSession* s) { return s->RemoteFingerprint(); }
};

namespace fttest {

using zelhost::HarnessHost;
using zelhost::HostRecord;

using Runner = zeltest::SchedulerRunner;
using zeltest::Drain;
using zeltest::OnScheduler;
using zeltest::TheRunner;

// Test texts may mix bare line feeds with wire line ends: a carriage return is added only where it
// is lacking, so "a\nb\r\n" becomes "a\r\nb\r\n". The result is null when the text does not parse.
inline std::unique_ptr<resip::SipMessage> ParseSip(const std::string& text) {
  std::string wire;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) wire += '\r';
    wire += text[i];
  }
  return std::unique_ptr<resip::SipMessage>(
      resip::SipMessage::make(resip::Data(wire.data(), wire.size()), true));
}

class FtFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(4);
    // The stack has to be in place before the first Init, which would otherwise start without it.
    // Ownership moves to SipStackInterface; sStack is only a pointer for reading what was
    // captured.
    if (!sStack) {
      auto captured = std::make_unique<zeltest::CapturingStack>(&sJournal);
      sStack = captured.get();
      SipStackInterface::GetInstance()->InstallStack(std::move(captured));
    }
    // Once per process. Tests of this binary that ran before may have started the event loop
    // already: the root's start then stops short of the stack, which is started here.
    static const int initialised = [this] {
      // Read before Init, since Init may itself start the loop. A failing Init is forgiven only
      // when the loop was already running; with a loop that was not, the result is kept and fails
      // this test and later ones.
      const bool running = GetEventScheduler()->IsStarted();
      const int result = host.Init();
      if (result == 0 || !running) return result;
      SipStackInterface::GetInstance()->Start();
      return 0;
    }();
    ASSERT_EQ(initialised, 0);
    AddCopiers();
    // A failed creation leaves -1, so the next test tries again; after a success the same user
    // agent serves the rest of the process.
    if (sHandle < 0) sHandle = CreateUa();
    ASSERT_GE(sHandle, 0);
    // Drained before the records are cleared, so that late events of the set-up cannot show up in
    // the test's own records.
    ASSERT_TRUE(Drain());
    host.Clear();
    platform::logring::Clear();
    // The capture keeps growing over the whole process; a test sees only what was sent from this
    // index on.
    mSentBase = sStack->SentCount();
  }

  void TearDown() override {
    // Sessions a test left are closed and gone before the next test: deregistration closes
    // every state within two steps.
    bool gone = false;
    // Up to four rounds of at most two seconds each: a session that needs a second deregistration
    // event to leave its closing state gets it in the next round.
    for (int round = 0; round < 4 && !gone; ++round) {
      OnScheduler([&] {
        // The handle lookup guards the pointer: a session released earlier is no longer found
        // under its handle, so no event is addressed to freed memory.
        for (FTSession* s : mSessions)
          if (Manager()->FindFTSession(mHandles[s]) == s)
            SendEventMessage(CreateEventMessage(s, IMManager::EVENT_DEREGISTERED));
      });
      gone = zeltest::WaitUntil(
          [&] {
            // Counts what the manager holds, not just mSessions. A session the manager made by
            // itself must therefore be entered in mSessions and mHandles by the test, or it gets
            // no event here and the wait fails.
            size_t n = 0;
            OnScheduler([&] { n = Manager()->GetFTSessionCount(); });
            return n == 0;
          },
          std::chrono::milliseconds(2000));
    }
    EXPECT_TRUE(gone) << "a session was never released";
    // The pool is shared between tests, so a request left unanswered would take a slot away from
    // the tests that follow.
    EXPECT_EQ(Root()->GetRequestPool()->InUseCount(), 0) << "a host request kept its slot";
  }

  ZelIms* Root() { return ZelIms::GetInstance(); }
  IMManager* Manager() { return Root()->GetIMManager(); }

  int CreateUa() {
    zeltest::UaFields fields;
    // The port is picked at run time, so the user agent does not depend on a fixed port being
    // free.
    fields.selfPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    fields.impu = "sip:sender@ims.example.net";
    fields.impi = "sender@ims.example.net";
    fields.profileId = 300;
    fields.services = {"im", "ft"};
    fields.featureIds = {21};
    host.Send(++mTrans, zeltest::MakeRecord(fields).release());
    // Both a missing answer and a non-zero result give -1, which SetUp turns into a failed
    // assertion.
    auto answer = host.WaitResponse(mTrans);
    if (!answer || answer->Int("result") != 0) return -1;
    const int handle = answer->Int("value");
    // File transfer as the network's feature update would grant it.
    OnScheduler([&] {
      ImsUserProfile* profile = Root()->GetUserAgentManager()->GetUserProfile(handle);
      if (!profile) return;
      profile->FilterFeatureWithService({21}, {"im", "ft"});
      // A P-CSCF, so that requests can be built.
      profile->mPcscfAddrList = {"127.0.0.1"};
      profile->mLocalIpAddr = "127.0.0.1";
      profile->mPrefId = profile->mImpu;
      // MSRP may start at once: no dedicated bearer is waited for.
      profile->mUseDedicatedBearer = false;
    });
    return handle;
  }

  // A session of the test's user agent, added to the scheduler by the manager.
  FTSession* NewSession(const std::string& key = "ft-key-0001") {
    // Stays null when the manager hands out no session; nothing is then entered for TearDown.
    FTSession* session = nullptr;
    OnScheduler([&] { session = Manager()->AllocateFTSession(sHandle, key); });
    if (session) {
      mSessions.push_back(session);
      // The handle is kept beside the pointer because it cannot be asked of a session that is
      // already gone.
      mHandles[session] = session->GetSessionHandle();
    }
    return session;
  }
  // Compares the pointer without following it, so it may be asked about a session that has been
  // released. The session must have been entered in mHandles.
  bool Alive(FTSession* s) {
    bool alive = false;
    OnScheduler([&] { alive = Manager()->FindFTSession(mHandles[s]) == s; });
    return alive;
  }
  // Follows the pointer, unlike Alive: the session must still exist.
  int StateOf(FTSession* s) {
    int key = -1;
    OnScheduler([&] { key = s->GetStateKey(); });
    return key;
  }
  // The event is sent from the scheduler thread and handled by the time this returns.
  void Post(Handler* s, int what, Object* payload = nullptr, int arg = 0) {
    OnScheduler([=] { SendEventMessage(CreateEventMessage(s, what, payload, arg)); });
    Drain();
  }
  // As the MSRP session posts its reports: the message holds the payload and frees it.
  void PostOwned(Handler* s, int what, Object* payload, int arg = 0) {
    OnScheduler([=] { SendEventMessage(CreateEventMessage(s, what, payload, arg, true)); });
    Drain();
  }
  // A pooled host request for a session to answer; the host sees the answer under *trans.
  Request* Pooled(ImsData* record, unsigned int* trans) {
    *trans = ++mTrans;
    // The slot stays in use until the session answers, and TearDown expects none in use: a test
    // that pools a request must bring the session to answer it.
    return Root()->GetRequestPool()->AllocateRequest(*trans, record->GetId(), record);
  }

  std::vector<HostRecord> NotificationsOf(int id) { return host.NotificationsOf(id); }
  std::vector<std::string> Sent() { return sStack->SentTextsFrom(mSentBase); }
  std::vector<std::string> SentStartLines() {
    std::vector<std::string> out;
    // Cuts each message at its first line end, so whole lists of start lines can be compared,
    // order included.
    for (const std::string& text : Sent()) out.push_back(text.substr(0, text.find("\r\n")));
    return out;
  }
  // Moves the window forward without erasing anything; LastInviteText still sees older messages.
  void ForgetSent() { mSentBase = sStack->SentCount(); }

  // The last INVITE sent, parsed.
  std::string LastInviteText() {
    // Walks from the newest message to the oldest. The test and decrement in one expression let
    // the unsigned index reach 0 without wrapping. The search covers the whole capture, not only
    // the part since mSentBase.
    for (size_t i = sStack->SentCount(); i-- > 0;) {
      std::string text = sStack->SentText(i);
      if (text.rfind("INVITE ", 0) == 0) return text;
    }
    return "";
  }
  std::unique_ptr<resip::SipMessage> LastInvite() {
    const std::string text = LastInviteText();
    // As sent: its line ends are already those of the wire.
    return text.empty() ? nullptr
                        : std::unique_ptr<resip::SipMessage>(
                              resip::SipMessage::make(resip::Data(text.data(), text.size()), true));
  }

  // A response to our INVITE with its dialog headers.
  std::unique_ptr<resip::SipMessage> Response(int status, const std::string& extra,
                                              const std::string& sdp) {
    const std::string text0 = LastInviteText();
    if (text0.empty()) return nullptr;
    // Returns the whole header line without its line ends, for example "CSeq: 1 INVITE". The two
    // characters skipped are the line end before the name, which keeps a name from matching in the
    // middle of a line. The header must be present in its long form.
    auto header = [&](const char* name) {
      const std::string& text = text0;
      const size_t at = text.find(std::string("\r\n") + name + ": ");
      return text.substr(at + 2, text.find("\r\n", at + 2) - at - 2);
    };
    // Via, From, Call-ID and CSeq are copied from the request so that the response matches its
    // transaction. A tag is appended to To, which suits an initial INVITE whose To has none yet.
    // Each line in extra must bring its own line end.
    std::string text = "SIP/2.0 " + std::to_string(status) + " Whatever\n" + header("Via") +
                       "\n" + header("From") + "\n" + header("To") + ";tag=peer-tag\n" +
                       header("Call-ID") + "\n" + header("CSeq") + "\n" +
                       "Contact: <sip:peer@127.0.0.1:5099>\n" + extra;
    if (!sdp.empty()) {
      // The length counts the carriage returns ParseSip is going to add: "v=0\ns=-\n" is 8 bytes
      // here and 10 on the wire. The SDP must come with bare line feeds, or the count is too high.
      text += "Content-Type: application/sdp\nContent-Length: " + std::to_string(WireText(sdp).size()) +
              "\n\n" + sdp;
    } else {
      text += "Content-Length: 0\n\n";
    }
    auto parsed = ParseSip(text);
    if (!parsed) ADD_FAILURE() << "unparsable response:\n" << text;
    return parsed;
  }
  // Adds a carriage return before each line feed without looking for one already there, so the
  // input must not be in wire form yet.
  static std::string WireText(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  }
  void Deliver(Handler* s, std::unique_ptr<resip::SipMessage> msg) {
    ASSERT_NE(msg, nullptr);
    // A copying capture cannot hold a unique_ptr, so the bare pointer crosses to the scheduler
    // thread and is wrapped again there. The message then owns it, which is why the job must run
    // exactly once.
    auto* raw = msg.release();
    OnScheduler([=] {
      SendEventMessage(CreateEventMessageUptr(
          s, 100, std::make_unique<UniquePtrData<resip::SipMessage>>(std::unique_ptr<resip::SipMessage>(raw))));
    });
    fttest::Drain();
  }

  static void AddCopiers() {
    // The host object outlives the tests, so the copier is registered once per process rather than
    // once per fixture.
    static bool added = false;
    if (added) return;
    added = true;
    // Captured by value below, because the copier is kept by the host and called long after this
    // function has returned.
    auto error = [](HostRecord& out, const ImError& e) {
      out.fields["errorType"] = std::to_string(e.mType);
      out.fields["errorCode"] = std::to_string(e.mCode);
    };
    // Values are turned into text while the record is at hand, so a test can read them after the
    // record is gone. Returning true claims the record; false says this copier does not know its
    // type. A new record type needs a branch of its own here before tests can read its fields.
    HarnessHost::Instance().AddCopier([=](ImsData& record, HostRecord& out) {
      if (auto* r = dynamic_cast<StartSessionResponse*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        error(out, r->mError);
        out.fields["key"] = r->mSessionKey;
        return true;
      }
      if (auto* r = dynamic_cast<CloseSessionResponse*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["result"] = std::to_string(r->mResult);
        out.fields["reason"] = std::to_string(r->mReason);
        return true;
      }
      if (auto* r = dynamic_cast<SessionStartedNotify*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        error(out, r->mError);
        out.fields["retryAfter"] = std::to_string(r->mRetry.mRetryAfter);
        out.fields["warningCode"] = std::to_string(r->mWarning.mCode);
        out.fields["warningText"] = r->mWarning.mText;
        return true;
      }
      if (auto* r = dynamic_cast<SessionClosedNotify*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        error(out, r->mError);
        out.fields["cause"] = std::to_string(r->mReason.mCause);
        out.fields["reasonText"] = r->mReason.mText;
        return true;
      }
      if (auto* r = dynamic_cast<SessionEstablishedNotify*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        error(out, r->mError);
        std::string types;
        // Joined with single spaces in the order given, with none in front, so one string
        // comparison checks both content and order.
        for (const std::string& t : r->mAcceptTypes) types += (types.empty() ? "" : " ") + t;
        out.fields["acceptTypes"] = types;
        return true;
      }
      if (auto* r = dynamic_cast<FtProgressNotify*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["state"] = std::to_string(r->mState);
        error(out, r->mError);
        out.fields["total"] = std::to_string(r->mTotal);
        out.fields["transferred"] = std::to_string(r->mTransferred);
        out.fields["cause"] = std::to_string(r->mReason.mCause);
        return true;
      }
      if (auto* r = dynamic_cast<NotifyFtIncomingSession*>(&record)) {
        out.fields["session"] = std::to_string(r->mParam.mValue);
        out.fields["key"] = r->mParam.mSessionKey;
        // Without a payload only the session and key fields exist, and the file fields stay absent
        // rather than empty.
        if (r->mPayload) {
          out.fields["fileName"] = r->mPayload->mStr1;
          out.fields["filePath"] = r->mPayload->mStr2;
          out.fields["fileType"] = r->mPayload->mStr3;
          out.fields["size"] = std::to_string(r->mPayload->mInt1);
          out.fields["thumbName"] = r->mPayload->mStr4;
          out.fields["thumbPath"] = r->mPayload->mStr5;
          out.fields["thumbSize"] = std::to_string(r->mPayload->mInt4);
          out.fields["messageId"] = r->mPayload->mStr7;
        }
        return true;
      }
      return false;
    });
  }

  // The records of chat and standalone-message requests and notifications.
  static void AddImCopiers() {
    // SetUp does not call this one; a test that reads chat or standalone-message records must do
    // so itself. The flag is separate from that of AddCopiers, so both can be registered.
    static bool added = false;
    if (added) return;
    added = true;
    auto error = [](zelhost::HostRecord& out, const ImError& e) {
      out.fields["errorType"] = std::to_string(e.mType);
      out.fields["errorCode"] = std::to_string(e.mCode);
    };
    zelhost::HarnessHost::Instance().AddCopier([=](ImsData& record, zelhost::HostRecord& out) {
      if (auto* r = dynamic_cast<ResponseSendImMessage*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["messageId"] = r->mMessageId;
        error(out, r->mError);
        return true;
      }
      if (auto* r = dynamic_cast<UpdateParticipantsResponse*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["text"] = r->mText;
        error(out, r->mError);
        return true;
      }
      if (auto* r = dynamic_cast<SendImSlmMessageResponse*>(&record)) {
        out.fields["messageId"] = r->mMessageId;
        out.fields["retryAfter"] = std::to_string(r->mRetry.mRetryAfter);
        out.fields["warningCode"] = std::to_string(r->mWarning.mCode);
        error(out, r->mError);
        return true;
      }
      if (auto* r = dynamic_cast<ResponseSlmSendFile*>(&record)) {
        out.fields["messageId"] = r->mMessageId;
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["retryAfter"] = std::to_string(r->mRetry.mRetryAfter);
        out.fields["warningCode"] = std::to_string(r->mWarning.mCode);
        error(out, r->mError);
        return true;
      }
      if (auto* r = dynamic_cast<SendMessageRevokeInternalResponse*>(&record)) {
        out.fields["messageId"] = r->mMessageId;
        error(out, r->mError);
        return true;
      }
      if (auto* r = dynamic_cast<NotifyImNotificationReceived*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["sender"] = r->mSender;
        out.fields["messageId"] = r->mImdn.mMessageId;
        out.fields["associatedTo"] = r->mAssociatedTo;
        return true;
      }
      if (auto* r = dynamic_cast<NotifyMessageRevokeResponseReceived*>(&record)) {
        out.fields["sender"] = r->mSender;
        out.fields["messageId"] = r->mMessageId;
        out.fields["success"] = r->mSuccess ? "1" : "0";
        out.fields["associatedTo"] = r->mAssociatedTo;
        return true;
      }
      if (auto* r = dynamic_cast<NotifySendMessageRevokeResponse*>(&record)) {
        out.fields["messageId"] = r->mMessageId;
        error(out, r->mError);
        return true;
      }
      return false;
    });
  }

  static inline zeltest::Journal sJournal;
  // Set by the first SetUp and never replaced, so captured traffic carries over from test to test
  // and mSentBase is needed to split it.
  static inline zeltest::CapturingStack* sStack = nullptr;
  static inline int sHandle = -1;
  HarnessHost& host = HarnessHost::Instance();
  // Static so that numbers never repeat between tests: an answer from an earlier test cannot be
  // taken for the one awaited. It is raised before use, so the first number handed out is 5001.
  static inline unsigned int mTrans = 5000;
  size_t mSentBase = 0;
  std::vector<FTSession*> mSessions;
  std::map<FTSession*, int> mHandles;
};

}  // namespace fttest
