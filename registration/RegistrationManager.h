#pragma once
// The one manager of all registrations: a session per user-agent handle, the host's
// registration requests handed to them, the deletion of a user agent through its session,
// the de-registration and transport-resume listeners, the lookups by URI, GRUU and Call-ID,
// and the TLS certificate verdict the stack thread asks the host for.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/Registrant.h"
#include "runtime/Singleton.h"
#include "ua/BaseManager.h"
#include "ua/SipStackInterface.h"

class EventMessage;
class Object;
class RegistrationSession;
class Request;
class ZelIms;
template <typename T>
class PrimitiveData;

class RegistrationManager : public BaseManager, public Singleton<RegistrationManager> {
 public:
  static constexpr int EVENT_TRY_REGISTER = 101;
  static constexpr int EVENT_UPDATE_AKA_RESP = 102;
  // Payload PrimitiveData<int> handle: a session finished; it goes, then the user agent.
  static constexpr int EVENT_DE_REGISTERD_FROM_REGISESS = 103;
  static constexpr int EVENT_ERROR_FROM_REGISESS = 104;
  static constexpr int EVENT_DE_REGISTERD = 105;
  // Payload PrimitiveData<int>: the user agent's handle. The registration session goes, then
  // the user agent (UserAgentManager::DeleteUa).
  static constexpr int EVENT_DEL_REGISESS = 106;
  static constexpr int EVENT_X509_CERT_VERIFY_REQUEST = 107;
  static constexpr int EVENT_X509_CERT_VERIFY_RESPONSE = 108;
  // How long a TLS handshake may wait for the host's verdict before the chain counts as
  // rejected: the stack thread sends and receives nothing meanwhile.
  static constexpr int kX509VerdictTimeoutMs = 5000;
  static constexpr int EVENT_SET_PREFERRED_IMPU = 109;
  static constexpr int EVENT_CALL_END = 110;
  static constexpr int EVENT_NETWORK_SUSPENDED = 111;
  // Payload PrimitiveData<int>: the handle whose dialog event package is (un)subscribed.
  static constexpr int EVENT_DIALOG_SUBSCRIBE = 112;
  static constexpr int EVENT_DIALOG_UNSUBSCRIBE = 113;
  static constexpr int EVENT_SIP_DIALOG_SEND_SIP = 114;
  static constexpr int EVENT_DEL_OLD_SA = 115;
  static constexpr int EVENT_DELETE_TCP_CLIENT_SOCKET = 116;
  // From the keep-alive manager, payload PrimitiveData<int>: the handle whose keep-alive went
  // unanswered, and whose signalling connection was lost.
  static constexpr int EVENT_TRY_DEREGISTER_FROM_KEEPALIVE = 117;
  static constexpr int EVENT_CALL_END_FOR_NOTIFY = 118;
  static constexpr int EVENT_TRY_REREGISTER_FROM_KEEPALIVE = 119;
  static constexpr int EVENT_UPDATE_EVS_SETTING_ENABLED = 120;

  // Notification of a TLS peer chain for the host's verdict.
  static constexpr int IMS_NOTIFY_X509_CERT_VERITY_REQUEST = 20006;

  explicit RegistrationManager(ZelIms* root);
  ~RegistrationManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "REGI-MGR"; }

  int TryRegister(Request* request);
  int UpdateAkaResponse(Request* request);
  int TrySubscribe(Request* request);
  int ProcessDeRegisterd(int event, PrimitiveData<int>* handle);
  int ProcessErrorHandling(int event, PrimitiveData<int>* handle);
  int DeleteRegiSession(PrimitiveData<int>* handle);
  int ProcessCallEnd(PrimitiveData<int>* handle);
  int ProcessCallEndForNotify(PrimitiveData<int>* handle);
  int ProcessSuspend(Request* request);
  int ProccessDelClientTcpTransport(Request* request);
  int ProccessUpdateEvsSettingEnabled(Request* request);
  int ProcessDialogSubscribe(PrimitiveData<int>* handle);
  int ProcessDialogUnsubscribe(PrimitiveData<int>* handle);
  void ProcessSipDialogSendSip(Request* request);
  int ProcessDelOldSa(PrimitiveData<int>* handle);
  void ProcessDeRegister(PrimitiveData<int>* handle);
  void ProcessReRegister(PrimitiveData<int>* handle);
  // Re-registers the emergency registration of the handle's profile, if it is one.
  void TryEmergencyReRegistration(int handle);

  // The handle's session, made when there is none; null without a profile.
  RegistrationSession* AllocateRegiSession(int handle);
  bool IsValidHandle(int handle);
  RegistrationSession* GetVaildRegiSession(int handle);

  void NotifyForDeRegisterd(Object* data);
  // The handler hears `event` when a registration ends; 0, or -1 for a null handler.
  int RegisterForDeRegiEvent(Handler* handler, int event);
  void UnRegisterForDeRegiEvent(Handler* handler);
  int RegisterForTransportResumeEvent(Handler* handler, int event);
  void UnRegisterForTransportResumeEvent(Handler* handler);
  void NotifyTransportResumeEvent(Object* data);

  // The first session (lowest handle) that matches; null when none does.
  RegistrationSession* GetRegiSessionByUriAndImpi(const std::string& uri,
                                                  const std::string& impi) const;
  RegistrationSession* GetRegiSessionByUri(const std::string& uri) const;
  RegistrationSession* GetRegiSessionByGruu(const std::string& gruu) const;
  RegistrationSession* GetRegiSessionByCallId(const std::string& callId) const;

  // Scheduler thread: shows the chain to the host when its wait is still open.
  int ProcessX509CertVerifyRequest(EventMessage& message);
  // The host's X.509 verdict (request 902), delivered on the host's thread inside
  // ZelIms::OnRequest: it decides the chain whose wait is open and was shown to the host,
  // and is ignored otherwise; the request is answered in both cases.
  int UpdateX509CertVerifyResponse(Request* request);
  // Stack thread: asks the host about a chain the TLS library refused and waits for the
  // verdict, at most the verdict time-out; 1 accepted, 0 rejected or no verdict in time.
  int VerifyX509Cert(std::unique_ptr<X509CertChainData> chain);
  void SetX509VerdictTimeout(std::chrono::milliseconds timeout);

  const std::map<int, RegistrationSession*>& Sessions() const { return mSessions; }

 private:
  // Hands a host request to the handle's session as `event`; a request that no session can
  // take is answered with failure reason 5.
  int ForwardRequest(Request* request, int handle, int event, bool allocate, const char* who);
  // Posts a payload-less event to the handle's session; -1 when there is none.
  int ForwardEvent(int handle, int event, const char* who);
  void RemoveSession(int handle, bool deleteUa);
  void AnswerGeneral(Request* request, int value, bool success, int reason);

  std::map<int, RegistrationSession*> mSessions;
  Registrant mDeRegiRegistrant;
  Registrant mTransportResumeRegistrant;

  // One chain at a time, so a verdict answers the chain it was asked for.
  std::mutex mX509Serial;
  std::chrono::milliseconds mX509Timeout{kX509VerdictTimeoutMs};
  std::mutex mX509Lock;
  std::condition_variable mX509Cond;
  bool mX509Verdict;
  bool mX509VerdictArrived;
  // Every wait has its own generation: the one still open (0 none) and the one whose chain
  // reached the host. A verdict counts only while both are the same.
  uint32_t mX509NextGeneration = 0;
  uint32_t mX509OpenGeneration = 0;
  uint32_t mX509AskedGeneration = 0;
};
