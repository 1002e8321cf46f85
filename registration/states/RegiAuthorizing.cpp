#include "registration/states/RegiAuthorizing.h"

#include "registration/RegistrationSession.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"

int RegiAuthorizing::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case RegistrationSession::EVENT_UPDATE_AKA_RESP: {
      Request* request = RequestOf(message);
      if (!request) return ProcessErrorEvent(message);
      return ConnectRegister(request);
    }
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

int RegiAuthorizing::ConnectRegister(Request* request) {
  // The SIM's answer is read with the AKA codec, which comes with its own build.
  IMS_LOG(2, "%s:%s() not served in this build", GetName(), "ConnectRegister");
  Answer(request, GeneralRespData::FAILURE, GeneralRespData::REASON_REQUEST_FAILED);
  return -1;
}
