#pragma once
// A subscription over the real library with the SIP stack replaced by a capturing one: what
// the session sends is kept, responses and NOTIFYs are made from it and handed to the session
// as the stack bridge would (event 100), and the owners are recording stand-ins.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "call/CallSession.h"
#include "messaging/IMSession.h"
#include "runtime/records/MessagingRecords.h"
#include "platform/android/log.h"
#include "platform/clock.h"
#include "presence/SubscribeSession.h"
#include "presence/SubscribeState.h"
#include "registration/RegistrationManager.h"
#include "registration/RegistrationSession.h"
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
#include "runtime/records/ConfSubscribeInfo.h"
#include "runtime/records/GroupChatRecords.h"
#include "runtime/records/PresenceInfoRecords.h"
#include "runtime/records/PresenceRecords.h"
#include "runtime/records/RegiRecords.h"
#include "runtime/records/SystemRecords.h"
#include "tests/host/HarnessHost.h"
#include "tests/support/ParamName.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/SchedulerJobs.h"
#include "tests/support/Wait.h"
#include "tests/ua/ProfileRecord.h"
#include "tests/ua/StackSeam.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"
#include "ua/SipStackInterface.h"
#include "ua/UserAgentManager.h"

namespace subtest {

// Rows of a table are named by their own name.
struct RowName {
  template <typename T>
  std::string operator()(const ::testing::TestParamInfo<T>& info) const {
    return zeltest::ParamName(info.param.name, info.index);
  }
};

using zelhost::HarnessHost;
using zelhost::HostRecord;

using Runner = zeltest::SchedulerRunner;
using zeltest::Drain;
using zeltest::OnScheduler;
using zeltest::TheRunner;

// Header lines written with "\n" get their CRLF; the body stays as written.
inline std::unique_ptr<resip::SipMessage> ParseSip(const std::string& text) {
  const size_t end = text.find("\n\n");
  const size_t headers = end == std::string::npos ? text.size() : end + 2;
  std::string wire;
  for (size_t i = 0; i < headers; ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) wire += '\r';
    wire += text[i];
  }
  wire += text.substr(headers);
  return std::unique_ptr<resip::SipMessage>(
      resip::SipMessage::make(resip::Data(wire.data(), wire.size()), true));
}

// The first value of a header in a message's text ("" when absent).
inline std::string HeaderOf(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  std::string line;
  const std::string key = name + ":";
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    if (line.size() >= key.size() && strncasecmp(line.c_str(), key.c_str(), key.size()) == 0) {
      size_t start = key.size();
      while (start < line.size() && line[start] == ' ') ++start;
      return line.substr(start);
    }
  }
  return "";
}

inline std::string TagOf(const std::string& header) {
  const size_t at = header.find(";tag=");
  if (at == std::string::npos) return "";
  const size_t end = header.find(';', at + 5);
  return header.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

inline std::string FirstLine(const std::string& text) { return text.substr(0, text.find("\r\n")); }

// What an owner heard.
struct Heard {
  int what = 0;
  int arg = 0;
  int state = -1;  // of a RegContact payload
  int event = -1;
  int handle = -1;  // of a RegiSetupData or pair payload
  std::string text;  // the pair's string
  Object* payload = nullptr;
};

inline std::string DescribeUser(const ImConfUser& u) {
  const ImConfUserEndpoint& e = u.mEndpoint;
  return u.mEntity + "|" + u.mState + "|" + (u.mYourOwn ? "1" : "0") + "|" + u.mRole + "|" +
         e.mEntity + "|" + e.mStatus + "|" + e.mDisconnectionMethod + "|" + e.mJoiningInfo.mWhen +
         "," + e.mJoiningInfo.mReason + "," + e.mJoiningInfo.mBy + "|" +
         e.mDisconnectionInfo.mWhen + "," + e.mDisconnectionInfo.mReason + "," +
         e.mDisconnectionInfo.mBy + "|" + e.mDisplayName;
}

inline Heard Describe(EventMessage& message) {
  Heard h;
  h.what = message.GetWhat();
  h.arg = message.GetArg();
  h.payload = message.GetPayload();
  if (auto* c = dynamic_cast<RegContact*>(message.GetPayload())) {
    h.state = c->mState;
    h.event = c->mEvent;
  }
  if (auto* s = dynamic_cast<RegiSetupData*>(message.GetPayload())) h.handle = s->mUaHandle;
  if (auto* p = dynamic_cast<PairData<int, std::string>*>(message.GetPayload())) {
    h.handle = p->GetValue().first;
    h.text = p->GetValue().second;
  }
  return h;
}

// The registration owner: hears, does nothing.
class RecordingRegistration : public RegistrationSession {
 public:
  RecordingRegistration(int handle, BaseManager* manager, ZelIms* root)
      : RegistrationSession(handle, manager, root) {}
  bool HandleEvent(EventMessage& message) override {
    heard.Push(Describe(message));
    return true;
  }
  zeltest::WaitQueue<Heard> heard;
};

// The chat owner: hears, and keeps a copy of each conference record (which goes with its
// message).
class RecordingIm : public IMSession {
 public:
  RecordingIm(int handle, BaseManager* manager, ZelIms* root) : IMSession(handle, manager, root) {}
  bool HandleEvent(EventMessage& message) override {
    if (auto* info = dynamic_cast<ImConfSubscribeInfo*>(message.GetPayload())) infos.Push(*info);
    heard.Push(Describe(message));
    return true;
  }
  zeltest::WaitQueue<Heard> heard;
  zeltest::WaitQueue<ImConfSubscribeInfo> infos;
};

// The conference call owner, likewise.
class RecordingCall : public CallSession {
 public:
  explicit RecordingCall(ZelIms* root) : CallSession(42, root) {}
  bool HandleEvent(EventMessage& message) override {
    if (auto* info = dynamic_cast<ConfSubscribeInfo*>(message.GetPayload())) infos.Push(*info);
    heard.Push(Describe(message));
    return true;
  }
  zeltest::WaitQueue<Heard> heard;
  zeltest::WaitQueue<ConfSubscribeInfo> infos;
};

class SubscribeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(4);
    platform::logring::Clear();
    if (CapturesStack() && !sStack) {
      auto captured = std::make_unique<zeltest::CapturingStack>(&sJournal);
      sStack = captured.get();
      SipStackInterface::GetInstance()->InstallStack(std::move(captured));
    }
    ASSERT_EQ(host.Init(), 0);
    AddCopiers();
    host.Clear();
    ASSERT_TRUE(Drain());
  }

  void TearDown() override {
    if (HasFailure() && getenv("SUB_TEST_LOG")) {
      for (const auto& line : platform::logring::Snapshot()) printf("%s\n", line.text.c_str());
    }
    OnScheduler([this] {
      for (int handle : mListed) Listed().erase(handle);
      EventScheduler* scheduler = GetEventScheduler();
      for (SubscribeSession* s : mSessions) {
        scheduler->RemoveHandler(s);
        delete s;
      }
      mSessions.clear();
      for (Handler* h : mOwners) {
        scheduler->RemoveHandler(h);
        delete h;
      }
      mOwners.clear();
    });
    mOwnedPayload.reset();
    platform::clock::SetTestOffsetMs(0);
    EXPECT_EQ(Root()->GetRequestPool()->InUseCount(), 0) << "a host request kept its slot";
  }

  // The peer tests keep the real stack.
  virtual bool CapturesStack() const { return true; }

  static void AddCopiers() {
    HarnessHost& h = HarnessHost::Instance();
    h.AddCopier([](ImsData& r, HostRecord& out) {
      auto* s = dynamic_cast<SipMessageData*>(&r);
      if (s) out.fields["message"] = s->mMessage;
      return s != nullptr;
    });
    h.AddCopier([](ImsData& r, HostRecord& out) {
      auto* s = dynamic_cast<SubscribeStatus*>(&r);
      if (!s) return false;
      out.fields["handle"] = std::to_string(s->mValue);
      out.fields["code"] = std::to_string(s->mStatusCode);
      out.fields["reason"] = s->mText;
      return true;
    });
    h.AddCopier([](ImsData& r, HostRecord& out) {
      auto* s = dynamic_cast<DialogSubscribeStatus*>(&r);
      if (!s) return false;
      out.fields["handle"] = std::to_string(s->mUaHandle);
      out.fields["code"] = std::to_string(s->mStatusCode);
      out.fields["reason"] = s->mReasonText;
      return true;
    });
    h.AddCopier([](ImsData& r, HostRecord& out) {
      auto* s = dynamic_cast<PresenceSubscribeStatus*>(&r);
      if (!s) return false;
      out.fields["handle"] = std::to_string(s->mUaHandle);
      out.fields["success"] = std::to_string(s->mSuccess);
      out.fields["code"] = std::to_string(s->mStatusCode);
      out.fields["reason"] = s->mReason;
      out.fields["id"] = s->mSubscriptionId;
      out.fields["minExpires"] = std::to_string(s->mMinExpires);
      return true;
    });
    h.AddCopier([](ImsData& r, HostRecord& out) {
      auto* s = dynamic_cast<GroupChatSubscribeStatus*>(&r);
      if (!s) return false;
      out.fields["handle"] = std::to_string(s->mUaHandle);
      out.fields["success"] = std::to_string(s->mSuccess);
      out.fields["code"] = std::to_string(s->mStatusCode);
      out.fields["id"] = s->mSubscriptionId;
      return true;
    });
    h.AddCopier([](ImsData& r, HostRecord& out) {
      auto* s = dynamic_cast<RegInfoList*>(&r);
      if (!s) return false;
      out.fields["handle"] = std::to_string(s->mUaHandle);
      out.fields["count"] = std::to_string(s->mContacts.size());
      std::string uris;
      for (const RegContact& c : s->mContacts) uris += c.mUri + ",";
      out.fields["uris"] = uris;
      return true;
    });
    h.AddCopier([](ImsData& r, HostRecord& out) {
      auto* s = dynamic_cast<RegImpu*>(&r);
      if (!s) return false;
      out.fields["impu"] = s->mImpu;
      out.fields["handle"] = std::to_string(s->mUaHandle);
      return true;
    });
    // Presence contacts as "c<i>.<field>" and their services as "c<i>.s<j>.<field>".
    h.AddCopier([](ImsData& r, HostRecord& out) {
      auto* s = dynamic_cast<NewPresenceInfo*>(&r);
      if (!s) return false;
      out.fields["handle"] = std::to_string(s->mUaHandle);
      out.fields["id"] = s->mSubscriptionId;
      out.fields["count"] = std::to_string(s->mContacts.size());
      for (size_t i = 0; i < s->mContacts.size(); ++i) {
        const ContactInfo& c = *s->mContacts[i];
        const std::string k = "c" + std::to_string(i) + ".";
        out.fields[k + "uri"] = c.mUri;
        out.fields[k + "state"] = c.mState;
        out.fields[k + "reason"] = c.mReason;
        out.fields[k + "document"] = c.mDocument;
        out.fields[k + "services"] = std::to_string(c.mServices.size());
        for (size_t j = 0; j < c.mServices.size(); ++j) {
          const PresenceServiceStatus& v = *c.mServices[j];
          const std::string sk = k + "s" + std::to_string(j) + ".";
          out.fields[sk + "id"] = v.mServiceId;
          out.fields[sk + "version"] = v.mVersion;
          out.fields[sk + "basic"] = v.mBasicStatus;
          std::string caps;
          for (const std::string& cap : v.mCapabilities) caps += (caps.empty() ? "" : ",") + cap;
          out.fields[sk + "caps"] = caps;
        }
      }
      return true;
    });
    h.AddCopier([](ImsData& r, HostRecord& out) {
      auto* s = dynamic_cast<ImGroupListSubscribeInfo*>(&r);
      if (!s) return false;
      out.fields["name"] = s->mName;
      out.fields["entity"] = s->mEntity;
      out.fields["state"] = s->mState;
      out.fields["version"] = std::to_string(s->mVersion);
      out.fields["increase"] = std::to_string(s->mIncrease);
      out.fields["count"] = std::to_string(s->mGroups.size());
      for (size_t i = 0; i < s->mGroups.size(); ++i) {
        const ImGroupChat& g = s->mGroups[i];
        out.fields["g" + std::to_string(i)] =
            g.mMethod + "|" + g.mEntity + "|" + g.mConversationId + "|" + g.mName;
      }
      return true;
    });
    // Users as "u<i>": entity|state|yourown|role|endpoint|status|method|joining when,reason,by|
    // disconnection when,reason,by|display name.
    h.AddCopier([](ImsData& r, HostRecord& out) {
      auto* s = dynamic_cast<ImGroupInfoSubscribeInfo*>(&r);
      if (!s) return false;
      out.fields["entity"] = s->mEntity;
      out.fields["handle"] = std::to_string(s->mInfo.mUaHandle);
      out.fields["state"] = s->mInfo.mState;
      out.fields["subject"] = s->mInfo.mSubject;
      out.fields["max"] = std::to_string(s->mInfo.mMaxUserCount);
      out.fields["count"] = std::to_string(s->mInfo.mUsers.size());
      for (size_t i = 0; i < s->mInfo.mUsers.size(); ++i) {
        out.fields["u" + std::to_string(i)] = DescribeUser(s->mInfo.mUsers[i]);
      }
      return true;
    });
    h.AddCopier([](ImsData& r, HostRecord& out) {
      auto* s = dynamic_cast<DialogEventData*>(&r);
      if (!s) return false;
      out.fields["handle"] = std::to_string(s->mUaHandle);
      if (s->mAdditionalContents) {
        out.fields["type"] = s->mAdditionalContents->mContentType;
        out.fields["body"] = s->mAdditionalContents->mContent;
      }
      return true;
    });
  }

  ZelIms* Root() { return ZelIms::GetInstance(); }
  RegistrationManager* RegiManager() { return Root()->GetRegistrationManager(); }
  ImsUserProfile* Profile() { return Root()->GetUserAgentManager()->GetUserProfile(mHandle); }

  // A user agent of operator mno; its handle.
  int CreateUa(unsigned mno, zeltest::UaFields fields = zeltest::UaFields()) {
    fields.mno = mno;
    ++mUaCount;
    if (fields.selfPort == zeltest::UaFields().selfPort)
      fields.selfPort = zeltest::DevicePorts::Instance().Take(1);
    fields.impu = "sip:user" + std::to_string(mUaCount) + "@ims.example.net";
    fields.impi = "user" + std::to_string(mUaCount) + "@ims.example.net";
    const unsigned int trans = ++mTrans;
    host.Send(trans, zeltest::MakeRecord(fields).release());
    auto answer = host.WaitResponse(trans);
    if (!answer || answer->Int("result") != 0) return -1;
    mHandle = answer->Int("value");
    OnScheduler([this] {
      ImsUserProfile* p = Profile();
      p->mPcscfAddrList = {"127.0.0.1"};
      p->mSServerPort = 5999;
      p->mLocalIpAddr = "127.0.0.1";
      p->mIpType = "ipv4";
      p->mPrefId.clear();
      p->mInstanceId = "<urn:gsma:imei:1>";
    });
    return mHandle;
  }

  // A subscription of type on the handle's profile, its owner a recorder; added to the
  // scheduler (its states are set up).
  SubscribeSession* MakeSession(int type, const std::string& id = "sub-1") {
    SubscribeSession* session = nullptr;
    OnScheduler([&] {
      BaseManager* manager = RegiManager();
      switch (type) {
        case SubscribeSession::TYPE_REG:
        case SubscribeSession::TYPE_DIALOG:
          if (!mRegistration || mRegistration->GetHandle() != mHandle) {
            mRegistration = new RecordingRegistration(mHandle, manager, Root());
            GetEventScheduler()->AddHandler(mRegistration);
            mOwners.push_back(mRegistration);
          }
          session = new SubscribeSession(mHandle, manager, Root(),
                                         static_cast<RegistrationSession*>(mRegistration), type);
          break;
        case SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE:
          mIm = new RecordingIm(mHandle, manager, Root());
          GetEventScheduler()->AddHandler(mIm);
          mOwners.push_back(mIm);
          session = new SubscribeSession(mHandle, manager, Root(), static_cast<IMSession*>(mIm), type);
          break;
        default:
          mOwnerManager = new OwnerManager(Root());
          GetEventScheduler()->AddHandler(mOwnerManager);
          mOwners.push_back(mOwnerManager);
          session = new SubscribeSession(mHandle, mOwnerManager, Root(), type, id);
          break;
      }
      GetEventScheduler()->AddHandler(session);
      mSessions.push_back(session);
    });
    mSession = session;
    return session;
  }

  // The registration manager's table, where the reg reader looks registrations up.
  std::map<int, RegistrationSession*>& Listed() {
    return const_cast<std::map<int, RegistrationSession*>&>(RegiManager()->Sessions());
  }
  // A recording registration of the handle that the lookups find.
  RecordingRegistration* ListRegistration(int handle) {
    RecordingRegistration* r = nullptr;
    OnScheduler([&] {
      r = new RecordingRegistration(handle, RegiManager(), Root());
      GetEventScheduler()->AddHandler(r);
      mOwners.push_back(r);
      Listed()[handle] = r;
      mListed.push_back(handle);
    });
    return r;
  }

  // Posts an event to the session; a host record travels in a pooled request.
  unsigned int Post(int event, ImsData* record = nullptr, Object* borrowed = nullptr) {
    unsigned int trans = 0;
    if (record) trans = ++mTrans;
    OnScheduler([&] {
      Object* payload = borrowed;
      if (record) payload = Root()->AllocateRequest(trans, record->GetId(), record);
      SendEventMessage(CreateEventMessage(mSession, event, payload, 0, false));
    });
    Drain();
    return trans;
  }

  // Hands a SIP message to the session as the stack bridge does.
  void Deliver(const std::string& text) {
    auto msg = ParseSip(text);
    ASSERT_TRUE(msg) << text;
    OnScheduler([&] {
      SendEventMessage(CreateEventMessageUptr(
          mSession, 100, std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(msg)), 0));
    });
    Drain();
  }

  // A subscription of that type on a new user agent of operator mno, past its 2xx; what it
  // sent and told the host so far is cleared.
  void Connect(int type, unsigned mno = 1) {
    ASSERT_GT(CreateUa(mno), 0);
    MakeSession(type);
    ImsData* record = nullptr;
    Object* borrowed = nullptr;
    switch (type) {
      case SubscribeSession::TYPE_PRESENCE:
        record = new PresenceSubscribeData({"sip:friend@ims.example.net"}, false, false, false, 0);
        break;
      case SubscribeSession::TYPE_GROUP_LIST:
        OnScheduler([&] { Profile()->mGlobalConfig->mGroupListUri = "sip:grouplist@ims.example.net"; });
        record = new GroupListSubscribeData(mHandle, "key-1", 0);
        break;
      case SubscribeSession::TYPE_GROUP_INFO:
        record = new GroupInfoSubscribeData(mHandle, "key-1", "sip:group@ims.example.net");
        break;
      case SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE: {
        auto* conf = new ImConferenceSubscribeData(-1);
        conf->mRemoteContact = "sip:focus@conf.example.net";
        mOwnedPayload.reset(conf);
        borrowed = conf;
        break;
      }
      default:
        break;
    }
    Post(SubscribeSession::EVENT_TRY_SUBSCRIPTION, record, borrowed);
    Answer(200, "OK", "Contact: <sip:10.1.1.1:5060>\nExpires: 600000\n");
    ASSERT_EQ(StateKey(), SubscribeSession::STATE_CONNECTED);
    if (type == SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE) {
      auto established = mIm->heard.Pop();
      ASSERT_TRUE(established);
      ASSERT_EQ(established->what, IMSession::EVENT_GROUP_CHAT_SUBSCRIBED);
    }
    TakeSent();
    host.Clear();
  }

  int StateKey() {
    int key = -1;
    OnScheduler([&] {
      for (int k = 0; k <= 3; ++k) {
        if (mSession->GetCurrentState() && mSession->GetCurrentState() == mSession->GetState(k)) key = k;
      }
    });
    return key;
  }

  // Everything the stack was given since the last call.
  std::vector<std::string> TakeSent() {
    std::vector<std::string> out;
    Drain();
    const size_t count = sStack->SentCount();
    for (size_t i = mSentBase; i < count; ++i) out.push_back(sStack->SentText(i));
    mSentBase = count;
    return out;
  }
  // The last SUBSCRIBE sent (of all time).
  std::string LastSubscribe() {
    for (size_t i = sStack->SentCount(); i-- > 0;) {
      std::string text = sStack->SentText(i);
      if (text.rfind("SUBSCRIBE ", 0) == 0) return text;
    }
    return "";
  }

  // A response to the last SUBSCRIBE.
  std::string Response(int code, const std::string& reason, const std::string& extra = "",
                       const std::string& body = "") {
    const std::string sub = LastSubscribe();
    std::string to = HeaderOf(sub, "To");
    if (code >= 200 && TagOf(to).empty()) to += ";tag=notifier-tag";
    std::ostringstream out;
    out << "SIP/2.0 " << code << " " << reason << "\n"
        << "Via: " << HeaderOf(sub, "Via") << "\n"
        << "From: " << HeaderOf(sub, "From") << "\n"
        << "To: " << to << "\n"
        << "Call-ID: " << HeaderOf(sub, "Call-ID") << "\n"
        << "CSeq: " << HeaderOf(sub, "CSeq") << "\n"
        << extra << "Content-Length: " << body.size() << "\n\n"
        << body;
    return out.str();
  }
  void Answer(int code, const std::string& reason, const std::string& extra = "",
              const std::string& body = "") {
    Deliver(Response(code, reason, extra, body));
  }

  // A NOTIFY in the dialog of the last SUBSCRIBE.
  std::string Notify(const std::string& event, const std::string& state, const std::string& type,
                     const std::string& body, const std::string& extra = "") {
    const std::string sub = LastSubscribe();
    const int n = ++mNotifyCount;
    std::ostringstream out;
    out << "NOTIFY sip:ue@127.0.0.1:5070 SIP/2.0\n"
        << "Via: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bK-notify" << n << "\n"
        << "From: <sip:notifier@ims.example.net>;tag=notifier-tag\n"
        << "To: " << HeaderOf(sub, "From") << "\n"
        << "Call-ID: " << HeaderOf(sub, "Call-ID") << "\n"
        << "CSeq: " << n << " NOTIFY\n"
        << "Max-Forwards: 70\n";
    if (!event.empty()) out << "Event: " << event << "\n";
    if (!state.empty()) out << "Subscription-State: " << state << "\n";
    if (!type.empty()) out << "Content-Type: " << type << "\n";
    out << extra << "Content-Length: " << body.size() << "\n\n" << body;
    return out.str();
  }

  // The status codes the session answered NOTIFYs with, since the last call.
  std::vector<int> Answers() {
    std::vector<int> out;
    for (const std::string& text : TakeSent()) {
      if (text.rfind("SIP/2.0 ", 0) == 0) out.push_back(std::stoi(text.substr(8, 3)));
    }
    return out;
  }

  std::vector<HostRecord> Notified(int id) {
    Drain();
    std::vector<HostRecord> out;
    for (const HostRecord& r : host.Notifications()) {
      if (r.id == id) out.push_back(r);
    }
    return out;
  }
  // Delays of the host alarms asked for, in order.
  std::vector<int> AlarmDelays() {
    std::vector<int> out;
    for (const HostRecord& r : Notified(20001)) out.push_back(r.Int("second"));
    return out;
  }
  bool Pending(Handler* handler, int event) {
    bool pending = false;
    OnScheduler([&] { pending = hasDelayedEventMessages(handler, event) != 0; });
    return pending;
  }
  // Moves "now" forward; what falls due runs. What the scheduler has in hand finishes first: a
  // session tells the host of an answer before the state it moves to arms its timer (a
  // state's Enter runs after the event), and a timer armed after the move would count from
  // the new "now" and never fall due.
  void Advance(long long ms) {
    Drain();
    mOffset += ms;
    platform::clock::SetTestOffsetMs(mOffset);
    // A delayed job passes through the scheduler's move of due messages, after those that
    // fell due earlier.
    auto done = std::make_shared<zeltest::Latch>(1);
    auto job = std::make_unique<Runner::Job>([done] { done->CountDown(); });
    SendDelayedEventMessage(CreateEventMessageUptr(TheRunner(), 1,
                                                   std::make_unique<UniquePtrData<Runner::Job>>(std::move(job))),
                            1);
    done->Wait(zeltest::kDefaultDeadline);
    Drain();
  }

  // The owner manager of presence and group-list subscriptions.
  class OwnerManager : public BaseManager {
   public:
    explicit OwnerManager(ZelIms* root) : BaseManager(root) {}
    bool HandleEvent(EventMessage& message) override {
      heard.Push(Describe(message));
      return true;
    }
    const char* GetName() override { return "SUB-TEST-OWNER"; }
    zeltest::WaitQueue<Heard> heard;
  };

  HarnessHost& host = HarnessHost::Instance();
  int mHandle = -1;
  SubscribeSession* mSession = nullptr;
  RecordingRegistration* mRegistration = nullptr;
  RecordingIm* mIm = nullptr;
  OwnerManager* mOwnerManager = nullptr;
  std::vector<SubscribeSession*> mSessions;
  std::vector<Handler*> mOwners;
  std::vector<int> mListed;
  // A payload the test keeps for the session (borrowed by its event).
  std::unique_ptr<ImsData> mOwnedPayload;
  size_t mSentBase = 0;
  int mNotifyCount = 0;
  long long mOffset = 0;
  static inline zeltest::CapturingStack* sStack = nullptr;
  static inline zeltest::Journal sJournal;
  static inline unsigned int mTrans = 5000;
  static inline int mUaCount = 0;
};

}  // namespace subtest
