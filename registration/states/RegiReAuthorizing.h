#pragma once
// Challenged during a re-registration: waits for the SIM's answer.
#include "registration/states/RegiAuthorizing.h"

class RegiReAuthorizing : public RegiAuthorizing {
 public:
  const char* GetName() override { return "RegiReAuthorizing"; }
  int ProcessEvent(EventMessage& message) override;
  int Finalize() override;

 protected:
  int ConnectingStateKey() const override;
};
