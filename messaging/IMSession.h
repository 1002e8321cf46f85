#pragma once
// A chat session, as far as its group-chat conference subscription reaches it: the events the
// subscription posts to it. The chat itself is not here yet.
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "ua/BaseSession.h"

class IMSession : public BaseSession {
 public:
  // From the group-chat conference subscription.
  static constexpr int EVENT_GROUP_CHAT_SUBSCRIBE_INFO = 400;
  // Argument 1 established, 2 terminated.
  static constexpr int EVENT_GROUP_CHAT_SUBSCRIBED = 401;
  // Argument: the SIP status code.
  static constexpr int EVENT_GROUP_CHAT_SUBSCRIPTION_FAILED = 403;
  // Payload: the chat's close request; the close goes on.
  static constexpr int EVENT_GROUP_CHAT_UNSUBSCRIBED = 404;

  IMSession(int handle, BaseManager* manager, ZelIms* root) : BaseSession(handle, manager, root) {}
  ~IMSession() override = default;

  const char* GetName() override { return "IM-SESSION"; }
  bool HandleEvent(EventMessage& message) override {
    IMS_LOG(2, "%s: event %d", GetName(), message.GetWhat());
    return BaseSession::HandleEvent(message);
  }
};
