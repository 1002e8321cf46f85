#pragma once
// A de-REGISTER is out, or the registration was removed: waits for the response, then for
// the session's finalisation.
#include "registration/states/RegiConnecting.h"

class RegiDisConnecting : public RegiConnecting {
 public:
  const char* GetName() override { return "RegiDisConnecting"; }
  int ProcessEvent(EventMessage& message) override;
  int Process200OkResponse(resip::SipMessage* response) override;

  // The response to the de-REGISTER.
  virtual int ProcessSipMsg(SipMessagePtr response);

 protected:
  int AuthorizingStateKey() const override;
};
