/*
 * Starts the library once per process and gives tests its session, with a probe as state and
 * settings of their choice. SetXdm writes straight into the shared configuration, so its values
 * last until they are written again.
 */
#include "tests/xcap/XcapSessionSupport.h"

#include <mutex>

#include "runtime/EventScheduler.h"
#include "runtime/Handler.h"
#include "runtime/PayloadData.h"
#include "runtime/ZelIms.h"
#include "tests/host/HarnessHost.h"
#include "tests/support/SchedulerJobs.h"
#include "ua/ConfigManager.h"
#include "xcap/SSManager.h"
#include "xcap/SupplementSession.h"

namespace xcaptest {

void StartHost() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!GetEventScheduler()->IsStarted()) zelhost::HarnessHost::Instance().Init();
  });
}

bool OnScheduler(const std::function<void()>& fn, std::chrono::milliseconds deadline) {
  return zeltest::OnScheduler(fn, deadline);
}

SupplementSession* Session() { return ZelIms::GetInstance()->GetSSManager()->GetSession(); }

int ProbeState::ProcessEvent(EventMessage& message) {
  int result = action ? action(*this, message) : 0;
  // Recorded after the action has returned, so a test that waits on the queue finds the action's
  // effects in place.
  events.Push(message.GetWhat());
  return result;
}

ProbeState* InstallProbe(SupplementSession* session) {
  auto* probe = new ProbeState();
  // The old state is removed first to free the key, and the initial state is set last because it
  // names the key just filled.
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
