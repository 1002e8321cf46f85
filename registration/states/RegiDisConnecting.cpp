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
  switch (code) {
    case 200:
    case 480:
    case 481:
    case 501:
    case 503:
      // Each of these ends the binding as far as this device is concerned.
      return Process200OkResponse(response.get());
    case 401:
      return ProcessAuthorization(response.get());
    case 703:
      return 0;
    default:
      IMS_LOG(1, "%s: Unsupported Sip Message(%d)", GetName(), code);
      return -1;
  }
}

int RegiDisConnecting::Process200OkResponse(resip::SipMessage*) {
  RegiStatus status(kRegiStatusNotifyId, mHandle, mProfile->mServiceList,
                    static_cast<RegiStatus::RegiType>(kRegiTypeRemoval), 200, "OK", 0, 0);
  if (BaseManager* manager = mSession->GetManager()) manager->ImsIpcSignalingInfo(2);
  mSession->NotifyStatusChanged(&status);
  return 0;
}

int RegiDisConnecting::AuthorizingStateKey() const { return RegistrationSession::REGI_DISAUTHORIZING; }
