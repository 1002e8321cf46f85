#pragma once
// Publication of one user agent: presence through the presence manager, and the dialog state
// the call manager asks for. No PUBLISH is sent yet: a dialog publication is refused.
#include "ua/BaseSession.h"

class BaseManager;
class EventMessage;
class ZelIms;

class PublishSession : public BaseSession {
 public:
  static constexpr int EVENT_TRY_PUBLISH = 201;
  static constexpr int EVENT_TRY_UNPUBLISH = 202;
  // Payload: the host's dialog-publication request.
  static constexpr int EVENT_PUBLISH_DIALOG = 205;

  PublishSession(int handle, BaseManager* manager, ZelIms* root);
  ~PublishSession() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "PUBLISH-SESSION"; }
};
