#pragma once
// Challenged during a de-registration: waits for the SIM's answer.
#include "registration/states/RegiReAuthorizing.h"

class RegiDisAuthorizing : public RegiReAuthorizing {
 public:
  const char* GetName() override { return "RegiDisAuthorizing"; }
  int ProcessEvent(EventMessage& message) override;

 protected:
  int ConnectingStateKey() const override;
};
