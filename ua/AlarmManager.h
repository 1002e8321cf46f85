#pragma once
// Wake-up alarms that the host sets on the library's behalf, so that timers fire even while
// the phone sleeps. Session and keep-alive timers get a local delayed message and a host
// alarm; the SIP stack's transaction timers (events 91 and 92) get only a host alarm, and the
// host's report of a fired alarm (request 901) wakes the stack to run its due timers.
//
// Lives with the stack interface it wakes: above the runtime and the records it exchanges.
#include <map>
#include <mutex>
#include <string>

#include "runtime/EventMessage.h"
#include "runtime/Singleton.h"
#include "ua/TransactionUserHandler.h"

class SipStackInterface;
class ZelIms;

class AlarmManager : public TransactionUserHandler, public Singleton<AlarmManager> {
 public:
  static constexpr int EVENT_WAKE_UP = 100;
  // Notifications to the host: set an alarm (alarm identifier, delay ms) and cancel one.
  static constexpr int IMS_NOTIFY_ALARM_WAKE_UP = 20001;
  static constexpr int IMS_NOTIFY_ALARM_CANCEL = 20002;
  static constexpr int kFirstAlarmId = 10000;
  static constexpr int kAlarmIdCount = 10000;

  explicit AlarmManager(ZelIms* root);
  ~AlarmManager() override;

  // Posts the message after delayMs and asks the host for an alarm of the same delay: the
  // alarm identifier, or -1 (delay 0: the message stays the caller's; a failed post deletes it).
  int SendDelayedMessage(EventMessage* message, int delayMs);
  // Tells the host to cancel the alarm and cancels its local message if that is still
  // waiting; -1 for an identifier that is not pending (the host is not told).
  int CancelDelayedMessage(int alarmId);
  // Asks the host for an alarm; a named one is a SIP stack timer. The message, if any, must
  // still be alive: only its key is kept. The new alarm identifier.
  int NotifyAlarmRequest(EventMessage* message, int delayMs, std::string name);

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "ALM-MGR"; }

 private:
  // What an alarm cancels: its local message by key (never by address: a delivered message's
  // address is reused by later messages), or nothing for a SIP stack timer.
  struct Pending {
    bool hasMessage = false;
    EventMessageKey key;
  };

  int NextAlarmId();
  int Notify(const Pending& pending, int delayMs, const std::string& name);
  void OnStackTimerSet(EventMessage& message);
  void OnStackTimerCancel(EventMessage& message);
  void OnWakeUp(EventMessage& message);

  ZelIms* mRoot;
  int mLastAlarmId;
  std::map<int, Pending> mPending;
  std::multimap<std::string, int> mNamed;
  std::recursive_mutex mLock;
  SipStackInterface* mStack;
};
