#include "ua/BaseSession.h"

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "runtime/siputil/SipUtil.h"
#include "ua/AlarmManager.h"
#include "ua/BaseManager.h"
#include "ua/ImsUserProfile.h"
#include "ua/UserAgentManager.h"

int BaseSession::sCshCount = 0;

namespace {

// Calls f with the descriptors of the headers a session reads.
template <class F>
auto WithSessionHeaders(F f) {
  return f(resip::h_ContentType, resip::h_Contacts, resip::h_RecordRoutes,
           resip::h_PAssertedIdentities, resip::h_ReferredBy, resip::h_ReferTo, resip::h_Replaces,
           resip::h_AcceptContacts, resip::h_SessionExpires, resip::h_MinSE, resip::h_RSeq,
           resip::h_RAck, resip::h_RetryAfter, resip::h_Event, resip::h_Expires,
           resip::h_Supporteds, resip::h_Requires, resip::h_Allows, resip::h_Reasons,
           resip::h_Privacies, resip::h_AlertInfos, resip::h_HistoryInfos);
}

}  // namespace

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

std::string BaseSession::UnreadableHeaders(const resip::SipMessage& msg) {
  return WithSessionHeaders(
      [&](const auto&... headers) { return resiputils::UnreadableHeaders(msg, headers...); });
}

bool BaseSession::KeepReadable(resip::SipMessage& msg) {
  // Refused, a BYE or CANCEL would leave the peer's side ended and ours going on; an ACK
  // cannot be answered at all.
  const bool taken = msg.isResponse() || msg.method() == resip::BYE ||
                     msg.method() == resip::CANCEL || msg.method() == resip::ACK;
  if (taken) {
    const std::string dropped = WithSessionHeaders(
        [&](const auto&... headers) { return resiputils::DropUnreadableHeaders(msg, headers...); });
    if (!dropped.empty()) IMS_LOG(1, "%s: unreadable %s taken as absent", GetName(), dropped.c_str());
    return true;
  }
  const std::string unreadable = UnreadableHeaders(msg);
  if (unreadable.empty()) return true;
  IMS_LOG(1, "%s: request refused, unreadable %s", GetName(), unreadable.c_str());
  ImsUserProfile* profile = GetUserProfile();
  resip::SipMessage answer;
  if (profile && profile->MakeResponse(answer, msg, 400, "") == 0) SendSipMsg(answer);
  return false;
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
