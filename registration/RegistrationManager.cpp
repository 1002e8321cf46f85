#include "registration/RegistrationManager.h"

#include "runtime/EventMessage.h"
#include "runtime/GeneralRespData.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"

RegistrationManager::RegistrationManager(ZelIms* root) : mRoot(root), mX509Verdict(false), mX509VerdictArrived(false) {}

RegistrationManager::~RegistrationManager() = default;

bool RegistrationManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }

int RegistrationManager::UpdateX509CertVerifyResponse(Request* request) {
  if (!request) return 0;
  auto* verdict = dynamic_cast<PrimitiveData<bool>*>(request->GetData());
  {
    std::lock_guard<std::mutex> g(mX509Lock);
    mX509Verdict = verdict && verdict->GetValue();
    mX509VerdictArrived = true;
  }
  mX509Cond.notify_all();
  GeneralRespData response(request->GetReqId(), -1, GeneralRespData::SUCCESS,
                           GeneralRespData::REASON_NONE);
  mRoot->OnResponse(request, &response);
  return 0;
}
