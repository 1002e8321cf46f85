#pragma once
// Challenged during the initial registration: waits for the SIM's answer to an AKA challenge
// (an MD5 challenge is answered on entry).
#include "registration/states/RegiState.h"

class RegiAuthorizing : public RegiState {
 public:
  const char* GetName() override { return "RegiAuthorizing"; }
  int ProcessEvent(EventMessage& message) override;

  // The host's answer to the challenge; -1 when no REGISTER went out.
  int ConnectRegister(Request* request);
};
