#pragma once
// Before the first SUBSCRIBE, and after the error path: events 101 and 104 send one.
#include "presence/SubscribeState.h"

class SubscribeInitial : public SubscribeState {
 public:
  const char* GetName() override { return "SubscribeInitial"; }
  int ProcessEvent(EventMessage& message) override;
  void Enter() override {}
};
