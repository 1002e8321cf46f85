#pragma once
// Not registered: waits for the host's registration request and sends the initial REGISTER.
#include "registration/states/RegiState.h"

class RegiInitial : public RegiState {
 public:
  const char* GetName() override { return "RegiInitial"; }
  int ProcessEvent(EventMessage& message) override;

  // The profile prepared from the host's record, the initial REGISTER sent and the host
  // answered at once; the outcome comes later as a status report.
  int ConnectRegister(Request* request);
};
