#pragma once
// One event subscription of a user agent. Stands for the subscription session as far as the
// registration drives it for the reg and dialog event packages: it takes the registration's
// events and reports back when the subscription ends; no SUBSCRIBE goes out yet.
#include "ua/BaseSession.h"

class BaseManager;
class CallSession;
class EventMessage;
class RegistrationSession;
class ZelIms;

class SubscribeSession : public BaseSession {
 public:
  // 0 reg, 2 call conference, 3 presence, 4 dialog, 5 chat conference, 6 grouplist,
  // 7 groupinfo.
  using SubscribeType = int;

  static constexpr int EVENT_TRY_SUBSCRIPTION = 101;
  // Payload: the host's de-registration request, handed back to the registration as its
  // event 105.
  static constexpr int EVENT_TRY_DESUBSCRIPTION = 102;
  static constexpr int EVENT_TRY_RESUBSCRIPTION = 104;
  // The call's conference-event subscription is no longer needed; no payload.
  static constexpr int EVENT_CONF_TRY_DESUBSCRIPTION = 106;
  static constexpr int EVENT_TRY_DIALOG_DESUBSCRIPTION = 108;
  static constexpr int EVENT_CALL_END = 109;
  // Delay of the end report to the owner.
  static constexpr int kTerminatedDelayMs = 2000;

  SubscribeSession(int handle, BaseManager* manager, ZelIms* root,
                   RegistrationSession* registration, SubscribeType type);
  // A subscription of a call (type 2: the call's conference event package).
  SubscribeSession(int handle, BaseManager* manager, ZelIms* root, CallSession* call,
                   SubscribeType type);
  ~SubscribeSession() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "SUBSCRIBE-SESSION"; }

  // The subscription has ended: the owner hears so (reg 121, dialog 116) after the delay.
  void OnTerminated();

  SubscribeType GetType() const { return mType; }

 private:
  SubscribeType mType;
  RegistrationSession* mRegistration;
  CallSession* mCall = nullptr;
};
