#pragma once
// Root of payloads and runtime objects. The reference count is -1 while the object is not
// shared; event messages that share it count it down and the last one deletes it.
#include <atomic>

#include "runtime/ZelExport.h"

class ZEL_EXPORT Object {
 public:
  Object() : mRefCount(-1) {}
  // A copy is a new, unshared object.
  Object(const Object&) : mRefCount(-1) {}
  Object& operator=(const Object&) { return *this; }
  virtual ~Object();

  int GetRefCount() const { return mRefCount.load(); }
  void SetRefCount(int count) { mRefCount.store(count); }
  // One more holder: 1 when the count was negative, else one more. Returns the new count.
  int AddRef();
  // One holder less when the count is 1 or more; returns the new count (unchanged when it
  // was below 1). Decrease and test are one atomic step.
  int ReleaseRef();

 private:
  std::atomic<int> mRefCount;
};
