#include "registration/states/RegiConnecting.h"

#include <exception>

#include "registration/RegistrationSession.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "ua/TransactionUserHandler.h"

int RegiConnecting::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case TransactionUserHandler::EVENT_SIP_MESSAGE:
      return ProcessSipMsg(TakeSipMessage(message));
    case RegistrationSession::EVENT_FINALIZE:
      return Finalize();
    case RegistrationSession::EVENT_TRY_DIALOG_UNSUBSCRIBE_DONE:
      return OnDialogUnsubscribeDone(nullptr);
    case RegistrationSession::EVENT_STACK_UPDATE_PANI:
      return onUpdatePani();
    case RegistrationSession::EVENT_TRY_REREGISTER_FROM_KEEPALIVE:
      // A REGISTER is pending already.
      return 0;
    default:
      return ProcessErrorEvent(message);
  }
}

SipMessagePtr RegiConnecting::TakeSipMessage(EventMessage& message) {
  std::unique_ptr<Object> payload = message.TakeOwnedPayload();
  return TransactionUserHandler::MoveSipMessage(payload);
}

int RegiConnecting::ProcessSipMsg(SipMessagePtr response) {
  if (!response) {
    IMS_LOG(1, "%s %s() SipMessage shouldn't be null", GetName(), "ProcessSipMsg");
    return -1;
  }
  int code = 0;
  try {
    if (response->isResponse()) code = response->header(resip::h_StatusLine).statusCode();
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: unreadable status line", METHOD_NAME);
  }
  // What each response does to the registration comes with the connecting state's own build.
  IMS_LOG(2, "%s: %s:status code(%d) not served in this build", "ProcessSipMsg", GetName(), code);
  return 0;
}

int RegiConnecting::ProcessAuthorization(resip::SipMessage* /*response*/) { return 0; }

int RegiConnecting::Process200OkResponse(resip::SipMessage* /*response*/) { return 0; }

int RegiConnecting::Process423Response(resip::SipMessage* /*response*/) { return 0; }

int RegiConnecting::Process420Response(resip::SipMessage* /*response*/) { return 0; }

int RegiConnecting::ProcessErrorResp(SipMessagePtr /*response*/) { return 0; }
