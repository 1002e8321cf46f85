#pragma once
// Calls over the real library: the test host sends call requests and records what comes back,
// a runner executes test code on the scheduler thread (where the call sessions live), user
// agents are created by the host's request, and SIP messages are built from text. Every test
// leaves the pool of call sessions idle and the request pool empty.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "call/CallManager.h"
#include "call/CallSession.h"
#include "platform/android/log.h"
#include "platform/android/properties.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Handler.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/RequestId.h"
#include "runtime/RequestPool.h"
#include "runtime/ZelIms.h"
#include "runtime/records/CallRecords.h"
#include "tests/host/HarnessHost.h"
#include "tests/support/PeerProcess.h"
#include "tests/ua/StackSeam.h"
#include "ua/SipStackInterface.h"
#include "tests/support/SchedulerJobs.h"
#include "tests/support/Wait.h"
#include "tests/ua/ProfileRecord.h"
#include "ua/ImsUserProfile.h"
#include "ua/UserAgentManager.h"

namespace calltest {

using zelhost::HarnessHost;
using zelhost::HostRecord;

using Runner = zeltest::SchedulerRunner;
using zeltest::Drain;
using zeltest::OnScheduler;
using zeltest::TheRunner;

// The text with every bare LF made CR LF, as on the wire.
inline std::string Crlf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

inline std::unique_ptr<resip::SipMessage> ParseSip(const std::string& text) {
  const std::string wire = Crlf(text);
  return std::unique_ptr<resip::SipMessage>(
      resip::SipMessage::make(resip::Data(wire.data(), wire.size()), true));
}

class CallFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(4);
    platform::logring::Clear();
    // What the calls send is kept instead of reaching a network.
    if (!sStack) {
      auto captured = std::make_unique<zeltest::CapturingStack>(&sJournal);
      sStack = captured.get();
      SipStackInterface::GetInstance()->InstallStack(std::move(captured));
    }
    ASSERT_EQ(host.Init(), 0);
    AddCopiers();
    ASSERT_TRUE(Drain());
    ResetCalls();
    host.Clear();
    platform::logring::Clear();
    ForgetSent();
  }

  void TearDown() override {
    platform::properties::Unset("sys.ims.fakedialogevent");
    ResetCalls();
    EXPECT_EQ(PoolInUse(), 0) << "a host request kept its slot";
  }

  ZelIms* Root() { return ZelIms::GetInstance(); }
  CallManager* Manager() { return Root()->GetCallManager(); }
  CallSession* Session(int id) { return Manager()->GetCallSession(id); }
  ImsUserProfile* Profile(int handle) {
    return Root()->GetUserAgentManager()->GetUserProfile(handle);
  }
  int PoolInUse() { return Root()->GetRequestPool()->InUseCount(); }

  // Every call session back to idle, the held requests answered, the cursor at the start.
  void ResetCalls() {
    OnScheduler([this] {
      for (int id : {7, 8, 9, 20}) {
        CallSession* s = Session(id);
        s->mState = CONNECTED;
        s->SetState(IDLE);
        s->SetProfileHandle(-1);
      }
      // The next allocation gives session 7.
      for (int i = 0; i < 3; ++i) {
        CallSession* s = Manager()->AllocateCallSession(-1, "");
        if (s && s->GetSessionId() == 9) break;
      }
      for (int id : {7, 8, 9}) Session(id)->SetHandedOut(false);
    });
    Drain();
  }

  // A user agent made by the host's request, with the operator identifier; its handle or -1.
  int CreateUa(unsigned mno) {
    zeltest::UaFields fields;
    fields.mno = mno;
    fields.selfPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    fields.impu = "sip:caller" + std::to_string(++mUaCount) + "@ims.example.net";
    fields.impi = "caller" + std::to_string(mUaCount) + "@ims.example.net";
    fields.profileId = 100 + mUaCount;
    const unsigned int trans = ++mTrans;
    host.Send(trans, zeltest::MakeRecord(fields).release());
    auto answer = host.WaitResponse(trans);
    if (!answer || answer->Int("result") != 0) return -1;
    return answer->Int("value");
  }

  // Sends a request and returns its one answer (none, or a second one, fails the test).
  std::optional<HostRecord> Ask(ImsData* record) {
    const unsigned int trans = ++mTrans;
    host.Send(trans, record);
    auto answer = host.WaitResponse(trans);
    Drain();
    EXPECT_EQ(host.ResponseCount(trans), answer ? 1u : 0u) << "answered more than once";
    return answer;
  }

  // A pooled host request built here, for a session member to hold; answered through the host.
  Request* Pooled(ImsData* record, unsigned int* trans) {
    *trans = ++mTrans;
    return Root()->GetRequestPool()->AllocateRequest(*trans, record->GetId(), record);
  }

  std::vector<HostRecord> NotificationsOf(int id) { return host.NotificationsOf(id); }

  // The SIP messages sent since the test began, as text.
  std::vector<std::string> Sent() { return sStack->SentTextsFrom(mSentBase); }
  // The start lines of the messages sent since the test began.
  std::vector<std::string> SentStartLines() {
    std::vector<std::string> out;
    for (const std::string& text : Sent()) out.push_back(text.substr(0, text.find("\r\n")));
    return out;
  }
  void ForgetSent() { mSentBase = sStack->SentCount(); }

  bool Logged(const std::string& needle) {
    for (auto& line : platform::logring::Snapshot())
      if (line.text.find(needle) != std::string::npos) return true;
    return false;
  }

  void AddCopiers() {
    static bool added = false;
    if (added) return;
    added = true;
    host.AddCopier([](ImsData& record, HostRecord& out) {
      auto* r = dynamic_cast<CallRespData*>(&record);
      if (!r) return false;
      out.fields["handle"] = std::to_string(r->mUaHandle);
      out.fields["session"] = std::to_string(r->mSessionId);
      out.fields["result"] = std::to_string(r->mResult);
      out.fields["reason"] = std::to_string(r->mReason);
      out.fields["callId"] = r->mCallId;
      return true;
    });
    host.AddCopier([](ImsData& record, HostRecord& out) {
      auto* r = dynamic_cast<CallStatus*>(&record);
      if (!r) return false;
      out.fields["session"] = std::to_string(r->mSessionId);
      out.fields["status"] = std::to_string(r->mCallStatus);
      out.fields["code"] = std::to_string(r->mStatusCode);
      out.fields["callType"] = std::to_string(r->mCallType);
      out.fields["width"] = std::to_string(r->mRequestedCallType);
      out.fields["height"] = std::to_string(r->mPreviousCallType);
      out.fields["text"] = r->mPeerInfo;
      out.fields["reasonText"] = r->mReasonText;
      out.fields["alertInfo"] = r->mStr4;
      out.fields["retryAfter"] = std::to_string(r->mExtra);
      return true;
    });
    host.AddCopier([](ImsData& record, HostRecord& out) {
      auto* r = dynamic_cast<IncomingCall*>(&record);
      if (!r) return false;
      out.fields["session"] = std::to_string(r->mSessionId);
      out.fields["callType"] = std::to_string(r->mCallType);
      out.fields["peer"] = r->mPeerUri;
      out.fields["name"] = r->mDisplayName;
      out.fields["callId"] = r->mCallId;
      out.fields["subId"] = r->mCalledPartySubId;
      out.fields["invite"] = r->mInvite;
      out.fields["history"] = r->mHistoryInfo;
      out.fields["associatedTo"] = r->mAssociatedTo;
      return true;
    });
    host.AddCopier([](ImsData& record, HostRecord& out) {
      auto* r = dynamic_cast<DialogEventData*>(&record);
      if (!r) return false;
      out.fields["body"] = r->mAdditionalContents ? r->mAdditionalContents->mContent : "";
      return true;
    });
  }

  static inline zeltest::Journal sJournal;
  static inline zeltest::CapturingStack* sStack = nullptr;
  size_t mSentBase = 0;
  HarnessHost& host = HarnessHost::Instance();
  unsigned int mTrans = 0;
  static inline int mUaCount = 0;
};

}  // namespace calltest
