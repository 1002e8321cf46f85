#pragma once
// A pipe read by its own thread, which delivers fixed-size messages and time-outs to virtual
// callbacks. A derived receiver calls StopThread() in its own destructor, because the thread
// calls its overrides.
#include <atomic>
#include <mutex>

#include "runtime/Thread.h"

class AsyncReceiver {
 public:
  // wakeUpOnly: the messages are only wake-ups, so when the pipe is full one is already
  // pending and a write that would block is dropped instead of blocking the writer.
  explicit AsyncReceiver(int messageSize, bool wakeUpOnly = false);
  AsyncReceiver(const AsyncReceiver&) = delete;
  AsyncReceiver& operator=(const AsyncReceiver&) = delete;
  // Stops and joins the thread, then closes the pipe.
  virtual ~AsyncReceiver();

  // One complete message has been read.
  virtual void OnReceive(char* buffer, int length) = 0;
  virtual void OnTimedOut();
  // -1: no time-out; otherwise 0 with the milliseconds to wait.
  virtual int GetTimeout(long long* milliseconds);

  int Start();
  // Stops and joins the thread; the receiver can't be started again.
  void StopThread();
  // Writes one message into the pipe; 0 or -1.
  int Notify(char* buffer, int length);
  int OpenPipe();
  int ClosePipe();
  void ProcessTimeout();

  int GetMessageSize() const { return mMessageSize; }
  int GetReadEnd();
  long long GetDeadline() const { return mDeadline.load(); }
  void SetDeadline(long long deadline) { mDeadline.store(deadline); }

 private:
  void CloseEnds();

  // Writers hold it so that a reopen never closes a descriptor under them. The reader only
  // loads the read end (a blocked writer must not stop the reader from draining).
  std::mutex mPipeLock;
  std::atomic<int> mReadEnd;
  std::atomic<int> mWriteEnd;
  Thread* mThread;
  int mMessageSize;
  std::atomic<long long> mDeadline;
  bool mWakeUpOnly;
};
