#pragma once
// A re-REGISTER is out: waits for its response.
#include "registration/states/RegiConnecting.h"

class RegiReConnecting : public RegiConnecting {
 public:
  const char* GetName() override { return "RegiReConnecting"; }
  int ProcessEvent(EventMessage& message) override;
  int Finalize() override;

  // The host asks to end the registration without a de-REGISTER while the re-REGISTER is out.
  int LocalDisConnectRegister(Request* request);

 protected:
  int AuthorizingStateKey() const override;
};
