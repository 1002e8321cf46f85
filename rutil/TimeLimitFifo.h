#pragma once
// A fifo of owned pointers that can refuse new elements by queue age and size.
// Rule: an internal element is always accepted; otherwise a size limit above 0 refuses
// once that many are queued, and with EnforceTimeDepth a time limit above 0 refuses once
// the oldest element has waited that many seconds. Limits of 0 accept everything.
#include <cstdint>

#include "rutil/AbstractFifo.h"
#include "rutil/ResipClock.h"

namespace resip {

template <class Msg>
struct TimeLimitFifoEntry {
  Msg* msg;
  uint64_t when;  // ResipClock::getTimeMs() when added
};

template <class Msg>
class TimeLimitFifo : public AbstractFifo<TimeLimitFifoEntry<Msg>> {
 public:
  enum DepthUsage { EnforceTimeDepth = 0, IgnoreTimeDepth = 1, InternalElement = 2 };

  TimeLimitFifo(unsigned maxDurationSecs, unsigned maxSize)
      : mMaxDurationSecs(maxDurationSecs), mMaxSize(maxSize) {}
  ~TimeLimitFifo() override { clear(); }

  // Takes ownership when accepted (true); a refused element stays with the caller.
  bool add(Msg* msg, DepthUsage usage) {
    if (!msg) return false;
    {
      std::lock_guard<std::mutex> g(this->mMutex);
      if (!wouldAcceptLocked(usage)) return false;
      this->pushLocked(TimeLimitFifoEntry<Msg>{msg, ResipClock::getTimeMs()});
    }
    this->wakeConsumer();
    return true;
  }

  bool wouldAccept(DepthUsage usage) const {
    std::lock_guard<std::mutex> g(this->mMutex);
    return wouldAcceptLocked(usage);
  }

  Msg* getNext() { return getNext(0); }
  // The oldest element or null (wait rule of AbstractFifo).
  Msg* getNext(int ms) {
    if (this->nothingWithoutWait(ms)) return nullptr;
    std::unique_lock<std::mutex> g(this->mMutex);
    if (!this->waitLocked(g, ms)) return nullptr;
    Msg* m = this->mFifo.front().msg;
    this->mFifo.pop_front();
    this->countLocked();
    return m;
  }

  void clear() {
    std::deque<TimeLimitFifoEntry<Msg>> old;
    {
      std::lock_guard<std::mutex> g(this->mMutex);
      old.swap(this->mFifo);
      this->countLocked();
    }
    for (auto& e : old) delete e.msg;
  }

  uint64_t getTimeDepth() const override { return expectedWaitTimeMilliSec() / 1000; }
  // The age of the oldest element: a new one waits at least that long behind it.
  uint64_t expectedWaitTimeMilliSec() const override {
    std::lock_guard<std::mutex> g(this->mMutex);
    return oldestAgeMsLocked();
  }

  unsigned getMaxDurationSecs() const { return mMaxDurationSecs; }
  unsigned getMaxSize() const { return mMaxSize; }

 private:
  uint64_t oldestAgeMsLocked() const {
    if (this->mFifo.empty()) return 0;
    const uint64_t now = ResipClock::getTimeMs();
    const uint64_t when = this->mFifo.front().when;
    return now > when ? now - when : 0;
  }

  bool wouldAcceptLocked(DepthUsage usage) const {
    if (usage == InternalElement) return true;
    if (mMaxSize > 0 && this->mFifo.size() >= mMaxSize) return false;
    if (usage == EnforceTimeDepth && mMaxDurationSecs > 0 &&
        oldestAgeMsLocked() >= uint64_t(mMaxDurationSecs) * 1000) {
      return false;
    }
    return true;
  }

  const unsigned mMaxDurationSecs;
  const unsigned mMaxSize;
};

}  // namespace resip
