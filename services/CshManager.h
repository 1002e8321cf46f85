#pragma once
// Content sharing during a call: the common base of image share and video share.
#include "runtime/Handler.h"

class EventMessage;
class ZelIms;

class CshManager : public Handler {
 public:
  static constexpr int EVENT_START_SESSION = 101;
  static constexpr int EVENT_ACCEPT_SESSION = 102;
  static constexpr int EVENT_STOP_SESSION = 103;

  explicit CshManager(ZelIms* root);
  ~CshManager() override;

  bool HandleEvent(EventMessage& message) override;

 protected:
  ZelIms* mRoot;
};
