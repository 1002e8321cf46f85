#include "ua/BaseSession.h"

#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "ua/AlarmManager.h"
#include "ua/BaseManager.h"
#include "ua/UserAgentManager.h"

int BaseSession::sCshCount = 0;

BaseSession::BaseSession(int handle, BaseManager* manager, ZelIms* root)
    : TransactionUserHandler(root), mHandle(handle), mManager(manager), mRoot(root) {}

BaseSession::~BaseSession() = default;

int BaseSession::Initialize() { return TransactionUserHandler::Initialize() != 0 ? -1 : 0; }

int BaseSession::Finalize() { return TransactionUserHandler::Finalize(); }

bool BaseSession::HandleEvent(EventMessage& message) {
  return IgnoreUnknownEvent(mRoot, METHOD_NAME, message);
}

ImsUserProfile* BaseSession::GetUserProfile() {
  if (!mManager || mHandle == -1) {
    IMS_LOG(1, "%s: failed", METHOD_NAME);
    return nullptr;
  }
  return mManager->GetUserProfile(mHandle);
}

void BaseSession::SetLastSipMsg(std::unique_ptr<resip::SipMessage> msg) { mLastSipMsg = std::move(msg); }

void BaseSession::RegisterDialogHandler(BaseDialog* dialog) {
  if (!mManager) {
    IMS_LOG(1, "%s: failed", METHOD_NAME);
    return;
  }
  mManager->RegisterDialogHandler(this, dialog);
}

void BaseSession::UnRegisterDialogHandler(BaseDialog* dialog) {
  if (!mManager) {
    IMS_LOG(1, "%s: failed", METHOD_NAME);
    return;
  }
  mManager->UnRegisterDialogHandler(this, dialog);
}

int BaseSession::OnResponse(Request* request, ImsData* response) {
  return mRoot ? mRoot->OnResponse(request, response) : -1;
}

void BaseSession::OnNotify(ImsData* notification) {
  if (mRoot) mRoot->OnNotify(notification);
}

void BaseSession::SendSipMsg(const resip::SipMessage& msg) { SendSipToNW(msg, this); }

void BaseSession::SendSipToNW(const resip::SipMessage& msg, TransactionUserHandler* tu) {
  if (!mManager) {
    IMS_LOG(1, "%s: BaseMgr is NULL", METHOD_NAME);
    return;
  }
  mManager->SendSipToNW(msg, tu);
}

void BaseSession::SendSipToNW(const resip::SipMessage& msg) { SendSipToNW(msg, this); }

int BaseSession::SendDelayedMessage(EventMessage* message, int ms) {
  AlarmManager* alarms = mRoot ? mRoot->GetAlarmManager() : nullptr;
  if (!alarms) {
    delete message;
    return -1;
  }
  int alarmId = alarms->SendDelayedMessage(message, ms);
  // Refused at 0 ms: the message is still ours and was never posted.
  if (alarmId < 0 && ms == 0) delete message;
  return alarmId;
}

int BaseSession::CancelDelayedMessage(int alarmId) {
  AlarmManager* alarms = mRoot ? mRoot->GetAlarmManager() : nullptr;
  return alarms ? alarms->CancelDelayedMessage(alarmId) : -1;
}

void BaseSession::CheckACBBeforeSend(SIP_INFO_ACB_TYPE type) {
  UserAgentManager* ua = mRoot ? mRoot->GetUserAgentManager() : nullptr;
  if (ua && ua->IsWifi()) return;
  VoiceEngineLink* engine = VoiceEngineLink::Installed();
  if (engine) engine->SendACBInfo(static_cast<int>(type));
}

void BaseSession::DoAbandonClientTransaction() {
  if (mManager) mManager->DoAbandonClientTransaction(this);
}
