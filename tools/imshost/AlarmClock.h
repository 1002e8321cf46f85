#pragma once
// The host's side of the library's wake-up alarms, as the host guide asks of a host: every
// alarm the library asks for (20001: identifier and delay) is answered with the wake-up
// request (901) once its delay is up, unless the library cancels it (20002) first. An
// identifier names one alarm: setting it again replaces the earlier one.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace imshost {

class AlarmClock {
 public:
  using Clock = std::chrono::steady_clock;
  // Called on the clock's own thread, with none of its locks held.
  using Fire = std::function<void(int alarmId)>;

  explicit AlarmClock(Fire fire);
  AlarmClock(const AlarmClock&) = delete;
  AlarmClock& operator=(const AlarmClock&) = delete;
  // Stops the thread; alarms not yet up are dropped.
  ~AlarmClock();

  void Set(int alarmId, long long delayMs);
  void Cancel(int alarmId);
  // Alarms set and not yet fired or cancelled.
  size_t Pending();

 private:
  void Run();

  Fire mFire;
  std::mutex mLock;
  std::condition_variable mChanged;
  std::map<int, Clock::time_point> mById;
  std::multimap<Clock::time_point, int> mByDue;
  bool mStop = false;
  std::thread mThread;
};

}  // namespace imshost
