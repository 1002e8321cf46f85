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

  // Carrier metrics are off for every user agent: the reports that depend on them are never
  // sent.
  static bool IsXqEnabled(int /*handle*/) { return false; }
};
