#pragma once
// A re-REGISTER is out: waits for its response. A 200 OK keeps the associations it replaces
// for deletion; an error is retried once (one carrier), held back while a call goes on, or
// ends the registration (one carrier falls back to the registered state instead).
#include "registration/states/RegiConnecting.h"

class RegiReConnecting : public RegiConnecting {
 public:
  const char* GetName() override { return "RegiReConnecting"; }
  int ProcessEvent(EventMessage& message) override;
  int Finalize() override;

  int Process200OkResponse(resip::SipMessage* response) override;
  int ProcessErrorResp(SipMessagePtr response) override;

  // The host asks to end the registration without a de-REGISTER while the re-REGISTER is out.
  int LocalDisConnectRegister(Request* request);
  // 1 when a refresh was scheduled after the error instead, else 0.
  int RetryRegister(resip::SipMessage* response);
  // True when the carrier keeps the registration during a call and a call is going on.
  bool CheckActiveCall(resip::SipMessage* response);

  // How long after an error the refresh is tried again.
  static constexpr int kRetryDelayMs = 30000;

 protected:
  int AuthorizingStateKey() const override;
};
