#pragma once
// The thread-safe queue under every rutil fifo. Waits: ms > 0 waits at most ms
// milliseconds, ms == 0 waits until something arrives, ms < 0 never blocks.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "rutil/AsyncProcessHandler.h"
#include "rutil/CongestionManager.h"

namespace resip {

template <class T>
class AbstractFifo : public FifoStatsInterface {
 public:
  AbstractFifo() = default;
  AbstractFifo(const AbstractFifo&) = delete;
  AbstractFifo& operator=(const AbstractFifo&) = delete;

  // Read without the lock: the stack loop asks on every pass, and a lock taken for that
  // would be fought over with the producers.
  size_t size() const { return mCount.load(); }
  bool empty() const { return size() == 0; }
  bool messageAvailable() const { return !empty(); }
  size_t getCountDepth() const override { return size(); }

  // Told whenever an element is added to the empty queue; changed under the queue's lock.
  void setInterruptor(AsyncProcessHandler* interruptor) {
    std::lock_guard<std::mutex> g(mMutex);
    mInterruptor = interruptor;
  }

 protected:
  // Caller holds the lock: queues the item and, on empty-to-non-empty, tells the
  // interruptor (under the lock, so a handler being replaced is never used late). The
  // caller wakes a waiting consumer after letting the lock go (wakeConsumer).
  void pushLocked(T&& item) {
    const bool wasEmpty = mFifo.empty();
    mFifo.push_back(std::move(item));
    // Counted before the interruptor reads whether the consumer waits: a consumer that
    // says so before reading the count either sees the element or is woken for it.
    countLocked();
    if (wasEmpty && mInterruptor) mInterruptor->handleProcessNotification();
  }

  // Caller holds the lock and has just changed the queue.
  void countLocked() { mCount.store(mFifo.size()); }

  // Nothing queued and no wait asked for: answered without the lock.
  bool nothingWithoutWait(int ms) const { return ms < 0 && mCount.load() == 0; }

  // Wakes a consumer waiting for an element, once the producer has let the lock go: woken
  // under the lock, the consumer would only wait again, for the lock.
  void wakeConsumer() { mCondition.notify_one(); }

  // Waits per the rule above; true with the lock held and an element queued.
  bool waitLocked(std::unique_lock<std::mutex>& lock, int ms) {
    if (!mFifo.empty()) return true;
    if (ms < 0) return false;
    if (ms == 0) {
      mCondition.wait(lock, [this] { return !mFifo.empty(); });
      return true;
    }
    return mCondition.wait_for(lock, std::chrono::milliseconds(ms),
                               [this] { return !mFifo.empty(); });
  }

  mutable std::mutex mMutex;
  std::condition_variable mCondition;
  std::deque<T> mFifo;
  std::atomic<size_t> mCount{0};
  AsyncProcessHandler* mInterruptor = nullptr;
};

}  // namespace resip
