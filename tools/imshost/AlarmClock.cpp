#include "tools/imshost/AlarmClock.h"

#include <utility>

namespace imshost {

AlarmClock::AlarmClock(Fire fire) : mFire(std::move(fire)), mThread(&AlarmClock::Run, this) {}

AlarmClock::~AlarmClock() {
  {
    std::lock_guard<std::mutex> g(mLock);
    mStop = true;
  }
  mChanged.notify_all();
  mThread.join();
}

void AlarmClock::Set(int alarmId, long long delayMs) {
  const Clock::time_point due = Clock::now() + std::chrono::milliseconds(delayMs < 0 ? 0 : delayMs);
  {
    std::lock_guard<std::mutex> g(mLock);
    auto old = mById.find(alarmId);
    if (old != mById.end()) {
      auto range = mByDue.equal_range(old->second);
      for (auto it = range.first; it != range.second; ++it) {
        if (it->second != alarmId) continue;
        mByDue.erase(it);
        break;
      }
    }
    mById[alarmId] = due;
    mByDue.emplace(due, alarmId);
  }
  mChanged.notify_all();
}

void AlarmClock::Cancel(int alarmId) {
  std::lock_guard<std::mutex> g(mLock);
  auto old = mById.find(alarmId);
  if (old == mById.end()) return;
  auto range = mByDue.equal_range(old->second);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second != alarmId) continue;
    mByDue.erase(it);
    break;
  }
  mById.erase(old);
}

size_t AlarmClock::Pending() {
  std::lock_guard<std::mutex> g(mLock);
  return mById.size();
}

void AlarmClock::Run() {
  std::unique_lock<std::mutex> g(mLock);
  while (!mStop) {
    if (mByDue.empty()) {
      mChanged.wait(g);
      continue;
    }
    const Clock::time_point due = mByDue.begin()->first;
    if (Clock::now() < due) {
      mChanged.wait_until(g, due);
      continue;
    }
    const int alarmId = mByDue.begin()->second;
    mByDue.erase(mByDue.begin());
    mById.erase(alarmId);
    // The answer goes into the library, which may ask for the next alarm at once.
    g.unlock();
    mFire(alarmId);
    g.lock();
  }
}

}  // namespace imshost
