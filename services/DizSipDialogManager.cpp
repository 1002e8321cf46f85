#include "services/DizSipDialogManager.h"

#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "runtime/records/SystemRecords.h"
#include "services/DizSipDialogSendEvent.h"

DizSipDialogManager::DizSipDialogManager(ZelIms* root) : BaseManager(root) {}

DizSipDialogManager::~DizSipDialogManager() = default;

bool DizSipDialogManager::HandleEvent(EventMessage& message) {
  if (message.GetWhat() == EVENT_DIZSIPDIALOG_SEND_SIP) {
    Object* payload = message.GetPayload() ? message.GetPayload() : message.GetOwnedPayload();
    TrySipDialogSendSip(dynamic_cast<DizSipDialogSendEvent*>(payload));
    return true;
  }
  return IgnoreUnknownEvent(mRoot, GetName(), message);
}

int DizSipDialogManager::TrySipDialogSendSip(DizSipDialogSendEvent* event) {
  IMS_LOG(2, "%s:%s()", GetName(), "TrySipDialogSendSip");
  if (!event || !event->mRequest) {
    IMS_LOG(1, "%s: no send event", METHOD_NAME);
    return 0;
  }
  SendSipResponse response(event->mRequest->GetReqId(), event->mHandle, "", false);
  OnResponse(event->mRequest, &response);
  event->mRequest = nullptr;
  return 0;
}
