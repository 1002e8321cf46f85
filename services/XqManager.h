#pragma once
// Diagnostic messages to the host.
#include "runtime/Handler.h"

class EventMessage;
class ZelIms;

class XqManager : public Handler {
 public:
  explicit XqManager(ZelIms* root);
  ~XqManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "XQ-MGR"; }

 private:
  ZelIms* mRoot;
};
