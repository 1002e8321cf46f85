#pragma once
// Registration with the IMS core and its authentication.
#include <condition_variable>
#include <mutex>

#include "runtime/Handler.h"

class EventMessage;
class ZelIms;
class Request;

class RegistrationManager : public Handler {
 public:
  static constexpr int EVENT_TRY_REGISTER = 101;
  static constexpr int EVENT_UPDATE_AKA_RESP = 102;
  static constexpr int EVENT_X509_CERT_VERIFY_RESPONSE = 108;
  static constexpr int EVENT_SET_PREFERRED_IMPU = 109;
  static constexpr int EVENT_NETWORK_SUSPENDED = 111;
  static constexpr int EVENT_SIP_DIALOG_SEND_SIP = 114;
  static constexpr int EVENT_DELETE_TCP_CLIENT_SOCKET = 116;
  static constexpr int EVENT_UPDATE_EVS_SETTING_ENABLED = 120;

  explicit RegistrationManager(ZelIms* root);
  ~RegistrationManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "REGI-MGR"; }

  // The host's X.509 verdict (request 902), delivered on the host's thread inside
  // ZelIms::OnRequest: stored, the waiting stack thread woken, the request answered.
  int UpdateX509CertVerifyResponse(Request* request);

 private:
  ZelIms* mRoot;
  std::mutex mX509Lock;
  std::condition_variable mX509Cond;
  bool mX509Verdict;
  bool mX509VerdictArrived;
};
