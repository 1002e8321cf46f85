#include "registration/states/RegiDisConnecting.h"

#include <exception>

#include "registration/RegistrationSession.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "ua/TransactionUserHandler.h"

int RegiDisConnecting::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case TransactionUserHandler::EVENT_SIP_MESSAGE:
      return ProcessSipMsg(TakeSipMessage(message));
    case RegistrationSession::EVENT_TRY_REGISTER:
      // Not served while the registration ends; the host still gets its answer.
      Answer(RequestOf(message), GeneralRespData::FAILURE, GeneralRespData::REASON_STATE_ERROR);
      return 0;
    case RegistrationSession::EVENT_TRY_REREGISTER_FROM_KEEPALIVE:
      return 0;
    case RegistrationSession::EVENT_FINALIZE:
      return Finalize();
    case RegistrationSession::EVENT_DEL_OLD_SA:
      return DeleteOldSaList();
    case RegistrationSession::EVENT_TRY_DIALOG_UNSUBSCRIBE_DONE:
      return OnDialogUnsubscribeDone(nullptr);
    case RegistrationSession::EVENT_STACK_UPDATE_PANI:
      return onUpdatePani();
    default:
      return ProcessErrorEvent(message);
  }
}

int RegiDisConnecting::ProcessSipMsg(SipMessagePtr response) {
  int code = 0;
  try {
    if (response && response->isResponse()) {
      code = response->header(resip::h_StatusLine).statusCode();
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: unreadable status line", METHOD_NAME);
  }
  // What the answer to the de-REGISTER ends comes with the de-registration's own build.
  IMS_LOG(2, "%s: status code(%d) not served in this build", GetName(), code);
  return 0;
}

int RegiDisConnecting::AuthorizingStateKey() const { return RegistrationSession::REGI_DISAUTHORIZING; }
