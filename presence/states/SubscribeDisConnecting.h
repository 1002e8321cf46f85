#pragma once
// The un-subscription has begun: NOTIFYs that still come are answered, nothing else is done.
#include "presence/SubscribeState.h"

class SubscribeDisConnecting : public SubscribeState {
 public:
  const char* GetName() override { return "SubscribeDisConnecting"; }
  int ProcessEvent(EventMessage& message) override;
  void Enter() override;
  int ProcessSipMsg(std::unique_ptr<resip::SipMessage> msg) override;
  int ProcessRequest(resip::SipMessage* msg) override;
  int ProcessMsgForNotify(resip::SipMessage* notify) override;
};
