#pragma once
// Registered: refreshes, de-registers (with or without a de-REGISTER), re-registers for an
// emergency call, runs the reg and dialog subscriptions and hands on host-driven SIP sends;
// removes the registration when the binding expires or the network ends it.
#include "registration/states/RegiState.h"

class RegiSetupData;

class RegiConnected : public RegiState {
 public:
  const char* GetName() override { return "RegiConnected"; }
  int ProcessEvent(EventMessage& message) override;
  void Exit() override;
  int Finalize() override;

  // trigger: 101 host request, 104 refresh, 117 emergency re-registration. 0, or -1 when no
  // REGISTER could be built.
  int ReConnectRegister(RegiSetupData* setup, int trigger);
  int DetermineRegister(Request* request);
  int TryDeSubscription(Request* request);
  int DisConnectRegister(Request* request);
  int LocalDisConnectRegister(Request* request);
  int TrySubscription(Request* request);
  int TryDialogSubscribe();
  int TryDialogUnsubscribe();
  int TrySipDialogSendSip(Request* request);
  int EmergencyReRegister(RegiSetupData* setup);
  int DeleteClientTcpTransport();

 private:
  int Refresh(EventMessage& message, bool operatorRule);
};
