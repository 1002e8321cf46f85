#pragma once
// Thread wrapper beneath the pipe receivers. A thread is stopped by asking its runnable to
// stop (a flag and a wake-up) and joining it; no signals are used, the host owns them.
#include <pthread.h>

#include <atomic>

class Runnable {
 public:
  virtual ~Runnable();
  virtual void Run() = 0;
  // Asks Run() to return soon; called by Thread::Stop before joining. Default: nothing.
  virtual void RequestStop();
};

class Thread : public Runnable {
 public:
  Thread();
  // Takes ownership of the runnable.
  Thread(Runnable* runnable, bool forceExit);
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() override;

  // 0, the pthread_create error, or -1 when already started.
  int Start();
  // 0, or -1 when not started.
  int Stop();
  void Run() override;
  void RequestStop() override;
  int SendSignal(int sig);
  bool IsSelf();

  static void* ThreadMain(void* thread);

 private:
  void DestroySync();

  pthread_t mThread;
  Runnable* mRunnable;
  pthread_cond_t mCondition;
  pthread_mutex_t mLock;
  [[maybe_unused]] bool mFlag;
  std::atomic<bool> mStarted;
  bool mForceExit;
  bool mSyncDestroyed;
};
