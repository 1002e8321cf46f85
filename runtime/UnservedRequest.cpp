#include "runtime/UnservedRequest.h"

#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/RequestPool.h"
#include "runtime/ZelIms.h"

bool IgnoreUnknownEvent(ZelIms* root, const char* name, EventMessage& message) {
  IMS_LOG(2, "%s: Unknown event ignored", name);
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  if (root && request && root->GetRequestPool() && root->GetRequestPool()->IsInUse(request)) {
    root->OnResponse(request, static_cast<unsigned int>(-1), GeneralRespData::FAILURE,
                     GeneralRespData::REASON_REQUEST_FAILED);
  }
  return false;
}
