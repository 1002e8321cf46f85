#include "runtime/UnservedRequest.h"

#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/RequestPool.h"
#include "runtime/ZelIms.h"

bool IgnoreUnknownEvent(ZelIms* root, const char* name, EventMessage& message) {
  IMS_LOG(2, "%s: Unknown event ignored", name);
  FailPendingRequest(root, dynamic_cast<Request*>(message.GetPayload()));
  return false;
}

void FailPendingRequest(ZelIms* root, Request* request) {
  if (root && request && root->GetRequestPool() && root->GetRequestPool()->IsInUse(request)) {
    root->OnResponse(request, static_cast<unsigned int>(-1), GeneralRespData::FAILURE,
                     GeneralRespData::REASON_REQUEST_FAILED);
  }
}
