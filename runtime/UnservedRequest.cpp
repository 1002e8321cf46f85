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

void FailPendingRequest(ZelIms* root, Request* request, unsigned int transId) {
  RequestPool* pool = root && request ? root->GetRequestPool() : nullptr;
  if (!pool) return;
  // Read under the pool's lock: a host thread may be filling the slot anew. A slot in use
  // is freed only by its answer, so one that is still this request stays so.
  pool->AcquireLock();
  const bool pending = pool->IsInUse(request) && request->GetTransId() == transId;
  pool->ReleaseLock();
  if (pending) FailPendingRequest(root, request);
}
