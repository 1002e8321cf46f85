#pragma once
// Wake-up alarms that the host sets on the library's behalf, so that timers fire even while
// the phone sleeps. Session and keep-alive timers get a local delayed message and a host
// alarm; the SIP stack's transaction timers (events 91 and 92) get only a host alarm, and the
// host's report of a fired alarm (request 901) wakes the stack to run its due timers.
//
// An identifier names one live alarm at a time, so at most kAlarmIdCount are set at once: the
// host cannot hold more distinct ones. An alarm without a local message (a stack timer's) is
// forgotten once its delay is up, as if the host had reported it: the stack's timer has fired
// by itself by then, and the table holds only timers still to come.
//
// Lives with the stack interface it wakes: above the runtime and the records it exchanges.
#include <bitset>
#include <cstddef>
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
  // still be alive: only its key is kept. The new alarm identifier, or -1 when every
  // identifier names a live alarm (the host is not asked).
  int NotifyAlarmRequest(EventMessage* message, int delayMs, std::string name);

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "ALM-MGR"; }

  // The alarms held (set and neither cancelled, fired nor ended) and, of them, the stack
  // timers' (for tests and diagnostics).
  size_t PendingCount();
  size_t NamedCount();

 private:
  // Posted to itself: forgets the alarms whose delay is up.
  static constexpr int EVENT_ALARMS_ENDED = 101;
  // Ended alarms are looked for at most this often.
  static constexpr long long kEndedSweepMs = 1000;

  using NamedMap = std::multimap<std::string, int>;
  using EndMap = std::multimap<long long, int>;

  // What an alarm cancels: its local message by key (never by address: a delivered message's
  // address is reused by later messages), or nothing for a SIP stack timer. The iterators
  // are its entries in the named and end indexes (end() for none).
  struct Pending {
    bool hasMessage = false;
    EventMessageKey key;
    NamedMap::iterator named{};
    EndMap::iterator ends{};
  };

  // Under the lock. The first free identifier after the last one given, or -1 for none.
  int NextAlarmId();
  // Makes room for an alarm with a local message when every identifier is taken: the stack
  // timer that ends last goes (the host is told). False when there is none.
  bool MakeRoom();
  // Records the alarm under the identifier and asks the host for it.
  int Notify(int alarmId, Pending pending, int delayMs, const std::string& name);
  // Forgets the alarm: its entries in every index and its identifier.
  void Forget(std::map<int, Pending>::iterator it);
  // Forgets the alarms without a local message whose delay is up.
  void ForgetEnded();
  // Keeps one sweep posted while such alarms remain: at the first one's end, and at most
  // once every kEndedSweepMs.
  void ScheduleSweep(long long now);
  void OnStackTimerSet(EventMessage& message);
  void OnStackTimerCancel(EventMessage& message);
  void OnWakeUp(EventMessage& message);

  ZelIms* mRoot;
  int mLastAlarmId;
  std::map<int, Pending> mPending;
  NamedMap mNamed;
  // When each alarm without a local message is up (elapsed-time ms).
  EndMap mEnds;
  std::bitset<kAlarmIdCount> mTaken;
  // The sweep posted, if any, and when it runs.
  bool mSweepPosted = false;
  long long mSweepAt = 0;
  EventMessageKey mSweepKey;
  std::recursive_mutex mLock;
  SipStackInterface* mStack;
};
