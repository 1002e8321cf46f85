#pragma once
// Content sharing during a call: the common base of image share and video share.
#include "ua/BaseManager.h"

class EventMessage;
class ZelIms;

class CshManager : public BaseManager {
 public:
  static constexpr int EVENT_START_SESSION = 101;
  static constexpr int EVENT_ACCEPT_SESSION = 102;
  static constexpr int EVENT_STOP_SESSION = 103;

  explicit CshManager(ZelIms* root);
  ~CshManager() override;

  bool HandleEvent(EventMessage& message) override;
};
