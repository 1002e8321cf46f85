#pragma once
// Presence publication and subscriptions; hands the host's requests on to its sessions.
#include "ua/BaseManager.h"

class EventMessage;
class ZelIms;

class PresenceManager : public BaseManager {
 public:
  explicit PresenceManager(ZelIms* root);
  ~PresenceManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "PRESENCE-MGR"; }
};
