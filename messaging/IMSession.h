#pragma once
// A chat session, as far as the messaging manager and the group-chat conference subscription
// reach it. The chat itself is not here yet: a host request is refused, an invitation is
// answered 503, and a session that cannot go on reports its release to the manager.
#include <string>

#include "messaging/BaseIMSession.h"

class IMSession : public BaseIMSession {
 public:
  // From the group-chat conference subscription.
  static constexpr int EVENT_GROUP_CHAT_SUBSCRIBE_INFO = 400;
  // Argument 1 established, 2 terminated.
  static constexpr int EVENT_GROUP_CHAT_SUBSCRIBED = 401;
  // Argument: the SIP status code.
  static constexpr int EVENT_GROUP_CHAT_SUBSCRIPTION_FAILED = 403;
  // Payload: the chat's close request; the close goes on.
  static constexpr int EVENT_GROUP_CHAT_UNSUBSCRIBED = 404;

  // sessionKey: the host's key of an outgoing chat; featureParam: the feature parameter the
  // answer to an enriched-calling invitation repeats.
  IMSession(const std::string& sessionKey, int handle, const std::string& featureParam,
            BaseManager* manager, ZelIms* root);
  IMSession(int handle, BaseManager* manager, ZelIms* root);
  ~IMSession() override;

  const char* GetName() override { return "IM-SESSION"; }
  bool HandleEvent(EventMessage& message) override;
  void OpenMsrpSession() override {}

  const std::string& GetSessionKey() const { return mSessionKey; }
  const std::string& GetFeatureParam() const { return mFeatureParam; }

 protected:
  // Tells the manager the session is gone; the event deletes it.
  void ReportReleased();

  std::string mSessionKey;
  std::string mFeatureParam;
  bool mReleased = false;
};
