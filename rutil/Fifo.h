#pragma once
// Thread-safe queue of owned pointers; what is left is deleted with the fifo.
#include <cstdint>
#include <deque>

#include "rutil/AbstractFifo.h"
#include "rutil/ResipClock.h"

namespace resip {

template <class Msg>
class Fifo : public AbstractFifo<Msg*> {
 public:
  Fifo() = default;
  explicit Fifo(AsyncProcessHandler* interruptor) { this->mInterruptor = interruptor; }
  ~Fifo() override { clear(); }

  // Takes ownership; null is ignored.
  void add(Msg* msg) {
    if (!msg) return;
    {
      std::lock_guard<std::mutex> g(this->mMutex);
      this->pushLocked(std::move(msg));
    }
    this->wakeConsumer();
  }

  // Moves every element of items to the tail in one lock; items is left empty.
  void addMultiple(std::deque<Msg*>& items) {
    if (items.empty()) return;
    {
      std::lock_guard<std::mutex> g(this->mMutex);
      const bool wasEmpty = this->mFifo.empty();
      for (Msg* m : items) {
        if (m) this->mFifo.push_back(m);
      }
      items.clear();
      this->countLocked();
      if (wasEmpty && !this->mFifo.empty() && this->mInterruptor) {
        this->mInterruptor->handleProcessNotification();
      }
    }
    this->mCondition.notify_all();
  }

  // The oldest element, blocking until there is one.
  Msg* getNext() { return getNext(0); }
  // The oldest element, or null when none came within the wait (rule in AbstractFifo).
  Msg* getNext(int ms) {
    if (this->nothingWithoutWait(ms)) return nullptr;
    std::unique_lock<std::mutex> g(this->mMutex);
    if (!this->waitLocked(g, ms)) return nullptr;
    Msg* m = this->mFifo.front();
    this->mFifo.pop_front();
    this->countLocked();
    return m;
  }

  // Moves up to max elements into out, waiting for the first as getNext(ms) does.
  // Returns how many were moved.
  size_t getMultiple(int ms, std::deque<Msg*>& out, size_t max) {
    if (this->nothingWithoutWait(ms)) return 0;
    std::unique_lock<std::mutex> g(this->mMutex);
    if (!this->waitLocked(g, ms)) return 0;
    size_t n = 0;
    while (n < max && !this->mFifo.empty()) {
      out.push_back(this->mFifo.front());
      this->mFifo.pop_front();
      ++n;
    }
    this->countLocked();
    return n;
  }

  // Deletes every queued element.
  void clear() {
    std::deque<Msg*> old;
    {
      std::lock_guard<std::mutex> g(this->mMutex);
      old.swap(this->mFifo);
      this->countLocked();
    }
    for (Msg* m : old) delete m;
  }

  uint64_t getTimeDepth() const override { return 0; }
  uint64_t expectedWaitTimeMilliSec() const override { return 0; }
};

// Reader side of a fifo for one consumer thread: takes up to batch elements per lock into
// a local queue. Elements still held locally are deleted with the buffer.
template <class Msg>
class ConsumerFifoBuffer {
 public:
  explicit ConsumerFifoBuffer(Fifo<Msg>& fifo, size_t batch = 8)
      : mFifo(fifo), mBatch(batch ? batch : 1) {}
  ~ConsumerFifoBuffer() {
    for (Msg* m : mBuffer) delete m;
  }
  ConsumerFifoBuffer(const ConsumerFifoBuffer&) = delete;
  ConsumerFifoBuffer& operator=(const ConsumerFifoBuffer&) = delete;

  // The next element, local first; the wait is the fifo's rule.
  Msg* getNext(int ms = -1) {
    if (mBuffer.empty()) mFifo.getMultiple(ms, mBuffer, mBatch);
    if (mBuffer.empty()) return nullptr;
    Msg* m = mBuffer.front();
    mBuffer.pop_front();
    return m;
  }

  bool messageAvailable() const { return !mBuffer.empty() || mFifo.messageAvailable(); }
  size_t size() const { return mBuffer.size() + mFifo.size(); }
  size_t localSize() const { return mBuffer.size(); }

 private:
  Fifo<Msg>& mFifo;
  size_t mBatch;
  std::deque<Msg*> mBuffer;
};

// Writer side of a fifo for one producer thread: keeps elements locally and hands them to
// the fifo when batch are held, on flush(), and on destruction.
template <class Msg>
class FifoProducerBuffer {
 public:
  explicit FifoProducerBuffer(Fifo<Msg>& fifo, size_t batch = 8)
      : mFifo(fifo), mBatch(batch ? batch : 1) {}
  ~FifoProducerBuffer() { flush(); }
  FifoProducerBuffer(const FifoProducerBuffer&) = delete;
  FifoProducerBuffer& operator=(const FifoProducerBuffer&) = delete;

  void add(Msg* msg) {
    if (!msg) return;
    mBuffer.push_back(msg);
    if (mBuffer.size() >= mBatch) flush();
  }
  void flush() { mFifo.addMultiple(mBuffer); }
  size_t size() const { return mBuffer.size(); }
  Fifo<Msg>& getFifo() { return mFifo; }

 private:
  Fifo<Msg>& mFifo;
  size_t mBatch;
  std::deque<Msg*> mBuffer;
};

}  // namespace resip
