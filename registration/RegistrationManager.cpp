#include "registration/RegistrationManager.h"

#include "registration/RegistrationSession.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "runtime/records/RegiRecords.h"
#include "runtime/records/SystemRecords.h"
#include "ua/ImsUserProfile.h"
#include "ua/UserAgentManager.h"

namespace {

// The handle every registration request record carries first.
int HandleOf(Request* request) {
  ImsData* record = request ? request->GetData() : nullptr;
  if (auto* r = dynamic_cast<RegiSetupData*>(record)) return r->mUaHandle;
  if (auto* r = dynamic_cast<RegiAuth*>(record)) return r->mHandle;
  if (auto* r = dynamic_cast<UpdatePreferredImpu*>(record)) return r->mUaHandle;
  if (auto* r = dynamic_cast<NetworkSuspended*>(record)) return r->mUaHandle;
  if (auto* r = dynamic_cast<SendSipData*>(record)) return r->mUaHandle;
  if (auto* r = dynamic_cast<DeleteTcpClientSocket*>(record)) return r->mUaHandle;
  if (auto* r = dynamic_cast<UpdateEvsSettingEnabled*>(record)) return r->mUaHandle;
  return -1;
}

int HandleOf(PrimitiveData<int>* data) { return data ? data->GetValue() : -1; }

Object* PayloadOf(const EventMessage& message) {
  return message.GetPayload() ? message.GetPayload() : message.GetOwnedPayload();
}

}  // namespace

RegistrationManager::RegistrationManager(ZelIms* root)
    : BaseManager(root), mX509Verdict(false), mX509VerdictArrived(false) {}

RegistrationManager::~RegistrationManager() {
  for (auto& entry : mSessions) {
    if (EventScheduler* scheduler = GetEventScheduler()) scheduler->RemoveHandler(entry.second);
    delete entry.second;
  }
  mSessions.clear();
}

bool RegistrationManager::HandleEvent(EventMessage& message) {
  const int event = message.GetWhat();
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  auto* handle = dynamic_cast<PrimitiveData<int>*>(PayloadOf(message));
  switch (event) {
    case EVENT_TRY_REGISTER:
      TryRegister(request);
      return true;
    case EVENT_UPDATE_AKA_RESP:
      UpdateAkaResponse(request);
      return true;
    case EVENT_DE_REGISTERD_FROM_REGISESS:
      ProcessDeRegisterd(event, handle);
      return true;
    case EVENT_ERROR_FROM_REGISESS:
      ProcessErrorHandling(event, handle);
      return true;
    case EVENT_DEL_REGISESS:
      DeleteRegiSession(handle);
      return true;
    case EVENT_X509_CERT_VERIFY_REQUEST:
      ProcessX509CertVerifyRequest(message);
      return true;
    case EVENT_X509_CERT_VERIFY_RESPONSE:
      UpdateX509CertVerifyResponse(request);
      return true;
    case EVENT_SET_PREFERRED_IMPU:
      TrySubscribe(request);
      return true;
    case EVENT_CALL_END:
      ProcessCallEnd(handle);
      return true;
    case EVENT_NETWORK_SUSPENDED:
      ProcessSuspend(request);
      return true;
    case EVENT_DIALOG_SUBSCRIBE:
      ProcessDialogSubscribe(handle);
      return true;
    case EVENT_DIALOG_UNSUBSCRIBE:
      ProcessDialogUnsubscribe(handle);
      return true;
    case EVENT_SIP_DIALOG_SEND_SIP:
      ProcessSipDialogSendSip(request);
      return true;
    case EVENT_DEL_OLD_SA:
      ProcessDelOldSa(handle);
      return true;
    case EVENT_DELETE_TCP_CLIENT_SOCKET:
      ProccessDelClientTcpTransport(request);
      return true;
    case EVENT_TRY_DEREGISTER_FROM_KEEPALIVE:
      ProcessDeRegister(handle);
      return true;
    case EVENT_CALL_END_FOR_NOTIFY:
      ProcessCallEndForNotify(handle);
      return true;
    case EVENT_TRY_REREGISTER_FROM_KEEPALIVE:
      ProcessReRegister(handle);
      return true;
    case EVENT_UPDATE_EVS_SETTING_ENABLED:
      ProccessUpdateEvsSettingEnabled(request);
      return true;
    default:
      return BaseManager::HandleEvent(message);
  }
}

void RegistrationManager::AnswerGeneral(Request* request, int value, bool success, int reason) {
  if (!request) return;
  GeneralRespData response(value, success ? GeneralRespData::SUCCESS : GeneralRespData::FAILURE,
                           static_cast<GeneralRespData::GeneralReason>(reason));
  OnResponse(request, &response);
}

// ---- sessions ----

bool RegistrationManager::IsValidHandle(int handle) { return GetUserProfile(handle) != nullptr; }

RegistrationSession* RegistrationManager::AllocateRegiSession(int handle) {
  IMS_LOG(2, "%s:%s()", GetName(), "AllocateRegiSession");
  if (!IsValidHandle(handle)) {
    IMS_LOG(1, "%s:%s() invalid handle", GetName(), "AllocateRegiSession");
    return nullptr;
  }
  auto it = mSessions.find(handle);
  if (it != mSessions.end()) {
    IMS_LOG(2, "requested handle was already registered");
    return it->second;
  }
  auto* session = new RegistrationSession(handle, this, mRoot);
  EventScheduler* scheduler = GetEventScheduler();
  if (!scheduler || scheduler->AddHandler(session) != 0) {
    // A session the scheduler does not run would hold its requests for ever.
    IMS_LOG(1, "%s:%s() session not taken by the scheduler", GetName(), "AllocateRegiSession");
    delete session;
    return nullptr;
  }
  mSessions[handle] = session;
  return session;
}

RegistrationSession* RegistrationManager::GetVaildRegiSession(int handle) {
  auto it = mSessions.find(handle);
  return it == mSessions.end() ? nullptr : it->second;
}

int RegistrationManager::ForwardRequest(Request* request, int handle, int event, bool allocate,
                                        const char* who) {
  if (!request) return -1;
  RegistrationSession* session =
      allocate ? AllocateRegiSession(handle) : GetVaildRegiSession(handle);
  if (!session) {
    IMS_LOG(1, "%s:%s() failed to get regi session ", GetName(), who);
    AnswerGeneral(request, handle, false, GeneralRespData::REASON_REGISTRATION_FAILED);
    return -1;
  }
  if (SendEventMessage(CreateEventMessage(session, event, request, 0, false)) != 0) {
    IMS_LOG(1, "%s:%s() faild to send message", GetName(), who);
    AnswerGeneral(request, handle, false, GeneralRespData::REASON_REGISTRATION_FAILED);
    return -1;
  }
  return 0;
}

int RegistrationManager::TryRegister(Request* request) {
  return ForwardRequest(request, HandleOf(request), RegistrationSession::EVENT_TRY_REGISTER, true,
                        "TryRegister");
}

int RegistrationManager::UpdateAkaResponse(Request* request) {
  return ForwardRequest(request, HandleOf(request), RegistrationSession::EVENT_UPDATE_AKA_RESP,
                        false, "UpdateAkaResponse");
}

int RegistrationManager::TrySubscribe(Request* request) {
  return ForwardRequest(request, HandleOf(request), RegistrationSession::EVENT_SET_PREFERRED_IMPU,
                        true, "TrySubscribe");
}

void RegistrationManager::RemoveSession(int handle, bool deleteUa) {
  auto it = mSessions.find(handle);
  if (it == mSessions.end()) return;
  RegistrationSession* session = it->second;
  mSessions.erase(it);
  if (EventScheduler* scheduler = GetEventScheduler()) scheduler->RemoveHandler(session);
  delete session;
  if (!deleteUa) return;
  if (UserAgentManager* ua = mRoot ? mRoot->GetUserAgentManager() : nullptr) ua->DeleteUa(handle);
}

int RegistrationManager::ProcessDeRegisterd(int /*event*/, PrimitiveData<int>* data) {
  const int handle = HandleOf(data);
  IMS_LOG(2, "%s:%s() handle: %d", GetName(), "ProcessDeRegisterd", handle);
  RemoveSession(handle, true);
  return 0;
}

int RegistrationManager::ProcessErrorHandling(int /*event*/, PrimitiveData<int>* data) {
  RemoveSession(HandleOf(data), false);
  return 0;
}

int RegistrationManager::DeleteRegiSession(PrimitiveData<int>* data) {
  const int handle = HandleOf(data);
  if (!IsValidHandle(handle)) {
    IMS_LOG(1, "%s: Invalid handle %d", GetName(), handle);
    return -1;
  }
  NotifyForDeRegisterd(new PrimitiveData<int>(handle));
  RegistrationSession* session = GetVaildRegiSession(handle);
  if (session) {
    IMS_LOG(2, "%s: find registration session to delete", GetName());
    if (SendEventMessage(CreateEventMessageUptr(session, RegistrationSession::EVENT_FINALIZE,
                                                std::make_unique<PrimitiveData<int>>(handle), 0)) !=
        0) {
      IMS_LOG(1, "%s: Faild to send message", GetName());
      return -1;
    }
    return 0;
  }
  IMS_LOG(2, "%s: There is no regi session to delete", GetName());
  if (UserAgentManager* ua = mRoot ? mRoot->GetUserAgentManager() : nullptr) ua->DeleteUa(handle);
  return 0;
}

int RegistrationManager::ForwardEvent(int handle, int event, const char* who) {
  RegistrationSession* session = GetVaildRegiSession(handle);
  if (!session) {
    IMS_LOG(1, "%s:%s() faild to find handle:%d", GetName(), who, handle);
    return -1;
  }
  if (SendEventMessage(CreateEventMessage(session, event)) != 0) {
    IMS_LOG(1, "%s:%s() faild to send message", GetName(), who);
    return -1;
  }
  IMS_LOG(2, "find registered session");
  return 0;
}

int RegistrationManager::ProcessCallEnd(PrimitiveData<int>* data) {
  return ForwardEvent(HandleOf(data), RegistrationSession::EVENT_CALL_END, "ProcessCallEnd");
}

int RegistrationManager::ProcessDelOldSa(PrimitiveData<int>* data) {
  return ForwardEvent(HandleOf(data), RegistrationSession::EVENT_DEL_OLD_SA, "ProcessDelOldSa");
}

int RegistrationManager::ProcessCallEndForNotify(PrimitiveData<int>* data) {
  RegistrationSession* session = GetVaildRegiSession(HandleOf(data));
  SubscribeSession* subscription = session ? session->GetSubscrSession() : nullptr;
  if (!subscription) {
    IMS_LOG(1, "%s:%s() faild to find handle:%d", GetName(), "ProcessCallEndForNotify",
            HandleOf(data));
    return -1;
  }
  SendEventMessage(CreateEventMessage(RegistrationSession::AsHandler(subscription),
                                      RegistrationSession::SUBSCRIBE_EVENT_CALL_END));
  return 0;
}

int RegistrationManager::ProcessDialogSubscribe(PrimitiveData<int>* data) {
  RegistrationSession* session = GetVaildRegiSession(HandleOf(data));
  if (!session) {
    IMS_LOG(1, "%s: no valid regi session available", GetName());
    return -1;
  }
  if (SendEventMessage(
          CreateEventMessage(session, RegistrationSession::EVENT_TRY_DIALOG_SUBSCRIBE)) != 0) {
    IMS_LOG(1, "%s: faild to send message", GetName());
    return -1;
  }
  IMS_LOG(2, "%s: message sent to registration session module", GetName());
  return 0;
}

int RegistrationManager::ProcessDialogUnsubscribe(PrimitiveData<int>* data) {
  RegistrationSession* session = GetVaildRegiSession(HandleOf(data));
  if (!session) {
    IMS_LOG(1, "%s: no valid regi session available", GetName());
    return -1;
  }
  if (SendEventMessage(
          CreateEventMessage(session, RegistrationSession::EVENT_TRY_DIALOG_UNSUBSCRIBE)) != 0) {
    IMS_LOG(1, "%s: faild to send message", GetName());
    return -1;
  }
  IMS_LOG(2, "%s: message sent to registration session module", GetName());
  return 0;
}

void RegistrationManager::ProcessSipDialogSendSip(Request* request) {
  if (!request) return;
  const int handle = HandleOf(request);
  RegistrationSession* session = GetVaildRegiSession(handle);
  if (session && SendEventMessage(CreateEventMessage(
                     session, RegistrationSession::EVENT_SIP_DIALOG_SEND_SIP, request, 0, false)) == 0) {
    return;
  }
  IMS_LOG(1, session ? "%s: failed to send message" : "%s: no valid regi session available",
          GetName());
  SendSipResponse response(request->GetReqId(), handle, "", false);
  OnResponse(request, &response);
}

int RegistrationManager::ProcessSuspend(Request* request) {
  if (!request) return -1;
  const int handle = HandleOf(request);
  RegistrationSession* session = GetVaildRegiSession(handle);
  auto* record = dynamic_cast<NetworkSuspended*>(request->GetData());
  if (!session || !record) {
    IMS_LOG(1, "%s: faild to find handle:%d", GetName(), handle);
    AnswerGeneral(request, handle, false, GeneralRespData::REASON_NOT_AVAILABLE);
    return -1;
  }
  if (record->mSuspended) {
    session->SuspendTransPort();
  } else {
    session->ResumeTransPort();
  }
  AnswerGeneral(request, 0, true, GeneralRespData::REASON_NONE);
  return 0;
}

int RegistrationManager::ProccessDelClientTcpTransport(Request* request) {
  if (!request) return -1;
  const int handle = HandleOf(request);
  RegistrationSession* session = GetVaildRegiSession(handle);
  if (!session) {
    IMS_LOG(1, "%s:%s() faild to find handle:%d", GetName(), "ProccessDelClientTcpTransport",
            handle);
    AnswerGeneral(request, handle, false, GeneralRespData::REASON_NOT_AVAILABLE);
    return -1;
  }
  IMS_LOG(2, "find registered session");
  // The request is answered here: the session gets no pointer to a slot that may serve
  // another request by the time it runs.
  if (SendEventMessage(
          CreateEventMessage(session, RegistrationSession::EVENT_DELETE_TCP_CLIENT_SOCKET)) != 0) {
    IMS_LOG(1, "%s: failed to send message", GetName());
    AnswerGeneral(request, handle, false, GeneralRespData::REASON_NOT_AVAILABLE);
    return -1;
  }
  AnswerGeneral(request, 0, true, GeneralRespData::REASON_NONE);
  return 0;
}

int RegistrationManager::ProccessUpdateEvsSettingEnabled(Request* request) {
  if (!request) return -1;
  const int handle = HandleOf(request);
  auto* record = dynamic_cast<UpdateEvsSettingEnabled*>(request->GetData());
  ImsUserProfile* profile = GetUserProfile(handle);
  if (!GetVaildRegiSession(handle) || !record || !profile) {
    IMS_LOG(1, "%s:%s() faild to find handle:%d", GetName(), "ProccessUpdateEvsSettingEnabled",
            handle);
    AnswerGeneral(request, handle, false, GeneralRespData::REASON_NOT_AVAILABLE);
    return -1;
  }
  IMS_LOG(2, "find registered session, set evsSettingEnabled : %d", record->mEnabled ? 1 : 0);
  profile->SetEvsSetting(record->mEnabled);
  AnswerGeneral(request, 0, true, GeneralRespData::REASON_NONE);
  return 0;
}

void RegistrationManager::ProcessDeRegister(PrimitiveData<int>* data) {
  const int handle = HandleOf(data);
  IMS_LOG(2, "%s: TryDeRegister for handle: %d", GetName(), handle);
  if (!IsValidHandle(handle)) {
    IMS_LOG(1, "%s: Invalid handle %d", GetName(), handle);
    return;
  }
  if (RegistrationSession* session = GetVaildRegiSession(handle)) {
    IMS_LOG(2, "requested handle was already registered");
    SendEventMessage(
        CreateEventMessage(session, RegistrationSession::EVENT_TRY_DEREGISTER_FROM_KEEPALIVE));
  }
}

void RegistrationManager::ProcessReRegister(PrimitiveData<int>* data) {
  const int handle = HandleOf(data);
  IMS_LOG(2, "%s: TryReRegister for handle: %d", GetName(), handle);
  if (!IsValidHandle(handle)) {
    IMS_LOG(1, "%s: Invalid handle %d", GetName(), handle);
    return;
  }
  RegistrationSession* session = GetVaildRegiSession(handle);
  if (!session) {
    IMS_LOG(2, "requested : no handle");
    return;
  }
  IMS_LOG(2, "requested handle was already registered");
  SendEventMessage(
      CreateEventMessage(session, RegistrationSession::EVENT_TRY_REREGISTER_FROM_KEEPALIVE));
}

void RegistrationManager::TryEmergencyReRegistration(int handle) {
  IMS_LOG(2, "%s: TryEmergencyReRegistration for handle: %d", GetName(), handle);
  int key = -1;
  for (const auto& entry : mSessions) {
    ImsUserProfile* profile = entry.second->GetProfile();
    if (profile && profile->mHandle == handle && profile->mIsEmergency) key = entry.first;
  }
  if (key == -1) return;
  RegistrationSession* session = AllocateRegiSession(key);
  if (!session) return;
  auto setup = std::make_unique<RegiSetupData>();
  setup->mUaHandle = session->GetHandle();
  SendEventMessage(CreateEventMessageUptr(session, RegistrationSession::EVENT_EMERGENCY_RE_REGISTER,
                                          std::move(setup), 0));
}

// ---- listeners ----

void RegistrationManager::NotifyForDeRegisterd(Object* data) { mDeRegiRegistrant.Notify(data, 0); }

int RegistrationManager::RegisterForDeRegiEvent(Handler* handler, int event) {
  return mDeRegiRegistrant.Register(handler, event);
}

void RegistrationManager::UnRegisterForDeRegiEvent(Handler* handler) {
  mDeRegiRegistrant.Unregister(handler);
}

int RegistrationManager::RegisterForTransportResumeEvent(Handler* handler, int event) {
  return mTransportResumeRegistrant.Register(handler, event);
}

void RegistrationManager::UnRegisterForTransportResumeEvent(Handler* handler) {
  mTransportResumeRegistrant.Unregister(handler);
}

void RegistrationManager::NotifyTransportResumeEvent(Object* data) {
  mTransportResumeRegistrant.Notify(data, 0);
}

// ---- lookups ----

RegistrationSession* RegistrationManager::GetRegiSessionByUriAndImpi(const std::string& uri,
                                                                     const std::string& impi) const {
  for (const auto& entry : mSessions) {
    if (entry.second->ImpiMatches(impi) && entry.second->UriMatches(uri)) return entry.second;
  }
  IMS_LOG(2, "%s: no valid regi session available", "GetRegiSessionByUriAndImpi");
  return nullptr;
}

RegistrationSession* RegistrationManager::GetRegiSessionByUri(const std::string& uri) const {
  for (const auto& entry : mSessions) {
    if (entry.second->UriMatches(uri)) return entry.second;
  }
  IMS_LOG(2, "%s: no valid regi session available", "GetRegiSessionByUri");
  return nullptr;
}

RegistrationSession* RegistrationManager::GetRegiSessionByGruu(const std::string& gruu) const {
  for (const auto& entry : mSessions) {
    if (entry.second->UriMatchesforGruu(gruu)) return entry.second;
  }
  IMS_LOG(2, "%s: no valid regi session available", "GetRegiSessionByGruu");
  return nullptr;
}

RegistrationSession* RegistrationManager::GetRegiSessionByCallId(const std::string& callId) const {
  for (const auto& entry : mSessions) {
    if (entry.second->CallIdMatches(callId)) return entry.second;
  }
  IMS_LOG(2, "%s: no valid regi session available", "GetRegiSessionByCallId");
  return nullptr;
}

// ---- the host's verdict on a TLS peer chain ----

int RegistrationManager::VerifyX509Cert(std::unique_ptr<X509CertChainData> chain) {
  IMS_LOG(2, "%s:%s()", GetName(), "VerifyX509Cert");
  std::lock_guard<std::mutex> serial(mX509Serial);
  std::chrono::milliseconds timeout;
  uint32_t generation;
  {
    std::lock_guard<std::mutex> g(mX509Lock);
    generation = ++mX509NextGeneration;
    if (generation == 0) generation = ++mX509NextGeneration;
    mX509OpenGeneration = generation;
    mX509VerdictArrived = false;
    mX509Verdict = false;
    timeout = mX509Timeout;
  }
  if (SendEventMessage(CreateEventMessageUptr(this, EVENT_X509_CERT_VERIFY_REQUEST,
                                              std::unique_ptr<Object>(chain.release()),
                                              static_cast<int>(generation))) != 0) {
    IMS_LOG(1, "%s: request not posted, chain rejected", METHOD_NAME);
    std::lock_guard<std::mutex> g(mX509Lock);
    mX509OpenGeneration = 0;
    return 0;
  }
  std::unique_lock<std::mutex> lock(mX509Lock);
  // A verdict stored between the post and the wait is seen by the predicate.
  const bool arrived = mX509Cond.wait_for(lock, timeout, [this] { return mX509VerdictArrived; });
  const bool accepted = arrived && mX509Verdict;
  // From here on a verdict for this chain is late and decides nothing.
  mX509OpenGeneration = 0;
  mX509VerdictArrived = false;
  mX509Verdict = false;
  lock.unlock();
  if (!arrived) {
    IMS_LOG(1, "%s: no verdict in %lld ms, chain rejected", METHOD_NAME,
            static_cast<long long>(timeout.count()));
  }
  IMS_LOG(2, "%s:%s() got result: %s", GetName(), "VerifyX509Cert", accepted ? "true" : "false");
  return accepted ? 1 : 0;
}

int RegistrationManager::ProcessX509CertVerifyRequest(EventMessage& message) {
  auto* chain = dynamic_cast<X509CertChainData*>(PayloadOf(message));
  if (!chain) return 0;
  const uint32_t generation = static_cast<uint32_t>(message.GetArg());
  {
    std::lock_guard<std::mutex> g(mX509Lock);
    if (mX509OpenGeneration != generation) {
      // Its wait ended before the host could be asked: the chain was refused already.
      IMS_LOG(1, "%s: chain no longer waited for, host not asked", METHOD_NAME);
      return 0;
    }
    mX509AskedGeneration = generation;
  }
  chain->SetId(IMS_NOTIFY_X509_CERT_VERITY_REQUEST);
  OnNotify(chain);
  return 0;
}

void RegistrationManager::SetX509VerdictTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> g(mX509Lock);
  mX509Timeout = timeout;
}

int RegistrationManager::UpdateX509CertVerifyResponse(Request* request) {
  if (!request) return 0;
  auto* verdict = dynamic_cast<PrimitiveData<bool>*>(request->GetData());
  {
    std::lock_guard<std::mutex> g(mX509Lock);
    if (mX509OpenGeneration != 0 && mX509AskedGeneration == mX509OpenGeneration &&
        !mX509VerdictArrived) {
      mX509Verdict = verdict && verdict->GetValue();
      mX509VerdictArrived = true;
    } else {
      IMS_LOG(1, "%s: verdict with no chain waiting for it, ignored", METHOD_NAME);
    }
  }
  mX509Cond.notify_all();
  GeneralRespData response(request->GetReqId(), -1, GeneralRespData::SUCCESS,
                           GeneralRespData::REASON_NONE);
  mRoot->OnResponse(request, &response);
  return 0;
}
