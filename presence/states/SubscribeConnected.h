/*
 * Overrides the event, message and NOTIFY filter hooks of SubscribeState; ProcessEvent calls the
 * other five methods, which send or forward something and change state unless a precondition makes
 * them return early.
 */
#pragma once
// An established subscription: its NOTIFYs, its refresh and the un-subscriptions.
#include "presence/SubscribeState.h"

class SubscribeConnected : public SubscribeState {
 public:
  const char* GetName() override { return "SubscribeConnected"; }
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipMsg(std::unique_ptr<resip::SipMessage> msg) override;
  bool NeedToProcessMsgForNotify(resip::SipMessage* notify) override;

  void ReSubscribe();
  int UnSubscribeForRegEvent(const EventMessage& event);
  int UnSubscribeForConfEvent(const EventMessage& event);
  int UnSubscribeForGcEvent(const EventMessage& event);
  int UnSubscribeForDialogEvent(const EventMessage& event);
};
