#pragma once
// A standalone-message session (pager or large-message mode), as far as the messaging
// manager reaches it. The messages themselves are not here yet: a host request is refused,
// a received request answered 503, and the session then reports its release.
#include "messaging/IMSession.h"

class SlmIMSession : public IMSession {
 public:
  SlmIMSession(int handle, BaseManager* manager, ZelIms* root)
      : IMSession("", handle, "", manager, root) {}
  ~SlmIMSession() override = default;

  const char* GetName() override { return "SLM-SESSION"; }
};
