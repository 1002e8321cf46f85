#pragma once
// One presence subscription. For now only the events the presence manager hands on to it.

class SubscribeSession {
 public:
  static constexpr int EVENT_TRY_SUBSCRIPTION = 101;
  static constexpr int EVENT_TRY_DESUBSCRIPTION = 102;
};
