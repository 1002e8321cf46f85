#pragma once
// Capability exchange with SIP OPTIONS.
#include "ua/BaseManager.h"

class EventMessage;
class ZelIms;

class OptionsManager : public BaseManager {
 public:
  static constexpr int EVENT_SEND_OPTIONS = 102;
  static constexpr int EVENT_SEND_OPTIONS_RESPONSE = 104;

  explicit OptionsManager(ZelIms* root);
  ~OptionsManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "OPTIONS-MGR"; }
};
