#include "registration/states/RegiDisAuthorizing.h"

#include "registration/RegistrationSession.h"
#include "runtime/EventMessage.h"

int RegiDisAuthorizing::ProcessEvent(EventMessage& message) {
  // The other events as during the initial registration's challenge.
  if (message.GetWhat() != RegistrationSession::EVENT_UPDATE_AKA_RESP) {
    return RegiAuthorizing::ProcessEvent(message);
  }
  Request* request = RequestOf(message);
  if (!request) return ProcessErrorEvent(message);
  const int result = ConnectRegister(request);
  if (result == 0) TransitionTo(RegistrationSession::REGI_DISCONNECTING);
  return result;
}

int RegiDisAuthorizing::ConnectingStateKey() const { return RegistrationSession::REGI_DISCONNECTING; }
