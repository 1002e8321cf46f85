#pragma once
// Diagnostic messages to the host.
#include "ua/BaseManager.h"

class EventMessage;
class ZelIms;

class XqManager : public BaseManager {
 public:
  explicit XqManager(ZelIms* root);
  ~XqManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "XQ-MGR"; }
};
