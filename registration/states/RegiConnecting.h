#pragma once
// A REGISTER is out: waits for its response. The re-registering and de-registering states
// derive from it and reuse its response handlers.
#include "registration/states/RegiState.h"

class RegiConnecting : public RegiState {
 public:
  const char* GetName() override { return "RegiConnecting"; }
  int ProcessEvent(EventMessage& message) override;

  virtual int ProcessAuthorization(resip::SipMessage* response);
  virtual int Process200OkResponse(resip::SipMessage* response);
  virtual int Process423Response(resip::SipMessage* response);
  virtual int Process420Response(resip::SipMessage* response);
  virtual int ProcessErrorResp(SipMessagePtr response);

  // The response dispatch.
  int ProcessSipMsg(SipMessagePtr response);

 protected:
  // The received message of an event 100.
  static SipMessagePtr TakeSipMessage(EventMessage& message);
};
