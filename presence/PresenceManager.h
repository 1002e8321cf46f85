#pragma once
// Presence publication and subscriptions; hands the host's requests on to its sessions.
#include "runtime/Handler.h"

class EventMessage;
class ZelIms;

class PresenceManager : public Handler {
 public:
  explicit PresenceManager(ZelIms* root);
  ~PresenceManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "PRESENCE-MGR"; }

 private:
  ZelIms* mRoot;
};
