#include "registration/states/RegiReConnecting.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <string>

#include "registration/RegistrationSession.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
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
    case RegistrationSession::EVENT_REGISTER_EXPIRES:
      // The binding ran out while the re-REGISTER was unanswered.
      mSession->mRegExpAlarmId = -1;
      return RemoveRegiSession(nullptr, nullptr);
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

int RegiReConnecting::Process200OkResponse(resip::SipMessage* response) {
  ImsUserProfile& p = *mProfile;
  if (p.mIsIPSecEnabled && p.mLClientPort != p.mPortForSip) {
    // New associations were made for this re-registration: the ones they replace go once
    // the new ones carry the traffic.
    mSession->DeleteOldSaList();
    const std::string pcscf = p.mPcscfAddrList.empty() ? std::string() : p.mPcscfAddrList.front();
    mSession->AddOldSaInfo(pcscf, p.mPortForSip, p.mSServerPort, p.mSClientPort, p.mLServerPort);
  }
  if (mSession->mRetryPending) mSession->mRetryPending = 0;
  RegiConnecting::Process200OkResponse(response);
  return 0;
}

namespace {

unsigned RetryAfterOf(resip::SipMessage* response) {
  try {
    if (response->exists(resip::h_RetryAfter) &&
        response->header(resip::h_RetryAfter).isWellFormed()) {
      return response->header(resip::h_RetryAfter).value();
    }
  } catch (const std::exception&) {
  }
  return 0;
}

int StatusOf(resip::SipMessage* response, std::string* reason) {
  try {
    const resip::StatusLine& line = response->header(resip::h_StatusLine);
    if (reason) *reason = std::string(line.reason().data(), line.reason().size());
    return line.statusCode();
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

int RegiReConnecting::RetryRegister(resip::SipMessage* response) {
  if (static_cast<int>(mProfile->mMno) != 3 || mSession->mRetryPending) return 0;
  std::string reason;
  const int code = StatusOf(response, &reason);
  if (code == 403 || code == 404) return 0;
  std::transform(reason.begin(), reason.end(), reason.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (code == 503 && reason.find("outage") != std::string::npos) return 0;
  if (RetryAfterOf(response) != 0) return 0;
  auto* setup = new RegiSetupData(0);
  setup->mUaHandle = mHandle;
  mSession->SendDelayedMessage(
      CreateEventMessageUptr(mSession, RegistrationSession::EVENT_TRY_RE_REGISTER,
                             std::unique_ptr<Object>(setup)),
      kRetryDelayMs);
  mSession->mRetryPending = 1;
  TransitionTo(RegistrationSession::REGI_CONNECTED);
  return 1;
}

bool RegiReConnecting::CheckActiveCall(resip::SipMessage*) {
  static const int kCarriers[] = {2, 3, 4, 5, 6, 9, 16, 17, 19, 20, 21, 22, 23, 33, 34, 54};
  const int mno = static_cast<int>(mProfile->mMno);
  if (std::find(std::begin(kCarriers), std::end(kCarriers), mno) == std::end(kCarriers)) {
    return false;
  }
  return mSession->IsNormalCallOngoing();
}

int RegiReConnecting::ProcessErrorResp(SipMessagePtr response) {
  if (!response) return -1;
  ImsUserProfile& p = *mProfile;
  if (RetryRegister(response.get()) == 1) return 0;
  if (CheckActiveCall(response.get())) {
    IMS_LOG(2, "%s: Postpone de-regstration until active call is ended", GetName());
    mSession->RegisterForCallEndEvent();
    mSession->SetLastErrorSipMsg(std::move(response));
    TransitionTo(RegistrationSession::REGI_CONNECTED);
    return 0;
  }
  const unsigned retryAfter = RetryAfterOf(response.get());
  std::string reason;
  const int code = StatusOf(response.get(), &reason);
  const bool kddi = static_cast<int>(p.mMno) == 34;
  if (kddi) {
    IMS_LOG(2, "%s: Move back to Regi Connected state for KDDI,Retry of Refresh Reg will be "
               "triggered from FWK", GetName());
  } else {
    if (mSession->HasIPSec()) mSession->DeleteAllIPSec();
    mSession->NotifyForDeRegisterd(new PrimitiveData<int>(mHandle));
  }
  RegiStatus status(kRegiStatusNotifyId, mHandle, p.mServiceList,
                    static_cast<RegiStatus::RegiType>(kddi ? kRegiTypeOutcome : kRegiTypeRemoval),
                    code, reason, retryAfter, 0);
  status.mList = p.mPaUriList;
  mSession->NotifyStatusChanged(&status);
  TransitionTo(kddi ? RegistrationSession::REGI_CONNECTED : RegistrationSession::REGI_DISCONNECTING);
  return 0;
}

int RegiReConnecting::Finalize() { return FinalizeRegistered(); }

int RegiReConnecting::AuthorizingStateKey() const { return RegistrationSession::REGI_REAUTHORIZING; }
