#pragma once
// Image and video share over the real library: a user agent made by the host's request,
// sessions made by the two share managers, test code run on the scheduler thread, what the
// sessions send kept by a capturing stack and what they tell the host copied by the host.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/android/log.h"
#include "platform/clock.h"
#include "resip/stack/Helper.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/RequestPool.h"
#include "runtime/ZelIms.h"
#include "runtime/records/ShareRecords.h"
#include "services/IshManager.h"
#include "services/IshSession.h"
#include "services/VshManager.h"
#include "services/VshSession.h"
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
struct IshSessionProbe {
  static void SetState(IshSession* s, int key) { s->mStateMachine.SetInitialState(key); }
  static void SetSizes(IshSession* s, int size, int transferred) {
    s->mFileSize = size;
    s->mTransferred = transferred;
  }
  static void SetReceiver(IshSession* s, bool receiver) { s->mIsReceiver = receiver; }
  static ImDialog* Dialog(IshSession* s) { return s->mDialog; }
  static Request* Held(IshSession* s) { return s->mRequest; }
  static void SetBodilessId(IshSession* s, const std::string& id) { s->mBodilessSendId = id; }
  static msrp::MsrpSession* Msrp(IshSession* s) { return s->mMsrpSession; }
};

struct VshSessionProbe {
  static void SetState(VshSession* s, int key) { s->mStateMachine.SetInitialState(key); }
  static void SetCallingSide(VshSession* s, bool calling) { s->mCallingSide = calling; }
};

namespace sharetest {

using zelhost::HarnessHost;
using zelhost::HostRecord;
using zeltest::Drain;
using zeltest::OnScheduler;

inline std::string Crlf(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
    out += s[i];
  }
  return out;
}

inline std::unique_ptr<resip::SipMessage> ParseSip(const std::string& text) {
  const std::string wire = Crlf(text);
  return std::unique_ptr<resip::SipMessage>(
      resip::SipMessage::make(resip::Data(wire.data(), wire.size()), true));
}

// A SIP message with its body's Content-Length filled in.
inline std::string WithBody(const std::string& head, const std::string& body) {
  const std::string crlfBody = Crlf(body);
  return Crlf(head) + "Content-Length: " + std::to_string(crlfBody.size()) + "\r\n\r\n" + crlfBody;
}

inline std::string StartLine(const std::string& text) { return text.substr(0, text.find("\r\n")); }

// The peer's answer to a request we sent (its text as captured): the request's Via, From,
// To with a tag, Call-ID and CSeq, a Contact, and an SDP body when one is given.
inline std::string ResponseTo(const std::string& request, int code, const std::string& sdp = "",
                              const std::string& reason = "Answer") {
  auto msg = ParseSip(request);
  if (!msg) return std::string();
  resip::SipMessage response;
  resip::Helper::makeResponse(response, *msg, code, resip::Data(reason.c_str()));
  if (code > 100 && !response.header(resip::h_To).exists(resip::p_tag)) {
    response.header(resip::h_To).param(resip::p_tag) = "peer-tag";
  }
  response.header(resip::h_Contacts).clear();
  response.header(resip::h_Contacts).push_back(resip::NameAddr("<sip:peer@127.0.0.1:5099>"));
  std::ostringstream head;
  response.encode(head);
  std::string text = head.str();
  if (sdp.empty()) return text;
  // Replace the empty body by the SDP.
  const size_t end = text.find("\r\n\r\n");
  std::string headers = text.substr(0, end + 2);
  const size_t cl = headers.find("Content-Length:");
  if (cl != std::string::npos) headers.erase(cl, headers.find("\r\n", cl) + 2 - cl);
  return WithBody(headers + "Content-Type: application/sdp\r\n", sdp);
}

// The host learns the fields of the share records, once per process.
inline void AddShareCopiers() {
  static bool added = false;
  if (added) return;
  added = true;
  HarnessHost::Instance().AddCopier([](ImsData& record, HostRecord& out) {
    if (auto* r = dynamic_cast<TupleData<int, CshError>*>(&record)) {
      out.fields["session"] = std::to_string(std::get<0>(r->GetValue()));
      out.fields["code"] = std::to_string(static_cast<int>(std::get<1>(r->GetValue())));
      return true;
    }
    if (auto* r = dynamic_cast<TupleData<int, int, int>*>(&record)) {
      out.fields["session"] = std::to_string(std::get<0>(r->GetValue()));
      out.fields["total"] = std::to_string(std::get<1>(r->GetValue()));
      out.fields["transferred"] = std::to_string(std::get<2>(r->GetValue()));
      return true;
    }
    if (auto* r = dynamic_cast<IshIncomingSession*>(&record)) {
      out.fields["session"] = std::to_string(r->mSessionId);
      out.fields["remote"] = r->mRemoteUri;
      out.fields["fileName"] = r->mFileName;
      out.fields["size"] = std::to_string(r->mFileSize);
      out.fields["type"] = r->mContentType;
      return true;
    }
    if (auto* r = dynamic_cast<VshIncomingSession*>(&record)) {
      out.fields["session"] = std::to_string(r->mSessionId);
      out.fields["remote"] = r->mRemoteUri;
      return true;
    }
    return false;
  });
}

class ShareFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(4);
    if (!sStack) {
      auto captured = std::make_unique<zeltest::CapturingStack>(&sJournal);
      sStack = captured.get();
      SipStackInterface::GetInstance()->InstallStack(std::move(captured));
    }
    static const int initialised = [this] {
      const bool running = GetEventScheduler()->IsStarted();
      const int result = host.Init();
      if (result == 0 || !running) return result;
      SipStackInterface::GetInstance()->Start();
      return 0;
    }();
    ASSERT_EQ(initialised, 0);
    AddCopiers();
    if (sHandle < 0) sHandle = CreateUa("sip:sharer@ims.example.net", 310);
    ASSERT_GE(sHandle, 0);
    ASSERT_TRUE(Drain());
    host.Clear();
    platform::logring::Clear();
    mSentBase = sStack->SentCount();
  }

  void TearDown() override {
    platform::clock::SetTestOffsetMs(0);
    if (HasFailure()) {
      // What the share sessions logged, to read a failure by.
      for (const auto& line : platform::logring::Snapshot())
        if (std::getenv("SHARE_LOG_ALL") || line.text.find("SH-SESSION") != std::string::npos ||
            line.text.find("IshSession") != std::string::npos ||
            line.text.find("VshSession") != std::string::npos)
          std::printf("  log: %s\n", line.text.c_str());
    }
    // Whatever a test left is ended by de-registration, then by the closing timer.
    bool gone = false;
    for (int round = 0; round < 3 && !gone; ++round) {
      OnScheduler([&] {
        for (auto& entry : mIsh)
          if (Ish()->FindSession(entry.first) == entry.second)
            SendEventMessage(CreateEventMessage(entry.second, CshManager::EVENT_DEREGISTERED));
        for (auto& entry : mVsh)
          if (Vsh()->FindSession(entry.first) == entry.second)
            SendEventMessage(CreateEventMessage(entry.second, CshManager::EVENT_DEREGISTERED));
        for (auto& entry : mIsh)
          if (Ish()->FindSession(entry.first) == entry.second)
            SendEventMessage(CreateEventMessage(entry.second, IshSession::EVENT_TIMER));
        for (auto& entry : mVsh)
          if (Vsh()->FindSession(entry.first) == entry.second)
            SendEventMessage(CreateEventMessage(entry.second, VshSession::EVENT_TIMER));
      });
      gone = zeltest::WaitUntil(
          [&] {
            size_t n = 0;
            OnScheduler([&] { n = Ish()->GetSessionCount() + Vsh()->GetSessionCount(); });
            return n == 0;
          },
          std::chrono::milliseconds(3000));
    }
    EXPECT_TRUE(gone) << "a session was never released";
    EXPECT_EQ(Root()->GetRequestPool()->InUseCount(), 0) << "a host request kept its slot";
  }

  ZelIms* Root() { return ZelIms::GetInstance(); }
  IshManager* Ish() { return Root()->GetIshManager(); }
  VshManager* Vsh() { return Root()->GetVshManager(); }
  ImsUserProfile* Profile(int handle = -1) {
    return Root()->GetUserAgentManager()->GetUserProfile(handle < 0 ? sHandle : handle);
  }

  int CreateUa(const std::string& impu, int profileId) {
    zeltest::UaFields fields;
    fields.selfPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    fields.impu = impu;
    fields.impi = impu.substr(4);
    fields.profileId = profileId;
    host.Send(++mTrans, zeltest::MakeRecord(fields).release());
    auto answer = host.WaitResponse(mTrans);
    if (!answer || answer->Int("result") != 0) return -1;
    const int handle = answer->Int("value");
    OnScheduler([&] {
      ImsUserProfile* profile = Root()->GetUserAgentManager()->GetUserProfile(handle);
      if (!profile) return;
      profile->mPcscfAddrList = {"127.0.0.1"};
      profile->mLocalIpAddr = "127.0.0.1";
      profile->mPrefId = profile->mImpu;
      profile->mUseDedicatedBearer = false;
      profile->mRingingTimer = 30;
    });
    return handle;
  }

  IshSession* NewIsh(int handle = -1) {
    IshSession* s = nullptr;
    OnScheduler([&] { s = Ish()->AllocateIshSession(handle < 0 ? sHandle : handle); });
    if (s) mIsh[s->GetSessionId()] = s;
    return s;
  }
  VshSession* NewVsh() {
    VshSession* s = nullptr;
    OnScheduler([&] { s = Vsh()->AllocateVshSession(sHandle); });
    if (s) mVsh[s->GetSessionId()] = s;
    return s;
  }
  // Whether the manager still holds the session (by its identifier).
  bool AliveIsh(int id) {
    bool alive = false;
    OnScheduler([&] { alive = Ish()->FindSession(id) != nullptr; });
    return alive;
  }
  bool AliveVsh(int id) {
    bool alive = false;
    OnScheduler([&] { alive = Vsh()->FindSession(id) != nullptr; });
    return alive;
  }
  bool WaitGoneIsh(int id) {
    return zeltest::WaitUntil([&] { return !AliveIsh(id); }, std::chrono::milliseconds(5000));
  }
  bool WaitGoneVsh(int id) {
    return zeltest::WaitUntil([&] { return !AliveVsh(id); }, std::chrono::milliseconds(5000));
  }
  template <typename S>
  int StateOf(S* s) {
    int key = -1;
    OnScheduler([&] { key = s->GetStateKey(); });
    return key;
  }
  // The identifier a session of this test was made with, read without touching the session
  // (a released one is freed); -1 for one the test did not make.
  int IdOf(const Handler* h) const {
    int id = -1;
    for (auto& entry : mIsh)
      if (entry.second == h) id = std::max(id, entry.first);
    for (auto& entry : mVsh)
      if (entry.second == h) id = std::max(id, entry.first);
    return id;
  }
  // On the scheduler thread: a session of this test its manager no longer holds.
  bool ReleasedSession(Handler* h) {
    const int id = IdOf(h);
    if (id < 0) return false;
    if (mIsh.count(id) && mIsh[id] == h) return Ish()->FindSession(id) != h;
    return Vsh()->FindSession(id) != h;
  }
  // Nothing goes to a released session: the message would name freed memory.
  void Post(Handler* h, int what, Object* payload = nullptr, int arg = 0, bool counted = false) {
    OnScheduler([=] {
      if (ReleasedSession(h)) {
        if (counted) delete payload;
        return;
      }
      SendEventMessage(CreateEventMessage(h, what, payload, arg, counted));
    });
    Drain();
  }
  // A received SIP message handed to the session as the router does.
  void Deliver(Handler* h, const std::string& text) {
    auto msg = ParseSip(text);
    ASSERT_NE(msg, nullptr) << text;
    resip::SipMessage* raw = msg.release();
    OnScheduler([=] {
      if (ReleasedSession(h)) {
        delete raw;
        return;
      }
      SendEventMessage(CreateEventMessageUptr(
          h, 100, std::make_unique<UniquePtrData<resip::SipMessage>>(
                      std::unique_ptr<resip::SipMessage>(raw))));
    });
    Drain();
  }
  // A host request routed to a manager as the router does; the answer comes under *trans.
  void Request(Handler* manager, int event, ImsData* record, unsigned int* trans) {
    *trans = ++mTrans;
    ::Request* request = Root()->GetRequestPool()->AllocateRequest(*trans, record->GetId(), record);
    OnScheduler([=] { SendEventMessage(CreateEventMessage(manager, event, request)); });
    Drain();
  }
  std::optional<HostRecord> Answer(unsigned int trans) {
    return host.WaitResponse(trans, std::chrono::milliseconds(3000));
  }
  // The responses the host got for one transaction so far.
  size_t AnswersOf(unsigned int trans) {
    size_t n = 0;
    for (const HostRecord& r : host.Responses())
      if (r.transId == trans) ++n;
    return n;
  }

  std::vector<HostRecord> NotificationsOf(int id) { return host.NotificationsOf(id); }
  // (session, code) of every notice of that identifier.
  std::vector<std::pair<int, int>> Codes(int id) {
    std::vector<std::pair<int, int>> out;
    for (const HostRecord& r : NotificationsOf(id)) out.emplace_back(r.Int("session"), r.Int("code"));
    return out;
  }
  std::vector<std::string> Sent() { return sStack->SentTextsFrom(mSentBase); }
  std::vector<std::string> SentStartLines() {
    std::vector<std::string> out;
    for (const std::string& text : Sent()) out.push_back(StartLine(text));
    return out;
  }
  std::string LastSent(const std::string& startPrefix) {
    std::string found;
    for (const std::string& text : Sent())
      if (text.rfind(startPrefix, 0) == 0) found = text;
    return found;
  }
  void ForgetSent() { mSentBase = sStack->SentCount(); }
  // Moves "now" on and lets what fell due run. What the scheduler has in hand finishes
  // first: a state arms its timer after the event that moved it, and a timer armed after
  // the move would count from the new "now".
  void Advance(int ms) {
    Drain();
    mOffset += ms;
    platform::clock::SetTestOffsetMs(mOffset);
    GetEventScheduler()->ProcessTimeout();
    Drain();
  }

  static void AddCopiers() { AddShareCopiers(); }

  static inline zeltest::Journal sJournal;
  static inline zeltest::CapturingStack* sStack = nullptr;
  static inline int sHandle = -1;
  HarnessHost& host = HarnessHost::Instance();
  static inline unsigned int mTrans = 7000;
  size_t mSentBase = 0;
  long long mOffset = 0;
  std::map<int, IshSession*> mIsh;
  std::map<int, VshSession*> mVsh;
};

}  // namespace sharetest
