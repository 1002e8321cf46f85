#include "registration/states/RegiState.h"

#include <exception>

#include "msgcreator/RegiMsgCreator.h"
#include "registration/RegistrationManager.h"
#include "registration/RegistrationSession.h"
#include "resip/stack/ConnectionTerminated.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/RequestPool.h"
#include "runtime/SipError.h"
#include "runtime/ZelIms.h"
#include "runtime/records/RegiRecords.h"
#include "ua/ImsUserProfile.h"
#include "ua/OutOfTransManager.h"
#include "ua/TransactionUserHandler.h"
#include "ua/VoiceEngineLink.h"

namespace {

constexpr int kConnRefused = 111;
constexpr int kConnReset = 104;
// The access-class-barring type a REGISTER passes on before it goes out.
constexpr int kAcbTypeOfRegister = 1;

bool IsRegister(const resip::SipMessage& msg) {
  try {
    return msg.isRequest() && msg.exists(resip::h_CSeq) &&
           msg.header(resip::h_CSeq).method() == resip::REGISTER;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

RegiState::RegiState() : mSession(nullptr), mProfile(nullptr), mHandle(-1), mTransportRetried(false) {}

RegiState::~RegiState() = default;

void RegiState::Enter() {}

void RegiState::Exit() {}

void RegiState::SetSession(RegistrationSession* session) {
  mSession = session;
  mProfile = session ? session->GetProfile() : nullptr;
  mHandle = session ? session->GetHandle() : -1;
}

int RegiState::TransitionTo(int key) { return mSession ? mSession->TransitionTo(key) : -1; }

Object* RegiState::PayloadOf(const EventMessage& message) {
  return message.GetPayload() ? message.GetPayload() : message.GetOwnedPayload();
}

Request* RegiState::RequestOf(const EventMessage& message) const {
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  if (!request) return nullptr;
  ZelIms* root = mSession ? mSession->GetRoot() : nullptr;
  RequestPool* pool = root ? root->GetRequestPool() : nullptr;
  // A slot that was answered already may serve another request by now: never answer it.
  return pool && pool->IsInUse(request) ? request : nullptr;
}

void RegiState::Answer(Request* request, GeneralRespData::GeneralResult result,
                       GeneralRespData::GeneralReason reason) {
  if (!request || !mSession) return;
  GeneralRespData response(mHandle, result, reason);
  mSession->OnResponse(request, &response);
}

int RegiState::NotServedYet(const EventMessage& message, const char* operation) {
  IMS_LOG(2, "%s:%s() event:%d not served in this build", GetName(), operation,
          message.GetWhat());
  Answer(RequestOf(message), GeneralRespData::FAILURE, GeneralRespData::REASON_REQUEST_FAILED);
  return 0;
}

void RegiState::SendSipMsg(const resip::SipMessage& msg) {
  if (!mSession) return;
  if (mProfile) {
    const int mno = static_cast<int>(mProfile->mMno);
    if ((mProfile->IsKoreaOperator() || mno == 2 || mno == 34) && IsRegister(msg)) {
      mSession->CheckACBBeforeSend(static_cast<SIP_INFO_ACB_TYPE>(kAcbTypeOfRegister));
    }
  }
  mSession->SendSipMsg(msg);
}

void RegiState::ReSendSipMsgOverUDP(resip::ConnectionTerminated* terminated) {
  if (!terminated || !mSession || !mProfile) return;
  const int code = terminated->getFailureSubCode();
  IMS_LOG(1, "%s: %s resip::msg->getConnErrorCode(%d)", METHOD_NAME, GetName(), code);
  resip::SipMessage* last = mSession->LastSipMsg();
  if (!last || code != kConnRefused || !IsRegister(*last)) return;
  const std::string transType = mProfile->mTransType;
  mProfile->mTransType = "UDP";
  auto next = std::make_unique<resip::SipMessage>();
  if (mProfile->mRegiMsgCreator &&
      mProfile->mRegiMsgCreator->MakeRegiAfterTCPError(last, next.get()) == 0) {
    SendSipMsg(*next);
    mSession->SetLastSipMsg(std::move(next));
  }
  mProfile->mTransType = transType;
}

void RegiState::ReSendSipMsgOverTCP(resip::ConnectionTerminated* terminated) {
  if (!terminated || !mSession || !mProfile) return;
  const int code = terminated->getFailureSubCode();
  IMS_LOG(1, "%s: %s resip::msg->getConnErrorCode(%d)", METHOD_NAME, GetName(), code);
  resip::SipMessage* last = mSession->LastSipMsg();
  if ((code != kConnRefused && code != kConnReset) || !last || !IsRegister(*last) ||
      mTransportRetried || mSession->DetermineCurrentRegiState(RegistrationSession::REGI_CONNECTED)) {
    return;
  }
  mTransportRetried = true;
  mSession->DoAbandonClientTransaction();
  auto next = std::make_unique<resip::SipMessage>();
  if (mProfile->mRegiMsgCreator &&
      mProfile->mRegiMsgCreator->MakeRegiAfterTCPError(last, next.get()) == 0) {
    SendSipMsg(*next);
    mSession->SetLastSipMsg(std::move(next));
  }
}

int RegiState::ProcessErrorEvent(const EventMessage& message) {
  const int event = message.GetWhat();
  IMS_LOG(1, "%s:%s() unsupported event:%d", GetName(), "ProcessErrorEvent", event);
  if (!mSession) return -1;
  const int mno = mProfile ? static_cast<int>(mProfile->mMno) : 0;
  if (event == TransactionUserHandler::EVENT_CONNECTION_TERMINATED && (mno == 53 || mno == 33)) {
    resip::ConnectionTerminated* terminated =
        TransactionUserHandler::GetConnMessage(PayloadOf(message));
    if (mno == 53) {
      ReSendSipMsgOverTCP(terminated);
    } else {
      ReSendSipMsgOverUDP(terminated);
    }
    return -1;
  }
  if (dynamic_cast<Request*>(message.GetPayload())) {
    Answer(RequestOf(message), GeneralRespData::FAILURE, GeneralRespData::REASON_STATE_ERROR);
    return -1;
  }
  const std::string name = GetName();
  int type = kRegiTypeOutcome;
  if (name == "RegiReConnecting" || name == "RegiReAuthorizing" || name == "RegiConnected") {
    mSession->NotifyForDeRegisterd(new PrimitiveData<int>(mHandle));
    type = kRegiTypeRemoval;
  }
  const std::vector<std::string> services =
      mProfile ? mProfile->mServiceList : std::vector<std::string>();
  RegiStatus status(kRegiStatusNotifyId, mHandle, services, static_cast<RegiStatus::RegiType>(type),
                    1001, InternalError::GetRespCodeReason(1001), 0, 0);
  mSession->NotifyStatusChanged(&status);
  return -1;
}

void RegiState::ReportOutcome(int code, const std::string& reason, unsigned retryAfter,
                              unsigned value) {
  if (!mSession) return;
  const std::vector<std::string> services =
      mProfile ? mProfile->mServiceList : std::vector<std::string>();
  RegiStatus status(kRegiStatusNotifyId, mHandle, services,
                    static_cast<RegiStatus::RegiType>(kRegiTypeOutcome), code, reason, retryAfter,
                    value);
  mSession->NotifyStatusChanged(&status);
}

int RegiState::RemoveRegiSession(resip::SipMessage* response, RegContact* contact) {
  if (!mSession) return 0;
  mSession->NotifyForDeRegisterd(new PrimitiveData<int>(mHandle));
  int code = 200;
  std::string reason;
  unsigned int first = 0;
  const int mno = mProfile ? static_cast<int>(mProfile->mMno) : 0;
  if (response) {
    try {
      code = response->header(resip::h_StatusLine).statusCode();
      reason = response->header(resip::h_StatusLine).reason().c_str();
    } catch (const std::exception&) {
      IMS_LOG(1, "%s: unreadable status line", METHOD_NAME);
    }
    first = 1;
  } else if (!contact) {
    reason = "OK";
  } else if (contact->mState != RegContact::ACTIVE) {
    switch (contact->mEvent) {
      case RegContact::EXPIRED:
      case RegContact::DEACTIVATED:
      case RegContact::PROBATION:
        code = 711;
        reason = InternalError::GetRespCodeReason(711);
        break;
      case RegContact::REJECTED:
        code = 712;
        reason = InternalError::GetRespCodeReason(712);
        break;
      case RegContact::UNREGISTERED:
        if (mno == 34) {
          code = 714;
          reason = InternalError::GetRespCodeReason(714);
        }
        break;
      default:
        break;
    }
  }
  const std::vector<std::string> services =
      mProfile ? mProfile->mServiceList : std::vector<std::string>();
  RegiStatus status(kRegiStatusNotifyId, mHandle, services,
                    static_cast<RegiStatus::RegiType>(kRegiTypeRemoval), code, reason, first, 0);
  mSession->NotifyStatusChanged(&status);
  TransitionTo(RegistrationSession::REGI_DISCONNECTING);
  return 0;
}

int RegiState::Finalize() {
  IMS_LOG(2, "%s:%s()", GetName(), "Finalize");
  if (!mSession) return 0;
  IMS_LOG(2, "%s:%s() port:%d", GetName(), "Finalize",
          mProfile ? static_cast<int>(mProfile->mPortForSip) : -1);
  RemoveEventMessage(mSession, RegistrationSession::EVENT_DEL_OLD_SA);
  RemoveEventMessage(mSession, RegistrationSession::EVENT_TRY_DIALOG_UNSUBSCRIBE_DONE);
  if (mSession->HasIPSec()) mSession->DeleteAllIPSec();
  if (!mProfile || !mProfile->mIsGcfMode) mSession->CancelRegiTimers();
  PrimitiveData<std::string> terminated(std::string("terminated"));
  mSession->NotifyStatusChanged(&terminated);
  return 0;
}

int RegiState::FinalizeRegistered() {
  if (mSession && mSession->GetRegiManager()) {
    mSession->NotifyForDeRegisterd(new PrimitiveData<int>(mHandle));
  }
  return RegiState::Finalize();
}

int RegiState::OnDialogUnsubscribeDone(Request* /*request*/) {
  IMS_LOG(2, "Handle EVENT_TRY_DIALOG_UNSUBSCRIBE_DONE");
  if (mSession) mSession->OnDialogUnsubscribeDone();
  return 0;
}

int RegiState::TrySubscriptionFailed(Request* /*request*/) {
  if (mSession) mSession->TrySubscriptionFailed();
  return 0;
}

int RegiState::DeleteOldSaList() {
  if (mSession) mSession->DeleteOldSaList();
  return 0;
}

int RegiState::onUpdatePani() {
  IMS_LOG(2, "%s:%s()", GetName(), "onUpdatePani");
  ZelIms* root = mSession ? mSession->GetRoot() : nullptr;
  OutOfTransManager* router = root ? root->GetOutOfTransManager() : nullptr;
  if (router) router->GeneratePani(nullptr, mHandle);
  return 0;
}
