#include "presence/SubscribeSession.h"

#include "registration/RegistrationSession.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"

SubscribeSession::SubscribeSession(int handle, BaseManager* manager, ZelIms* root,
                                   RegistrationSession* registration, SubscribeType type)
    : BaseSession(handle, manager, root), mType(type), mRegistration(registration) {}

SubscribeSession::SubscribeSession(int handle, BaseManager* manager, ZelIms* root,
                                   CallSession* call, SubscribeType type)
    : BaseSession(handle, manager, root), mType(type), mRegistration(nullptr), mCall(call) {}

SubscribeSession::~SubscribeSession() = default;

bool SubscribeSession::HandleEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case EVENT_TRY_DESUBSCRIPTION:
      // The registration de-registers with the host's request once the subscription is off.
      if (mRegistration) {
        SendEventMessage(CreateEventMessage(mRegistration,
                                            RegistrationSession::EVENT_TRY_DE_REGISTER,
                                            message.GetPayload(), 0, false));
      }
      OnTerminated();
      return true;
    case EVENT_TRY_DIALOG_DESUBSCRIPTION:
      OnTerminated();
      return true;
    case EVENT_TRY_SUBSCRIPTION:
    case EVENT_TRY_RESUBSCRIPTION:
    case EVENT_CONF_TRY_DESUBSCRIPTION:
    case EVENT_CALL_END:
      IMS_LOG(2, "%s: type %d event %d: no subscription is sent yet", GetName(), mType,
              message.GetWhat());
      return true;
    default:
      return BaseSession::HandleEvent(message);
  }
}

void SubscribeSession::OnTerminated() {
  if (!mRegistration) return;
  int event = -1;
  if (mType == RegistrationSession::SUBSCRIBE_REG) {
    IMS_LOG(2, "%s: Registration Subscribe Session Termiante", GetName());
    event = RegistrationSession::EVENT_REG_SUBSCRIPTION_TERMINATED;
  } else if (mType == RegistrationSession::SUBSCRIBE_DIALOG) {
    IMS_LOG(2, "%s: Dialog Subscribe Session Termiante", GetName());
    event = RegistrationSession::EVENT_TRY_DIALOG_UNSUBSCRIBE_DONE;
  }
  if (event < 0) return;
  SendDelayedEventMessage(CreateEventMessage(mRegistration, event), kTerminatedDelayMs);
}
