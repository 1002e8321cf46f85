#include "ua/AlarmManager.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "runtime/ElapsedRealTime.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "runtime/records/SystemRecords.h"
#include "ua/SipStackInterface.h"

AlarmManager::AlarmManager(ZelIms* root)
    : mRoot(root), mLastAlarmId(0), mStack(SipStackInterface::GetInstance()) {
  setRegisteredForAlarm(true);
}

AlarmManager::~AlarmManager() {
  if (mSweepPosted) RemoveEventMessage(mSweepKey);
}

int AlarmManager::NextAlarmId() {
  if (mPending.size() >= static_cast<size_t>(kAlarmIdCount)) return -1;
  int id = mLastAlarmId;
  for (int n = 0; n < kAlarmIdCount; ++n) {
    id = (id + 1) % kAlarmIdCount + kFirstAlarmId;
    if (!mTaken[static_cast<size_t>(id - kFirstAlarmId)]) return id;
  }
  return -1;
}

bool AlarmManager::MakeRoom() {
  if (mEnds.empty()) return false;
  auto it = mPending.find(std::prev(mEnds.end())->second);
  if (it == mPending.end()) return false;
  const int alarmId = it->first;
  IMS_LOG(2, "%s: No free alarm: alarm %d of a stack timer cancelled for a local timer",
          METHOD_NAME, alarmId);
  PrimitiveData<int> cancel(IMS_NOTIFY_ALARM_CANCEL, alarmId);
  if (mRoot) mRoot->OnNotify(&cancel);
  Forget(mPending.find(alarmId));
  return true;
}

void AlarmManager::Forget(std::map<int, Pending>::iterator it) {
  if (it == mPending.end()) return;
  if (it->second.named != mNamed.end()) mNamed.erase(it->second.named);
  if (it->second.ends != mEnds.end()) mEnds.erase(it->second.ends);
  mTaken.reset(static_cast<size_t>(it->first - kFirstAlarmId));
  mPending.erase(it);
}

void AlarmManager::ForgetEnded() {
  const long long now = ElapsedRealTime();
  while (!mEnds.empty() && mEnds.begin()->first <= now) {
    auto it = mPending.find(mEnds.begin()->second);
    if (it == mPending.end() || it->second.ends != mEnds.begin()) {
      mEnds.erase(mEnds.begin());
      continue;
    }
    Forget(it);
  }
}

void AlarmManager::ScheduleSweep(long long now) {
  if (mEnds.empty()) return;
  const long long at = std::max(mEnds.begin()->first, now + kEndedSweepMs);
  // One sweep at a time; a posted one is moved only when it would leave alarms a while.
  if (mSweepPosted && mSweepAt <= at + kEndedSweepMs) return;
  if (mSweepPosted) RemoveEventMessage(mSweepKey);
  mSweepPosted = false;
  EventMessage* sweep = CreateEventMessage(this, EVENT_ALARMS_ENDED);
  if (!sweep) return;
  mSweepKey = sweep->GetKey();
  if (SendDelayedEventMessage(sweep, at - now) < 0) return;
  mSweepPosted = true;
  mSweepAt = at;
}

int AlarmManager::SendDelayedMessage(EventMessage* message, int delayMs) {
  if (delayMs == 0) {
    IMS_LOG(1, "%s: Use Handler::SendDelayedEventMessage()", METHOD_NAME);
    return -1;
  }
  // Read before posting: from then on the scheduler may deliver and delete the message.
  Pending pending;
  if (message) {
    pending.hasMessage = true;
    pending.key = message->GetKey();
  }
  // The identifier is had before the message is posted: a posted message always has one to
  // be cancelled by.
  std::lock_guard<std::recursive_mutex> g(mLock);
  ForgetEnded();
  int alarmId = NextAlarmId();
  if (alarmId < 0 && MakeRoom()) alarmId = NextAlarmId();
  if (alarmId < 0) {
    IMS_LOG(1, "%s: No free alarm for a local timer (%zu set)", METHOD_NAME, mPending.size());
    delete message;
    return -1;
  }
  if (SendDelayedEventMessage(message, delayMs) < 0) return -1;
  return Notify(alarmId, pending, delayMs, "");
}

int AlarmManager::NotifyAlarmRequest(EventMessage* message, int delayMs, std::string name) {
  Pending pending;
  if (message) {
    pending.hasMessage = true;
    pending.key = message->GetKey();
  }
  std::lock_guard<std::recursive_mutex> g(mLock);
  ForgetEnded();
  int alarmId = NextAlarmId();
  if (alarmId < 0 && message && MakeRoom()) alarmId = NextAlarmId();
  if (alarmId < 0) {
    // The stack's own timer still fires; the alarms already set wake the device meanwhile.
    IMS_LOG(2, "%s: No free alarm for %s (%zu set)", METHOD_NAME, name.c_str(), mPending.size());
    return -1;
  }
  return Notify(alarmId, pending, delayMs, name);
}

int AlarmManager::Notify(int alarmId, Pending pending, int delayMs, const std::string& name) {
  std::lock_guard<std::recursive_mutex> g(mLock);
  const long long now = ElapsedRealTime();
  pending.named = name.empty() ? mNamed.end() : mNamed.emplace(name, alarmId);
  // Only an alarm without a message of its own ends by itself: a local message's alarm
  // stays for its owner's cancel.
  pending.ends = pending.hasMessage ? mEnds.end() : mEnds.emplace(now + delayMs, alarmId);
  mPending[alarmId] = pending;
  mLastAlarmId = alarmId;
  mTaken.set(static_cast<size_t>(alarmId - kFirstAlarmId));
  if (!pending.hasMessage) ScheduleSweep(now);
  // The host may call back into the library from its callback: the lock is recursive.
  PairData<int, int> request(alarmId, delayMs);
  request.SetId(IMS_NOTIFY_ALARM_WAKE_UP);
  if (mRoot) mRoot->OnNotify(&request);
  return alarmId;
}

int AlarmManager::CancelDelayedMessage(int alarmId) {
  std::lock_guard<std::recursive_mutex> g(mLock);
  IMS_LOG(2, "%s: Cancel alarm %d", METHOD_NAME, alarmId);
  ForgetEnded();
  auto it = mPending.find(alarmId);
  if (it == mPending.end()) return -1;
  PrimitiveData<int> cancel(IMS_NOTIFY_ALARM_CANCEL, alarmId);
  if (mRoot) mRoot->OnNotify(&cancel);
  // Only the message this alarm posted, and only while it still waits. The callback may
  // have changed the table: looked up again.
  it = mPending.find(alarmId);
  if (it == mPending.end()) return 0;
  if (it->second.hasMessage) RemoveEventMessage(it->second.key);
  Forget(it);
  return 0;
}

size_t AlarmManager::PendingCount() {
  std::lock_guard<std::recursive_mutex> g(mLock);
  return mPending.size();
}

size_t AlarmManager::NamedCount() {
  std::lock_guard<std::recursive_mutex> g(mLock);
  return mNamed.size();
}

bool AlarmManager::HandleEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case EVENT_STACK_TIMER_SET:
      OnStackTimerSet(message);
      return true;
    case EVENT_STACK_TIMER_CANCEL:
      OnStackTimerCancel(message);
      return true;
    case EVENT_WAKE_UP:
      OnWakeUp(message);
      return true;
    case EVENT_ALARMS_ENDED: {
      std::lock_guard<std::recursive_mutex> g(mLock);
      if (mSweepPosted && message.GetSerial() == mSweepKey.serial) mSweepPosted = false;
      ForgetEnded();
      ScheduleSweep(ElapsedRealTime());
      return true;
    }
    default:
      return IgnoreUnknownEvent(mRoot, GetName(), message);
  }
}

void AlarmManager::OnStackTimerSet(EventMessage& message) {
  auto* alarm = dynamic_cast<AlarmData*>(message.GetPayload());
  if (!alarm) return;
  IMS_LOG(2, "%s: Wake up request from the resip (%s:%d)", METHOD_NAME, alarm->mName.c_str(),
          alarm->mDelay);
  NotifyAlarmRequest(nullptr, alarm->mDelay, alarm->mName);
}

void AlarmManager::OnStackTimerCancel(EventMessage& message) {
  auto* alarm = dynamic_cast<AlarmData*>(message.GetPayload());
  if (!alarm) return;
  IMS_LOG(2, "%s: Wake up cancel from the resip (%s)", METHOD_NAME, alarm->mName.c_str());
  std::lock_guard<std::recursive_mutex> g(mLock);
  ForgetEnded();
  std::vector<int> ids;
  for (auto range = mNamed.equal_range(alarm->mName); range.first != range.second; ++range.first)
    ids.push_back(range.first->second);
  // Each cancel takes its own entries out of every index.
  for (int id : ids) CancelDelayedMessage(id);
  // A count: the table may hold thousands.
  if (!mNamed.empty())
    IMS_LOG(2, "%s: Remaing alarm request(%zu left)", METHOD_NAME, mNamed.size());
}

void AlarmManager::OnWakeUp(EventMessage& message) {
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  if (!request || !request->GetData()) return;
  // A record of another type names no alarm; the stack is still woken and the host answered.
  auto* alarm = dynamic_cast<AlarmData*>(request->GetData());
  int alarmId = alarm ? alarm->mAlarmId : -1;
  {
    std::lock_guard<std::recursive_mutex> g(mLock);
    IMS_LOG(2, "%s: Wake up %d", METHOD_NAME, alarmId);
    ForgetEnded();
    // The local message, if any, fires by itself.
    auto it = mPending.find(alarmId);
    if (it != mPending.end()) {
      if (it->second.named != mNamed.end())
        IMS_LOG(2, "%s: Remove alarm request(%d)", METHOD_NAME, alarmId);
      Forget(it);
    }
  }
  if (mStack) mStack->checkAsyncProcessHandler();
  GeneralRespData response(request->GetReqId(), -1, GeneralRespData::SUCCESS,
                           GeneralRespData::REASON_NONE);
  if (mRoot) mRoot->OnResponse(request, &response);
}
