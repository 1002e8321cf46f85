#include "registration/states/RegiReAuthorizing.h"

#include "registration/RegistrationSession.h"
#include "runtime/EventMessage.h"

int RegiReAuthorizing::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case RegistrationSession::EVENT_UPDATE_AKA_RESP:
    case RegistrationSession::EVENT_AKA_RESPONSE_TIMEOUT:
      return RegiAuthorizing::ProcessEvent(message);
    default:
      return ProcessWhileReRegistering(message);
  }
}

int RegiReAuthorizing::Finalize() { return FinalizeRegistered(); }

int RegiReAuthorizing::ConnectingStateKey() const { return RegistrationSession::REGI_RECONNECTING; }
