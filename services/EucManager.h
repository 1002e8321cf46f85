#pragma once
// End-user confirmation requests from the network.
#include "ua/BaseManager.h"

class EventMessage;
class ZelIms;

class EucManager : public BaseManager {
 public:
  static constexpr int EVENT_SEND_RESPONSE = 101;

  explicit EucManager(ZelIms* root);
  ~EucManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "EUC-MGR"; }
};
