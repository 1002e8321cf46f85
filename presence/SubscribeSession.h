#pragma once
// One SIP event subscription (SUBSCRIBE/NOTIFY, RFC 6665) of a profile to one package: reg,
// dialog, the conference of a call or of a group chat, presence, grouplist and groupinfo. The
// owner creates it, adds it to the scheduler, posts it its events and deletes it once it
// reports its end. Four states (presence/states/) share the handling in SubscribeState.
// Scheduler thread only.
#include <map>
#include <string>

#include "resip/stack/SipMessage.h"
#include "runtime/StateMachine.h"
#include "runtime/records/RegiRecords.h"
#include "ua/BaseDialog.h"
#include "ua/BaseSession.h"

class BaseManager;
class CallSession;
class EventMessage;
class IMSession;
class Object;
class RegistrationSession;
class SubscribeState;
class ZelIms;

class SubscribeSession : public BaseSession, public StateMachine {
 public:
  // 0 reg, 2 call conference, 3 presence, 4 dialog, 5 group-chat conference, 6 grouplist,
  // 7 groupinfo (1 is made by no owner).
  using SubscribeType = int;
  static constexpr SubscribeType TYPE_REG = 0;
  static constexpr SubscribeType TYPE_CALL_CONFERENCE = 2;
  static constexpr SubscribeType TYPE_PRESENCE = 3;
  static constexpr SubscribeType TYPE_DIALOG = 4;
  static constexpr SubscribeType TYPE_GROUP_CHAT_CONFERENCE = 5;
  static constexpr SubscribeType TYPE_GROUP_LIST = 6;
  static constexpr SubscribeType TYPE_GROUP_INFO = 7;

  // State keys.
  static constexpr int STATE_INITIAL = 0;
  static constexpr int STATE_CONNECTING = 1;
  static constexpr int STATE_CONNECTED = 2;
  static constexpr int STATE_DISCONNECTING = 3;

  // Events (100 is a SIP message from the stack bridge).
  // Payload: the host request (types 3, 6, 7), the conference data (2, 5), none (0, 4).
  static constexpr int EVENT_TRY_SUBSCRIPTION = 101;
  // Payload: the host's de-registration request (reg), or the un-subscription request
  // (presence).
  static constexpr int EVENT_TRY_DESUBSCRIPTION = 102;
  static constexpr int EVENT_FINALIZE_SESSION = 103;
  static constexpr int EVENT_TRY_RESUBSCRIPTION = 104;
  // The NOTIFY wait of a presence subscription is over.
  static constexpr int EVENT_SUBSCRIPTION_TERMINATED = 105;
  static constexpr int EVENT_CONF_TRY_DESUBSCRIPTION = 106;
  static constexpr int EVENT_IM_CONF_TRY_DESUBSCRIPTION = 107;
  static constexpr int EVENT_TRY_DIALOG_DESUBSCRIPTION = 108;
  // The call that held back a de-registration has ended.
  static constexpr int EVENT_CALL_END = 109;
  // Payload: the chat's close request.
  static constexpr int EVENT_GROUP_CHAT_TRY_DESUBSCRIPTION = 110;
  static constexpr int EVENT_IPC_TIMER_STOP = 111;

  // Owner events posted on the end of a subscription.
  static constexpr int EVENT_PRESENCE_SUBSCRIPTION_ENDED = 105;  // to the presence manager
  static constexpr int EVENT_GROUP_LIST_SUBSCRIPTION_ENDED = 310;  // to the messaging manager
  // The manager's call-end registration, heard by the registration manager.
  static constexpr int EVENT_CALL_END_FOR_NOTIFY = 118;

  static constexpr int kTerminatedDelayMs = 2000;
  static constexpr int kPresenceNotifyWaitMs = 60000;
  static constexpr int kIpcWindowMs = 100;

  // Types 3, 6 and 7.
  SubscribeSession(int handle, BaseManager* manager, ZelIms* root, SubscribeType type,
                   const std::string& subscriptionId);
  // Type 2.
  SubscribeSession(int handle, BaseManager* manager, ZelIms* root, CallSession* call,
                   SubscribeType type);
  // Types 0 and 4.
  SubscribeSession(int handle, BaseManager* manager, ZelIms* root,
                   RegistrationSession* registration, SubscribeType type);
  // Type 5.
  SubscribeSession(int handle, BaseManager* manager, ZelIms* root, IMSession* session,
                   SubscribeType type);
  ~SubscribeSession() override;

  int Initialize() override;
  int Finalize() override;
  // Always true: the state decides.
  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "SUBSCRIBE-SESSION"; }
  // Gives the state its session; a state that cannot be added is deleted.
  virtual int AddState(int key, SubscribeState* state);
  using StateMachine::AddState;

  // The subscription has ended: the owner of the type hears it kTerminatedDelayMs later.
  void OnTerminated();
  // Event 104 (re-register) to the registration after that many seconds.
  int OnRefreshRegister(int seconds, RegistrationSession* registration);
  // Event 107 (the network ended the registration) with the contact's state and event, after
  // the contact's retry-after seconds.
  int OnDeregistered(RegContact* contact, RegistrationSession* registration);
  void SetLastErrorSipMsg(resip::SipMessage* msg);
  void SetLastErrorRegContact(RegContact* contact);
  int RegisterForCallEndEvent();
  void UnRegisterForCallEndEvent();
  void SendStopSignallingIPC();

  // A self event behind a host alarm; one pending per event number, an earlier one is
  // cancelled. False when it could not be armed (a delay of 0 ms is refused).
  bool ArmTimer(int event, long long delayMs);
  void CancelTimer(int event);
  bool IsKnownKey(int key) const { return GetState(key) != nullptr; }

  SubscribeType GetType() const { return mType; }
  std::string GetSubscriptionId() const { return mSubscriptionId; }
  BaseDialog& GetDialog() { return mDialog; }
  ZelIms* GetRoot() const { return mRoot; }
  // Owner handlers, null when the type has none.
  Handler* RegistrationHandler() const;
  Handler* CallHandler() const;
  Handler* ImHandler() const;

  BaseDialog* mCallDialog = nullptr;
  bool mInDialog = false;
  BaseDialog mDialog;
  const SubscribeType mType;
  RegistrationSession* mRegistration = nullptr;
  resip::SipMessage mPostponedNotify;
  RegContact mPostponedContact;
  CallSession* mCall = nullptr;
  IMSession* mImSession = nullptr;
  std::string mRemoteTarget;
  std::string mSubscriptionId;
  unsigned mExpires = 0;

 private:
  std::map<int, int> mTimers;  // event number to alarm identifier
  bool mStatesAdded = false;
};
