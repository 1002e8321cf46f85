#include "registration/states/RegiReConnecting.h"

#include "registration/RegistrationSession.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/SipError.h"
#include "runtime/records/RegiRecords.h"
#include "ua/ImsUserProfile.h"
#include "ua/TransactionUserHandler.h"

int RegiReConnecting::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case TransactionUserHandler::EVENT_SIP_MESSAGE:
      return ProcessSipMsg(TakeSipMessage(message));
    case RegistrationSession::EVENT_TRY_REGISTER: {
      Request* request = RequestOf(message);
      if (!request) return ProcessErrorEvent(message);
      LocalDisConnectRegister(request);
      return 0;
    }
    case RegistrationSession::EVENT_DEREGISTERED_BY_NETWORK:
      return RemoveRegiSession(nullptr, dynamic_cast<RegContact*>(PayloadOf(message)));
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

int RegiReConnecting::LocalDisConnectRegister(Request* request) {
  auto* setup = dynamic_cast<RegiSetupData*>(request->GetData());
  if (!setup || setup->mRegiExp != 0 || setup->mFlag) {
    // Only a local de-registration is taken while the re-REGISTER is out; the host hears so.
    IMS_LOG(1, "%s:%s() only a local de-registration is taken now", GetName(),
            "LocalDisConnectRegister");
    Answer(request, GeneralRespData::FAILURE, GeneralRespData::REASON_STATE_ERROR);
    return -1;
  }
  TransitionTo(RegistrationSession::REGI_DISCONNECTING);
  Answer(request, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
  mSession->NotifyForDeRegisterd(new PrimitiveData<int>(mHandle));
  const std::vector<std::string> services =
      mProfile ? mProfile->mServiceList : std::vector<std::string>();
  RegiStatus status(kRegiStatusNotifyId, mHandle, services,
                    static_cast<RegiStatus::RegiType>(kRegiTypeRemoval), 200,
                    InternalError::GetRespCodeReason(200), 0, 0);
  mSession->NotifyStatusChanged(&status);
  return 0;
}

int RegiReConnecting::Finalize() { return FinalizeRegistered(); }

int RegiReConnecting::AuthorizingStateKey() const { return RegistrationSession::REGI_REAUTHORIZING; }
