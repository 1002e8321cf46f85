#pragma once
// Presence publication of one user agent. For now only the events the presence manager hands on to it.

class PublishSession {
 public:
  static constexpr int EVENT_TRY_PUBLISH = 201;
  static constexpr int EVENT_TRY_UNPUBLISH = 202;
};
