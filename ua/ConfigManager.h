#pragma once
// The host's common configuration.
#include "runtime/Handler.h"

class EventMessage;
class ZelIms;

class ConfigManager : public Handler {
 public:
  static constexpr int EVENT_UPDATE_CONFIG = 101;

  explicit ConfigManager(ZelIms* root);
  ~ConfigManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "CONFIG-MGR"; }

 private:
  ZelIms* mRoot;
};
