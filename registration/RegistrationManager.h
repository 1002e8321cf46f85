#pragma once
// Registration with the IMS core and its authentication.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "runtime/Registrant.h"
#include "ua/BaseManager.h"
#include "ua/SipStackInterface.h"

class EventMessage;
class ZelIms;
class Request;

class RegistrationManager : public BaseManager {
 public:
  static constexpr int EVENT_TRY_REGISTER = 101;
  static constexpr int EVENT_UPDATE_AKA_RESP = 102;
  // Payload PrimitiveData<int>: the user agent's handle. The registration session goes, then
  // the user agent (UserAgentManager::DeleteUa).
  static constexpr int EVENT_DEL_REGISESS = 106;
  static constexpr int EVENT_X509_CERT_VERIFY_REQUEST = 107;
  static constexpr int EVENT_X509_CERT_VERIFY_RESPONSE = 108;
  // How long a TLS handshake may wait for the host's verdict before the chain counts as
  // rejected: the stack thread sends and receives nothing meanwhile.
  static constexpr int kX509VerdictTimeoutMs = 5000;
  static constexpr int EVENT_SET_PREFERRED_IMPU = 109;
  static constexpr int EVENT_NETWORK_SUSPENDED = 111;
  // Payload PrimitiveData<int>: the handle whose dialog event package is (un)subscribed.
  static constexpr int EVENT_DIALOG_SUBSCRIBE = 112;
  static constexpr int EVENT_DIALOG_UNSUBSCRIBE = 113;
  static constexpr int EVENT_SIP_DIALOG_SEND_SIP = 114;
  static constexpr int EVENT_DELETE_TCP_CLIENT_SOCKET = 116;
  // From the keep-alive manager, payload PrimitiveData<int>: the handle whose keep-alive went
  // unanswered, and whose signalling connection was lost.
  static constexpr int EVENT_TRY_DEREGISTER_FROM_KEEPALIVE = 117;
  static constexpr int EVENT_TRY_REREGISTER_FROM_KEEPALIVE = 119;
  static constexpr int EVENT_UPDATE_EVS_SETTING_ENABLED = 120;

  explicit RegistrationManager(ZelIms* root);
  ~RegistrationManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "REGI-MGR"; }

  // The host's X.509 verdict (request 902), delivered on the host's thread inside
  // ZelIms::OnRequest: stored, the waiting stack thread woken, the request answered.
  int UpdateX509CertVerifyResponse(Request* request);

  // Without registration sessions the user agent goes at once.
  void DoDeleteRegiSession(int handle);

  // Stack thread: asks the host about a chain the TLS library refused and waits for the
  // verdict, at most the verdict time-out; 1 accepted, 0 rejected or no verdict in time.
  int VerifyX509Cert(std::unique_ptr<X509CertChainData> chain);
  void SetX509VerdictTimeout(std::chrono::milliseconds timeout);

  // The handler hears `event` when a registration ends; 0, or -1 for a null handler.
  int RegisterForDeRegiEvent(Handler* handler, int event);
  void UnRegisterForDeRegiEvent(Handler* handler);
  // Re-registers the emergency registration of the matching profile; none matches while
  // there are no registration sessions.
  void TryEmergencyReRegistration(int value);

 private:
  Registrant mDeRegiRegistrant;
  // One chain at a time, so a verdict answers the chain it was asked for.
  std::mutex mX509Serial;
  std::chrono::milliseconds mX509Timeout{kX509VerdictTimeoutMs};
  std::mutex mX509Lock;
  std::condition_variable mX509Cond;
  bool mX509Verdict;
  bool mX509VerdictArrived;
};
