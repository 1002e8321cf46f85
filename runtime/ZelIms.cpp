// The half of the root that answers, notifies and manages pool slots; it needs nothing above
// the runtime.
#include "runtime/ZelIms.h"

#include <exception>

#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/RequestPool.h"

int ZelIms::StartEventScheduler() {
  if (!mScheduler) return -1;
  return mScheduler->Start();
}

Request* ZelIms::AllocateRequest(unsigned int transId, int reqId, ImsData* data) {
  Request* request = mPool ? mPool->AllocateRequest(transId, reqId, data) : nullptr;
  if (!request) IMS_LOG(1, "ZelIms:%s() Failed to allocate request", "AllocateRequest");
  return request;
}

void ZelIms::FreeRequest(Request* request) {
  if (!request || !mPool) return;
  mPool->FreeRequest(request);
}

int ZelIms::OnResponse(Request* request, ImsData* response) {
  if (!mPool || !mPool->IsInUse(request)) {
    IMS_LOG(1, "ZelIms:%s() [WARNING] Request is invalid(seems to be already completed).",
            "OnResponse");
    return -1;
  }
  IMS_LOG(2, "ZelIms:%s() transId:%d respId:%d", "OnResponse", request->GetTransId(),
          request->GetReqId());
  if (response) response->SetId(request->GetReqId());
  IMS_Env* env = mEnv.load();
  if (env && env->onResponse) {
    // The host's code: whatever it throws stops here, and the slot still comes back.
    try {
      env->onResponse(request->GetTransId(), response);
    } catch (const std::exception& e) {
      IMS_LOG(1, "ZelIms:%s() host callback failed transId:%d respId:%d: %s", "OnResponse",
              request->GetTransId(), request->GetReqId(), e.what());
    }
  } else {
    IMS_LOG(1, "ZelIms:%s() No Ims Env: response dropped transId:%d respId:%d", "OnResponse",
            request->GetTransId(), request->GetReqId());
  }
  mPool->FreeRequest(request);
  return 0;
}

int ZelIms::OnResponse(Request* request, unsigned int value,
                       GeneralRespData::GeneralResult result,
                       GeneralRespData::GeneralReason reason) {
  GeneralRespData response(-1, static_cast<int>(value), result, reason);
  OnResponse(request, &response);
  return 0;
}

void ZelIms::OnNotify(ImsData* notification) {
  if (!notification) {
    IMS_LOG(1, "ZelIms:%s() ImsData shouldn't be null", "OnNotify");
    return;
  }
  int id = notification->GetId();
  IMS_LOG(2, "ZelIms:%s() notifyId:%d", "OnNotify", id);
  IMS_Env* env = mEnv.load();
  if (!env || !env->onNotify) {
    IMS_LOG(1, "ZelIms:%s() No Ims Env: notification dropped notifyId:%d", "OnNotify", id);
    return;
  }
  try {
    env->onNotify(notification);
  } catch (const std::exception& e) {
    IMS_LOG(1, "ZelIms:%s() host callback failed notifyId:%d: %s", "OnNotify", id, e.what());
  }
}

void ZelIms::UpdateLogLevel() { LoadLogLevel(); }
