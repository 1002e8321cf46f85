#pragma once
// A thread object: run() starts thread(), shutdown() raises the stop flag and wakes
// waitForShutdown, join() waits. No signals are used; a loop blocked elsewhere (select)
// is woken by its own means (an interruptor).
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace resip {

class ThreadIf {
 public:
  typedef std::thread::id Id;

  ThreadIf();
  // Subclasses must shutdown() and join() in their own destructor: by the time this one
  // runs, thread() may no longer use the derived object. It still stops and joins a
  // thread left running, as a last resort.
  virtual ~ThreadIf();
  ThreadIf(const ThreadIf&) = delete;
  ThreadIf& operator=(const ThreadIf&) = delete;

  // Starts the thread once; later calls while it runs do nothing.
  virtual void run();
  // Asks the loop to stop; does not wait.
  virtual void shutdown();
  // Waits up to ms milliseconds for shutdown() (0: not at all); true once asked to stop.
  virtual bool waitForShutdown(int ms) const;
  // Waits for thread() to return; safe to call twice and from a thread never started.
  void join();
  void detach();

  bool isShutdown() const { return mShutdown.load(); }
  bool isRunning() const { return mThread.joinable(); }
  static Id selfId() { return std::this_thread::get_id(); }
  Id id() const { return mThread.get_id(); }

  // The body; it should return soon after isShutdown() becomes true.
  virtual void thread() = 0;

 private:
  std::thread mThread;
  std::atomic<bool> mShutdown{false};
  mutable std::mutex mMutex;
  mutable std::condition_variable mCond;
};

}  // namespace resip
