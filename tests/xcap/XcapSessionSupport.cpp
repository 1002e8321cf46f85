#include "tests/xcap/XcapSessionSupport.h"

#include <mutex>

#include "runtime/EventScheduler.h"
#include "runtime/Handler.h"
#include "runtime/PayloadData.h"
#include "runtime/ZelIms.h"
#include "tests/host/HarnessHost.h"
#include "ua/ConfigManager.h"
#include "xcap/SSManager.h"
#include "xcap/SupplementSession.h"

namespace xcaptest {

namespace {

using Job = std::function<void()>;

class Runner : public Handler {
 public:
  bool HandleEvent(EventMessage& message) override {
    auto* job = dynamic_cast<UniquePtrData<Job>*>(message.GetOwnedPayload());
    if (job && job->GetValue()) (*job->GetValue())();
    return true;
  }
  const char* GetName() override { return "XCAP-TEST-RUNNER"; }
};

Runner* TheRunner() {
  static Runner* runner = [] {
    auto* r = new Runner();
    GetEventScheduler()->AddHandler(r);
    return r;
  }();
  return runner;
}

}  // namespace

void StartHost() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!GetEventScheduler()->IsStarted()) zelhost::HarnessHost::Instance().Init();
  });
}

bool OnScheduler(const std::function<void()>& fn, std::chrono::milliseconds deadline) {
  auto done = std::make_shared<zeltest::Latch>(1);
  auto job = std::make_unique<Job>([fn, done] {
    fn();
    done->CountDown();
  });
  SendEventMessage(CreateEventMessageUptr(TheRunner(), 1,
                                          std::make_unique<UniquePtrData<Job>>(std::move(job))));
  return done->Wait(deadline);
}

SupplementSession* Session() { return ZelIms::GetInstance()->GetSSManager()->GetSession(); }

int ProbeState::ProcessEvent(EventMessage& message) {
  int result = action ? action(*this, message) : 0;
  events.Push(message.GetWhat());
  return result;
}

ProbeState* InstallProbe(SupplementSession* session) {
  auto* probe = new ProbeState();
  session->DelState(SupplementSession::STATE_INITIAL);
  session->AddState(SupplementSession::STATE_INITIAL, probe);
  session->SetInitialState(SupplementSession::STATE_INITIAL);
  return probe;
}

void SetXdm(const Xdm& x, int ipType, bool tls) {
  GlobalConfig* global = ZelIms::GetInstance()->GetConfigManager()->GetGlobalConfig();
  GlobalConfig::XDM_Config& xdm = global->mXdmConfig;
  xdm.mMno = x.op;
  xdm.mXdmInt1 = x.port;
  xdm.mXdmStr3 = x.root;
  xdm.mXdmStr4 = x.nafHost;
  xdm.mXdmStr5 = x.bsfHost;
  xdm.mXdmInt2 = x.bsfPort;
  global->mSsConfig.mSsInt2 = ipType;
  global->mSsConfig.mSsFlag2 = tls;
}

Request* AllocateRequest(unsigned int transId, int reqId, ImsData* record) {
  return ZelIms::GetInstance()->AllocateRequest(transId, reqId, record);
}

}  // namespace xcaptest
