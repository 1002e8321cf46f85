#include "ua/AlarmManager.h"

#include <utility>
#include <vector>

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

AlarmManager::~AlarmManager() = default;

int AlarmManager::NextAlarmId() {
  mLastAlarmId = (mLastAlarmId + 1) % kAlarmIdCount + kFirstAlarmId;
  return mLastAlarmId;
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
  if (SendDelayedEventMessage(message, delayMs) < 0) return -1;
  return Notify(pending, delayMs, "");
}

int AlarmManager::NotifyAlarmRequest(EventMessage* message, int delayMs, std::string name) {
  Pending pending;
  if (message) {
    pending.hasMessage = true;
    pending.key = message->GetKey();
  }
  return Notify(pending, delayMs, name);
}

int AlarmManager::Notify(const Pending& pending, int delayMs, const std::string& name) {
  std::lock_guard<std::recursive_mutex> g(mLock);
  int alarmId = NextAlarmId();
  if (!name.empty()) mNamed.emplace(name, alarmId);
  // The host may call back into the library from its callback: the lock is recursive.
  PairData<int, int> request(alarmId, delayMs);
  request.SetId(IMS_NOTIFY_ALARM_WAKE_UP);
  if (mRoot) mRoot->OnNotify(&request);
  mPending[alarmId] = pending;
  return alarmId;
}

int AlarmManager::CancelDelayedMessage(int alarmId) {
  std::lock_guard<std::recursive_mutex> g(mLock);
  IMS_LOG(2, "%s: Cancel alarm %d", METHOD_NAME, alarmId);
  auto it = mPending.find(alarmId);
  if (it == mPending.end()) return -1;
  PrimitiveData<int> cancel(IMS_NOTIFY_ALARM_CANCEL, alarmId);
  if (mRoot) mRoot->OnNotify(&cancel);
  // Only the message this alarm posted, and only while it still waits.
  if (it->second.hasMessage) RemoveEventMessage(it->second.key);
  mPending.erase(alarmId);
  return 0;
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
  auto range = mNamed.equal_range(alarm->mName);
  std::vector<int> ids;
  for (auto it = range.first; it != range.second; ++it) ids.push_back(it->second);
  for (int id : ids) CancelDelayedMessage(id);
  mNamed.erase(alarm->mName);
  for (const auto& entry : mNamed)
    IMS_LOG(2, "%s: Remaing alarm request(%s:%d)", METHOD_NAME, entry.first.c_str(), entry.second);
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
    // The local message, if any, fires by itself.
    mPending.erase(alarmId);
    for (auto it = mNamed.begin(); it != mNamed.end(); ++it) {
      if (it->second == alarmId) {
        IMS_LOG(2, "%s: Remove alarm request(%d)", METHOD_NAME, alarmId);
        mNamed.erase(it);
        break;
      }
    }
  }
  if (mStack) mStack->checkAsyncProcessHandler();
  GeneralRespData response(request->GetReqId(), -1, GeneralRespData::SUCCESS,
                           GeneralRespData::REASON_NONE);
  if (mRoot) mRoot->OnResponse(request, &response);
}
