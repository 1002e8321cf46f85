/*
 * Runs a Runnable on a POSIX thread: Start creates the thread, ThreadMain calls Run, and Run hands
 * over to the Runnable, which the Thread owns and deletes. Stop asks the Runnable to finish and
 * then waits for the thread to end, unless called on that thread itself. The mutex and condition
 * live from the constructor until a completed Stop or the destructor, whichever comes first.
 */
#include "runtime/Thread.h"

#include <signal.h>

#include "runtime/Log.h"

Runnable::~Runnable() = default;

void Runnable::RequestStop() {}

namespace {
void InitSync(pthread_mutex_t* lock, pthread_cond_t* cond) {
  // Recursive, so a thread that holds the lock may take it again.
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(lock, &attr);
  pthread_mutexattr_destroy(&attr);
  pthread_cond_init(cond, nullptr);
}
}  // namespace

Thread::Thread()
    : mThread(), mRunnable(nullptr), mFlag(false), mStarted(false), mForceExit(true),
      mSyncDestroyed(false) {
  InitSync(&mLock, &mCondition);
}

Thread::Thread(Runnable* runnable, bool forceExit)
    : mThread(), mRunnable(runnable), mFlag(false), mStarted(false), mForceExit(forceExit),
      mSyncDestroyed(false) {
  InitSync(&mLock, &mCondition);
}

Thread::~Thread() {
  Stop();
  DestroySync();
  delete mRunnable;
}

int Thread::Start() {
  if (mStarted) {
    IMS_LOG(1, "Thread already started.");
    return -1;
  }
  // Set before the create call because the new thread may run at once and IsSelf() reads it;
  // undone when creation fails.
  mStarted = true;
  int rc = pthread_create(&mThread, nullptr, &Thread::ThreadMain, this);
  if (rc != 0) mStarted = false;
  return rc;
}

int Thread::Stop() {
  if (!mStarted) {
    IMS_LOG(2, "Thread not started");
    return -1;
  }
  IMS_LOG(2, "Thread::%s() request the thread to stop", "Stop");
  // Must come before the join, which blocks until Run() returns.
  RequestStop();
  if (IsSelf()) {
    // A thread cannot join itself; it ends when its Run() returns.
    pthread_detach(mThread);
  } else {
    pthread_join(mThread, nullptr);
  }
  IMS_LOG(2, "Thread mutex destroy");
  DestroySync();
  mStarted = false;
  IMS_LOG(2, "Thread stopped");
  return 0;
}

void Thread::Run() {
  if (mRunnable) mRunnable->Run();
}

void Thread::RequestStop() {
  if (mRunnable) mRunnable->RequestStop();
}

int Thread::SendSignal(int sig) { return pthread_kill(mThread, sig); }

bool Thread::IsSelf() { return mStarted && pthread_equal(pthread_self(), mThread); }

void* Thread::ThreadMain(void* arg) {
  auto* thread = static_cast<Thread*>(arg);
  if (thread->mForceExit) IMS_LOG(2, "Force-exit is required for this thread");
  thread->Run();
  return nullptr;
}

void Thread::DestroySync() {
  // Stop() and the destructor both get here, and destroying a mutex twice is undefined.
  if (mSyncDestroyed) return;
  pthread_mutex_destroy(&mLock);
  pthread_cond_destroy(&mCondition);
  mSyncDestroyed = true;
}
