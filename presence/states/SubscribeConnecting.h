#pragma once
// A SUBSCRIBE is out: its response decides (Process200OkResponse for a 2xx).
#include "presence/SubscribeState.h"

class SubscribeConnecting : public SubscribeState {
 public:
  const char* GetName() override { return "SubscribeConnecting"; }
  int ProcessEvent(EventMessage& message) override;
  int Process200OkResponse(resip::SipMessage* response) override;
};
