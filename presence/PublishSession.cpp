#include "presence/PublishSession.h"

#include "runtime/EventMessage.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/ZelIms.h"

PublishSession::PublishSession(int handle, BaseManager* manager, ZelIms* root)
    : BaseSession(handle, manager, root) {}

PublishSession::~PublishSession() = default;

bool PublishSession::HandleEvent(EventMessage& message) {
  if (message.GetWhat() != EVENT_PUBLISH_DIALOG) return BaseSession::HandleEvent(message);
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  IMS_LOG(2, "%s: handle %d: no dialog PUBLISH is sent yet", GetName(), mHandle);
  if (request && mRoot)
    mRoot->OnResponse(request, static_cast<unsigned int>(-1), GeneralRespData::FAILURE,
                      GeneralRespData::REASON_REQUEST_FAILED);
  return true;
}
