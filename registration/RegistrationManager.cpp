#include "registration/RegistrationManager.h"

#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/GeneralRespData.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "ua/UserAgentManager.h"

RegistrationManager::RegistrationManager(ZelIms* root) : BaseManager(root), mX509Verdict(false), mX509VerdictArrived(false) {}

RegistrationManager::~RegistrationManager() = default;

bool RegistrationManager::HandleEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case EVENT_DEL_REGISESS:
      DoDeleteRegiSession(GetValueFromPrimitiveData<int>(message.GetPayload()));
      return true;
    case EVENT_DIALOG_SUBSCRIBE:
    case EVENT_DIALOG_UNSUBSCRIBE:
    case EVENT_TRY_DEREGISTER_FROM_KEEPALIVE:
    case EVENT_TRY_REREGISTER_FROM_KEEPALIVE:
      // These belong to a registration session; there is none yet.
      IMS_LOG(2, "%s: no registration session for handle %d (evt %d)", METHOD_NAME,
              GetValueFromPrimitiveData<int>(message.GetPayload()), message.GetWhat());
      return true;
    default:
      break;
  }
  if (message.GetWhat() == EVENT_X509_CERT_VERIFY_REQUEST) {
    // Asking the host comes with the registration sessions; until then the waiting
    // handshake runs into its deadline and the chain is rejected.
    IMS_LOG(1, "%s: X.509 verification not served, chain left to its deadline", METHOD_NAME);
    return true;
  }
  return IgnoreUnknownEvent(mRoot, GetName(), message);
}

void RegistrationManager::DoDeleteRegiSession(int handle) {
  UserAgentManager* ua = mRoot ? mRoot->GetUserAgentManager() : nullptr;
  if (ua) ua->DeleteUa(handle);
}

int RegistrationManager::VerifyX509Cert(std::unique_ptr<X509CertChainData> chain) {
  std::lock_guard<std::mutex> serial(mX509Serial);
  std::chrono::milliseconds timeout;
  {
    std::lock_guard<std::mutex> g(mX509Lock);
    // A verdict left over from an earlier chain that ran out of time answers nothing now.
    mX509VerdictArrived = false;
    mX509Verdict = false;
    timeout = mX509Timeout;
  }
  if (SendEventMessage(CreateEventMessageUptr(this, EVENT_X509_CERT_VERIFY_REQUEST,
                                              std::unique_ptr<Object>(chain.release()), 0)) != 0) {
    IMS_LOG(1, "%s: request not posted, chain rejected", METHOD_NAME);
    return 0;
  }
  std::unique_lock<std::mutex> lock(mX509Lock);
  // A verdict stored between the post and the wait is seen by the predicate.
  if (!mX509Cond.wait_for(lock, timeout, [this] { return mX509VerdictArrived; })) {
    IMS_LOG(1, "%s: no verdict in %lld ms, chain rejected", METHOD_NAME,
            static_cast<long long>(timeout.count()));
    return 0;
  }
  mX509VerdictArrived = false;
  return mX509Verdict ? 1 : 0;
}

void RegistrationManager::SetX509VerdictTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> g(mX509Lock);
  mX509Timeout = timeout;
}

int RegistrationManager::RegisterForDeRegiEvent(Handler* handler, int event) {
  return mDeRegiRegistrant.Register(handler, event);
}

void RegistrationManager::UnRegisterForDeRegiEvent(Handler* handler) {
  mDeRegiRegistrant.Unregister(handler);
}

void RegistrationManager::TryEmergencyReRegistration(int value) {
  IMS_LOG(2, "%s: no emergency registration for %d", METHOD_NAME, value);
}

int RegistrationManager::UpdateX509CertVerifyResponse(Request* request) {
  if (!request) return 0;
  auto* verdict = dynamic_cast<PrimitiveData<bool>*>(request->GetData());
  {
    std::lock_guard<std::mutex> g(mX509Lock);
    mX509Verdict = verdict && verdict->GetValue();
    mX509VerdictArrived = true;
  }
  mX509Cond.notify_all();
  GeneralRespData response(request->GetReqId(), -1, GeneralRespData::SUCCESS,
                           GeneralRespData::REASON_NONE);
  mRoot->OnResponse(request, &response);
  return 0;
}
