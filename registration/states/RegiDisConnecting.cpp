#include "registration/states/RegiDisConnecting.h"

#include <exception>

#include "registration/RegistrationSession.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/records/RegiRecords.h"
#include "ua/BaseManager.h"
#include "ua/ImsUserProfile.h"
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
  if (!response || !mSession || !mProfile) return -1;
  int code = 0;
  try {
    if (!response->isResponse()) return 0;
    code = response->header(resip::h_StatusLine).statusCode();
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: unreadable status line", METHOD_NAME);
    return -1;
  }
  IMS_LOG(2, "%s: status code(%d)", GetName(), code);
  // A provisional answer: the final one follows, or the stack's own timeout does.
  if (code < 200) return 0;
  if (code == 401) return ProcessAuthorization(response.get());
  // Any other final answer, the stack's own 408, 503 and 703 included, is the transaction's
  // last word: the binding is gone as far as this device is concerned, and nothing else would
  // report the end of the de-registration.
  if (code != 200 && code != 480 && code != 481 && code != 501 && code != 503) {
    IMS_LOG(1, "%s: final answer %d taken as the end of the registration", GetName(), code);
  }
  return Process200OkResponse(response.get());
}

int RegiDisConnecting::Process200OkResponse(resip::SipMessage*) {
  if (BaseManager* manager = mSession->GetManager()) manager->ImsIpcSignalingInfo(2);
  ReportRemoval(200, "OK", 0);
  return 0;
}

int RegiDisConnecting::AuthorizingStateKey() const { return RegistrationSession::REGI_DISAUTHORIZING; }
