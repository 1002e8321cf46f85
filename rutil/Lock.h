/*
 * Puts a plain and a recursive mutex behind one virtual interface, with a guard that locks either
 * on construction and unlocks it on destruction.
 */
#pragma once
// Scoped locking over rutil's lockables; thin wrappers over the standard mutexes.
#include <mutex>

namespace resip {

class Lockable {
 public:
  virtual ~Lockable() = default;
  virtual void lock() = 0;
  virtual void unlock() = 0;
};

class Mutex : public Lockable {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock() override { mMutex.lock(); }
  void unlock() override { mMutex.unlock(); }
  bool tryLock() { return mMutex.try_lock(); }
  // The same mutex that lock() takes, for standard facilities that need a std::mutex; a thread
  // holding it one way must not take it the other way.
  std::mutex& native() { return mMutex; }

 private:
  std::mutex mMutex;
};

// The owning thread may lock again; the mutex is free after as many unlocks.
class RecursiveMutex : public Lockable {
 public:
  RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;
  void lock() override { mMutex.lock(); }
  void unlock() override { mMutex.unlock(); }
  bool tryLock() { return mMutex.try_lock(); }

 private:
  std::recursive_mutex mMutex;
};

// Holds the lockable for the scope.
class Lock {
 public:
  explicit Lock(Lockable& lockable) : mLockable(lockable) { mLockable.lock(); }
  ~Lock() { mLockable.unlock(); }
  // A copy would unlock a second time.
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  // Must outlive the guard, whose destructor uses it.
  Lockable& mLockable;
};

}  // namespace resip
