#include "registration/states/RegiReAuthorizing.h"

#include "registration/RegistrationSession.h"
#include "runtime/EventMessage.h"

int RegiReAuthorizing::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case RegistrationSession::EVENT_UPDATE_AKA_RESP: {
      Request* request = RequestOf(message);
      if (!request) return ProcessErrorEvent(message);
      return ConnectRegister(request);
    }
    case RegistrationSession::EVENT_AKA_RESPONSE_TIMEOUT:
      return AkaAnswerTimedOut();
    case RegistrationSession::EVENT_FINALIZE:
      return Finalize();
    case RegistrationSession::EVENT_DEL_OLD_SA:
      return DeleteOldSaList();
    case RegistrationSession::EVENT_TRY_DIALOG_UNSUBSCRIBE_DONE:
      return OnDialogUnsubscribeDone(nullptr);
    case RegistrationSession::EVENT_EMERGENCY_RE_REGISTER:
    case RegistrationSession::EVENT_TRY_REREGISTER_FROM_KEEPALIVE:
      return 0;
    case RegistrationSession::EVENT_TRY_DEREGISTER_FROM_KEEPALIVE:
      return RemoveRegiSession(nullptr, nullptr);
    case RegistrationSession::EVENT_STACK_UPDATE_PANI:
      return onUpdatePani();
    case RegistrationSession::EVENT_REG_SUBSCRIPTION_TERMINATED:
      return TrySubscriptionFailed(nullptr);
    default:
      return ProcessErrorEvent(message);
  }
}

int RegiReAuthorizing::Finalize() { return FinalizeRegistered(); }

int RegiReAuthorizing::ConnectingStateKey() const { return RegistrationSession::REGI_RECONNECTING; }
