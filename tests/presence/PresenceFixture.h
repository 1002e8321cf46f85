#pragma once
// Publication and capability exchange over the real library: the host's requests go through
// the router to the presence, call and options managers; with the capturing stack what they
// send is kept and answers are made from it. Every test ends with the managers' sessions gone
// and the request pool empty.
#include <memory>
#include <string>
#include <vector>

#include "call/CallManager.h"
#include "presence/OptionsManager.h"
#include "presence/PresenceManager.h"
#include "presence/PublishSession.h"
#include "runtime/records/Presentity.h"
#include "tests/presence/SubscribeFixture.h"

namespace subtest {

inline std::string JoinInts(const std::vector<int>& values) {
  std::string text;
  for (int v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
  return text;
}

class PresenceTest : public SubscribeTest {
 protected:
  void SetUp() override {
    SubscribeTest::SetUp();
    AddPresenceCopiers();
    host.Clear();
  }

  void TearDown() override {
    OnScheduler([this] {
      Root()->GetPresenceManager()->FreeMaps();
      Root()->GetOptionsManager()->ClearPending();
      Root()->GetOptionsManager()->SetMaxPendingOptions(OptionsManager::kDefaultMaxPendingOptions);
      // Dialog publications of this test's handles.
      for (int handle : mHandles) Root()->GetCallManager()->OnPublishDialogTerminated(handle);
    });
    SubscribeTest::TearDown();
  }

  static void AddPresenceCopiers() {
    HarnessHost& h = HarnessHost::Instance();
    h.AddCopier([](ImsData& r, HostRecord& out) {
      auto* s = dynamic_cast<PresencePublishStatus*>(&r);
      if (!s) return false;
      out.fields["handle"] = std::to_string(s->mHandle);
      out.fields["result"] = std::to_string(s->mResult);
      out.fields["code"] = std::to_string(s->mStatusCode);
      out.fields["reason"] = s->mReason;
      out.fields["etag"] = s->mETag;
      out.fields["refresh"] = std::to_string(s->mRefreshTime);
      out.fields["minExpires"] = std::to_string(s->mMinExpires);
      out.fields["isRefresh"] = std::to_string(s->mIsRefresh);
      out.fields["retryAfter"] = std::to_string(s->mRetryAfter);
      return true;
    });
    h.AddCopier([](ImsData& r, HostRecord& out) {
      auto* s = dynamic_cast<NotifyOptionsReceivedInfo*>(&r);
      if (!s) return false;
      out.fields["handle"] = std::to_string(s->mHandle);
      out.fields["remote"] = s->mRemoteUri;
      out.fields["isResponse"] = std::to_string(s->mIsResponse);
      out.fields["capable"] = std::to_string(s->mIsCapable);
      out.fields["resultCode"] = std::to_string(s->mResultCode);
      out.fields["features"] = JoinInts(s->mFeatures);
      out.fields["callId"] = s->mCallId;
      out.fields["lastSeen"] = std::to_string(s->mLastSeen);
      return true;
    });
  }

  // A user agent of the operator, kept for the clean-up.
  int Ua(unsigned mno, zeltest::UaFields fields = zeltest::UaFields()) {
    const int handle = CreateUa(mno, fields);
    if (handle > 0) mHandles.push_back(handle);
    return handle;
  }

  // The host's request through the router; its one answer.
  std::optional<HostRecord> Ask(ImsData* record) {
    const unsigned int trans = ++mTrans;
    host.Send(trans, record);
    auto answer = host.WaitResponse(trans);
    Drain();
    if (answer) {
      EXPECT_EQ(host.ResponseCount(trans), 1u) << "a request answered twice";
    }
    return answer;
  }

  // The presence document published: one open chat service of the profile's identity.
  Presentity* Document() {
    if (!mPresentity) {
      std::vector<PersonTuple*> persons;
      std::vector<ServiceTuple*> services;
      std::vector<DeviceTuple*> devices;
      std::vector<Element*> notes, a, b, c, d;
      ServiceTuple::Status open("open");
      services.push_back(new ServiceTuple("org.openmobilealliance:IM-session", "tuple-zel-1", "1.0",
                                          "", open, a, b, c, d, ""));
      std::string entity;
      OnScheduler([&] { entity = Profile()->mImpu; });
      mPresentity = std::make_unique<Presentity>(entity, persons, services, devices, notes, "");
    }
    return mPresentity.get();
  }

  std::optional<HostRecord> Publish(int expires, int handle = -2) {
    return Ask(new PresencePublishData(RequestId::REQUEST_PRESENCE_PUBLISH,
                                       handle == -2 ? mHandle : handle, Document(), expires, ""));
  }
  std::optional<HostRecord> Unpublish(int handle = -2) {
    return Ask(new PresencePublishData(RequestId::REQUEST_PRESENCE_UNPUBLISH,
                                       handle == -2 ? mHandle : handle, nullptr, 0, ""));
  }

  PublishSession* PubSession(int handle = -2) {
    PublishSession* s = nullptr;
    OnScheduler([&] {
      s = Root()->GetPresenceManager()->FindPublishSession(handle == -2 ? mHandle : handle);
    });
    return s;
  }
  int PubState(PublishSession* s) {
    int key = -1;
    OnScheduler([&] { key = s->GetStateKey(); });
    return key;
  }

  // The sent messages that start with `start` (a method, or "SIP/2.0"), since the last take.
  std::vector<std::string> SentStarting(const std::string& start) {
    std::vector<std::string> out;
    for (const std::string& text : TakeSent())
      if (text.rfind(start, 0) == 0) out.push_back(text);
    return out;
  }
  // The last request of the method sent (of all time).
  std::string LastSentRequest(const std::string& method) {
    for (size_t i = sStack->SentCount(); i-- > 0;) {
      std::string text = sStack->SentText(i);
      if (text.rfind(method + " ", 0) == 0) return text;
    }
    return "";
  }

  // A response to a request's text.
  static std::string ResponseTo(const std::string& request, int code, const std::string& reason,
                                const std::string& extra = "") {
    std::string to = HeaderOf(request, "To");
    if (code >= 200 && TagOf(to).empty()) to += ";tag=server-tag";
    std::ostringstream out;
    out << "SIP/2.0 " << code << " " << reason << "\n"
        << "Via: " << HeaderOf(request, "Via") << "\n"
        << "From: " << HeaderOf(request, "From") << "\n"
        << "To: " << to << "\n"
        << "Call-ID: " << HeaderOf(request, "Call-ID") << "\n"
        << "CSeq: " << HeaderOf(request, "CSeq") << "\n"
        << extra << "Content-Length: 0\n\n";
    return out.str();
  }

  // Hands a SIP message to a handler as the stack bridge does, from the P-CSCF's address.
  void DeliverTo(Handler* target, const std::string& text, int sourcePort = 5999) {
    auto msg = ParseSip(text);
    ASSERT_TRUE(msg) << text;
    msg->setSource(resip::Tuple(resip::Data("127.0.0.1"), sourcePort, resip::UDP));
    OnScheduler([&] {
      SendEventMessage(CreateEventMessageUptr(
          target, 100, std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(msg)), 0));
    });
    Drain();
  }
  // The answer to the last PUBLISH, to its session.
  void AnswerPublish(PublishSession* s, int code, const std::string& reason,
                     const std::string& extra = "") {
    DeliverTo(s, ResponseTo(LastSentRequest("PUBLISH"), code, reason, extra));
  }

  std::vector<int> mHandles;
  std::unique_ptr<Presentity> mPresentity;
};

}  // namespace subtest
