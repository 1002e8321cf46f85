#pragma once
// SIP requests outside any dialog the services own.
#include "runtime/Handler.h"

class EventMessage;
class ZelIms;

class OutOfTransManager : public Handler {
 public:
  explicit OutOfTransManager(ZelIms* root);
  ~OutOfTransManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "OUT-MGR"; }

 private:
  ZelIms* mRoot;
};
