#pragma once
// Waiting for threaded code: poll a condition until it holds or a deadline passes.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace zeltest {

constexpr std::chrono::milliseconds kDefaultDeadline{5000};
// The wait for the scheduler thread to take a closure: a sanitizer build on a loaded machine
// can keep it busy for seconds.
constexpr std::chrono::milliseconds kSchedulerDeadline{30000};

// True once pred() holds; false when the deadline passes first.
inline bool WaitUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds deadline = kDefaultDeadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A queue one thread fills and a test drains with deadlines.
template <typename T>
class WaitQueue {
 public:
  // Notifies under the lock: a reader that takes the last item may destroy the queue at once.
  void Push(T v) {
    std::lock_guard<std::mutex> g(mMutex);
    mItems.push_back(std::move(v));
    mCond.notify_all();
  }

  std::optional<T> Pop(std::chrono::milliseconds deadline = kDefaultDeadline) {
    std::unique_lock<std::mutex> g(mMutex);
    if (!mCond.wait_for(g, deadline, [&] { return !mItems.empty(); })) return std::nullopt;
    T v = std::move(mItems.front());
    mItems.pop_front();
    return v;
  }

  // First item matching pred, removing it and everything before it is kept.
  std::optional<T> PopMatching(const std::function<bool(const T&)>& pred,
                               std::chrono::milliseconds deadline = kDefaultDeadline) {
    std::unique_lock<std::mutex> g(mMutex);
    std::optional<T> found;
    mCond.wait_for(g, deadline, [&] {
      for (auto it = mItems.begin(); it != mItems.end(); ++it) {
        if (pred(*it)) {
          found = std::move(*it);
          mItems.erase(it);
          return true;
        }
      }
      return false;
    });
    return found;
  }

  size_t Size() {
    std::lock_guard<std::mutex> g(mMutex);
    return mItems.size();
  }

 private:
  std::mutex mMutex;
  std::condition_variable mCond;
  std::deque<T> mItems;
};

// Counts down to zero; Wait returns false when the deadline passes first.
class Latch {
 public:
  explicit Latch(int count) : mCount(count) {}
  // Notifies under the lock: the waiter may destroy the latch as soon as it returns.
  void CountDown() {
    std::lock_guard<std::mutex> g(mMutex);
    if (mCount > 0) --mCount;
    mCond.notify_all();
  }
  bool Wait(std::chrono::milliseconds deadline = kDefaultDeadline) {
    std::unique_lock<std::mutex> g(mMutex);
    return mCond.wait_for(g, deadline, [&] { return mCount == 0; });
  }

 private:
  std::mutex mMutex;
  std::condition_variable mCond;
  int mCount;
};

}  // namespace zeltest
