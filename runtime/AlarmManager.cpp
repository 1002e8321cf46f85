/*
 * Answers the host's report of a fired alarm at once with a success response, and passes other
 * events to the common handling of unknown ones.
 */
#include "runtime/AlarmManager.h"

#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"

AlarmManager::AlarmManager(ZelIms* root) : mRoot(root) {}

AlarmManager::~AlarmManager() = default;

bool AlarmManager::HandleEvent(EventMessage& message) {
  if (message.GetWhat() == EVENT_WAKE_UP) {
    // The cast gives null for an absent payload or one of another type; the event then counts as
    // handled, without a response.
    auto* request = dynamic_cast<Request*>(message.GetPayload());
    if (!request || !request->GetData()) return true;
    // Always answered with success, also for an alarm no longer pending.
    GeneralRespData response(request->GetReqId(), -1, GeneralRespData::SUCCESS,
                             GeneralRespData::REASON_NONE);
    mRoot->OnResponse(request, &response);
    return true;
  }
  return IgnoreUnknownEvent(mRoot, "ALM-MGR", message);
}
