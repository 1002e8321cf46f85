#pragma once
// Wake-up alarms that the host sets on the library's behalf. For now only the host's report of
// a fired alarm is served.
#include "runtime/Handler.h"

class ZelIms;

class AlarmManager : public Handler {
 public:
  static constexpr int EVENT_WAKE_UP = 100;

  explicit AlarmManager(ZelIms* root);
  ~AlarmManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "ALM-MGR"; }

 private:
  ZelIms* mRoot;
};
