#include "registration/states/RegiDisAuthorizing.h"

#include "registration/RegistrationSession.h"
#include "runtime/EventMessage.h"

int RegiDisAuthorizing::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case RegistrationSession::EVENT_UPDATE_AKA_RESP: {
      Request* request = RequestOf(message);
      if (!request) return ProcessErrorEvent(message);
      const int result = ConnectRegister(request);
      if (result == 0) TransitionTo(RegistrationSession::REGI_DISCONNECTING);
      return result;
    }
    case RegistrationSession::EVENT_AKA_RESPONSE_TIMEOUT:
      return AkaAnswerTimedOut();
    case RegistrationSession::EVENT_FINALIZE:
      return Finalize();
    case RegistrationSession::EVENT_TRY_DIALOG_UNSUBSCRIBE_DONE:
      return OnDialogUnsubscribeDone(nullptr);
    case RegistrationSession::EVENT_STACK_UPDATE_PANI:
      return onUpdatePani();
    case RegistrationSession::EVENT_TRY_REREGISTER_FROM_KEEPALIVE:
      return 0;
    default:
      return ProcessErrorEvent(message);
  }
}

int RegiDisAuthorizing::ConnectingStateKey() const { return RegistrationSession::REGI_DISCONNECTING; }
