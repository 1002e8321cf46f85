#pragma once
// The registration over the real library: the test host drives it, user agents are created
// by the host's request on loopback, a scripted registrar on a loopback UDP socket receives
// what the device sends, and a runner executes test code on the scheduler thread (where the
// sessions live).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "platform/android/log.h"
#include "registration/RegistrationManager.h"
#include "registration/RegistrationSession.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Handler.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/RequestId.h"
#include "runtime/RequestPool.h"
#include "runtime/ZelIms.h"
#include "runtime/records/RegiRecords.h"
#include "tests/host/HarnessHost.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/SchedulerJobs.h"
#include "tests/support/Wait.h"
#include "tests/ua/ProfileRecord.h"
#include "ua/ImsUserProfile.h"
#include "ua/UserAgentManager.h"

namespace regitest {

using zelhost::HarnessHost;
using zelhost::HostRecord;
using namespace std::chrono_literals;

using Runner = zeltest::SchedulerRunner;
using zeltest::Drain;
using zeltest::OnScheduler;
using zeltest::TheRunner;

using zeltest::DevicePorts;

// A registrar's socket on loopback that only receives. Its port comes from the claimed block:
// a TLS registration listens on the request port too, and a kernel-picked datagram port can
// be one another process holds for a stream socket.
class ScriptedRegistrar {
 public:
  ScriptedRegistrar() {
    mFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int claimed = DevicePorts::Instance().Take(1);
    if (claimed > 0) local.sin_port = htons(static_cast<uint16_t>(claimed));
    bind(mFd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    socklen_t length = sizeof(local);
    getsockname(mFd, reinterpret_cast<sockaddr*>(&local), &length);
    mPort = ntohs(local.sin_port);
  }
  ~ScriptedRegistrar() { close(mFd); }
  int Port() const { return mPort; }

  // The next datagram, or "" when none came in time; fromPort, if given, gets its source port.
  std::string Receive(std::chrono::milliseconds deadline = zeltest::kDefaultDeadline,
                      int* fromPort = nullptr) {
    pollfd p{mFd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(deadline.count())) != 1) return "";
    char buffer[65536];
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    const ssize_t n =
        recvfrom(mFd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (fromPort) *fromPort = ntohs(from.sin_port);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
  }

 private:
  int mFd = -1;
  int mPort = 0;
};

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(3);
    platform::logring::Clear();
    // Once per process; a later call only switches the environment.
    host.Init();
    ASSERT_TRUE(GetEventScheduler()->IsStarted());
    host.Clear();
    host.AddCopier([](ImsData& record, HostRecord& out) {
      auto* text = dynamic_cast<PrimitiveData<std::string>*>(&record);
      if (text) out.fields["text"] = text->GetValue();
      return text != nullptr;
    });
  }

  ZelIms* Root() { return ZelIms::GetInstance(); }
  RegistrationManager* Manager() { return Root()->GetRegistrationManager(); }
  ImsUserProfile* Profile(int handle) {
    return Root()->GetUserAgentManager()->GetUserProfile(handle);
  }
  RegistrationSession* Session(int handle) {
    RegistrationSession* session = nullptr;
    OnScheduler([&] { session = Manager()->GetVaildRegiSession(handle); });
    return session;
  }
  int PoolInUse() { return Root()->GetRequestPool()->InUseCount(); }

  // A user agent created by the host's request; its handle, or -1.
  // The identity is made unique when the caller kept the default one.
  int CreateUa(zeltest::UaFields fields) {
    if (fields.selfPort == 5070) fields.selfPort = DevicePorts::Instance().Take(1);
    if (fields.impu == zeltest::UaFields().impu) {
      fields.impu = "sip:user" + std::to_string(++mUaCount) + "@ims.example.net";
      fields.impi = "user" + std::to_string(mUaCount) + "@ims.example.net";
    }
    const unsigned int trans = ++mTrans;
    host.Send(trans, zeltest::MakeRecord(fields).release());
    auto answer = host.WaitResponse(trans);
    if (!answer || answer->Int("result") != 0) return -1;
    return answer->Int("value");
  }
  int CreateUa() { return CreateUa(zeltest::UaFields()); }

  // The host's registration request towards the scripted registrar.
  std::unique_ptr<RegiSetupData> Setup(int handle, int expiry = 600) {
    auto setup = std::make_unique<RegiSetupData>(RequestId::REQUEST_REGISTRATION);
    setup->mUaHandle = handle;
    setup->mPcscfList = {"127.0.0.1"};
    setup->mPcscfPort = registrar.Port();
    setup->mRegiExp = expiry;
    return setup;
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

  // Posts a session event on the scheduler thread, with a pooled host request when record is
  // given (the request's transaction identifier is returned, else 0).
  unsigned int PostToSession(int handle, int event, ImsData* record,
                             std::unique_ptr<Object> owned = nullptr) {
    unsigned int trans = 0;
    if (record) trans = ++mTrans;
    OnScheduler([&] {
      RegistrationSession* session = Manager()->GetVaildRegiSession(handle);
      if (!session) {
        delete record;
        return;
      }
      if (record) {
        Request* request = Root()->AllocateRequest(trans, record->GetId(), record);
        SendEventMessage(CreateEventMessage(session, event, request, 0, false));
      } else if (owned) {
        SendEventMessage(CreateEventMessageUptr(session, event, std::move(owned), 0));
      } else {
        SendEventMessage(CreateEventMessage(session, event));
      }
    });
    Drain();
    return trans;
  }

  // The session of the handle in state key (made when there is none).
  RegistrationSession* SessionIn(int handle, int key) {
    RegistrationSession* session = nullptr;
    OnScheduler([&] {
      session = Manager()->AllocateRegiSession(handle);
      if (session) session->SetInitialState(key);
    });
    return session;
  }
  int StateOf(int handle) {
    int key = -1;
    OnScheduler([&] {
      RegistrationSession* session = Manager()->GetVaildRegiSession(handle);
      if (!session) return;
      for (int k = 0; k <= RegistrationSession::REGI_DISAUTHORIZING; ++k)
        if (session->DetermineCurrentRegiState(k)) key = k;
    });
    return key;
  }

  HarnessHost& host = HarnessHost::Instance();
  ScriptedRegistrar registrar;
  // Go on across the tests of one process, so that no answer is taken for another's.
  static inline unsigned int mTrans = 1000;
  static inline int mUaCount = 0;
};

// Counts what a registry tells a handler.
class Listener : public Handler {
 public:
  bool HandleEvent(EventMessage& message) override {
    heard.Push(std::make_pair(message.GetWhat(),
                              GetValueFromPrimitiveData<int>(message.GetPayload())));
    return true;
  }
  const char* GetName() override { return "REGI-TEST-LISTENER"; }
  zeltest::WaitQueue<std::pair<int, int>> heard;
};

}  // namespace regitest
