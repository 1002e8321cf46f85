// The half of the root that builds and reaches the managers: construction, Init, OnRequest
// and the manager accessors. It lives above every manager folder.
#include "call/CallManager.h"
#include "host/ReqRouter.h"
#include "host/ServiceLinks.h"
#include "media/AudioInterfaceFactory.h"
#include "media/AudioInterface.h"
#include "messaging/IMManager.h"
#include "presence/OptionsManager.h"
#include "presence/PresenceManager.h"
#include "presence/SubscribeSession.h"
#include "registration/RegistrationManager.h"
#include "registration/RegistrationSession.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/LoretMetricHandler.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/RequestPool.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "runtime/records/UAProfileData.h"
#include "services/DizSipDialogManager.h"
#include "services/DizSipDialogSendEvent.h"
#include "services/EucManager.h"
#include "services/ImsSmsManager.h"
#include "services/IshManager.h"
#include "services/VshManager.h"
#include "services/XqManager.h"
#include "ua/AlarmManager.h"
#include "ua/ConfigManager.h"
#include "ua/DnsManager.h"
#include "ua/KeepAliveManager.h"
#include "ua/OutOfTransManager.h"
#include "resip/stack/Security.h"
#include "ua/ResipStackBackend.h"
#include "ua/SipStackInterface.h"
#include "ua/UserAgentManager.h"
#include "xcap/SSManager.h"

ZelIms* ZelIms::GetInstance() {
  static ZelIms instance;
  return &instance;
}

ZelIms::ZelIms() : mEnv(nullptr), mScheduler(nullptr), mRouter(nullptr), mPool(nullptr) {
  mScheduler = GetEventScheduler();
  mRouter = new ReqRouter(this);
  mPool = new RequestPool();
  mScheduler->SetRequestFailer(
      [](Request* request, unsigned int transId) { FailPendingRequest(GetInstance(), request, transId); });
  // The managers the router does not build are built now as well, so that every manager
  // outlives the root: the root's destructor stops the stack thread and the scheduler, which
  // both post to them, before any manager goes.
  GetOutOfTransManager();
  GetKeepAliveManager();
  GetXqManager();
  // The layers below reach the modem voice engine and the registration manager through these.
  VoiceEngineLink::Install(AudioInterfaceFactory::GetAudioInterface("DROMO"));
  InstallServiceLinks(this);
  LoretMetricHandler::SetEngineMetricsSwitch([](bool on) {
    AudioInterfaceFactory::GetAudioInterface("DROMO")->SetLoretMetrics(on ? 1 : 0);
  });
  // The real stack, with the security store the interface built, unless one is installed.
  SipStackInterface* stackInterface = SipStackInterface::GetInstance();
  if (!stackInterface->GetStack())
    stackInterface->InstallStack(std::make_unique<ResipStackBackend>(stackInterface->TakeSecurity()));
  stackInterface->SetCertVerdictSource(
      [this](std::unique_ptr<X509CertChainData> chain) {
        return GetRegistrationManager()->VerifyX509Cert(std::move(chain));
      });
}

ZelIms::~ZelIms() {
  IMS_LOG(1, "~ZelIms:");
  // The stack thread posts into the scheduler and the managers: end it first, while
  // everything it reaches is still alive.
  SipStackInterface::GetInstance()->Stop();
  // No manager may still be answering through the pool while it goes away.
  if (mScheduler) {
    mScheduler->Shutdown();
    mScheduler->SetRequestFailer(nullptr);
  }
  delete mRouter;
  mRouter = nullptr;
  delete mPool;
  mPool = nullptr;
}

int ZelIms::Init(IMS_Env* env) {
  // A level the host set before Init is its choice: the properties do not override it.
  LoadLogLevel(true);
  if (!env) {
    IMS_LOG(1, "ZelIms:%s() Default Ims Env failure.", "Init");
    return -1;
  }
  mEnv.store(env);
  if (RegisterDefaultHandlers() != 0) {
    IMS_LOG(1, "ZelIms:%s() Default handlers registeration failure.", "Init");
    return -1;
  }
  if (!mScheduler || mScheduler->Start() != 0) {
    IMS_LOG(1, "ZelIms:%s() Failed to start event scheduler.", "Init");
    return -1;
  }
  GetSipStackInterface()->Start();
  if (LoretMetricHandler::IsLoretEnabled(this)) LoretMetricHandler::GetInstance()->StartLoretServer();
  return 0;
}

int ZelIms::RegisterDefaultHandlers() {
  if (!mScheduler) return -1;
  mScheduler->AddHandler(GetUserAgentManager());
  mScheduler->AddHandler(GetRegistrationManager());
  mScheduler->AddHandler(GetImsSmsManager());
  mScheduler->AddHandler(GetCallManager());
  mScheduler->AddHandler(GetOutOfTransManager());
  mScheduler->AddHandler(GetIMManager());
  mScheduler->AddHandler(GetSSManager());
  mScheduler->AddHandler(GetConfigManager());
  mScheduler->AddHandler(GetOptionsManager());
  mScheduler->AddHandler(GetAlarmManager());
  mScheduler->AddHandler(GetKeepAliveManager());
  mScheduler->AddHandler(GetPresenceManager());
  mScheduler->AddHandler(GetDnsManager());
  mScheduler->AddHandler(GetIshManager());
  mScheduler->AddHandler(GetVshManager());
  mScheduler->AddHandler(GetDizSipDialogManager());
  mScheduler->AddHandler(GetXqManager());
  mScheduler->AddHandler(GetEUCManager());
  IMS_LOG(2, "ZelIms:%s() Handlers registered", "RegisterDefaultHandlers");
  return 0;
}

void ZelIms::OnRequest(unsigned int transId, ImsData* data) {
  if (!data) {
    IMS_LOG(1, "ZelIms:%s() ImsData shouldn't be null", "OnRequest");
    return;
  }
  int reqId = data->GetId();
  IMS_LOG(2, "ZelIms:%s() transId:%d reqId:%d", "OnRequest", transId, reqId);
  Request* request = AllocateRequest(transId, reqId, data);
  if (!request) {
    IMS_LOG(1, "ZelIms:%s() Request shouldn't be null", "OnRequest");
    // The record became ours with the call; nobody else will free it.
    IMS_LOG(1, "ZelIms:%s() Refused request deleted transId:%d reqId:%d", "OnRequest", transId,
            reqId);
    delete data;
    // The host waits for an answer to every request: this one gets its failure now, once.
    GeneralRespData refusal(reqId, -1, GeneralRespData::FAILURE,
                            GeneralRespData::REASON_REQUEST_FAILED,
                            "refused: " + std::to_string(RequestPool::kPoolSize) +
                                " requests pending",
                            -1);
    IMS_Env* env = mEnv.load();
    if (env && env->onResponse) {
      env->onResponse(transId, &refusal);
    } else {
      IMS_LOG(1, "ZelIms:%s() No Ims Env: response dropped transId:%d respId:%d", "OnRequest",
              transId, reqId);
    }
    return;
  }
  if (mRouter->DoRouteReq(request) != 0) {
    // Not served by anyone: answer now rather than hold the slot for the rest of the process.
    IMS_LOG(1, "ZelIms:%s() Unrouted request answered with failure transId:%d reqId:%d",
            "OnRequest", transId, reqId);
    OnResponse(request, static_cast<unsigned int>(-1), GeneralRespData::FAILURE,
               GeneralRespData::REASON_REQUEST_FAILED);
  }
}

// Each manager is a function-local static built on the first call with the root pointer.
#define ZEL_MANAGER_ACCESSOR(Type, Accessor) \
  Type* ZelIms::Accessor() {                 \
    static Type instance(this);              \
    return &instance;                        \
  }

ZEL_MANAGER_ACCESSOR(UserAgentManager, GetUserAgentManager)
ZEL_MANAGER_ACCESSOR(RegistrationManager, GetRegistrationManager)
ZEL_MANAGER_ACCESSOR(ImsSmsManager, GetImsSmsManager)
ZEL_MANAGER_ACCESSOR(CallManager, GetCallManager)
ZEL_MANAGER_ACCESSOR(OutOfTransManager, GetOutOfTransManager)
ZEL_MANAGER_ACCESSOR(IMManager, GetIMManager)
ZEL_MANAGER_ACCESSOR(SSManager, GetSSManager)
ZEL_MANAGER_ACCESSOR(ConfigManager, GetConfigManager)
ZEL_MANAGER_ACCESSOR(OptionsManager, GetOptionsManager)
ZEL_MANAGER_ACCESSOR(AlarmManager, GetAlarmManager)
ZEL_MANAGER_ACCESSOR(KeepAliveManager, GetKeepAliveManager)
ZEL_MANAGER_ACCESSOR(PresenceManager, GetPresenceManager)
ZEL_MANAGER_ACCESSOR(DnsManager, GetDnsManager)
ZEL_MANAGER_ACCESSOR(IshManager, GetIshManager)
ZEL_MANAGER_ACCESSOR(VshManager, GetVshManager)
ZEL_MANAGER_ACCESSOR(DizSipDialogManager, GetDizSipDialogManager)
ZEL_MANAGER_ACCESSOR(XqManager, GetXqManager)
ZEL_MANAGER_ACCESSOR(EucManager, GetEUCManager)

#undef ZEL_MANAGER_ACCESSOR

SipStackInterface* ZelIms::GetSipStackInterface() { return SipStackInterface::GetInstance(); }

// The user agent manager's requests to the registration and call managers, which sit above
// its own layer. Defined here, in the object every link pulls in with the root.
int UserAgentManager::GetActiveCallCount() {
  return mRoot ? mRoot->GetCallManager()->GetActiveCallCount(-1) : 0;
}

void UserAgentManager::RequestRegiSessionDeletion(int handle) {
  if (!mRoot) return;
  SendEventMessage(CreateEventMessage(mRoot->GetRegistrationManager(),
                                      RegistrationManager::EVENT_DEL_REGISESS,
                                      new PrimitiveData<int>(handle), 0, true));
}

void UserAgentManager::RequestDialogSubscription(int handle, bool subscribe) {
  if (!mRoot) return;
  SendEventMessage(CreateEventMessage(
      mRoot->GetRegistrationManager(),
      subscribe ? RegistrationManager::EVENT_DIALOG_SUBSCRIBE
                : RegistrationManager::EVENT_DIALOG_UNSUBSCRIBE,
      new PrimitiveData<int>(handle), 0, true));
}

void UserAgentManager::RequestAudioInterfaceUpdate(int handle, const std::string& mode) {
  if (!mRoot) return;
  // Counted, so the last message holding the record frees it.
  SendEventMessage(CreateEventMessage(mRoot->GetCallManager(),
                                      CallManager::EVENT_UPDATE_AUDIO_INTERFACE,
                                      new AudioInterfaceData(-1, handle, mode), 0, true));
}

// The keep-alive manager's requests to the registration manager, above its own layer.
void KeepAliveManager::RequestDeRegistration(int handle) {
  if (!mRoot) return;
  SendEventMessage(CreateEventMessage(mRoot->GetRegistrationManager(),
                                      RegistrationManager::EVENT_TRY_DEREGISTER_FROM_KEEPALIVE,
                                      new PrimitiveData<int>(handle), 0, true));
}

void KeepAliveManager::RequestReRegistration(int handle, int delayMs) {
  if (!mRoot) return;
  EventMessage* event = CreateEventMessage(mRoot->GetRegistrationManager(),
                                           RegistrationManager::EVENT_TRY_REREGISTER_FROM_KEEPALIVE,
                                           new PrimitiveData<int>(handle), 0, true);
  if (delayMs > 0) {
    SendDelayedEventMessage(event, delayMs);
  } else {
    SendEventMessage(event);
  }
}

// The registration session's reach to the services above its layer: the subscription sessions
// it owns, the call manager's queries and call-end notices, the host-driven dialog manager and
// the modem engine.
SubscribeSession* RegistrationSession::NewSubscribeSession(int type) {
  return new SubscribeSession(mHandle, mManager, mRoot, this, type);
}

Handler* RegistrationSession::AsHandler(SubscribeSession* session) { return session; }

bool RegistrationSession::IsEmergencyCallOngoing() {
  return mRoot && mRoot->GetCallManager()->isEmergencyCallOngoing(mHandle);
}

bool RegistrationSession::IsNormalCallOngoing() {
  return mRoot && mRoot->GetCallManager()->isNormalCallOngoing(mHandle);
}

int RegistrationSession::PassSipDialogSendSip(Request* request) {
  DizSipDialogManager* dialogs = mRoot ? mRoot->GetDizSipDialogManager() : nullptr;
  if (!dialogs) {
    IMS_LOG(1, "%s: failed to get DizSipDialogManager", GetName());
    return -1;
  }
  auto* event = new DizSipDialogSendEvent(request, mLastSipMsg.get(), mHandle);
  if (SendEventMessage(CreateEventMessage(dialogs, DizSipDialogManager::EVENT_DIZSIPDIALOG_SEND_SIP,
                                          event, 0, true)) != 0) {
    IMS_LOG(1, "%s: failed to send message", GetName());
    return -1;
  }
  return 0;
}

int RegistrationSession::RegisterForCallEndEvent() {
  return mRoot ? mRoot->GetCallManager()->RegisterForCallEndEvent(
                     mManager, RegistrationManager::EVENT_CALL_END)
               : -1;
}

void RegistrationSession::UnRegisterForCallEndEvent() {
  if (mRoot) mRoot->GetCallManager()->UnRegisterForCallEndEvent(mManager);
}

int RegistrationSession::IsCpImsRegiAvailable() {
  AudioInterface* modem = AudioInterfaceFactory::GetAudioInterface("DROMO");
  return modem ? modem->IsCpImsRegiAvailable() : 0;
}
